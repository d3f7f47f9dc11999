// The busy cursor's guards over real windows: nested begins, a window given twice, no second
// window, an end that was never begun, and the end at the guard's destruction.
#include "dialogs/BusyCursor.h"
#include "tests/wizard/WizardHarness.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

namespace {

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

bool IsHourglass(wxWindow* w) { return w->GetCursor().IsSameAs(CBusyCursor::Hourglass()); }

class BusyCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "busy");
        panel = new wxPanel(frame);
        frame->SetCursor(hand);
    }
    void TearDown() override { delete frame; }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxCursor hand{wxCURSOR_HAND};
};

TEST_F(BusyCursorTest, NestedBeginsAndEnds)
{
    CBusyCursor guard(frame, panel);
    guard.Begin();
    EXPECT_TRUE(IsHourglass(frame) && IsHourglass(panel));
    guard.Begin();
    guard.End();
    EXPECT_TRUE(IsHourglass(frame));  // the first end changes nothing
    guard.End();
    EXPECT_TRUE(frame->GetCursor().IsSameAs(hand));
    EXPECT_FALSE(IsHourglass(panel));
    guard.End();  // never begun: nothing happens
    EXPECT_FALSE(guard.IsBusy());
}

TEST_F(BusyCursorTest, SameWindowTwiceAndNoSecondWindow)
{
    {
        CBusyCursor twice(frame, frame);
        twice.Begin();
        EXPECT_TRUE(IsHourglass(frame));
        twice.End();
        EXPECT_TRUE(frame->GetCursor().IsSameAs(hand));
    }
    CBusyCursor single(panel);
    single.Begin();
    EXPECT_TRUE(IsHourglass(panel));
    EXPECT_FALSE(IsHourglass(frame));
    single.End();
    EXPECT_FALSE(IsHourglass(panel));
}

TEST_F(BusyCursorTest, GuardsCountOnTheirOwnAndEndOnDestruction)
{
    CBusyCursor wizardGuard(frame);
    {
        CBusyCursor pageGuard(panel, frame);
        pageGuard.End();  // a page resetting itself: the wizard's busy state is not touched
        wizardGuard.Begin();
        pageGuard.Begin();
        pageGuard.Begin();
    }  // destroyed with two begins outstanding: its windows get their cursors back
    EXPECT_FALSE(IsHourglass(panel));
    EXPECT_TRUE(wizardGuard.IsBusy());
    wizardGuard.End();
    EXPECT_FALSE(wizardGuard.IsBusy());
}

}  // namespace
