// The general progress dialog (dialog 181 "Progress") of the wizard's
// source speed test: two text lines cut to the width of the window, a bar
// with its percent, and an icon animation drawn while the dialog is up.
//
// The dialog is a toolkit-free model; its window comes from the installed
// ProgressWindowFactory (none in tests and tools). The animation's timing
// runs on a thread of its own, which is stopped and waited for before the
// window and the animation's images go; it hands each frame to the window,
// which draws it on the user-interface thread. Everything else runs on the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orv {

inline constexpr unsigned kIddProgressDlg = 181;

// What a line shows at a width of `width` characters: a longer text becomes
// its first `width` characters, a blank, and the rest, or when the rest is
// longer than `width` too, its last `width` - 4 characters and "...".
// Characters are UTF-8 code points; a width under 4 keeps no tail at all.
std::string FitProgressLine(const std::string& text, int width);

class CProgressDlg;

// The window of dialog 181.
class ProgressDlgWindow {
public:
    virtual ~ProgressDlgWindow() = default;
    // The width of the text lines in average characters.
    virtual int LineWidthChars() = 0;
    virtual void Show(const CProgressDlg& dialog) = 0;
    // The images of the icon animation (the application's icon); 0: none.
    virtual int FrameCount() = 0;
    // Called on the animation thread: draws image `frame` by way of the
    // user-interface thread.
    virtual void PostFrame(int frame) = 0;
};

// Draws frame 0, 1, 2, ... in turn whenever more than 200 ms of the
// injectable clock have passed since the last one, starting again after
// the last frame. Without frames the thread ends at once. Stop (and the
// destructor) asks the thread to end and waits for it: no frame is drawn
// after it returns.
class IconAnimation {
public:
    IconAnimation(int frames, std::function<void(int)> draw);
    ~IconAnimation() { Stop(); }
    IconAnimation(const IconAnimation&) = delete;
    IconAnimation& operator=(const IconAnimation&) = delete;
    void Stop();

private:
    void Run();

    const int m_frames;
    std::function<void(int)> m_draw;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CProgressDlg {
public:
    // `aviResource` 0: no clip. Creates and shows the window over the
    // disabled main window, with the bar at 0.
    CProgressDlg(unsigned aviResource, std::string caption);
    // Stops the animation, enables the main window, destroys the window.
    ~CProgressDlg();
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    void SetLine1(const std::string& text);
    void SetLine2(const std::string& text);
    // Pumps the messages, then shows p on the bar and as "p%" ("100%" above 99).
    void SetPercent(std::int64_t percent);
    void SetTotal(std::uint64_t total) { m_nTotal = total; }
    // The percent of the total; nothing while the total is 0.
    void SetProgress(std::uint64_t value);
    void StartIconAnimation();

    const std::string& Caption() const { return m_strCaption; }
    const std::string& Line1() const { return m_strLine1; }
    const std::string& Line2() const { return m_strLine2; }
    const std::string& PercentText() const { return m_strPercent; }
    int Bar() const { return m_nBar; }
    int LineWidth() const { return m_nLineWidth; }
    bool Animating() const { return m_animation != nullptr; }

private:
    void Update();

    std::string m_strCaption;
    unsigned m_nAviResource;
    std::string m_strLine1, m_strLine2, m_strPercent = "0%";
    int m_nBar = 0;
    std::int64_t m_nPercent = 0;
    std::uint64_t m_nTotal = 0;
    int m_nLineWidth = 60;  // without a window
    std::unique_ptr<ProgressDlgWindow> m_window;
    std::unique_ptr<IconAnimation> m_animation;
};

}  // namespace orv
