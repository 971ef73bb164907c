// The project document inside the framework: the one COrvProDoc of the run,
// wrapped as the framework's document so that New, Open, Save and the
// prompt to save go through the single-document template, and answered as
// the document's host from the application's state and the view.
#pragma once

#include <memory>
#include <string>

#include "app/framework/document.h"
#include "app/shell/project_document.h"

namespace orv {

class COrvProApp;

// What the document asks of the view and its project sheet.
class ProjectViewHooks {
public:
    virtual ~ProjectViewHooks() = default;
    virtual bool DestroyProjectSheet() = 0;
    virtual DataListControl* SheetDataList() = 0;
    virtual AudioListControl* SheetAudioList() = 0;
    virtual void UpdateAllViews() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

class AppDocument : public CDocument, private ProjectDocumentHost {
public:
    explicit AppDocument(COrvProApp& app);

    COrvProDoc& Project() { return m_doc; }
    void SetViewHooks(ProjectViewHooks* hooks) { m_view = hooks; }
    // Shows the CD Type dialog; the logic around it is the dialog's own.
    std::function<int()> showCdTypeDialog;
    // The CD deck, while it is open: the project's audio list changed, and
    // the project's CD type (which decides whether it may play the list).
    std::function<void(const AudioItemList*)> deckTrackList;
    std::function<void(int cdType)> deckSource;

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    void DeleteContents() override { m_doc.DeleteContents(); }
    bool IsModified() const override { return m_doc.IsModified(); }
    void SetModifiedFlag(bool modified = true) override { m_doc.SetModifiedFlag(modified); }

private:
    // ProjectDocumentHost
    void BeginNewProject(COrvProDoc& doc) override;
    void SetDataCountsUnknown() override;
    void SetStartAction(int action) override;
    bool NoCdTypePrompt() override;
    std::optional<int> RunCdTypeDialog() override;
    std::string CdTypeName() override;
    void SetCdTypeName(const std::string& name) override;
    std::array<std::string, 8> DefaultDescriptorTexts() override;
    std::string LoadString(unsigned id) override;
    void ShowInformation(unsigned id, const std::string& arg) override;
    void ReportFileError(const std::string& path, bool reading) override;
    void ReportArchiveError(const std::string& path, ArchiveError error) override;
    std::optional<std::int64_t> CurrentTime() override;
    std::string CheckTempDir(const std::string& folder) override;
    bool PathExists(const std::string& path) override;
    std::uint32_t GetWaveSectors(const std::string& path) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool DestroyProjectSheet() override;
    DataListControl* SheetDataList() override;
    AudioListControl* SheetAudioList() override;
    void UpdateAllViews() override;
    void PaintMainWindow() override;
    void SetDeckTrackList(const AudioItemList* tracks) override;
    void UpdateDeckSource() override;

    COrvProApp& m_app;
    COrvProDoc m_doc;
    ProjectViewHooks* m_view = nullptr;
    bool m_bOpening = false;
    bool m_bNewDuringOpen = false;
};

}  // namespace orv
