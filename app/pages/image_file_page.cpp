/*
 * Lets the engine examine the chosen image file and turns the sector type it reports into a
 * description and the project's track format. Detect is the centre: it runs when the page becomes
 * active and after a file is chosen by browsing, but not while a path is typed. The path is kept
 * in the project even if detection fails.
 */
#include "app/pages/image_file_page.h"

#include <cstring>

#include "app/shell/project_document.h"
#include "app/workflow/ui_services.h"

namespace orv {

namespace {
constexpr HelpEntry kHelp[] = {{1073, 1090}, {1006, 1090}, {1011, 1090}, {1074, 1091},
                               {1065, 1091}, {1066, 1091}, {1067, 1091}, {1039, 1091},
                               {1040, 1091}, {1041, 1091}, {1012, 1092}};
constexpr const char* kPathTooLong = "The image file name is too long.";
}  // namespace

// Types 2 to 4 are Mode 1 and those above 6 are XA. The rest, including 0, 1, 5 and 6, count as
// raw data and get the audio track format, so type 5 gives "Raw data (Undetectable)".
ImageContent ImageContentFor(int sectorType) {
    if (sectorType >= 2 && sectorType <= 4) return {"CD-ROM (Mode1)", kTrackMode1};
    if (sectorType > 6) return {"CD-ROM XA (Mode2)", kTrackXaMode2};
    return {"Raw data (Undetectable)", kTrackAudio};
}

std::span<const HelpEntry> CImageFilePage::HelpTable() const { return kHelp; }

void CImageFilePage::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, kPath, m_strImageFile);
    DDX_Text(dx, kContent, m_strContent);
    DDX_Text(dx, kVolume, m_strVolume);
    DDX_Text(dx, kDate, m_strDate);
}

// Works on m_strImageFile, so the caller must have set it. On either failure the shown details and
// the project's track format stay as they were.
bool CImageFilePage::Detect() {
    DetectInfo info{};
    // The record holds 259 characters and the terminating zero.
    if (m_strImageFile.size() >= sizeof info.path) {
        ShowMessage(kPathTooLong, {}, MsgButtons::Ok, MsgIcon::Stop);
        return false;
    }
    // The extra byte copies the terminating zero; the size test above leaves room for it, so 259
    // characters just fit.
    std::memcpy(info.path, m_strImageFile.c_str(), m_strImageFile.size() + 1);
    if (const EngineError e = m_engine.DetectFile(info)) {
        m_engine.ReportError(e);
        return false;
    }
    const ImageContent content = ImageContentFor(info.sectorType);
    m_strContent = content.text;
    m_doc.m_nTrackFormat = content.trackFormat;
    // Raw data carries no volume name or date to show, and clearing the fields removes those of
    // the previous image.
    if (content.trackFormat == kTrackAudio) {
        m_strVolume.clear();
        m_strDate.clear();
    } else {
        m_strVolume = DetectedVolume(info);
        m_strDate = DetectedDate(info);
    }
    UpdateData(false);
    return true;
}

void CImageFilePage::OnSetActive() {
    m_strImageFile = m_doc.m_strImageFile;
    m_c.Enable(kRefresh, !m_strImageFile.empty());
    // The result is not needed: the path is shown by the next line whether or not something was
    // detected.
    if (!m_strImageFile.empty()) Detect();
    UpdateData(false);
}

void CImageFilePage::OnPathEdited() {
    UpdateData(true);
    // Typing only stores the path and switches the refresh button; the engine is not asked about
    // unfinished names.
    m_doc.m_strImageFile = m_strImageFile;
    m_c.Enable(kRefresh, !m_strImageFile.empty());
    m_doc.SetModifiedFlag();
}

void CImageFilePage::OnBrowse(const std::optional<std::string>& chosen) {
    if (!chosen) return;
    UpdateData(true);
    m_strImageFile = m_doc.m_strImageFile = *chosen;
    m_c.Enable(kRefresh, !m_strImageFile.empty());
    // Shows the new path before Detect, which may stop to display an error message.
    UpdateData(false);
    if (!m_strImageFile.empty() && !Detect()) return;
    m_doc.SetModifiedFlag();
    UpdateData(false);
}

}  // namespace orv
