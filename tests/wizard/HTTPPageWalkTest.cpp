// The web-server page in the real wizard, with PHP's built-in server serving the chosen folder:
// the sample package installed locally from the intro page to Finish after the web server was
// tested and probed; a server that wants a login gets one and is tested again; a missing folder
// is shown and the page stays; "not running yet" goes on without a test.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "panels/Wizard_Panel_Review.h"
#include "platform/FormSeam.h"
#include "records/ServerCaps.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Review.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";

Wizard_Panel_HTTP* HTTPPanel(WizardHarness& h)
{
    return static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel();
}

void TypeAddress(WizardHarness& h, const std::string& address)
{
    h.Do("type " + address, [&h, address] { HTTPPanel(h)->addressField->SetValue(address); });
}

std::string Fetch(const std::string& url)
{
    CTransferClient client;
    std::string body;
    return client.Get(url, body, RetryPolicy::Retry) == 0 ? body : std::string();
}

TEST(HTTPPageWalk, TheSampleInstalledLocallyAfterTheWebServerWasTested)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    rig::PhpServer php(site);
    ASSERT_TRUE(php.Running());
    h.WalkToWebServerPage(site);
    h.Do("the local texts", [&h, site] {
        const std::string text = HTTPPanel(h)->instructions->GetLabel().utf8_string();
        EXPECT_EQ(text.find("You entered the following path for the install location on your computer:\n"), 0u)
            << text;
        EXPECT_NE(text.find(h.Engine().GetLocalFolder().utf8_string()), std::string::npos) << text;
        EXPECT_EQ(h.Wizard().PageFor(PageId::HTTP)->IsShown(), true);
    });
    // Without a scheme and the final "/": the page adds both.
    TypeAddress(h, "127.0.0.1:" + std::to_string(php.Port()));
    h.Screenshot(std::string(kShots) + "/http-local.png");
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("tested and probed", [&h, &php] {
        CInstaller& e = h.Engine();
        EXPECT_EQ(e.GetHTTPURL().utf8_string(), php.Url());
        EXPECT_TRUE(e.IsHTTPEnabled());
        EXPECT_TRUE(e.GetCheckFlag(CInstaller::kCheckWebServerTested));
        // Every probe step counted; the steps that change permissions over FTP have no place
        // in a local install.
        int step = 0;
        EXPECT_EQ(std::sscanf(HTTPPanel(h)->status->GetLabel().utf8_string().c_str(),
                              "Please wait: Testing server capabilities (step %d of 23)", &step),
                  1);
        EXPECT_GE(step, 20);
        const std::string php = e.GetServerCaps().phpVersionText;
        EXPECT_FALSE(php.empty());
        auto* review = static_cast<WizardPage_Review*>(h.Wizard().PageFor(PageId::Review));
        const std::string summary = review->GetPanel()->summary->GetValue().utf8_string();
        EXPECT_NE(summary.find(php), std::string::npos) << summary;
    });
    h.Screenshot(std::string(kShots) + "/review-after-probe.png");
    // Back and Next again: the address is unchanged and tested, so nothing is tested again.
    h.Back();
    h.WaitForPage(PageId::HTTP);
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("installed, no failure; the readme asked for", [&h] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        auto* done = static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done));
        ASSERT_TRUE(done->GetViewReadme()->IsShown());
        EXPECT_TRUE(done->GetRunConfigurationTool()->IsShown() && done->GetRunConfigurationTool()->GetValue());
        done->GetViewReadme()->SetValue(true);
    });
    h.Screenshot(std::string(kShots) + "/done-after-web-server.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    // The readme was written and opened; the configuration tool follows the wizard.
    ASSERT_FALSE(h.Opened().empty());
    EXPECT_NE(h.Opened().back().find("Installer-Readme-"), std::string::npos) << h.Opened().back();
    EXPECT_EQ(rig::ReadFile(h.Opened().back()), rig::ReadFile(std::string(TW_SOURCE_DIR) + "/samples/readme.txt"));
    EXPECT_TRUE(h.ConfigurationToolAsked());
    // The application answers from the folder it was installed into.
    EXPECT_NE(Fetch(php.Url("guestbook/index.php")).find("Sample Guestbook"), std::string::npos);
}

TEST(HTTPPageWalk, AServerThatWantsALoginGetsOneAndIsTestedAgain)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    const std::string routerFolder = h.DriverFolder() + "../router";
    fs::create_directories(site);
    fs::create_directories(routerFolder);
    fs::copy_file(std::string(TW_SOURCE_DIR) + "/tests/php/login-router.php", routerFolder + "/login-router.php");
    rig::PhpServer php(site, routerFolder + "/login-router.php");
    ASSERT_TRUE(php.Running());
    h.WalkToWebServerPage(site);
    auto asked = std::make_shared<std::vector<std::string>>();
    h.Do("answer the login form", [asked] {
        dialogs::SetFormShower("login", [asked](dialogs::Form& form) {
            asked->push_back(form.Value("mode").utf8_string() + "|" + form.Value("user").utf8_string() + "|" +
                             form.Value("password").utf8_string());
            form.Field("user").value = "webuser";
            form.Field("password").value = "web-pass-1";
            return dialogs::Answer::Ok;
        });
    });
    TypeAddress(h, php.Url());
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("asked once, never pre-filled with a password; the login was used", [&h, asked, routerFolder] {
        ASSERT_EQ(asked->size(), 1u);
        EXPECT_EQ((*asked)[0], "web||");
        EXPECT_EQ(h.Engine().GetHTTPUser().utf8_string(), "webuser");
        const std::string log = rig::ReadFile(routerFolder + "/login-router.log");
        EXPECT_EQ(log.find("- "), 0u) << log;                       // first without the login
        EXPECT_NE(log.find("webuser "), std::string::npos) << log;  // then with it
    });
    // Another address: the login given for the first one is not sent there; it is asked for
    // again when that site wants one.
    h.Back();
    h.WaitForPage(PageId::HTTP);
    TypeAddress(h, "localhost:" + std::to_string(php.Port()));
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("the new address was tried without the old login first", [&h, asked, routerFolder] {
        ASSERT_EQ(asked->size(), 2u);
        EXPECT_EQ((*asked)[1], "web||");
        EXPECT_EQ(h.Engine().GetHTTPUser().utf8_string(), "webuser");
        const std::string log = rig::ReadFile(routerFolder + "/login-router.log");
        const size_t lastWithLogin = log.rfind("\nwebuser ");
        const size_t again = log.find("\n- ", log.find("webuser "));
        EXPECT_NE(again, std::string::npos) << log;
        EXPECT_LT(again, lastWithLogin) << log;
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
}

TEST(HTTPPageWalk, AMissingFolderIsShownAndNotRunningGoesOnWithoutATest)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    // The web server serves another folder, not the site.
    const std::string elsewhere = h.DriverFolder() + "../elsewhere";
    fs::create_directories(elsewhere);
    rig::PhpServer php(elsewhere);
    ASSERT_TRUE(php.Running());
    h.WalkToWebServerPage(site);
    TypeAddress(h, php.Url());
    h.Do("expect the failure", [&h] { h.Presenter().Expect("cannot be located", dialogs::Answer::Ok); });
    h.Next();
    h.WaitUntil("the failure shown", [&h] { return h.Presenter().Pending() == 0; });
    // The test that gave the box ends after it.
    h.Expect("ready for another address", [&h] {
        return h.Wizard().GetNextButton()->IsEnabled() && HTTPPanel(h)->addressField->IsEditable();
    });
    h.Do("the page again", [&h] {
        EXPECT_EQ(h.CurrentPage(), PageId::HTTP);
        EXPECT_FALSE(h.Engine().GetCheckFlag(CInstaller::kCheckWebServerTested));
    });
    // No address: the refusal names the way on that this page has.
    TypeAddress(h, "");
    h.Do("expect the refusal", [&h] {
        h.Presenter().Expect("Please enter a valid URL for your web server,\nor check the 'My web server is not "
                             "running yet' box,\nthen click Next to try again.",
                             dialogs::Answer::Ok);
    });
    h.Next();
    h.WaitUntil("the refusal shown", [&h] { return h.Presenter().Pending() == 0; });
    h.Do("not running yet", [&h] {
        wxCheckBox* box = HTTPPanel(h)->notRunning;
        box->SetValue(true);
        wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
        click.SetEventObject(box);
        click.SetInt(1);
        box->GetEventHandler()->ProcessEvent(click);
        EXPECT_FALSE(HTTPPanel(h)->addressField->IsEnabled());
        // The sample needs the web server: the user is told, and Cancel there keeps the page.
        h.Presenter().Expect("requires access to a\nweb server", dialogs::Answer::Cancel);
        h.Presenter().Expect("requires access to a\nweb server", dialogs::Answer::Ok);
    });
    h.Next();
    h.WaitUntil("the box answered Cancel", [&h] { return h.Presenter().Pending() == 1; });
    h.Do("kept", [&h] { EXPECT_EQ(h.CurrentPage(), PageId::HTTP); });
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("without the web server", [&h] {
        EXPECT_FALSE(h.Engine().IsHTTPEnabled());
        EXPECT_FALSE(h.Engine().GetCheckFlag(CInstaller::kCheckWebServerTested));
        EXPECT_EQ(h.Presenter().Pending(), 0u);
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
}

}  // namespace

namespace {

// The texts of a window's static labels, as they show (with no mnemonic markers).
std::string ShownLabels(wxWindow* window)
{
    std::string out;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            out += label->GetLabelText().utf8_string() + "\n";
        out += ShownLabels(child);
    }
    return out;
}

}  // namespace

// A package named with "&" whose package folder holds "#" and "&", installed into a local
// folder whose name holds a blank and "#": every label shows the "&", the address typed as a
// person writes it ("#" and blanks in its path) reaches that folder, the web test finds its
// helper below the package folder, and the application answers from there.
TEST(HTTPPageWalk, NamesWithHashAndAmpersandThroughALocalInstallAndItsWebTest)
{
    WizardHarness h(wiztest::Replaced(wiztest::Replaced(wiztest::SampleManifest(), "name \"Sample Guestbook\"",
                                                        "name \"Tom & Jerry Shop\""),
                                      "package-folder guestbook", "package-folder a#1&b"));
    const std::string root = h.DriverFolder() + "../web";
    const std::string site = root + "/my site #1";
    fs::create_directories(site);
    rig::PhpServer php(root);
    ASSERT_TRUE(php.Running());
    h.WaitForPage(PageId::Intro);
    h.Do("the welcome shows the name whole", [&h] {
        const std::string shown = ShownLabels(h.Wizard().PageFor(PageId::Intro));
        EXPECT_NE(shown.find("Welcome to the Tom & Jerry Shop\nInstallation Wizard."), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Tom  Jerry"), std::string::npos) << shown;
    });
    h.Screenshot(std::string(kShots) + "/intro-ampersand.png");
    h.WalkToLocalFolderPage();
    h.Do("the package folder shown whole", [&h] {
        const std::string shown = ShownLabels(h.Wizard().PageFor(PageId::InstallLoc));
        EXPECT_NE(shown.find("'a#1&b'"), std::string::npos) << shown;
    });
    h.Screenshot(std::string(kShots) + "/local-folder-ampersand.png");
    h.Do("the site folder", [&h, site] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    TypeAddress(h, "http://127.0.0.1:" + std::to_string(php.Port()) + "/my site #1/");
    h.Screenshot(std::string(kShots) + "/http-hash-address.png");
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("tested and probed through the escaped addresses", [&h] {
        CInstaller& e = h.Engine();
        EXPECT_TRUE(e.GetCheckFlag(CInstaller::kCheckWebServerTested));
        EXPECT_STRNE(e.GetServerCaps().phpVersionText, "");
        EXPECT_EQ(e.GetPackageFolder().utf8_string(), "a#1&b");
    });
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("installed into the package folder", [&h, site] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_TRUE(fs::exists(site + "/a#1&b/index.php"));
        const std::string shown = ShownLabels(h.Wizard().PageFor(PageId::Done));
        EXPECT_EQ(shown.find("Tom  Jerry"), std::string::npos) << shown;
    });
    h.Screenshot(std::string(kShots) + "/done-ampersand.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    // The application answers from the folder it was installed into.
    EXPECT_NE(Fetch(php.Url("my%20site%20%231/a%231&b/index.php")).find("Sample Guestbook"), std::string::npos);
}
