// A second run of the installer with the first run's settings: the intro page lists the install that the
// first run recorded, with its stage; Configure goes to the configuration tool (a remote install
// asking only for the FTP password); Continue of an install recorded as uploaded asks only for
// the FTP password and goes on from the step it reached, without sending the package again;
// Continue of a local install keeps its folder and the web address it was installed under,
// locked; an install made while the web server was not running yet is offered for Continue,
// which then runs the web steps.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "records/ProductSettings.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";

// Without a web address to test: the pages after the account go straight to the review.
std::string SampleWithoutWebServer(const std::string& manifest = wiztest::SampleManifest())
{
    return wiztest::Replaced(manifest, "launch-page index.php\n", "");
}

std::string RemoteSample()
{
    return SampleWithoutWebServer(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
}

WizardPage_Intro* Intro(WizardHarness& h) { return static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro)); }

Wizard_Panel_FTP_Account* AccountPanel(WizardHarness& h)
{
    return static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->GetPanel();
}

// Records a remote install of the package on ftp with the given steps done, as a first run that
// ended there would have left it (no password).
void RecordRemoteInstall(WizardHarness& h, const rig::PureFtpd& ftp, std::initializer_list<int> steps)
{
    CInstaller& e = h.Engine();
    e.SetRemoteInstall(true);
    e.SetFTPAccount("127.0.0.1", "", wxString::FromUTF8(ftp.User()), wxString());
    e.SetFTPPort(ftp.Port());
    e.SetPackageFolder("guestbook");
    for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
        e.SetStepFlag(i, false);
    for (int step : steps)
        e.SetStepFlag(step, true);
    CProductSettings settings(&e, e.GetPackage());
    ASSERT_TRUE(settings.Save());
}

// On the intro page: the only recorded install selected, with the option chosen.
void ChooseRecordedInstall(WizardHarness& h, wxRadioButton* (WizardPage_Intro::*option)() const)
{
    h.WaitForPage(PageId::Intro);
    h.Do("the recorded install, chosen", [&h, option] {
        ASSERT_EQ(Intro(h)->GetList()->GetItemCount(), 1);
        Intro(h)->SelectRow(0);
        wiztest::Choose((Intro(h)->*option)());
    });
}

// A read-only field: not editable, in the button-face colour, without the focus (checked once the
// focus has settled where the page gives it).
void ExpectReadOnly(wxTextCtrl* field)
{
    EXPECT_FALSE(field->IsEditable());
    EXPECT_EQ(field->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_NE(wxWindow::FindFocus(), field);
}

// On the account page of a recorded install: only the password can be typed.
void TypeOnlyThePassword(WizardHarness& h, const std::string& password, const std::string& shot = "")
{
    h.WaitForPage(PageId::FTPAccount);
    h.ExpectFocus("the password", [&h] { return AccountPanel(h)->passwordField; });
    if (!shot.empty())
        h.Screenshot(std::string(kShots) + "/" + shot);
    h.Do("only the password editable", [&h, password] {
        Wizard_Panel_FTP_Account* p = AccountPanel(h);
        EXPECT_EQ(p->hostField->GetValue(), "127.0.0.1");
        EXPECT_TRUE(p->passwordField->GetValue().empty());
        for (wxTextCtrl* field : {p->hostField, p->portField, p->userField, p->folderField})
            ExpectReadOnly(field);
        EXPECT_FALSE(p->browseButton->IsEnabled());
        EXPECT_FALSE(p->changeButton->IsEnabled());
        EXPECT_TRUE(p->passwordField->IsEditable());
        // Arrived: the page's focus is no longer kept, so a click elsewhere stays where it goes.
        EXPECT_EQ(h.Wizard().GetFocusPending(), nullptr);
        p->passwordField->SetValue(wxString::FromUTF8(password));
    });
}

TEST(SecondRunWalk, ALocalInstallIsListedWithItsStageAndConfigureGoesToTheTool)
{
    const std::string site = wiztest::DisplayEnvironment::Home() + "/second-run-site";
    std::filesystem::remove_all(site);
    std::string settingsFile;
    {
        WizardHarness h(SampleWithoutWebServer());
            h.WalkToLocalFolderPage();
        h.Do("the folder", [&h, &site] {
            std::filesystem::create_directories(site);
            auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
            page->GetPanel()->folderField->SetValue(wxString::FromUTF8(site));
        });
        h.Next();
        h.WaitForPage(PageId::Review);
        h.Next();  // Install
        h.WaitForPage(PageId::Done);
        h.Next();  // Finish
        EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
        EXPECT_TRUE(rig::PathExists(site + "/guestbook/index.php"));
        settingsFile = rig::ReadFile(CProductSettings::GetFilePath().utf8_string());
    }
    // Each harness has a home of its own: the second run gets the first one's settings file.
    WizardHarness h(SampleWithoutWebServer());
    ASSERT_FALSE(settingsFile.empty());
    ASSERT_TRUE(rig::WriteFile(CProductSettings::GetFilePath().utf8_string(), settingsFile));
    h.WaitForPage(PageId::Intro);
    h.Do("the first run's install, with its stage", [&h, &site] {
        wxListCtrl* list = Intro(h)->GetList();
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->GetItemText(0, 0), "Local Install");
        // The whole folder, shown shortened in the middle where the column is narrower.
        const std::string folder = site + "/guestbook";
        EXPECT_EQ(Intro(h)->GetRowFolder(0).utf8_string(), folder);
        const std::string shown = list->GetItemText(0, 1).utf8_string();
        if (shown != folder) {
            const size_t dots = shown.find("...");
            ASSERT_NE(dots, std::string::npos) << shown;
            EXPECT_EQ(folder.rfind(shown.substr(0, dots), 0), 0u) << shown;
            const std::string end = shown.substr(dots + 3);
            EXPECT_EQ(folder.substr(folder.size() - end.size()), end) << shown;
        }
        EXPECT_EQ(list->GetItemText(0, 3), "1.0.2 (installed)");
    });
    h.Do("the pointer over the row", [&h] {
        wxListCtrl* list = Intro(h)->GetList();
        wxRect row;
        ASSERT_TRUE(list->GetItemRect(0, row));
        const wxPoint at = list->ClientToScreen(wxPoint(row.x + row.width / 2, row.y + row.height / 2));
        wxUIActionSimulator().MouseMove(at);
    });
    h.WaitUntil("the whole folder as the tooltip", [&h, &site] {
        for (wxWindow* w : Intro(h)->GetList()->GetChildren())
            if (w->GetToolTipText().utf8_string() == site + "/guestbook")
                return true;
        return false;
    });
    ChooseRecordedInstall(h, &WizardPage_Intro::GetConfigureOption);
    h.Screenshot(std::string(kShots) + "/second-run-intro.png");
    h.Next();
    // A local install has nothing to ask: straight to the last page.
    h.WaitForPage(PageId::Done);
    h.Do("configuring the recorded folder", [&h, &site] {
        EXPECT_EQ(h.Engine().GetInstallMode(), InstallMode::Configure);
        EXPECT_EQ(h.Engine().GetLocalFolder().utf8_string(), site + "/");
        // Finish is the only way out, under the ordinary heading.
        EXPECT_EQ(h.Wizard().GetNextButton()->GetLabel(), "&Finish");
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetBackButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetCancelButton()->IsEnabled());
        auto* done = static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done));
        EXPECT_EQ(done->GetTitle()->GetLabel(), "Install wizard Completed");
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    EXPECT_TRUE(h.ConfigurationToolAsked());
}

TEST(SecondRunWalk, ARemoteInstallIsConfiguredWithOnlyThePasswordAsked)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    WizardHarness h(RemoteSample());
    RecordRemoteInstall(h, ftp, {0, 2, 3});
    ChooseRecordedInstall(h, &WizardPage_Intro::GetConfigureOption);
    h.Next();
    TypeOnlyThePassword(h, ftp.Password());
    // Configuring neither checks the account nor installs anything.
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Do("the typed password in the engine only", [&h, &ftp] {
        EXPECT_EQ(h.Engine().GetFTPPassword().utf8_string(), ftp.Password());
        EXPECT_FALSE(h.Engine().GetCheckFlag(CInstaller::kCheckFTPPassed));
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_EQ(log.find(ftp.Password()), std::string::npos);
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    EXPECT_TRUE(h.ConfigurationToolAsked());
}

TEST(SecondRunWalk, ContinuingAnUploadedInstallAsksOnlyThePasswordAndSendsNothingAgain)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    // What the first run uploaded, told apart from the package's own file.
    ASSERT_TRUE(ftp.PutFolder("guestbook") && ftp.PutFile("guestbook/index.php", "uploaded by the first run"));
    WizardHarness h(RemoteSample());
    // Uploaded; the loader step failed and the user gave up.
    RecordRemoteInstall(h, ftp, {0});
    ChooseRecordedInstall(h, &WizardPage_Intro::GetContinueOption);
    h.Next();
    TypeOnlyThePassword(h, ftp.Password(), "second-run-continue-remote.png");
    // The account check runs (no question about the install being continued), then the review.
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("done from the step it reached", [&h] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepPackageDone));
        EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepLoadersDone));
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_EQ(log.find("Upload Package"), std::string::npos);
        EXPECT_EQ(log.find("Rollback complete."), std::string::npos);
        EXPECT_TRUE(h.Presenter().Seen().empty());
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("guestbook/index.php")), "uploaded by the first run");
    EXPECT_FALSE(rig::PathExists(ftp.HomePath("guestbook/config.php")));
}

// A fresh folder under the harness's home, served by PHP's built-in server.
struct ServedSite {
    explicit ServedSite(const std::string& name)
        : path(Fresh(wiztest::DisplayEnvironment::Home() + "/" + name)), php(path)
    {
    }
    static std::string Fresh(const std::string& folder)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }
    std::string path;
    rig::PhpServer php;
};

TEST(SecondRunWalk, ContinuingALocalInstallKeepsTheWebAddressItWasInstalledUnder)
{
    ServedSite served("continued-site");
    const std::string& site = served.path;
    rig::PhpServer& php = served.php;
    ASSERT_TRUE(php.Running());
    WizardHarness h(wiztest::SampleManifest());
    {
        // A first run that stopped after the package was in place, under the server's address.
        CInstaller& e = h.Engine();
        e.SetRemoteInstall(false);
        e.SetLocalFolder(wxString::FromUTF8(site + "/"));
        e.SetPackageFolder("guestbook");
        e.SetHTTPURL(wxString::FromUTF8(php.Url()));
        for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
            e.SetStepFlag(i, false);
        CProductSettings settings(&e, e.GetPackage());
        ASSERT_TRUE(settings.Save());
    }
    ChooseRecordedInstall(h, &WizardPage_Intro::GetContinueOption);
    h.Next();
    // The recorded folder, read-only and checked again; the page goes on by itself.
    h.WaitForPage(PageId::InstallLoc);
    h.ExpectFocus("Next", [&h] { return h.Wizard().GetNextButton(); });
    h.Screenshot(std::string(kShots) + "/second-run-continue-local.png");
    h.Do("the folder kept, nothing to pick", [&h] {
        auto* p = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc))->GetPanel();
        ExpectReadOnly(p->folderField);
        EXPECT_FALSE(p->browseButton->IsEnabled());
        EXPECT_FALSE(p->changeButton->IsEnabled());
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("the recorded address, locked", [&h, &php] {
        auto* p = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel();
        EXPECT_EQ(p->addressField->GetValue().utf8_string(), php.Url());
        EXPECT_FALSE(p->addressField->IsEditable());
        EXPECT_FALSE(p->notRunning->IsEnabled());
    });
    h.Next();  // tests the recorded address
    h.WaitForPage(PageId::Review);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("installed under the recorded address", [&h, &php] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(h.Engine().GetHTTPURL().utf8_string(), php.Url());
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    EXPECT_TRUE(rig::PathExists(site + "/guestbook/index.php"));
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

TEST(SecondRunWalk, NotRunningYetIsFinishedByASecondRun)
{
    ServedSite served("later-site");
    const std::string& site = served.path;
    rig::PhpServer& php = served.php;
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
    ChooseRecordedInstall(h, &WizardPage_Intro::GetContinueOption);
    h.Screenshot(std::string(kShots) + "/second-run-later-intro.png");
    h.Next();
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
    h.Screenshot(std::string(kShots) + "/second-run-later-done.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    EXPECT_EQ(rig::ReadFile(site + "/guestbook/finished.txt"), "yes");
    const std::vector<bool> steps = StoredSteps(h.Engine());
    EXPECT_TRUE(steps[0]);
    EXPECT_TRUE(steps[2]);
    EXPECT_TRUE(steps[3]);
}

}  // namespace
