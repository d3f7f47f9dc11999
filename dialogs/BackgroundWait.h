#pragma once
// A wait that must not block the window thread (a cancelled task ending, the task list
// emptying): it runs on a helper thread, and what follows it runs on the window thread through
// the window's CallAfter. One wait at a time; the owner's destructor joins the helper, so the
// window outlives it (a continuation still queued to a destroyed window is dropped by the
// library).
#include <atomic>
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
    // thread, then until every task the engine runs has ended, then then on the window thread.
    // What follows such a wait may start a task, so it never runs beside one still running:
    // when the tasks have not ended within bound, the log says so, slow (when given) runs on
    // the window thread (to offer the user the way out) and the wait goes on until they end or
    // the window goes. When an earlier wait has not continued yet, nothing runs and the
    // engine's log says so.
    bool StartAfterTasks(CInstaller* engine, std::chrono::milliseconds bound, std::function<void()> before,
                         std::function<void()> then, std::function<void()> slow = {});
    // Whether a wait runs or its continuation is still queued.
    bool Busy() const { return busy; }
    // Window thread. A StartAfterTasks wait that runs now waits no longer than its bound: the
    // window is going, and the shutdown waits for what is left.
    void LimitToBound() { bounded = true; }

private:
    wxEvtHandler* window;
    std::thread helper;
    std::atomic<bool> abandoned{false};  // the window is going: nothing more goes on
    std::atomic<bool> bounded{false};    // the current wait ends at its bound
    bool busy = false;                   // window thread only
};
