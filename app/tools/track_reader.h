// The track reader: recorded tracks of the disc in the selected CD-Writer
// to files on the hard disk, audio tracks as Wave files and data tracks as
// raw images. Disc Info and Tools and the audio write call it.
//
// A read runs on the user-interface thread from start to end, with
// background tasks held off, the main window disabled and the modeless
// progress dialog up; every exit restores them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/include/zor_types.h"

struct SourceDevice;

namespace orv {

class COrvProApp;
class ProgressModel;

inline constexpr unsigned kIddTrackRead = 156;
inline constexpr int kMaxReadTracks = 100;
inline constexpr int kWaveHeaderBytes = 44;

inline constexpr const char* kTextFileName = "File name:";
inline constexpr const char* kTextFilePrefix = "File prefix:";
inline constexpr const char* kTextReadingCaption = "CD-Reading in Progress";
inline constexpr const char* kTextOutputFile = "Output file:";
inline constexpr const char* kTextRead = "Read:";
inline constexpr const char* kTextReadingTrack = "Reading track %d of %d. Please wait...";
inline constexpr const char* kTextBadFileName =
    "Error opening file. Please check for errors in filename syntax, or that the file is not in use by "
    "another application or via network.";
inline constexpr const char* kTextOutOfMemory = "Application out of memory.";
inline constexpr const char* kTextWriteError = "Error writing file.";
inline constexpr const char* kTextFilesExist =
    "Warning: one or more of the files that will be created already exist.\nFor example: %s\nReplace "
    "existing file(s)?";
inline constexpr const char* kFilterWave = "Wave file (*.wav)|*.WAV|All Files  (*.*)|*.*||";
inline constexpr const char* kFilterIso = "ISO file (*.iso)|*.ISO|All Files  (*.*)|*.*||";
inline constexpr const char* kFilterAll = "All Files  (*.*)|*.*||";

struct TrackToRead {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::int32_t number = 0;
    std::int32_t mode = 0;  // TrackMode
};

// The 44-byte header of a Wave file of `dataBytes` CD audio samples.
std::vector<std::uint8_t> CdWaveHeader(std::uint32_t dataBytes);

// The speed list of a read: "Auto" (0) and the speeds of `mask`.
std::vector<std::pair<std::string, int>> ReadSpeedChoices(std::int32_t mask);

// The Track Read dialog's data, built by every read (also when the dialog
// is not shown).
class CTrackReadDlg {
public:
    std::vector<TrackToRead> tracks;
    std::int32_t speedMask = 0;
    std::int32_t speed = 0;
    int checkNames = 1;
    std::string fileLabel;
    std::string fileName;
    std::uint32_t startEdit = 0;
    std::uint32_t lengthEdit = 0;

    // Initialisation: the edits of a single track, the names to check.
    void Init();
    bool ReadEnabled() const { return !fileName.empty(); }
    void OnFileNameChange(const std::string& name) {
        fileName = name;
        checkNames = 1;
    }
    // "&Browse...": the save prompt for the output name; true when chosen.
    bool Browse();
    // "&Read" with the edits and the chosen speed: false keeps the dialog
    // open (a file to be replaced was refused, or the prefix is too long).
    bool OnRead(std::uint32_t start, std::uint32_t length, int chosenSpeed);
    // The file of the track at `index` for the current name.
    std::string TrackFileName(size_t index) const;
};

// Runs the dialog window; answers 0 to read, 107 for Cancel.
using TrackReadRunner = std::function<int(CTrackReadDlg&)>;
void InstallTrackReadRunner(TrackReadRunner runner);

inline constexpr const char* kTextSourceNotSupported =
    "The specified SCSI source is not supported, or it is a  CD-Writer not currentlly selected.";

// Reads the flagged tracks (flags[n - 1] for track n, 1-99) of the disc in
// the selected CD-Writer, or with `source` naming a CD reader of the bus
// (its drive map name, or a drive list line beginning with it), of the
// disc in that reader. 0 every track read; 107 cancelled or a message
// shown; 6900 Skip Track while the audio write reads its sources; any other
// code has been shown. `enableWindow` disables and enables the caller's
// window around the read.
EngineError ReadTracksToFiles(COrvProApp& app, const int* flags, const std::string& source, bool ask,
                              const std::string& defaultName, const std::function<void(bool)>& enableWindow = {});

inline constexpr const char* kTextNoDigitalAudio =
    "The currently selected source CD-ROM drive or CD-Writer cannot read audio in digital format.";

// The CD deck's Read Track: track `track` of the drive the deck shows
// (`drive`, a drive list text) to a Wave file the user names, with the
// deck's window disabled meanwhile. Drives outside the SCSI bus cannot be
// read this way.
void ReadDeckTrack(COrvProApp& app, const std::string& drive, int track, const std::function<void(bool)>& enableWindow);

// Bytes a track's sector takes in its file: what the CD-Writer delivers
// (whole sectors but for Mode 1), or what a reader's exports deliver.
std::uint32_t TrackBlockBytes(std::int32_t mode, bool reader);

// One track to one file; `running` counts the sectors done over all tracks.
// `reader` null: the CD-Writer.
EngineError ReadTrackToFile(COrvProApp& app, const TrackToRead& track, std::int32_t speed, std::uint32_t bufferBytes,
                            const std::string& fileName, std::uint32_t& running, std::uint32_t total, int trackCount,
                            ProgressModel* progress, const SourceDevice* reader = nullptr);

}  // namespace orv
