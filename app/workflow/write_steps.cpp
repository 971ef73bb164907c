/*
 * Carries out the single steps of a write: building the virtual image, importing an earlier
 * session, adding the project's files, recording tracks and closing the session. An image is
 * created, optionally loaded with the previous track, described and filled, and only then mounted
 * at its start address and recorded. The steps share the engine handle and progress block of the
 * application and note in WriteRunState what exists, so that a second pass can skip finished work.
 * Recording goes either track by track or as one list of requests for the whole disc. Errors come
 * back as engine codes, and kErrorAlreadyShown marks those whose message the user has seen.
 */
#include "app/workflow/write_steps.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/shell/add_item_to_image.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/eltorito_params.h"
#include "app/shell/format_helpers.h"
#include "app/shell/naming_rules.h"
#include "app/workflow/audio_cd_sources.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/wave_cd_audio.h"
#include "app/workflow/wave_info.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_run_state.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_import.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_vcd.h"
#include "platform/win/system_services.h"

namespace orv {
namespace {

constexpr EngineError kCancelled = 107;
constexpr EngineError kTrackNotLoadable = 27;
constexpr EngineError kInvalidFileName = 116;

// Set by AddOneFile when a file really enters the image and read by AddProjectFiles, which warns
// when it is still false. It outlives a single write, so WriteProject clears it first.
bool g_filesAdded = false;

COrvProDoc& Doc(COrvProApp& app) { return app.Document()->Project(); }

uint32_t ReplaceFlags(int overwriteMode) {
    switch (overwriteMode) {
    case kOverwriteAlways: return ZOR_VCD_REPLACE_ALWAYS;
    case kOverwriteNewer: return ZOR_VCD_REPLACE_NEWER;
    // Any other mode sets no replace flag.
    default: return 0;
    }
}

int NextWritableMode(int trackFormat) { return trackFormat == 1 ? 1 : 4; }

// Copies a text into a fixed engine field; false when it does not fit.
bool CopyPath(char* field, std::size_t size, const std::string& text) {
    // The terminating zero needs a byte too: a 260-byte field takes at most 259 characters. A path
    // is refused rather than cut, since a shortened one would name another file.
    if (text.size() >= size) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

void CopyField(char* field, std::size_t size, const std::string& text) {
    // Unlike CopyPath this cuts the text: a field of 33 keeps 32 characters and the zero.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// The names a level or an entry goes into the image with: the ISO 9660
// side and the Joliet side. This file system keeps no 8.3 alternate names,
// so the long name serves both sides and the naming rules shorten it.
struct EntryNames {
    std::string iso, joliet;
};
EntryNames NamesFor(int mode, const std::string& name) {
    if (mode == kFileNamesJoliet) return {name, name};
    return {name, {}};
}

// A leading dot is this system's sign for a hidden file and becomes attribute 1 in the image.
uint32_t HiddenAttribute(const std::string& name) { return !name.empty() && name[0] == '.' ? 1 : 0; }

bool SkippedName(const std::string& name) {
    // The temporary folder may lie inside a folder being written, so files with the program's own
    // prefix must not end up in the image. Swap files are left out as well; case does not matter.
    return strncasecmp(name.c_str(), "~ORV~", 5) == 0 || strcasecmp(name.c_str(), "WIN386.SWP") == 0 ||
           strcasecmp(name.c_str(), "386SPART.PAR") == 0 || strcasecmp(name.c_str(), "PAGEFILE.SYS") == 0;
}

EngineError AddOneFile(COrvProApp& app, int32_t dirId, const std::string& path, const std::string& name) {
    if (IsExcludedPath(app.m_excludeList, path, false)) return 0;
    CopyField(app.m_progress.currentName, 260, path);
    // A nonzero answer from the callback means that the user cancelled, so the check comes before
    // the file is added.
    if (OnImageProgress(&app.m_progress) != 0) return kCancelled;
    const EntryNames n = NamesFor(Doc(app).m_nFileNameMode, name);
    const EngineError e = AddItemToImage(app, dirId, n.iso, n.joliet, path, 0, ReplaceFlags(Doc(app).m_nOverwriteMode),
                                         HiddenAttribute(name), nullptr, kItemFile);
    if (e == 0) g_filesAdded = true;
    // Keeps the windows alive during a long run of files, so that a Cancel can arrive.
    PumpMessages();
    return e;
}

EngineError MountImage(COrvProApp& app, WriteRunState& run) {
    // The image must be fixed up before it can be laid out. The address is asked for only now,
    // because it depends on what the disc already holds; an image for a blank disc starts at 0.
    EngineError e = ZorFixUp(app.m_hEngine, &app.m_progress);
    run.progressShown = 1;
    if (e) return e;
    int32_t start = 0;
    if (!run.isoForBlankDisc) {
        e = ZorNextWritableAddress(app.m_hEngine, NextWritableMode(Doc(app).m_nTrackFormat), &start);
        if (e) return e;
    }
    e = ZorMount(app.m_hEngine, uint32_t(start), &app.m_progress);
    // Only a successful mount sets the flag; after a failure the next attempt starts again with
    // the fix-up.
    if (e == 0) run.imageMounted = 1;
    return e;
}

void Recorded(WriteRunState& run, const RecordRequest* requests, uint32_t count) {
    run.discWritten = 1;
    // A negative count adds nothing. std::max takes references, and the unary plus hands it a
    // temporary instead of the field itself.
    for (uint32_t i = 0; i < count; ++i) run.sectorsOnDisc += std::max(+requests[i].sectorsWritten, 0);
}

}  // namespace

// Formats 2 and 4 share sector type 9 and are told apart only by their session format, 4 and 3. An
// unknown format gives 0 in both tables.
int SectorTypeOfTrackFormat(int tf) { return tf == 1 ? 2 : tf == 2 ? 9 : tf == 3 ? 1 : tf == 4 ? 9 : 0; }
int SessionFormatOfTrackFormat(int tf) { return tf == 1 ? 2 : tf == 2 ? 4 : tf == 3 ? 1 : tf == 4 ? 3 : 0; }
int CloseTypeOfTrackFormat(int tf) { return SessionFormatOfTrackFormat(tf); }

void ClearFilesAdded() { g_filesAdded = false; }
bool FilesAdded() { return g_filesAdded; }

std::string TempFilePath(COrvProApp& app, const char* name) {
    std::string dir = Doc(app).m_strTempDir;
    // The slash is added only when missing: "/tmp" and "/tmp/" both give "/tmp/~ORV~PRO.ISO". An
    // empty folder gives the bare name, relative to the current directory.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
}

void ResetWriteProgress(COrvProApp& app) {
    // Clearing the block would lose the dialog it refers to, and nobody could update or destroy it
    // afterwards, so the pointer is saved and put back.
    ProgressModel* dlg = ProgressDialogOf(app.m_progress);
    app.m_progress = ProgressBlock{};
    SetProgressDialog(app.m_progress, dlg);
    app.m_progress.callback = &OnWriteProgress;
}

EngineError CreateVirtualImage(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    // Set before anything can fail, so that CleanUp closes the dialog on every way out.
    run.actionShown = 1;
    ShowActionDialog(kTextAddingFilesTitle, app.m_progress);
    app.m_progress.callback = &OnImageProgress;
    const uint32_t flags = (doc.m_nTrackFormat == 1 ? ZOR_VCD_MODE1 : ZOR_VCD_IMPORT_XA) |
                           (doc.m_nFileNameMode == kFileNamesJoliet ? ZOR_VCD_JOLIET : 0);
    // Track 0 means that no particular track was chosen; otherwise the number is added to the base
    // flag.
    const uint32_t import =
        doc.m_bLoadSelectedTrack && doc.m_nLoadTrack != 0 ? ZOR_VCD_IMPORT_TRACK + uint32_t(doc.m_nLoadTrack) : 0;
    const std::string path = TempFilePath(app, kTempVcdName);
    if (path.size() >= 260) return kInvalidFileName;
    const EngineError e = ZorCreateVcd(app.m_hEngine, kImageCapacitySectors, flags, import, path.c_str(), &app.m_progress);
    // CleanUp closes the image only when this is set, so a failed creation is not closed.
    if (e == 0) run.imageOpen = 1;
    return e;
}

EngineError ImportPreviousSession(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    if (doc.m_cdType != kCdTypeMultisession || !doc.m_bLoadLastTrack) return 0;
    if (doc.m_bIsoImageOnly && run.isoForBlankDisc) return 0;
    const EngineHandle h = app.m_hEngine;
    DiscInfo disc{};
    if (EngineError e = ZorDiscInfo(h, &disc)) return e;
    int32_t next = 0;
    if (EngineError e = ZorNextWritableAddress(h, NextWritableMode(doc.m_nTrackFormat), &next)) return e;
    // The search starts with the disc's last track and runs backwards through sessions and tracks.
    // On a disc of 3 tracks, track 3 is tried first; if the engine cannot load it, wanted drops to
    // 2 and the loops carry on from there.
    int wanted = disc.tracks;
    if (disc.sessions <= 0) return 0;
    for (int s = std::min(+disc.sessions, 99); s >= 1; --s) {
        SessionInfo info{};
        info.session = s;
        if (EngineError e = ZorSessionInfo(h, &info)) return e;
        // The count comes from the disc, so it is clamped before it serves as an index into the
        // track table.
        const int n = std::clamp(+info.tracks, 0, kMaxSessionTracks);
        for (int t = n - 1; t >= 0; --t) {
            const TrackEntry& tr = info.track[t];
            const bool rightKind = doc.m_nTrackFormat == 1
                                       ? tr.mode == ::kTrackMode1
                                       : (tr.mode == ::kTrackMode2Mixed || tr.mode == ::kTrackForm1 || tr.mode == ::kTrackForm2);
            if (tr.trackNumber != wanted || tr.mode == ::kTrackAudio || !rightKind) continue;
            std::vector<uint8_t> buffer(3 * 2352);
            // ISO 9660 puts the primary volume descriptor in sector 16 of a track. If the read
            // fails, only the naming check is skipped and the track is still loaded.
            if (ZorSetReadBlocks(h, 1, 0) == 0 && ZorReadBlocks(h, uint32_t(tr.startSector) + 16, 3, buffer.data()) == 0) {
                // With 2048 bytes a sector, byte 883 is where the descriptor's application area
                // starts, and BuildImage leaves its two letters there.
                const bool ostrel = buffer[883] == 'R' && buffer[884] == 'R';
                if (ostrel && doc.m_nFileNameMode == kFileNamesJoliet) {
                    ShowMessage(kTextOstrelInserted, {}, MsgButtons::Ok, MsgIcon::Information);
                    return kErrorAlreadyShown;
                }
                // The third sector read is sector 18 of the track. A first byte of 2 marks a
                // supplementary descriptor, as Joliet uses, which cannot be continued with long
                // names.
                if (buffer[2 * 2048] == 2 && doc.m_nFileNameMode == kFileNamesLong) {
                    ShowMessage(kTextJolietInserted, {}, MsgButtons::Ok, MsgIcon::Information);
                    return kErrorAlreadyShown;
                }
            }
            const EngineError e = ZorLoadTrack(h, uint32_t(tr.startSector), uint32_t(tr.lengthSectors), uint32_t(next),
                                               ZOR_VCD_REPLACE_NEWER, &app.m_progress);
            if (e == 0) return 0;
            // Only this code means that an older track is worth trying. Any other error ends the
            // write.
            if ((e & 0xFF) != kTrackNotLoadable) return e;
            if (--wanted < 1) return 0;
        }
    }
    return 0;
}

EngineError SetVolumeDescriptor(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    VcdVolumeDescriptor vd{};
    // The engine initialises the structure first, so fields not set below keep its defaults.
    if (EngineError e = ZorClearVcdVolumeDescriptor(app.m_hEngine, &vd)) return e;
    // The sizes are the ISO 9660 field lengths of 32, 128 and 37 characters plus the terminating
    // zero; longer texts are cut.
    CopyField(vd.systemId, 33, doc.m_strSystemId);
    CopyField(vd.volumeId, 33, doc.m_strVolumeId);
    CopyField(vd.volumeSetId, 129, doc.m_strVolumeSetId);
    CopyField(vd.publisherId, 129, doc.m_strPublisherId);
    CopyField(vd.preparerId, 129, doc.m_strPreparerId);
    CopyField(vd.applicationId, 129, doc.m_strApplicationId);
    CopyField(vd.copyrightFile, 38, doc.m_strCopyrightFile);
    CopyField(vd.abstractFile, 38, doc.m_strAbstractFile);
    CopyField(vd.bibliographicFile, 38, doc.m_strBiblioFile);
    vd.creationTime = doc.m_tCreation;
    vd.modificationTime = doc.m_tModification;
    vd.expirationTime = doc.m_tExpiration;
    vd.effectiveTime = doc.m_tEffective;
    return ZorSetVcdVolumeDescriptor(app.m_hEngine, &vd);
}

EngineError AddFolderToImage(COrvProApp& app, int32_t dirId, const std::string& path) {
    struct stat st {};
    // A source that has vanished since it was added to the project is left out without an error.
    if (stat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) {
        const std::size_t at = path.find_last_of('/');
        const std::string name = at == std::string::npos ? path : path.substr(at + 1);
        // The path may name a single file, which goes straight into dirId. Anything that is
        // neither file nor folder is ignored.
        return S_ISREG(st.st_mode) && !SkippedName(name) ? AddOneFile(app, dirId, path, name) : 0;
    }
    if (IsExcludedPath(app.m_excludeList, path, true)) return 0;
    // The names are collected and the directory closed before any recursion, so deep trees do not
    // hold one open handle per level.
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir)) names.emplace_back(e->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order; sorting makes the same folder produce the same sequence every
    // time.
    std::sort(names.begin(), names.end());
    const std::string prefix = path.back() == '/' ? path : path + "/";
    const int mode = Doc(app).m_nFileNameMode;
    for (const std::string& name : names) {
        if (name == "." || name == "..") {
            PumpMessages();
            continue;
        }
        if (SkippedName(name)) continue;
        const std::string full = prefix + name;
        struct stat lst {};
        // lstat looks at the link itself, so that a link can be told from its target. An entry
        // that disappeared meanwhile is passed over.
        if (lstat(full.c_str(), &lst) != 0) continue;
        struct stat target = lst;
        // A link to a folder is not followed: it may loop.
        if (S_ISLNK(lst.st_mode) && (stat(full.c_str(), &target) != 0 || S_ISDIR(target.st_mode))) continue;
        EngineError e = 0;
        if (S_ISDIR(target.st_mode)) {
            // Checked before the folder is added, otherwise an excluded folder would still show up
            // empty in the image.
            if (IsExcludedPath(app.m_excludeList, full, true)) continue;
            const EntryNames n = NamesFor(mode, name);
            int32_t id = 0;
            // A folder has no source path; id receives its number in the image, under which the
            // recursion adds the contents.
            e = AddItemToImage(app, dirId, n.iso, n.joliet, "", 0, 0, HiddenAttribute(name), &id, 0);
            if (e == 0) e = AddFolderToImage(app, id, full);
            PumpMessages();
        } else if (S_ISREG(target.st_mode)) {
            e = AddOneFile(app, dirId, full, name);
        }
        if (e) return e;
    }
    return 0;
}

EngineError AddProjectFiles(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    SetActionDialogTitle(app.m_progress, kTextAddingFilesTitle);
    app.m_bYesToAll = 0;
    app.m_progress.stage = kStageAddFiles;
    const int mode = doc.m_nFileNameMode;
    // The last entry of the list is not written. Comparing i + 1 rather than subtracting from the
    // size also copes with an empty list, where the unsigned size would wrap.
    for (std::size_t i = 0; i + 1 < doc.m_dataItems.size(); ++i) {
        const CListItem& item = *doc.m_dataItems[i];
        const bool isFile = item.m_nKind == CListItem::kFile;
        std::string dest = item.m_strDest.empty() ? BuildCdPath(item.m_strSource) : item.m_strDest;
        if (isFile) {
            const std::size_t at = dest.find_last_of('\\');
            // For a file only the folder part counts: "\docs\a.txt" becomes "\docs", and "\a.txt"
            // becomes the root.
            dest = at == std::string::npos || at == 0 ? "\\" : dest.substr(0, at);
        }
        // Each folder of the destination, from the root down.
        int32_t dirId = 0;
        // Grows level by level beside the disc path, because the exclude list is matched against
        // paths on the computer.
        std::string onComputer = GetPathRoot(item.m_strSource);
        bool skip = false;
        std::size_t pos = 0;
        EngineError e = 0;
        while (e == 0 && pos < dest.size()) {
            const std::size_t next = dest.find('\\', pos);
            const std::string level = dest.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            // For "\docs\img" the first level is empty and skipped, then pos moves to 6 and to 9,
            // the length, yielding "docs" and "img".
            pos = next == std::string::npos ? dest.size() : next + 1;
            if (level.empty()) continue;
            onComputer += (onComputer.empty() || onComputer.back() == '/' ? "" : "/") + level;
            if ((mode == kFileNamesJoliet || mode == kFileNamesLong) &&
                IsExcludedPath(app.m_excludeList, onComputer, true)) {
                // One excluded level drops the whole item, and the loop goes on to the next one.
                skip = true;
                break;
            }
            const EntryNames n = NamesFor(mode, level);
            int32_t id = 0;
            e = AddItemToImage(app, dirId, n.iso, n.joliet, "", 0, 0, HiddenAttribute(level), &id, 0);
            // The folder just added is the parent of the next level, and finally of the item
            // itself.
            dirId = id;
        }
        if (e == 0 && !skip) e = AddFolderToImage(app, dirId, item.m_strSource);
        if (e) return e;
    }
    CloseActionDialog(app.m_progress);
    // The dialog is closed before the question below, and the flag keeps CleanUp from closing it a
    // second time.
    run.actionShown = 0;
    // OK continues with an image that holds no files from the project.
    if (!g_filesAdded && ShowMessage(kTextNoData, {}, MsgButtons::OkCancel, MsgIcon::Information) != kMsgOk)
        return kCancelled;
    if (doc.m_bElTorito) {
        ElToritoParams params{};
        // The file's own message has been shown: the write stops rather
        // than record a disc that was meant to boot and would not.
        if (!ReadElToritoParamFile(doc.m_strElToritoFile, params)) return kErrorAlreadyShown;
        if (EngineError e = ZorSetElTorito(app.m_hEngine, &params)) return e;
    }
    // Set last, so that a later pass reuses only an image that was completed.
    run.imageBuilt = 1;
    return 0;
}

EngineError RecordImageFile(COrvProApp& app, WriteRunState& run, const std::string& path) {
    platform::HighPriority priority;
    COrvProDoc& doc = Doc(app);
    RecordRequest request{};
    // Refused before the recorder is involved, so nothing is counted as written.
    if (!CopyPath(request.path, sizeof request.path, path)) return kInvalidFileName;
    request.sectorType = SectorTypeOfTrackFormat(doc.m_nTrackFormat);
    request.testWrite = run.testPending;
    request.speed = doc.m_nSpeedCode;
    const EngineError e = ZorRecord(app.m_hEngine, &request, &app.m_progress);
    // Called after failures too: the sectors sent before the error decide whether a session needs
    // closing.
    Recorded(run, &request, 1);
    return e;
}

EngineError RecordDataTrack(COrvProApp& app, WriteRunState& run) {
    platform::HighPriority priority;
    COrvProDoc& doc = Doc(app);
    // Writing only an ISO file needs no disc, so there is nothing to wait for.
    if (!doc.m_bIsoImageOnly && !WaitForDiscReady(app)) return kCancelled;
    // Replaces whatever callback the image building left behind with the one for writing.
    ResetWriteProgress(app);
    // After a test the layout is still valid, and the real pass records it as it is.
    if (!run.imageMounted) {
        if (EngineError e = MountImage(app, run)) return e;
    }
    if (doc.m_bWriteOnTheFly && !doc.m_bIsoImageOnly) {
        RecordRequest request{};
        request.fromImage = 1;
        request.testWrite = run.testPending;
        request.speed = doc.m_nSpeedCode;
        const EngineError e = ZorRecord(app.m_hEngine, &request, &app.m_progress);
        Recorded(run, &request, 1);
        return e;
    }
    const std::string path = doc.m_bIsoImageOnly ? doc.m_strIsoFile : TempFilePath(app, kTempIsoName);
    EngineError e = 0;
    // The ISO file made for the test serves the real pass as well.
    if (!run.tempIsoWritten) {
        e = ZorWriteVcd(app.m_hEngine, path.c_str(), &app.m_progress);
        run.progressShown = 1;
    }
    // Returns before the flag is set, because the file is the user's own result and not a
    // temporary one.
    if (doc.m_bIsoImageOnly) return e;
    // Set even when writing the file failed, so that CleanUp removes a partial one.
    run.tempIsoWritten = 1;
    if (e == 0) e = RecordImageFile(app, run, path);
    return e;
}

EngineError RecordAudioTracks(COrvProApp& app, WriteRunState& run) {
    platform::HighPriority priority;
    COrvProDoc& doc = Doc(app);
    if (ProgressDialogOf(app.m_progress) == nullptr) ResetWriteProgress(app);
    else app.m_progress.path[0] = 0;
    const std::size_t items = doc.m_audioItems.empty() ? 0 : doc.m_audioItems.size() - 1;
    const uint32_t count = uint32_t(items) + (doc.m_cdType == kCdTypeMixedMode ? 1 : 0);
    // The total sits in the upper 16 bits and the current track in the lower: an audio disc of 3
    // tracks starts at 0x00030001, and adding 1 after each track moves on to 0x00030002.
    SetTrackCounter(app.m_progress, (count << 16) | 1);

    EngineError result = 0;
    for (std::size_t i = 0; i < items && result == 0; ++i) {
        CAudioItem& item = *doc.m_audioItems[i];
        std::string file;
        std::string temp;
        if (item.m_nKind == CAudioItem::kWave) {
            if (IsCdAudioWave(item.m_strPath)) {
                // A wave that is already CD audio is recorded from its own file; temp stays empty,
                // so the removal below cannot touch the user's file.
                file = item.m_strPath;
            } else {
                CopyField(app.m_progress.path, sizeof app.m_progress.path, item.m_strPath);
                temp = PrepareWaveTempFile(Doc(app).m_strTempDir);
                const int r = ConvertWaveToCdAudio(item.m_strPath, temp, &app.m_progress);
                if (r == kWaveConverted) {
                    file = temp;
                } else if (r == kWaveCancelled) {
                    result = kCancelled;
                } else if (r == kWaveWriteFailed) {
                    ShowMessage(kTextNoDiskSpace, {}, MsgButtons::Ok, MsgIcon::Stop);
                    result = kErrorAlreadyShown;
                } else if (IsWaveFormatFailure(r)) {
                    ShowMessage(kTextWrongWaveFormat, {}, MsgButtons::Ok, MsgIcon::Information);
                    result = kCancelled;
                } else {
                    ShowMessage(std::string("Error writing the output file  ") + temp, {}, MsgButtons::Ok, MsgIcon::Stop);
                    result = kErrorAlreadyShown;
                }
            }
        } else {
            const bool hadDialog = ProgressDialogOf(app.m_progress) != nullptr;
            // With a source reader chosen the track goes directly to the recorder and file stays
            // empty, which skips the recording below. With -1 it is first read into a temporary
            // file.
            if (app.m_nSourceReader != -1) {
                result = CopyTrackFromReader(app, item, run.testPending);
            } else {
                temp = PrepareWaveTempFile(Doc(app).m_strTempDir);
                // Raised only around the read, and only when the project has more than one track.
                app.m_bSourceReadActive = items > 1 ? 1 : 0;
                const EngineError r = ReadSourceTracksToDisk(app, item, temp);
                app.m_bSourceReadActive = 0;
                // The user chose to leave out this track: the temporary file goes, and the next
                // item starts without advancing the counter.
                if (r == kReadErrorSkipTrackReading) {
                    std::remove(temp.c_str());
                    continue;
                }
                if (r == 0) file = temp;
                else result = r;
            }
            if (result != 0 && !hadDialog && ProgressDialogOf(app.m_progress) == nullptr) break;
            // The direct copy does not pass through Recorded, so its sectors are added here from
            // the progress block.
            if (result == 0 && app.m_nSourceReader != -1) run.sectorsOnDisc += app.m_progress.done;
        }
        if (result == 0 && !file.empty()) {
            RecordRequest request{};
            if (!CopyPath(request.path, sizeof request.path, file)) {
                result = kInvalidFileName;
            } else {
                request.sectorType = 0;
                request.testWrite = run.testPending;
                request.speed = doc.m_nSpeedCode;
                result = ZorRecord(app.m_hEngine, &request, &app.m_progress);
                Recorded(run, &request, 1);
            }
        }
        // Removed whether or not the recording worked, since each track makes its own temporary
        // file.
        if (!temp.empty()) std::remove(temp.c_str());
        run.discWritten = 1;
        run.progressShown = 1;
        SetTrackCounter(app.m_progress, TrackCounter(app.m_progress) + 1);
    }
    return result;
}

EngineError CloseWrittenSession(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    if (!doc.m_bCloseSession) return 0;
    if (ProgressModel* dlg = ProgressDialogOf(app.m_progress)) {
        dlg->status = kTextClosingSession;
        // Closing must run to its end, so Cancel is disabled first.
        dlg->cancelEnabled = false;
        dlg->Update();
    }
    // The first session of a CD Extra holds the audio; any other session
    // closes by the project's track format.
    const bool audio = doc.m_cdType == kCdTypeAudio || (doc.m_cdType == kCdTypeCdExtra && !run.imageMounted);
    const int type = audio ? kCloseAudioOrCdRom : CloseTypeOfTrackFormat(doc.m_nTrackFormat);
    EngineError e = ZorCloseSession(app.m_hEngine, type, uint8_t(doc.m_bCloseDisc ? 1 : 0), &app.m_progress);
    // On either of these two codes the close is tried once more with the disc closed as well, even
    // if the project wanted it left open.
    if ((e & 0xFF) == 170 || (e & 0xFF) == 202) e = ZorCloseSession(app.m_hEngine, type, 1, &app.m_progress);
    return e;
}

EngineError RecordDiscAtOnce(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    // A CD holds at most 99 tracks; the check in the audio loop keeps count within this list.
    std::vector<RecordRequest> requests(99);
    if (ProgressDialogOf(app.m_progress) == nullptr) ResetWriteProgress(app);
    uint32_t count = 0;
    const int type = doc.m_cdType;
    const int sectorType = SectorTypeOfTrackFormat(doc.m_nTrackFormat);
    switch (type) {
    case kCdTypeMultisession:
    case kCdTypeCdRom:
    case kCdTypeMixedMode: {
        if (!run.imageMounted) {
            if (EngineError e = MountImage(app, run)) return e;
        }
        // Mixed mode records from the mounted image even when the project does not write on the
        // fly, so no temporary ISO file is made for it.
        if (doc.m_bWriteOnTheFly || type == kCdTypeMixedMode) {
            requests[0].fromImage = 1;
        } else {
            const std::string iso = TempFilePath(app, kTempIsoName);
            if (!run.tempIsoWritten) {
                // Set before the file is written, so that a failure halfway still gets it removed
                // by CleanUp.
                run.tempIsoWritten = 1;
                if (EngineError e = ZorWriteVcd(app.m_hEngine, iso.c_str(), &app.m_progress)) return e;
            }
            if (!CopyPath(requests[0].path, sizeof requests[0].path, iso)) return kInvalidFileName;
            requests[0].sectorType = sectorType;
        }
        count = 1;
        break;
    }
    case kCdTypeMixedFromImage:
    case kCdTypeFromImage:
        if (!CopyPath(requests[0].path, sizeof requests[0].path, doc.m_strImageFile)) return kInvalidFileName;
        requests[0].sectorType = sectorType;
        count = 1;
        break;
    default: break;
    }
    if (type == kCdTypeAudio || type == kCdTypeMixedMode || type == kCdTypeMixedFromImage) {
        for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i) {
            const CAudioItem& item = *doc.m_audioItems[i];
            if (count >= requests.size()) return kErrTooManyTracks;
            RecordRequest& r = requests[count++];
            if (item.m_nKind != CAudioItem::kWave) continue;
            // Disc at once records the file's bytes as they are: only CD
            // audio may go in.
            if (!IsCdAudioWave(item.m_strPath)) {
                ShowMessage(kTextWrongWaveFormat, {}, MsgButtons::Ok, MsgIcon::Information);
                return kErrorAlreadyShown;
            }
            if (!CopyPath(r.path, sizeof r.path, item.m_strPath)) return kInvalidFileName;
            r.sectorType = 0;
        }
    }
    if (count == 0) return 0;
    // Done once the list is complete, so data and audio tracks share the same test, mode and speed
    // settings.
    for (uint32_t i = 0; i < count; ++i) {
        requests[i].testWrite = run.testPending;
        requests[i].discAtOnce = 1;
        requests[i].speed = doc.m_nSpeedCode;
    }
    // The session format is given once, in the first request.
    requests[0].sessionFormat = type == kCdTypeAudio ? kSessionAudio : SessionFormatOfTrackFormat(doc.m_nTrackFormat);
    // Asked for only after every file has been checked, so a rejected wave stops the write before
    // the recorder starts.
    if (!WaitForDiscReady(app)) return kCancelled;
    const EngineError e = ZorRecordDisc(app.m_hEngine, requests.data(), count, &app.m_progress);
    run.progressShown = 1;
    // Adds up the sectors of all requests, also when the recording broke off partway.
    Recorded(run, requests.data(), count);
    return e;
}

}  // namespace orv
