// The engine's task threads: pause handshake, cancel, waiting for ended tasks, answers,
// listener swaps, the dispatch of task codes whose bodies report nothing themselves, and the
// transfer progress adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <future>
#include <thread>

#include "engine/InstallThread.h"
#include "engine/ProbeTask.h"
#include "engine/Installer.h"
#include "engine/TransferProgress.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;
using namespace std::chrono_literals;

// Drives the engine's task threads from the test's side and checks when the control calls return
// and which reports come out. Most tests start their own body through StartTaskBody, and tickets
// or answers decide when that body goes on, so the order of events does not rest on timing. Calls
// that block, such as a pause, run on a further thread while the test watches them. Reports go to
// a recording listener that the fixture attaches and detaches. The last tests call the progress
// adapters directly and compare the figures slot by slot.
static ::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

namespace {

// Long enough to show that a blocking call has not returned; never used to wait for success.
constexpr auto kNotYet = 50ms;
// The limit for waits that are expected to succeed. It is long enough for a slow machine and turns
// a deadlock into a failed test instead of a hanging one.
constexpr auto kBound = 10s;

// Gives each test an engine without a package, a listener attached to it, and a looping task whose
// steps the test can let through one at a time.
class EngineTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<CInstaller>(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "2", "");
        engine->SetListener(&listener);
    }
    // The order matters. The listener is detached first, so tasks on their way out report nothing
    // more; then the tasks are cancelled and waited for. Bodies refer to members of this fixture
    // and to the engine, so none may still run when the engine is destroyed.
    void TearDown() override
    {
        engine->SetListener(nullptr);
        engine->CancelAllTasks();
        EXPECT_TRUE(engine->WaitTasksEnded(kBound));
        engine.reset();
    }

    // Starts a body that takes a ticket before each checkpoint and counts the passes.
    void StartLooping(int code = TASK_NOTHING)
    {
        // The body hands out its control through this local promise, which it holds by reference.
        // The get() below waits until the value is set, so the promise is still there when the
        // body uses it and control is valid when the function returns.
        std::promise<std::shared_ptr<CTaskControl>> started;
        auto future = started.get_future();
        ASSERT_TRUE(engine->StartTaskBody(code, [this, &started](CInstallThread& task) {
            started.set_value(task.GetControl());
            for (;;) {
                // A ticket is taken before the checkpoint and the pass is counted after it. So
                // passes counts the checkpoints the body got through, and a body held inside one
                // has used its ticket without raising the count.
                if (!tickets.Take(kBound))
                    return;
                if (!task.CheckPoint())
                    return;
                passes.fetch_add(1);
            }
        }));
        control = future.get();
    }

    // Cancels from another thread (a cancel waits for the task to end) while the body gets
    // the tickets it waits for; returns once the cancel has returned.
    void CancelWhileGiving(int n)
    {
        auto cancel = std::async(std::launch::async, [&] { return engine->CancelTask(); });
        // Tickets may be given once the stop is requested. Given earlier, they would let the body
        // through ordinary checkpoints and raise the count the tests compare.
        while (!control->StopRequested())
            std::this_thread::yield();
        tickets.Give(n);
        ASSERT_EQ(cancel.wait_for(kBound), std::future_status::ready);
    }

    // Waits until a pause asked for on another thread has reached the task's gate.
    bool WaitPauseAsked()
    {
        const auto end = std::chrono::steady_clock::now() + kBound;
        // Asking again and again is needed because PauseTask itself does not return until the
        // worker has answered.
        while (!control->IsPaused()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    bool WaitPasses(int n)
    {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (passes.load() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    DriverFolder folder;
    RecordingListener listener;
    std::unique_ptr<CInstaller> engine;
    Tickets tickets;
    std::atomic<int> passes{0};
    std::shared_ptr<CTaskControl> control;
};

}  // namespace

TEST_F(EngineTask, PauseReturnsOnlyAfterTheWorkersCheckpoint)
{
    StartLooping();
    auto pause = std::async(std::launch::async, [&] { return engine->PauseTask(); });
    ASSERT_TRUE(WaitPauseAsked());
    // The worker still waits for a ticket and has not reached its checkpoint, so the pause has to
    // be pending.
    EXPECT_EQ(pause.wait_for(kNotYet), std::future_status::timeout) << "pause returned before a checkpoint";
    tickets.Give();
    ASSERT_EQ(pause.wait_for(kBound), std::future_status::ready);
    // The worker has used its ticket and now stands inside CheckPoint. The count stays 0 until the
    // resume lets that same checkpoint return.
    EXPECT_EQ(passes.load(), 0) << "the worker went past its checkpoint while paused";

    engine->ResumeTask();
    ASSERT_TRUE(WaitPasses(1));

    // A second pause waits again for the worker's acknowledgement.
    auto again = std::async(std::launch::async, [&] { return engine->PauseTask(); });
    ASSERT_TRUE(WaitPauseAsked());
    EXPECT_EQ(again.wait_for(kNotYet), std::future_status::timeout);
    tickets.Give();
    ASSERT_EQ(again.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(passes.load(), 1);
    engine->ResumeTask();
    ASSERT_TRUE(WaitPasses(2));

    // After a resume later checkpoints pass at once.
    tickets.Give(3);
    // Two passes are done and three tickets are added, which makes five.
    ASSERT_TRUE(WaitPasses(5));

    // This ticket takes the body to a checkpoint that answers "stop", so it is not counted and the
    // total stays at five.
    CancelWhileGiving(1);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(passes.load(), 5);
    EXPECT_EQ(engine->GetTaskCount(), 0u);
}

TEST_F(EngineTask, ASecondPauseWhilePausedReturnsAndOneResumeFreesTheTask)
{
    StartLooping();
    auto pause = std::async(std::launch::async, [&] { return engine->PauseTask(); });
    ASSERT_TRUE(WaitPauseAsked());
    tickets.Give();
    ASSERT_EQ(pause.wait_for(kBound), std::future_status::ready);
    // The worker already stands at its checkpoint, so the second pause has nothing new to wait
    // for.
    ASSERT_EQ(std::async(std::launch::async, [&] { return engine->PauseTask(); }).wait_for(kBound),
              std::future_status::ready);
    EXPECT_EQ(passes.load(), 0);
    // Pauses are not counted: one resume frees the task after two of them.
    engine->ResumeTask();
    ASSERT_TRUE(WaitPasses(1));
    CancelWhileGiving(1);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, PauseOfATaskThatEndsWithoutACheckpointReturns)
{
    // The body has no checkpoint at all, so the pause can be released just by the end of the task.
    // The ticket decides when that is.
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [this](CInstallThread&) { tickets.Take(kBound); }));
    auto pause = std::async(std::launch::async, [&] { return engine->PauseTask(); });
    EXPECT_EQ(pause.wait_for(kNotYet), std::future_status::timeout);
    tickets.Give();
    EXPECT_EQ(pause.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, ControlWithNoTaskDoesNothing)
{
    // Without a task the control calls report success at once, so callers need not ask first
    // whether one is running.
    EXPECT_TRUE(engine->PauseTask());
    EXPECT_TRUE(engine->ResumeTask());
    EXPECT_TRUE(engine->CancelTask());
    engine->AnswerQuestion(1);
    engine->SetSpeedHint(100);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, PauseOfATaskInAStepWithoutCheckpointsReturns)
{
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [this](CInstallThread& task) {
        // While this object lives, the task declares that it will reach no checkpoint for a time,
        // and a pause may return without one. Nothing here waits for the body to get this far, so
        // a pause asked for before or after that moment has to return.
        CIdleScope idle(*task.GetControl());
        tickets.Take(kBound);
    }));
    // Let the body enter its stretch; the pause must not wait for it.
    ASSERT_EQ(std::async(std::launch::async, [&] { return engine->PauseTask(); }).wait_for(kBound),
              std::future_status::ready);
    engine->ResumeTask();
    tickets.Give();
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, CancelStopsARunningTaskAndWaitingEndsWhenItEnds)
{
    std::atomic<bool> started{false};
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [&](CInstallThread& task) {
        started = true;
        while (task.CheckPoint())
            std::this_thread::yield();
    }));
    // The cancel is meant to hit a body that is already running, not one whose thread has yet to
    // begin.
    while (!started)
        std::this_thread::yield();
    EXPECT_EQ(engine->GetTaskCount(), 1u);
    EXPECT_TRUE(engine->CancelTask());
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(engine->GetTaskCount(), 0u);
    // Cancelling again, with the task gone, does nothing.
    EXPECT_TRUE(engine->CancelTask());
}

TEST_F(EngineTask, CancelOfAPausedTaskStopsItAtItsCheckpoint)
{
    StartLooping();
    auto pause = std::async(std::launch::async, [&] { return engine->PauseTask(); });
    ASSERT_TRUE(WaitPauseAsked());
    tickets.Give();
    ASSERT_EQ(pause.wait_for(kBound), std::future_status::ready);
    engine->ResumeTask();
    CancelWhileGiving(5);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    // After the resume, the held checkpoint may return before the cancel reaches it, which counts
    // one pass, or the cancel may come first, which counts none. Both are correct, but a second
    // pass is not.
    EXPECT_LE(passes.load(), 1);
}

TEST_F(EngineTask, WaitForTasksGivesUpAtItsBound)
{
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [this](CInstallThread&) { tickets.Take(kBound); }));
    // The body waits for a ticket, so 20 ms must run out and give false. The task itself is not
    // disturbed and ends normally once it has its ticket.
    EXPECT_FALSE(engine->WaitTasksEnded(20ms));
    tickets.Give();
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, AnswersReachEveryTask)
{
    std::atomic<int> first{-1}, second{-1};
    ASSERT_TRUE(engine->StartTaskBody(TASK_LOADERS, [&](CInstallThread& t) { first = t.AskQuestion(5, "one?"); }));
    ASSERT_TRUE(engine->StartTaskBody(TASK_LOADERS, [&](CInstallThread& t) { second = t.AskQuestion(5, "two?"); }));
    // Both questions have been reported by now, so the single answer below has to serve two tasks.
    ASSERT_TRUE(listener.WaitForCount(2));
    for (const Report& r : listener.Reports()) {
        EXPECT_EQ(r.kind, Report::Message);
        EXPECT_TRUE(r.allowRetry);
        EXPECT_EQ(r.context, kNoContext);
    }
    engine->AnswerQuestion(1);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
}

TEST_F(EngineTask, AnAnswerGivenBeforeTheQuestionIsKeptForIt)
{
    std::atomic<int> got{-1};
    ASSERT_TRUE(engine->StartTaskBody(TASK_LOADERS, [&](CInstallThread& t) {
        // Holds the body back until the answer has been given, so the answer really comes before
        // the wait. It must be stored with the task and not lost because nobody is waiting yet.
        tickets.Take(kBound);
        got = t.WaitAnswer();
    }));
    engine->AnswerQuestion(3);
    tickets.Give();
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(got.load(), 3);
}

TEST_F(EngineTask, PauseDuringAQuestionReturnsAndCancelEndsTheWait)
{
    std::atomic<int> got{-1};
    ASSERT_TRUE(engine->StartTaskBody(TASK_LOADERS, [&](CInstallThread& t) { got = t.AskQuestion(5, "go on?"); }));
    ASSERT_TRUE(listener.WaitForCount(1));
    // The wizard's Cancel pauses first; the task waits for the window thread, so the pause
    // must not wait for a checkpoint.
    ASSERT_EQ(std::async(std::launch::async, [&] { return engine->PauseTask(); }).wait_for(kBound),
              std::future_status::ready);
    engine->ResumeTask();
    engine->CancelTask();
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    // A cancel ends the wait with this value, which lets the body tell it from an answer the user
    // gave.
    EXPECT_EQ(got.load(), kAnswerStop);
}

TEST_F(EngineTask, ACancelBetweenPassesStopsTheNextPass)
{
    std::atomic<bool> secondPass{false};
    ASSERT_TRUE(engine->StartTaskBody(TASK_UPLOAD, [&](CInstallThread& t) {
        // The cancel ends this wait, so the body goes on to BeforePass with the stop already
        // requested, and that call must refuse the pass.
        t.WaitAnswer();  // first pass over, no pool active; a cancel comes now
        if (t.BeforePass())
            secondPass = true;
    }));
    EXPECT_TRUE(engine->CancelTask());  // waits for the end: no pool pass is active
    EXPECT_EQ(engine->GetTaskCount(), 0u);
    EXPECT_FALSE(secondPass.load());
}

TEST_F(EngineTask, NoReportReachesAListenerOnceItIsCleared)
{
    std::atomic<bool> stop{false};
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [&](CInstallThread& t) {
        while (!stop && t.CheckPoint())
            t.ReportStage(stage::kUploadPackage);
    }));
    ASSERT_TRUE(listener.WaitForCount(10));
    // When this returns, no report may be under way to the listener any more, which is why the
    // next line may declare it gone without a pause between them.
    engine->ForgetListener(&listener);
    listener.MarkGone();  // any report from now on fails the test
    const size_t seen = listener.Count();
    // The body keeps reporting during this time, so a listener that was still attached would be
    // called and would fail the test.
    std::this_thread::sleep_for(kNotYet);
    stop = true;
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(listener.Count(), seen);
}

namespace {

// Counts the calls of a setup check and fails the test when one arrives after its window is said
// to be gone. The values are atomic because the calls come from the task's thread.
class RecordingCheck : public CCheckListener {
public:
    void CheckStep(int) override { Bump(); }
    void CheckDone(bool) override { Bump(); }
    void CheckFailed(int, int, const std::string&) override { Bump(); }
    void FTPCheckPassed() override { Bump(); }
    void Bump()
    {
        EXPECT_FALSE(gone.load()) << "check report after the listener was cleared";
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
};

// Keeps the rollback's result until the test asks for it.
class RecordingRollback : public CRollbackListener {
public:
    void RollbackDone(bool ok) override
    {
        std::lock_guard<std::mutex> guard(lock);
        results.push_back(ok);
        cond.notify_all();
    }
    bool WaitResult(bool* ok)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition looks at the stored results, so a report that came before this wait began
        // is found as well.
        if (!cond.wait_for(guard, kBound, [&] { return !results.empty(); }))
            return false;
        *ok = results.front();
        return true;
    }
    std::mutex lock;
    std::condition_variable cond;
    std::vector<bool> results;
};

}  // namespace

TEST_F(EngineTask, ACheckListenerClearedByItsWindowGetsNoMoreCalls)
{
    RecordingCheck check;
    std::atomic<bool> stop{false};
    ASSERT_TRUE(engine->StartTaskBody(
        TASK_SETUP_CHECK,
        [&](CInstallThread& t) {
            while (!stop && t.CheckPoint())
                t.CheckStep(checkstep::kNetworkSettings);
        },
        &check));
    while (check.calls.load() < 10)
        std::this_thread::yield();
    // The same promise as for the main listener: once this returns, no call is running or will
    // follow, and the window may be destroyed.
    engine->ForgetCheckListener(&check);
    check.gone = true;
    std::this_thread::sleep_for(kNotYet);
    stop = true;
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, RollbackResultIsReportedAsTheTaskEnds)
{
    RecordingRollback rollback;
    // The body just stores its result. The listener is called by the engine when the task ends, so
    // the body needs no report of its own.
    ASSERT_TRUE(engine->StartTaskBody(
        TASK_ROLLBACK, [](CInstallThread& t) { t.SetRollbackResult(true); }, nullptr, &rollback));
    bool ok = false;
    ASSERT_TRUE(rollback.WaitResult(&ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, RollbackWaitsOnItsOwnThreadUntilACancelledTaskHasEnded)
{
    // The cancelled task still registers a file on its way out; the rollback must begin only
    // after that, and its start must not hold the window thread meanwhile.
    std::atomic<bool> lateRegistered{false};
    ASSERT_TRUE(engine->StartTaskBody(TASK_UPLOAD, [&](CInstallThread& t) {
        while (t.CheckPoint())
            std::this_thread::yield();
        // Four times 50 ms keeps the cancelled task alive well after the rollback has been asked
        // for, so a rollback that did not wait would finish before the file is registered.
        std::this_thread::sleep_for(4 * kNotYet);
        t.Engine().RegisterCreatedFile("late.php", false);
        lateRegistered = true;
    }));
    engine->CancelAllTasks();  // does not wait
    struct : CRollbackListener {
        std::atomic<bool>* late = nullptr;
        std::promise<bool> sawLate;
        // Records whether the late file was registered at the moment the rollback reports its end;
        // false would mean that the rollback overtook the cancelled task.
        void RollbackDone(bool) override { sawLate.set_value(late->load()); }
    } rollback;
    rollback.late = &lateRegistered;
    std::future<bool> sawLate = rollback.sawLate.get_future();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->StartRollback(&rollback));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_EQ(sawLate.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(sawLate.get());
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
}

TEST_F(EngineTask, SpeedHintsReachEveryTask)
{
    std::atomic<int> hints[2] = {-1, -1};
    // The index is captured by value, because the loop has moved on by the time a body uses it.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(engine->StartTaskBody(TASK_UPLOAD, [&, i](CInstallThread& t) {
            t.WaitAnswer();
            hints[i] = t.GetControl()->GetSpeedHint();
        }));
    // The hint is set while both bodies wait for an answer. Since the answer follows it, they read
    // the new value when they go on.
    engine->SetSpeedHint(250);
    engine->AnswerQuestion(0);
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(hints[0].load(), 250);
    EXPECT_EQ(hints[1].load(), 250);
}

// ---- dispatch of task codes that need no task body ----

TEST_F(EngineTask, TaskSevenDoesNothing)
{
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [](CInstallThread&) {}));
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(EngineTask, UploadWithThePackageAlreadyDoneReportsStageAndDoneOnly)
{
    // With this flag set the upload has nothing left to transfer, so it needs no server. It still
    // reports its stage and its end, because the page that started it waits for them.
    engine->SetStepFlag(CInstaller::kStepPackageDone, true);
    ASSERT_TRUE(engine->StartUpload());
    ASSERT_TRUE(listener.WaitForCount(2));
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, Report::Stage);
    EXPECT_EQ(r[0].code, stage::kUploadPackage);
    EXPECT_EQ(r[1].kind, Report::Done);
    EXPECT_EQ(r[1].code, stepdone::kUploaded);
    EXPECT_TRUE(r[1].text.empty());
}

TEST_F(EngineTask, ExtractWithThePackageAlreadyDoneReportsStageAndDoneOnly)
{
    engine->SetStepFlag(CInstaller::kStepPackageDone, true);
    ASSERT_TRUE(engine->StartExtract());
    ASSERT_TRUE(listener.WaitForCount(2));
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, stage::kExtractPackage);
    EXPECT_EQ(r[1].kind, Report::Done);
    EXPECT_EQ(r[1].code, stepdone::kExtracted);
}

TEST_F(EngineTask, ExtractOfAnUnknownFormatReportsTheStageAndAFailure)
{
    // A progress page waits for step done or an error: the task must not end silently.
    ASSERT_TRUE(engine->StartExtract());
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, Report::Stage);
    EXPECT_EQ(r[0].code, stage::kExtractPackage);
    EXPECT_EQ(r[1].kind, Report::Message);
    EXPECT_EQ(r[1].code, msgcode::kExtractError);
    EXPECT_TRUE(r[1].text.Contains("could not be read")) << r[1].text;
}

TEST_F(EngineTask, FailedWebServerTestTextsByReplyCode)
{
    engine->SetHTTPURL("http://www.example.test/shop/");
    engine->SetPackageFolder("shop");
    // The probe needs a thread object to reach the engine's address and folder, but making the
    // text needs no running thread.
    CInstallThread thread(engine.get(), nullptr, nullptr);  // never started
    CProbeTask probe(thread);
    struct Case {
        int reply;
        const char* contains;
    } cases[] = {
        {500, "A server error (code 500) was encountered"},
        {599, "(code 599)"},
        {403, "The folder 'shop' has been created, but access was denied"},
        {404, "A folder 'shop' has been created, but cannot be located"},
        {401, "ACCESS"},
        {0, "Unable to connect to the host 'www.example.test'"},
        {302, "Please check settings, check whether the server is available"},
    };
    for (const Case& c : cases)
        EXPECT_NE(probe.HTTPTestFailureText(c.reply).Find(c.contains), wxNOT_FOUND) << c.reply;
    // The other replies are looked up as part of a longer text; for 401 the whole result must be
    // this one word.
    EXPECT_EQ(probe.HTTPTestFailureText(401), "ACCESS");
}

// ---- progress adapter ----

TEST_F(EngineTask, TransferProgressReportsCountersAndStopsOnCancel)
{
    // The bases stand for files already finished. With 20 bytes of the current file sent, the
    // overall figure is 100 + 20 = 120 and the byte figure 10 + 20 = 30.
    CTransferProgress& upload = *engine->GetUploadProgress();
    upload.m_overallDoneBase = 100;
    upload.m_bytesBase = 10;
    upload.m_overallTotal = 1000;
    const std::string name = "shop/index.php";
    // The upload adapter takes its figures from the third and fourth arguments, the loader adapter
    // further down from the first two. False tells the transfer to go on.
    EXPECT_FALSE(upload.TransferProgress(0, 0, 50, 20, &name, 3, 7));
    // A file beyond 4 GiB: its figures reach the listener as they are.
    EXPECT_FALSE(upload.TransferProgress(0, 0, 5e9, 4e9, &name, 3, 7));
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, stage::kUploadPackage);
    EXPECT_EQ(r[0].values[0], 20);   // fileDone
    EXPECT_EQ(r[0].values[1], 120);  // overallDone
    EXPECT_EQ(r[0].values[2], 50);   // fileTotal
    EXPECT_EQ(r[0].values[3], 1000);
    EXPECT_EQ(r[0].values[4], 30);   // bytes
    EXPECT_EQ(r[0].values[5], 3);
    EXPECT_EQ(r[0].values[6], 7);
    EXPECT_EQ(r[0].text, "shop/index.php");
    EXPECT_EQ(r[1].values[0], 4000000000);
    EXPECT_EQ(r[1].values[1], 4000000100);
    EXPECT_EQ(r[1].values[2], 5000000000);
    EXPECT_EQ(r[1].values[4], 4000000010);

    // The loader adapter reports overall figures of the download counters only.
    CTransferProgress& loader = *engine->GetLoaderProgress();
    loader.m_overallTotal = 500;
    EXPECT_FALSE(loader.TransferProgress(500, 40, 0, 0, &name, 1, 1));
    const Report last = listener.Reports().back();
    EXPECT_EQ(last.code, stage::kInstallLoaders);
    EXPECT_EQ(last.values[0], 0);
    EXPECT_EQ(last.values[1], 40);
    EXPECT_EQ(last.values[2], 0);
    EXPECT_EQ(last.values[4], 40);

    // Bound to a task: a cancelled task stops the transfer.
    std::atomic<bool> aborted{false};
    ASSERT_TRUE(engine->StartTaskBody(TASK_UPLOAD, [&](CInstallThread& t) {
        t.WaitAnswer();
        // Called on the task's own thread after the cancel has ended the wait, so the adapter sees
        // the stop request and returns true, which ends the transfer. A null name is accepted.
        aborted = engine->GetUploadProgress()->TransferProgress(0, 0, 1, 1, nullptr, 0, 0);
    }));
    engine->CancelTask();
    EXPECT_TRUE(engine->WaitTasksEnded(kBound));
    EXPECT_TRUE(aborted.load());
}

// A pass whose finished files and current file together pass 2^31 bytes: the overall and byte
// figures are the sums, not wrapped or held at 2^31 - 1; a counter the client cannot tell (NaN)
// or a negative one reads as 0.
TEST_F(EngineTask, TransferProgressSumsPast2GiBReachTheListener)
{
    CTransferProgress& upload = *engine->GetUploadProgress();
    // 2^31 is 2147483648, and neither base reaches it alone. With 200000000 bytes added the sums
    // are 2300000000 and 2200000000, which a signed 32-bit value could not hold. In the second
    // call the current file counts as 0, so the bases come through unchanged.
    upload.m_overallDoneBase = 2100000000;
    upload.m_bytesBase = 2000000000;
    upload.m_overallTotal = 3000000000;
    EXPECT_FALSE(upload.TransferProgress(0, 0, 300e6, 200e6, nullptr, 9, 10));
    EXPECT_FALSE(upload.TransferProgress(0, 0, std::nan(""), -5, nullptr, 9, 10));
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    const int64_t expected[][7] = {
        {200000000, 2300000000, 300000000, 3000000000, 2200000000, 9, 10},
        {0, 2100000000, 0, 3000000000, 2000000000, 9, 10},
    };
    for (size_t k = 0; k < 2; ++k)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(r[k].values[i], expected[k][i]) << k << " " << i;
    EXPECT_EQ(upload.m_currentValue, 0);
}

TEST_F(EngineTask, AdapterStartAndFinishReportStageAndStepDone)
{
    engine->GetUploadProgress()->Start();
    engine->GetUploadProgress()->Finish();
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, Report::Stage);
    EXPECT_EQ(r[0].code, 1);
    EXPECT_EQ(r[1].kind, Report::Done);
    EXPECT_EQ(r[1].code, 1);
}

TEST_F(EngineTask, ReportBasesForwardAsTheirTablesSay)
{
    // The engine is the sink for all three kinds of work. Going through a reference to the base
    // picks the intended Progress, as the work code does when it knows nothing but its sink.
    CExtractSink& extract = *engine;
    CDeleteProgressSink& remove = *engine;
    CChmodProgressSink& chmod = *engine;
    extract.Begin();
    EXPECT_TRUE(extract.Progress({0, 1, 2, 3, 4, 0, "a", 5, 6}));
    extract.End();
    remove.StageStarted(3);
    remove.Progress(3, 7, 9, "b", 1, 2);
    chmod.Progress(160, "c", 4, 8);
    const auto r = listener.Reports();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].code, 2);
    // The fifth slot, the byte figure, repeats the overall count of 2, and the last two carry the
    // item numbers 5 and 6.
    const int extractValues[] = {1, 2, 3, 4, 2, 5, 6};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r[1].values[i], extractValues[i]) << i;
    EXPECT_EQ(r[2].kind, Report::Done);
    EXPECT_EQ(r[2].code, 2);
    EXPECT_EQ(r[3].code, 3);
    // Deleting has no figures for a single file, so the first and third slots are 0. The count 7
    // fills both the overall and the byte slot, against a total of 9.
    const int deleteValues[] = {0, 7, 0, 9, 7, 1, 2};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r[4].values[i], deleteValues[i]) << i;
    // The mode change knows one pair of numbers, 4 of 8. It fills the overall slots and the item
    // slots, and 4 also stands in the byte slot. The first argument, 160, is passed on as the
    // report's code.
    const int chmodValues[] = {0, 4, 0, 8, 4, 4, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r[5].values[i], chmodValues[i]) << i;
    EXPECT_EQ(r[5].code, 160);
}
