#include "tests/wizard/StepScript.h"

#include "package/LocatorFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <wx/dialog.h>
#include <wx/toplevel.h>

namespace wiztest {

StepScript::StepScript() { timer.Bind(wxEVT_TIMER, &StepScript::OnTick, this); }

StepScript::~StepScript() { timer.Stop(); }

void StepScript::Do(const std::string& what, std::function<void()> action)
{
    steps.push_back({what, [action] {
                         action();
                         return true;
                     }});
}

void StepScript::WaitUntil(const std::string& what, std::function<bool()> done) { steps.push_back({what, done}); }

void StepScript::WaitUntilOrEnded(const std::string& what, std::function<bool()> done)
{
    steps.push_back({what, done, true});
}

void StepScript::Pause(std::chrono::milliseconds time)
{
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    Do("start pause", [until, time] { *until = std::chrono::steady_clock::now() + time; });
    WaitUntil("pause", [until] { return std::chrono::steady_clock::now() >= *until; });
}

void StepScript::Screenshot(const std::string& path)
{
    Pause(std::chrono::milliseconds(400));
    Do("screenshot " + path, [path] {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string cmd = "import -window root " + fixtures::Quote(path);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    });
}

void StepScript::Run(wxDialog* windowUnderTest, const std::string& name, std::chrono::seconds watchdog,
                     const std::function<void()>& runModal)
{
    window = windowUnderTest;
    subject = name;
    deadline = std::chrono::steady_clock::now() + watchdog;
    running = true;
    timer.Start(20);
    runModal();
    timer.Stop();
    running = false;
    ended = true;
    window = nullptr;
    if (!steps.empty() && steps.front().passesAtEnd && steps.front().done())
        steps.pop_front();
    EXPECT_TRUE(steps.empty()) << "the " << subject << " ended before the step: "
                               << (steps.empty() ? "" : steps.front().what);
    steps.clear();
}

void StepScript::OnTick(wxTimerEvent&)
{
    if (!running)
        return;
    if (std::chrono::steady_clock::now() > deadline) {
        running = false;
        ADD_FAILURE() << "watchdog: the " << subject << " did not get past the step: "
                      << (steps.empty() ? "(all steps done, the " + subject + " did not end)" : steps.front().what);
        steps.clear();
        // The dialogs on top first, then the window under test.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d != window && d->IsModal())
                d->EndModal(wxID_CANCEL);
        if (window && window->IsModal())
            window->EndModal(wxID_CANCEL);
        return;
    }
    if (inTick)
        return;
    inTick = true;
    // One step per tick, so the events a step caused are handled before the next one.
    if (!steps.empty() && steps.front().done())
        steps.pop_front();
    inTick = false;
}

}  // namespace wiztest
