#include "dialogs/BackgroundWait.h"

#include "engine/Installer.h"

#include <wx/event.h>

CBackgroundWait::~CBackgroundWait()
{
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
    helper = std::thread([this, wait = std::move(wait), then = std::move(then)]() mutable {
        wait();
        window->CallAfter([this, then = std::move(then)] {
            busy = false;
            then();
        });
    });
    return true;
}

bool CBackgroundWait::StartAfterTasks(CInstaller* engine, std::chrono::milliseconds bound,
                                      std::function<void()> before, std::function<void()> then)
{
    const bool started = Start(
        [engine, bound, before = std::move(before)] {
            if (before)
                before();
            engine->WaitTasksEnded(bound);
        },
        std::move(then));
    if (!started)
        engine->Log("A wait for the tasks to end was asked while another ran.\n");
    return started;
}
