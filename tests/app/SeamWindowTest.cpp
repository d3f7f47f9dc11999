// The dialog seam in the GUI: a question asked from a worker while the window thread sits in a
// modal loop (as during the wizard, before any main loop runs) is shown on the window thread
// and its answer returns to the worker. Runs on an Xvfb display of its own.
#include "platform/DialogSeam.h"
#include "tests/rig/OwnDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/thread.h>
#include <wx/timer.h>

namespace {

using dialogs::Answer;

class GuiApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Shows each box as a real modal dialog that closes itself with Yes, nested in whatever modal
// loop is running.
class ModalPresenter : public dialogs::Presenter {
public:
    Answer Present(const dialogs::Box& box) override
    {
        onWindowThread = wxThread::IsMain();
        wxDialog dialog(nullptr, wxID_ANY, box.caption);
        dialog.CallAfter([&dialog] { dialog.EndModal(wxID_YES); });
        return dialog.ShowModal() == wxID_YES ? Answer::Yes : Answer::No;
    }
    std::atomic<bool> onWindowThread{false};
};

TEST(SeamWindow, WorkerQuestionDuringAModalLoop)
{
    // One display for the whole program: the toolkit keeps its connection to the first display
    // it opened, also when the test runs again in the same process.
    static rig::OwnDisplay display;
    static const bool started = display.Start();
    ASSERT_TRUE(started) << "could not start Xvfb";
    wxApp::SetInstance(new GuiApp);
    int argc = 1;
    static char name[] = "test_app_seam_window";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    ASSERT_TRUE(wxTheApp->CallOnInit());

    ModalPresenter presenter;
    dialogs::SetPresenter(&presenter);
    dialogs::ResumeWaits();  // an earlier run of the test in this process abandoned them
    Answer answer = Answer::Ok;
    std::atomic<bool> answered{false};
    {
        wxDialog outer(nullptr, wxID_ANY, "outer");
        std::thread worker;
        // Start the worker once the outer modal loop runs.
        outer.CallAfter([&] {
            worker = std::thread([&] {
                dialogs::Box box;
                box.caption = "Setup";
                box.text = "Continue?";
                box.buttons = dialogs::Buttons::YesNo;
                box.defaultAnswer = Answer::No;
                answer = dialogs::Ask(box);
                answered = true;
                outer.CallAfter([&outer] { outer.EndModal(wxID_OK); });
            });
        });
        // Watchdog: a lost hand-over closes the outer loop instead of hanging the test.
        wxTimer watchdog;
        watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { outer.EndModal(wxID_CANCEL); });
        watchdog.StartOnce(20000);
        EXPECT_EQ(outer.ShowModal(), wxID_OK);
        watchdog.Stop();
        dialogs::AbandonWaits();
        if (worker.joinable())
            worker.join();
    }
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_TRUE(presenter.onWindowThread.load());
    dialogs::SetPresenter(nullptr);
    wxEntryCleanup();
}

}  // namespace
