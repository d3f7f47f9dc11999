#include "wizard/WizardPage_FTP_Account.h"

#include "dialogs/Package_Folder_Dialog.h"
#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Intro_Panel.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"
#include "wizard/InstallLocRules.h"
#include "wizard/MyWizard.h"

#include <chrono>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// How long the page waits, off the window thread, for the rollback that ended or the check
// that failed to leave the task list, or a cancelled check to end, before it offers the user
// the way out (the wait goes on: nothing new starts beside a running task).
constexpr std::chrono::milliseconds kTaskEndWait{30000};

// Codes of the page's own done events.

wizard::CheckTimer::Clock Now()
{
    return std::chrono::duration_cast<wizard::CheckTimer::Clock>(std::chrono::steady_clock::now().time_since_epoch());
}

// A recorded install (continued, uninstalled or configured) brings every detail but the
// password, which is never stored.
bool OnlyPasswordTyped(InstallMode mode) { return mode != InstallMode::Fresh; }

void SetFieldEditable(wxTextCtrl* field, bool editable)
{
    field->SetEditable(editable);
    // A field that cannot be typed into takes no caret and no focus frame either.
    field->SetCanFocus(editable);
    field->SetBackgroundColour(wxSystemSettings::GetColour(editable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    field->Refresh();
}

}  // namespace

WizardPage_FTP_Account::WizardPage_FTP_Account(MyWizard* wizard)
    : CWizardPage(wizard, wizard::PageId::FTPAccount), busyCursor(this, wizard), checkTimer(this, kCheckTimerId),
      wait(this)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_FTP_Account(this, 10034);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);
    column->Fit(this);
    RegisterPackageFolderDialog();

    Bind(wxEVT_TIMER, &WizardPage_FTP_Account::OnTimer, this, kCheckTimerId);
    Bind(EVT_TASK_DONE, &WizardPage_FTP_Account::OnStepDone, this, TASKEVT_DONE);
    Bind(EVT_TASK_STAGE, &WizardPage_FTP_Account::OnCheckStep, this, TASKEVT_STAGE);
    Bind(EVT_TASK_MESSAGE, &WizardPage_FTP_Account::OnCheckError, this, TASKEVT_MESSAGE);
}

WizardPage_FTP_Account::~WizardPage_FTP_Account()
{
    checkTimer.Stop();
    CInstaller* engine = wizard->GetEngine();
    if (engine && engine->GetListener() == this)
        engine->SetListener(nullptr);
}

// ---- Listener slots (task threads).

void WizardPage_FTP_Account::CheckStep(int step)
{
    std::lock_guard<std::mutex> guard(timerLock);
    if (!timerState.IsTimedOut())
        QueueTaskEvent(this, CTaskStageEvent(TASKEVT_STAGE, step));
}

void WizardPage_FTP_Account::CheckDone(bool webServerFound)
{
    std::lock_guard<std::mutex> guard(timerLock);
    if (!timerState.CheckReported())
        return;
    wizard->SetWebServerDetected(webServerFound);
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, stepdone::kSetupCheckDone, wxString()));
}

void WizardPage_FTP_Account::CheckFailed(int, int transferCode, const std::string& message)
{
    const wxString text = wizard::CheckFailureText(FromUtf8(message), transferCode, wizard->GetEngine()->GetServerCaps(),
                                                   GetTransferErrorText(transferCode));
    std::lock_guard<std::mutex> guard(timerLock);
    if (timerState.CheckReported())
        QueueTaskEvent(this, CTaskMessageEvent(TASKEVT_MESSAGE, msgcode::kCheckFailed, kNoContext, text));
}

void WizardPage_FTP_Account::FTPCheckPassed() { wizard->GetEngine()->SetCheckFlag(CInstaller::kCheckFTPPassed, true); }

bool WizardPage_FTP_Account::StepDone(int code, const wxString& text)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, code, text));
    return true;
}

void WizardPage_FTP_Account::RollbackDone(bool)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, stepdone::kAccountRollbackDone, wxString()));
}

// ---- The page.

wxString WizardPage_FTP_Account::GetDialogTitle() const { return wizard->GetEngine()->GetDialogTitle(); }

wxString WizardPage_FTP_Account::GetPackageFolder() const { return wizard->GetEngine()->GetPackageFolder(); }

void WizardPage_FTP_Account::SetPackageFolder(const wxString& name) { wizard->GetEngine()->SetPackageFolder(name); }

int WizardPage_FTP_Account::GetStoredFTPPort() const { return wizard->GetEngine()->GetFTPPort(); }

CRunLog* WizardPage_FTP_Account::GetRunLog() const { return wizard->GetEngine()->GetRunLog(); }

wxWindow* WizardPage_FTP_Account::InitialFocus()
{
    return OnlyPasswordTyped(wizard->GetEngine()->GetInstallMode()) ? panel->passwordField : panel->hostField;
}

void WizardPage_FTP_Account::OnShown(bool)
{
    ResetPage();
    FillFieldsFromEngine();
    UpdateFolderTexts();
    const InstallMode mode = wizard->GetEngine()->GetInstallMode();
    header->SetTitles(_("Remote Server Details"), OnlyPasswordTyped(mode)
                                                      ? _("Enter your FTP account password, then click Next to continue.")
                                                      : _("Enter the details of your FTP account and install location"));
}

void WizardPage_FTP_Account::FillFieldsFromEngine()
{
    const CInstaller* engine = wizard->GetEngine();
    panel->hostField->ChangeValue(engine->GetFTPHost());
    panel->SetFolder(engine->GetFTPFolder());
    panel->userField->ChangeValue(engine->GetFTPUser());
    panel->passwordField->ChangeValue(engine->GetFTPPassword());
    panel->portField->ChangeValue(wxString::Format("%i", engine->GetFTPPort()));
}

void WizardPage_FTP_Account::ResetPage()
{
    CInstaller* engine = wizard->GetEngine();
    engine->SetListener(this);
    recorded = wizard::DetailsOf(engine->GetTargetSettings());
    EnableAccountFields(true);
    busyCursor.End();
    checkTimer.Stop();
    {
        std::lock_guard<std::mutex> guard(timerLock);
        timerState.Reset();
    }
    wizard->SetWebServerDetected(false);
    wizard->GetNextButton()->Enable();
    wizard->GetBackButton()->Enable(GetPrev() != nullptr);
    wizard->GetCancelButton()->Enable();
    const bool fresh = !OnlyPasswordTyped(engine->GetInstallMode());
    for (wxTextCtrl* field : {panel->hostField, panel->portField, panel->userField, panel->folderField})
        SetFieldEditable(field, fresh);
    panel->changeButton->Enable(fresh);
    panel->browseButton->Enable(fresh);
    SetStatus(fresh ? _("Click Next to begin uploading, or Cancel to exit this program.") : wxString());
}

void WizardPage_FTP_Account::SetStatus(const wxString& text)
{
    panel->status->SetLabelText(text);
    Layout();
}

void WizardPage_FTP_Account::EnableAccountFields(bool enable)
{
    for (wxTextCtrl* field :
         {panel->passwordField, panel->userField, panel->folderField, panel->hostField, panel->portField})
        SetFieldEditable(field, enable);
    panel->changeButton->Enable(enable);
    panel->browseButton->Enable(enable);
}

void WizardPage_FTP_Account::UpdateFolderTexts()
{
    const CInstaller* engine = wizard->GetEngine();
    const CPackage* package = wizard->GetPackage();
    const wxString name = engine->GetPackageFolder();
    const bool defaultEmpty = !package || package->GetDefaultPackageFolder().empty();
    const bool changeable = package && package->packageFolderChangeable;
    wizard::ShowFolderLabels(*panel, wizard::DecideFolderLabels(name, defaultEmpty, changeable, true));
    Layout();
}

void WizardPage_FTP_Account::Warn(const wxString& text)
{
    dialogs::Tell(GetDialogTitle(), text, dialogs::Icon::Exclamation);
}

bool WizardPage_FTP_Account::MayLeave(bool forward)
{
    CInstaller* engine = wizard->GetEngine();
    const wxString host = Trim(panel->hostField->GetValue());
    const wxString user = Trim(panel->userField->GetValue());
    // Blanks at a password's ends are part of it.
    const wxString password = panel->passwordField->GetValue();
    const wxString folder = panel->GetFolder();
    const std::optional<int> port = wizard::ParseFTPPort(panel->portField->GetValue());

    // Stored in every mode and direction; a port that is not one keeps the engine's.
    engine->SetFTPAccount(host, folder, user, password);
    if (port)
        engine->SetFTPPort(*port);
    engine->Log(wizard::NewFTPDetailsLogLine(engine->GetTargetSettings()));

    if (engine->GetInstallMode() == InstallMode::Configure || !forward)
        return true;
    const wizard::FTPFieldProblem problem = wizard::CheckFTPFields(
        panel->userField->GetValue(), panel->hostField->GetValue(), panel->folderField->GetValue(),
        panel->portField->GetValue());
    if (problem != wizard::FTPFieldProblem::None) {
        Warn(wizard::FTPFieldProblemText(problem));
        return false;
    }

    const wizard::ChangedDetailsDecision changed =
        wizard::DecideChangedDetails(recorded, wizard::DetailsOf(engine->GetTargetSettings()),
                                     OnlyPasswordTyped(engine->GetInstallMode()));
    if (!changed.changed)
        return StartCheck();

    // What an attempt with the earlier details left on a server goes first; the check starts
    // once that rollback has ended. Nothing may be typed or pressed meanwhile.
    recorded = wizard::DetailsOf(engine->GetTargetSettings());
    for (int flag : changed.stepFlagsToClear)
        engine->SetStepFlag(flag, false);
    for (int flag : changed.checkFlagsToClear)
        engine->SetCheckFlag(flag, false);
    engine->NewWorkDirName();
    checkStarted = false;
    {
        std::lock_guard<std::mutex> guard(timerLock);
        timerState.Reset();
    }
    SetStatus(_("Please wait: Removing temporary installation files"));
    EnableAccountFields(false);
    KeepOnlyCancel();
    busyCursor.Begin();
    if (!engine->StartRollback(this))
        ResetPage();
    return false;
}

bool WizardPage_FTP_Account::StartCheck()
{
    CInstaller* engine = wizard->GetEngine();
    {
        std::lock_guard<std::mutex> guard(timerLock);
        if (checkStarted || timerState.IsTimedOut() || engine->GetCheckFlag(CInstaller::kCheckFTPPassed))
            return true;
    }
    checkStarted = true;
    SetStatus(_("Please wait: Checking network settings"));
    busyCursor.Begin();
    KeepOnlyCancel();
    EnableAccountFields(false);
    StartCheckTask();
    return false;
}

void WizardPage_FTP_Account::StartCheckTask()
{
    {
        std::lock_guard<std::mutex> guard(timerLock);
        timerState.Start(Now());
    }
    checkTimer.StartOnce(static_cast<int>(wizard::CheckTimer::kPeriod.count()));
    if (!wizard->GetEngine()->StartSetupCheck(this)) {
        ResetPage();
        checkStarted = false;
    }
}

void WizardPage_FTP_Account::KeepOnlyCancel()
{
    // The exit question stops whatever runs.
    wizard->SetButtonsEnabled(false);
    wizard->GetCancelButton()->Enable();
}

void WizardPage_FTP_Account::OnCheckStep(CTaskStageEvent& event)
{
    SetStatus(wizard::CheckStepStatus(event.stage));
}

void WizardPage_FTP_Account::OnStepDone(CTaskDoneEvent& event)
{
    if (event.code == stepdone::kAccountRollbackDone) {
        // The rollback reports before it leaves the task list: the check starts after it.
        AfterTasksEnd({}, [this] {
            // The check shows its own hourglass.
            busyCursor.End();
            if (wizard->IsRollbackRunning())
                return;
            if (StartCheck()) {
                wizard->SetButtonsEnabled(true);
                wizard->PressNext();
            }
        });
        return;
    }
    if (event.code != stepdone::kSetupCheckDone || wizard->IsRollbackRunning())
        return;
    wizard->GetEngine()->Log(wizard->GetWebServerDetected() ? "HTTP settings detection callback - success.\n"
                                                            : "HTTP settings detection callback - failed.\n");
    checkTimer.Stop();
    busyCursor.End();
    wizard->SetButtonsEnabled(true);
    wizard->PressNext();
}

void WizardPage_FTP_Account::OnCheckError(CTaskMessageEvent& event)
{
    // Once the user chose to exit, the check's end is of no interest.
    if (wizard->IsRollbackRunning())
        return;
    {
        std::lock_guard<std::mutex> guard(timerLock);
        if (timerState.IsTimedOut())
            return;
    }
    CInstaller* engine = wizard->GetEngine();
    if (wizard::IsLinksStopMessage(event.text)) {
        // The user answered the check's question about links with stop: nothing was changed.
        ResetPage();
        checkStarted = false;
        return;
    }
    if (!wizard::IsClashMessage(event.text)) {
        Warn(event.text + "\n\n" + _("Please check settings then click Next to try again."));
        ResetPage();
        checkStarted = false;
        return;
    }
    busyCursor.End();
    dialogs::Box box;
    box.caption = GetDialogTitle();
    box.text = wizard::ClashQuestionText(engine->GetPackageFolder());
    box.buttons = dialogs::Buttons::YesNo;
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    const bool overwrite = dialogs::Ask(box) == dialogs::Answer::Yes;
    checkStarted = false;
    if (!overwrite) {
        ResetPage();
        return;
    }
    // The next check leaves out the clash test. It starts once the check that asked has gone.
    engine->SetCheckFlag(CInstaller::kCheckOverwriteAllowed, true);
    checkStarted = true;
    busyCursor.Begin();
    checkTimer.Stop();
    AfterTasksEnd({}, [this] {
        if (!wizard->IsRollbackRunning())
            StartCheckTask();
    });
}

void WizardPage_FTP_Account::AfterTasksEnd(std::function<void()> before, std::function<void()> then)
{
    wait.StartAfterTasks(wizard->GetEngine(), kTaskEndWait, std::move(before), std::move(then),
                         [this] { wizard->GetCancelButton()->Enable(); });
}

void WizardPage_FTP_Account::OnTimer(wxTimerEvent&)
{
    CInstaller* engine = wizard->GetEngine();
    // The user chose to exit: the exit stops the check and undoes what it made.
    if (wizard->IsRollbackRunning())
        return;
    wizard::CheckTimer::Expiry expiry;
    wizard::CheckTimer::Clock left{0};
    {
        std::lock_guard<std::mutex> guard(timerLock);
        const wizard::CheckTimer::Clock now = Now();
        expiry = timerState.Tick(now, engine->GetCheckFlag(CInstaller::kCheckFTPPassed));
        if (expiry == wizard::CheckTimer::Expiry::None && timerState.GetState() == wizard::CheckTimer::State::Waiting)
            left = timerState.DueAt() - now;
    }
    switch (expiry) {
    case wizard::CheckTimer::Expiry::None:
        // A tick a little ahead of the period waits for the rest of it.
        if (left.count() > 0)
            checkTimer.StartOnce(static_cast<int>(left.count()));
        return;
    case wizard::CheckTimer::Expiry::Restart:
        checkTimer.StartOnce(static_cast<int>(wizard::CheckTimer::kPeriod.count()));
        return;
    case wizard::CheckTimer::Expiry::Stop:
        checkTimer.Stop();
        return;
    case wizard::CheckTimer::Expiry::CancelCheck:
        break;
    }
    // The FTP part passed a period ago and the web-address search still runs: the page goes on
    // without an address, once the cancelled check has left the task list (the web-server page
    // must not store an address while the check may still write one).
    checkTimer.Stop();
    engine->Log("HTTP settings detection timed out.\n");
    if (engine->GetListener() == this)
        engine->SetListener(nullptr);
    AfterTasksEnd([engine] { engine->CancelTask(); },
                  [this] {
                      {
                          std::lock_guard<std::mutex> guard(timerLock);
                          if (!timerState.CheckLeft() || wizard->IsRollbackRunning())
                              return;
                      }
                      busyCursor.End();
                      wizard->SetButtonsEnabled(true);
                      wizard->PressNext();
                  });
}
