#include "engine/InstallThread.h"
#include "engine/PackageWalk.h"

#include <condition_variable>
#include <thread>
#include <wx/intl.h>

#include "engine/Installer.h"
#include "package/Archive.h"
#include "package/Package.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferInterfaces.h"

// ---- CTaskControl ----

bool CTaskControl::PauseTask()
{
    {
        std::lock_guard<std::mutex> guard(poolLock);
        if (activePool) {
            // The pool's workers stop at their next transfer callback; its Pause does not block.
            poolOps.pause(*activePool);
            pausedPool = activePool;
            return true;
        }
        // Marked under the pool lock, so a pass that starts now sees the pause and takes it over.
        BeginPause();
    }
    return WaitPauseAcknowledged();
}

bool CTaskControl::ResumeTask()
{
    std::shared_ptr<CFTPThreadPool> pool;
    PoolOps ops;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        pool.swap(pausedPool);
        ops = poolOps;
    }
    if (pool)
        ops.resume(*pool);
    return Resume();
}

bool CTaskControl::CancelTask(std::chrono::milliseconds bound)
{
    RequestStop();
    // The pass is told to stop and not waited for: its workers' transfers end at once, and the
    // task itself waits for them before it goes on.
    PoolOps ops;
    if (std::shared_ptr<CFTPThreadPool> pool = TakeActivePool(&ops))
        ops.stop(*pool);
    // A task that cancels itself (from a report it sends) cannot wait for its own end.
    if (OnTaskThread())
        return false;
    return bound.count() <= 0 || WaitEnded(bound);
}

bool CTaskControl::ReportCheckPoint()
{
    if (OnTaskThread())
        return CheckPoint();
    return !StopRequested();
}

bool CTaskControl::BeforeTransfer()
{
    if (OnTaskThread())
        return CheckPoint();
    return !StopRequested();
}

// Only the task's own thread counts: the pool's workers are held by the pool.
void CTaskControl::TransferBegins()
{
    if (OnTaskThread())
        EnterIdle();
}

void CTaskControl::TransferEnds()
{
    if (OnTaskThread())
        LeaveIdle();
}

void CTaskControl::SetAnswer(int value)
{
    std::lock_guard<std::mutex> guard(mutex);
    answer = value;
    ++answersPosted;
    cond.notify_all();
}

int CTaskControl::WaitAnswer()
{
    std::unique_lock<std::mutex> lock(mutex);
    IdleWait(lock, [&] { return answersPosted > answersTaken; });
    if (answersPosted > answersTaken) {
        ++answersTaken;
        // A cancel wins over an answer that came with it.
        if (!StopRequestedLocked())
            return answer;
    }
    return kAnswerStop;
}

void CTaskControl::SetSpeedHint(int kilobytesPerSecond)
{
    speedHint.store(kilobytesPerSecond);
    PoolOps ops;
    if (std::shared_ptr<CFTPThreadPool> pool = TakeActivePool(&ops))
        ops.speed(*pool, kilobytesPerSecond);
}

void CTaskControl::SetActivePoolWith(std::shared_ptr<CFTPThreadPool> pool, const PoolOps& ops)
{
    std::lock_guard<std::mutex> guard(poolLock);
    poolOps = ops;
    activePool = pool;
    if (!pool)
        return;
    ops.speed(*pool, speedHint.load());
    if (StopRequested()) {
        ops.cancel(*pool);  // not running yet: its pass will end at once
        return;
    }
    // A pause that was asked for just before the pass began holds the pass instead.
    if (IsPaused()) {
        ops.pause(*pool);
        pausedPool = pool;
        AcknowledgePause();
    }
}

void CTaskControl::ClearActivePool()
{
    std::lock_guard<std::mutex> guard(poolLock);
    activePool.reset();
}

std::shared_ptr<CFTPThreadPool> CTaskControl::TakeActivePool(PoolOps* ops) const
{
    std::lock_guard<std::mutex> guard(poolLock);
    *ops = poolOps;
    return activePool;
}

void CTaskControl::CancelActivePool()
{
    PoolOps ops;
    if (std::shared_ptr<CFTPThreadPool> pool = TakeActivePool(&ops)) {
        ops.cancel(*pool);
        ClearActivePool();
    }
}

std::shared_ptr<CFTPThreadPool> CTaskControl::GetActivePool() const
{
    std::lock_guard<std::mutex> guard(poolLock);
    return activePool;
}

void CTaskControl::SetCheckListener(CCheckListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    checkListener = listener;
}

void CTaskControl::SetRollbackListener(CRollbackListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    rollbackListener = listener;
}

void CTaskControl::ForgetCheckListener(CCheckListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (checkListener == listener)
        checkListener = nullptr;
}

void CTaskControl::ForgetRollbackListener(CRollbackListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (rollbackListener == listener)
        rollbackListener = nullptr;
}

bool CTaskControl::HasCheckListener() const
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    return checkListener != nullptr;
}

void CTaskControl::CheckStep(int step)
{
    if (!ReportCheckPoint())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (checkListener)
        checkListener->CheckStep(step);
}

void CTaskControl::CheckDone(bool webServerFound)
{
    if (!ReportCheckPoint())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (checkListener)
        checkListener->CheckDone(webServerFound);
}

void CTaskControl::CheckFailed(int replyCode, int transferCode, const std::string& message)
{
    if (!ReportCheckPoint())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (checkListener)
        checkListener->CheckFailed(replyCode, transferCode, message);
}

void CTaskControl::FTPCheckPassed()
{
    if (!ReportCheckPoint())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (checkListener)
        checkListener->FTPCheckPassed();
}

// The rollback's result goes out even after a stop: it is the end the window waits for.
void CTaskControl::RollbackDone(bool ok)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (rollbackListener)
        rollbackListener->RollbackDone(ok);
}

// ---- CInstallThread ----

CInstallThread::CInstallThread(CInstaller* engine, CPackage* package, CPackageLocator* locator)
    : CPausableThread(std::make_shared<CTaskControl>()),
      engine(engine),
      package(package),
      locator(locator),
      control(std::static_pointer_cast<CTaskControl>(GetGate()))
{
}

CInstallThread::~CInstallThread()
{
    // A pool the body left behind is cancelled (and released with the control's last owner).
    control->CancelActivePool();
}

bool CInstallThread::Start(int taskCode)
{
    control->SetTaskCode(taskCode);
    return Run();
}

void CInstallThread::SetConfigContents(const std::vector<wxString>& contents)
{
    // Deep copies: the window thread keeps its own strings.
    configContents.clear();
    for (const wxString& text : contents)
        configContents.push_back(text.Clone());
}

void CInstallThread::Entry()
{
    control->BindToThisThread();
    // Every transfer this thread makes, and every report, answers to the task's control.
    CTransferControl::Scope scope(control.get());
    if (customBody)
        customBody(*this);
    else if (!StopRequested())
        RunTask(GetTaskCode());
}

void CInstallThread::OnExit()
{
    // Listeners are called only while the task is in the list, so a window that forgot its
    // listener and then waited for the tasks in the list gets no later call.
    if (GetTaskCode() == TASK_ROLLBACK)
        control->RollbackDone(rollbackResult);
    engine->RemoveTask(control.get());
    // The "ended" signal follows when the thread object is gone; after it the engine may be
    // destroyed.
}

bool CInstallThread::WaitForPredecessors()
{
    const auto deadline = std::chrono::steady_clock::now() + kPredecessorWait;
    // The wait counts as stopped for a pause of the rollback itself.
    CIdleScope idle(*control);
    for (const auto& task : predecessors) {
        while (!task->WaitEnded(std::chrono::milliseconds(50))) {
            if (StopRequested())
                return false;
            if (std::chrono::steady_clock::now() >= deadline) {
                Log(wxString::Format("Task %i still running %i ms after the rollback began.\n", task->GetTaskCode(),
                                     static_cast<int>(kPredecessorWait.count())));
                return false;
            }
        }
    }
    return true;
}

void CInstallThread::ReportUnknownFormat(int messageCode)
{
    Log(wxString::Format("Package format %i unknown: nothing installed.\n", engine->GetPackageFormat()));
    ReportMessage(messageCode, _("The package's archive could not be read: it is neither a tar.gz nor a zip "
                                 "archive.\n\nNothing has been installed."));
}

void CInstallThread::RunTask(int taskCode)
{
    const bool packageDone = engine->GetStepFlag(CInstaller::kStepPackageDone);
    switch (taskCode) {
    case TASK_UPLOAD:
        // Only one archive reader of a kind may be open: a reading ahead for a local install
        // goes first.
        engine->GetPackageWalk().Stop();
        if (progressSink)
            progressSink->Start();
        if (packageDone || UploadPackage()) {
            if (progressSink)
                progressSink->Finish();
        }
        break;
    case TASK_EXTRACT: {
        if (extractSink)
            extractSink->Begin();
        if (!packageDone) {
            const int format = engine->GetPackageFormat();
            if (format != CInstaller::kFormatZip && format != CInstaller::kFormatTarGz) {
                // Nothing could be written: a success here would tell the user the
                // application is there.
                ReportUnknownFormat(msgcode::kExtractError);
                break;
            }
            std::unique_ptr<archive> reader = CreateArchive(format);
            if (!reader)
                break;
            const bool ok = ExtractPackage(reader.get());
            reader->Close();
            if (!ok)
                break;
        }
        if (extractSink)
            extractSink->End();
        break;
    }
    case TASK_SETUP_CHECK:
        TestRemoteSetup();
        break;
    case TASK_ROLLBACK:
        // What a cancelled task registers until it has ended must be rolled back too. When one
        // outlives the bound, the rollback still runs over what it finds.
        WaitForPredecessors();
        if (!StopRequested())
            rollbackResult = DeleteInstalledFiles();
        break;
    case TASK_LOADERS:
        engine->GetPackageWalk().Stop();
        if (CheckLoaders())
            ReportStepDone(stepdone::kLoadersDone);
        break;
    case TASK_TIDY: {
        // The tidy has no checkpoints of its own: a pause meanwhile must not wait for one.
        CIdleScope idle(*control);
        Tidy();
        ReportStepDone(stepdone::kTidyDone);
        break;
    }
    case TASK_HTTP_TEST: {
        {
            // The probe's files follow the folder: none stays where the install no longer goes.
            CTransferClient cleanup;
            cleanup.Open();
            RemoveEarlierPlacePaths(cleanup);
            cleanup.Close();
        }
        int transferCode = 0;
        int responseCode = 0;
        if (PingTestScript(transferCode, responseCode)) {
            CheckDone(true);
            int lost = kTransferOk;
            ProbeServerCaps(&lost);
            // A server that went away mid-probe is reported as such, not taken as tested.
            if (lost != kTransferOk && !StopRequested())
                ReportMessage(msgcode::kHTTPTestFailed, HTTPTestFailureText(0, lost));
            else
                ReportStepDone(stepdone::kHTTPTestDone);
        } else {
            ReportMessage(msgcode::kHTTPTestFailed, HTTPTestFailureText(responseCode, transferCode));
        }
        break;
    }
    case TASK_NOTHING:
        break;
    case TASK_RETRIEVE_CONFIG: {
        // Configuring an earlier install runs no check: the account is first used here, and
        // earlier runs' work folders on it go before the files are fetched.
        CTransferClient cleanup;
        cleanup.Open();
        RemoveRecordedWorkFolders(cleanup);
        cleanup.Close();
        if (RetrieveConfigFiles())
            ReportStepDone(stepdone::kConfigRetrieved);
        break;
    }
    case TASK_SAVE_CONFIG:
        if (SaveConfigFiles()) {
            if (!package || !package->postInstallAfterConfig) {
                ReportStepDone(stepdone::kConfigSaved);
            } else {
                wxString answer;
                if (RunPostInstallScript(&answer))
                    ReportStepDone(stepdone::kConfigSaved, answer);
            }
        }
        break;
    case TASK_POST_INSTALL: {
        wxString answer;
        if (RunPostInstallScript(&answer))
            ReportStepDone(stepdone::kPostInstallDone, answer);
        break;
    }
    default:
        Log(wxString::Format("Unknown task %i.\n", taskCode));
        break;
    }
}

wxString CInstallThread::HTTPTestFailureText(int responseCode, int transferCode) const
{
    // A connection was made and nothing came back: saying that none could be made would send
    // the user looking for the wrong fault.
    if (transferCode == kTransferTimedOut)
        return wxString::Format(_("The web server at '%s' did not answer within %i seconds.\n"),
                                engine->GetTargetSettings().GetHTTPHost(), CTransferClient::kHttpSilenceSeconds) +
               _("Please check settings, check whether the server is available,\nand click Next to try again.");
    wxString folder = engine->GetPackageFolder();
    if (folder.empty())
        folder = engine->GetServerWorkDir(false);
    if (responseCode >= 500 && responseCode <= 599)
        return wxString::Format(_("A server error (code %i) was encountered\nwhile testing HTTP settings.\n\n"),
                                responseCode) +
               _("Please check settings, then click Next to try again.");
    if (responseCode == 403)
        return wxString::Format(
                   _("The folder '%s' has been created, but access was denied to the folder\nby the web server.\n\n"),
                   folder) +
               _("Please check folder permissions on the target web server,\nthen click Next to retry.");
    if (responseCode == 404)
        return wxString::Format(_("A folder '%s' has been created, but cannot be located\non the web server.\n\n"),
                                folder) +
               _("Please adjust the URL so that it points to the location\nof the package install folder on the "
                 "web, then click \nNext to retry.");
    if (responseCode == 401)
        return "ACCESS";
    return wxString::Format(_("Unable to connect to the host '%s'\n"), engine->GetTargetSettings().GetHTTPHost()) +
           _("Please check settings, check whether the server is available,\nand click Next to try again.");
}

void CInstallThread::Log(const wxString& text) { engine->Log(text); }

void CInstallThread::ReportStage(int stage) { engine->NotifyStage(stage); }

void CInstallThread::ReportProgress(int stage, int64_t fileDone, int64_t overallDone, int64_t fileTotal,
                                    int64_t overallTotal, int64_t bytesTransferred, const wxString& name,
                                    int fileIndex, int fileCount)
{
    engine->NotifyProgress(stage, fileDone, overallDone, fileTotal, overallTotal, bytesTransferred, name, fileIndex,
                           fileCount);
}

void CInstallThread::ReportStepDone(int code, const wxString& text) { engine->NotifyStepDone(code, text); }

void CInstallThread::ReportMessage(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    engine->NotifyMessage(code, text, offerReport, allowRetry, context);
}

int CInstallThread::AskQuestion(int code, const wxString& text, bool offerReport, int context)
{
    engine->NotifyMessage(code, text, offerReport, true, context);
    return WaitAnswer();
}

namespace {

// One box handed to the dialog seam on a helper thread, so the task can stop waiting for it.
struct PendingBox {
    std::atomic<bool> done{false};
    dialogs::Answer answer = dialogs::Answer::Ok;
};

}  // namespace

dialogs::Answer CInstallThread::AskUser(const dialogs::Box& box)
{
    // A box is a report too: none opens while the task is paused (the exit question may be
    // up), and none once it is stopped.
    if (!control->ReportCheckPoint())
        return box.defaultAnswer;
    auto pending = std::make_shared<PendingBox>();
    std::shared_ptr<CTaskControl> shared = control;
    dialogs::Box copy = box;
    copy.caption = box.caption.Clone();
    copy.text = box.text.Clone();
    // The helper thread holds only shared state: when the task stops waiting, the box may still
    // be answered later on the window thread without touching anything freed.
    std::thread([pending, shared, copy] {
        const dialogs::Answer answer = dialogs::Ask(copy);
        pending->answer = answer;
        pending->done.store(true);
        shared->WakeWaiters();
    }).detach();
    control->WaitIdleUntil([&] { return pending->done.load(); });
    if (!pending->done.load())
        return box.defaultAnswer;
    return pending->answer;
}
