/*
 * Keeps the texts, percent and bar of the general progress dialog and has its window redrawn after
 * each change. An icon animation runs beside it on its own thread, which touches the window only
 * by posting frames. That thread must therefore end before the window is destroyed, and both the
 * destructor and a restart of the animation see to it.
 */
#include "app/workflow/progress_dlg.h"

#include <algorithm>
#include <vector>

#include "app/workflow/progress_dialogs.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

constexpr std::uint32_t kFrameMs = 200;
// Much shorter than a frame, so that Stop waits only briefly for the thread.
constexpr std::uint32_t kPollMs = 20;

// Byte offsets of the code points of a UTF-8 text; a stray byte counts as
// one character.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    // Continuation bytes (10xxxxxx) start no character, except at the very beginning of the text.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || starts.empty()) starts.push_back(i);
    return starts;
}

}  // namespace

std::string FitProgressLine(const std::string& text, int width) {
    const std::vector<std::size_t> starts = CharacterStarts(text);
    const std::size_t n = starts.size();
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    if (n <= w) return text;
    // An index of n means the end of the text, which an empty tail needs.
    auto at = [&](std::size_t i) { return i < n ? starts[i] : text.size(); };
    const std::string head = text.substr(0, at(w));
    if (n - w <= w) return head + " " + text.substr(at(w));
    // At width 10, a text of 25 characters shows its first 10, a blank, its last 6 and "...".
    const std::size_t tail = w > 4 ? w - 4 : 0;
    return head + " " + text.substr(at(n - tail)) + "...";
}

// The thread is the last member, so the fields Run reads exist before it starts.
IconAnimation::IconAnimation(int frames, std::function<void(int)> draw)
    : m_frames(frames), m_draw(std::move(draw)), m_thread([this] { Run(); }) {}

// May be called again, since a joined thread is no longer joinable.
void IconAnimation::Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void IconAnimation::Run() {
    if (m_frames <= 0 || !m_draw) return;
    Clock& clock = GetClock();
    std::uint32_t last = clock.TickMs();
    int frame = 0;
    m_draw(frame);
    while (!m_stop.load()) {
        clock.SleepMs(kPollMs);
        const std::uint32_t now = clock.TickMs();
        // The unsigned difference stays right when the tick counter wraps.
        if (now - last <= kFrameMs) continue;
        last = now;
        frame = (frame + 1) % m_frames;
        // Tested again because Stop may have been called during the sleep.
        if (!m_stop.load()) m_draw(frame);
    }
}

CProgressDlg::CProgressDlg(unsigned aviResource, std::string caption)
    : m_strCaption(std::move(caption)), m_nAviResource(aviResource) {
    ProgressWindowFactory* factory = GetProgressWindowFactory();
    if (factory) m_window = factory->CreateProgressDlg(*this);
    if (m_window) m_nLineWidth = m_window->LineWidthChars();
    if (factory) factory->EnableMainWindow(false);
    PumpMessages();
    // No clips on this platform: the application's icon is animated instead.
    StartIconAnimation();
    Update();
}

CProgressDlg::~CProgressDlg() {
    // The thread goes first: it posts frames to the window.
    m_animation.reset();
    if (ProgressWindowFactory* factory = GetProgressWindowFactory()) factory->EnableMainWindow(true);
    m_window.reset();
}

void CProgressDlg::SetLine1(const std::string& text) {
    m_strLine1 = FitProgressLine(text, m_nLineWidth);
    Update();
}

void CProgressDlg::SetLine2(const std::string& text) {
    m_strLine2 = FitProgressLine(text, m_nLineWidth);
    Update();
}

void CProgressDlg::SetPercent(std::int64_t percent) {
    PumpMessages();
    m_nPercent = percent;
    m_nBar = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
    // Negative values keep their number in the text while the bar stays at 0.
    m_strPercent = percent > 99 ? "100%" : std::to_string(percent) + "%";
    Update();
}

void CProgressDlg::SetProgress(std::uint64_t value) {
    if (m_nTotal == 0) return;
    // Whole totals and the remainder are converted separately: 750 of 200 gives 300 + 75 = 375.
    // The cap below keeps a huge percent from turning negative in the cast.
    const std::uint64_t percent = value / m_nTotal * 100 + value % m_nTotal * 100 / m_nTotal;
    SetPercent(static_cast<std::int64_t>(std::min<std::uint64_t>(percent, INT64_MAX)));
}

void CProgressDlg::StartIconAnimation() {
    // Waits for a running animation to end, so two threads never post frames at once.
    m_animation.reset();
    ProgressDlgWindow* window = m_window.get();
    const int frames = window ? window->FrameCount() : 0;
    // Without a window there are 0 frames, and Run returns before it could call through the null
    // pointer.
    m_animation = std::make_unique<IconAnimation>(frames, [window](int frame) { window->PostFrame(frame); });
}

void CProgressDlg::Update() {
    if (m_window) m_window->Show(*this);
}

}  // namespace orv
