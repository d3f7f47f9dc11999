/*
 * Gathers facts from the engine and the package into plain structs, lets the rule functions decide
 * on them, and carries the decisions out on the window. Arrival fills a DoneArrivalState and
 * applies the answer to the title, message, check boxes and buttons; leaving forward fills a
 * DoneFinishState and follows the plan it gets back. The message is kept both as plain text and as
 * pieces, so that it can be wrapped again whenever the page changes size. The engine's step flags
 * must be written back before the settings are saved, because the saved record is built from the
 * engine.
 */
#include "wizard/WizardPage_Done.h"

#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/DialogSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "wizard/DonePageRules.h"
#include "wizard/MyWizard.h"
#include "wizard/SidePicture.h"
#include "wizard/WrappedLabel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

WizardPage_Done::WizardPage_Done(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Done)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(row);
    row->Add(new wxStaticBitmap(this, wxID_STATIC, DrawSidePicture(wizard->GetPackage(), GetFont()), wxDefaultPosition,
                                wxSize(164, 314), wxNO_BORDER),
             0, 0, 0);
    const wxColour white(255, 255, 255);
    panel = new wxPanel(this, 10059, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    panel->SetBackgroundColour(white);
    row->Add(panel, 1, wxGROW, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(column);
    column->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    title = new wxStaticText(panel, wxID_STATIC, _("Install wizard Completed"));
    // The texts get the panel's white themselves, so that they blend in whatever background they
    // would otherwise take.
    title->SetBackgroundColour(white);
    title->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Microsoft Sans Serif"));
    column->Add(title, 0, wxGROW | wxLEFT, 10);
    message = new wxStaticText(panel, wxID_STATIC, wizard::DoneDefaultMessage());
    message->SetBackgroundColour(white);
    column->Add(message, 0, wxGROW | wxTOP | wxLEFT | wxRIGHT, 10);
    // Kept as a member because FitMessage needs its height: 5 pixels plus a border of 40 above and
    // below, 85 in all. A spacer goes on taking this room when the check boxes under it are
    // hidden.
    gapBeforeBoxes = column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 40);
    viewReadme = new wxCheckBox(panel, 10060, _("View Readme"));
    column->Add(viewReadme, 0, wxLEFT, 80);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    runConfigurationTool = new wxCheckBox(panel, 10074, _("Run Configuration Tool"));
    // Starts ticked. OnShown may take the tick away but never sets it, so a choice the user made
    // is not overridden by a new tick.
    runConfigurationTool->SetValue(true);
    column->Add(runConfigurationTool, 0, wxLEFT | wxRIGHT, 80);
    row->Fit(this);
    Bind(EVT_TASK_MESSAGE, &WizardPage_Done::OnMessage, this, TASKEVT_MESSAGE);
    // A wider or narrower wizard breaks the message anew.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip lets the default size handling lay out the page. The refit is deferred with
        // CallAfter so that it measures the panel after that layout, not at its old width. Until
        // OnShown has set messageText there is nothing to refit.
        event.Skip();
        if (IsShown() && !messageText.empty())
            CallAfter([this] { FitMessage(); });
    });
}

wxWindow* WizardPage_Done::InitialFocus() { return wizard->GetNextButton(); }

// Order matters here: the state is complete before the decision, and the check boxes are shown or
// hidden before FitMessage, which measures the room they leave.
void WizardPage_Done::OnShown(bool)
{
    // The install is over: nothing is left to cancel, and nothing to go back to.
    wizard->GetCancelButton()->Disable();
    CInstaller* engine = wizard->GetEngine();
    const CPackage* package = wizard->GetPackage();

    wizard::DoneArrivalState s;
    s.mode = engine->GetInstallMode();
    s.failed = wizard->GetInstallFailed();
    s.remote = engine->IsRemoteInstall();
    s.webServerInUse = engine->IsHTTPEnabled();
    s.needsWebServer = engine->NeedsWebServer();
    s.chmodWorks = engine->GetServerCaps().chmodWorks;
    s.keptCount = static_cast<int>(engine->GetKeptFiles()->GetFiles().size());
    s.keptFolder = FromUtf8(engine->GetKeptFiles()->GetKeptFolder());
    // Without a package these fields keep the defaults of DoneArrivalState; the engine's facts are
    // filled in either way.
    if (package) {
        s.hasConfigFiles = !package->configFiles.empty();
        s.readmeNameEmpty = package->readme.name.empty();
        s.scriptPath = FromUtf8(package->GetPostInstallScript());
        s.scriptInteractive = package->postInstallInteractive;
        s.scriptAfterConfig = package->postInstallAfterConfig;
        s.permissionsWarning = package->permissionsWarning;
        for (const auto& [permission, path] : package->permissionPairs)
            s.permissionPairs.emplace_back(FromUtf8(permission), FromUtf8(path));
        s.packageName = FromUtf8(package->GetName());
    }
    s.leftWorkFolders = engine->GetLeftWorkFolders();
    // Looked at on the tidy's thread once it was over; the window only reads the result.
    s.surveyed = engine->GetWorkFolderSurvey(&s.leftContents);
    const wizard::DoneArrival a = wizard::DecideDoneArrival(s);

    title->SetLabelText(a.title);
    // The plain text serves GetMessageText, the size handler's test and the unwrapped fallback;
    // the pieces, with the folders marked, serve the wrapping.
    messageText = a.message;
    messagePieces = wizard::MarkPaths(a.message, a.paths);
    viewReadme->Show(a.showViewReadme);
    if (a.untickRunTool)
        runConfigurationTool->SetValue(false);
    runConfigurationTool->Show(a.showRunTool);
    runConfigurationTool->Enable(a.enableRunTool);
    wizard->GetNextButton()->Enable();
    wizard->GetBackButton()->Disable();
    // The texts differ in length from the one the page was made with.
    title->InvalidateBestSize();
    FitMessage();

    // Shown only once the page is on the screen, so the box is seen above the finished install.
    if (!a.permissionWarning.empty())
        QueueTaskEvent(this, CTaskMessageEvent(TASKEVT_MESSAGE, 0, -1, a.permissionWarning));
}

// Wraps the message to the panel's present width and lays the page out again. It can be repeated
// at any time, since it starts from the stored pieces and not from the label's broken text.
void WizardPage_Done::FitMessage()
{
    // The message stands 10 pixels in from both sides of the white panel.
    const int width = panel->GetClientSize().x - 20;
    // A panel that has not been laid out yet can be 20 pixels wide or less, which leaves no width
    // to wrap to; the text is then set unbroken.
    if (width > 0)
        ShowWrapped(message, messagePieces, width, [this] {
            // Tells whether the content is taller than the panel. For example, with both boxes
            // hidden, a minimum height of 400 counts as 400 - 85 = 315, which fits a panel 320
            // high; with a box shown, the full 400 does not. A panel without height yet never
            // counts as too small.
            panel->Layout();
            // Without the boxes, the space kept for them is no part of the text's room.
            const bool boxes = viewReadme->IsShown() || runConfigurationTool->IsShown();
            const int needed =
                panel->GetSizer()->GetMinSize().y - (boxes ? 0 : gapBeforeBoxes->GetMinSizeWithBorder().y);
            return panel->GetClientSize().y > 0 && needed > panel->GetClientSize().y;
        });
    else
        message->SetLabelText(messageText);
    // The new line breaks change the label's height, so its cached size is dropped before the two
    // layouts: first the panel's own content, then the page around it.
    message->InvalidateBestSize();
    panel->Layout();
    Layout();
}

void WizardPage_Done::OnMessage(CTaskMessageEvent& event)
{
    const CPackage* package = wizard->GetPackage();
    dialogs::Box box;
    box.caption = FromUtf8(package ? package->GetName() : std::string()) + " Setup";
    box.text = event.text;
    box.buttons = dialogs::Buttons::Ok;
    box.defaultAnswer = dialogs::Answer::Ok;
    box.icon = dialogs::Icon::Exclamation;
    dialogs::Ask(box);
}

// Works on a local copy of the step flags: read first, changed as the plan says, then written back
// as a whole. Going back does nothing.
void WizardPage_Done::OnLeaving(bool forward)
{
    if (!forward)
        return;
    CInstaller* engine = wizard->GetEngine();
    const CPackage* package = wizard->GetPackage();
    bool steps[CInstaller::kStepFlagCount];
    for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
        steps[i] = engine->GetStepFlag(i);

    wizard::DoneFinishState s;
    s.forward = forward;
    s.mode = engine->GetInstallMode();
    s.failed = wizard->GetInstallFailed();
    s.runToolTicked = runConfigurationTool->GetValue();
    // A hidden readme box counts as unticked, whatever value it holds.
    s.viewReadmeTicked = viewReadme->IsShown() && viewReadme->GetValue();
    s.webServerInUse = engine->IsHTTPEnabled();
    s.needsWebServer = engine->NeedsWebServer();
    if (package) {
        s.hasConfigFiles = !package->configFiles.empty();
        s.scriptPath = FromUtf8(package->GetPostInstallScript());
        s.scriptInteractive = package->postInstallInteractive;
        s.scriptAfterConfig = package->postInstallAfterConfig;
    }
    // Read only when it may be shown: the localized text comes from the documents.
    s.readmeTextEmpty = !s.viewReadmeTicked || engine->GetReadmeText().empty();
    const wizard::DoneFinishPlan plan = wizard::PlanDoneFinish(s);

    // After a failed install none of these actions run and the engine's flags stay untouched;
    // saving the settings is decided separately below.
    if (!s.failed) {
        if (plan.requestConfigurationTool)
            wizard->RequestConfigurationTool();
        if (plan.writeReadme)
            OpenReadme();
        if (plan.setScriptRunFlag)
            steps[CInstaller::kStepPostInstallRun] = true;
        // Comes after the run flag is set, so clearing wins: if the plan asked for both,
        // kStepPostInstallRun would end up false.
        if (plan.clearWebSteps) {
            steps[CInstaller::kStepLoadersDone] = false;
            steps[CInstaller::kStepPostInstallRun] = false;
        }
        if (plan.openScript)
            shell::Open(ToUtf8(wizard::PostInstallScriptAddress(engine->GetHTTPURL(), engine->GetPackageFolder(),
                                                                s.scriptPath, engine->GetLocaleName())));
        for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
            engine->SetStepFlag(i, steps[i]);
    }
    if (plan.saveSettings)
        SaveProductSettings();
}

void WizardPage_Done::OpenReadme()
{
    CInstaller* engine = wizard->GetEngine();
    std::string error;
    const std::string path =
        wizard::WriteReadmeFile(wizard::TemporaryFolder(), ToUtf8(engine->GetReadmeText()), &error);
    // An empty path is the sign of failure, with the reason in error; the log gets it and the
    // wizard still finishes.
    if (path.empty()) {
        engine->Log("Readme not shown: " + FromUtf8(error) + "\n");
        return;
    }
    shell::Open(path);
}

void WizardPage_Done::SaveProductSettings()
{
    // Built at the moment of saving, so it is handed the engine with the step flags OnLeaving has
    // just stored. A failed save is logged and does not keep the user on the page.
    CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
    if (!settings.Save())
        wizard->GetEngine()->Log("Could not save the product settings to " + CProductSettings::GetFilePath() + "\n");
}
