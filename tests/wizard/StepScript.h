#pragma once
// The steps of a window test, run one per tick of a timer while the window under test runs its
// modal loop (and the loops of the dialogs it opens), under a watchdog that ends every open
// dialog and fails the test instead of letting it hang. The wizard harness and the
// configuration tool's harness each hold one.
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <wx/timer.h>

class wxDialog;

namespace wiztest {

class StepScript {
public:
    StepScript();
    ~StepScript();
    StepScript(const StepScript&) = delete;
    StepScript& operator=(const StepScript&) = delete;

    // Runs action once.
    void Do(const std::string& what, std::function<void()> action);
    // Waits until done() holds.
    void WaitUntil(const std::string& what, std::function<bool()> done);
    // The same, for a wait that the window's end may overtake (the click that closes it): when
    // the window has ended with this step first and done() holds, it counts as passed.
    void WaitUntilOrEnded(const std::string& what, std::function<bool()> done);
    // Waits that long (for paint, or to see that something does not happen).
    void Pause(std::chrono::milliseconds time);
    // Lets the windows paint, then saves the screen as a PNG file.
    void Screenshot(const std::string& path);

    // Runs runModal, which returns once window (the window under test, named subject in the
    // failure messages) has ended, with the steps ticking. Fails the test when the watchdog
    // expires first or when steps are left at the end.
    void Run(wxDialog* window, const std::string& subject, std::chrono::seconds watchdog,
             const std::function<void()>& runModal);
    void Stop() { timer.Stop(); }
    bool Ended() const { return ended; }

private:
    struct Step {
        std::string what;
        std::function<bool()> done;
        bool passesAtEnd = false;
    };
    void OnTick(wxTimerEvent& event);

    std::deque<Step> steps;
    wxTimer timer;
    std::chrono::steady_clock::time_point deadline;
    wxDialog* window = nullptr;
    std::string subject;
    bool running = false;
    bool ended = false;
    // A step that opens a modal loop of its own would tick again inside it.
    bool inTick = false;
};

}  // namespace wiztest
