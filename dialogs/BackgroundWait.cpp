#include "dialogs/BackgroundWait.h"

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
