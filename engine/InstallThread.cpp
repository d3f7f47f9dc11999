#include "engine/InstallThread.h"
#include "engine/PackageWalk.h"

#include <condition_variable>
#include <thread>
#include <wx/intl.h>

#include "engine/ConfigFilesTask.h"
#include "engine/InstallFilesTask.h"
#include "engine/Installer.h"
#include "engine/LoaderTask.h"
#include "engine/PostInstallTask.h"
#include "engine/ProbeTask.h"
#include "engine/RemoteSetupTask.h"
#include "engine/TidyTask.h"
#include "package/Archive.h"
#include "package/Package.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferInterfaces.h"
#include "upload/FTPThreadPool.h"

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

void CInstallThread::RunTask(int taskCode)
{
    const bool packageDone = engine->GetStepFlag(CInstaller::kStepPackageDone);
    switch (taskCode) {
    case TASK_UPLOAD:
        // Only one archive reader of a kind may be open: the upload takes what a reading ahead
        // queued for it, or stops the reading before it opens its own.
        if (progressSink)
            progressSink->Start();
        if (packageDone || CInstallFilesTask(*this).UploadPackage()) {
            if (progressSink)
                progressSink->Finish();
        }
        break;
    case TASK_EXTRACT:
        RunExtract(packageDone);
        break;
    case TASK_SETUP_CHECK:
        CRemoteSetupTask(*this).TestRemoteSetup();
        break;
    case TASK_ROLLBACK:
        // What a cancelled task registers until it has ended must be rolled back too. When one
        // outlives the bound, the rollback still runs over what it finds.
        WaitForPredecessors();
        if (!StopRequested())
            rollbackResult = CTidyTask(*this).DeleteInstalledFiles();
        break;
    case TASK_LOADERS:
        engine->GetPackageWalk().Stop();
        if (CLoaderTask(*this).CheckLoaders())
            ReportStepDone(stepdone::kLoadersDone);
        break;
    case TASK_TIDY: {
        // The tidy has no checkpoints of its own: a pause meanwhile must not wait for one.
        CIdleScope idle(*control);
        CTidyTask(*this).Tidy();
        ReportStepDone(stepdone::kTidyDone);
        break;
    }
    case TASK_HTTP_TEST:
        RunHTTPTest();
        break;
    case TASK_NOTHING:
        break;
    case TASK_RETRIEVE_CONFIG: {
        // Configuring an earlier install runs no check: the account is first used here, and
        // earlier runs' work folders on it go before the files are fetched.
        CTransferClient cleanup;
        cleanup.Open();
        CTidyTask(*this).RemoveRecordedWorkFolders(cleanup);
        cleanup.Close();
        if (CConfigFilesTask(*this).RetrieveConfigFiles())
            ReportStepDone(stepdone::kConfigRetrieved);
        break;
    }
    case TASK_SAVE_CONFIG:
        RunSaveConfig();
        break;
    case TASK_POST_INSTALL: {
        wxString answer;
        if (CPostInstallTask(*this).RunPostInstallScript(&answer))
            ReportStepDone(stepdone::kPostInstallDone, answer);
        break;
    }
    default:
        Log(wxString::Format("Unknown task %i.\n", taskCode));
        break;
    }
}

void CInstallThread::RunExtract(bool packageDone)
{
    CInstallFilesTask files(*this);
    if (extractSink)
        extractSink->Begin();
    if (!packageDone) {
        const int format = engine->GetPackageFormat();
        if (format != CInstaller::kFormatZip && format != CInstaller::kFormatTarGz) {
            // Nothing could be written: a success here would tell the user the application is
            // there.
            files.ReportUnknownFormat(msgcode::kExtractError);
            return;
        }
        std::unique_ptr<archive> reader = CreateArchive(format);
        if (!reader)
            return;
        const bool ok = files.ExtractPackage(reader.get());
        reader->Close();
        if (!ok)
            return;
    }
    if (extractSink)
        extractSink->End();
}

void CInstallThread::RunHTTPTest()
{
    {
        // The probe's files follow the folder: none stays where the install no longer goes.
        CTransferClient cleanup;
        cleanup.Open();
        CTidyTask(*this).RemoveEarlierPlacePaths(cleanup);
        cleanup.Close();
    }
    int transferCode = 0;
    int responseCode = 0;
    CProbeTask probe(*this);
    if (CRemoteSetupTask(*this).PingTestScript(transferCode, responseCode)) {
        CheckDone(true);
        int lost = kTransferOk;
        probe.ProbeServerCaps(&lost);
        // A server that went away mid-probe is reported as such, not taken as tested.
        if (lost != kTransferOk && !StopRequested())
            ReportMessage(msgcode::kHTTPTestFailed, probe.HTTPTestFailureText(0, lost));
        else
            ReportStepDone(stepdone::kHTTPTestDone);
    } else {
        ReportMessage(msgcode::kHTTPTestFailed, probe.HTTPTestFailureText(responseCode, transferCode));
    }
}

void CInstallThread::RunSaveConfig()
{
    if (!CConfigFilesTask(*this).SaveConfigFiles())
        return;
    if (!package || !package->postInstallAfterConfig) {
        ReportStepDone(stepdone::kConfigSaved);
    } else {
        wxString answer;
        if (CPostInstallTask(*this).RunPostInstallScript(&answer))
            ReportStepDone(stepdone::kConfigSaved, answer);
    }
}

CTaskEngine& CInstallThread::Engine() const { return *engine; }

TargetSettings CInstallThread::Target() const { return engine->GetTargetSettings(); }

CTargetJournal* CInstallThread::JournalFor(const TargetSettings& target) { return engine->JournalFor(target); }

void CInstallThread::SetActivePool(std::shared_ptr<CFTPThreadPool> pool) { control->SetActivePool(std::move(pool)); }

void CInstallThread::Log(const wxString& text) { engine->Log(text); }

void CInstallThread::ReportStage(int stage) { engine->NotifyStage(stage); }

void CInstallThread::ReportProgress(const ProgressFigures& figures) { engine->NotifyProgress(figures); }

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
