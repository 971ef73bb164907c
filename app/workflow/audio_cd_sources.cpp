/*
 * Finds out whether the right audio CD is in the drive, then copies one of its tracks directly or
 * saves it as a Wave file. Both track routes begin with AskForSourceDisc, which compares the
 * disc's identity with the item's and keeps asking until they match or the user gives up.
 * CopyTrackFromReader then hands the track to the engine as a copy request, while
 * ReadSourceTracksToDisk reads it through the recorder and asks for the destination disc
 * afterwards. Both report progress through the application's shared progress block. The dialog
 * helpers work from the project's item list, whose last entry they leave out.
 */
#include "app/workflow/audio_cd_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/system_services.h"
#include "app/workflow/ui_services.h"
#include "engine/include/zor_copy.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_source.h"
#include "platform/win/profile.h"

namespace orv {
namespace {

// Also the value by which a progress callback asks ReadRecorderTrack to stop.
constexpr EngineError kCancelled = 107;
// "The track cannot be loaded. Be sure you have not changed the CD."
constexpr EngineError kTrackNotOnDisc = 27;
// Sectors per read, or 37,632 bytes of audio; a retry repeats just this much.
constexpr uint32_t kReadChunk = 16;

constexpr const char* kTextInsertSource = "Insert \"%s\" - \"%s\" source audio CD into the selected reader.";
constexpr const char* kTextNotCompliantReader = "The selected source is not a system compliant reader.";
constexpr const char* kTextInsertDestination = "Insert the destination CD into the CD-Writer.";

COrvProDoc& Doc(COrvProApp& app) { return app.Document()->Project(); }

// The reader at `source`, or null for the CD-Writer; false when the index
// names no reader the scan found.
bool SourceDrive(COrvProApp& app, int source, const SourceDevice** out) {
    *out = nullptr;
    // Success with a null `*out` means the CD-Writer, so a caller that needs a reader has to test
    // the pointer as well as the result.
    if (source == -1) return true;
    // The index must fit both the reader count and the vector, so a count larger than the vector
    // cannot lead past its end.
    if (source < 0 || source >= app.m_nReaders || source >= int(app.m_readers.size())) return false;
    *out = &app.m_readers[std::size_t(source)];
    return true;
}

void PutLE32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}
void PutLE16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
}

// Writes the 44-byte header of a 44,100 Hz 16-bit stereo file. The RIFF size leaves out its own
// first 8 bytes, hence 36 more than the data: one second of audio, 176,400 bytes, gives 176,436.
void WriteCdWaveHeader(std::ofstream& out, uint32_t dataBytes) {
    out.write("RIFF", 4);
    PutLE32(out, dataBytes + 36);
    out.write("WAVEfmt ", 8);
    PutLE32(out, 16);
    PutLE16(out, 1);
    PutLE16(out, 2);
    PutLE32(out, 44100);
    PutLE32(out, 176400);
    PutLE16(out, 4);
    PutLE16(out, 16);
    out.write("data", 4);
    PutLE32(out, dataBytes);
}

// Track n of the recorder's disc read into a CD-audio Wave file.
EngineError ReadRecorderTrack(COrvProApp& app, int n, const std::string& outputPath) {
    DiscInfo disc{};
    if (EngineError e = ZorDiscInfo(app.m_hEngine, &disc)) return e;
    TrackEntry track{};
    bool found = false;
    for (int s = 1; s <= disc.sessions && s <= 99 && !found; ++s) {
        SessionInfo info{};
        info.session = s;
        if (EngineError e = ZorSessionInfo(app.m_hEngine, &info)) return e;
        // The unary plus passes std::clamp an int, and the clamp keeps a count from the disc
        // within the `track` array.
        for (int i = 0; i < std::clamp(+info.tracks, 0, kMaxSessionTracks); ++i)
            if (info.track[i].trackNumber == n && info.track[i].mode == ::kTrackAudio) track = info.track[i], found = true;
    }
    // A length of zero or less must be refused before the conversion to unsigned below, where a
    // negative one would become huge.
    if (!found || track.lengthSectors <= 0) return kTrackNotOnDisc;
    if (EngineError e = ZorSetReadBlocks(app.m_hEngine, kReadAudio, 0)) return e;
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    if (!out) return 108;
    const uint32_t length = uint32_t(track.lengthSectors);
    // The size is known from the disc, so the header is written once with the final length and not
    // revised. The file matches it only when this function returns 0.
    WriteCdWaveHeader(out, length * 2352);
    std::vector<uint8_t> buffer(kReadChunk * 2352);
    ProgressBlock& block = app.m_progress;
    block.stage = kStageReadSource;
    block.total = length;
    // `done` moves on only after a chunk has been written, so `continue` reads the same sectors
    // again. A track of 100 sectors takes six reads of 16 and one of 4.
    for (uint32_t done = 0; done < length;) {
        const uint32_t count = std::min(kReadChunk, length - done);
        EngineError e = ZorReadBlocks(app.m_hEngine, uint32_t(track.startSector) + done, count, buffer.data());
        if (e) {
            const int answer = ReportEngineError(e, kReadErrorStyleWhileReading);
            if (answer == kReadErrorRetry) continue;
            if (answer == kReadErrorRestartTrack) {
                done = 0;
                // Back to the first byte after the 44-byte header, which stays valid since the
                // track's length has not changed.
                out.seekp(44);
                continue;
            }
            return answer == kReadErrorSkipTrackReading ? EngineError(kReadErrorSkipTrackReading) : kCancelled;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(count) * 2352);
        if (!out) return 108;
        done += count;
        block.done = done;
        if (block.callback && block.callback(&block) == 107) return kCancelled;
    }
    return 0;
}

}  // namespace

// The section name is the id in hex without leading zeros: 0x00AB12CD looks up "AB12CD".
CdTitle LookUpCdTitle(uint32_t discId) {
    char section[16];
    std::snprintf(section, sizeof section, "%X", discId);
    return {GetPrivateProfileString(section, "artist", "Unspecified Artist", kCdPlayerIni, 256),
            GetPrivateProfileString(section, "title", "Unspecified Title", kCdPlayerIni, 256)};
}

std::vector<std::string> RequiredCdLines(COrvProApp& app) {
    std::vector<std::string> lines;
    COrvProDoc& doc = Doc(app);
    // Writing the bound as i + 1 keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i) {
        const CAudioItem& item = *doc.m_audioItems[i];
        if (item.m_nKind != CAudioItem::kCdTrack) continue;
        const CdTitle t = LookUpCdTitle(item.m_dwDiscId);
        // The id is shown as two padded halves: 0x1234ABCD reads "1234-ABCD". Tracks of one CD
        // produce the same line, which the search below uses to list it once.
        char text[700];
        std::snprintf(text, sizeof text, "(%s %04X-%04X) %s - %s", "Serial Number", item.m_dwDiscId >> 16,
                      item.m_dwDiscId & 0xFFFF, t.artist.c_str(), t.title.c_str());
        const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return strncasecmp(l.c_str(), text, std::strlen(text)) == 0;
        });
        if (!listed) lines.emplace_back(text);
    }
    return lines;
}

// A minute is 60 * 75 = 4,500 sectors, and part minutes are dropped: 8,999 sectors give 1, 9,000
// give 2. The maximum makes an empty or very short list count as 1.
int AudioMinutes(COrvProApp& app) {
    uint64_t sectors = 0;
    COrvProDoc& doc = Doc(app);
    for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i) sectors += doc.m_audioItems[i]->m_nSectors;
    return int(std::max<uint64_t>(sectors, 4500) / 4500);
}

int AskForSourceDisc(COrvProApp& app, const CAudioItem& item, int source) {
    const CdTitle t = LookUpCdTitle(item.m_dwDiscId);
    char prompt[700];
    std::snprintf(prompt, sizeof prompt, kTextInsertSource, t.artist.c_str(), t.title.c_str());
    for (;;) {
        const SourceDevice* reader = nullptr;
        if (!SourceDrive(app, source, &reader)) {
            ShowMessage(kTextNotCompliantReader, {}, MsgButtons::Ok, MsgIcon::Information);
            return kCancelled;
        }
        // The disc is checked before anything is shown, so no message appears when the right one
        // is already in.
        if (GetCdIdentity(app.m_hEngine, reader) == item.m_dwDiscId) return 0;
        // The lock is off just while the message waits, so the disc can be changed, and is set
        // again whichever way the user answers.
        ZorLockMedium(app.m_hEngine, 0);
        const MsgResult answer = ShowMessage(prompt, {}, MsgButtons::OkCancel, MsgIcon::Information);
        ZorLockMedium(app.m_hEngine, 1);
        if (answer != kMsgOk) return kCancelled;
    }
}

EngineError CopyTrackFromReader(COrvProApp& app, const CAudioItem& item, int testWrite) {
    if (int r = AskForSourceDisc(app, item, app.m_nSourceReader)) return EngineError(r);
    const SourceDevice* reader = nullptr;
    // AskForSourceDisc accepts -1 for the CD-Writer, but a direct copy needs a separate reader, so
    // a null one ends here.
    if (!SourceDrive(app, app.m_nSourceReader, &reader) || reader == nullptr) return kCancelled;
    SourceDevice device = *reader;
    SourceToc toc{};
    if (EngineError e = ZorReadTOCSCSIDevices(app.m_hEngine, &device, &toc)) return e;
    const int tracks = std::clamp(+toc.tracks, 0, kMaxSessionTracks);
    // Just the last track is shortened, and only when it has a length: 10,000 sectors become
    // 9,998. This precedes the lookup, so the request below carries the reduced length.
    if (tracks > 0 && toc.track[tracks - 1].lengthSectors != 0) toc.track[tracks - 1].lengthSectors -= 2;
    // The track is looked up by its number: the item's path may name one
    // the disc does not have.
    const int n = item.m_nTrack;
    const TrackEntry* track = nullptr;
    // Requiring n of at least 1 keeps an item without a track number from matching an entry that
    // was left zeroed.
    for (int i = 0; i < tracks; ++i)
        if (n >= 1 && toc.track[i].trackNumber == n) track = &toc.track[i];
    if (track == nullptr || track->mode != ::kTrackAudio) return kTrackNotOnDisc;
    CopyRequest request{};
    request.trackMode = ::kTrackAudio;
    request.testWrite = testWrite;
    request.startSector = track->startSector;
    request.lengthSectors = track->lengthSectors;
    request.audioBuffers = 64;
    request.speed = Doc(app).m_nSpeedCode;
    request.fourChannel = track->fourChannel;
    request.preEmphasis = track->preEmphasis;
    request.copyPermitted = track->copyPermitted;
    return ZorCopy(app.m_hEngine, &device, &request, &app.m_progress);
}

EngineError ReadSourceTracksToDisk(COrvProApp& app, const CAudioItem& item, const std::string& outputPath) {
    if (int r = AskForSourceDisc(app, item, app.m_nSourceReader)) return EngineError(r);
    EngineError result = ReadRecorderTrack(app, item.m_nTrack, outputPath);
    // After a skip or a cancel the user is not asked for the destination disc.
    if (result == kReadErrorSkipTrackReading || result == kCancelled) return result;
    // The error is shown here and replaced by a code saying so. The disc change still follows, so
    // the recorder gets its destination disc even after a failed read.
    if (result != 0) {
        ReportEngineError(result);
        result = kErrorAlreadyShown;
    }
    ZorLockMedium(app.m_hEngine, 0);
    for (;;) {
        if (ShowMessage(kTextInsertDestination, {}, MsgButtons::OkCancel, MsgIcon::None) != kMsgOk) {
            result = kCancelled;
            break;
        }
        DiscInfo disc{};
        const EngineError e = ZorDiscInfo(app.m_hEngine, &disc);
        if (e == 0 && disc.recordable) break;
        // A readable disc that is not recordable, such as the source CD left in the drive, brings
        // the same message again.
        if (e == 0) continue;
        if (ReportEngineError(e, kMbRetryCancel | kMbIconInformation) != kMsgRetry) {
            // Cancelling here replaces the result of the read, even a successful one.
            result = kCancelled;
            break;
        }
    }
    ZorLockMedium(app.m_hEngine, 1);
    return result;
}

}  // namespace orv
