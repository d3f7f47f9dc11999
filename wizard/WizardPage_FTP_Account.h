#pragma once
// The FTP account page: the FTP login and the install folder on the server, relative to the
// account's home folder, with the name of the package folder made there. On arrival it shows
// the engine's details; on leaving, in either direction, it hands what the fields hold to the
// engine (the password to its memory only) and logs the address without the login; moving
// forward it refuses a missing user or host, an absolute folder and a port out of range. A
// recorded install lets only the password be typed. Its subtitle asks for the password only
// when a recorded install is used.
//
// Before the wizard may go on, the engine checks the account (folders, uploads, removals,
// overwrite, "SITE chmod"), lays out the server's work folder and looks for the web address of
// the install folder. New details first have what an earlier attempt left on a server removed.
// The page counts the check's steps in its status line, turns a failure into a diagnosis, asks
// before it overwrites an earlier install, and gives the web-address search a bounded time.
//
// Window thread, except the listener slots, which the check's and the rollback's task threads
// call and which only queue events to the page (or set an engine flag).
#include "dialogs/BackgroundWait.h"
#include "dialogs/BusyCursor.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "transfer/TaskListener.h"
#include "wizard/FTPAccountRules.h"
#include "wizard/WizardPage.h"

#include <functional>
#include <mutex>
#include <string>
#include <wx/timer.h>

class CTaskDoneEvent;
class CTaskMessageEvent;
class CTaskStageEvent;

class WizardPage_FTP_Account : public CWizardPage,
                               public CFTPAccountPanelHost,
                               public CCheckListener,
                               public CTaskListener,
                               public CRollbackListener {
public:
    static constexpr int kCheckTimerId = 1;

    explicit WizardPage_FTP_Account(MyWizard* wizard);
    ~WizardPage_FTP_Account() override;

    Wizard_Panel_FTP_Account* GetPanel() const { return panel; }
    bool IsBusy() const { return busyCursor.IsBusy(); }

    void ResetPage();
    void EnableAccountFields(bool enable);

    // CFTPAccountPanelHost.
    wxString GetDialogTitle() const override;
    wxString GetPackageFolder() const override;
    void SetPackageFolder(const wxString& name) override;
    int GetStoredFTPPort() const override;
    void UpdateFolderTexts() override;
    CRunLog* GetRunLog() const override;

    // CCheckListener (the check's task thread).
    void CheckStep(int step) override;
    void CheckDone(bool webServerFound) override;
    void CheckFailed(int replyCode, int transferCode, const std::string& message) override;
    void FTPCheckPassed() override;
    // CTaskListener (any task thread).
    bool StageStarted(int) override { return true; }
    bool Progress(const ProgressFigures&) override { return true; }
    bool StepDone(int code, const wxString& text) override;
    void Message(int, const wxString&, bool, bool, int) override {}
    // CRollbackListener (the rollback's task thread).
    void RollbackDone(bool ok) override;

    // Starts the setup check and returns false, or returns true when no check is needed.
    bool StartCheck();

protected:
    void OnShown(bool forward) override;
    wxWindow* InitialFocus() override;
    // Stores the details; forward, refuses the ones the page cannot go on with.
    bool MayLeave(bool forward) override;

private:
    void FillFieldsFromEngine();
    void Warn(const wxString& text);
    void OnTimer(wxTimerEvent& event);
    void OnStepDone(CTaskDoneEvent& event);
    void OnCheckStep(CTaskStageEvent& event);
    void OnCheckError(CTaskMessageEvent& event);
    // The check's task with its timer (also again, after the clash question's Yes).
    void StartCheckTask();
    void StartTimer();
    void SetStatus(const wxString& text);
    // Back and Next off while a task runs; Cancel stays.
    void KeepOnlyCancel();
    // Runs then on the window thread once the engine's tasks have ended (before first, off the
    // window thread); a wait that outlasts its bound enables Cancel and goes on waiting.
    void AfterTasksEnd(std::function<void()> before, std::function<void()> then);

    Wizard_Panel_FTP_Account* panel = nullptr;
    CBusyCursor busyCursor;
    wxTimer checkTimer;
    CBackgroundWait wait;
    // The time-out and the check's end exclude each other: the timer's state is read and
    // written by the check's task thread and the window thread under this lock.
    std::mutex timerLock;
    wizard::CheckTimer timerState;
    bool checkStarted = false;
    // The details as of the last reset or change; leaving forward with others voids the
    // earlier attempt.
    wizard::FTPDetails recorded;
};
