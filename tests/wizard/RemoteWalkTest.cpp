// The remote install walked from the first page to Finish on a web host of the test's own (a
// network namespace with pure-ftpd on port 21 and PHP's built-in server on port 80 serving the
// FTP home): the account check finds the web address by itself, the upload sets the package's
// permissions, and nothing of the install's own is left on the server, nor the password anywhere
// it could be read. And a web server that never answers: the account page gives up waiting for
// the web-address search and the user types the address.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "records/ProductSettings.h"
#include "records/RunLog.h"
#include "rig/Netns.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::Tree;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";
const std::string kSampleApp = std::string(TW_SOURCE_DIR) + "/samples/app";

std::string RemoteSample() { return wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"); }

// The paths below root whose name or contents hold text.
std::vector<std::string> FilesHolding(const fs::path& root, const std::string& text)
{
    std::vector<std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        if (entry.path().string().find(text) != std::string::npos ||
            (entry.is_regular_file() && rig::ReadFile(entry.path()).find(text) != std::string::npos))
            out.push_back(entry.path().string());
    }
    return out;
}

class RemoteWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = netns::SkipReason(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// From the first page through the FTP account of the site to the web-server page.
void WalkToWebServerPage(WizardHarness& h, const netns::Site& site)
{
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount(netns::kFtpHost, 21, site.User(), site.Password());
    h.Next();
    h.WaitForPage(PageId::HTTP);
}

TEST_F(RemoteWalk, FromTheFirstPageToFinishWithTheWebAddressFoundOnItsOwn)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    // The package's archive holds modes of its own, which the permission pass gives the server.
    const std::string source = wiztest::ArchiveSource(kSampleApp, "remote-sample-src");
    fs::permissions(source + "/app/data", fs::perms(0777));
    fs::permissions(source + "/app/config.php", fs::perms(0666));
    WizardHarness h(RemoteSample(), "--app '" + source + "'");
    WalkToWebServerPage(h, site);
    h.Do("the address the check found", [&h] {
        EXPECT_EQ(h.Engine().GetHTTPURL(), "http://www.site.test/");
        auto* page = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP));
        EXPECT_EQ(page->GetPanel()->addressField->GetValue(), "http://www.site.test/");
        EXPECT_EQ(page->GetPanel()->instructions->GetLabel(),
                  "You entered your FTP home folder for the install location on your FTP server.\n"
                  "Please enter the URL of the install location on your web server.");
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_NE(log.find("HTTP settings detection callback - success.\n"), std::string::npos);
    });
    h.Next();  // tests the web server and probes its PHP
    h.WaitForPage(PageId::Review);
    h.Do("the review names the server", [&h] {
        EXPECT_TRUE(h.Engine().GetServerCaps().chmodWorks);
        EXPECT_TRUE(h.Engine().GetCheckFlag(CInstaller::kCheckWebServerTested));
    });
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("installed", [&h] { EXPECT_FALSE(h.Wizard().GetInstallFailed()); });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(120)));

    // The package as it is, with the permissions it asks for, and nothing of the installer's.
    EXPECT_TRUE(Tree(site.Home() + "/guestbook") == Tree(kSampleApp));
    EXPECT_EQ(site.Mode("guestbook/index.php"), 0644);
    EXPECT_EQ(site.Mode("guestbook/data"), 0777);
    EXPECT_EQ(site.Mode("guestbook/config.php"), 0666);
    for (const std::string& name : site.List("guestbook"))
        EXPECT_EQ(name.find("twk-work-dir"), std::string::npos) << name;
    EXPECT_EQ(site.List("").size(), 1u);
    // The password is in none of the installer's files (the run log, the settings) and in no box.
    EXPECT_TRUE(FilesHolding(wiztest::DisplayEnvironment::Home(), site.Password()).empty());
    for (const std::string& text : h.Presenter().Seen())
        EXPECT_EQ(text.find(site.Password()), std::string::npos) << text;
    // The application answers from its web address.
    CTransferClient http;
    std::string page;
    EXPECT_EQ(http.Get("http://www.site.test/guestbook/", page, RetryPolicy::Once), kTransferOk);
    EXPECT_NE(page.find("<form method=\"post\">"), std::string::npos) << page;
}

// A web login typed into the address works for the install and is kept nowhere: not in the
// stored settings (which hold the address without it, so a continued install asks again), not in
// the run log, not in any other file under HOME.
TEST_F(RemoteWalk, AWebLoginTypedIntoTheAddressIsStoredNowhere)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    const std::string secret = "Typed-web-secret-4471";
    WizardHarness h(RemoteSample(), "--app '" + wiztest::ArchiveSource(kSampleApp, "remote-login-src") + "'");
    WalkToWebServerPage(h, site);
    h.Do("type the address with a login", [&h, secret] {
        auto* page = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP));
        page->GetPanel()->addressField->SetValue(wxString::FromUTF8("http://webrel:" + secret + "@www.site.test/"));
    });
    h.Next();  // tests the web server with the login and probes its PHP
    h.WaitForPage(PageId::Review);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("installed", [&h] { EXPECT_FALSE(h.Wizard().GetInstallFailed()); });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
    EXPECT_TRUE(Tree(site.Home() + "/guestbook") == Tree(kSampleApp));
    const std::string settings = rig::ReadFile(CProductSettings::GetFilePath().utf8_string());
    EXPECT_NE(settings.find("http_url=http://www.site.test/"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("webrel"), std::string::npos) << settings;
    EXPECT_TRUE(FilesHolding(wiztest::DisplayEnvironment::Home(), secret).empty());
    EXPECT_TRUE(FilesHolding(h.DriverFolder() + "..", secret).empty());
    for (const std::string& text : h.Presenter().Seen())
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// A listener on the web port that takes connections and never answers: every address the
// search tries waits until it is given up.
class SilentWebServer {
public:
    SilentWebServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 64) == 0;
    }
    ~SilentWebServer() { Stop(); }
    void Stop()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool listening = false;

private:
    int fd = -1;
};

TEST_F(RemoteWalk, AWebServerThatNeverAnswersIsGivenUpAndTheUserTypesTheAddress)
{
    netns::SiteOptions options;
    options.web = false;
    netns::Site site(options);
    ASSERT_TRUE(site.Start()) << site.Error();
    auto silent = std::make_unique<SilentWebServer>();
    ASSERT_TRUE(silent->listening);
    WizardHarness h(RemoteSample());
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount(netns::kFtpHost, 21, site.User(), site.Password());
    wxString before;
    h.Do("the address before", [&h, &before] { before = h.Engine().GetHTTPURL(); });
    h.Next();
    // The FTP part passes at once; the search then waits on the silent server.
    auto status = [&h] {
        auto* page = static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(PageId::FTPAccount));
        return page->GetPanel()->status->GetLabel().utf8_string();
    };
    h.Expect(
        "the line saying what is waited for",
        [status] { return status() == "Please wait: Looking for the web address of the install folder"; },
        [status] { return "it reads: " + status(); });
    h.Do("waiting, only the way out to press", [&h] {
        EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount);
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
    });
    h.Screenshot(std::string(kShots) + "/ftp-check-searching.png");
    h.WaitForPage(PageId::HTTP);
    const std::string log = h.Engine().GetRunLog()->GetPath().utf8_string();
    // A task's thread leaves the engine's list just after its last report.
    h.Expect("the check gone", [&h] { return h.Engine().GetTaskCount() == 0; });
    h.Do("given up, the address as it was", [&h, &log, &silent, &site, &before] {
        const std::string text = rig::ReadFile(log);
        EXPECT_NE(text.find("HTTP settings detection timed out.\n"), std::string::npos);
        EXPECT_EQ(text.find("HTTP settings detection callback"), std::string::npos);
        EXPECT_TRUE(h.Engine().GetCheckFlag(CInstaller::kCheckFTPPassed));
        EXPECT_EQ(h.Engine().GetHTTPURL(), before);
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        // The user gets the web server going and types its address.
        silent->Stop();
        ASSERT_TRUE(site.StartWeb());
        auto* page = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP));
        page->GetPanel()->addressField->SetValue("www.site.test");
    });
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("the typed address, tested", [&h] {
        EXPECT_EQ(h.Engine().GetHTTPURL(), "http://www.site.test/");
        EXPECT_TRUE(h.Engine().GetCheckFlag(CInstaller::kCheckWebServerTested));
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
}

}  // namespace

TWK_NETNS_TEST_MAIN()
