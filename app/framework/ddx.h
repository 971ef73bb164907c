// Dialog data exchange: moving values between a dialog's members and its
// controls, in either direction, with the framework's checks on the way
// back. The controls are reached through DialogControls, which the window
// side implements and tests fake.
//
// The first check that fails shows its message, marks the exchange failed
// and remembers the control, which gets the focus; the exchanges after it
// are skipped, so the members keep what they held.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

class DialogControls {
public:
    virtual ~DialogControls() = default;
    virtual std::string GetText(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual int GetCheck(int id) = 0;
    virtual void SetCheck(int id, int check) = 0;
    // Index of the checked button of the group starting at firstId, -1 none.
    virtual int GetRadio(int firstId) = 0;
    virtual void SetRadio(int firstId, int index) = 0;
    virtual void LimitText(int id, std::size_t chars) = 0;
    virtual void SetFocus(int id) = 0;
};

class CDataExchange {
public:
    CDataExchange(DialogControls& controls, bool saveAndValidate)
        : m_controls(controls), m_bSaveAndValidate(saveAndValidate) {}

    // Shows the message and ends the exchange.
    void Fail(const std::string& message);
    bool Skipping() const { return m_bFailed; }

    DialogControls& m_controls;
    const bool m_bSaveAndValidate;
    bool m_bFailed = false;
    int m_idLastControl = 0;
};

void DDX_Text(CDataExchange& dx, int id, std::string& value);
void DDX_Text(CDataExchange& dx, int id, int& value);
void DDX_Check(CDataExchange& dx, int id, int& value);
void DDX_Radio(CDataExchange& dx, int firstId, int& value);
// Checks of the value just exchanged (the last control's).
void DDV_MaxChars(CDataExchange& dx, const std::string& value, std::size_t chars);
void DDV_MinMaxInt(CDataExchange& dx, int value, int minValue, int maxValue);

}  // namespace orv
