// The main program's own registry settings: where its main window and the
// CD deck were, the deck's drive, the eight volume-descriptor defaults of new
// projects, and the decimal separator read from the user's locale.
//
// AppSettings holds them with the application object's member names, so the
// application object can carry them as they are; LoadSettings and
// SaveSettings move them between it and the settings store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/settings_store.h"

namespace orv {

// A window rectangle in screen coordinates.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\Software\\Velnor\\Orvale Pro 95";

struct AppSettings {
    Rect m_rcMainWnd;           // "Position": left, right, top, bottom
    Rect m_rcDeck;              // "CDDeckPosition": left, top only
    int32_t m_nDeckSel = -1;    // "CDDeckSel"
    std::string m_strDefSysName;
    std::string m_strDefSetName;
    std::string m_strDefCopyName;
    std::string m_strDefAbstName;
    std::string m_strDefBiblioName;
    std::string m_strDefPubName;
    std::string m_strDefPrepName;
    std::string m_strDefApplName;
    std::string m_szDecimal = ".";  // only its first character is used
};

// True when "Position" was read. A missing position leaves the rectangle as
// it was; a missing text gives an empty default; texts longer than 255
// characters are cut there. Without the key (it cannot be created) nothing
// is read. Also sets the process-wide decimal separator.
bool LoadSettings(AppSettings& settings, SettingsStore& store);
void SaveSettings(const AppSettings& settings, SettingsStore& store);

// Whether a stored window rectangle can be used as it is: it is not empty
// and enough of it lies on one of the connected displays to be seen and
// grabbed. A damaged value, or one from a display that is gone, is not.
inline constexpr int32_t kMinVisibleWindowPart = 32;
bool WindowRectOnDisplays(const Rect& window, const std::vector<Rect>& displays);

}  // namespace orv
