// The keeper of a page's first focus, on a window of its own under the display, with the focus
// events the window system sends made by hand (as the filter sees them, before any window): the
// focus arriving elsewhere is given back to the target, its arrival at the target (or inside
// it) ends the keeping, a click or a key of the user's ends it too and is not fought, a window
// that cannot take the focus is not given it, and another top-level window's events are not
// its business.
#include "tests/wizard/WizardHarness.h"
#include "wizard/SettledFocus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

// A frame with two fields and a button; not shown, so that only the events made here move the
// focus the keeper sees.
struct Frame {
    Frame() : dialog(nullptr, wxID_ANY, "Frame")
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        first = new wxTextCtrl(&dialog, wxID_ANY);
        second = new wxTextCtrl(&dialog, wxID_ANY);
        button = new wxButton(&dialog, wxID_OK, "OK");
        for (wxWindow* w : std::vector<wxWindow*>{first, second, button})
            column->Add(w);
        dialog.SetSizerAndFit(column);
    }
    wxDialog dialog;
    wxTextCtrl* first;
    wxTextCtrl* second;
    wxButton* button;
};

// The event as the window system's arrival of the focus (or a click, a key) makes it.
void Send(wxWindow* window, wxEventType type)
{
    if (type == wxEVT_SET_FOCUS) {
        wxFocusEvent event(type, window->GetId());
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    } else if (type == wxEVT_LEFT_DOWN) {
        wxMouseEvent event(type);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    } else {
        wxKeyEvent event(type);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
}

// What the window thread does once the event under way has been handled.
void Settle() { wxTheApp->ProcessPendingEvents(); }

TEST(SettledFocus, FocusArrivingElsewhereIsGivenBackUntilItArrivesAtTheTarget)
{
    Frame f;
    CSettledFocus keeper(&f.dialog);
    keeper.Give(f.second);
    EXPECT_EQ(keeper.Pending(), f.second);
    EXPECT_EQ(wxWindow::FindFocus(), f.second);
    // The library hands the focus to the first field, and the window system delivers that.
    f.first->SetFocus();
    Send(f.first, wxEVT_SET_FOCUS);
    EXPECT_EQ(wxWindow::FindFocus(), f.first) << "given back only once the focus change is over";
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), f.second);
    EXPECT_EQ(keeper.Pending(), f.second);
    // Arrived: the keeping is over, and a later change of focus stays.
    Send(f.second, wxEVT_SET_FOCUS);
    EXPECT_EQ(keeper.Pending(), nullptr);
    f.first->SetFocus();
    Send(f.first, wxEVT_SET_FOCUS);
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), f.first);
}

TEST(SettledFocus, TheUsersClickOrKeyEndsTheKeepingAndIsNotFought)
{
    for (wxEventType input : std::vector<wxEventType>{wxEVT_LEFT_DOWN, wxEVT_KEY_DOWN, wxEVT_CHAR_HOOK}) {
        SCOPED_TRACE(input);
        Frame f;
        CSettledFocus keeper(&f.dialog);
        keeper.Give(f.second);
        Send(f.first, input);
        EXPECT_EQ(keeper.Pending(), nullptr);
        f.first->SetFocus();
        Send(f.first, wxEVT_SET_FOCUS);
        Settle();
        EXPECT_EQ(wxWindow::FindFocus(), f.first);
    }
}

TEST(SettledFocus, AWindowThatCannotTakeTheFocusIsNotGivenIt)
{
    Frame f;
    CSettledFocus keeper(&f.dialog);
    f.first->SetFocus();
    const std::vector<std::function<void()>> unfit = {[&f] { f.button->Disable(); }, [&f] { f.button->Hide(); }};
    for (const std::function<void()>& makeUnfit : unfit) {
        f.button->Enable();
        f.button->Show();
        makeUnfit();
        keeper.Give(f.button);
        EXPECT_EQ(keeper.Pending(), nullptr);
        EXPECT_EQ(wxWindow::FindFocus(), f.first);
    }
    keeper.Give(nullptr);
    EXPECT_EQ(keeper.Pending(), nullptr);
    // A target that goes out of reach before the focus is given back is left alone.
    f.button->Enable();
    f.button->Show();
    keeper.Give(f.button);
    f.first->SetFocus();
    Send(f.first, wxEVT_SET_FOCUS);
    f.button->Disable();
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), f.first);
}

TEST(SettledFocus, AnotherWindowsEventsAreLeftAlone)
{
    Frame f;
    Frame box;
    CSettledFocus keeper(&f.dialog);
    keeper.Give(f.second);
    // A box opened over the frame takes the focus and the user's keys.
    box.first->SetFocus();
    Send(box.first, wxEVT_SET_FOCUS);
    Send(box.first, wxEVT_KEY_DOWN);
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), box.first);
    EXPECT_EQ(keeper.Pending(), f.second);
    // Back in the frame, the focus arrives at the target.
    Send(f.second, wxEVT_SET_FOCUS);
    EXPECT_EQ(keeper.Pending(), nullptr);
}

}  // namespace
