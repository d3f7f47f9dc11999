#pragma once
// A wait that must not block the window thread (a cancelled task ending, the task list
// emptying): it runs on a helper thread, and what follows it runs on the window thread through
// the window's CallAfter. One wait at a time; the owner's destructor joins the helper, so the
// window outlives it (a continuation still queued to a destroyed window is dropped by the
// library).
#include <chrono>
#include <functional>
#include <thread>

class CInstaller;
class wxEvtHandler;

class CBackgroundWait {
public:
    explicit CBackgroundWait(wxEvtHandler* window) : window(window) {}
    ~CBackgroundWait();
    CBackgroundWait(const CBackgroundWait&) = delete;
    CBackgroundWait& operator=(const CBackgroundWait&) = delete;

    // Window thread. Runs wait on a helper thread, then then on the window thread. False (and
    // nothing run) while an earlier wait has not continued yet.
    bool Start(std::function<void()> wait, std::function<void()> then);
    // The same for the wait that the pages need most: before (when given) on the helper
    // thread, then until every task the engine runs has ended (at most bound), then then on
    // the window thread. When an earlier wait has not continued yet, nothing runs and the
    // engine's log says so.
    bool StartAfterTasks(CInstaller* engine, std::chrono::milliseconds bound, std::function<void()> before,
                         std::function<void()> then);
    // Whether a wait runs or its continuation is still queued.
    bool Busy() const { return busy; }

private:
    wxEvtHandler* window;
    std::thread helper;
    bool busy = false;  // window thread only
};
