#include "dialogs/BackgroundWait.h"

#include "engine/Installer.h"

#include <wx/event.h>

namespace {

// How often a wait that outlasted its bound looks whether the tasks have gone.
constexpr std::chrono::milliseconds kPoll{100};

}  // namespace

CBackgroundWait::~CBackgroundWait()
{
    abandoned = true;
    if (helper.joinable())
        helper.join();
}

bool CBackgroundWait::Start(std::function<void()> wait, std::function<void()> then)
{
    if (busy)
        return false;
    // The previous helper has queued its continuation and is ending or gone.
    if (helper.joinable())
        helper.join();
    busy = true;
    bounded = false;
    helper = std::thread([this, wait = std::move(wait), then = std::move(then)]() mutable {
        wait();
        if (abandoned)
            return;
        window->CallAfter([this, then = std::move(then)] {
            busy = false;
            then();
        });
    });
    return true;
}

bool CBackgroundWait::StartAfterTasks(CInstaller* engine, std::chrono::milliseconds bound,
                                      std::function<void()> before, std::function<void()> then,
                                      std::function<void()> slow)
{
    const bool started = Start(
        [this, engine, bound, before = std::move(before), slow = std::move(slow)] {
            if (before)
                before();
            if (engine->WaitTasksEnded(bound) || bounded)
                return;
            engine->Log("Nothing new starts before the tasks have ended: waiting on.\n");
            if (slow)
                window->CallAfter(slow);
            while (!abandoned && !bounded && engine->GetTaskCount() > 0)
                std::this_thread::sleep_for(kPoll);
            // A task leaves the list as its last piece of work; its thread ends right after.
            if (!abandoned && !bounded)
                engine->WaitTasksEnded(bound);
        },
        std::move(then));
    if (!started)
        engine->Log("A wait for the tasks to end was asked while another ran.\n");
    return started;
}
