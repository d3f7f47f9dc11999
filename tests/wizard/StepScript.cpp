/*
 * Plays a queue of named steps against a window that is inside its modal loop. Calls such as Do,
 * Expect and TypeInto only append steps; nothing happens until Run starts the timer and enters the
 * loop. OnTick then asks the front step whether it is done and removes it on a yes, so a wait is a
 * step that is asked again at the next tick. Focus questions are answered from two sources, the
 * library and an event filter that lives as long as the script.
 */
#include "tests/wizard/StepScript.h"

#include "package/LocatorFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

namespace wiztest {

// The window that the window system has really given the focus to: the last one that got the
// focus event, until it loses the focus or goes. The library's own answer (FindFocus) also
// names a window that has only been asked to take the focus, before the window system has
// given it, or when it cannot take it at all.
class StepScript::FocusRecord : public wxEventFilter {
public:
    FocusRecord() { wxEvtHandler::AddFilter(this); }
    ~FocusRecord() override { wxEvtHandler::RemoveFilter(this); }
    FocusRecord(const FocusRecord&) = delete;
    FocusRecord& operator=(const FocusRecord&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        // When the focus moves from A to B and B's event comes first, A's loss no longer matches
        // and B stays recorded. A destroyed window is dropped too, or the pointer would outlive
        // it.
        if (type == wxEVT_SET_FOCUS)
            focused = wxDynamicCast(event.GetEventObject(), wxWindow);
        else if ((type == wxEVT_KILL_FOCUS || type == wxEVT_DESTROY) && event.GetEventObject() == focused)
            focused = nullptr;
        // Lets the event go on to its own handlers; the filter only watches.
        return Event_Skip;
    }

    wxWindow* focused = nullptr;
};

namespace {

// Whether inner is window or a window inside it (a control made of several windows gets the
// focus in one of its own).
bool Within(const wxWindow* inner, const wxWindow* window)
{
    // Either side may be null, which counts as no. The cast is there because IsDescendant takes a
    // non-const pointer.
    return inner && window && (inner == window || window->IsDescendant(const_cast<wxWindow*>(inner)));
}

std::string Describe(const wxWindow* window)
{
    if (!window)
        return "no window";
    std::string text = wxString(window->GetClassInfo()->GetClassName()).utf8_string();
    const wxString label = window->GetLabel();
    text += " \"" + (label.empty() ? window->GetName() : label.Left(40)).utf8_string() + "\"";
    // A top-level window is its own top-level parent, so the recursion goes one level deep at
    // most.
    if (const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window)); top && top != window)
        text += " in " + Describe(top);
    return text;
}

}  // namespace

StepScript::StepScript() : focusRecord(std::make_unique<FocusRecord>())
{
    timer.Bind(wxEVT_TIMER, &StepScript::OnTick, this);
}

// Defined here because FocusRecord must be a complete type where the unique_ptr deletes it.
StepScript::~StepScript() { timer.Stop(); }

void StepScript::Do(const std::string& what, std::function<void()> action)
{
    steps.push_back({what, [action] {
                         action();
                         // Done at the first call, so OnTick removes the step and the action is
                         // not repeated.
                         return true;
                     }});
}

void StepScript::WaitUntil(const std::string& what, std::function<bool()> done) { steps.push_back({what, done}); }

void StepScript::WaitUntilOrEnded(const std::string& what, std::function<bool()> done)
{
    steps.push_back({what, done, true});
}

void StepScript::Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state)
{
    // Shared because the function may be copied, and empty until the first failed check: the bound
    // counts from when the step reaches the front, not from when it was queued.
    auto deadline = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    steps.push_back({what, [what, check, state, deadline] {
                         if (check())
                             return true;
                         const auto now = std::chrono::steady_clock::now();
                         if (!*deadline)
                             *deadline = now + kCheckBound;
                         if (now < **deadline)
                             return false;
                         // Reports and still counts as done, so later steps run and can report
                         // too.
                         ADD_FAILURE() << "not within " << kCheckBound.count() << " s: " << what
                                       << (state ? ": " + state() : std::string());
                         return true;
                     }});
}

void StepScript::ExpectFocus(const std::string& what, std::function<wxWindow*()> window)
{
    Expect("the focus on " + what, [this, window] { return HasFocus(window()); },
           [this] { return DescribeFocus(); });
}

void StepScript::TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, std::function<void()> keys,
                          const std::string& typed)
{
    Do("focus " + what, [field] { field()->SetFocus(); });
    Expect("the focus on " + what + ", to type into", [this, field] { return HasFocus(field(), true); },
           [this] { return DescribeFocus(); });
    Do("type into " + what, keys);
    Expect(
        "the keys typed into " + what + " arrived",
        [field, typed] {
            const std::string text = field()->GetValue().utf8_string();
            // The size test keeps the subtraction from wrapping. With "shop" typed after "/srv/",
            // the nine characters are compared from position 5.
            return text.size() >= typed.size() && text.compare(text.size() - typed.size(), typed.size(), typed) == 0;
        },
        [field] { return "the field holds \"" + field()->GetValue().utf8_string() + "\""; });
}

void StepScript::TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, const std::string& text)
{
    TypeInto(what, std::move(field), [text] { wxUIActionSimulator().Text(text.c_str()); }, text);
}

bool StepScript::HasFocus(const wxWindow* window, bool typing) const
{
    if (!Within(wxWindow::FindFocus(), window))
        return false;
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(const_cast<wxWindow*>(window)));
    // In an inactive top-level window the library's answer is enough, unless keys are about to be
    // sent: those go where the window system put the focus.
    return Within(focusRecord->focused, window) || (!typing && top && !top->IsActive());
}

std::string StepScript::DescribeFocus() const
{
    const wxWindow* reported = wxWindow::FindFocus();
    const wxWindow* real = focusRecord->focused;
    return "the focus is on " + Describe(reported) + "; the window system gave it to " +
           (real == reported ? std::string("that one") : Describe(real));
}

void StepScript::Pause(std::chrono::milliseconds time)
{
    // Set by the first step and read by the second, so the time counts from when the pause is
    // reached. The event loop keeps running meanwhile.
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    Do("start pause", [until, time] { *until = std::chrono::steady_clock::now() + time; });
    WaitUntil("pause", [until] { return std::chrono::steady_clock::now() >= *until; });
}

void StepScript::Screenshot(const std::string& path)
{
    // The command below blocks the event loop, so painting has to be over before it starts.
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
    // The window can end before another tick asks this step, so it is asked once more here. Its
    // done() must therefore bear being called after the modal loop has returned.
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
    // Stands before the inTick test, so the deadline is checked even while a step sits in a modal
    // loop of its own.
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
