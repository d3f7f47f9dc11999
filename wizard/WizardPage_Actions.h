#pragma once
// The progress page: it carries out the installation. On arrival it becomes the engine's
// listener and starts the upload (remote install) or the extraction (local install); each
// step-done report starts the next task (loaders, post-install script or tidy) until the tidy
// is done, when the wizard moves on to the done page. Meanwhile it shows the stage, the file
// and the figures, and answers the tasks' errors: "Retry?" questions, the error dialog for the
// loader step, and a silent retry with fewer connections when the FTP server turns some away.
//
// Window thread, except the listener slots, which task threads call and which only queue
// events to the page. Every wait for a task to end runs off the window thread (with the
// buttons disabled) and continues here through CallAfter.
#include "dialogs/BackgroundWait.h"
#include "transfer/TaskListener.h"
#include "wizard/ProgressDisplay.h"
#include "wizard/WizardPage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class CTaskDoneEvent;
class CTaskMessageEvent;
class CTaskProgressEvent;
class CTaskStageEvent;
class Wizard_Panel_Actions;

class WizardPage_Actions : public CWizardPage, public CTaskListener {
public:
    // How long the page waits for a cancelled task to leave the task list before it offers the
    // user the way out (it goes on waiting: nothing new starts beside a running task).
    static constexpr std::chrono::milliseconds kTaskEndWait{30000};

    explicit WizardPage_Actions(MyWizard* wizard);
    ~WizardPage_Actions() override;

    Wizard_Panel_Actions* GetPanel() const { return panel; }

    // CTaskListener: task threads; each only queues an event to the page.
    bool StageStarted(int stage) override;
    bool Progress(const ProgressFigures& figures) override;
    bool StepDone(int code, const wxString& text) override;
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override;

    void StartTidy();
    void StartLoaderInstall();
    void StartPostInstallScript();
    // A box with the text and OK; nothing for an empty text. Returns true.
    bool ShowMessage(const wxString& text);

protected:
    void OnShown(bool forward) override;
    bool MayLeave(bool forward) override;
    wxWindow* InitialFocus() override;

private:
    using Clock = std::chrono::steady_clock;

    void OnStage(CTaskStageEvent& event);
    void OnProgress(CTaskProgressEvent& event);
    void OnStepDone(CTaskDoneEvent& event);
    void OnTaskError(CTaskMessageEvent& event);

    // The failed upload or permission pass: its task is stopped, and once it has left the task
    // list the upload starts again (with fewer connections after a 421, or when the user asks
    // for it), or the install is given up. "Retry?" is asked while the task ends.
    void OnPassFailed(const CTaskMessageEvent& event);
    // Stops the task (resumed first, so that its paused workers see the stop) and waits for
    // the tasks to end, off the window thread, while the page goes on.
    void StopInBackground();
    // Runs then here once that stop has ended (at once when none is under way), with Back and
    // Next disabled meanwhile; as AfterTasksEnd otherwise.
    void AfterStop(std::function<void()> then);
    void OnLoaderError(const CTaskMessageEvent& event);
    // "Retry?" after text; true for Yes.
    bool AskRetry(const wxString& text);
    // The user declined to try again: the install failed; the tidy removes what the install left
    // on the server and then moves on to the done page.
    void GiveUp();
    // Runs before (when given) and then waits until every task now running has ended, both off
    // the window thread and with Back and Next disabled; then runs then here.
    void AfterTasksEnd(std::function<void()> before, std::function<void()> then);
    void SetWizardButtons(bool cancel, bool back, bool next);
    void ResetGauges();
    void Relayout();

    // Progress reports come far more often than a window can show them: the newest one waits
    // here, and at most one event per stage announces it, so the window thread is never
    // flooded. A report belongs to the stage whose event came before it; it is shown only once
    // the page has handled that stage event.
    std::mutex progressLock;
    std::unique_ptr<CTaskProgressEvent> newestProgress;  // progressLock
    unsigned reportStage = 0;      // progressLock: stage events sent by the tasks
    unsigned newestStage = 0;      // progressLock: the stage newestProgress belongs to
    bool progressQueued = false;   // progressLock: an event announces newestProgress
    unsigned queuedStage = 0;      // progressLock: the stage of that event
    unsigned shownStage = 0;       // window thread: stage events handled

    Wizard_Panel_Actions* panel = nullptr;
    int attempts = 0;
    Clock::time_point stageStart;
    Clock::time_point lastMoved;
    int64_t lastOverall = 0;
    // Set while the page leaves by Back after its task has ended: the move is then let through.
    bool leaving = false;
    // Set from the Back until the page is shown again: a step that ends meanwhile starts nothing
    // more, so the run of the folder the user went back from goes no further than it had come.
    bool goingBack = false;
    // The loader step now running was started after the transfer through the server had given
    // up, so it goes through this machine; when it fails too, the install goes on without it.
    bool relayStarted = false;
    // A stop runs in the background (StopInBackground), and what comes after it.
    bool stopPending = false;
    std::function<void()> afterStop;
    CBackgroundWait wait;
};
