// The main program's side of the engine's progress contract: the callbacks
// it installs in the shared ProgressBlock (OnWriteProgress for writing,
// testing, copying, reading and converting; OnImageProgress for building
// the image), and the two modeless dialogs they drive.
//
// The dialogs are toolkit-free models of what the window shows (texts, bar,
// Cancel state and the cancel flag); the window itself comes from the
// installed ProgressWindowFactory and is told to show the model after each
// change. Without a factory the models run without a window, which is what
// tests and tools use. The callbacks pump the window messages through the
// factory, so that Cancel works while an engine call runs.
//
// The caller's 16 bytes of the block hold the dialog pointer (8 bytes), the
// audio track counter and the display style of sector counts. Closing a
// dialog clears its pointer, so "no dialog yet" is always a null pointer.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/workflow/progress_dlg.h"
#include "engine/include/zor_progress.h"

namespace orv {

inline constexpr unsigned kIddActionDlg = 140;
inline constexpr unsigned kIddWriteProgressDlg = 145;

class ProgressModel;
class CProgressDlg;
class ProgressDlgWindow;

// One dialog window on screen; destroying the object destroys the window.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Shows the model's texts, bar and buttons.
    virtual void Show(const ProgressModel& model) = 0;
};

// What the write progress and Action dialogs need of the toolkit.
class ProgressWindowFactory {
public:
    virtual ~ProgressWindowFactory() = default;
    // The window of dialog 145 or 140 over the model; null for none.
    virtual std::unique_ptr<ProgressWindow> Create(unsigned dialogId, ProgressModel& model) = 0;
    // The window of the general progress dialog (181); null for none.
    virtual std::unique_ptr<ProgressDlgWindow> CreateProgressDlg(CProgressDlg&) { return nullptr; }
    // Dispatches every waiting window message.
    virtual void PumpMessages() = 0;
    virtual void EnableMainWindow(bool enable) = 0;
};

// nullptr puts the windowless stand-in back. The caller keeps ownership.
void InstallProgressWindowFactory(ProgressWindowFactory* factory);
ProgressWindowFactory* GetProgressWindowFactory();

// What a progress dialog shows. For the write progress dialog `label` is the
// operation label (1008), `status` the status line (1010), `item` the track
// value (1011) under `itemLabel` (1023); the Action dialog uses `label`
// (1073) and `item` (1004) only.
class ProgressModel {
public:
    explicit ProgressModel(unsigned dialogId);
    ~ProgressModel();
    ProgressModel(const ProgressModel&) = delete;
    ProgressModel& operator=(const ProgressModel&) = delete;

    unsigned DialogId() const { return m_dialogId; }
    bool Cancelled() const { return m_bCancel != 0; }
    std::uint32_t StartTick() const { return m_startTick; }
    // The Cancel button: sets the flag the next callback answers 107 for.
    void PressCancel() { m_bCancel = 1; }
    // Shows the current values in the window.
    void Update();

    std::string caption;
    std::string label;
    std::string status;
    std::string percent;
    std::string processed;
    std::string total;
    std::string item;
    std::string itemLabel;
    int bar = 0;  // 0-100
    bool cancelEnabled = true;
    // Seconds since the dialog was made and the seconds still to go (-1
    // while unknown), for the elapsed and remaining time lines.
    std::uint32_t elapsedMs = 0;
    std::int64_t remainingMs = -1;
    int bufferFill = -1;  // the writer ring's filling in percent, -1 none

private:
    friend class ProgressDialogs;
    unsigned m_dialogId;
    int m_bCancel = 0;
    std::uint32_t m_startTick = 0;
    std::unique_ptr<ProgressWindow> m_window;
};

// The caller's fields of the block.
ProgressModel* ProgressDialogOf(const ProgressBlock& block);
void SetProgressDialog(ProgressBlock& block, ProgressModel* dialog);
std::uint32_t TrackCounter(const ProgressBlock& block);
void SetTrackCounter(ProgressBlock& block, std::uint32_t counter);
std::int32_t DisplayStyle(const ProgressBlock& block);
void SetDisplayStyle(ProgressBlock& block, std::int32_t style);

// The project's CD type, which the write progress dialog's texts depend on;
// the write sets it before its first callback.
void SetProgressCdType(int cdType);

// The two callbacks.
extern "C" int32_t OnWriteProgress(ProgressBlock* block);
extern "C" int32_t OnImageProgress(ProgressBlock* block);

// Creates the Action dialog (disabling the main window), stores it in the
// block, sets the caption, disables Cancel and shows "Initializing, please
// wait...".
int ShowActionDialog(const std::string& title, ProgressBlock& block);
int SetActionDialogTitle(ProgressBlock& block, const std::string& title);
// Enables the main window, destroys the dialog and clears its pointer.
int CloseActionDialog(ProgressBlock& block);
// The write progress dialog's teardown: enables the main window, destroys
// the dialog and clears its pointer; nothing when there is none.
void DestroyProgressDialog(ProgressBlock& block);

// A dialog of its own (the track reader's), with its window; the caller
// owns it and enables the main window around it.
ProgressModel* CreateProgressDialog(unsigned dialogId);

void PumpMessages();

}  // namespace orv
