// The texts the write, its checks, its progress dialogs and the countdown
// show, as the program stores them (double blanks included). Texts with a
// "%d" or "%s" are formats.
#pragma once

namespace orv {

// Progress dialogs.
inline constexpr const char* kTextWriteProgressCaption = "CD-Writing in Progress";
// Inline gives each constant one definition however many sources include this header, and the
// literals have static storage, so a pointer to one can be kept without copying. Where a text
// reaches the wx windows it is decoded as UTF-8, so any character added beyond ASCII has to be
// stored in that encoding.
inline constexpr const char* kTextCompareCaption = "Track Compare in Progress";
inline constexpr const char* kTextProcessed = "Processed:";
inline constexpr const char* kTextTrackLabel = "Track:";
inline constexpr const char* kTextInitializing = "Initializing, please wait...";
inline constexpr const char* kTextWritten = "Written:";
inline constexpr const char* kTextTested = "Tested:";
inline constexpr const char* kTextVerified = "Verified:";
inline constexpr const char* kTextConverted = "Converted:";
inline constexpr const char* kTextWritingOnCd = "Writing on CD...";
inline constexpr const char* kTextTestingSpeed = "Testing speed on CD...";
inline constexpr const char* kTextComparing = "Comparing track. Please wait...";
inline constexpr const char* kTextGeneratingIso = "Generating  ISO 9660 image file...";
inline constexpr const char* kTextReading = "Reading...";
inline constexpr const char* kTextConvertingWave = "Converting .WAV file to CD Audio format...";
// One string argument fills the "%s"; a std::string has to be passed as its c_str(), since
// printf-style functions do not check argument types at run time.
inline constexpr const char* kTextFixingUp = "Fixing up %s";
inline constexpr const char* kTextMounting = "Mounting %s";
inline constexpr const char* kTextOf = "of";
inline constexpr const char* kTextLoading = "Loading:";
inline constexpr const char* kTextAdding = "Adding:";
inline constexpr const char* kTextClosingSession = "Closing session, please wait...";
inline constexpr const char* kTextAddingFilesTitle = "Adding files to CD image...";

// The write.
inline constexpr const char* kTextTempDirInvalid = "The temporary directory  %s  is invalid. Use  %s  instead?";
inline constexpr const char* kTextExcludeLine = "Error at line %d in the exclude file list.";
inline constexpr const char* kTextOstrelInserted =
    "Ostrel CD inserted, please select Ostrel from properties and restart the operation.";
inline constexpr const char* kTextJolietInserted =
    "Joliet CD inserted, please select Joliet from properties and restart the operation.";
inline constexpr const char* kTextWriteCompleted = "Write successfully completed.";
// A question rather than a notice, so it needs a box with a Yes and a No; the same holds for the
// other texts that end in "Write anyway?", "Overwrite?" or "Continue anyway?".
inline constexpr const char* kTextTestCancelled = "The test has been cancelled. Would you like to write now?";
// String 132.
inline constexpr const char* kTextMinimumSpeed =
    "The minimum write speed is selected, but your system is not fast enough to write with the "
    "current settings. Try writing from an image file instead of on the fly, or remove other "
    "programs that use the system while writing.";
inline constexpr const char* kTextWrongWaveFormat = "One or more of the Wave files added has a wrong format.";
inline constexpr const char* kTextNoData = "This project contains no data. Write anyway?";

// The checks.
// String 280.
inline constexpr const char* kTextNotBlank =
    "The current CD is not blank. Writing disc at once needs a blank disc: please insert a blank "
    "disc into the CD-Writer.";
inline constexpr const char* kTextNotRecordable =
    "The current CD is not recordable. Please insert a recordable CD into the current CD-R unit.";
inline constexpr const char* kTextOpenSession =
    "The current CD contains a session that is not closed. Close the session before writing any new data.";
// A plain statement with nothing to answer, unlike the closed audio session text that follows,
// which leaves the decision to the user.
inline constexpr const char* kTextIncompatibleTracks =
    "The current CD already contains tracks that are incompatible with this writing.";
inline constexpr const char* kTextClosedAudioWriteAnyway = "This CD already contains a closed audio session. Write anyway?";
// Three texts tell apart where room is short: this one the hard disk, kTextDiscTooSmall the CD
// being written and kTextTempTooSmall the temporary directory. Using the wrong one sends the user
// to free space in the wrong place.
inline constexpr const char* kTextNoDiskSpace = "Not enough space on hard disk.";
inline constexpr const char* kTextIsoExists = "The output ISO File already exist. Overwrite?";
inline constexpr const char* kTextImageNotPrepared =
    "The selected ISO image file was not prepared for the current CD. Write anyway?";
inline constexpr const char* kTextInsertBlank = "Please insert a blank disc into the CD-Writer.";
// The compiler joins adjacent literals with nothing between them, so the blank that ends the first
// piece is what keeps "problems" and "reading" apart. Keep such blanks when rewrapping a text.
inline constexpr const char* kTextClosedAudioContinue =
    "The current CD already contains a closed audio session. If you continue you may have problems "
    "reading the last audio session on some CD Audio player. Continue anyway?";
// String 307.
inline constexpr const char* kTextCannotAddAudio =
    "The current CD already contains data that audio tracks cannot be added to. Please insert a "
    "blank disc or a disc with an open audio session.";
// The placeholder is "%1", not "%s", so the file name has to be put in by replacing that mark. A
// printf-style function would not read it as a string argument.
inline constexpr const char* kTextWaveNotFound = "The file '%1', required by this project, is not found.";
// String 278.
inline constexpr const char* kTextCdTracksNeedTao =
    "The current Audio Tracks list contains tracks from audio CDs. Tracks of audio CDs cannot be "
    "written disc at once: clear Disc-At-Once in the General tab, or remove those tracks.";
// Takes a whole number of minutes as an int, so any rounding has to be done before the text is
// formatted.
inline constexpr const char* kTextAudioMinutes = "This project will use %d minute(s) of audio.";
// String 229.
inline constexpr const char* kTextAudioNotice =
    "If you use audio material that has been created and copyrighted by someone else, make sure "
    "that you have the legal right to use and sell it.";
inline constexpr const char* kTextDiscTooSmall = "The current destination CD does not have enough free space.";
inline constexpr const char* kTextTempTooSmall = "There is not enough space in your System Temporary Directory.";
// The refusing one of the texts on a closed audio session: kTextClosedAudioWriteAnyway and
// kTextClosedAudioContinue ask whether to go on, while this one rules out adding tracks.
inline constexpr const char* kTextClosedAudioNoMore =
    "The current CD contains an audio session that is closed. You cannot add more tracks to it.";
inline constexpr const char* kTextOpenDataWriteAnyway = "This CD already contains an open data session. Write anyway?";

// The countdown.
inline constexpr const char* kTextSpeedOk = "The current selected recording speed is OK.\n\nProceed with writing?";
// Takes two ints in this order: the speed that the system could not sustain, then the speed
// proposed for another test. With 8 and 4 it reads "writing at 8x speed" and "repeat the test at
// 4x".
inline constexpr const char* kTextSpeedTooHigh =
    "System performance is not sufficient for writing at %dx speed.\nWould you like to repeat the test at %dx?";
// The number is the count of seconds left, so the text has to be formatted again for each new
// value; the test has its own wording below with the same single argument.
inline constexpr const char* kTextWriteStartsIn = "Write will start in %d sec.";
inline constexpr const char* kTextTestStartsIn = "Test will start in %d sec.";

}  // namespace orv
