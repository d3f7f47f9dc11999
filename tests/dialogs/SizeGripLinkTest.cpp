// The size grip and the hyperlink under a display of the test program's own: the grip is 12 by
// 12 whatever size is asked, shows the diagonal resize cursor, and a real drag of it (simulated
// pointer) resizes its dialog, never below the dialog's minimum; the hyperlink is created by
// name, opens only web and mail addresses (a table), through the shell opener, and takes its
// visited state when clicked.
#include "dialogs/HyperLink.h"
#include "dialogs/SizeGrip.h"
#include "platform/ShellOpen.h"
#include "tests/wizard/WizardHarness.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace {

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

void Settle(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// Lets events through until done() holds, at most five seconds (under load, the window's new
// size comes back from the display server a while after the pointer let go); false when it
// never did.
bool SettleUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    return done();
}

// A resizable dialog laid out as the folder browser is: a growing field, the grip last,
// aligned right.
class GripDialog : public wxDialog {
public:
    GripDialog()
        : wxDialog(nullptr, wxID_ANY, "grip", wxPoint(100, 100), wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        SetSizer(top);
        top->Add(new wxTextCtrl(this, wxID_ANY, "text", wxDefaultPosition, wxSize(200, 120), wxTE_MULTILINE), 1,
                 wxGROW | wxALL, 10);
        grip = new CSizeGrip(this, 10084, wxDefaultPosition, wxSize(40, 30));
        top->Add(grip, 0, wxALIGN_RIGHT | wxALL, 0);
        top->Fit(this);
        top->SetSizeHints(this);
    }
    CSizeGrip* grip = nullptr;
};

// Drags with the simulated pointer from the grip's centre by (dx, dy).
void Drag(CSizeGrip* grip, int dx, int dy)
{
    wxUIActionSimulator sim;
    const wxPoint start = grip->ClientToScreen(wxPoint(6, 6));
    sim.MouseMove(start);
    Settle(5);
    sim.MouseDown();
    Settle(5);
    for (int step = 1; step <= 5; ++step) {
        sim.MouseMove(start + wxPoint(dx * step / 5, dy * step / 5));
        Settle(3);
    }
    sim.MouseUp();
    Settle(10);
}

TEST(SizeGrip, TwelveByTwelveWithTheDiagonalCursorAndADragResizesTheDialog)
{
    auto* dialog = new GripDialog;
    dialog->Show();
    Settle();
    CSizeGrip* grip = dialog->grip;
    SettleUntil([&] {
        const wxSize client = dialog->GetClientSize();
        return dialog->IsShownOnScreen() && grip->GetPosition() == wxPoint(client.x - 12, client.y - 12);
    });
    EXPECT_EQ(grip->GetSize(), wxSize(12, 12));
    EXPECT_EQ(grip->GetId(), 10084);
    EXPECT_EQ(grip->GetName(), "scrollBar");
    EXPECT_TRUE(grip->GetCursor().IsSameAs(grip->GetGripCursor()));
    // In the bottom-right corner of the dialog.
    const wxSize client = dialog->GetClientSize();
    EXPECT_EQ(grip->GetPosition(), wxPoint(client.x - 12, client.y - 12));

    const wxSize before = dialog->GetSize();
    Drag(grip, 80, 50);
    const wxSize expected(before.x + 80, before.y + 50);
    SettleUntil([&] {
        return dialog->GetSize() == expected &&
               grip->GetPosition() == wxPoint(dialog->GetClientSize().x - 12, dialog->GetClientSize().y - 12);
    });
    EXPECT_EQ(dialog->GetSize(), expected);
    EXPECT_FALSE(grip->IsDragging());
    EXPECT_FALSE(grip->HasCapture());
    // Laid out again: the grip follows the corner.
    const wxSize grownClient = dialog->GetClientSize();
    EXPECT_EQ(grip->GetPosition(), wxPoint(grownClient.x - 12, grownClient.y - 12));

    // Dragged far past the top-left: the dialog stops at its minimum.
    Drag(dialog->grip, -400, -400);
    SettleUntil([&] { return dialog->GetSize() == dialog->GetMinSize(); });
    EXPECT_EQ(dialog->GetSize(), dialog->GetMinSize());
    dialog->Destroy();
    Settle();
}

// ---- hyperlink ---------------------------------------------------------------------------------

TEST(HyperLink, OpensWebAndMailAddressesOnly)
{
    struct Case {
        const char* text;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"http://example.test/", true},
        {"https://example.test/a?b=c#d", true},
        {"HTTPS://EXAMPLE.TEST/", true},
        {"mailto:support@example.test", true},
        {"ftp://example.test/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"-http://example.test/", false},
        {"http://", false},
        {"http://example.test/a b", false},
        {"http://example.test/\n--help", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string target = LinkTarget(wxString::FromUTF8(c.text));
        EXPECT_EQ(target, c.opened ? std::string(c.text) : std::string()) << c.text;
    }
}

TEST(HyperLink, CreatedByNameAClickOpensItsAddressThroughTheShell)
{
    std::vector<std::string> opened;
    const shell::Opener previous = shell::SetOpener([&opened](const std::string& t) { opened.push_back(t); });
    auto* frame = new wxFrame(nullptr, wxID_ANY, "link");
    wxObject* made = wxCreateDynamicObject("wxHyperLink");
    auto* link = dynamic_cast<wxHyperLink*>(made);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->GetURL().empty());
    ASSERT_TRUE(link->Create(frame, wxID_ANY, "https://example.test/label"));
    frame->Show();
    Settle();

    auto click = [link] {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(link);
        link->GetEventHandler()->ProcessEvent(down);
    };
    // Without an address the label is opened.
    click();
    EXPECT_TRUE(link->IsVisited());
    link->SetURL("mailto:support@example.test");
    link->SetColours(*wxBLUE, wxNullColour, *wxRED, wxNullColour);
    click();
    EXPECT_EQ(link->GetForegroundColour(), *wxRED);
    link->SetURL("ftp://example.test/");
    click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/label", "mailto:support@example.test"}));

    // The hand while the pointer is over it, the window's own cursor after.
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    link->GetEventHandler()->ProcessEvent(enter);
    EXPECT_TRUE(link->GetCursor().IsOk());
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    link->GetEventHandler()->ProcessEvent(leave);
    EXPECT_FALSE(link->GetCursor().IsOk());

    shell::SetOpener(previous);
    frame->Destroy();
    Settle();
}

}  // namespace
