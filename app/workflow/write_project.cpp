/*
 * Drives one write from the temporary folder and the checks to the final message. WriteProject
 * loops over passes: each locks the medium, lets RunPass build the image and record, then unlocks
 * and handles the disc. After a test pass the user's answer decides whether the loop repeats the
 * test, goes on to the real pass or ends. A WriteRunState travels through the steps, so a later
 * pass reuses the image and CleanUp undoes only what its flags record. An outcome goes back either
 * as an engine error, reported once at the end, or as stopSilently, which ends the write with 0.
 */
#include "app/workflow/write_project.h"

#include <cstdio>
#include <cstring>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/format_helpers.h"
#include "app/shell/naming_rules.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/system_services.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_run_state.h"
#include "app/workflow/write_steps.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_vcd.h"

namespace orv {
namespace {

constexpr EngineError kCancelled = 107;
constexpr EngineError kBufferUnderrun = 175;
// The longest temporary folder whose files still fit the engine's 260-byte
// paths.
constexpr std::size_t kMaxTempDir = 259 - 12;

void (*g_refreshSpeedList)() = nullptr;
void (*g_beep)() = nullptr;

COrvProDoc& Doc(COrvProApp& app) { return app.Document()->Project(); }

void TearDownProgress(COrvProApp& app, WriteRunState& run) {
    // The flag can be set although the dialog is already gone, so the dialog itself is checked
    // too.
    if (run.progressShown && ProgressDialogOf(app.m_progress)) DestroyProgressDialog(app.m_progress);
    run.progressShown = 0;
}

bool HasData(int type) {
    // The two types recorded from an image file are left out: their image exists already, so
    // nothing has to be built.
    return type == kCdTypeMultisession || type == kCdTypeCdRom || type == kCdTypeMixedMode || type == kCdTypeCdExtra;
}

EngineError RunPreChecks(COrvProApp& app, WriteRunState& run, bool& stopSilently) {
    COrvProDoc& doc = Doc(app);
    const int type = doc.m_cdType;
    // The two groups overlap but differ. A project from an image file gets the data check without
    // the descriptor check, while mixed mode and CD Extra have their descriptors checked and then
    // take the audio check.
    const bool dataChecks = type == kCdTypeMultisession || type == kCdTypeCdRom || type == kCdTypeFromImage;
    const bool vdChecks = type == kCdTypeMultisession || type == kCdTypeCdRom || type == kCdTypeMixedMode ||
                          type == kCdTypeCdExtra;
    if (vdChecks) {
        const VolumeDescriptorTexts texts{doc.m_strVolumeId,   doc.m_strVolumeSetId,  doc.m_strSystemId,
                                          doc.m_strPublisherId, doc.m_strPreparerId,   doc.m_strApplicationId,
                                          doc.m_strCopyrightFile, doc.m_strAbstractFile, doc.m_strBiblioFile};
        if (!CheckVolumeDescriptorChars(texts, doc.m_nFileNameMode)) {
            // Zero together with stopSilently means stop without an error report; the caller has
            // to test the flag before it trusts the result.
            stopSilently = true;
            return 0;
        }
    }
    if (dataChecks) {
        if (EngineError e = CheckDataWrite(app, run)) return e;
    } else {
        if (EngineError e = CheckAudioWrite(app)) return e;
    }
    if (!CheckProjectSpace(app)) stopSilently = true;
    return 0;
}

// Image building, once per write.
EngineError BuildImage(COrvProApp& app, WriteRunState& run, bool& stopSilently) {
    COrvProDoc& doc = Doc(app);
    // A nonzero answer is the number of the offending line, which goes into the message.
    if (const int bad = ParseExcludeList(doc.m_strExcludeList, app.m_excludeList)) {
        char text[128];
        std::snprintf(text, sizeof text, kTextExcludeLine, bad);
        ShowMessage(text, {}, MsgButtons::Ok, MsgIcon::Information);
        stopSilently = true;
        return 0;
    }
    // The order matters: the image must exist before a previous session is loaded into it, and the
    // project's files come last, so that they meet the imported entries under the replace rules.
    if (EngineError e = CreateVirtualImage(app, run)) return e;
    if (EngineError e = ImportPreviousSession(app, run)) return e;
    if (EngineError e = SetVolumeDescriptor(app)) return e;
    if (doc.m_nFileNameMode == kFileNamesLong) {
        // ImportPreviousSession looks for these two letters at byte 883 of a track's volume
        // descriptor to recognise a disc written with long names.
        uint8_t area[520] = {'R', 'R'};
        if (EngineError e = ZorSetPVDUserArea(app.m_hEngine, area)) return e;
    }
    InitShortNameTable();
    // The result is kept rather than returned at once, so that the short name table is freed after
    // a failure as well.
    const EngineError e = AddProjectFiles(app, run);
    FreeShortNameTable();
    return e;
}

// Whether sectors reached the disc in this pass. A recording that failed
// counts the sectors it handed to the drive, even those the drive refused:
// after a failure the disc itself tells.
bool SomethingOnDisc(COrvProApp& app, WriteRunState& run, EngineError result) {
    if (run.sectorsOnDisc == 0) return false;
    // Success needs no second look, and without a track count from the start there is nothing to
    // compare, so the sectors counted are believed.
    if (result == 0 || run.tracksAtPassStart < 0) return true;
    DiscInfo disc{};
    // If the pass began with 3 tracks, a failed recording counts as written only when the disc now
    // shows 4 or more. A disc that cannot be queried counts as written.
    return ZorDiscInfo(app.m_hEngine, &disc) != 0 || disc.tracks > run.tracksAtPassStart;
}

// The closing column: over what reached the disc only, on a real pass.
EngineError CloseIfWritten(COrvProApp& app, WriteRunState& run, EngineError result) {
    // A failed recording still gets its session closed when it left something on the disc. The
    // recording's own error is then returned and the result of closing is dropped.
    if (run.testPending || Doc(app).m_bIsoImageOnly || !SomethingOnDisc(app, run, result)) return result;
    const EngineError e = CloseWrittenSession(app, run);
    return result == 0 ? e : result;
}

EngineError TrackAtOnce(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    const int type = doc.m_cdType;
    EngineError result = 0;
    switch (type) {
    case kCdTypeMultisession:
    case kCdTypeCdRom:
    case kCdTypeCdExtra:
        result = RecordDataTrack(app, run);
        // Set even after a failure, so that TearDownProgress removes the dialog.
        run.progressShown = 1;
        return CloseIfWritten(app, run, result);
    case kCdTypeAudio:
        result = RecordAudioTracks(app, run);
        // Unlike the types with data, an audio disc is closed only when all its tracks succeeded.
        if (result == 0 && !run.testPending && SomethingOnDisc(app, run, result)) result = CloseWrittenSession(app, run);
        return result;
    case kCdTypeMixedMode:
    case kCdTypeMixedFromImage:
    case kCdTypeFromImage:
        if (type == kCdTypeMixedMode) {
            result = RecordDataTrack(app, run);
        } else {
            // RecordDataTrack resets the progress block itself; RecordImageFile does not, so it is
            // done here when no dialog exists yet.
            if (ProgressDialogOf(app.m_progress) == nullptr) ResetWriteProgress(app);
            result = RecordImageFile(app, run, doc.m_strImageFile);
        }
        run.progressShown = 1;
        // Audio follows only a good first track, and the single close below then covers both.
        if (result == 0 && type != kCdTypeFromImage) result = RecordAudioTracks(app, run);
        return CloseIfWritten(app, run, result);
    default: return 0;
    }
}

EngineError RunPass(COrvProApp& app, WriteRunState& run, bool& stopSilently) {
    COrvProDoc& doc = Doc(app);
    const int type = doc.m_cdType;
    EngineError result = 0;
    // Counted anew for each pass, so that sectors of a test never make the real pass close a
    // session.
    run.sectorsOnDisc = 0;
    DiscInfo disc{};
    run.tracksAtPassStart = !doc.m_bIsoImageOnly && ZorDiscInfo(app.m_hEngine, &disc) == 0 ? disc.tracks : -1;
    // The image is built (and its exclude list checked) before anything
    // reaches the disc, also for a CD Extra, whose audio session comes
    // first: a failure then leaves no disc with only its audio. It is
    // mounted when its track is recorded.
    if (HasData(type) && !run.imageBuilt) {
        result = BuildImage(app, run, stopSilently);
        // imageBuilt stays 0 here, and nothing has been recorded yet.
        if (result != 0 || stopSilently) return result;
    }
    if (type == kCdTypeCdExtra) {
        result = RecordAudioTracks(app, run);
        if (result != 0) return result;
        if (!run.testPending && !doc.m_bIsoImageOnly) {
            // The data session still has to follow the audio session, so the disc must stay open
            // whatever the project asks. The setting is put back before the result is looked at,
            // so an error cannot leave the project changed.
            const int closeDisc = doc.m_bCloseDisc;
            doc.m_bCloseDisc = 0;
            result = CloseWrittenSession(app, run);
            doc.m_bCloseDisc = closeDisc;
            if (result != 0) return result;
        }
        TearDownProgress(app, run);
        // From here on only the data session counts, so the audio sectors cannot cause a second
        // close.
        run.sectorsOnDisc = 0;
    }
    // An ISO-only run has to go through TrackAtOnce, because RecordDataTrack is what writes the
    // project's ISO file.
    if (doc.m_bDiscAtOnce && !doc.m_bIsoImageOnly && type != kCdTypeCdExtra) return RecordDiscAtOnce(app, run);
    return TrackAtOnce(app, run);
}

void CleanUp(COrvProApp& app, WriteRunState& run) {
    // The medium is unlocked first because HandleMediumAfterWrite at the end may eject it.
    ZorLockMedium(app.m_hEngine, 0);
    ResumeBackgroundTasks(app);
    if (run.imageOpen) {
        ZorCloseVcd(app.m_hEngine);
        run.imageOpen = 0;
    }
    if (run.actionShown) {
        CloseActionDialog(app.m_progress);
        run.actionShown = 0;
    }
    if (run.tempIsoWritten) {
        std::remove(TempFilePath(app, kTempIsoName).c_str());
        run.tempIsoWritten = 0;
    }
    TearDownProgress(app, run);
    HandleMediumAfterWrite(app, run);
}

}  // namespace

void InstallSpeedListRefresh(void (*refresh)()) { g_refreshSpeedList = refresh; }
void InstallMessageBeep(void (*beep)()) { g_beep = beep; }
void BeepAfterWrite() {
    if (g_beep) g_beep();
}

void HandleMediumAfterWrite(COrvProApp& app, WriteRunState& run) {
    if (!run.discWritten || app.m_driveCaps.identity.ejectAfterWrite == 0) return;
    // Cleared before the eject, so the second call from CleanUp does not move the medium again.
    run.discWritten = 0;
    ZorMoveMedium(app.m_hEngine, 0);
    ZorGetDrvCapabilities(app.m_hEngine, &app.m_driveCaps);
    if (app.m_driveCaps.trayLoads) ZorMoveMedium(app.m_hEngine, 0);
}

int AskAfterTest(COrvProApp& app, EngineError result, int testPending) {
    COrvProDoc& doc = Doc(app);
    if (!testPending) return result == 0 ? kAfterTestNone : kAfterTestStop;
    // Only the low byte is compared, so an underrun is recognised whatever the higher bits of the
    // result carry.
    if ((result & 0xFF) == kBufferUnderrun) {
        struct Step {
            int code, needs, failed, proposed, proposedCode;
        };
        // Each row reads: current speed code, capability bit the drive needs, failed speed,
        // proposed speed, new code. With code 32 and bit 8 present, 6x failed and 4x is proposed
        // under code 8. Code 1 has no row, so it ends at the minimum speed message.
        constexpr Step kSteps[] = {{32, 8, 6, 4, 8}, {8, 2, 4, 2, 2}, {2, 1, 2, 1, 1}};
        const Step* step = nullptr;
        for (const Step& s : kSteps)
            if (doc.m_nSpeedCode == s.code && (app.m_driveCaps.identity.writeSpeeds & s.needs)) step = &s;
        if (step == nullptr) {
            ShowMessage(kTextMinimumSpeed, {}, MsgButtons::Ok, MsgIcon::Information);
            return kAfterTestStop;
        }
        doc.m_nFailedSpeed = step->failed;
        doc.m_nProposedSpeed = step->proposed;
        doc.m_nProposedSpeedCode = step->proposedCode;
        ZorLockMedium(app.m_hEngine, 0);
        if (RunWriteCountdown(doc.m_nFailedSpeed, doc.m_nProposedSpeed, doc.m_nCountdown) != kCountdownYes)
            return kAfterTestStop;
        // The code changes only after a Yes. The next pass reads it when it fills its record
        // requests.
        doc.m_nSpeedCode = step->proposedCode;
        if (g_refreshSpeedList) g_refreshSpeedList();
        return kAfterTestAgain;
    }
    if (result == 0) {
        doc.m_nFailedSpeed = 0;
        doc.m_nProposedSpeed = 0;
        return RunWriteCountdown(0, 0, doc.m_nCountdown) == kCountdownYes ? kAfterTestWrite : kAfterTestStop;
    }
    // A cancelled test says nothing against the speed, so the user may still go on to the real
    // write.
    if (result == kCancelled)
        return ShowMessage(kTextTestCancelled, {}, MsgButtons::YesNo, MsgIcon::Question) == kMsgYes ? kAfterTestWrite
                                                                                                   : kAfterTestStop;
    return kAfterTestStop;
}

EngineError WriteProject() { return WriteProject(theApp); }

EngineError WriteProject(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    WriteRunState run;
    run.testPending = doc.m_bTestBeforeWrite ? 1 : 0;
    EngineError result = 0;
    ClearFilesAdded();
    SetProgressCdType(doc.m_cdType);

    // The setting comes from the project file: a folder too long for the
    // engine's paths counts as unusable.
    std::string folder = doc.m_strTempDirSetting.size() > kMaxTempDir ? std::string() : doc.m_strTempDirSetting;
    const bool usable = CheckTempDir(folder);
    // An empty setting, or one that starts with a parenthesis, falls back without a message.
    if (!usable && !doc.m_strTempDirSetting.empty() && doc.m_strTempDirSetting[0] != '(') {
        std::string text = kTextTempDirInvalid;
        text.replace(text.find("%s"), 2, doc.m_strTempDirSetting);
        text.replace(text.find("%s"), 2, folder);
        if (ShowMessage(text, {}, MsgButtons::OkCancel, MsgIcon::None) != kMsgOk) {
            ReportEngineError(kCancelled);
            return kCancelled;
        }
    }
    // TempFilePath reads this member, so it must be set before any step names a temporary file.
    doc.m_strTempDir = folder;

    bool stopSilently = false;
    result = RunPreChecks(app, run, stopSilently);
    // Nothing has been opened or locked yet, so this return needs no CleanUp.
    if (stopSilently) return 0;
    if (result == 0) {
        // One round is one pass. A repeated test keeps testPending at 1 and differs only in speed;
        // the real pass comes after testPending is cleared.
        for (;;) {
            ZorLockMedium(app.m_hEngine, 1);
            if (!doc.m_bIsoImageOnly) SuspendBackgroundTasks(app);
            ResetWriteProgress(app);
            // No callback runs until a step installs its own: CreateVirtualImage sets the image
            // one, ResetWriteProgress the write one.
            app.m_progress.callback = nullptr;
            result = RunPass(app, run, stopSilently);
            ZorLockMedium(app.m_hEngine, 0);
            if (!doc.m_bIsoImageOnly) ResumeBackgroundTasks(app);
            HandleMediumAfterWrite(app, run);
            TearDownProgress(app, run);
            if (stopSilently) {
                CleanUp(app, run);
                return 0;
            }
            if (!run.testPending || doc.m_bIsoImageOnly) break;
            int next = kAfterTestStop;
            if (result == 0) {
                doc.m_nFailedSpeed = 0;
                doc.m_nProposedSpeed = 0;
                next = RunWriteCountdown(0, 0, doc.m_nCountdown) == kCountdownYes ? kAfterTestWrite : kAfterTestStop;
            } else {
                next = AskAfterTest(app, result, 1);
            }
            if (next == kAfterTestAgain) continue;
            if (next != kAfterTestWrite) break;
            run.testPending = 0;
            result = 0;
            // The tested image was laid out without the audio session in front of it. It has to be
            // mounted again at the address that follows the real audio session, and a temporary
            // ISO file made for the old address is useless. The cleared flag also tells
            // CloseWrittenSession that the first session is audio.
            if (doc.m_cdType == kCdTypeCdExtra) {
                run.imageMounted = 0;
                if (run.tempIsoWritten) std::remove(TempFilePath(app, kTempIsoName).c_str());
                run.tempIsoWritten = 0;
            }
        }
    }
    CleanUp(app, run);
    if (result != 0) {
        ReportEngineError(result);
    } else if (!run.testPending) {
        BeepAfterWrite();
        ShowMessage(kTextWriteCompleted, {}, MsgButtons::Ok, MsgIcon::Information);
    }
    return result;
}

}  // namespace orv
