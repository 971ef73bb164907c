/*
 * Takes the user from a fresh project to a written disc. OnWizard opens a new project, hands the
 * sheet to the runSheet hook and, after a finished run, writes the project and starts another.
 * WizardPageSet joins the six pages to one WizardFlow, and WizardChecksBeforeWrite decides whether
 * a write may begin. m_nStartAction holds kStartRunning from just before the sheet runs until the
 * command ends.
 */
#include "app/wizard/wizard_command.h"

#include "app/framework/doc_template.h"
#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/system_services.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_project.h"

namespace orv {
namespace {

constexpr unsigned kStrNoRecorder = 61560;  // "No compatible CD-Writer devices found on SCSI bus."

}  // namespace

// flow is built last because WizardFlow's constructor reads the pages' dialog numbers. It keeps
// raw pointers to these members, so the set must stay at its address.
WizardPageSet::WizardPageSet(COrvWiz& sheet, const std::array<PageControls*, 6>& c, WizDataPageWindow& data,
                             WizAudioPageWindow& audio, ProjectPathHost& finish)
    : page1(sheet, *c[0]),
      page2(sheet, *c[1], data),
      page3(sheet, *c[2]),
      page4(sheet, *c[3], finish),
      page5(sheet, *c[4], audio),
      page6(sheet, *c[5]),
      flow({&page1, &page2, &page3, &page4, &page5, &page6}) {
    sheet.SetAudioPage(&page5);
}

// The checks differ in what they return: 0 stops the write for auto-insert notification but is the
// pass for the disc checks, and 1 from CheckDestinationSpace refuses. Audio skips the space check.
bool WizardChecksBeforeWrite(COrvProApp& app, bool audio) {
    if (CheckAutoInsertNotification() == 0) return false;
    if (!app.m_bRecorderSelected) {
        ShowMessage(LoadString(kStrNoRecorder), {}, MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    if (audio) return CheckDiscForAudio(app) == 0;
    return CheckDiscForData(app) == 0 && CheckDestinationSpace(app) != 1;
}

void OnWizard(COrvProApp& app, const WizardCommandHooks& hooks) {
    COrvWiz sheet(app);
    const int savedPrompt = app.m_bNoCdTypePrompt;
    app.m_bNoCdTypePrompt = 1;
    // Cleared first, so the test below shows whether this OnFileNew made a document.
    app.m_bNewDocDone = 0;
    app.OnFileNew();
    if (!app.m_bNewDocDone) {
        app.m_bNoCdTypePrompt = savedPrompt;
        return;
    }
    app.m_pWelcomeDlg.reset();
    // No welcome box, and no start action from idle time, while the sheet
    // runs: the toolkit's modal loop keeps running the idle work.
    app.m_nStartAction = kStartRunning;
    const bool finished = hooks.runSheet && hooks.runSheet(sheet);
    if (finished && sheet.m_nFinishChoice != 2) {
        COrvProDoc& doc = app.Document()->Project();
        if (doc.m_cdType == kCdTypeMultisession || doc.m_cdType == kCdTypeCdRom || doc.m_cdType == kCdTypeAudio) {
            const EngineError result = hooks.write ? hooks.write() : WriteProject(app);
            if (result == 0) {
                // No question: the written project has served.
                app.m_bNoCdTypePrompt = 1;
                AppDocument& appDoc = *app.Document();
                CSingleDocTemplate* tmpl = appDoc.m_pDocTemplate;
                if (tmpl) tmpl->SetDefaultTitle();
                if (appDoc.OnNewDocument()) appDoc.ClearPathName();
                if (tmpl && tmpl->Frame()) tmpl->Frame()->InitialUpdateFrame(appDoc, true);
            }
        }
    }
    app.m_nStartAction = kStartNone;
}

}  // namespace orv
