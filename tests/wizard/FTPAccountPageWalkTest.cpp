// The FTP account page in the real wizard: the engine's account in the fields on arrival, each
// refused detail in its box in order with the wizard staying on the page, the details stored as
// the engine keeps them when the page is left, the run log without the password, Browse asking
// for the user first, and the account check against a real server: a wrong password refused
// with the transfer text, the right one going on, and no second check for the same details;
// an earlier install, and a link in it where the package has a folder, each asked about.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"
#include "wizard/WizardPage_FTP_Account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

Wizard_Panel_FTP_Account* Panel(WizardHarness& h)
{
    return static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->GetPanel();
}

// Presses Next expecting the box with text; the wizard stays on the account page, idle again
// once the check that gave the box (if one ran) has ended.
void NextRefused(WizardHarness& h, const std::string& text)
{
    h.Do("expect: " + text, [&h, text] { h.Presenter().Expect(text, dialogs::Answer::Ok); });
    h.Next();
    h.WaitUntil("the box", [&h] { return h.Presenter().Pending() == 0; });
    h.Expect("the page idle again", [&h] {
        auto* page = static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount));
        return !page->IsBusy() && h.Wizard().GetNextButton()->IsEnabled();
    });
    h.Do("still on the page", [&h] { EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount); });
}

TEST(FTPAccountPageWalk, RefusesEachDetailInOrderAndStoresWhatTheEngineKeeps)
{
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.ExpectFocus("the host", [&h] { return Panel(h)->hostField; });
    h.Do("the engine's account in the fields", [&h] {
        Wizard_Panel_FTP_Account* p = Panel(h);
        EXPECT_EQ(p->portField->GetValue(), "21");
        EXPECT_TRUE(p->hostField->GetValue().empty());
        EXPECT_TRUE(p->hostField->IsEditable());
        EXPECT_TRUE(p->browseButton->IsEnabled());
    });
    h.Do("Browse without a user", [&h] {
        h.Presenter().Expect("Please enter a username and password,\nthen try again.", dialogs::Answer::Ok);
        wiztest::Click(Panel(h)->browseButton);
    });
    NextRefused(h, "Please enter a username and password,\nthen try again.");
    h.Do("a user", [&h] { Panel(h)->userField->SetValue(" anna "); });
    NextRefused(h, "Please enter the address of an FTP server,\nthen try again.");
    h.Do("a host, an absolute folder, an empty port", [&h] {
        Panel(h)->hostField->SetValue("ftp.example.test");
        Panel(h)->folderField->SetValue("/htdocs");
        Panel(h)->portField->SetValue("");
    });
    NextRefused(h, "You have entered an absolute path for the install folder");
    h.Do("stored although refused, the empty port as 21", [&h] {
        EXPECT_EQ(h.Engine().GetFTPHost(), "ftp.example.test");
        EXPECT_EQ(h.Engine().GetFTPPort(), 21);
    });
    h.Do("a relative folder, a port out of range", [&h] {
        Panel(h)->folderField->SetValue("htdocs\\shop");
        Panel(h)->portField->SetValue("65536");
    });
    NextRefused(h, "Please enter a port number from 1 to 65535,\nthen try again.");

    // The test's own server, with a wrong password that has blanks at its ends: the check fails
    // at the login, and the page is as it was for another try.
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("htdocs") && ftp.PutFolder("htdocs/shop"));
    h.Do("the test's server, a wrong password", [&h, &ftp] {
        Panel(h)->hostField->SetValue("127.0.0.1");
        Panel(h)->portField->SetValue(wxString::Format("%i", ftp.Port()));
        Panel(h)->userField->SetValue(" " + wxString::FromUTF8(ftp.User()) + " ");
        Panel(h)->passwordField->SetValue(" pw 1 ");
    });
    NextRefused(h, "FTP password incorrect.\n\nPlease check settings then click Next to try again.");
    const std::string log = h.Engine().GetRunLog()->GetPath().utf8_string();
    h.Do("stored as the engine keeps them, the page idle again", [&h, &ftp, &log] {
        CInstaller& e = h.Engine();
        EXPECT_EQ(e.GetFTPUser(), ftp.User());
        EXPECT_EQ(e.GetFTPPassword(), " pw 1 ");
        EXPECT_EQ(e.GetFTPFolder(), "htdocs/shop/");
        EXPECT_EQ(e.GetFTPPort(), ftp.Port());
        const std::string text = rig::ReadFile(log);
        EXPECT_NE(text.find("New FTP details: ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/htdocs/shop/\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("pw 1"), std::string::npos);
        Wizard_Panel_FTP_Account* p = Panel(h);
        EXPECT_TRUE(p->passwordField->IsEditable());
        EXPECT_TRUE(p->browseButton->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetBackButton()->IsEnabled());
        EXPECT_EQ(p->status->GetLabel(), "Click Next to begin uploading, or Cancel to exit this program.");
    });
    h.Do("the right password", [&h, &ftp] { Panel(h)->passwordField->SetValue(wxString::FromUTF8(ftp.Password())); });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    // Coming back with the same details goes on without a new check.
    auto checksPassed = [&log] {
        const std::string text = rig::ReadFile(log);
        const std::string line = "HTTP settings detection callback - ";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    };
    h.Do("one check passed, the hourglass gone", [&] {
        EXPECT_EQ(checksPassed(), 1u);
        EXPECT_FALSE(static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))->IsBusy());
    });
    h.Back();
    h.WaitForPage(PageId::FTPAccount);
    h.Do("the stored account shown again", [&h, &ftp] {
        Wizard_Panel_FTP_Account* p = Panel(h);
        EXPECT_EQ(p->folderField->GetValue(), "htdocs/shop/");
        EXPECT_EQ(p->userField->GetValue(), wxString::FromUTF8(ftp.User()));
        EXPECT_EQ(p->portField->GetValue(), wxString::Format("%i", ftp.Port()));
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("no second check", [&] { EXPECT_EQ(checksPassed(), 1u); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

// The check's diagnosis of a folder the FTP user cannot write to, with the server's own reply.
TEST(FTPAccountPageWalk, AFolderThatCannotBeWrittenToIsDiagnosedWithTheServersReply)
{
    rig::PureFtpdOptions options;
    options.readOnlyFolder = "locked";
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password(), "locked");
    NextRefused(h, "Unable to create a folder on the FTP server.\n"
                   "Please check the FTP user has write permissions in the target folder.\n\n"
                   "Last response from FTP server:\n550 ");
    h.Do("the reason and the hint in one box, the page idle", [&h] {
        const std::string text = h.Presenter().Seen().back();
        EXPECT_NE(text.find("\n\nPlease check settings then click Next to try again."), std::string::npos) << text;
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_TRUE(Panel(h)->folderField->IsEditable());
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    EXPECT_FALSE(rig::PathExists(ftp.HomePath("locked/guestbook")));
}

// An earlier install in the package folder: No leaves the page as it was and the same details
// ask again; Yes checks again without the clash test and goes on.
TEST(FTPAccountPageWalk, AnEarlierInstallIsOverwrittenOnlyWhenTheUserSaysSo)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("guestbook") && ftp.PutFile("guestbook/index.php", "<?php echo 'old';"));
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    const std::string question = "The folder 'guestbook' already exists on the server.\nOverwrite the previous installation?";
    h.Do("expect the question, answered No", [&h, question] { h.Presenter().Expect(question, dialogs::Answer::No); });
    h.Next();
    h.WaitUntil("the question", [&h] { return h.Presenter().Pending() == 0; });
    const wxString idleStatus = "Click Next to begin uploading, or Cancel to exit this program.";
    h.Expect(
        "the check over, the page idle",
        [&h, idleStatus] {
            return h.Wizard().GetNextButton()->IsEnabled() && h.Wizard().GetBackButton()->IsEnabled() &&
                   Panel(h)->status->GetLabel() == idleStatus;
        },
        [&h] { return "the status reads: " + Panel(h)->status->GetLabel().utf8_string(); });
    h.Do("idle, nothing allowed", [&h] {
        EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount);
        EXPECT_TRUE(Panel(h)->hostField->IsEditable());
        EXPECT_FALSE(h.Engine().GetCheckFlag(CInstaller::kCheckOverwriteAllowed));
    });
    h.Do("asked again, answered Yes", [&h, question] { h.Presenter().Expect(question, dialogs::Answer::Yes); });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("overwriting allowed, the old install untouched so far", [&h, &ftp] {
        EXPECT_TRUE(h.Engine().GetCheckFlag(CInstaller::kCheckOverwriteAllowed));
        EXPECT_TRUE(h.Engine().GetCheckFlag(CInstaller::kCheckFTPPassed));
        EXPECT_EQ(rig::ReadFile(ftp.HomePath("guestbook/index.php")), "<?php echo 'old';");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    // The exit's rollback removes what the check made, not the earlier install.
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("guestbook/index.php")), "<?php echo 'old';");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ftp.HomePath("guestbook")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"index.php"});
}

// An earlier install on the server whose includes/lib folder (one the package has) is a link
// to a folder beside it: after the overwrite question the check names the link and where it
// points. No leaves the page idle with nothing made on the server and no box of the page's
// own; Yes goes on with the answer in the engine.
TEST(FTPAccountPageWalk, ALinkWhereThePackageHasAFolderIsAskedAboutAfterTheOverwriteQuestion)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("guestbook") && ftp.PutFolder("guestbook/includes") && ftp.PutFolder("elsewhere") &&
                ftp.PutFile("guestbook/index.php", "<?php echo 'old';") && ftp.PutFile("elsewhere/mine.php", "mine"));
    ASSERT_EQ(0, ::symlink("../../elsewhere", ftp.HomePath("guestbook/includes/lib").c_str()));
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    h.Do("expect both questions", [&h] {
        h.Presenter().Expect("already exists on the server", dialogs::Answer::Yes);
        h.Presenter().Expect("guestbook/includes/lib, a link to '../../elsewhere'", dialogs::Answer::No);
    });
    h.Next();
    h.WaitUntil("the questions", [&h] { return h.Presenter().Pending() == 0; });
    h.Expect("the page idle again", [&h] {
        auto* page = static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount));
        return !page->IsBusy() && h.Wizard().GetNextButton()->IsEnabled();
    });
    h.Do("nothing made on the server", [&h, &ftp] {
        EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount);
        EXPECT_FALSE(h.Engine().GetKeepLinksAside());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ftp.HomePath("guestbook")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"includes", "index.php"}));
        EXPECT_TRUE(std::filesystem::is_symlink(ftp.HomePath("guestbook/includes/lib")));
        h.Presenter().Expect("guestbook/includes/lib", dialogs::Answer::Yes);
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("the links to be kept aside", [&h, &ftp] {
        EXPECT_TRUE(h.Engine().GetKeepLinksAside());
        EXPECT_EQ(rig::ReadFile(ftp.HomePath("elsewhere/mine.php")), "mine");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("elsewhere/mine.php")), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(ftp.HomePath("guestbook/includes/lib")));
}

}  // namespace
