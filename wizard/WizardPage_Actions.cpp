#include "wizard/WizardPage_Actions.h"

#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Intro_Panel.h"
#include "panels/Wizard_Panel_Actions.h"
#include "platform/DialogSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "wizard/MyWizard.h"
#include "wizard/ProgressPageRules.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

WizardPage_Actions::WizardPage_Actions(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Actions), wait(this)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Actions(this, 10040, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER);
    header = panel->header;
    column->Add(panel, 1, wxGROW | wxALL, 0);
    column->Fit(this);

    Bind(EVT_TASK_PROGRESS, &WizardPage_Actions::OnProgress, this, TASKEVT_PROGRESS);
    Bind(EVT_TASK_MESSAGE, &WizardPage_Actions::OnTaskError, this, TASKEVT_MESSAGE);
    Bind(EVT_TASK_DONE, &WizardPage_Actions::OnStepDone, this, TASKEVT_DONE);
    Bind(EVT_TASK_STAGE, &WizardPage_Actions::OnStage, this, TASKEVT_STAGE);
}

WizardPage_Actions::~WizardPage_Actions()
{
    // Nothing may report to this page once it is gone.
    CInstaller* engine = wizard->GetEngine();
    if (engine && engine->GetListener() == this)
        engine->SetListener(nullptr);
}

// ---- Listener slots (task threads).

bool WizardPage_Actions::StageStarted(int stageCode)
{
    std::lock_guard<std::mutex> hold(progressLock);
    ++reportStage;
    // What the last stage reported and the window has not shown yet is of no use now.
    newestProgress.reset();
    QueueTaskEvent(this, CTaskStageEvent(TASKEVT_STAGE, stageCode));
    return true;
}

bool WizardPage_Actions::Progress(const ProgressFigures& figures)
{
    CTaskProgressEvent event(TASKEVT_PROGRESS);
    event.stage = figures.stage;
    event.fileDone = figures.fileDone;
    event.overallDone = figures.overallDone;
    event.fileTotal = figures.fileTotal;
    event.overallTotal = figures.overallTotal;
    event.bytesTransferred = figures.bytesTransferred;
    event.name = figures.name;
    event.fileIndex = figures.fileIndex;
    event.fileCount = figures.fileCount;
    std::lock_guard<std::mutex> hold(progressLock);
    newestProgress = std::make_unique<CTaskProgressEvent>(event);
    newestStage = reportStage;
    if (!progressQueued || queuedStage != reportStage) {
        progressQueued = true;
        queuedStage = reportStage;
        QueueTaskEvent(this, event);
    }
    return true;
}

bool WizardPage_Actions::StepDone(int code, const wxString& text)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, code, text));
    return true;
}

void WizardPage_Actions::Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    QueueTaskMessage(this, code, text, offerReport, allowRetry, context);
}

// ---- Arrival and departure.

void WizardPage_Actions::OnShown(bool)
{
    // The library relabels Next on every page; the disabled button goes on saying what was
    // pressed until the install moves on to the last page.
    wizard->GetNextButton()->SetLabel(_("Install"));
    CInstaller* engine = wizard->GetEngine();
    engine->SetCheckFlag(CInstaller::kCheckServerTransferGaveUp, false);
    attempts = 0;
    leaving = false;
    goingBack = false;
    relayStarted = false;
    for (wxWindow* child : panel->GetChildren())
        child->Enable();
    for (wxStaticText* text : {panel->taskText, panel->fileText, panel->speedText, panel->currentFileFigures,
                               panel->overallFigures})
        text->SetLabel(wxString());
    ResetGauges();
    wizard->GetNextButton()->Disable();
    engine->SetListener(this);
    if (engine->IsRemoteInstall())
        engine->StartUpload();
    else
        engine->StartExtract();
}

bool WizardPage_Actions::MayLeave(bool forward)
{
    if (forward || leaving) {
        leaving = false;
        return true;
    }
    CInstaller* engine = wizard->GetEngine();
    goingBack = true;
    if (engine->GetTaskCount() == 0)
        return true;
    // The task is stopped and the page left only once it has ended, so that nothing it still
    // does can reach the pages before this one.
    AfterTasksEnd(
        [engine] { engine->CancelTask(); },
        [this] {
            SetWizardButtons(true, true, true);
            leaving = true;
            wizard->ShowPage(GetPrev(), false);
        });
    return false;
}

wxWindow* WizardPage_Actions::InitialFocus() { return wizard->GetCancelButton(); }

// ---- Reports.

void WizardPage_Actions::OnStage(CTaskStageEvent& event)
{
    const int code = event.stage;
    {
        std::lock_guard<std::mutex> hold(progressLock);
        ++shownStage;
    }
    stageStart = Clock::now();
    lastMoved = stageStart;
    lastOverall = 0;
    wizard->SetStageCode(code);
    Wizard_Panel_Actions& p = *panel;
    auto disable = [](std::initializer_list<wxWindow*> windows) {
        for (wxWindow* w : windows)
            w->Disable();
    };
    switch (code) {
    case stage::kUploadPackage:
    case stage::kExtractPackage:
        // A pass started again after the loaders or the permissions had their turn shows its
        // figures again.
        for (wxWindow* child : p.GetChildren())
            child->Enable();
        ResetGauges();
        p.currentFileLabel->SetLabel(_("Current File:"));
        p.overallLabel->SetLabel(_("Overall Progress:"));
        if (code == stage::kUploadPackage) {
            p.elapsedText->SetLabel(wxString());
            p.remainingText->SetLabel(_("Calculating..."));
            p.taskText->SetLabel(_("Transferring Package"));
            p.fileLabel->SetLabel(_("Step:"));
            p.fileText->SetLabel(_("Connecting to server"));
        } else {
            p.taskText->SetLabel(_("Unpacking files"));
        }
        break;
    case stage::kRemoveRemote:
    case stage::kRemoveLocal:
        disable({p.speedLabel, p.speedText, p.elapsedLabel, p.elapsedText, p.remainingLabel, p.remainingText,
                 p.currentFileFigures, p.fileGauge, p.currentFileLabel});
        p.fileGauge->SetValue(0);
        wizard->GetCancelButton()->Enable();
        p.overallGauge->SetValue(0);
        p.fileText->SetLabel(_("Connecting to server"));
        p.taskText->SetLabel(_("Removing partial installation"));
        break;
    case stage::kInstallLoaders:
        attempts = 0;
        p.taskText->SetLabel(_("Installing Velmora Loaders"));
        p.fileLabel->SetLabel(_("Step:"));
        p.fileText->SetLabel(wxString());
        for (wxStaticText* text : {p.speedText, p.elapsedText, p.remainingText, p.currentFileFigures,
                                   p.overallFigures})
            text->SetLabel(wxString());
        disable({p.speedText, p.speedLabel, p.elapsedText, p.elapsedLabel, p.remainingText, p.remainingLabel,
                 p.currentFileFigures, p.fileGauge, p.currentFileLabel});
        ResetGauges();
        break;
    case stage::kLoaderAttempt: {
        const wxString suffix = attempts > 0 ? wxString::Format(_(" (attempt %i)"), attempts + 1) : wxString();
        ++attempts;
        p.taskText->SetLabel(_("Installing Velmora Loaders") + suffix);
        break;
    }
    case stage::kConnectLoaderService:
        p.fileText->SetLabel(_("Establishing connection to Velmora"));
        break;
    case stage::kServerToServer:
        ResetGauges();
        p.fileText->SetLabel(_("Transferring Loaders from Velmora to target server"));
        break;
    case stage::kDownloadLoaders:
        ResetGauges();
        p.overallLabel->SetLabel(_("Download Progress:"));
        p.fileText->SetLabel(_("Downloading Loaders to local machine"));
        break;
    case stage::kUploadLoaders:
        ResetGauges();
        p.overallLabel->SetLabel(_("Upload Progress:"));
        p.fileText->SetLabel(_("Uploading Loaders to target server"));
        break;
    case stage::kSetPermissions:
        for (wxStaticText* text : {p.speedText, p.elapsedText, p.remainingText})
            text->SetLabel(wxString());
        disable({p.speedText, p.speedLabel, p.elapsedText, p.elapsedLabel, p.remainingText, p.remainingLabel,
                 p.currentFileFigures, p.fileGauge, p.currentFileLabel});
        ResetGauges();
        p.taskText->SetLabel(_("Setting package file and folder permissions"));
        break;
    default:
        break;
    }
    Relayout();
}

void WizardPage_Actions::OnProgress(CTaskProgressEvent&)
{
    std::unique_ptr<CTaskProgressEvent> newest;
    {
        std::lock_guard<std::mutex> hold(progressLock);
        // A report of a stage whose event is still on its way waits for the event after it.
        if (!newestProgress || newestStage != shownStage)
            return;
        newest = std::move(newestProgress);
        progressQueued = false;
    }
    const CTaskProgressEvent& event = *newest;
    const Clock::time_point now = Clock::now();
    wizard::ProgressReport r;
    r.stage = event.stage;
    r.fileDone = event.fileDone;
    r.overallDone = event.overallDone;
    r.bytesTransferred = event.bytesTransferred;
    r.fileTotal = event.fileTotal;
    r.overallTotal = event.overallTotal;
    r.name = event.name;
    r.fileIndex = event.fileIndex;
    r.fileCount = event.fileCount;
    wizard::ProgressHistory history;
    history.sinceStageStart = SecondsBetween(stageStart, now);
    history.sinceMoved = SecondsBetween(lastMoved, now);
    history.lastOverall = lastOverall;
    const wizard::ProgressView v = wizard::BuildProgressView(r, history);

    Wizard_Panel_Actions& p = *panel;
    if (v.speedHint >= 0)
        wizard->GetEngine()->SetSpeedHint(v.speedHint);
    if (v.setFileText)
        p.fileText->SetLabelText(v.fileText);
    p.elapsedText->SetLabel(v.elapsed);
    if (!v.progressed) {
        if (v.stalled) {
            p.speedText->SetLabel(v.speed);
            p.remainingText->SetLabel(v.remaining);
        }
        Relayout();
        return;
    }
    p.fileGauge->SetValue(v.filePosition);
    p.overallGauge->SetValue(v.overallPosition);
    p.speedText->SetLabel(v.speed);
    p.remainingText->SetLabel(v.remaining);
    p.currentFileFigures->SetLabel(v.fileFigures);
    p.overallFigures->SetLabel(v.overallFigures);
    if (v.setCounter)
        p.fileLabel->SetLabelText(v.counterText);
    if (r.overallDone != lastOverall)
        lastMoved = now;
    lastOverall = r.overallDone;
    Relayout();
}

void WizardPage_Actions::OnStepDone(CTaskDoneEvent& event)
{
    // Once the user chose to exit, the rollback removes the install: nothing more is started.
    if (wizard->IsRollbackRunning())
        return;
    const CPackage* package = wizard->GetPackage();
    // After a Back nothing more starts: not a later step of this folder's install, nor the move
    // to the last page from whatever page is current by then.
    const wizard::StepDoneDecision d =
        wizard::DecideStepDone(event.code, package && package->postInstallAfterConfig, goingBack);
    CInstaller* engine = wizard->GetEngine();
    if (d.stepFlag >= 0)
        engine->SetStepFlag(d.stepFlag, true);
    switch (d.next) {
    case wizard::NextStep::Loaders:
        StartLoaderInstall();
        break;
    case wizard::NextStep::PostInstallScript:
        StartPostInstallScript();
        break;
    case wizard::NextStep::Tidy:
        if (d.showAnswer)
            ShowMessage(event.text);
        StartTidy();
        break;
    case wizard::NextStep::DonePage:
        SetWizardButtons(true, false, true);
        wizard->PressNext();
        break;
    case wizard::NextStep::Nothing:
        break;
    }
    ResetGauges();
}

void WizardPage_Actions::OnTaskError(CTaskMessageEvent& event)
{
    CInstaller* engine = wizard->GetEngine();
    if (wizard->IsRollbackRunning() && event.code != msgcode::kTempFilesLeft) {
        // A task that the exit stopped has nothing left to ask: it is not tried again.
        if (event.allowRetry)
            engine->AnswerQuestion(kAnswerStop);
        return;
    }
    switch (event.code) {
    case msgcode::kPackageOpenFailed:
        if (AskRetry(_("Error uploading file to FTP server:\n") + event.text + "\n"))
            AfterTasksEnd({}, [this, engine] {
                SetWizardButtons(true, true, false);
                engine->StartUpload();
            });
        else
            GiveUp();
        break;
    case msgcode::kExtractError:
        SetWizardButtons(false, false, false);
        if (AskRetry(event.text + "\n"))
            AfterTasksEnd({}, [this, engine] {
                SetWizardButtons(true, true, false);
                engine->StartExtract();
            });
        else
            GiveUp();
        break;
    case msgcode::kLoaders:
        OnLoaderError(event);
        break;
    case msgcode::kUploadPassFailed:
    case msgcode::kPermissionPassFailed:
        OnPassFailed(event);
        break;
    default:
        dialogs::Tell(engine->GetDialogTitle(), event.text, dialogs::Icon::Exclamation);
        break;
    }
}

void WizardPage_Actions::OnPassFailed(const CTaskMessageEvent& event)
{
    CInstaller* engine = wizard->GetEngine();
    const int code = event.code;
    const wxString text = event.text;
    const int connections = engine->UsesSeveralConnections() ? engine->GetConnectionCount() : 1;
    const wizard::PassFailureDecision d = wizard::DecidePassFailure(code, text, connections);
    if (d.retryWithConnections > 0) {
        // The pool holds its workers paused while the error is shown: resumed, they see the stop.
        AfterTasksEnd(
            [engine] {
                engine->ResumeTask();
                engine->CancelTask();
            },
            [this, engine, text, connections, d] {
                engine->Log("FTP error:" + text + (text.EndsWith("\n") ? "" : "\n") +
                            wxString::Format("Too many FTP connections (%i)... silently dropping to %i connections\n",
                                             connections, d.retryWithConnections));
                engine->SetConnectionCount(d.retryWithConnections);
                SetWizardButtons(true, true, false);
                engine->StartUpload();
            });
        return;
    }
    // The question comes at once: the stopped pool's workers end meanwhile (a stalled
    // connection can take a while to let go), and what the answer starts waits for them.
    StopInBackground();
    wxString question = text + "\n";
    if (code == msgcode::kPermissionPassFailed)
        question = _("An error was encountered while setting permissions on the FTP server.\n") +
                   _("The server returned the following response:\n\n") + question;
    if (AskRetry(question)) {
        AfterStop([this, engine] {
            SetWizardButtons(true, true, false);
            engine->StartUpload();
        });
    } else {
        GiveUp();
    }
}

void WizardPage_Actions::StopInBackground()
{
    CInstaller* engine = wizard->GetEngine();
    afterStop = nullptr;
    stopPending = wait.StartAfterTasks(
        engine, kTaskEndWait,
        [engine] {
            engine->ResumeTask();
            engine->CancelTask();
        },
        [this] {
            stopPending = false;
            std::function<void()> then = std::move(afterStop);
            afterStop = nullptr;
            if (then)
                then();
        },
        [this] { wizard->GetCancelButton()->Enable(); });
}

void WizardPage_Actions::AfterStop(std::function<void()> then)
{
    if (!stopPending) {
        AfterTasksEnd({}, std::move(then));
        return;
    }
    SetWizardButtons(true, false, false);
    wizard->GetBusyCursor().Begin();
    afterStop = [this, then = std::move(then)] {
        wizard->GetBusyCursor().End();
        if (!wizard->IsRollbackRunning())
            then();
    };
}

void WizardPage_Actions::OnLoaderError(const CTaskMessageEvent& event)
{
    CInstaller* engine = wizard->GetEngine();
    SetWizardButtons(false, false, false);
    const bool ended = event.text == "SKIP" || wizard->ShowError(event);
    if (event.context != kNoContext) {
        // The helper page is opened as a page of the user's own site: no login in the address.
        shell::Open(ToUtf8(engine->GetTargetSettings().WithoutHTTPLogin().GetLoaderHelperURL()));
    }
    if (!ended) {
        // Retry: the waiting task goes on.
        SetWizardButtons(true, false, false);
        return;
    }
    AfterTasksEnd({}, [this, engine] {
        // The task gave up on the transfer through the server itself: the loaders go through
        // this machine instead, once; when that fails too the install ends without them.
        if (engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp) && !relayStarted) {
            SetWizardButtons(true, true, false);
            StartLoaderInstall();
        } else {
            wizard->SetInstallFailed(true);
            SetWizardButtons(true, false, false);
            StartTidy();
        }
    });
}

bool WizardPage_Actions::AskRetry(const wxString& text)
{
    dialogs::Box box;
    box.caption = wizard->GetEngine()->GetDialogTitle();
    box.text = text + _("Retry?");
    box.buttons = dialogs::Buttons::YesNo;
    // Unanswered, the install gives up rather than trying again for ever.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Exclamation;
    return dialogs::Ask(box) == dialogs::Answer::Yes;
}

void WizardPage_Actions::GiveUp()
{
    wizard->SetInstallFailed(true);
    AfterStop([this] {
        SetWizardButtons(true, false, false);
        StartTidy();
    });
}

void WizardPage_Actions::AfterTasksEnd(std::function<void()> before, std::function<void()> then)
{
    CInstaller* engine = wizard->GetEngine();
    // Cancel stays: the exit stops whatever still runs, and what follows the wait sees it.
    SetWizardButtons(true, false, false);
    wizard->GetBusyCursor().Begin();
    // A task that outlasts the bound keeps everything else waiting, but never the user's way out.
    auto offerExit = [this] { wizard->GetCancelButton()->Enable(); };
    if (!wait.StartAfterTasks(
            engine, kTaskEndWait, std::move(before),
            [this, then] {
                wizard->GetBusyCursor().End();
                if (!wizard->IsRollbackRunning())
                    then();
            },
            offerExit))
        wizard->GetBusyCursor().End();
}

// ---- The next steps.

void WizardPage_Actions::StartTidy()
{
    // The tidy finishes the install where it stands (after a finished install it lets go of the
    // files it replaced): nothing of it can be gone back from, and a Back that stopped it would
    // leave that half done. Cancel stays, as the way out.
    wizard->GetBackButton()->Disable();
    Wizard_Panel_Actions& p = *panel;
    p.taskText->SetLabel(_("Removing temporary files"));
    for (wxStaticText* text : {p.fileText, p.speedText, p.elapsedText, p.remainingText})
        text->SetLabel(wxString());
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             p.fileText, p.fileLabel, p.speedText, p.speedLabel, p.elapsedText, p.elapsedLabel, p.remainingText,
             p.remainingLabel, p.currentFileFigures, p.fileGauge, p.currentFileLabel, p.overallFigures,
             p.overallGauge, p.overallLabel})
        w->Disable();
    ResetGauges();
    Relayout();
    wizard->GetEngine()->StartTidy();
}

void WizardPage_Actions::StartLoaderInstall()
{
    CInstaller* engine = wizard->GetEngine();
    relayStarted = engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp);
    engine->StartLoaderInstall();
}

void WizardPage_Actions::StartPostInstallScript() { wizard->GetEngine()->StartPostInstallScript(); }

bool WizardPage_Actions::ShowMessage(const wxString& text)
{
    if (!text.empty()) {
        dialogs::Box box;
        box.caption = wizard->GetEngine()->GetDialogTitle();
        box.text = text;
        box.centred = true;
        dialogs::Ask(box);
    }
    return true;
}

// ---- Helpers.

void WizardPage_Actions::SetWizardButtons(bool cancel, bool back, bool next)
{
    wizard->GetCancelButton()->Enable(cancel);
    wizard->GetBackButton()->Enable(back && GetPrev() != nullptr);
    wizard->GetNextButton()->Enable(next);
}

void WizardPage_Actions::ResetGauges()
{
    panel->fileGauge->SetValue(0);
    panel->overallGauge->SetValue(0);
}

void WizardPage_Actions::Relayout() { panel->Layout(); }
