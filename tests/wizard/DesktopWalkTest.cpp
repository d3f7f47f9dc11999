// The wizard under a window manager (openbox on the test's own display), as a desktop shows it:
// a frame with a title bar and a close box that asks the exit question; a message box with a
// long path that stays within the screen; a continued install that keeps its folder (local and
// remote); an install made while the web server was not running yet, finished by a second run.
#include "tests/wizard/WizardHarness.h"

#include "app/GuiPresenter.h"
#include "dialogs/Package_Folder_Dialog.h"
#include "engine/Installer.h"
#include "package/LocatorFixtures.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "records/ProductSettings.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <filesystem>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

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

// Without a web address to test: the pages after the account go straight to the review.
std::string SampleWithoutWebServer(const std::string& manifest = wiztest::SampleManifest())
{
    return wiztest::Replaced(manifest, "launch-page index.php\n", "");
}

WizardPage_Intro* Intro(WizardHarness& h) { return static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro)); }

// On the intro page: the only recorded install selected, with Continue chosen.
void ContinueTheRecordedInstall(WizardHarness& h)
{
    h.WaitForPage(PageId::Intro);
    h.Do("the recorded install, continued", [&h] {
        ASSERT_EQ(Intro(h)->GetList()->GetItemCount(), 1);
        Intro(h)->SelectRow(0);
        ASSERT_TRUE(Intro(h)->GetContinueOption());
        wiztest::Choose(Intro(h)->GetContinueOption());
    });
    h.Next();
}

// A read-only field: not editable, in the button-face colour, without the focus.
void ExpectReadOnly(wxTextCtrl* field)
{
    EXPECT_FALSE(field->IsEditable());
    EXPECT_EQ(field->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_NE(wxWindow::FindFocus(), field);
}

void RecordSteps(CInstaller& e, std::initializer_list<int> steps)
{
    for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
        e.SetStepFlag(i, false);
    for (int step : steps)
        e.SetStepFlag(step, true);
    CProductSettings settings(&e, e.GetPackage());
    ASSERT_TRUE(settings.Save());
}

TEST(DesktopWalk, ContinuingALocalInstallKeepsItsFolder)
{
    WizardHarness h(SampleWithoutWebServer());
    const std::string site = h.DriverFolder() + "../kept-site";
    std::filesystem::create_directories(site);
    h.Engine().SetRemoteInstall(false);
    h.Engine().SetLocalFolder(wxString::FromUTF8(site + "/"));
    h.Engine().SetPackageFolder("guestbook");
    RecordSteps(h.Engine(), {});
    ContinueTheRecordedInstall(h);
    h.WaitForPage(PageId::InstallLoc);
    h.Screenshot(std::string(kShots) + "/desktop-continue-local.png");
    h.Do("the folder read-only, nothing to pick", [&h] {
        auto* p = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc))->GetPanel();
        ExpectReadOnly(p->folderField);
        EXPECT_FALSE(p->browseButton->IsEnabled());
        EXPECT_FALSE(p->changeButton->IsEnabled());
        EXPECT_EQ(wxWindow::FindFocus(), h.Wizard().GetNextButton());
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

TEST(DesktopWalk, ContinuingARemoteInstallKeepsItsAccountAndFolder)
{
    WizardHarness h(SampleWithoutWebServer(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no")));
    h.Engine().SetRemoteInstall(true);
    h.Engine().SetFTPAccount("127.0.0.1", "/www/", "alice", wxString());
    h.Engine().SetFTPPort(2121);
    h.Engine().SetPackageFolder("guestbook");
    RecordSteps(h.Engine(), {0});
    ContinueTheRecordedInstall(h);
    h.WaitForPage(PageId::FTPAccount);
    h.Screenshot(std::string(kShots) + "/desktop-continue-remote.png");
    h.Do("only the password to type", [&h] {
        auto* p = static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->GetPanel();
        for (wxTextCtrl* field : {p->hostField, p->portField, p->userField, p->folderField})
            ExpectReadOnly(field);
        EXPECT_FALSE(p->browseButton->IsEnabled());
        EXPECT_FALSE(p->changeButton->IsEnabled());
        EXPECT_EQ(wxWindow::FindFocus(), p->passwordField);
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

// The recorded steps of the only install in the product's settings.
std::vector<bool> StoredSteps(CInstaller& e)
{
    CProductSettings settings(&e, e.GetPackage());
    wxArrayString ids;
    settings.GetTargetIds(&ids);
    EXPECT_EQ(ids.size(), 1u);
    bool steps[5] = {false, false, false, false, false};
    if (!ids.empty())
        settings.ReadSteps(ids[0], steps);
    return std::vector<bool>(steps, steps + 5);
}

TEST(DesktopWalk, NotRunningYetIsFinishedByASecondRun)
{
    const std::string site = wiztest::DisplayEnvironment::Home() + "/later-site";
    std::filesystem::remove_all(site);
    std::filesystem::create_directories(site);
    rig::PhpServer php(site);
    ASSERT_TRUE(php.Running());
    std::string settingsFile;
    // A post-install script that leaves a mark when the web server runs it.
    const std::string manifest = wiztest::SampleManifest() + "post-install-script finish.php\n";
    {
        WizardHarness h(manifest);
        h.WalkToWebServerPage(site);
        h.Do("the address the server will have", [&h, &php] {
            auto* p = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel();
            p->addressField->SetValue(wxString::FromUTF8(php.Url()));
        });
        h.GoOnWithoutWebServer();
        h.WaitForPage(PageId::Review);
        h.Next();  // Install
        h.WaitForPage(PageId::Done);
        h.Next();  // Finish
        EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
        EXPECT_NE(rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string()).find("HTTP not enabled"),
                  std::string::npos);
        // Uploaded, but the web steps are still to do.
        const std::vector<bool> steps = StoredSteps(h.Engine());
        EXPECT_TRUE(steps[0]);
        EXPECT_FALSE(steps[2]);
        EXPECT_FALSE(steps[3]);
        settingsFile = rig::ReadFile(CProductSettings::GetFilePath().utf8_string());
    }
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/finish.php",
                               "<?php file_put_contents(__DIR__ . '/finished.txt', 'yes'); echo 'Finished.';\n"));
    WizardHarness h(manifest);
    ASSERT_FALSE(settingsFile.empty());
    ASSERT_TRUE(rig::WriteFile(CProductSettings::GetFilePath().utf8_string(), settingsFile));
    h.WaitForPage(PageId::Intro);
    h.Screenshot(std::string(kShots) + "/desktop-second-run-intro.png");
    ContinueTheRecordedInstall(h);
    // The recorded folder, checked again; the page goes on by itself.
    h.WaitForPage(PageId::InstallLoc);
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("the web server's address, now that it runs", [&h, &php] {
        auto* p = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel();
        EXPECT_FALSE(p->notRunning->GetValue());
        EXPECT_TRUE(p->addressField->IsEditable());
        p->addressField->SetValue(wxString::FromUTF8(php.Url()));
    });
    h.Next();  // tests the web server now
    h.WaitForPage(PageId::Review);
    h.Do("the script's answer", [&h] { h.Presenter().Expect("Finished.", dialogs::Answer::Ok); });
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("the web steps done this time", [&h] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_TRUE(h.Engine().IsHTTPEnabled());
        EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepLoadersDone));
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_EQ(log.find("HTTP not enabled"), std::string::npos);
        // The web test with the probe, the loader step and the script, this time.
        EXPECT_NE(log.find("Config script URL:"), std::string::npos);
        EXPECT_NE(log.find("CheckLoaders"), std::string::npos);
        EXPECT_NE(log.find("finish.php"), std::string::npos);
    });
    h.Screenshot(std::string(kShots) + "/desktop-second-run-done.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    EXPECT_EQ(rig::ReadFile(site + "/guestbook/finished.txt"), "yes");
    const std::vector<bool> steps = StoredSteps(h.Engine());
    EXPECT_TRUE(steps[0]);
    EXPECT_TRUE(steps[2]);
    EXPECT_TRUE(steps[3]);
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
    h.Screenshot(std::string(kShots) + "/desktop-package-folder.png");
    h.Do("centred on the wizard, then Cancel", [&h] {
        Package_Folder_Dialog* dialog = wiztest::OpenModal<Package_Folder_Dialog>();
        ASSERT_NE(dialog, nullptr);
        const wxRect wizard = h.Wizard().GetScreenRect();
        const wxRect box = dialog->GetScreenRect();
        const wxPoint a(wizard.x + wizard.width / 2, wizard.y + wizard.height / 2);
        const wxPoint b(box.x + box.width / 2, box.y + box.height / 2);
        // Within the height of a title bar: the frames differ by one.
        EXPECT_LE(std::abs(a.x - b.x), 40) << a.x << " " << b.x;
        EXPECT_LE(std::abs(a.y - b.y), 40) << a.y << " " << b.y;
        dialog->EndModal(wxID_CANCEL);
    });
    h.WaitUntil("the dialog closed", [] { return wiztest::OpenModal<Package_Folder_Dialog>() == nullptr; });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
