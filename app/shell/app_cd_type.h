// The choices of the CD Type dialog: the eight CD types with their names,
// descriptions and icons, which one is shown as chosen, and what OK stores
// in the application (the chosen type and its name). The dialog window
// calls these; tests drive them without one.
#pragma once

#include <string>

namespace orv {

class COrvProApp;

inline constexpr int kCdTypeCount = 8;
inline constexpr unsigned kCdTypeDescriptionStrings[kCdTypeCount] = {342, 328, 329, 330,
                                                                     331, 332, 333, 334};
inline constexpr unsigned kStrCdTypeCaption = 61540;

std::string CdTypeName(int type);
std::string CdTypeDescription(int type);

class CdTypeChoices {
public:
    explicit CdTypeChoices(COrvProApp& app) : m_app(app) {}

    // Opening: the item to select and focus (the type chosen last time).
    int OnOpen();
    // Click or item change: the focused item's texts are shown.
    void OnFocusChanged(int focused);
    // OK: the focused item becomes the chosen type; false when no item has
    // the focus, and the dialog stays open.
    bool OnOk(int focused);

    int Shown() const { return m_shown; }
    const std::string& FrameCaption() const { return m_caption; }
    const std::string& Description() const { return m_description; }

private:
    COrvProApp& m_app;
    int m_shown = 0;
    std::string m_caption;
    std::string m_description;
};

}  // namespace orv
