/*
 * Turns the engine's progress callbacks into the state of a dialog model and answers whether the
 * engine may go on. The engine's block carries the dialog pointer between calls, so the first
 * OnWriteProgress finds none, creates the dialog and returns, and later calls update it.
 * OnImageProgress works only on a dialog that ShowActionDialog has stored in the block beforehand.
 * Both callbacks pump window messages so that a press of Cancel reaches the model while the engine
 * is busy, and then answer 107. The block holds a raw pointer, so a dialog lives until
 * CloseActionDialog or DestroyProgressDialog deletes it.
 */
#include "app/workflow/progress_dialogs.h"

#include <cstdio>
#include <cstring>

#include "app/shell/format_helpers.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_strings.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

// Not owned here; while it is null, dialogs are created without a window and pumping does nothing.
ProgressWindowFactory* g_factory = nullptr;
int g_cdType = 1;

// Offsets inside ProgressBlock::user.
constexpr std::size_t kDialogAt = 0;
constexpr std::size_t kTrackCounterAt = 8;
constexpr std::size_t kDisplayStyleAt = 12;
// The pointer must end before the counter's offset, or storing one would overwrite the other.
static_assert(sizeof(void*) <= kTrackCounterAt - kDialogAt);
static_assert(kDisplayStyleAt + 4 <= sizeof(ProgressBlock{}.user));

// Never a stage: forces the labels to be set up by the next callback.
constexpr int32_t kNoStage = -12345;

// OnWriteProgress's own state, reset with each new dialog.
struct WriteProgressState {
    // Compared with the stage after OnWriteProgress has adjusted it, so a write that leaves its
    // start phase counts as a change of stage.
    int32_t lastStage = kNoStage;
    int32_t style = 1;
} g_write;

// The name after the path's folder: paths on the CD end at their last
// backslash, paths on the computer at their last '/'.
std::string AfterLastBackslash(const char* path) {
    // The length is bounded by the array, since a path that fills it completely has no terminating
    // null.
    const std::string p(path, strnlen(path, sizeof ProgressBlock{}.path));
    const std::size_t at = p.find_last_of("\\/");
    return at == std::string::npos ? p : p.substr(at + 1);
}

// The format must take exactly one string; a result longer than 399 characters is cut.
std::string Formatted(const char* format, const std::string& arg) {
    char text[400];
    std::snprintf(text, sizeof text, format, arg.c_str());
    return text;
}

// A total of 0 leaves the previous percent and bar in place. The text may pass 100 while the bar
// may not: 150 of 100 gives "150%" and a bar of 100.
void SetPercentOf(ProgressModel& dlg, uint32_t done, uint32_t total) {
    if (total == 0) return;
    const uint64_t percent = uint64_t(done) * 100 / total;
    char text[32];
    std::snprintf(text, sizeof text, "%lu%%", static_cast<unsigned long>(percent));
    dlg.percent = text;
    dlg.bar = static_cast<int>(percent > 100 ? 100 : percent);
}

void SetTimes(ProgressModel& dlg, uint32_t done, uint32_t total) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps past zero.
    dlg.elapsedMs = GetClock().TickMs() - dlg.StartTick();
    if (done == 0 || total == 0 || done > total) {
        // With nothing done the rest is unknown (-1); when more than the total is done, nothing is
        // left (0).
        dlg.remainingMs = done > 0 && done >= total ? 0 : -1;
        return;
    }
    // Assumes the average speed so far continues: 10000 ms for 250 of 1000 sectors leaves 10000 *
    // 750 / 250 = 30000 ms. The 64-bit product keeps long runs from overflowing.
    dlg.remainingMs = static_cast<int64_t>(uint64_t(dlg.elapsedMs) * (total - done) / done);
}

}  // namespace

ProgressModel::ProgressModel(unsigned dialogId) : m_dialogId(dialogId), m_startTick(GetClock().TickMs()) {}
ProgressModel::~ProgressModel() = default;

void ProgressModel::Update() {
    if (m_window) m_window->Show(*this);
}

class ProgressDialogs {
public:
    static ProgressModel* Create(unsigned id) {
        auto* dlg = new ProgressModel(id);
        // The factory may answer null, and the model then runs without a window, as Update checks
        // for one.
        if (g_factory) dlg->m_window = g_factory->Create(id, *dlg);
        return dlg;
    }
};

ProgressModel* CreateProgressDialog(unsigned dialogId) { return ProgressDialogs::Create(dialogId); }

void InstallProgressWindowFactory(ProgressWindowFactory* factory) { g_factory = factory; }
ProgressWindowFactory* GetProgressWindowFactory() { return g_factory; }

ProgressModel* ProgressDialogOf(const ProgressBlock& block) {
    ProgressModel* dlg = nullptr;
    // Copied bytewise, because the user area is raw storage; the same holds for the counter and
    // the style below.
    std::memcpy(&dlg, block.user + kDialogAt, sizeof dlg);
    return dlg;
}
void SetProgressDialog(ProgressBlock& block, ProgressModel* dialog) {
    std::memcpy(block.user + kDialogAt, &dialog, sizeof dialog);
}
uint32_t TrackCounter(const ProgressBlock& block) {
    uint32_t v;
    std::memcpy(&v, block.user + kTrackCounterAt, 4);
    return v;
}
void SetTrackCounter(ProgressBlock& block, uint32_t counter) {
    std::memcpy(block.user + kTrackCounterAt, &counter, 4);
}
int32_t DisplayStyle(const ProgressBlock& block) {
    int32_t v;
    std::memcpy(&v, block.user + kDisplayStyleAt, 4);
    return v;
}
void SetDisplayStyle(ProgressBlock& block, int32_t style) {
    std::memcpy(block.user + kDisplayStyleAt, &style, 4);
}

void SetProgressCdType(int cdType) { g_cdType = cdType; }

void PumpMessages() {
    if (g_factory) g_factory->PumpMessages();
}

static void EnableMainWindow(bool enable) {
    if (g_factory) g_factory->EnableMainWindow(enable);
}

// Answers 0 to go on, 107 once Cancel was pressed, and -1 when the user chose to retry after a
// verify mismatch.
extern "C" int32_t OnWriteProgress(ProgressBlock* block) {
    int32_t stage = block->stage;
    // Until the first sector is done, a write or test write is shown as the start stage, which
    // keeps Cancel disabled.
    if ((stage == kStageWrite || stage == kStageTestWrite) && block->done == 0) stage = kStageStart;

    ProgressModel* dlg = ProgressDialogOf(*block);
    if (dlg == nullptr) {
        // Left at kNoStage through this first call, so the next callback sets up its stage's
        // labels even if the stage is unchanged.
        g_write.lastStage = kNoStage;
        const int cd = g_cdType;
        // CD types 0, 1 and 6 use style 1; other types take the block's style, or 2 where that is
        // 0. The choice holds for the dialog's whole life.
        g_write.style = (cd == 0 || cd == 1 || cd == 6) ? 1 : DisplayStyle(*block) != 0 ? DisplayStyle(*block) : 2;
        EnableMainWindow(false);
        dlg = ProgressDialogs::Create(kIddWriteProgressDlg);
        dlg->caption = kTextWriteProgressCaption;
        dlg->label = kTextProcessed;
        dlg->itemLabel = kTextTrackLabel;
        SetProgressDialog(*block, dlg);
        PumpMessages();
        dlg->bar = 0;
        switch (stage) {
        case kStageStart:
            dlg->status = kTextInitializing;
            dlg->cancelEnabled = false;
            dlg->bar = 0;
            break;
        case kStageWrite:
        case kStageGenerateImage: dlg->label = kTextWritten; break;
        case kStageTestWrite: dlg->label = kTextTested; break;
        case kStageCompare:
            dlg->label = kTextVerified;
            dlg->caption = kTextCompareCaption;
            break;
        case kStageConvertWave: dlg->label = kTextConverted; break;
        default: break;
        }
        dlg->item = AfterLastBackslash(block->path);
        dlg->total.clear();
        dlg->processed.clear();
        dlg->percent = "0%";
        dlg->bar = 0;
        dlg->Update();
        return 0;
    }

    // Pumped before the cancel flag is tested below, so a click already waiting takes effect in
    // this very callback.
    PumpMessages();
    const uint32_t counter = TrackCounter(*block);
    const int cd = g_cdType;
    // The counter packs two numbers, the low half shown first: 0x000C0003 gives "03" and "12"
    // around kTextOf. It is used only when the block names no path.
    if ((cd == 2 || cd == 4 || cd == 7) && block->path[0] == 0 && counter != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%02d %s %02d", int(counter & 0xFFFF), kTextOf, int(counter >> 16));
        dlg->item = text;
    } else {
        dlg->item = AfterLastBackslash(block->path);
    }

    // Labels and the Cancel state are set only when the stage changes; whatever a stage doesn't
    // set here stays as the previous one left it.
    if (stage != g_write.lastStage) {
        g_write.lastStage = stage;
        switch (stage) {
        case kStageStart:
            dlg->cancelEnabled = false;
            dlg->status = kTextInitializing;
            dlg->bar = 0;
            dlg->processed.clear();
            break;
        case kStageFixUp:
        case kStageMount:
            dlg->cancelEnabled = true;
            dlg->bar = 0;
            dlg->processed.clear();
            break;
        case kStageWrite:
            dlg->cancelEnabled = true;
            dlg->label = kTextWritten;
            dlg->status = kTextWritingOnCd;
            break;
        case kStageTestWrite:
            dlg->cancelEnabled = true;
            dlg->label = kTextTested;
            dlg->status = kTextTestingSpeed;
            break;
        case kStageCompare:
            dlg->cancelEnabled = true;
            dlg->label = kTextVerified;
            dlg->status = kTextComparing;
            dlg->caption = kTextCompareCaption;
            break;
        case kStageLoadTrack: dlg->bar = 0; break;
        case kStageGenerateImage:
            dlg->cancelEnabled = true;
            dlg->label = kTextWritten;
            dlg->status = kTextGeneratingIso;
            break;
        case kStageCloseSession: dlg->cancelEnabled = false; break;
        case kStageReadSource:
            dlg->cancelEnabled = true;
            dlg->status = kTextReading;
            break;
        case kStageConvertWave:
            dlg->cancelEnabled = true;
            dlg->label = kTextConverted;
            dlg->status = kTextConvertingWave;
            break;
        default: break;
        }
    }

    int32_t answer = 0;
    const std::string current(block->currentName, strnlen(block->currentName, sizeof block->currentName));
    // Unlike the setup above, this part runs on every callback, since names and sector counts
    // change within a stage.
    switch (stage) {
    case kStageFixUp: dlg->status = Formatted(kTextFixingUp, current); break;
    case kStageMount: dlg->status = Formatted(kTextMounting, current); break;
    case kStageLoadTrack: dlg->status = current; break;
    case kStageWrite:
    case kStageTestWrite:
    case kStageCompare:
    case kStageGenerateImage:
    case kStageConvertWave:
        FormatSectors(block->total, g_write.style, dlg->total);
        FormatSectors(block->done, g_write.style, dlg->processed);
        SetPercentOf(*dlg, block->done, block->total);
        SetTimes(*dlg, block->done, block->total);
        // Only writing and test writing report the ring's filling; -1 stops an old value from
        // staying on screen in other stages.
        dlg->bufferFill = (stage == kStageWrite || stage == kStageTestWrite) ? block->ringFill : -1;
        break;
    // The total appears as a plain number instead of formatted sectors, and the processed text and
    // times are left alone.
    case kStageReadSource: {
        char text[32];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(block->total));
        dlg->total = text;
        SetPercentOf(*dlg, block->done, block->total);
        break;
    }
    case kStageVerifyMismatch:
        answer = ReportEngineError(block->error, kMbRetryCancel) == kMsgRetry ? -1 : 0;
        break;
    default: break;
    }

    // Tested last, so Cancel overrides a retry answer. The flag is never cleared, so further
    // callbacks also answer 107, and Cancel is disabled again even if a new stage has just enabled
    // it.
    if (dlg->Cancelled()) {
        dlg->cancelEnabled = false;
        dlg->Update();
        return 107;
    }
    dlg->Update();
    return answer;
}

extern "C" int32_t OnImageProgress(ProgressBlock* block) {
    ProgressModel* dlg = ProgressDialogOf(*block);
    // Without a dialog the engine simply goes on; none is created here.
    if (dlg == nullptr) return 0;
    const std::string current(block->currentName, strnlen(block->currentName, sizeof block->currentName));
    if (block->stage == kStageStart) {
        dlg->cancelEnabled = false;
        dlg->item = kTextInitializing;
    } else if (block->stage == kStageLoadTrack || block->stage == kStageAddFiles) {
        dlg->cancelEnabled = true;
        dlg->label = block->stage == kStageLoadTrack ? kTextLoading : kTextAdding;
        dlg->item = current;
    }
    dlg->cancelEnabled = !dlg->Cancelled();
    dlg->Update();
    PumpMessages();
    // Read again after the pump, so a click dispatched just now stops the engine without waiting
    // for another callback.
    return dlg->Cancelled() ? 107 : 0;
}

// The block should hold no dialog yet, as its pointer is overwritten without deleting the old one.
int ShowActionDialog(const std::string& title, ProgressBlock& block) {
    EnableMainWindow(false);
    ProgressModel* dlg = ProgressDialogs::Create(kIddActionDlg);
    dlg->label = kTextLoading;
    SetProgressDialog(block, dlg);
    dlg->caption = title;
    dlg->cancelEnabled = false;
    dlg->item = kTextInitializing;
    dlg->Update();
    return 1;
}

int SetActionDialogTitle(ProgressBlock& block, const std::string& title) {
    if (ProgressModel* dlg = ProgressDialogOf(block)) {
        dlg->caption = title;
        dlg->Update();
    }
    return 1;
}

// Also works without a dialog, as deleting null does nothing, but still enables the main window.
// Clearing the pointer makes the next OnWriteProgress start a fresh dialog.
int CloseActionDialog(ProgressBlock& block) {
    EnableMainWindow(true);
    delete ProgressDialogOf(block);
    SetProgressDialog(block, nullptr);
    return 1;
}

void DestroyProgressDialog(ProgressBlock& block) {
    // Without this test the main window would be enabled even though no dialog of this block had
    // disabled it.
    if (ProgressDialogOf(block) == nullptr) return;
    CloseActionDialog(block);
}

}  // namespace orv
