// Projects of every CD type the write serves, written by WriteProject onto
// an emulated Philips recorder through the real engine, and the disc read
// back from its exports by outside tools (osirrox, xorriso, bchunk,
// cd-info): data tracks hold the project's tree, audio tracks the samples
// of their Wave files, image tracks the image's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/workflow/write_audio_dialog.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_strings.h"
#include "tests/app/workflow/write_test_support.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace orv::test {
namespace {

// Drives whole writes end to end: Begin starts the emulated recorder with a fresh CD-ROM project,
// NewProject may change the type, AddData and AddWave fill the lists, and Write runs WriteProject
// over them. The outcome is then checked from three sides: the messages recorded in ui.shown, the
// medium returned by Disc, and exports of it that outside tools unpack. Recorded messages pile up
// until a test clears them, so a test that writes twice empties ui.shown before it compares the
// second list. The helpers here compare a source tree with the files found on the disc.
class WriteProjectE2e : public WriteTest {
protected:
    // Extracts the disc's file tree (from `sbsector` when given) and
    // compares it with `tree` placed at `under`.
    void ExpectTree(const std::string& tree, const std::string& under, int sbsector = -1) {
        const std::string flat = ExportFlat("disc.iso");
        const std::string out = dir_ / "out";
        // One test extracts twice into the same folder; what the first call left there would mix
        // with the second session's files.
        std::filesystem::remove_all(out);
        // A negative sector adds no option and leaves the choice of session to osirrox; any other
        // value makes it load the tree of the session that starts at that sector.
        const std::string load = sbsector < 0 ? "" : " -load sbsector " + std::to_string(sbsector);
        Output("osirrox -indev " + flat + load + " -extract / " + out);
        // The recursive diff reports names found on one side only, so an extra file on the disc
        // counts as a difference just as a missing one does.
        Output("diff -r " + tree + " " + out + under);
    }
    // The same through isoinfo, file by file, for a disc whose first track
    // is audio (xorriso takes such an export for a blank medium).
    void ExpectTreeInSession(const std::string& tree, const std::string& under, int sessionStart) {
        const std::string flat = ExportFlat("disc.iso");
        for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
            // Only regular files of the source are looked up, so this check does not notice empty
            // folders or extra files on the disc.
            if (!e.is_regular_file()) continue;
            const std::string rel = std::filesystem::relative(e.path(), tree).string();
            SCOPED_TRACE(rel);
            // For "sub/deep.dat" under "/X" this asks for '/X/sub/deep.dat;1': isoinfo matches the
            // full path with its version number, -J selects the Joliet names, and -T points it at
            // the session's first sector.
            const std::string got = Output("isoinfo -J -i " + flat + " -T " + std::to_string(sessionStart) +
                                           " -x '" + under + "/" + rel + ";1'");
            // Comparing inside EXPECT_TRUE keeps a failure from printing whole files; the number
            // of bytes read is shown instead.
            EXPECT_TRUE(got == TempDir::Read(e.path())) << got.size() << " bytes";
        }
    }
    // The export has to come first, because cd-info reads the cue sheet that it creates. Callers
    // search the returned report for the lines they expect.
    std::string CdInfo(const std::string& name) {
        ExportBinCue(name);
        return Output("cd-info --no-device-info --no-cddb --cue-file " + name + ".cue");
    }
};

TEST_F(WriteProjectE2e, CdRomHoldsTheTreeWithDotfilesAndWithoutLinkedFoldersOrOwnTemporaryFiles) {
    Begin();
    const std::string tree = Tree("src");
    std::ofstream(tree + "/.profile") << "dot files are files here";
    // The link points back at the folder that contains it, so a walk that followed it would never
    // reach an end.
    std::filesystem::create_directory_symlink(tree, tree + "/loop");
    // The leftover lies in the source folder, not in the temporary one, so it has to be recognised
    // by its name.
    std::ofstream(tree + "/~ORV~PRO.WAV") << "left by a run";
    AddData(tree, "\\SRC");
    EXPECT_EQ(Write(), 0u);
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});

    // The expected tree: the dotfile kept, the link and the leftover not.
    const std::string want = dir_ / "want";
    // skip_symlinks keeps this copy from following the loop as well.
    std::filesystem::copy(tree, want, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_symlinks);
    std::filesystem::remove(want + "/~ORV~PRO.WAV");
    std::filesystem::remove(want + "/loop");
    ExpectTree(want, "/SRC");
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    ASSERT_EQ(disc.sessions.size(), 1u);
    // NewProject sets m_bCloseSession and leaves m_bCloseDisc at 0, so the session is closed but
    // the disc can still take another one.
    EXPECT_TRUE(disc.sessions[0].closed);
    EXPECT_TRUE(disc.sessions[0].appendable);
}

// The countdown dialog appears between the test pass and the real one. Each scripted answer is
// used up by one showing, so the second write in the "no" case needs its own.
TEST_F(WriteProjectE2e, TestPassThenCountdownYesWritesAndNoLeavesTheDiscBlank) {
    for (const int answer : {kCountdownYes, kCountdownNo}) {
        SCOPED_TRACE(answer);
        ui.shown.clear();
        Begin();
        AddData(Tree("t" + std::to_string(answer)), "\\T");
        Doc().m_bTestBeforeWrite = 1;
        Doc().m_bWriteOnTheFly = 0;  // through "~ORV~PRO.ISO"
        dialogs.answers[kIddWriteCountdown] = {answer};
        EXPECT_EQ(Write(), 0u);
        // The intermediate image must be gone whichever answer was given, so it is checked before
        // the two cases part.
        EXPECT_FALSE(std::filesystem::exists(temp + "/~ORV~PRO.ISO"));
        if (answer == kCountdownYes) {
            EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});
            EXPECT_EQ(Disc().tracks.size(), 1u);
        } else {
            // Declining is not an error: the write returns 0 and shows nothing, neither a failure
            // nor the completion text.
            EXPECT_TRUE(Shown().empty());
            EXPECT_EQ(DiscTracks(), 0u);
            // The disc the test pass left takes the next write.
            dialogs.answers[kIddWriteCountdown] = {kCountdownYes};
            EXPECT_EQ(Write(), 0u);
            EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});
            EXPECT_EQ(DiscTracks(), 1u);
        }
    }
}

TEST_F(WriteProjectE2e, MultisessionCdRomLinksTheFilesOfThePreviousSession) {
    Begin();
    const std::string first = Tree("first");
    AddData(first, "\\FIRST");
    ASSERT_EQ(Write(), 0u);

    // The lists are emptied here, so the first tree can reach the second session only by way of
    // the disc itself.
    NewProject(kCdTypeMultisession);
    Doc().m_bLoadLastTrack = 1;
    const std::string second = Tree("second", 2);
    AddData(second, "\\SECOND");
    ui.shown.clear();
    ASSERT_EQ(Write(), 0u) << ::testing::PrintToString(Shown());
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});

    // Loading from the second track's start reads the newest tree. Finding the first project's
    // files there proves they were linked in, not merely left behind in session one.
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 2u);
    ASSERT_EQ(disc.sessions.size(), 2u);
    // The second session's tree holds both projects' files.
    ExpectTree(first, "/FIRST", disc.tracks[1].start);
    ExpectTree(second, "/SECOND", disc.tracks[1].start);
}

TEST_F(WriteProjectE2e, AudioCdHoldsTheSamplesOfCdWavesAndOfConvertedOnes) {
    Begin();
    NewProject(kCdTypeAudio);
    // A CD sector holds 588 stereo frames of four bytes, 2,352 in all, so this file fills exactly
    // 320 sectors and needs no padding.
    const std::string cd = CdWave("cd.wav", 440, 320 * 588);
    // One second of 22,050 Hz mono: every sample becomes two frames of two
    // channels, then silence up to the 300-sector minimum.
    dir_.Run("sox -D -r 22050 -c 1 -n -b 16 -e signed-integer half.wav synth 1 sine 300");
    const std::string half = dir_ / "half.wav";
    std::ofstream(temp + "/~ORV~PRO.WAV") << "stale";  // a run that ended abruptly
    AddWave(cd);
    AddWave(half);
    EXPECT_EQ(Write(), 0u);
    EXPECT_TRUE(WasShown(kTextWriteCompleted));
    EXPECT_TRUE(WasShown(std::string("This project will use 1 minute(s) of audio.\n\n") + kTextAudioNotice));
    EXPECT_FALSE(std::filesystem::exists(temp + "/~ORV~PRO.WAV"));

    ExportBinCue("audio");
    Output("bchunk -w audio.bin audio.cue out");
    std::vector<uint8_t> want1 = WaveSamples(cd);
    const std::vector<uint8_t> mono = WaveSamples(half);
    std::vector<uint8_t> want2;
    // Each two-byte mono sample is repeated four times: once for each channel of two successive
    // frames, which doubles the rate from 22,050 to 44,100 Hz.
    for (size_t i = 0; i + 1 < mono.size(); i += 2)
        for (int k = 0; k < 4; ++k) want2.insert(want2.end(), {mono[i], mono[i + 1]});
    // One second gives 22,050 samples of 8 bytes, 176,400 bytes or 75 sectors; zeros fill the
    // remaining 225 sectors up to 300.
    want2.resize(300 * 2352, 0);
    const std::vector<std::vector<uint8_t>> wants = {want1, want2};
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const std::vector<uint8_t> got = WaveSamples(dir_ / ("out0" + std::to_string(t + 1) + ".wav"));
        // A track may be longer than the expected samples, so only its beginning is compared. The
        // size check also keeps std::equal from reading past the end of got.
        ASSERT_GE(got.size(), wants[t].size());
        EXPECT_TRUE(std::equal(wants[t].begin(), wants[t].end(), got.begin()));
    }
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.sessions[0].closed);
}

TEST_F(WriteProjectE2e, AudioCdDiscAtOnceIsCdDaAndRefusesWavesThatAreNotCdAudio) {
    Begin();
    NewProject(kCdTypeAudio);
    Doc().m_bDiscAtOnce = 1;
    AddWave(CdWave("a.wav", 440, 300 * 588));
    AddWave(CdWave("b.wav", 660, 310 * 588));
    ASSERT_EQ(Write(), 0u);
    const std::string info = CdInfo("dao");
    EXPECT_NE(info.find("CD-DA"), std::string::npos) << info;
    // The times include the two-second pregap, so sector 0 reads 00:02:00. The first file is 300
    // sectors long, four seconds at 75 sectors a second, which puts track two at 00:06:00.
    for (const char* line : {"  1: 00:02:00  000000 audio", "  2: 00:06:00  000300 audio"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;

    // Disc at once sends a file's bytes as they are: a Wave file in another
    // format is refused before anything is written.
    Begin();
    NewProject(kCdTypeAudio);
    Doc().m_bDiscAtOnce = 1;
    // Five seconds last 375 sectors, above the 300-sector minimum, so the refusal can be put down
    // to the format and not to the length.
    dir_.Run("sox -D -r 22050 -c 1 -n -b 16 -e signed-integer mono.wav synth 5 sine 300");
    AddWave(dir_ / "mono.wav");
    // Without this the completion text of the first write would still be in the list and the
    // WasShown check below would fail.
    ui.shown.clear();
    EXPECT_NE(Write(), 0u);
    EXPECT_TRUE(WasShown(kTextWrongWaveFormat));
    EXPECT_FALSE(WasShown(kTextWriteCompleted));
    EXPECT_EQ(DiscTracks(), 0u);
}

TEST_F(WriteProjectE2e, IsoImageOnlyThenCdFromThatImageHoldsItByteForByte) {
    Begin();
    // ISO image only, laid out for a blank disc: the image file is kept and
    // nothing reaches the recorder.
    const std::string iso = dir_ / "project.iso";
    AddData(Tree("img"), "\\IMG");
    Doc().m_bIsoImageOnly = 1;
    Doc().m_strIsoFile = iso;
    InstallIsoTargetRunner([](CIsoTargetDlg& dlg) {
        dlg.choice = 1;
        return kIdOk;
    });
    ASSERT_EQ(Write(), 0u);
    // The installed runner is not tied to the fixture, so it is taken out once the image exists;
    // the next write asks for no target.
    InstallIsoTargetRunner({});
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});
    EXPECT_EQ(DiscTracks(), 0u);
    ASSERT_TRUE(std::filesystem::exists(iso));

    // This also turns m_bIsoImageOnly off again, so the next write goes to the recorder.
    NewProject(kCdTypeFromImage);
    Doc().m_strImageFile = iso;
    ui.shown.clear();
    ASSERT_EQ(Write(), 0u);
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});
    const std::vector<uint8_t> image = FileBytes(iso);
    const std::vector<uint8_t> disc = FileBytes(ExportFlat("flat.iso"));
    // The disc may hold sectors after the image; just the image's own length is compared, and only
    // once the export is known to be that long.
    ASSERT_GE(disc.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), disc.begin()));
}

TEST_F(WriteProjectE2e, MixedModeFromImageHasTheImageThenTheAudio) {
    Begin();
    NewProject(kCdTypeMixedFromImage);
    const std::string iso = dir_.Iso("made.iso", "MIXED");
    Doc().m_strImageFile = iso;
    const std::string wav = CdWave("m.wav", 500, 300 * 588);
    AddWave(wav);
    ASSERT_EQ(Write(), 0u);
    ExportBinCue("mixed");
    // bchunk saves a data track as .iso with only its user data and, with -w, an audio track as
    // .wav. Both can thus be compared with their sources directly.
    Output("bchunk -w mixed.bin mixed.cue out");
    const std::vector<uint8_t> image = FileBytes(iso);
    const std::vector<uint8_t> track1 = FileBytes(dir_ / "out01.iso");
    ASSERT_GE(track1.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), track1.begin()));
    const std::vector<uint8_t> want = WaveSamples(wav);
    const std::vector<uint8_t> track2 = WaveSamples(dir_ / "out02.wav");
    ASSERT_GE(track2.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), track2.begin()));
}

TEST_F(WriteProjectE2e, MixedModeCdHasTheDataTrackAndTheAudioInOneSession) {
    Begin();
    NewProject(kCdTypeMixedMode);
    const std::string tree = Tree("mixed");
    AddData(tree, "\\M");
    AddWave(CdWave("m.wav", 500, 300 * 588));
    ASSERT_EQ(Write(), 0u);
    const std::string info = CdInfo("mixed");
    EXPECT_NE(info.find("  1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find(" audio"), std::string::npos) << info;
    const hblx::Medium disc = Disc();
    EXPECT_EQ(disc.sessions.size(), 1u);
    ASSERT_EQ(disc.tracks.size(), 2u);
    // Track one is data here, so the osirrox check works; the CD Extra disc, which starts with
    // audio, needs the isoinfo one.
    ExpectTree(tree, "/M");
}

TEST_F(WriteProjectE2e, CdExtraPutsTheAudioInSessionOneAndXaDataAfterTheSessionGap) {
    Begin();
    NewProject(kCdTypeCdExtra);
    const std::string tree = Tree("extra");
    AddData(tree, "\\X");
    AddWave(CdWave("x.wav", 700, 330 * 588));
    Doc().m_bTestBeforeWrite = 1;  // the real pass mounts again behind the real audio
    dialogs.answers[kIddWriteCountdown] = {kCountdownYes};
    ASSERT_EQ(Write(), 0u);
    EXPECT_TRUE(WasShown(kTextWriteCompleted));
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.sessions.size(), 2u);
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.tracks[0].audio());
    EXPECT_EQ(disc.tracks[1].session, 2);
    // Between the sessions lie the first one's lead-out of 6,750 sectors, the second one's lead-in
    // of 4,500 and a pregap of 150, which add up to 11,400.
    EXPECT_GE(disc.tracks[1].start - disc.tracks[0].end, 11400);
    const std::string info = CdInfo("extra");
    // The XA mark follows from NewProject, which picks kTrackXaMode2 for this CD type and
    // kTrackMode1 for the others.
    EXPECT_NE(info.find("XA"), std::string::npos) << info;
    ExpectTreeInSession(tree, "/X", disc.tracks[1].start);
}

TEST_F(WriteProjectE2e, AudioCdTracksAreCopiedFromTheReaderAndATrackTheDiscLacksIsRefused) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    Begin("model = cdd2000\n", "[device]\nadapter = 0\ntarget = " + std::to_string(record_e2e::kReaderTarget) +
                                   "\ntype = reader\nmodel = plextor\nmedium = " + media.audioCue + "\n");
    // The CD's identity from its table of contents: tracks at 00:02:00,
    // 00:07:00 and 00:10:00 (with the first pregap), summed as M:S:F.
    const uint32_t id = (2u << 8) + (7u << 8) + (10u << 8);
    // The Writing Audio CD dialog: the reader is chosen.
    std::vector<std::string> cdLines, readerLines;
    std::string minutes;
    // Plays the user's part: it builds the dialog, notes what it lists, confirms with fixed
    // choices and hands back the chosen reader, or nothing when OnOK refuses.
    InstallWriteAudioRunner([&](COrvProApp& a) -> std::optional<int> {
        CWriteAudioDlg dlg(a);
        dlg.OnInitDialog();
        cdLines = dlg.m_cdLines;
        minutes = dlg.m_strMinutes;
        // The runner may be called again for a later write, and lines kept from an earlier call
        // would add to the count.
        readerLines.clear();
        for (const auto& r : dlg.m_readers) readerLines.push_back(r.text);
        if (!dlg.OnOK(1, 0)) return std::nullopt;
        return dlg.m_nChosen;
    });
    // The order matters: the second round expects the question about a closed session, which
    // exists only because the first round wrote one.
    for (const char* path : {"/cd/Track02.cda", "/cd/Track00.cda"}) {
        SCOPED_TRACE(path);
        NewProject(kCdTypeAudio);
        CAudioItem* item = Doc().AddAudioItem();
        item->m_nKind = CAudioItem::kCdTrack;
        item->m_strPath = path;
        item->m_nTrack = TrackNumberFromPath(path);
        item->m_dwDiscId = id;
        // Track 2 runs from 00:07:00 to 00:10:00, three seconds of 75 sectors each. The item is
        // filled in by hand, so the project total is set by hand too.
        item->m_nSectors = 225;
        app.m_nAudioSectors = 225;
        ui.shown.clear();
        const EngineError result = Write();
        if (std::string(path) == "/cd/Track02.cda") {
            ASSERT_EQ(result, 0u) << ::testing::PrintToString(Shown());
            EXPECT_EQ(Shown(), std::vector<std::string>{kTextWriteCompleted});
            // The serial number is the identity in hexadecimal, split in two halves: 2 + 7 + 10 is
            // 19, or 0x13, and shifted by eight bits it gives 0000-1300.
            EXPECT_EQ(cdLines, std::vector<std::string>{"(Serial Number 0000-1300) Unspecified Artist - Unspecified Title"});
            EXPECT_EQ(minutes, "This project will use 1 minute(s) of audio.");
            ASSERT_EQ(readerLines.size(), 1u);
            EXPECT_NE(readerLines[0].find("(0,3,0)"), std::string::npos) << readerLines[0];
            const hblx::Medium disc = Disc();
            ASSERT_EQ(disc.tracks.size(), 1u);
            std::array<uint8_t, hblx::kRawSector> raw;
            for (int32_t s = 0; s < 225; ++s) {
                ASSERT_TRUE(disc.ReadRaw(disc.tracks[0].start + s, raw));
                // Track 2 begins five seconds after track 1, at sector 375 of the source; each
                // sector must match its 2,352 bytes exactly.
                ASSERT_TRUE(std::equal(raw.begin(), raw.end(), media.audioBytes.begin() + (375 + s) * 2352))
                    << "sector " << s;
            }
        } else {
            // "00" names no track: the table of contents is not indexed
            // before its start. (The disc now holds the first write's
            // closed session, which the write asks about first.)
            EXPECT_EQ(result, 27u);
            EXPECT_EQ(Shown(), (std::vector<std::string>{
                                   kTextClosedAudioContinue,
                                   "The track cannot be loaded. Be sure you have not changed the CD. (Code 27-00-00-00)"}));
        }
    }
    // The runner captures this test's local variables by reference, so it must not stay installed
    // after they are gone.
    InstallWriteAudioRunner({});
}

TEST_F(WriteProjectE2e, WritingAudioCdDialogListsEachCdOnceAndNeedsDigitalAudioFromTheWriter) {
    Begin();
    NewProject(kCdTypeAudio);
    // The repeated identity comes both right after itself and after another CD, so comparing
    // neighbours alone would list it twice. The lines keep the order of first appearance.
    for (const uint32_t id : {0xABCD1234u, 0xABCD1234u, 0x00100002u, 0xABCD1234u}) {
        CAudioItem* item = Doc().AddAudioItem();
        item->m_nKind = CAudioItem::kCdTrack;
        item->m_strPath = "/cd/Track01.cda";
        item->m_dwDiscId = id;
        item->m_nSectors = 2500;
    }
    // The trailing empty entry, which Write would otherwise append, must not produce a CD line.
    Doc().AddAudioItem();
    CWriteAudioDlg dlg(app);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_cdLines, (std::vector<std::string>{"(Serial Number ABCD-1234) Unspecified Artist - Unspecified Title",
                                                        "(Serial Number 0010-0002) Unspecified Artist - Unspecified Title"}));
    // At 75 sectors a second this is about 133 seconds, shown as 2 minutes. The test leaves
    // m_nAudioSectors at 0, so the total comes from the items themselves.
    EXPECT_EQ(dlg.m_strMinutes, "This project will use 2 minute(s) of audio.");  // 10,000 sectors
    EXPECT_FALSE(dlg.m_bReaderChoice);  // no reader on this bus

    app.m_driveCaps.identity.audioCaps = 0;
    EXPECT_FALSE(dlg.OnOK(0, 0));
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextNoDigitalAudio});
    app.m_driveCaps.identity.audioCaps = kAudioReadsDigital;
    EXPECT_TRUE(dlg.OnOK(0, 0));
    // With no reader to choose, a successful OK leaves -1, the same value NewProject gives
    // m_nSourceReader.
    EXPECT_EQ(dlg.m_nChosen, -1);
}

}  // namespace
}  // namespace orv::test
