// The write countdown dialog ("Write !", dialog 141): after a test pass it
// says whether the speed was good or proposes a lower one, and counts down
// to an automatic Yes.
//
// CWriteCountdownDlg is the dialog's logic: its texts, its one-second timer
// and its answers. The program's window runs it (InstallCountdownRunner);
// the timer's identifier is the number of seconds that have passed when it
// fires. User-interface thread only.
#pragma once

#include <functional>
#include <string>

namespace orv {

inline constexpr unsigned kIddWriteCountdown = 141;
inline constexpr int kCountdownYes = 6;
inline constexpr int kCountdownNo = 7;
// Help topics of the result and countdown texts.
inline constexpr int kHelpCountdownText = 1250;
inline constexpr int kHelpCountdownResult = 1255;

class CWriteCountdownDlg {
public:
    // failed and proposed speeds in "x" (both 0 after a good test);
    // countdown in seconds, 0 answers Yes at once, -1 counts nothing.
    CWriteCountdownDlg(int failedSpeed, int proposedSpeed, int countdown)
        : m_nFailedSpeed(failedSpeed), m_nProposedSpeed(proposedSpeed), m_nCountdown(countdown) {}

    // Sets the texts and starts the timer; true when the dialog ends with
    // Yes at once (a countdown of 0).
    bool OnInitDialog();
    // Timer `id` fired; true when the dialog ends with Yes.
    bool OnTimer(int id);
    // Help stops the countdown.
    void OnHelp();
    // Yes or No: the timer stops; answers the end code.
    int OnButton(bool yes);

    const std::string& ResultText() const { return m_strResult; }
    const std::string& CountdownText() const { return m_strCountdown; }
    // The running timer's identifier, 0 for none.
    int TimerId() const { return m_nTimer; }
    // The dialog beeps when it shows its texts.
    bool Beeps() const { return m_bBeep; }

private:
    std::string CountdownFor(int seconds) const;

    int m_nFailedSpeed;
    int m_nProposedSpeed;
    int m_nCountdown;
    int m_nTimer = 0;
    bool m_bBeep = false;
    std::string m_strResult;
    std::string m_strCountdown;
};

// Runs the dialog's window over the logic and answers its end code.
using CountdownRunner = std::function<int(CWriteCountdownDlg&)>;
void InstallCountdownRunner(CountdownRunner runner);

// Runs the dialog modally through the dialog services (a countdown of 0
// answers Yes without it). Without an installed window it answers No.
int RunWriteCountdown(int failedSpeed, int proposedSpeed, int countdown);

}  // namespace orv
