/*
 * Moves values between dialog controls and variables, in the direction m_bSaveAndValidate gives,
 * and checks them when saving. Each exchange records its control in m_idLastControl, and the
 * checks use that id for the text limit and the focus. A check must therefore directly follow the
 * exchange of the value it checks.
 */
#include "app/framework/ddx.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"
#include "app/workflow/ui_services.h"

namespace orv {

void CDataExchange::Fail(const std::string& message) {
    // One failure shows one message; further ones in the same exchange are silent.
    if (m_bFailed) return;
    m_bFailed = true;
    ShowMessage(message, {}, MsgButtons::Ok, MsgIcon::Warning);
    if (m_idLastControl) m_controls.SetFocus(m_idLastControl);
}

void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    if (dx.Skipping()) return;
    dx.m_idLastControl = id;
    if (dx.m_bSaveAndValidate) value = dx.m_controls.GetText(id);
    else dx.m_controls.SetText(id, value);
}

void DDX_Text(CDataExchange& dx, int id, int& value) {
    if (dx.Skipping()) return;
    dx.m_idLastControl = id;
    if (!dx.m_bSaveAndValidate) {
        dx.m_controls.SetText(id, std::to_string(value));
        return;
    }
    const std::string text = dx.m_controls.GetText(id);
    // Leading blanks are skipped here although strtol skips them too. Otherwise, for text of
    // blanks alone, the loop after the conversion would move end away from p and the text would
    // pass as 0.
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // " 12 " gives 12, while "12a" and empty text fail and leave value unchanged. The INT limits
    // catch numbers such as 3000000000 where long is wider than int.
    if (end == p || !end || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        dx.Fail(LoadString(kStrParseInt));
        return;
    }
    value = static_cast<int>(v);
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    if (dx.Skipping()) return;
    dx.m_idLastControl = id;
    if (dx.m_bSaveAndValidate) value = dx.m_controls.GetCheck(id);
    else dx.m_controls.SetCheck(id, value);
}

void DDX_Radio(CDataExchange& dx, int firstId, int& value) {
    if (dx.Skipping()) return;
    dx.m_idLastControl = firstId;
    if (dx.m_bSaveAndValidate) value = dx.m_controls.GetRadio(firstId);
    else dx.m_controls.SetRadio(firstId, value);
}

void DDV_MaxChars(CDataExchange& dx, const std::string& value, std::size_t chars) {
    if (dx.Skipping()) return;
    if (!dx.m_bSaveAndValidate) {
        // When filling the dialog, the limit is set on the control; the length is checked only
        // when saving.
        dx.m_controls.LimitText(dx.m_idLastControl, chars);
        return;
    }
    if (value.size() > chars) dx.Fail(FormatString1(LoadString(kStrMaxChars), std::to_string(chars)));
}

void DDV_MinMaxInt(CDataExchange& dx, int value, int minValue, int maxValue) {
    if (dx.Skipping() || !dx.m_bSaveAndValidate) return;
    // Both bounds are allowed: with 1 to 99, 0 and 100 fail.
    if (value < minValue || value > maxValue)
        dx.Fail(FormatString2(LoadString(kStrParseIntRange), std::to_string(minValue),
                              std::to_string(maxValue)));
}

}  // namespace orv
