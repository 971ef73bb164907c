/*
 * Counts down to an automatic Yes, which starts a test or a write. RunWriteCountdown builds the
 * logic object, OnInitDialog fills it inside the modal call, and the installed runner then drives
 * it through OnTimer, OnHelp and OnButton. The timer member holds the next expected tick, and 0
 * means stopped.
 */
#include "app/workflow/write_countdown.h"

#include <cstdio>

#include "app/framework/dialog_services.h"
#include "app/workflow/write_strings.h"

namespace orv {
namespace {
CountdownRunner g_runner;
}

std::string CWriteCountdownDlg::CountdownFor(int seconds) const {
    char text[96];
    std::snprintf(text, sizeof text, m_nProposedSpeed != 0 ? kTextTestStartsIn : kTextWriteStartsIn, seconds);
    return text;
}

bool CWriteCountdownDlg::OnInitDialog() {
    if (m_nFailedSpeed != 0 || m_nProposedSpeed != 0) {
        char text[200];
        std::snprintf(text, sizeof text, kTextSpeedTooHigh, m_nFailedSpeed, m_nProposedSpeed);
        m_strResult = text;
    } else {
        m_strResult = kTextSpeedOk;
    }
    if (m_nCountdown == 0) return true;
    if (m_nCountdown == -1) {
        m_strCountdown.clear();
    } else {
        m_strCountdown = CountdownFor(m_nCountdown);
        m_nTimer = 1;
    }
    m_bBeep = true;
    return false;
}

bool CWriteCountdownDlg::OnTimer(int id) {
    // A tick still queued after Help or a button no longer matches and is dropped.
    if (id != m_nTimer || m_nTimer == 0) return false;
    m_nTimer = 0;
    // With a countdown of 5, ticks 1 to 5 show 4 down to 0 and tick 6 answers Yes.
    if (m_nCountdown < id) return true;
    m_nTimer = id + 1;
    m_strCountdown = CountdownFor(m_nCountdown - id);
    return false;
}

void CWriteCountdownDlg::OnHelp() {
    m_nTimer = 0;
    m_strCountdown.clear();
}

int CWriteCountdownDlg::OnButton(bool yes) {
    m_nTimer = 0;
    return yes ? kCountdownYes : kCountdownNo;
}

void InstallCountdownRunner(CountdownRunner runner) { g_runner = std::move(runner); }

int RunWriteCountdown(int failedSpeed, int proposedSpeed, int countdown) {
    if (countdown == 0) return kCountdownYes;
    CWriteCountdownDlg dlg(failedSpeed, proposedSpeed, countdown);
    const int end = DoModalDialog(kIddWriteCountdown, [&] {
        if (dlg.OnInitDialog()) return kCountdownYes;
        return g_runner ? g_runner(dlg) : kCountdownNo;
    });
    // Any end code other than Yes counts as No.
    return end == kCountdownYes ? kCountdownYes : kCountdownNo;
}

}  // namespace orv
