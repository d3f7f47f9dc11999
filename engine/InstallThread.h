#pragma once
// One long operation of the installer (an InstallTaskCode) on a detached worker thread.
//
// What the window thread needs to reach while the task runs (stop flag, pause gate, answers,
// the active FTP pool pass, the "ended" signal and the task's own check and rollback
// listeners) lives in a CTaskControl that the engine's task list and the thread share. The
// thread object itself deletes itself when it ends and is never touched from outside.
//
// The thread runs one task: its dispatch (RunTask) hands the task code to the task class of its
// family, each in a file of its own name, and the thread is the ITaskContext (engine/
// TaskContext.h) they run through:
//   engine/RemoteSetupTask.h   CRemoteSetupTask   setup check (2), the web-server test's ping (6)
//   engine/ProbeTask.h         CProbeTask         server capability probe (6)
//   engine/LoaderTask.h        CLoaderTask        loader installation (4)
//   engine/InstallFilesTask.h  CInstallFilesTask  upload (0) and extraction (1) of the package
//   engine/TidyTask.h          CTidyTask          tidy (5) and rollback (3), kept files, the
//                                                 journal an earlier run left
//   engine/ConfigFilesTask.h   CConfigFilesTask   configuration files (8, 9)
//   engine/PostInstallTask.h   CPostInstallTask   post-install script (9, 10)
// The helpers several of them share are in engine/TaskHelpers.h.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <wx/string.h>

#include "engine/PausableThread.h"
#include "engine/TaskContext.h"
#include "platform/DialogSeam.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferControl.h"
#include "transfer/TransferResult.h"

class CInstaller;
class CPackage;
class CPackageLocator;
class CProgressSink;
class CFTPThreadPool;

// The operations a task thread runs.
enum InstallTaskCode {
    TASK_UPLOAD = 0,
    TASK_EXTRACT = 1,
    TASK_SETUP_CHECK = 2,
    TASK_ROLLBACK = 3,
    TASK_LOADERS = 4,
    TASK_TIDY = 5,
    TASK_HTTP_TEST = 6,
    TASK_NOTHING = 7,
    TASK_RETRIEVE_CONFIG = 8,
    TASK_SAVE_CONFIG = 9,
    TASK_POST_INSTALL = 10,
};

// The part of a task that both the window thread and the worker use. Shared between the
// engine's task list and the thread; outlives the thread object.
//
// It is also the control of every transfer the task makes (the task thread names it as its
// thread's control, and the FTP pool passes it on to their workers): a stop ends the transfer
// at once, a pause holds the next request back, and a task that waits inside a transfer
// answers a pause at once. Every report the task sends passes ReportCheckPoint first, so a
// paused task reports nothing until it is resumed and a stopped one reports nothing at all.
class CTaskControl : public CPauseGate, public CTransferControl {
public:
    CTaskControl() = default;

    // Set once by CInstallThread::Start before the thread runs.
    void SetTaskCode(int code) { taskCode.store(code); }
    int GetTaskCode() const { return taskCode.load(); }
    // The task's own thread, named by the thread itself as it starts.
    void BindToThisThread() { taskThread.store(std::this_thread::get_id()); }
    bool OnTaskThread() const { return taskThread.load() == std::this_thread::get_id(); }

    // Window thread: pause, resume and cancel the task; none of them waits long. A pause is
    // handed to the active FTP pool pass when there is one, else it waits (at most
    // CPauseGate::kPauseWait) for the task to stop at a checkpoint or to be somewhere that
    // counts as stopped (a transfer, a question). A cancel sets the task's stop flag, stops the
    // active pool pass without waiting for it, and then waits at most for the bound for the
    // task to end; it returns whether the task ended within it.
    bool PauseTask();
    bool ResumeTask();
    bool CancelTask(std::chrono::milliseconds bound = std::chrono::milliseconds(0));

    // Worker: the gate every report passes. On the task thread a checkpoint (blocks while
    // paused); on a pool worker only the stop flag (the pool holds its own workers). False:
    // the report must not go out.
    bool ReportCheckPoint();
    // Worker: runs write, under the gate's lock, only when the task has not been stopped, so no
    // engine state changes once a cancel has returned. True when it ran. write must be short
    // and must not report, wait or take the gate.
    template <class Write>
    bool WriteIfRunning(Write write)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (StopRequestedLocked())
            return false;
        write();
        return true;
    }

    // CTransferControl, for the task's transfers.
    bool TransferStopRequested() override { return StopRequested(); }
    bool BeforeTransfer() override;
    void TransferBegins() override;
    void TransferEnds() override;

    // Answers: every answer handed to the task is counted, so an answer given while the task
    // was not waiting is consumed by its next question.
    void SetAnswer(int answer);
    // Worker: waits for the next answer; kAnswerStop when the task is stopped meanwhile.
    // Counts as idle for pauses while it waits.
    int WaitAnswer();

    // The measured transfer rate; passed to the active pool, kept for the next one.
    void SetSpeedHint(int kilobytesPerSecond);
    int GetSpeedHint() const { return speedHint.load(); }

    // Worker: the FTP pool pass that is running now. The control shares ownership, so the
    // window thread can call the pool without holding a lock across the call. (A template only
    // so that this header needs no pool header: it is instantiated where the pool is known.)
    template <class Pool>
    void SetActivePool(std::shared_ptr<Pool> pool)
    {
        SetActivePoolWith(std::move(pool), OpsFor<Pool>());
    }
    void ClearActivePool();
    std::shared_ptr<CFTPThreadPool> GetActivePool() const;
    // Cancels the active pool's pass (waits until it has ended) and forgets the pool.
    void CancelActivePool();

    // The task's own listeners. Calls go out under a lock and after a null check, so once a
    // window has cleared its pointer (ForgetListener) no call reaches it any more.
    void SetCheckListener(CCheckListener* listener);
    void SetRollbackListener(CRollbackListener* listener);
    void ForgetCheckListener(CCheckListener* listener);
    void ForgetRollbackListener(CRollbackListener* listener);
    void CheckStep(int step);
    void CheckDone(bool webServerFound);
    void CheckFailed(int replyCode, int transferCode, const std::string& message);
    void FTPCheckPassed();
    void RollbackDone(bool ok);
    bool HasCheckListener() const;

private:
    struct PoolOps {
        void (*pause)(CFTPThreadPool&) = nullptr;
        void (*resume)(CFTPThreadPool&) = nullptr;
        void (*cancel)(CFTPThreadPool&) = nullptr;  // stops the pass and waits for its end
        void (*stop)(CFTPThreadPool&) = nullptr;    // stops the pass without waiting
        void (*speed)(CFTPThreadPool&, int) = nullptr;
    };
    template <class Pool>
    static PoolOps OpsFor()
    {
        PoolOps ops;
        ops.pause = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Pause(); };
        ops.resume = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Resume(); };
        ops.cancel = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Cancel(); };
        ops.stop = [](CFTPThreadPool& p) { static_cast<Pool&>(p).StopFromTask(); };
        ops.speed = [](CFTPThreadPool& p, int kbps) { static_cast<Pool&>(p).SetSpeedHint(kbps); };
        return ops;
    }
    void SetActivePoolWith(std::shared_ptr<CFTPThreadPool> pool, const PoolOps& ops);
    // The active pool and its operations, taken together under the pool lock.
    std::shared_ptr<CFTPThreadPool> TakeActivePool(PoolOps* ops) const;

    std::atomic<int> taskCode{-1};
    std::atomic<int> speedHint{0};
    std::atomic<std::thread::id> taskThread{};

    // Guarded by CPauseGate::mutex.
    int answersPosted = 0;
    int answersTaken = 0;
    int answer = 0;

    mutable std::mutex poolLock;
    std::shared_ptr<CFTPThreadPool> activePool;
    std::shared_ptr<CFTPThreadPool> pausedPool;  // the pool a PauseTask paused, for ResumeTask
    PoolOps poolOps;

    mutable std::recursive_mutex listenerLock;
    CCheckListener* checkListener = nullptr;
    CRollbackListener* rollbackListener = nullptr;
};

// The worker thread of one task, and the task's context: the engine's starters build it, hand
// over the sinks, listeners and contents the task needs, and Start it; it deletes itself when it
// ends.
class CInstallThread : public CPausableThread, public ITaskContext {
public:
    // How long a rollback waits for the tasks that ran before it to end.
    static constexpr std::chrono::milliseconds kPredecessorWait{15000};

    CInstallThread(CInstaller* engine, CPackage* package, CPackageLocator* locator);
    ~CInstallThread() override;

    // Stores the task code, creates the native thread and runs it. False when the thread could
    // not be created; the caller then still owns (and deletes) this object.
    bool Start(int taskCode);

    const std::shared_ptr<CTaskControl>& GetControl() const { return control; }
    int GetTaskCode() const { return control->GetTaskCode(); }

    // Window-thread control, forwarded to the control block (usable only while the caller
    // knows the thread object is alive; the engine goes through the control block instead).
    bool Pause() override { return control->PauseTask(); }
    bool Resume() override { return control->ResumeTask(); }
    bool Cancel() { return control->CancelTask(); }  // does not wait: the caller may be the task
    void SetAnswer(int answer) { control->SetAnswer(answer); }
    void SetSpeedHint(int kilobytesPerSecond) { control->SetSpeedHint(kilobytesPerSecond); }

    // What the starters hand over while building the task, before Start.
    void SetProgressSink(CProgressSink* sink) { progressSink = sink; }
    void SetExtractSink(CExtractSink* sink) { extractSink = sink; }
    void SetDeleteSink(CDeleteProgressSink* sink) { deleteSink = sink; }
    void SetChmodSink(CChmodProgressSink* sink) { chmodSink = sink; }
    void SetCheckListener(CCheckListener* listener) { control->SetCheckListener(listener); }
    void SetRollbackListener(CRollbackListener* listener) { control->SetRollbackListener(listener); }
    void SetConfigContents(const std::vector<wxString>& contents);
    // Runs body in place of the task code's dispatch (the task's reports and listeners stay).
    void SetBody(std::function<void(CInstallThread&)> body) { customBody = std::move(body); }
    // The rollback: the tasks that were running when it was started; it waits (bounded, on its
    // own thread) until they have ended before it reads what they registered.
    void SetPredecessors(std::vector<std::shared_ptr<CTaskControl>> tasks) { predecessors = std::move(tasks); }

    // ---- ITaskContext (engine/TaskContext.h says what each is for) ----
    CTaskEngine& Engine() const override;
    TargetSettings Target() const override;
    CTargetJournal* JournalFor(const TargetSettings& target) override;
    CPackage* Package() const override { return package; }
    CPackageLocator* Locator() const override { return locator; }
    CProgressSink* ProgressSink() const override { return progressSink; }
    CExtractSink* ExtractSink() const override { return extractSink; }
    CDeleteProgressSink* DeleteSink() const override { return deleteSink; }
    CChmodProgressSink* ChmodSink() const override { return chmodSink; }
    const std::vector<wxString>& ConfigContents() const override { return configContents; }
    void Log(const wxString& text) override;
    void ReportStage(int stage) override;
    void ReportProgress(const ProgressFigures& figures) override;
    void ReportStepDone(int code, const wxString& text = wxString()) override;
    void ReportMessage(int code, const wxString& text, bool offerReport = false, bool allowRetry = false,
                       int context = kNoContext) override;
    // Sends a question (a message with allowRetry true) and waits for its answer; kAnswerStop
    // when the task is stopped while it waits. Pauses are acknowledged while it waits.
    int AskQuestion(int code, const wxString& text, bool offerReport = false, int context = kNoContext) override;
    // Shows a message box through the dialog seam (on the window thread) and waits for it.
    // Pauses are acknowledged while it waits; when the task is stopped meanwhile the wait ends
    // with the box's default answer.
    dialogs::Answer AskUser(const dialogs::Box& box) override;
    void CheckStep(int step) override { control->CheckStep(step); }
    void CheckDone(bool webServerFound) override { control->CheckDone(webServerFound); }
    void CheckFailed(int replyCode, int transferCode, const std::string& message) override
    {
        control->CheckFailed(replyCode, transferCode, message);
    }
    void FTPCheckPassed() override { control->FTPCheckPassed(); }
    // True once the task has been cancelled. Does not block.
    bool StopRequested() const override { return control->StopRequested(); }
    // The checkpoint to pass before each pool pass and before each transfer: blocks while the
    // task is paused; false when the task must stop (then start nothing more).
    bool BeforePass() override { return CheckPoint(); }
    // Engine state that a task writes (web address, server capabilities, flags, the package's
    // configuration contents) is written through here: only while the task has not been
    // stopped, so a cancelled task leaves the engine as the cancel found it.
    bool WriteIfRunning(const std::function<void()>& write) override { return control->WriteIfRunning(write); }
    // A pool set after a cancel is cancelled at once (its pass then ends as soon as it starts);
    // one set during a pause starts paused.
    void SetActivePool(std::shared_ptr<CFTPThreadPool> pool) override;
    void ClearActivePool() override { control->ClearActivePool(); }
    const std::shared_ptr<CTaskControl>& Control() const override { return control; }
    void SetRollbackResult(bool ok) override { rollbackResult = ok; }

    // Waits for the next answer handed to this task (see CTaskControl::WaitAnswer).
    int WaitAnswer() { return control->WaitAnswer(); }
    std::shared_ptr<CFTPThreadPool> GetActivePool() const { return control->GetActivePool(); }

protected:
    void Entry() override;
    void OnExit() override;

private:
    // Runs the task code's branch of the dispatch.
    void RunTask(int taskCode);
    // The branches of the dispatch that do more than call one task.
    void RunExtract(bool packageDone);
    void RunHTTPTest();
    void RunSaveConfig();
    // Waits until the predecessors have ended, at most kPredecessorWait; false (and a log line)
    // when one is still running then or this task was stopped meanwhile.
    bool WaitForPredecessors();

    CInstaller* const engine;
    CPackage* const package;
    CPackageLocator* const locator;
    CProgressSink* progressSink = nullptr;
    CExtractSink* extractSink = nullptr;
    CDeleteProgressSink* deleteSink = nullptr;
    CChmodProgressSink* chmodSink = nullptr;
    std::vector<wxString> configContents;
    bool rollbackResult = false;
    std::function<void(CInstallThread&)> customBody;
    std::vector<std::shared_ptr<CTaskControl>> predecessors;
    std::shared_ptr<CTaskControl> control;
};
