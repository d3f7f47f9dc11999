// The wizard under a window manager (openbox on the test's own display), as a desktop shows it:
// a frame with a title bar and a close box that asks the exit question; a message box with a
// long path that stays within the screen; a dialog centred on the window that opened it.
#include "tests/wizard/WizardHarness.h"

#include "app/GuiPresenter.h"
#include "dialogs/Package_Folder_Dialog.h"
#include "package/LocatorFixtures.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Install_Loc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <filesystem>
#include <wx/button.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment(/*windowManager=*/true));

const char* const kShots = TW_BINARY_DIR "/wizard-shots";

// What a command printed on its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The numbers after the "=" of an xprop line ("NAME(TYPE) = 1, 2, 3"); empty when the property
// is not set.
std::vector<long> PropertyNumbers(const std::string& window, const std::string& property)
{
    const std::string line = Output("xprop -id " + window + " " + property + " 2>/dev/null");
    std::vector<long> numbers;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return numbers;
    std::stringstream in(line.substr(equals + 1));
    std::string word;
    while (std::getline(in, word, ','))
        numbers.push_back(std::strtol(word.c_str(), nullptr, 0));
    return numbers;
}

// The X window of this program's visible top-level window whose title starts with title.
std::string WindowOf(const std::string& title)
{
    std::stringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(::getpid()) + " --name " +
                                 fixtures::Quote("^" + title) + " 2>/dev/null"));
    std::string id;
    std::getline(ids, id);
    return id;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a window's client area is on the screen, as the X server has it.
Geometry GeometryOf(const std::string& window)
{
    Geometry g;
    std::stringstream in(Output("xwininfo -id " + window));
    std::string line;
    auto value = [](const std::string& l) { return std::atoi(l.c_str() + l.find(':') + 1); };
    while (std::getline(in, line)) {
        if (line.find("Absolute upper-left X:") != std::string::npos)
            g.x = value(line);
        else if (line.find("Absolute upper-left Y:") != std::string::npos)
            g.y = value(line);
        else if (line.find("  Width:") != std::string::npos)
            g.width = value(line);
        else if (line.find("  Height:") != std::string::npos)
            g.height = value(line);
    }
    return g;
}

// Decorations asked for in _MOTIF_WM_HINTS (flags, functions, decorations, ...): none when the
// decorations flag is set with no decoration.
bool AsksForNoDecorations(const std::vector<long>& hints)
{
    return hints.size() >= 3 && (hints[0] & 2) != 0 && hints[2] == 0;
}

TEST(DesktopWalk, TheWizardHasAFrameAndItsCloseBoxAsksTheExitQuestion)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    std::string window;
    h.WaitUntil("the wizard managed", [&window] {
        window = WindowOf("Installation - ");
        return !window.empty() && PropertyNumbers(window, "_NET_FRAME_EXTENTS").size() == 4;
    });
    h.Screenshot(std::string(kShots) + "/desktop-frame.png");
    h.Do("a title bar and a close box", [&h, &window] {
        EXPECT_FALSE(AsksForNoDecorations(PropertyNumbers(window, "_MOTIF_WM_HINTS")));
        const std::vector<long> extents = PropertyNumbers(window, "_NET_FRAME_EXTENTS");
        ASSERT_EQ(extents.size(), 4u);
        // left, right, top, bottom: the title bar is the frame's top.
        EXPECT_GE(extents[2], 15) << "no title bar";
        // The close box sits at the right end of the title bar.
        const Geometry client = GeometryOf(window);
        const int x = client.x + client.width + static_cast<int>(extents[1]) - 10;
        const int y = client.y - static_cast<int>(extents[2]) / 2;
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        h.Presenter().Expect("Exit this program?", dialogs::Answer::No);
        const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        EXPECT_EQ(std::system(click.c_str()), 0);
    });
    h.WaitUntil("the exit question", [&h] { return h.Presenter().Seen().size() == 1; });
    h.Do("still running after No", [&h] { EXPECT_TRUE(h.Wizard().IsModal()); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(DesktopWalk, ABoxWithALongPathStaysWithinTheScreen)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    // Folders, and one name longer than the screen is wide, that no label would break.
    std::string folder = "/srv";
    while (folder.size() < 200)
        folder += "/a_rather_long_folder_name";
    folder += "/" + std::string(200, 'n');
    Geometry box;
    dialogs::Answer answer = dialogs::Answer::No;
    h.Do("the real box, measured from outside", [&box, &answer, folder] {
        // The box runs its own modal loop here; a helper measures it, saves the screen and
        // presses Return (Yes) in it, each step bounded in time.
        std::thread helper([&box] {
            const std::string id =
                Output("timeout 10 xdotool search --sync --onlyvisible --name '^Long path box' 2>/dev/null | head -1");
            std::string window = id.substr(0, id.find('\n'));
            if (!window.empty()) {
                box = GeometryOf(window);
                std::filesystem::create_directories(kShots);
                std::system(("import -window root " + fixtures::Quote(std::string(kShots) + "/desktop-long-path-box.png"))
                                .c_str());
                std::system(("xdotool windowactivate --sync " + window + " key Return").c_str());
            }
            else
                std::system("xdotool key Escape");  // the box must end all the same: No
        });
        dialogs::Box long_;
        long_.caption = "Long path box";
        long_.text = "Unable to create folder:\n" + wxString::FromUTF8(folder) + "\nPermission denied\n\nTry again?";
        long_.buttons = dialogs::Buttons::YesNo;
        long_.defaultAnswer = dialogs::Answer::Yes;
        long_.icon = dialogs::Icon::Question;
        answer = CGuiPresenter().Present(long_);
        helper.join();
    });
    h.Do("within the screen, Yes reached", [&box, &answer] {
        EXPECT_GT(box.width, 0) << "the box was not found";
        EXPECT_GE(box.x, 0);
        EXPECT_LE(box.x + box.width, 1024);
        EXPECT_LE(box.y + box.height, 768);
        EXPECT_EQ(answer, dialogs::Answer::Yes);
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(DesktopWalk, ThePackageFolderDialogOpensCentredOnTheWizard)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WalkToLocalFolderPage();
    h.Do("press Change", [&h] {
        // After this step has returned: the dialog's modal loop runs the next steps.
        h.Wizard().CallAfter([&h] {
            wiztest::Click(static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc))
                               ->GetPanel()
                               ->changeButton);
        });
    });
    h.WaitUntil("the dialog", [] { return wiztest::OpenModal<Package_Folder_Dialog>() != nullptr; });
    // Where the window manager has put it: its centre and the wizard's, as "x,y x,y".
    auto centres = [&h] {
        const wxRect wizard = h.Wizard().GetScreenRect();
        const wxRect box = wiztest::OpenModal<Package_Folder_Dialog>()->GetScreenRect();
        return std::make_pair(wxPoint(wizard.x + wizard.width / 2, wizard.y + wizard.height / 2),
                              wxPoint(box.x + box.width / 2, box.y + box.height / 2));
    };
    // Within the height of a title bar: the frames differ by one.
    h.Expect(
        "the dialog centred on the wizard",
        [centres] {
            const auto [a, b] = centres();
            return std::abs(a.x - b.x) <= 40 && std::abs(a.y - b.y) <= 40;
        },
        [centres] {
            const auto [a, b] = centres();
            return "the wizard's centre " + std::to_string(a.x) + "," + std::to_string(a.y) + ", the dialog's " +
                   std::to_string(b.x) + "," + std::to_string(b.y);
        });
    h.Screenshot(std::string(kShots) + "/desktop-package-folder.png");
    h.Do("Cancel", [] { wiztest::OpenModal<Package_Folder_Dialog>()->EndModal(wxID_CANCEL); });
    h.WaitUntil("the dialog closed", [] { return wiztest::OpenModal<Package_Folder_Dialog>() == nullptr; });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
