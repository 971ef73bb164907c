/*
 * Moves AppSettings to and from the settings store as text values under one key, and tells whether
 * a stored window position is still usable. Numbers travel as comma-separated lists, which
 * ScanList reads in the order SaveSettings writes them. LoadSettings also sets the decimal
 * separator, whether or not the key could be opened.
 */
#include "app/shell/settings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "app/shell/format_helpers.h"

namespace orv {
namespace {

// The original read every value into a 256-byte buffer.
constexpr size_t kMaxText = 255;

using TextMember = std::string AppSettings::*;

// Loading and saving both walk this table, so a descriptor added here is handled in both
// directions.
constexpr std::array<std::pair<const char*, TextMember>, 8> kDescriptorDefaults = {{
    {"SysName", &AppSettings::m_strDefSysName},
    {"SetName", &AppSettings::m_strDefSetName},
    {"CopyName", &AppSettings::m_strDefCopyName},
    {"AbstName", &AppSettings::m_strDefAbstName},
    {"BiblioName", &AppSettings::m_strDefBiblioName},
    {"PubName", &AppSettings::m_strDefPubName},
    {"PrepName", &AppSettings::m_strDefPrepName},
    {"ApplName", &AppSettings::m_strDefApplName},
}};

// An absent value stays distinct from an empty one: LoadSettings skips an absent position but
// turns an absent descriptor into empty text.
std::optional<std::string> ReadText(const SettingsStore& store, const char* name) {
    std::optional<std::string> text = store.ReadString(kSettingsKey, name);
    if (text && text->size() > kMaxText) text->resize(kMaxText);
    return text;
}

// Scans "%d,%d,..." into the given places in order, stopping at the first
// number that is not there, as the original scan did.
template <size_t N>
void ScanList(const std::string& text, const std::array<int32_t*, N>& places) {
    ScanCursor scan(text);
    for (size_t i = 0; i < N; ++i) {
        if (i > 0 && !scan.Literal(',')) return;
        // A place is written only after its number was read. "10,20,x" scanned into four places
        // sets the first two and leaves the others as they were.
        int32_t value;
        if (!scan.Int(value)) return;
        *places[i] = value;
    }
}

}  // namespace

bool LoadSettings(AppSettings& settings, SettingsStore& store) {
    bool positionRead = false;
    if (store.CreateKey(kSettingsKey)) {
        if (const auto position = ReadText(store, "Position")) {
            Rect& r = settings.m_rcMainWnd;
            // The text order is left, right, top, bottom, unlike the field order of Rect:
            // "10,650,20,500" gives top 20 and right 650. SaveSettings must keep the same order.
            ScanList<4>(*position, {&r.left, &r.right, &r.top, &r.bottom});
            positionRead = true;
        }
        if (const auto deck = ReadText(store, "CDDeckPosition")) {
            // Only the corner is stored, so the size is cleared rather than left over from
            // earlier.
            settings.m_rcDeck.right = 0;
            settings.m_rcDeck.bottom = 0;
            ScanList<2>(*deck, {&settings.m_rcDeck.left, &settings.m_rcDeck.top});
        }
        if (const auto sel = ReadText(store, "CDDeckSel")) ScanList<1>(*sel, {&settings.m_nDeckSel});
        for (const auto& [name, member] : kDescriptorDefaults)
            settings.*member = ReadText(store, name).value_or(std::string());
    }
    settings.m_szDecimal = ReadLocaleDecimalSeparator();
    // front() on an empty string is undefined, hence the test and the point as fallback.
    SetDecimalSeparator(settings.m_szDecimal.empty() ? '.' : settings.m_szDecimal.front());
    return positionRead;
}

void SaveSettings(const AppSettings& settings, SettingsStore& store) {
    if (!store.CreateKey(kSettingsKey)) return;
    const Rect& r = settings.m_rcMainWnd;
    store.WriteString(kSettingsKey, "Position",
                      std::to_string(r.left) + "," + std::to_string(r.right) + "," +
                          std::to_string(r.top) + "," + std::to_string(r.bottom));
    store.WriteString(kSettingsKey, "CDDeckPosition",
                      std::to_string(settings.m_rcDeck.left) + "," +
                          std::to_string(settings.m_rcDeck.top));
    store.WriteString(kSettingsKey, "CDDeckSel", std::to_string(settings.m_nDeckSel));
    for (const auto& [name, member] : kDescriptorDefaults)
        store.WriteString(kSettingsKey, name, settings.*member);
}

bool WindowRectOnDisplays(const Rect& w, const std::vector<Rect>& displays) {
    // 64-bit arithmetic: a damaged value may lie anywhere in the 32-bit range.
    if (int64_t{w.right} <= w.left || int64_t{w.bottom} <= w.top) return false;
    for (const Rect& d : displays) {
        // The overlap is negative when the two do not meet. A window from 1900 to 2200 has 20
        // columns on a display ending at 1920, too few, but 280 on a neighbour starting there.
        // Displays are judged singly; their parts are not added up.
        const int64_t width = std::min<int64_t>(w.right, d.right) - std::max<int64_t>(w.left, d.left);
        const int64_t height = std::min<int64_t>(w.bottom, d.bottom) - std::max<int64_t>(w.top, d.top);
        if (width >= kMinVisibleWindowPart && height >= kMinVisibleWindowPart) return true;
    }
    return false;
}

}  // namespace orv
