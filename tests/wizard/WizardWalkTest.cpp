// The real wizard, walked under a display of its own through the harness: Next and Back
// through every page for a local and a remote install, the exit question, the close box, help
// addresses, the recorded installs of the intro page and a walk made of key presses only.
#include "tests/wizard/WizardHarness.h"

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Intro_Panel.h"
#include "panels/Wizard_Panel_Local_Remote.h"
#include "records/ProductSettings.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage.h"
#include "wizard/WizardPage_Intro.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Local_Remote.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_License.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_License.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "tests/rig/Rig.h"

#include <filesystem>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>

namespace {

using wizard::PageId;
using wiztest::Choose;
using wiztest::Click;
using wiztest::Replaced;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";

// The header strip's title of a page, or "" for a page without one.
std::string HeaderTitle(MyWizard& w, PageId page)
{
    auto* p = dynamic_cast<CWizardPage*>(w.PageFor(page));
    return p && p->GetHeader() ? p->GetHeader()->GetTitleText().utf8_string() : std::string();
}

// Checks the page that is current: its place, its header, and the Next label.
void ExpectPage(WizardHarness& h, PageId page, const std::string& title)
{
    h.WaitForPage(page);
    h.Do("check page", [&h, page, title] {
        MyWizard& w = h.Wizard();
        SCOPED_TRACE(static_cast<int>(page));
        if (page != PageId::Intro) {
            EXPECT_EQ(HeaderTitle(w, page), title);
        }
        const wxString next = w.GetNextButton()->GetLabel();
        EXPECT_NE(next, "&Forward");
        EXPECT_EQ(next, page == PageId::Done ? "&Finish" : page == PageId::Review ? "Install" : "&Next >");
        EXPECT_EQ(w.GetBackButton()->IsEnabled(), page != PageId::Intro && page != PageId::Done);
    });
}

// The FTP account of a remote install, typed on the account page: a pure-ftpd of the test's own,
// its home as the target folder.
void UseFtpServer(WizardHarness& h, const rig::PureFtpd& ftp)
{
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
}

TEST(WizardWalk, LocalInstallThereAndBack)
{
    WizardHarness h(wiztest::SampleManifest());
    ExpectPage(h, PageId::Intro, "");
    h.Do("intro texts", [&h] {
        auto* intro = static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro));
        EXPECT_EQ(intro->GetTitleText(), "Welcome to the Sample Guestbook\nInstallation Wizard.");
        EXPECT_TRUE(intro->PreviousInstallsHidden());
        EXPECT_EQ(h.Wizard().GetTitle(), "Installation - Sample Guestbook");
        EXPECT_TRUE(h.Wizard().GetIcon().IsOk());  // the program's own, for the window list
    });
    h.Screenshot(std::string(kShots) + "/local-1-intro.png");
    h.Next();
    ExpectPage(h, PageId::License, "License Agreement");
    h.AcceptLicence();
    h.Screenshot(std::string(kShots) + "/local-2-licence.png");
    h.Next();
    ExpectPage(h, PageId::IntroFile, "Introduction");
    h.Next();
    ExpectPage(h, PageId::LocalRemote, "Installation Type");
    h.ChooseThisMachine();
    h.Screenshot(std::string(kShots) + "/local-4-type.png");
    h.Help();
    h.Next();
    ExpectPage(h, PageId::InstallLoc, "Specify Install Location");
    h.Help();
    h.Do("local install, and the help of the two pages only a local install shows", [&h] {
        EXPECT_FALSE(h.Engine().IsRemoteInstall());
        // The type page's address was built while the install was still remote.
        ASSERT_EQ(h.Opened().size(), 2u);
        EXPECT_NE(h.Opened()[0].find("page=localremote&"), std::string::npos) << h.Opened()[0];
        EXPECT_EQ(h.Opened()[1], h.Engine().GetHelpURL(5).utf8_string());
        // An existing folder: Next runs the setup check, which moves the wizard on by itself.
        const std::string site = h.DriverFolder() + "../site";
        std::filesystem::create_directories(site);
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
    });
    h.Next();
    ExpectPage(h, PageId::HTTP, "Local Web Server Settings");
    h.GoOnWithoutWebServer();
    ExpectPage(h, PageId::Review, "Ready to Install");
    for (auto [page, title] : std::vector<std::pair<PageId, std::string>>{{PageId::HTTP, "Local Web Server Settings"},
                                                                           {PageId::InstallLoc, "Specify Install Location"},
                                                                           {PageId::LocalRemote, "Installation Type"},
                                                                           {PageId::IntroFile, "Introduction"},
                                                                           {PageId::License, "License Agreement"},
                                                                           {PageId::Intro, ""}}) {
        h.Back();
        ExpectPage(h, page, title);
    }
    for (PageId page : {PageId::License, PageId::IntroFile, PageId::LocalRemote, PageId::InstallLoc, PageId::HTTP,
                        PageId::Review}) {
        if (page == PageId::Review)
            h.GoOnWithoutWebServer();
        else
            h.Next();
        h.WaitForPage(page);
    }
    // Install: the progress page unpacks the small package and moves on by itself.
    h.Next();
    ExpectPage(h, PageId::Done, "");
    h.Screenshot(std::string(kShots) + "/local-10-done.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run());
    // The package has configuration files and "Run Configuration Tool" was left ticked.
    EXPECT_TRUE(h.ConfigurationToolAsked());
    EXPECT_EQ(h.Engine().GetInstallMode(), InstallMode::Fresh);
}

TEST(WizardWalk, RemoteInstallWithHelpOnEveryPage)
{
    WizardHarness h(Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    rig::PureFtpd ftp;
    // The progress page uploads the small package and moves on by itself, too soon for its own
    // help button to be pressed here: the progress walks press it.
    const std::vector<std::pair<PageId, std::string>> pages = {
        {PageId::Intro, ""},
        {PageId::License, "License Agreement"},
        {PageId::IntroFile, "Introduction"},
        {PageId::FTPAccount, "Remote Server Details"},
        {PageId::HTTP, "Web Server Settings"},
        {PageId::Review, "Ready to Install"},
        {PageId::Done, ""},
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        ExpectPage(h, pages[i].first, pages[i].second);
        if (pages[i].first == PageId::License)
            h.AcceptLicence();
        h.Help();
        h.Do("help address", [&h, page = pages[i].first] {
            ASSERT_FALSE(h.Opened().empty());
            EXPECT_EQ(h.Opened().back(), h.Engine().GetHelpURL(wizard::HelpPageNumber(page)).utf8_string());
        });
        if (pages[i].first == PageId::FTPAccount) {
            h.Screenshot(std::string(kShots) + "/remote-6-ftp.png");
            UseFtpServer(h, ftp);
        }
        if (pages[i].first == PageId::Review) {
            // Back goes through the same pages in reverse.
            for (size_t j = i; j-- > 0;) {
                h.Back();
                ExpectPage(h, pages[j].first, pages[j].second);
            }
            for (size_t j = 1; j <= i; ++j) {
                if (pages[j - 1].first == PageId::HTTP)
                    h.GoOnWithoutWebServer();
                else
                    h.Next();
                h.WaitForPage(pages[j].first);
            }
        }
        if (pages[i].first == PageId::HTTP)
            h.GoOnWithoutWebServer();
        else
            h.Next();
    }
    EXPECT_TRUE(h.Run());
    EXPECT_EQ(h.Opened().size(), pages.size());
    EXPECT_TRUE(h.Engine().IsRemoteInstall());
    EXPECT_FALSE(h.Wizard().GetInstallFailed());
    EXPECT_TRUE(rig::PathExists(ftp.HomePath("guestbook/index.php")));
}

TEST(WizardWalk, CancelAnsweredNoStaysAndYesRollsBack)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    h.Do("expect the question", [&h] { h.Presenter().Expect("Exit this program?", dialogs::Answer::No); });
    h.Cancel();
    h.Pause(std::chrono::milliseconds(200));
    h.Do("still there", [&h] {
        EXPECT_TRUE(h.Wizard().IsModal());
        EXPECT_EQ(h.CurrentPage(), PageId::Intro);
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().IsRollbackRunning());
        h.Presenter().Expect("Installation is not complete.\nIf you quit now, the application will not be "
                             "installed.\n\nExit this program?",
                             dialogs::Answer::Yes);
    });
    h.Do("press Cancel and see the exit start", [&h] {
        Click(h.Wizard().GetCancelButton());
        // Before the rollback has even started: the buttons are grey and the cursor is busy.
        EXPECT_TRUE(h.Wizard().IsRollbackRunning());
        EXPECT_FALSE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetBusyCursor().IsBusy());
    });
    EXPECT_FALSE(h.Run());
    EXPECT_FALSE(h.Wizard().GetBusyCursor().IsBusy());
    EXPECT_EQ(h.Presenter().Seen().size(), 2u);
}

TEST(WizardWalk, CloseBoxRefusedWhileCancelIsDisabled)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    h.Do("close with Cancel disabled", [&h] {
        h.Wizard().GetCancelButton()->Disable();
        EXPECT_FALSE(h.Wizard().Close());
    });
    h.Pause(std::chrono::milliseconds(200));
    h.Do("close with Cancel enabled", [&h] {
        EXPECT_TRUE(h.Wizard().IsModal());
        h.Wizard().GetCancelButton()->Enable();
        h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes);
        h.Wizard().Close();
    });
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(h.Presenter().Seen().size(), 1u);
}

// Records a target in the product's settings, as a finished run would.
void RecordTarget(CInstaller& engine, CPackage& package, bool remote, const wxString& folder,
                  std::initializer_list<int> steps)
{
    engine.SetRemoteInstall(remote);
    if (remote)
        engine.SetFTPAccount("ftp.example.com", folder, "alice", "secret");
    else
        engine.SetLocalFolder(folder);
    engine.SetPackageFolder("guestbook");
    for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
        engine.SetStepFlag(i, false);
    for (int step : steps)
        engine.SetStepFlag(step, true);
    CProductSettings settings(&engine, &package);
    ASSERT_TRUE(settings.Save());
}

TEST(WizardWalk, RecordedInstallsShowTheirStageAndDeleteRemovesOne)
{
    WizardHarness h(wiztest::SampleManifest());
    RecordTarget(h.Engine(), *h.Engine().GetPackage(), true, "/www/", {0, 2, 3, 4});
    RecordTarget(h.Engine(), *h.Engine().GetPackage(), false, "/srv/", {0});
    h.WaitForPage(PageId::Intro);
    auto intro = [&h] { return static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro)); };
    h.Do("the list", [&] {
        wxListCtrl* list = intro()->GetList();
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_FALSE(intro()->PreviousInstallsHidden());
        EXPECT_TRUE(intro()->GetFreshOption() && intro()->GetConfigureOption() && intro()->GetContinueOption());
        std::vector<std::string> rows;
        for (int row = 0; row < 2; ++row) {
            std::string text;
            for (int col = 0; col < 4; ++col)
                text += list->GetItemText(row, col).utf8_string() + "|";
            rows.push_back(text);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{"Local Install|/srv/guestbook||1.0.2 (uploaded)|",
                                                  "ftp.example.com|/www/guestbook|alice|1.0.2 (configured)|"}));
        EXPECT_EQ(intro()->GetWelcomeText().utf8_string(),
                  "A previous installation of this package has been detected.\nChoose an option below to modify an "
                  "existing installation or\ninstall a fresh copy.\n");
        // Continuing with no row selected is not possible.
        Choose(intro()->GetContinueOption());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        intro()->SelectRow(0);
        list->SetFocus();
    });
    // Delete is typed into the list.
    h.ExpectFocus("the list", [&] { return static_cast<wxWindow*>(intro()->GetList()); });
    h.Screenshot(std::string(kShots) + "/intro-recorded.png");
    // Delete asks first; No keeps the row and the recorded install.
    h.Do("press Delete, answer No", [&h] {
        h.Presenter().Expect("Its files are not removed.", dialogs::Answer::No);
        wxUIActionSimulator().Char(WXK_DELETE);
    });
    h.WaitUntil("the question", [&h] { return h.Presenter().Seen().size() == 1; });
    h.Do("nothing forgotten", [&] {
        EXPECT_EQ(intro()->GetList()->GetItemCount(), 2);
        const std::string asked = h.Presenter().Seen()[0];
        EXPECT_EQ(asked.rfind("Forget the recorded install of Sample Guestbook in ", 0), 0u) << asked;
        EXPECT_NE(asked.find(intro()->GetRowFolder(0).utf8_string() + "?\nIts files are not removed."),
                  std::string::npos)
            << asked;
        CProductSettings settings(&h.Engine(), h.Engine().GetPackage());
        wxArrayString ids;
        settings.GetTargetIds(&ids);
        EXPECT_EQ(ids.size(), 2u);
        h.Presenter().Expect("Its files are not removed.", dialogs::Answer::Yes);
    });
    h.Do("press Delete, answer Yes", [] { wxUIActionSimulator().Char(WXK_DELETE); });
    h.WaitUntil("row deleted", [&] { return intro()->GetList()->GetItemCount() == 1; });
    h.Do("one left, selected", [&] {
        EXPECT_EQ(intro()->GetSelectedRow(), 0);
        CProductSettings settings(&h.Engine(), h.Engine().GetPackage());
        wxArrayString ids;
        settings.GetTargetIds(&ids);
        EXPECT_EQ(ids.size(), 1u);
        h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes);
    });
    h.Cancel();
    EXPECT_FALSE(h.Run());
}

TEST(WizardWalk, KeyboardOnly)
{
    WizardHarness h(wiztest::SampleManifest());
    auto licence = [&h] { return static_cast<WizardPage_License*>(h.Wizard().PageFor(PageId::License))->GetPanel(); };
    auto type = [&h] {
        return static_cast<WizardPage_Local_Remote*>(h.Wizard().PageFor(PageId::LocalRemote))->GetPanel();
    };
    auto next = [&h] { return h.Wizard().GetNextButton(); };
    // Each key goes to the window that the focus is on, so each is typed once the focus is where
    // the page puts it.
    auto key = [&h](const std::string& what, int code) {
        h.Do(what, [code] { wxUIActionSimulator().Char(code); });
    };
    // Enter through the pages; on the type page Tab goes from the options to the buttons in
    // reading order and Enter presses the focused Next.
    h.WaitForPage(PageId::Intro);
    h.ExpectFocus("Next on the intro page", next);
    key("Enter", WXK_RETURN);
    h.WaitForPage(PageId::License);
    // The focus starts on the decline option; the arrow key chooses the accept option.
    h.ExpectFocus("the decline option", [licence] { return licence()->declineOption; });
    key("Up", WXK_UP);
    h.Expect("accepted", [&h] { return h.Wizard().GetNextButton()->IsEnabled(); });
    key("Enter", WXK_RETURN);
    h.WaitForPage(PageId::IntroFile);
    h.ExpectFocus("Next on the notes page", next);
    key("Enter", WXK_RETURN);
    h.WaitForPage(PageId::LocalRemote);
    h.ExpectFocus("the first option", [type] { return type()->remoteOption; });
    h.Do("neither option chosen", [type] {
        EXPECT_FALSE(type()->remoteOption->GetValue());
        EXPECT_FALSE(type()->localOption->GetValue());
    });
    h.Screenshot(std::string(kShots) + "/type-first-showing.png");
    // Neither option is checked yet, so Tab stops at each of them.
    key("Tab", WXK_TAB);
    h.ExpectFocus("the second option", [type] { return type()->localOption; });
    for (wxButton* (MyWizard::*button)() const : {&MyWizard::GetHelpButton, &MyWizard::GetBackButton, &MyWizard::GetNextButton}) {
        key("Tab", WXK_TAB);
        h.ExpectFocus("the next button", [&h, button] { return (h.Wizard().*button)(); });
    }
    key("Enter on Next", WXK_RETURN);
    rig::PureFtpd ftp;
    auto http = [&h] { return static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel(); };
    // The progress page needs no key: it moves on to the done page by itself.
    h.WaitForPage(PageId::FTPAccount);
    UseFtpServer(h, ftp);
    h.ExpectFocus("the host field", [&h] {
        return static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->GetPanel()->hostField;
    });
    key("Enter", WXK_RETURN);
    h.WaitForPage(PageId::HTTP);
    // From the address field to "My web server is not running yet", ticked with Space; Enter then
    // goes on, after the box that says the package needs a web server.
    h.ExpectFocus("the address field", [http] { return http()->addressField; });
    key("Tab", WXK_TAB);
    h.ExpectFocus("the not-running box", [http] { return http()->notRunning; });
    h.Do("Space", [&h] {
        h.Presenter().Expect("requires access to a\nweb server", dialogs::Answer::Ok);
        wxUIActionSimulator().Char(WXK_SPACE);
    });
    h.Expect("ticked", [http] { return http()->notRunning->GetValue(); });
    key("Enter", WXK_RETURN);
    for (PageId page : {PageId::Review, PageId::Done}) {
        h.WaitForPage(page);
        h.ExpectFocus("Install or Finish", next);
        key("Enter", WXK_RETURN);
    }
    EXPECT_TRUE(h.Run());
    EXPECT_TRUE(rig::PathExists(ftp.HomePath("guestbook/index.php")));
}

}  // namespace

namespace {

wxDEFINE_EVENT(EVT_TEST_THROW, wxCommandEvent);

TEST(WizardWalk, ExceptionFromAHandlerWhileATaskRunsEndsInTheCrashBox)
{
    WizardHarness h(wiztest::SampleManifest());
    std::atomic<bool> taskStopped{false};
    h.WaitForPage(PageId::Intro);
    h.Do("start a task that runs until stopped", [&] {
        ASSERT_TRUE(h.Engine().StartTaskBody(2, [&taskStopped](CInstallThread& task) {
            while (!task.StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            taskStopped = true;
        }));
        h.Presenter().Expect("This installer has encountered a problem and must close.", dialogs::Answer::Ok);
    });
    h.Do("throw from a handler", [&h] {
        h.Wizard().Bind(EVT_TEST_THROW, [](wxCommandEvent&) { throw std::runtime_error("handler failed"); });
        wxQueueEvent(&h.Wizard(), new wxCommandEvent(EVT_TEST_THROW));
    });
    EXPECT_FALSE(h.Run());
    EXPECT_TRUE(WizardHarness::CrashReported());
    // The run's shutdown stopped the task before it took the wizard and the engine down.
    h.Shutdown();
    EXPECT_TRUE(taskStopped.load());
}

}  // namespace

namespace {

TEST(WizardWalk, RecordedInstallLoadedOnceWhenTheIntroPageIsLeft)
{
    WizardHarness h(wiztest::SampleManifest());
    // One remote install, uploaded but without its loaders: it can be continued.
    RecordTarget(h.Engine(), *h.Engine().GetPackage(), true, "/www/", {0});
    h.Engine().SetFTPAccount("", "", "", "typed before");
    h.Engine().SetRemoteInstall(false);
    auto intro = [&h] { return static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro)); };
    h.WaitForPage(PageId::Intro);
    h.Do("continue the recorded install", [&] {
        intro()->GetContinueOption()->SetValue(true);
        intro()->SelectRow(0);
    });
    h.Next();
    // Not uploaded with loaders: the FTP account page, with the recorded account and no password.
    ExpectPage(h, PageId::FTPAccount, "Remote Server Details");
    h.Do("loaded", [&h] {
        CInstaller& e = h.Engine();
        EXPECT_EQ(e.GetInstallMode(), InstallMode::Continue);
        EXPECT_TRUE(e.IsRemoteInstall());
        EXPECT_EQ(e.GetFTPHost(), "ftp.example.com");
        EXPECT_EQ(e.GetFTPUser(), "alice");
        EXPECT_TRUE(e.GetFTPPassword().empty());
        EXPECT_TRUE(e.GetStepFlag(CInstaller::kStepPackageDone));
        EXPECT_TRUE(h.Wizard().GetPreviousInstallSelected());
        EXPECT_EQ(h.Wizard().GetTargetRecord().GetFTPHost(), "ftp.example.com");
        auto* page = static_cast<CWizardPage*>(h.Wizard().PageFor(PageId::FTPAccount));
        EXPECT_EQ(page->GetHeader()->GetSubtitleText(), "Enter your FTP account password, then click Next to continue.");
        // A password typed now must survive going back and forth without a new choice.
        static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))
            ->GetPanel()
            ->passwordField->SetValue("typed now");
    });
    h.Back();
    ExpectPage(h, PageId::Intro, "");
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.Do("not loaded again", [&h] { EXPECT_EQ(h.Engine().GetFTPPassword(), "typed now"); });
    // Back to a fresh install with the row still selected: the recorded folders stay, the
    // steps start again with a new work folder, and the licence and type pages are skipped.
    h.Back();
    h.WaitForPage(PageId::Intro);
    h.Do("fresh install over the recorded target", [&] {
        h.Engine().SetWorkDirName("twk-work-dir-1");
        Choose(intro()->GetFreshOption());
    });
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.Do("fresh", [&h] {
        CInstaller& e = h.Engine();
        EXPECT_EQ(e.GetInstallMode(), InstallMode::Fresh);
        EXPECT_EQ(e.GetFTPHost(), "ftp.example.com");
        EXPECT_FALSE(e.GetStepFlag(CInstaller::kStepPackageDone));
        EXPECT_NE(e.GetWorkDirName(), "twk-work-dir-1");
        h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes);
    });
    h.Cancel();
    EXPECT_FALSE(h.Run());
}

TEST(WizardWalk, LogFolderGestureAndRollbackLeftovers)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    auto click = [&h](bool ctrl, bool shift) {
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetControlDown(ctrl);
        press.SetShiftDown(shift);
        press.SetEventObject(&h.Wizard());
        h.Wizard().GetEventHandler()->ProcessEvent(press);
    };
    h.Do("clicks on the wizard's surface", [&] {
        click(true, false);
        click(false, true);
        EXPECT_TRUE(h.Opened().empty());
        click(true, true);
        EXPECT_EQ(h.Opened(), (std::vector<std::string>{h.DriverFolder() + "../"}));
        // A rollback that left files behind: one box naming the package folder, then the end.
        h.Engine().SetPackageFolder("guestbook");
        h.Presenter().Expect("It was not possible to delete some files or folders\nfrom the folder 'guestbook'.\n\n"
                             "You may need to delete these items manually.\n",
                             dialogs::Answer::Ok);
        h.Wizard().RollbackDone(false);
    });
    EXPECT_FALSE(h.Run());
}

}  // namespace
