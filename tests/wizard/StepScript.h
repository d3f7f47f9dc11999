#pragma once
// The steps of a window test, run one per tick of a timer while the window under test runs its
// modal loop (and the loops of the dialogs it opens), under a watchdog that ends every open
// dialog and fails the test instead of letting it hang. The wizard harness and the
// configuration tool's harness each hold one.
//
// What a window test checks of the windows (where the focus is, a window shown, a page reached,
// a text) comes about through the window system and the event queue, late on a loaded machine:
// a test checks it with Expect or ExpectFocus, which wait for it with a bound, never with a
// check made at once or after a fixed pause.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <wx/timer.h>

class wxDialog;
class wxTextCtrl;
class wxWindow;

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
    // Waits until check() holds, for at most kCheckBound; when it does not hold by then, fails
    // the test with what, and with what state() tells then, and goes on with the next step.
    void Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state = {});
    // Expect that window() has the focus: the one the library reports, and, while its window is
    // the active one, the one that the window system has really given it to (keys typed now go
    // to it). A window that is not active has only the library's: on a display without a window
    // manager a dialog that opens is not made active.
    void ExpectFocus(const std::string& what, std::function<wxWindow*()> window);
    // Types into a text field as a user would: gives field() the focus (which makes its window
    // the active one), waits until the window system has given it, sends the keys (keys(),
    // through the window system), and waits until they have all arrived, that is until the
    // field's text ends with typed.
    void TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, std::function<void()> keys,
                  const std::string& typed);
    // The same for plain text, typed key by key.
    void TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, const std::string& text);
    // Waits that long (for paint, or to see that something does not happen).
    void Pause(std::chrono::milliseconds time);

    // The bound of Expect: long beside what a loaded machine takes, short beside the watchdog.
    static constexpr std::chrono::seconds kCheckBound{20};
    // Whether window has the focus, as ExpectFocus means it; typing: the focus that the window
    // system has given, even when the window is not active yet.
    bool HasFocus(const wxWindow* window, bool typing = false) const;
    // Where the focus is, as a failure message names it.
    std::string DescribeFocus() const;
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

    class FocusRecord;

    std::deque<Step> steps;
    std::unique_ptr<FocusRecord> focusRecord;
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
