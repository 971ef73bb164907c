/*
 * Sits between the framework and the project: New, Open and Save are passed down to m_doc, which
 * calls back through the host methods for whatever it needs from outside. Those answers come from
 * the application's fields, the message and string helpers, and the view hooks. Control can thus
 * re-enter this object during a call, and OnOpenDocument relies on that to learn whether
 * BeginNewProject ran meanwhile. The view and the deck callbacks are optional, and each use checks
 * for them first.
 */
#include "app/shell/app_document.h"

#include <filesystem>

#include "app/framework/dialog_services.h"
#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/wave_info.h"
#include "engine/core/clock.h"

namespace orv {

// m_doc receives this object as its host before m_view and the two open flags are initialised, so
// its constructor must not call back into methods that read them.
AppDocument::AppDocument(COrvProApp& app) : m_app(app), m_doc(*this) {}

bool AppDocument::OnNewDocument() { return m_doc.OnNewDocument(); }

bool AppDocument::OnOpenDocument(const std::string& path) {
    // The flags bracket the call: BeginNewProject records a new project only while m_bOpening is
    // set. m_bNewDuringOpen is cleared first, or a result left from an earlier open would count
    // for this one.
    m_bOpening = true;
    m_bNewDuringOpen = false;
    const bool opened = m_doc.OnOpenDocument(path);
    m_bOpening = false;
    // A file that is no project leaves a fresh project in its place, which
    // belongs to no file yet: a later Save must ask for a name.
    if (!opened && m_bNewDuringOpen) {
        // Needs both conditions: a failed open that never began a new project leaves the current
        // path and title alone.
        ClearPathName();
        if (m_pDocTemplate) m_pDocTemplate->SetDefaultTitle();
    }
    return opened;
}

bool AppDocument::OnSaveDocument(const std::string& path) { return m_doc.OnSaveDocument(path); }

void AppDocument::BeginNewProject(COrvProDoc& doc) {
    m_app.m_nDataSectors = m_app.m_nAudioSectors = 0;
    m_app.m_nDataFiles = m_app.m_nDataDirs = 0;
    m_app.m_bNewDocDone = 1;
    m_app.m_pDoc = &doc;
    if (m_bOpening) m_bNewDuringOpen = true;
}

// -1 cannot be a real count, so it stays distinct from the 0 that BeginNewProject sets.
void AppDocument::SetDataCountsUnknown() { m_app.m_nDataFiles = m_app.m_nDataDirs = -1; }

void AppDocument::SetStartAction(int action) { m_app.m_nStartAction = action; }

bool AppDocument::NoCdTypePrompt() { return m_app.m_bNoCdTypePrompt != 0; }

std::optional<int> AppDocument::RunCdTypeDialog() {
    // With no dialog installed the answer is Cancel, and the caller gets no type.
    const std::function<int()> show = showCdTypeDialog ? showCdTypeDialog : [] { return kIdCancel; };
    if (DoModalDialog(res::IDD_CD_TYPE, show) != kIdOk) return std::nullopt;
    // The dialog returns only its button; the type itself is read from the application, where
    // CdTypeChoices::OnOk stores it.
    return m_app.m_nChosenCdType;
}

std::string AppDocument::CdTypeName() { return m_app.m_strCdTypeName; }

void AppDocument::SetCdTypeName(const std::string& name) { m_app.m_strCdTypeName = name; }

std::array<std::string, 8> AppDocument::DefaultDescriptorTexts() {
    const AppSettings& s = m_app.m_settings;
    // The texts are told apart by position alone, so this order is part of the contract with the
    // caller.
    return {s.m_strDefSysName,    s.m_strDefSetName, s.m_strDefCopyName, s.m_strDefAbstName,
            s.m_strDefBiblioName, s.m_strDefPubName, s.m_strDefPrepName, s.m_strDefApplName};
}

std::string AppDocument::LoadString(unsigned id) { return orv::LoadString(id); }

void AppDocument::ShowInformation(unsigned id, const std::string& arg) {
    ShowMessage(FormatString1(orv::LoadString(id), arg), {}, MsgButtons::Ok, MsgIcon::Information);
}

void AppDocument::ReportFileError(const std::string& path, bool reading) {
    ShowMessage(FormatString1(orv::LoadString(reading ? kStrCannotOpen : kStrCannotSave), path), {},
                MsgButtons::Ok, MsgIcon::Warning);
}

void AppDocument::ReportArchiveError(const std::string& path, ArchiveError) {
    ShowMessage(FormatString1(orv::LoadString(kStrFileDamaged), path), {}, MsgButtons::Ok,
                MsgIcon::Warning);
}

std::optional<std::int64_t> AppDocument::CurrentTime() { return GetClock().TimeSeconds(); }

std::string AppDocument::CheckTempDir(const std::string& folder) {
    std::string f = folder;
    // The orv:: prefix selects the free function; the plain name would find this member again. It
    // works on the string passed to it, hence the local copy.
    orv::CheckTempDir(f);
    return f;
}

bool AppDocument::PathExists(const std::string& path) {
    // With the error code overload, a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::uint32_t AppDocument::GetWaveSectors(const std::string& path) { return orv::GetWaveSectors(path); }

// Without a view these calls do nothing, and the queries answer false or null, so the project can
// run with no window.
void AppDocument::BeginWaitCursor() { if (m_view) m_view->BeginWaitCursor(); }
void AppDocument::EndWaitCursor() { if (m_view) m_view->EndWaitCursor(); }
bool AppDocument::DestroyProjectSheet() { return m_view && m_view->DestroyProjectSheet(); }
DataListControl* AppDocument::SheetDataList() { return m_view ? m_view->SheetDataList() : nullptr; }
AudioListControl* AppDocument::SheetAudioList() { return m_view ? m_view->SheetAudioList() : nullptr; }
void AppDocument::UpdateAllViews() { if (m_view) m_view->UpdateAllViews(); }

void AppDocument::PaintMainWindow() {
    if (m_app.Host()) m_app.Host()->PaintMainWindow();
}

// Without a deck there is nothing to tell.
void AppDocument::SetDeckTrackList(const AudioItemList* tracks) {
    if (deckTrackList) deckTrackList(tracks);
}
void AppDocument::UpdateDeckSource() {
    if (deckSource) deckSource(m_doc.m_cdType);
}

}  // namespace orv
