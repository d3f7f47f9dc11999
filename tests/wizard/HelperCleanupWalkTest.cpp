// No helper script is left behind, walked as a user would: a local install whose folder is
// changed after the web server was tested in the first folder, ended with Finish and with
// Cancel; and a remote install whose FTP server goes away during the upload (No to Retry,
// Finish), followed by a second run that continues it once the server is back, on pure-ftpd and
// on vsftpd. After each, nothing with a helper's name and no work folder is left under the target.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "records/RunLog.h"
#include "records/WorkFolderRecords.h"
#include "tests/package/LocatorFixtures.h"
#include "tests/rig/Rig.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";


std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void TypeLocalFolder(WizardHarness& h, const std::string& folder)
{
    h.Do("type the folder " + folder, [&h, folder] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(wxString::FromUTF8(folder));
    });
}

void TypeAddress(WizardHarness& h, const std::string& address)
{
    h.Do("type " + address, [&h, address] {
        static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel()->addressField->SetValue(address);
    });
}

wxString DoneText(WizardHarness& h)
{
    return static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done))->GetMessage()->GetLabel();
}

}  // namespace

// Folder A, the web server tested there (its helpers go into A's work folder), Back, Back,
// folder B, its web server, then Install and Finish, or Cancel: either way neither folder keeps a
// helper or a work folder, and the settings name no work folder.
TEST(HelperCleanupWalk, ALocalChangeOfFolderAfterTheWebServerTestLeavesNoHelperBehind)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "ended with Cancel" : "ended with Finish");
        WizardHarness h(wiztest::SampleManifest());
        const std::string root = h.DriverFolder() + "../sites";
        const std::string a = root + "/a";
        const std::string b = root + "/b";
        fs::create_directories(a);
        fs::create_directories(b);
        rig::PhpServer phpA(a);
        rig::PhpServer phpB(b);
        ASSERT_TRUE(phpA.Running() && phpB.Running());

        h.WalkToWebServerPage(a);
        TypeAddress(h, phpA.Url());
        h.Next();
        h.WaitForPage(PageId::Review);
        h.Do("the helpers are in A's work folder", [&a] { EXPECT_FALSE(rig::HelperLeftovers(a).empty()); });
        h.Back();
        h.WaitForPage(PageId::HTTP);
        h.Back();
        h.WaitForPage(PageId::InstallLoc);
        TypeLocalFolder(h, b);
        h.Next();
        h.WaitForPage(PageId::HTTP);
        h.Expect(
            "nothing of A's check left in A", [&a] { return rig::HelperLeftovers(a).empty(); },
            [&a] { return "left: " + Joined(rig::HelperLeftovers(a)); });
        TypeAddress(h, phpB.Url());
        h.Next();
        h.WaitForPage(PageId::Review);
        if (cancel) {
            h.EndWithCancel();
        } else {
            h.Next();  // Install
            h.WaitForPage(PageId::Done);
            h.Do("a plain success", [&h] {
                EXPECT_FALSE(h.Wizard().GetInstallFailed());
                EXPECT_NE(DoneText(h).Find("successfully"), wxNOT_FOUND) << DoneText(h).utf8_string();
            });
            h.Next();  // Finish
        }
        // The wizard's result: finished, or cancelled.
        EXPECT_EQ(!cancel, h.Run(std::chrono::seconds(120)));
        EXPECT_EQ("", Joined(rig::HelperLeftovers(a)));
        EXPECT_EQ("", Joined(rig::HelperLeftovers(b)));
        EXPECT_FALSE(fs::exists(a + "/guestbook"));
        EXPECT_EQ(!cancel, fs::exists(b + "/guestbook/index.php"));
        EXPECT_TRUE(CWorkFolderRecords(h.Engine().GetPackage()).Read().empty());
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_EQ(std::string::npos, log.find("Error deleting")) << log;
        EXPECT_EQ(std::string::npos, log.find("Rollback could not remove everything.")) << log;
    }
}

namespace {

// The sample without a web address to test, installed remotely only, without the permission
// warning that a server without "SITE chmod" would bring.
std::string RemoteSample()
{
    std::string manifest = wiztest::Replaced(wiztest::SampleManifest(), "launch-page index.php\n", "");
    manifest = wiztest::Replaced(manifest, "local-install yes", "local-install no");
    return wiztest::Replaced(manifest, "permissions-warning yes", "permissions-warning no");
}

// The sample application with enough bytes that a throttled upload is still under way when the
// test stops the server.
std::string LargerApp(const std::string& name)
{
    const std::string source = wiztest::ArchiveSource(std::string(TW_SOURCE_DIR) + "/samples/app", name);
    fs::create_directories(source + "/app/media");
    for (int i = 0; i < 24; ++i)
        rig::WriteFile(source + "/app/media/blob-" + std::to_string(i) + ".bin", std::string(64 * 1024, char('a' + i)));
    return source;
}

// One FTP server of either kind, slowed down so that an upload takes seconds, and able to stop
// and start again on the same port with the same home.
struct SlowServer {
    explicit SlowServer(bool vsftpd)
    {
        if (vsftpd) {
            rig::VsftpdOptions options;
            // A user of this test's own: another test's server may set another password for the
            // rig's default user meanwhile.
            options.user = "twvshelper";
            options.localMaxRate = 100 * 1024;
            // vsftpd's sessions run as the FTP user, who cannot pass the harness's private
            // temporary folder: the server's home goes into the system's.
            const std::string tmp = ::getenv("TMPDIR") ? ::getenv("TMPDIR") : "";
            ::setenv("TMPDIR", "/tmp", 1);
            vs = std::make_unique<rig::Vsftpd>(options);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            home = vs.get();
        } else {
            rig::PureFtpdOptions options;
            options.bandwidthKBps = 100;
            pure = std::make_unique<rig::PureFtpd>(options);
            home = pure.get();
        }
    }
    void Stop() { vs ? vs->Stop() : pure->Stop(); }
    bool Restart() { return vs ? vs->Restart() : pure->Restart(); }
    std::unique_ptr<rig::PureFtpd> pure;
    std::unique_ptr<rig::Vsftpd> vs;
    rig::FtpServerHome* home = nullptr;
};

}  // namespace

// The FTP server stops while the upload runs: No to Retry, and the done page says the install
// failed and names the work folder left on the server. With the server back, a second run
// continues the install, removes the first run's work folder on the way, and finishes: nothing of
// either run's helpers is left, and the stored settings name no work folder.
TEST(HelperCleanupWalk, AWorkFolderLeftByAFailedUploadIsRemovedByTheRunThatContinues)
{
    for (const bool vsftpd : {false, true}) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pure-ftpd");
        if (vsftpd) {
            if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
                std::printf("vsftpd skipped: %s\n", why.c_str());
                continue;
            }
        }
        SlowServer server(vsftpd);
        rig::FtpServerHome& ftp = *server.home;
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        const std::string options = "--app " + fixtures::Quote(LargerApp(vsftpd ? "larger-vs" : "larger-pure"));
        std::string settingsFile;
        std::string leftover;
        {
            WizardHarness h(RemoteSample(), options);
            h.WalkToNotesPage();
            h.Next();
            h.WaitForPage(PageId::FTPAccount);
            h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
            h.Next();
            h.WaitForPage(PageId::Review);
            h.Do("the answers to come", [&h] {
                h.Presenter().Expect("Retry?", dialogs::Answer::No);
                h.Presenter().Expect("It was not possible to delete some temporary files", dialogs::Answer::Ok);
            });
            h.Next();  // Install
            h.WaitUntil("the upload under way", [&ftp] { return fs::exists(ftp.HomePath("guestbook/media")); });
            h.Do("the FTP server stops", [&server] { server.Stop(); });
            h.WaitForPage(PageId::Done);
            h.Do("failed, and the work folder named", [&h, &ftp, &leftover] {
                EXPECT_TRUE(h.Wizard().GetInstallFailed());
                const std::string text = DoneText(h).utf8_string();
                EXPECT_EQ(std::string::npos, text.find("successfully")) << text;
                const std::string named = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/" +
                                          ToUtf8(h.Engine().GetServerWorkDir(false));
                EXPECT_NE(std::string::npos, text.find(named)) << text;
                leftover = ToUtf8(h.Engine().GetServerWorkDir(false));
            });
            h.Screenshot(std::string(kShots) + "/done-helpers-left.png");
            h.Next();  // Finish
            EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
            settingsFile = rig::ReadFile(CProductSettings::GetFilePath().utf8_string());
        }
        ASSERT_FALSE(leftover.empty());
        EXPECT_TRUE(fs::exists(ftp.HomePath(leftover + "/twk-test.php")));
        EXPECT_NE(std::string::npos, settingsFile.find(leftover.substr(leftover.find('/') + 1)));
        EXPECT_EQ(std::string::npos, settingsFile.find(ftp.Password()));
        ASSERT_TRUE(server.Restart());

        WizardHarness h(RemoteSample(), options);
        ASSERT_TRUE(rig::WriteFile(CProductSettings::GetFilePath().utf8_string(), settingsFile));
        h.WaitForPage(PageId::Intro);
        h.Do("continue the recorded install", [&h] {
            auto* intro = static_cast<WizardPage_Intro*>(h.Wizard().PageFor(PageId::Intro));
            ASSERT_EQ(intro->GetList()->GetItemCount(), 1);
            intro->SelectRow(0);
            wiztest::Choose(intro->GetContinueOption());
        });
        h.Next();
        h.WaitForPage(PageId::FTPAccount);
        h.Do("the password", [&h, &ftp] {
            static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount))
                ->GetPanel()
                ->passwordField->SetValue(wxString::FromUTF8(ftp.Password()));
        });
        h.Next();
        h.WaitForPage(PageId::Review);
        h.Expect("the earlier run's work folder gone", [&ftp, &leftover] { return !fs::exists(ftp.HomePath(leftover)); });
        h.Next();  // Install
        h.WaitForPage(PageId::Done);
        h.Do("a plain success", [&h] {
            EXPECT_FALSE(h.Wizard().GetInstallFailed());
            EXPECT_NE(DoneText(h).Find("successfully"), wxNOT_FOUND) << DoneText(h).utf8_string();
        });
        h.Next();  // Finish
        EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
        EXPECT_EQ("", Joined(rig::HelperLeftovers(ftp.Home())));
        EXPECT_TRUE(fs::exists(ftp.HomePath("guestbook/media/blob-23.bin")));
        EXPECT_TRUE(CWorkFolderRecords(h.Engine().GetPackage()).Read().empty());
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_NE(std::string::npos, log.find("Removed leftover work folder ftp://127.0.0.1:" +
                                              std::to_string(ftp.Port()) + "/" + leftover + "\n"))
            << log;
    }
}
