// The FTP account page in the real wizard: the engine's account in the fields on arrival, each
// refused detail in its box in order with the wizard staying on the page, the details stored as
// the engine keeps them when the page is left, the run log without the password, and Browse
// asking for the user first.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "wizard/WizardPage_FTP_Account.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <wx/button.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

Wizard_Panel_FTP_Account* Panel(WizardHarness& h)
{
    return static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->GetPanel();
}

// Presses Next expecting the box with text; the wizard stays on the account page.
void NextRefused(WizardHarness& h, const std::string& text)
{
    h.Do("expect: " + text, [&h, text] { h.Presenter().Expect(text, dialogs::Answer::Ok); });
    h.Next();
    h.WaitUntil("the box", [&h] { return h.Presenter().Pending() == 0; });
    h.Do("still on the page", [&h] { EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount); });
}

TEST(FTPAccountPageWalk, RefusesEachDetailInOrderAndStoresWhatTheEngineKeeps)
{
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.Do("the engine's account in the fields", [&h] {
        Wizard_Panel_FTP_Account* p = Panel(h);
        EXPECT_EQ(p->portField->GetValue(), "21");
        EXPECT_TRUE(p->hostField->GetValue().empty());
        EXPECT_TRUE(p->hostField->IsEditable());
        EXPECT_TRUE(p->browseButton->IsEnabled());
        EXPECT_EQ(wxWindow::FindFocus(), p->hostField);
    });
    h.Do("Browse without a user", [&h] {
        h.Presenter().Expect("Please enter a username and password,\nthen try again.", dialogs::Answer::Ok);
        wiztest::Click(Panel(h)->browseButton);
    });
    NextRefused(h, "Please enter a username and password,\nthen try again.");
    h.Do("a user", [&h] { Panel(h)->userField->SetValue(" anna "); });
    NextRefused(h, "Please enter the address of an FTP server,\nthen try again.");
    h.Do("a host, an absolute folder", [&h] {
        Panel(h)->hostField->SetValue("ftp.example.test");
        Panel(h)->folderField->SetValue("/htdocs");
    });
    NextRefused(h, "You have entered an absolute path for the install folder");
    h.Do("a relative folder, a port out of range", [&h] {
        Panel(h)->folderField->SetValue("htdocs\\shop");
        Panel(h)->portField->SetValue("65536");
    });
    NextRefused(h, "Please enter a port number from 1 to 65535,\nthen try again.");
    h.Do("an empty port, a password with blanks", [&h] {
        Panel(h)->portField->SetValue("");
        Panel(h)->passwordField->SetValue(" pw 1 ");
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("stored", [&h] {
        CInstaller& e = h.Engine();
        EXPECT_EQ(e.GetFTPHost(), "ftp.example.test");
        EXPECT_EQ(e.GetFTPUser(), "anna");
        EXPECT_EQ(e.GetFTPPassword(), " pw 1 ");
        EXPECT_EQ(e.GetFTPFolder(), "htdocs/shop/");
        EXPECT_EQ(e.GetFTPPort(), 21);
        std::ifstream in(ToUtf8(e.GetRunLog()->GetPath()));
        std::stringstream log;
        log << in.rdbuf();
        EXPECT_NE(log.str().find("New FTP details: ftp://ftp.example.test:21/htdocs/shop/\n"), std::string::npos);
        EXPECT_EQ(log.str().find("pw 1"), std::string::npos);
    });
    h.Back();
    h.WaitForPage(PageId::FTPAccount);
    h.Do("the stored account shown again", [&h] {
        Wizard_Panel_FTP_Account* p = Panel(h);
        EXPECT_EQ(p->folderField->GetValue(), "htdocs/shop/");
        EXPECT_EQ(p->userField->GetValue(), "anna");
        EXPECT_EQ(p->passwordField->GetValue(), " pw 1 ");
        EXPECT_EQ(p->portField->GetValue(), "21");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
