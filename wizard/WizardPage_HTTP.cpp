#include "wizard/WizardPage_HTTP.h"

#include "dialogs/HTTPAuthDlg.h"
#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Intro_Panel.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "wizard/HTTPPageRules.h"
#include "wizard/MyWizard.h"
#include "wizard/WrappedLabel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

WizardPage_HTTP::WizardPage_HTTP(MyWizard* wizard)
    : CWizardPage(wizard, wizard::PageId::HTTP), busyCursor(this, wizard)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_HTTP(this, 10045, wxDefaultPosition, wxSize(100, 80), wxNO_BORDER | wxTAB_TRAVERSAL);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);
    column->Fit(this);

    Bind(EVT_TASK_DONE, &WizardPage_HTTP::OnTestDone, this, TASKEVT_DONE);
    Bind(EVT_TASK_STAGE, &WizardPage_HTTP::OnStage, this, TASKEVT_STAGE);
    Bind(EVT_TASK_MESSAGE, &WizardPage_HTTP::OnTestError, this, TASKEVT_MESSAGE);
    // A wider or narrower wizard breaks the texts anew.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (IsShown())
            FitTexts();
    });
}

WizardPage_HTTP::~WizardPage_HTTP()
{
    CInstaller* engine = wizard->GetEngine();
    if (engine && engine->GetListener() == this)
        engine->SetListener(nullptr);
}

// ---- Listener slots (task thread).

bool WizardPage_HTTP::StageStarted(int stageCode)
{
    QueueTaskEvent(this, CTaskStageEvent(TASKEVT_STAGE, stageCode));
    return true;
}

bool WizardPage_HTTP::StepDone(int code, const wxString& text)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, code, text));
    return true;
}

void WizardPage_HTTP::Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    QueueTaskMessage(this, code, text, offerReport, allowRetry, context);
}

void WizardPage_HTTP::CheckDone(bool webServerFound)
{
    wizard->GetEngine()->SetCheckFlag(CInstaller::kCheckWebServerFound, webServerFound);
}

// ---- The page.

void WizardPage_HTTP::OnShown(bool) { ResetPage(); }

void WizardPage_HTTP::ResetPage()
{
    CInstaller* engine = wizard->GetEngine();
    const bool remote = engine->IsRemoteInstall();
    if (remote) {
        const wxString folder = engine->GetFTPFolder();
        const wxString entered = _("You entered %s for the install location on your FTP server.\n");
        if (folder.empty())
            instructionPieces = {wizard::ShownPiece{wxString::Format(entered, "your FTP home folder"), false}};
        else
            instructionPieces = wizard::FormatWithPath(entered, "'" + ShownName(folder) + "'");
        instructionPieces.push_back(
            wizard::ShownPiece{_("Please enter the URL of the install location on your web server."), false});
    } else {
        instructionPieces = wizard::FormatWithPath(
            _("You entered the following path for the install location on your computer:\n%s\n\n"),
            engine->GetLocalFolder());
        instructionPieces.push_back(
            wizard::ShownPiece{_("Please enter the URL of the install location on your local web server."), false});
    }
    EnableAddressControls(true);
    busyCursor.End();
    // A continued install keeps the address it was installed under.
    if (engine->GetInstallMode() == InstallMode::Continue && !wizard->GetTargetRecord().GetHTTPBaseURL().empty())
        EnableAddressControls(false);
    engine->SetCheckFlag(CInstaller::kCheckWebServerFound, false);
    SetStatus(wxString());
    engine->SetListener(this);
    // An address found below a folder whose name is not UTF-8 is shown readably and handed
    // back exactly while the field still shows it.
    foundAddress = engine->GetHTTPURL();
    shownAddress = ShownName(foundAddress);
    panel->addressField->SetValue(shownAddress);
    wizard->SetButtonsEnabled(true);
    if (remote)
        header->SetTitles(_("Web Server Settings"), _("Please enter the URL corresponding to the install location"));
    else
        header->SetTitles(_("Local Web Server Settings"),
                          _("Please enter the URL corresponding to the local install folder"));
    FitTexts();
}

void WizardPage_HTTP::Relayout()
{
    // The panel was fitted to its first texts; longer instructions would squeeze the lines
    // below them, the status line first. It takes the height its texts need now.
    panel->SetMinSize(panel->topSizer->GetMinSize());
    Layout();
    panel->Layout();
}

void WizardPage_HTTP::EnableAddressControls(bool enable)
{
    panel->addressField->SetEditable(enable);
    panel->addressField->SetBackgroundColour(
        wxSystemSettings::GetColour(enable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    panel->addressField->Refresh();
    panel->notRunning->Enable(enable);
}

bool WizardPage_HTTP::MayLeave(bool forward)
{
    CInstaller* engine = wizard->GetEngine();
    wizard::HTTPForwardState state;
    const wxString typed = panel->addressField->GetValue();
    state.address = wizard::NormaliseWebAddress(typed == shownAddress ? foundAddress : typed);
    state.previousAddress = engine->GetHTTPURL();
    engine->SetHTTPURL(state.address);
    if (!forward)
        return true;
    if (!wizard->GetNextButton()->IsEnabled()) {
        // The page's own Next after a finished test.
        wizard->SetButtonsEnabled(true);
        return true;
    }
    state.notRunningTicked = panel->notRunning->GetValue();
    state.needsWebServer = engine->NeedsWebServer();
    state.mode = engine->GetInstallMode();
    state.packageDone = engine->GetStepFlag(CInstaller::kStepPackageDone);
    state.loadersDone = engine->GetStepFlag(CInstaller::kStepLoadersDone);
    state.tested = engine->GetCheckFlag(CInstaller::kCheckWebServerTested);
    const wizard::HTTPForwardDecision d = wizard::DecideHTTPForward(state);

    const wxString caption = engine->GetDialogTitle();
    if (d.askWithoutWebServer) {
        const CPackage* package = wizard->GetPackage();
        dialogs::Box box;
        box.caption = caption;
        box.text = wxString::Format(_("The %s installer requires access to a\nweb server for some installation tasks.\n\n"),
                                    package ? wxString::FromUTF8(package->GetName()) : wxString()) +
                   _("Installation can be completed by running this installer\nagain at a later time\n");
        box.buttons = dialogs::Buttons::OkCancel;
        box.defaultAnswer = dialogs::Answer::Ok;
        box.icon = dialogs::Icon::Information;
        box.centred = true;
        if (dialogs::Ask(box) != dialogs::Answer::Ok)
            return false;
    }
    engine->SetHTTPEnabled(d.useWebServer);
    if (d.clearTestResults) {
        engine->SetStepFlag(CInstaller::kStepPostInstallRun, false);
        engine->SetStepFlag(CInstaller::kStepConfigured, false);
        engine->SetCheckFlag(CInstaller::kCheckWebServerTested, false);
        // A login given for the address before belongs to that site: another address never
        // gets it, and asks for its own when it wants one.
        engine->SetHTTPLogin(wxString(), wxString());
    }
    switch (d.action) {
    case wizard::HTTPForward::GoOn:
        return true;
    case wizard::HTTPForward::RefuseAddress:
        dialogs::Tell(caption,
                      _("Please enter a valid URL for your web server,\nor check the 'My web server is not running yet' "
                        "box,\nthen click Next to try again."),
                      dialogs::Icon::Exclamation);
        return false;
    case wizard::HTTPForward::StartTest:
        break;
    }
    EnableAddressControls(false);
    busyCursor.Begin();
    // Cancel stays: the exit question stops the test.
    wizard->SetButtonsEnabled(false);
    wizard->GetCancelButton()->Enable();
    SetStatus(_("Please wait") + ": " + wxString::Format(_("Testing the web server at %s"), state.address),
              {state.address});
    if (!engine->StartHTTPTests(this))
        ResetPage();
    return false;
}

void WizardPage_HTTP::OnStage(CTaskStageEvent& event)
{
    if (event.stage == stage::kRemoveRemote || event.stage == stage::kRemoveLocal)
        return;
    if (event.stage == stage::kProbeFirst)
        probeStep = 0;
    ++probeStep;
    SetStatus(_("Please wait") + ": " +
              wxString::Format("Testing server capabilities (step %i of %i)", probeStep, kProbeSteps));
}

void WizardPage_HTTP::SetStatus(const wxString& text, const std::vector<wxString>& paths)
{
    statusPieces = wizard::MarkPaths(text, paths);
    FitTexts();
}

void WizardPage_HTTP::FitTexts()
{
    // Until the wizard has given the page its size, the page's own (fitted) width.
    const int width = std::max(GetClientSize().x, GetBestSize().x);
    // The status line keeps to two lines of an address at most; the rest of the page's height
    // goes to the folder the user chose.
    ShowWrapped(panel->status, statusPieces, width - Wizard_Panel_HTTP::kStatusMargins, nullptr, 2);
    // A label made empty has no height of its own: the line keeps the height of its font, so
    // the text is never cut.
    panel->status->SetMinSize(wxSize(-1, std::max(panel->status->GetBestSize().y, panel->status->GetCharHeight())));
    ShowWrapped(panel->instructions, instructionPieces, width - Wizard_Panel_HTTP::kInstructionsMargins, [this] {
        Relayout();
        const int room = GetClientSize().y;
        const int needed = panel->topSizer->GetMinSize().y - panel->bottomSpace->GetMinSizeWithBorder().y;
        return room > 0 && needed > room;
    });
    Relayout();
}

void WizardPage_HTTP::OnTestDone(CTaskDoneEvent& event)
{
    if (event.code != stepdone::kHTTPTestDone || wizard->IsRollbackRunning())
        return;
    wizard->GetEngine()->SetCheckFlag(CInstaller::kCheckWebServerTested, true);
    busyCursor.End();
    wizard->PressNext();
}

void WizardPage_HTTP::OnTestError(CTaskMessageEvent& event)
{
    // Once the user chose to exit, the test's end is of no interest.
    if (wizard->IsRollbackRunning())
        return;
    CInstaller* engine = wizard->GetEngine();
    if (event.text == "ACCESS") {
        // The web server wants a login: asked for, then the test runs again with it.
        wxString user = engine->GetFTPUser();
        wxString password;
        const bool ok = AskLogin(false, engine->GetDialogTitle(), user, password);
        ResetPage();
        if (ok) {
            engine->SetHTTPLogin(user, password);
            wizard->PressNext();
        }
        return;
    }
    dialogs::Tell(engine->GetDialogTitle(), event.text, dialogs::Icon::Exclamation);
    ResetPage();
}
