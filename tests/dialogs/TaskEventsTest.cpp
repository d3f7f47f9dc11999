// Worker report events posted from worker threads to a window, handled on the window thread
// with every field intact; and a worker's question answered on the window thread through the
// dialog seam. Runs on an Xvfb display of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "dialogs/BackgroundWait.h"
#include "dialogs/TaskEvents.h"
#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "platform/DialogSeam.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/rig/OwnDisplay.h"

namespace {

const wxString kName = wxString::FromUTF8("Pr\xc3\xbc" "fung/\xe6\x97\xa5\xe6\x9c\xac.php");

// Runs the window thread's event loop until done() or the watchdog fires.
bool RunUntil(const std::function<bool()>& done, int watchdogMs = 10000)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const wxLongLong end = wxGetLocalTimeMillis() + watchdogMs;
    while (!done()) {
        if (wxGetLocalTimeMillis() > end)
            return false;
        while (loop.Pending())
            loop.Dispatch();
        loop.ProcessIdle();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(1);
    }
    return true;
}

class Page : public wxFrame {
public:
    explicit Page(wxWindow* parent) : wxFrame(parent, wxID_ANY, "page")
    {
        Bind(EVT_TASK_STAGE, &Page::OnStage, this, TASKEVT_STAGE);
        Bind(EVT_TASK_PROGRESS, &Page::OnProgress, this, TASKEVT_PROGRESS);
        Bind(EVT_TASK_DONE, &Page::OnDone, this, TASKEVT_DONE);
        Bind(EVT_TASK_MESSAGE, &Page::OnMessage, this, TASKEVT_MESSAGE);
    }
    void OnStage(CTaskStageEvent& e)
    {
        EXPECT_TRUE(wxThread::IsMain());
        stage = e.stage;
        ++handled;
    }
    void OnProgress(CTaskProgressEvent& e)
    {
        EXPECT_TRUE(wxThread::IsMain());
        progress = std::make_unique<CTaskProgressEvent>(e);
        ++handled;
    }
    void OnDone(CTaskDoneEvent& e)
    {
        done = std::make_unique<CTaskDoneEvent>(e);
        ++handled;
    }
    void OnMessage(CTaskMessageEvent& e)
    {
        message = std::make_unique<CTaskMessageEvent>(e);
        ++handled;
    }
    int stage = 0;
    std::unique_ptr<CTaskProgressEvent> progress;
    std::unique_ptr<CTaskDoneEvent> done;
    std::unique_ptr<CTaskMessageEvent> message;
    std::atomic<int> handled{0};
};

// The parent must never see the page's events: they are not command events.
class Parent : public wxFrame {
public:
    Parent() : wxFrame(nullptr, wxID_ANY, "parent")
    {
        Bind(EVT_TASK_DONE, [this](CTaskDoneEvent&) { ++seen; }, TASKEVT_DONE);
    }
    int seen = 0;
};

}  // namespace

TEST(TaskEvents, AllFourCrossFromAWorkerThreadIntact)
{
    Parent* parent = new Parent;
    Page* page = new Page(parent);
    std::thread worker([page] {
        QueueTaskEvent(page, CTaskStageEvent(TASKEVT_STAGE, 160));
        CTaskProgressEvent p;
        p.stage = 1;
        p.fileDone = 10;
        p.overallDone = 5000000020;  // past 4 GiB: the copies carry the full figures
        p.bytesTransferred = 30;
        p.fileTotal = 40;
        p.overallTotal = 6000000050;
        p.name = kName;
        p.fileIndex = 6;
        p.fileCount = 7;
        QueueTaskEvent(page, p);
        CTaskDoneEvent d(TASKEVT_DONE, 12, kName);
        d.success = false;
        QueueTaskEvent(page, d);
        CTaskMessageEvent m(TASKEVT_MESSAGE, 240, 1, "550 refused: " + kName);
        m.offerReport = true;
        m.allowRetry = true;
        QueueTaskEvent(page, m);
        // The worker's own copies go away at once; the queued ones must not depend on them.
    });
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return page->handled.load() == 4; }));
    EXPECT_EQ(page->stage, 160);
    ASSERT_TRUE(page->progress);
    EXPECT_EQ(page->progress->GetEventType(), wxEVT_USER_FIRST);
    EXPECT_EQ(page->progress->GetEventType(), 12000);
    EXPECT_EQ(page->progress->GetId(), TASKEVT_PROGRESS);
    EXPECT_EQ(page->progress->stage, 1);
    EXPECT_EQ(page->progress->fileDone, 10);
    EXPECT_EQ(page->progress->overallDone, 5000000020);
    EXPECT_EQ(page->progress->bytesTransferred, 30);
    EXPECT_EQ(page->progress->fileTotal, 40);
    EXPECT_EQ(page->progress->overallTotal, 6000000050);
    EXPECT_EQ(page->progress->name, kName);
    EXPECT_EQ(page->progress->fileIndex, 6);
    EXPECT_EQ(page->progress->fileCount, 7);
    ASSERT_TRUE(page->done);
    EXPECT_EQ(page->done->GetId(), TASKEVT_DONE);
    EXPECT_FALSE(page->done->success);
    EXPECT_EQ(page->done->code, 12);
    EXPECT_EQ(page->done->text, kName);
    ASSERT_TRUE(page->message);
    EXPECT_EQ(page->message->code, 240);
    EXPECT_EQ(page->message->context, 1);
    EXPECT_EQ(page->message->text, "550 refused: " + kName);
    EXPECT_TRUE(page->message->offerReport);
    EXPECT_TRUE(page->message->allowRetry);
    EXPECT_EQ(parent->seen, 0);
    parent->Destroy();
    RunUntil([] { return true; });
}

TEST(TaskEvents, DefaultsOfTheConstructors)
{
    CTaskDoneEvent d(TASKEVT_DONE, 8, "");
    EXPECT_TRUE(d.success);
    CTaskMessageEvent m(TASKEVT_MESSAGE, 0, -1, "failed");
    EXPECT_FALSE(m.offerReport);
    EXPECT_FALSE(m.allowRetry);
    std::unique_ptr<wxEvent> copy(m.Clone());
    EXPECT_EQ(copy->GetEventType(), 12000);
    EXPECT_EQ(copy->GetId(), TASKEVT_MESSAGE);
    EXPECT_FALSE(copy->IsCommandEvent());
}

namespace {

class TestPresenter : public dialogs::Presenter {
public:
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        onWindowThread = wxThread::IsMain();
        text = box.text.Clone();
        ++shown;
        return dialogs::Answer::Yes;
    }
    std::atomic<bool> onWindowThread{false};
    std::atomic<int> shown{0};
    wxString text;
};

}  // namespace

TEST(TaskEvents, AWorkersQuestionIsAnsweredOnTheWindowThread)
{
    ::unsetenv("INSTALLER_DIALOG_LOG");
    TestPresenter presenter;
    dialogs::SetPresenter(&presenter);
    enginetest::DriverFolder folder;
    {
        CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
        std::atomic<int> answer{-1};
        ASSERT_TRUE(engine.StartTaskBody(TASK_UPLOAD, [&](CInstallThread& task) {
            dialogs::Box box;
            box.text = "Settings changed.\nDelete installation files created with previous settings?";
            box.buttons = dialogs::Buttons::YesNo;
            box.defaultAnswer = dialogs::Answer::No;
            answer = static_cast<int>(task.AskUser(box));
        }));
        ASSERT_TRUE(RunUntil([&] { return engine.GetTaskCount() == 0; }));
        EXPECT_EQ(answer.load(), static_cast<int>(dialogs::Answer::Yes));
        EXPECT_TRUE(presenter.onWindowThread.load());
        EXPECT_EQ(presenter.shown.load(), 1);
        EXPECT_TRUE(presenter.text.StartsWith("Settings changed."));
    }
    dialogs::SetPresenter(nullptr);
}

TEST(TaskEvents, AStoppedTaskStopsWaitingForItsQuestion)
{
    ::unsetenv("INSTALLER_DIALOG_LOG");
    TestPresenter presenter;
    dialogs::SetPresenter(&presenter);
    enginetest::DriverFolder folder;
    {
        CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
        std::atomic<int> answer{-1};
        std::atomic<bool> asking{false};
        ASSERT_TRUE(engine.StartTaskBody(TASK_UPLOAD, [&](CInstallThread& task) {
            dialogs::Box box;
            box.text = "Retry?";
            box.buttons = dialogs::Buttons::YesNo;
            box.defaultAnswer = dialogs::Answer::No;
            asking = true;
            answer = static_cast<int>(task.AskUser(box));
        }));
        // The window thread is busy elsewhere (no event loop runs): the box cannot show yet.
        while (!asking)
            std::this_thread::yield();
        EXPECT_TRUE(engine.PauseTask());  // returns although the task waits for the window
        engine.ResumeTask();
        engine.CancelTask();
        EXPECT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(10)));
        EXPECT_EQ(answer.load(), static_cast<int>(dialogs::Answer::No));
        // The box still comes up later and its answer goes nowhere.
        RunUntil([&] { return presenter.shown.load() == 1; }, 5000);
    }
    dialogs::SetPresenter(nullptr);
}

// A window that waits for something off the window thread and goes on on it.
class Waiter : public wxFrame {
public:
    Waiter() : wxFrame(nullptr, wxID_ANY, "waiter"), wait(this) {}
    CBackgroundWait wait;
};

TEST(BackgroundWait, WaitsOffTheWindowThreadAndGoesOnOnIt)
{
    auto* window = new Waiter;
    std::atomic<bool> release{false};
    std::atomic<bool> waitedOffThread{false};
    bool continued = false;
    ASSERT_TRUE(window->wait.Start(
        [&] {
            waitedOffThread = !wxThread::IsMain();
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] {
            EXPECT_TRUE(wxThread::IsMain());
            continued = true;
        }));
    EXPECT_TRUE(window->wait.Busy());
    // One wait at a time: a second is refused while the first has not gone on.
    EXPECT_FALSE(window->wait.Start([] {}, [] { ADD_FAILURE() << "a refused wait went on"; }));
    // The window thread is free meanwhile.
    EXPECT_TRUE(RunUntil([] { return true; }));
    EXPECT_FALSE(continued);
    release = true;
    EXPECT_TRUE(RunUntil([&] { return continued; }));
    EXPECT_TRUE(waitedOffThread.load());
    EXPECT_FALSE(window->wait.Busy());
    // And again, after the first went on.
    continued = false;
    EXPECT_TRUE(window->wait.Start([] {}, [&] { continued = true; }));
    EXPECT_TRUE(RunUntil([&] { return continued; }));
    window->Destroy();
    RunUntil([] { return false; }, 50);
}

TEST(BackgroundWait, AWindowDestroyedDuringTheWaitNeverGoesOn)
{
    auto* window = new Waiter;
    std::atomic<bool> waiting{false};
    ASSERT_TRUE(window->wait.Start(
        [&] {
            waiting = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        [] { ADD_FAILURE() << "went on in a destroyed window"; }));
    while (!waiting.load())
        std::this_thread::yield();
    // The window's end joins the helper; what it queued goes with the window.
    delete window;
    RunUntil([] { return false; }, 100);
}

// A task that does not end within the bound: what follows the wait never starts beside it.
// The window is told at the bound (to offer the way out) and goes on only once the task ended;
// a window destroyed while the wait goes on is not held up by the task.
TEST(BackgroundWait, ATaskPastTheBoundIsWaitedForAndTheWindowToldAtTheBound)
{
    enginetest::DriverFolder folder;
    CInstaller engine(nullptr, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    std::atomic<bool> release{false};
    auto stubborn = [&](CInstallThread&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto* window = new Waiter;
    ASSERT_TRUE(engine.StartTaskBody(TASK_UPLOAD, stubborn));
    bool told = false;
    bool continued = false;
    ASSERT_TRUE(window->wait.StartAfterTasks(
        &engine, std::chrono::milliseconds(200), [&] { engine.CancelTask(); },
        [&] {
            EXPECT_EQ(engine.GetTaskCount(), 0u);
            continued = true;
        },
        [&] {
            EXPECT_TRUE(wxThread::IsMain());
            told = true;
        }));
    EXPECT_TRUE(RunUntil([&] { return told; }));
    EXPECT_FALSE(RunUntil([&] { return continued; }, 500));
    release = true;
    EXPECT_TRUE(RunUntil([&] { return continued; }));

    release = false;
    ASSERT_TRUE(engine.StartTaskBody(TASK_UPLOAD, stubborn));
    told = false;
    ASSERT_TRUE(window->wait.StartAfterTasks(&engine, std::chrono::milliseconds(100), {},
                                             [] { ADD_FAILURE() << "went on beside a running task"; },
                                             [&] { told = true; }));
    EXPECT_TRUE(RunUntil([&] { return told; }));
    delete window;  // joins the helper although the task still runs
    RunUntil([] { return false; }, 100);
    release = true;
    EXPECT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(10)));
}

// The toolkit's own start-up allocations (display connection, settings bus) live for the
// whole process; only leaks of this program count.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgtk-3.so\n"
           "leak:libgdk-3.so\nleak:libfontconfig.so\nleak:libpango\nleak:libcairo\nleak:libatk\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    rig::OwnDisplay display;
    if (!display.Start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
