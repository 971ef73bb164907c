/*
 * Copies picked tracks from the selected CD-Writer or another reader into image or Wave files.
 * ReadTracksToFiles gathers the flagged tracks, lets the dialog set name, range and speed, checks
 * the disk space and then reads the tracks in turn under one progress window. ReadDeckTrack enters
 * the same path with one audio track and no dialog. A running sector count is passed from track to
 * track, so the bar covers the whole job. A result whose low byte is 107 ends the job without a
 * further error report.
 */
#include "app/tools/track_reader.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/tools/tool_files.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/system_services.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_source.h"
#include "platform/win/drive_map.h"

namespace orv {
namespace {

constexpr EngineError kCancelled = 107;
constexpr EngineError kNotSupported = 250;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;

TrackReadRunner g_runner;

// Stores the low byte first whatever the host's byte order, as RIFF needs: 44100 becomes 44 AC 00
// 00 in hex.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr uint32_t kReaderBufferBytes = 32768;
constexpr char kNoTestUnitReady[] = "NoTestUnitReady";

void SourceNotSupported() { ShowMessage(kTextSourceNotSupported, {}, MsgButtons::Ok, MsgIcon::Information); }

// The reader that `source` names, from a scan into the application's table:
// none with the message shown (*result 107) or an engine error (*result);
// none with *result 0 for the selected CD-Writer itself.
const SourceDevice* FindReader(COrvProApp& app, const std::string& source, EngineError* result) {
    *result = 0;
    // Goes into the scan as the table's capacity and comes back as the number found. It is cut to
    // the table's size afterwards, because it bounds the index check below.
    uint32_t count = uint32_t(app.m_trackReaders.size());
    {
        WaitCursorScope wait;
        app.m_trackReaders.fill(SourceDevice{});
        *result = ZorScanSCSIDevices(app.m_hEngine, app.m_trackReaders.data(), &count);
    }
    if (*result != 0) return nullptr;
    count = std::min<uint32_t>(count, uint32_t(app.m_trackReaders.size()));
    std::optional<platform::ScsiAddress> writer;
    if (app.m_bRecorderSelected && app.m_nRecorder >= 0 && size_t(app.m_nRecorder) < app.m_recorders.size()) {
        const RecorderEntry& r = app.m_recorders[size_t(app.m_nRecorder)];
        writer = platform::ScsiAddress{r.hostAdapter, r.target, r.lun};
    }
    const platform::DriveMap map = platform::DriveMap::Build(app.m_trackReaders.data(), count, writer);
    const platform::CdDrive* drive = map.Find(source);
    // The drive map answers with an index into the scan table; a drive that is off the bus or has
    // no valid index gives no entry and ends in the message below.
    const SourceDevice* entry = drive && drive->onBus && drive->scanIndex >= 0 && uint32_t(drive->scanIndex) < count
                                    ? &app.m_trackReaders[size_t(drive->scanIndex)]
                                    : nullptr;
    // Must come before the next test, which refuses recorders. Null with result 0 sends the caller
    // down the CD-Writer path.
    if (entry && entry->deviceType == kSourceCdRom && entry->isSelected) return nullptr;
    if (!entry || entry->deviceType != kSourceCdRom || entry->isRecorder) {
        SourceNotSupported();
        *result = kCancelled;
    }
    return *result == 0 ? entry : nullptr;
}

// The format must hold exactly one %s. Text beyond 1023 bytes is cut.
std::string Formatted(const char* format, const std::string& arg) {
    char text[1024];
    std::snprintf(text, sizeof text, format, arg.c_str());
    return text;
}

// A short write is taken back, so that the file holds exactly what was
// counted as written.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // write may take part of the data, so the rest is offered again. Zero counts as failure, or
    // the loop might never end.
    for (size_t left = size; left > 0;) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            if (at >= 0 && ::ftruncate(fd, at) == 0) ::lseek(fd, at, SEEK_SET);
            return false;
        }
        data += n;
        left -= size_t(n);
    }
    return true;
}

// An empty job counts as finished. The product is taken in 64 bits, since above 42,949,672 sectors
// it would overflow 32; 150 of 600 gives 25.
int Percent(uint32_t running, uint32_t total) {
    if (total == 0) return 100;
    return int(std::min<uint64_t>(100, uint64_t(running) * 100 / total));
}

void ShowProgress(ProgressModel* progress, uint32_t running, uint32_t total, uint32_t done, int style) {
    if (!progress) return;
    progress->bar = Percent(running, total);
    progress->percent = std::to_string(progress->bar) + "%";
    FormatSectors(done, style, progress->processed);
    progress->Update();
}

}  // namespace

std::vector<uint8_t> CdWaveHeader(uint32_t dataBytes) {
    std::vector<uint8_t> h(kWaveHeaderBytes, 0);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first eight bytes, so it is the data plus the other 36 of
    // the 44 header bytes: one sector of 2352 bytes gives 2388.
    Put32(&h[4], dataBytes + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);
    // PCM, two channels, 44,100 samples a second at 16 bits. A sample frame is 4 bytes, which
    // makes 176,400 bytes a second.
    Put16(&h[20], 1);
    Put16(&h[22], 2);
    Put32(&h[24], 44100);
    Put32(&h[28], 176400);
    Put16(&h[32], 4);
    Put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return h;
}

std::vector<std::pair<std::string, int>> ReadSpeedChoices(int32_t mask) {
    std::vector<std::pair<std::string, int>> out{{"Auto", 0}};
    const std::pair<const char*, int> speeds[] = {{"1x", 1}, {"2x", 2}, {"4x", 8}, {"6x", 32}};
    // Each value is one bit of the mask, so 11 (1 + 2 + 8) offers Auto, 1x, 2x and 4x.
    for (const auto& [text, value] : speeds)
        if (mask & value) out.emplace_back(text, value);
    // A comparison and not a bit test: 128 or a higher bit offers 8x, and so does a negative mask,
    // which the cast makes large.
    if (uint32_t(mask) >= 128) out.emplace_back("8x", 128);
    return out;
}

void InstallTrackReadRunner(TrackReadRunner runner) { g_runner = std::move(runner); }

void CTrackReadDlg::Init() {
    checkNames = 1;
    // The range can be edited for a single track only. One of zero length leaves the edit values
    // as they were.
    if (tracks.size() == 1) {
        for (const TrackToRead& t : tracks) {
            if (t.length == 0) continue;
            startEdit = t.start;
            lengthEdit = t.length;
            break;
        }
    }
}

// A single track uses the name as given. For several it is a prefix: "disc" with audio track 7
// gives "disc07.WAV". Two digits are enough because ReadTracksToFiles takes track numbers from 1
// to 99.
std::string CTrackReadDlg::TrackFileName(size_t index) const {
    if (tracks.size() <= 1) return fileName;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02d", tracks[index].number);
    return fileName + suffix + (tracks[index].mode == ::kTrackAudio ? ".WAV" : ".ISO");
}

bool CTrackReadDlg::Browse() {
    FilePrompt prompt;
    prompt.open = false;
    prompt.initialPath = fileName;
    if (tracks.size() == 1) {
        const bool audio = tracks[0].mode == ::kTrackAudio;
        prompt.filter = audio ? kFilterWave : kFilterIso;
        prompt.defaultExt = audio ? "WAV" : "ISO";
    } else {
        prompt.filter = kFilterAll;
    }
    const std::optional<std::string> chosen = GetDialogServices().PromptFileName(prompt);
    if (!chosen) return false;
    // If the folder can't be resolved, the name stays as chosen; ReadTracksToFiles checks it again
    // before reading.
    fileName = FullToolPath(*chosen).value_or(*chosen);
    // With several tracks the prompt saw a prefix and not the real file names, so OnRead must
    // still look for existing files.
    checkNames = tracks.size() > 1 ? 1 : 0;
    return true;
}

// True lets the dialog close. The range is stored before the name checks, so it stays set even
// when the answer is false.
bool CTrackReadDlg::OnRead(uint32_t start, uint32_t length, int chosenSpeed) {
    if (tracks.size() == 1) {
        tracks[0].start = start;
        tracks[0].length = length;
    }
    speed = chosenSpeed;
    if (!checkNames) return true;
    if (tracks.size() > 1 && fileName.size() > 254) {
        ShowMessage(kTextBadFileName, {}, MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    // One Yes covers the whole set: the loop stops at the first existing file, and the later names
    // aren't asked about.
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string name = TrackFileName(i);
        if (::access(name.c_str(), F_OK) != 0) continue;
        if (ShowMessage(Formatted(kTextFilesExist, name), {}, MsgButtons::YesNo, MsgIcon::Warning) != kMsgYes)
            return false;
        break;
    }
    return true;
}

// `running` belongs to the whole job and is adjusted here for read, restarted and skipped sectors.
// A skipped track returns 0, so that the caller goes on to the next one.
EngineError ReadTrackToFile(COrvProApp& app, const TrackToRead& track, int32_t speed, uint32_t bufferBytes,
                            const std::string& fileName, uint32_t& running, uint32_t total, int trackCount,
                            ProgressModel* progress, const SourceDevice* reader) {
    const EngineHandle handle = app.m_hEngine;
    const std::optional<std::string> path = FullToolPath(fileName);
    if (!path) {
        ShowMessage(kTextBadFileName, {}, MsgButtons::Ok, MsgIcon::Information);
        return kCancelled;
    }
    const bool audio = track.mode == ::kTrackAudio;
    const bool knownMode = track.mode >= 0 && track.mode <= 5;
    // Must match what the engine delivers for a sector, since the sectors per read and the bytes
    // written both follow from it.
    const uint32_t block = TrackBlockBytes(track.mode, reader != nullptr);
    // Room for the two run-out sectors read on their own.
    std::vector<uint8_t> buffer(std::max<uint32_t>(bufferBytes, 2 * kRawBytes), 0);
    // Whole sectors that fit the buffer: 32768 bytes hold 13 of 2352 bytes or 16 of 2048.
    const uint32_t perRead = std::max<uint32_t>(1, uint32_t(buffer.size()) / block);
    const int style = audio ? 2 : 1;

    // No file is created or emptied unless this set-up succeeds, so a failure here leaves an
    // existing file as it was.
    EngineError result = reader ? ZorSetReadBlocksSCSIDevices(handle, reader, track.mode, int32_t(track.start), speed)
                                : ZorSetReadBlocks(handle, track.mode, speed);
    if (result == 0) {
        if (progress) FormatSectors(track.length, style, progress->total);
        // The CD-Writer reads the run-out on its own; a length edited below
        // two sectors has nothing before it.
        const uint32_t tail = reader ? 0 : std::min<uint32_t>(2, track.length);
        // A length of 1000 on the CD-Writer gives 998 here and 2 at the end; a length of 1 gives 0
        // and 1. Another reader reads all 1000 in the loop.
        const uint32_t loopSectors = knownMode ? track.length - tail : 0;
        int fd = -1;
        uint32_t done = 0;
        bool skipped = false;
        bool restart = true;
        // Each pass opens the file afresh and empties it, so a restarted track leaves nothing of
        // the first attempt behind.
        while (restart) {
            restart = false;
            done = 0;
            if (progress) FormatSectors(0, style, progress->processed);
            fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                ShowMessage(kTextBadFileName, {}, MsgButtons::Ok, MsgIcon::Information);
                result = kCancelled;
                break;
            }
            // Holds the place of the header with a data size of zero; the true size is known and
            // written at the end.
            if (audio && !WriteAll(fd, CdWaveHeader(0).data(), kWaveHeaderBytes)) {
                ShowMessage(kTextWriteError, {}, MsgButtons::Ok, MsgIcon::Stop);
                result = kCancelled;
            }
            while (result == 0 && done < loopSectors) {
                const uint32_t count = std::min(perRead, loopSectors - done);
                EngineError e;
                // The marker has to be put back before each read, because the previous read's data
                // overwrote it.
                if (reader) {
                    // The engine skips its readiness check for this read.
                    std::memcpy(buffer.data(), kNoTestUnitReady, sizeof kNoTestUnitReady - 1);
                    e = ZorReadBlocksSCSIDevices(handle, track.start + done, count, buffer.data(), 2, 5);
                } else {
                    e = ZorReadBlocks(handle, track.start + done, count, buffer.data());
                }
                if (e != 0) {
                    const int answer =
                        ReportEngineError(e, trackCount == 1 ? kReadErrorStyleWhileReading : kReadErrorStyleSkip);
                    // `done` hasn't moved, so the same sectors are read again.
                    if (answer == kReadErrorRetry) continue;
                    if (answer == kReadErrorRestartTrack) {
                        ::close(fd);
                        fd = -1;
                        // Takes this track's sectors back out of the job's count before they are
                        // read again; the minimum keeps the unsigned value from wrapping below
                        // zero.
                        running -= std::min(running, done);
                        restart = true;
                        break;
                    }
                    if (answer == kReadErrorSkipTrack) {
                        // Counts the unread rest as passed so that the bar still adds up: failing
                        // at 400 of 1000 adds 600. That already includes the run-out, which is why
                        // `skipped` bypasses it below.
                        running += track.length - done;
                        skipped = true;
                        break;
                    }
                    // The audio write's source reading ends here; the file
                    // still gets its header, so that what was read plays.
                    result = answer == kReadErrorSkipTrackReading ? EngineError(6900) : kCancelled;
                    break;
                }
                if (!WriteAll(fd, buffer.data(), size_t(count) * block)) {
                    ShowMessage(kTextWriteError, {}, MsgButtons::Ok, MsgIcon::Stop);
                    result = kCancelled;
                    break;
                }
                // Advances after the write has succeeded, so that the Wave header built from it
                // describes data really in the file.
                done += count;
                running += count;
                ShowProgress(progress, running, total, done, style);
                // A cancel is noticed between blocks. The pump after it lets the click arrive
                // while this loop holds the thread.
                if (progress && progress->Cancelled()) result = kCancelled;
                PumpMessages();
            }
        }
        // Also reached after a cancel or an error, so that a partial Wave file gets its header; a
        // file that couldn't be opened has nothing to finish.
        if (fd >= 0) {
            if (!skipped && knownMode && tail > 0) {
                if (result == 0) {
                    // The run-out sectors may not read; the track is whole
                    // without them.
                    if (ZorReadBlocks(handle, track.start + done, tail, buffer.data()) == 0) {
                        if (WriteAll(fd, buffer.data(), size_t(tail) * block)) {
                            done += tail;
                        } else {
                            ShowMessage(kTextWriteError, {}, MsgButtons::Ok, MsgIcon::Stop);
                            result = kCancelled;
                        }
                    }
                }
                // Added whether or not these sectors were read, so that the job's count still
                // reaches the total.
                running += tail;
                ShowProgress(progress, running, total, done, style);
            }
            if (audio) {
                // Sizes come from the sectors written: 1000 of them make 2,352,000 data bytes.
                // pwrite replaces the first header at offset 0.
                const std::vector<uint8_t> header = CdWaveHeader(block * done);
                if (::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size())) {
                    ShowMessage(kTextWriteError, {}, MsgButtons::Ok, MsgIcon::Stop);
                    // An earlier error is kept, since the caller acts on the first cause.
                    if (result == 0) result = kCancelled;
                }
            }
            ::close(fd);
        }
    }
    // Runs after a failed set-up or read as well as after success. The early return for a bad name
    // comes before any set-up.
    if (reader) ZorResetReadBlocksSCSIDevices(handle, reader);
    ZorLockMedium(handle, 0);
    return result;
}

// The disk-space sum and the reads both use this. Mode 1 gives 2048 bytes from either source and
// audio 2352; for the remaining modes another reader delivers fewer bytes than the CD-Writer's
// 2352.
uint32_t TrackBlockBytes(int32_t mode, bool reader) {
    if (mode == ::kTrackMode1) return kUserBytes;
    if (!reader || mode == ::kTrackAudio) return kRawBytes;
    return mode == ::kTrackForm1 ? 2056 : 2336;
}

EngineError ReadTracksToFiles(COrvProApp& app, const int* flags, const std::string& source, bool ask,
                              const std::string& defaultName, const std::function<void(bool)>& enableWindow) {
    const EngineHandle handle = app.m_hEngine;
    CTrackReadDlg dlg;
    uint32_t bufferBytes = 0;
    EngineError result = 0;
    const SourceDevice* reader = nullptr;
    if (!source.empty()) {
        reader = FindReader(app, source, &result);
        // The user has been told already. Any other scan error skips both branches below and is
        // reported after them.
        if ((result & 0xFF) == kCancelled) return result;
    }
    if (reader && result == 0) {
        bufferBytes = kReaderBufferBytes;
        // The same table entry as `reader`, reached through the table because the engine call
        // takes it as writable.
        SourceDevice& device = app.m_trackReaders[size_t(reader - app.m_trackReaders.data())];
        {
            WaitCursorScope wait;
            app.m_sourceToc = SourceToc{};
            result = ZorReadTOCSCSIDevices(handle, &device, &app.m_sourceToc);
        }
        const SourceToc& toc = app.m_sourceToc;
        dlg.speedMask = toc.audioSpeeds | toc.dataSpeeds;
        for (int i = 0; result == 0 && i < std::clamp(int32_t{toc.tracks}, 0, kMaxSessionTracks); ++i) {
            const TrackEntry& t = toc.track[i];
            // The number is checked before it is used as an index: `flags` has 99 entries, with
            // track 1 at index 0.
            if (t.trackNumber < 1 || t.trackNumber > 99 || !flags[t.trackNumber - 1]) continue;
            // One picked track that this drive can't read refuses the whole job, before any file
            // is touched.
            if (t.mode == ::kTrackAudio ? !toc.readsAudio : !toc.readsData) {
                SourceNotSupported();
                return kCancelled;
            }
            if (dlg.tracks.size() >= size_t(kMaxReadTracks)) break;
            dlg.tracks.push_back(TrackToRead{uint32_t(std::max(0, int32_t{t.startSector})),
                                             uint32_t(std::max(0, int32_t{t.lengthSectors})), t.trackNumber, t.mode});
        }
    } else if (result == 0) {
        WaitCursorScope wait;
        // Each record is cleared before the engine fills it, so that the lines after a failed call
        // see zeros and not the last disc's data.
        app.m_driveCaps = DriveCaps{};
        result = ZorGetDrvCapabilities(handle, &app.m_driveCaps);
        if (result == 0) {
            dlg.speedMask = app.m_driveCaps.identity.readSpeeds;
            bufferBytes = uint32_t(std::max(0, int32_t{app.m_driveCaps.writerBufferBytes}));
            app.m_discInfo = DiscInfo{};
            result = ZorDiscInfo(handle, &app.m_discInfo);
        }
        const bool digitalAudio = (app.m_driveCaps.identity.audioCaps & kAudioReadsDigital) != 0;
        const int sessions = std::clamp(int32_t{app.m_discInfo.sessions}, 0, kMaxToolSessions);
        for (int s = 1; result == 0 && s <= sessions; ++s) {
            app.m_sessionInfo = SessionInfo{};
            app.m_sessionInfo.session = s;
            result = ZorSessionInfo(handle, &app.m_sessionInfo);
            const int tracks = std::clamp(int32_t{app.m_sessionInfo.tracks}, 0, kMaxSessionTracks);
            for (int i = 0; result == 0 && i < tracks; ++i) {
                const TrackEntry& t = app.m_sessionInfo.track[i];
                if (t.trackNumber < 1 || t.trackNumber > 99 || !flags[t.trackNumber - 1]) continue;
                if (t.mode == ::kTrackAudio && !digitalAudio) {
                    // Reported by the common error branch below, unlike the other reader's case,
                    // which shows its own message.
                    result = kNotSupported;
                    break;
                }
                if (dlg.tracks.size() >= size_t(kMaxReadTracks)) break;
                dlg.tracks.push_back(TrackToRead{uint32_t(std::max(0, int32_t{t.startSector})),
                                                 uint32_t(std::max(0, int32_t{t.lengthSectors})), t.trackNumber, t.mode});
            }
        }
    }
    if (result != 0) {
        ReportEngineError(result);
        return result;
    }
    if (dlg.tracks.empty()) return 0;
    dlg.fileLabel = dlg.tracks.size() == 1 ? kTextFileName : kTextFilePrefix;
    if (!defaultName.empty()) dlg.fileName = defaultName;
    // Needs the track list complete, since it takes the editable range from a single track.
    dlg.Init();
    if (ask) {
        // Without a runner the answer is 107, which ends the job as a cancel does.
        const int end = DoModalDialog(kIddTrackRead, [&] { return g_runner ? g_runner(dlg) : int(kCancelled); });
        if (end != 0) return EngineError(end);
    }

    // Worked out after the dialog, because the user may have changed the length. A Wave file adds
    // its 44-byte header: 1000 audio sectors need 2,352,044 bytes.
    uint64_t need = 0;
    uint32_t total = 0;
    for (const TrackToRead& t : dlg.tracks) {
        need += uint64_t(t.length) * TrackBlockBytes(t.mode, reader != nullptr) + (t.mode == ::kTrackAudio ? 44 : 0);
        total += t.length;
    }
    // For several tracks this is the prefix, which lies in the folder where all of their files go.
    const std::optional<std::string> path = FullToolPath(dlg.fileName);
    if (!path) {
        ShowMessage(kTextBadFileName, {}, MsgButtons::Ok, MsgIcon::Information);
        return kCancelled;
    }
    const std::optional<uint64_t> free = FreeBytesAt(*path);
    // More than the need must be free, and an unknown amount counts as too little.
    if (!free || *free <= need) {
        ShowMessage(kTextNoDiskSpace, {}, MsgButtons::Ok, MsgIcon::Stop);
        return kCancelled;
    }

    // The tasks stopped and windows disabled from here are restored after the loop, so nothing
    // between may return early.
    SuspendBackgroundTasks(app);
    ProgressWindowFactory* factory = GetProgressWindowFactory();
    if (factory) factory->EnableMainWindow(false);
    if (enableWindow) enableWindow(false);
    std::unique_ptr<ProgressModel> progress(CreateProgressDialog(kIddWriteProgressDlg));
    progress->caption = kTextReadingCaption;
    progress->itemLabel = kTextOutputFile;
    progress->label = kTextRead;
    progress->bar = 0;
    progress->cancelEnabled = true;

    uint32_t running = 0;
    const int count = int(dlg.tracks.size());
    for (int i = 0; i < count && result == 0; ++i) {
        const std::string name = dlg.TrackFileName(size_t(i));
        progress->item = std::filesystem::path(name).filename().string();
        char status[96];
        std::snprintf(status, sizeof status, kTextReadingTrack, i + 1, count);
        progress->status = status;
        progress->Update();
        result = ReadTrackToFile(app, dlg.tracks[size_t(i)], dlg.speed, bufferBytes, name, running, total, count,
                                 progress.get(), reader);
    }

    ResumeBackgroundTasks(app);
    // The windows are enabled before the progress window goes, so that focus has somewhere to
    // return to; an error report comes after both.
    if (factory) factory->EnableMainWindow(true);
    if (enableWindow) enableWindow(true);
    progress.reset();
    // 6900 marks reading that the user chose to end at an error already shown, so it isn't
    // reported again.
    if (result != 0 && result != 6900 && (result & 0xFF) != kCancelled) ReportEngineError(result);
    return result;
}

void ReadDeckTrack(COrvProApp& app, const std::string& drive, int track, const std::function<void(bool)>& enableWindow) {
    // The drive's name must read as a SCSI address, or the track can't be read digitally and no
    // file prompt opens.
    if (!platform::ParseScsiAddressName(platform::DriveNameOf(drive))) {
        ShowMessage(kTextNoDigitalAudio, {}, MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    if (track < 1 || track > 99) return;
    FilePrompt prompt;
    prompt.open = false;
    prompt.filter = kFilterWave;
    prompt.defaultExt = "WAV";
    const std::optional<std::string> path = GetDialogServices().PromptFileName(prompt);
    if (!path) return;
    std::array<int, 99> flags{};
    flags[size_t(track - 1)] = 1;
    // No dialog follows, so the whole track goes to the chosen name. If `drive` turns out to be
    // the selected CD-Writer, the read takes that path instead.
    ReadTracksToFiles(app, flags.data(), drive, false, *path, enableWindow);
}

}  // namespace orv
