// The progress page in the real wizard through the harness: local installs of a tar.gz and of a
// zip package from the intro page to the done page, byte for byte; Cancel and Back in the middle
// of the extraction; an archive cut short ("Retry?", then giving up); and a failing loader step
// opening the error dialog with the offer to send the log once per run.
#include "tests/wizard/WizardHarness.h"

#include "dialogs/ErrorDlg.h"
#include "dialogs/ErrorDlgRules.h"
#include "engine/Installer.h"
#include "panels/Wizard_Panel_Actions.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

namespace {

namespace fs = std::filesystem;
using wizard::PageId;
using wiztest::Click;
using wiztest::Replaced;
using wiztest::Tree;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";
const std::string kSampleApp = std::string(TW_SOURCE_DIR) + "/samples/app";


std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

WizardPage_Actions* ActionsPage(WizardHarness& h)
{
    return static_cast<WizardPage_Actions*>(h.Wizard().PageFor(PageId::Actions));
}

// From the intro page to the review page of a local install into site, without the web server.
void WalkToReview(WizardHarness& h, const std::string& site)
{
    h.WalkToWebServerPage(site);
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
}

// A tar.gz of folder made by the fixture builder's own writer, cut to keep bytes.
bool WriteArchive(const std::string& folder, const std::string& out, const char* keep)
{
    const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" + std::string(TW_SOURCE_DIR) +
                            "/tests/fixtures'); import make_installer as m; b = m.tgz_of_folder(sys.argv[1]); "
                            "open(sys.argv[2], 'wb').write(b[:" + keep + "])\" '" + folder + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

TEST(ProgressWalk, LocalInstallOfATarGzAndOfAZipPackageReachesTheDonePageByteForByte)
{
    for (const char* format : {"tgz", "zip"}) {
        SCOPED_TRACE(format);
        WizardHarness h(wiztest::SampleManifest(), "--app '" + wiztest::ArchiveSource(kSampleApp, "sample-src") + "' --app-format " + format);
        const std::string site = h.DriverFolder() + "../site";
        WalkToReview(h, site);
        h.Next();  // Install
        h.WaitForPage(PageId::Done);
        h.Do("installed whole, nothing else left", [&h, site] {
            EXPECT_FALSE(h.Wizard().GetInstallFailed());
            EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepPackageDone));
            const auto installed = Tree(site + "/guestbook");
            const auto package = Tree(kSampleApp);
            EXPECT_EQ(installed.size(), package.size());
            EXPECT_TRUE(installed == package);
            EXPECT_EQ(Names(site), std::vector<std::string>{"guestbook"});
            EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
            // The archive's first reading was made once the folder had been checked.
            wxString log;
            ASSERT_TRUE(h.Engine().GetRunLog()->ReadAll(&log));
            EXPECT_TRUE(log.Contains("The package archive was read through ahead: ")) << log;
        });
        h.Screenshot(std::string(kShots) + "/done-after-local-" + format + ".png");
        h.Next();  // Finish
        EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
        EXPECT_EQ(h.Presenter().Pending(), 0u);
    }
}

// An application big enough that its extraction lasts a while: files of random bytes, which
// the archive cannot shrink.
std::string BigApp(const std::string& root)
{
    const std::string app = root + "/big-app/app";
    std::mt19937 random(7);
    for (int d = 0; d < 20; ++d) {
        const std::string folder = app + "/part" + std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 60; ++f) {
            std::string bytes(48 * 1024, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(folder + "/f" + std::to_string(f) + ".bin", std::ios::binary) << bytes;
        }
    }
    return root + "/big-app";
}

bool Extracting(WizardHarness& h)
{
    Wizard_Panel_Actions* p = ActionsPage(h)->GetPanel();
    return h.CurrentPage() == PageId::Actions && p->overallGauge->GetValue() > 0 &&
           p->overallGauge->GetValue() < Wizard_Panel_Actions::kGaugeRange;
}

TEST(ProgressWalk, CancelInTheMiddleOfTheExtractionRollsBackToTheFolderAsItWas)
{
    const std::string app = BigApp(wiztest::DisplayEnvironment::Home() + "/cancel");
    WizardHarness h(wiztest::SampleManifest(), "--app '" + app + "'");
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    std::ofstream(site + "/mine.txt") << "the user's own file\n";
    WalkToReview(h, site);
    h.Next();
    h.WaitUntil("the extraction under way", [&h] { return Extracting(h); });
    // Held for the checks, so that they see the extraction under way; the exit question
    // below holds it again and lets it go on only until the exit stops it.
    h.Do("figures shown", [&h] {
        EXPECT_TRUE(h.Engine().PauseTask());
        Wizard_Panel_Actions* p = ActionsPage(h)->GetPanel();
        EXPECT_EQ(p->taskText->GetLabel(), "Unpacking files");
        // Counted over the files, not the folders: 20 folders of 60 files.
        EXPECT_TRUE(p->fileLabel->GetLabel().StartsWith("File ") && p->fileLabel->GetLabel().EndsWith("/1200:"))
            << p->fileLabel->GetLabel();
        EXPECT_NE(p->overallFigures->GetLabel().Find("KB of "), wxNOT_FOUND) << p->overallFigures->GetLabel();
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        // Still the button that was pressed, until the install moves on.
        EXPECT_EQ(h.Wizard().GetNextButton()->GetLabel(), "Install");
    });
    h.Help();
    h.Do("the progress page's help", [&h] {
        ASSERT_FALSE(h.Opened().empty());
        EXPECT_EQ(h.Opened().back(), h.Engine().GetHelpURL(wizard::HelpPageNumber(PageId::Actions)).utf8_string());
    });
    h.Screenshot(std::string(kShots) + "/progress-extracting.png");
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
    EXPECT_EQ(Names(site), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(rig::ReadFile(site + "/mine.txt"), "the user's own file\n");
}

TEST(ProgressWalk, BackDuringTheExtractionWaitsForTheTaskAndThenLeaves)
{
    const std::string app = BigApp(wiztest::DisplayEnvironment::Home() + "/back");
    WizardHarness h(wiztest::SampleManifest(), "--app '" + app + "'");
    const std::string site = h.DriverFolder() + "../site";
    WalkToReview(h, site);
    h.Next();
    h.WaitUntil("the extraction under way", [&h] { return Extracting(h); });
    h.Do("held in the middle", [&h] { EXPECT_TRUE(h.Engine().PauseTask()); });
    h.Back();
    h.Do("the move waits for the task, Back disabled and the way out kept", [&h] {
        if (h.CurrentPage() == PageId::Actions) {
            EXPECT_FALSE(h.Wizard().GetBackButton()->IsEnabled());
            EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
        }
    });
    // The page before the progress page is the web-server page (the review page is skipped).
    h.WaitForPage(PageId::HTTP);
    // A task's thread leaves the engine's list just after its last report.
    h.Expect("the task ended", [&h] { return h.Engine().GetTaskCount() == 0; });
    h.Do("the earlier page works", [&h] {
        EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
    EXPECT_FALSE(fs::exists(site + "/guestbook"));
}

TEST(ProgressWalk, AnArchiveCutShortAsksRetryAndNoEndsOnTheDonePageAsFailed)
{
    const std::string cut = wiztest::DisplayEnvironment::Home() + "/cut.tar.gz";
    ASSERT_TRUE(WriteArchive(wiztest::ArchiveSource(kSampleApp, "sample-src"), cut, "len(b) // 2"));
    WizardHarness h(wiztest::SampleManifest(), "--section-b '" + cut + "'");
    const std::string site = h.DriverFolder() + "../site";
    WalkToReview(h, site);
    h.Do("retry once, then give up", [&h] {
        h.Presenter().Expect("Retry?", dialogs::Answer::Yes);
        h.Presenter().Expect("Retry?", dialogs::Answer::No);
    });
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Expect("the task ended", [&h] { return h.Engine().GetTaskCount() == 0; });
    h.Do("the install failed", [&h] {
        EXPECT_TRUE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(h.Presenter().Pending(), 0u);
    });
    h.Next();
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
}

CErrorDlg* OpenErrorDialog() { return wiztest::OpenModal<CErrorDlg>(); }

// The loader service answers the download with fewer bytes than it announced, so the loader
// step of a package with encoded files fails with an error that offers the report.
TEST(ProgressWalk, AFailingLoaderStepOpensTheErrorDialogWithTheOfferOncePerRun)
{
    const std::string service = wiztest::DisplayEnvironment::Home() + "/loader-service";
    fs::create_directories(service);
    fs::copy_file(std::string(TW_SOURCE_DIR) + "/tests/php/loader-service/loader-controller-3.php",
                  service + "/loader-controller-3.php", fs::copy_options::overwrite_existing);
    ASSERT_EQ(std::system(("python3 '" + std::string(TW_SOURCE_DIR) +
                           "/tests/php/loader-service/make_loader_archive.py' '" + service + "/loaders.tar.gz'")
                              .c_str()),
              0);
    std::ofstream(service + "/mode") << "short";
    rig::PhpServer php(service);
    ASSERT_TRUE(php.Running());
    ::setenv("INSTALLER_LOADER_HOSTS", ("127.0.0.1:" + std::to_string(php.Port())).c_str(), 1);
    ::setenv("INSTALLER_LOADER_HTTPS", "no", 1);
    errordlg::ResetReportOffered();

    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first failure" : "second failure");
        WizardHarness h(Replaced(wiztest::SampleManifest(), "default-language en", "default-language en\nencoded-files yes"),
                        "--app '" + wiztest::ArchiveSource(kSampleApp, "sample-src") + "'");
        const std::string site = h.DriverFolder() + "../site";
        WalkToReview(h, site);
        h.Do("a web server without loaders", [&h] {
            CInstaller& e = h.Engine();
            e.SetHTTPEnabled(true);
            e.SetHTTPURL("http://127.0.0.1:1/");
            ServerCaps caps = e.GetServerCaps();
            ServerCaps::SetText(caps.uname, "Linux www 6.1.0-18-amd64 #1 SMP x86_64");
            ServerCaps::SetText(caps.phpVersionText, "8.2.7");
            ServerCaps::SetText(caps.systemName, "Linux");
            e.SetServerCaps(caps);
        });
        h.Next();
        h.WaitUntil("the error dialog", [] { return OpenErrorDialog() != nullptr; });
        h.Do("the offer only the first time", [first] {
            CErrorDlg* dlg = OpenErrorDialog();
            const std::string message = dlg->GetMessageLabel()->GetLabel().utf8_string();
            EXPECT_EQ(message.find("Error downloading Loaders from:"), 0u) << message;
            EXPECT_EQ(message.find("Would you like to send a log") != std::string::npos, first) << message;
            EXPECT_EQ(dlg->GetSendLogBox()->IsShown(), first);
            EXPECT_EQ(dlg->GetViewLogButton()->IsShown(), first);
            EXPECT_EQ(dlg->GetOkButton()->GetLabel(), "OK");
            EXPECT_FALSE(dlg->GetCancelButton()->IsShown());
        });
        if (first)
            h.Screenshot(std::string(kShots) + "/loader-error-dialog.png");
        h.Do("OK without sending", [] {
            CErrorDlg* dlg = OpenErrorDialog();
            dlg->GetSendLogBox()->SetValue(false);
            Click(dlg->GetOkButton());
        });
        h.WaitForPage(PageId::Done);
        h.Do("the install failed, the package is there", [&h, site] {
            EXPECT_TRUE(h.Wizard().GetInstallFailed());
            EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepPackageDone));
            EXPECT_TRUE(fs::exists(site + "/guestbook/index.php"));
        });
        h.Next();
        EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    }
    ::unsetenv("INSTALLER_LOADER_HOSTS");
    ::unsetenv("INSTALLER_LOADER_HTTPS");
}

// The remote path: a server that takes two sessions from one address. Two sessions of the test
// are open when the upload begins, so every one of the five connections is refused with a 421:
// the page drops to two connections without asking, and once the test's sessions are gone the
// upload completes (after a second drop, to one, when a refusal comes first).
TEST(ProgressWalk, RemoteUploadRefusedWithA421DropsToFewerConnectionsAndCompletes)
{
    rig::PureFtpdOptions options;
    options.perIpLimit = 2;
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    // Without the permission warning, which the done page would show for this server.
    WizardHarness h(Replaced(Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"),
                             "permissions-warning yes", "permissions-warning no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
    std::vector<int> held;
    h.Do("five connections, the server's two taken", [&h, &ftp, &held] {
        h.Engine().SetSeveralConnections(true);
        h.Engine().SetConnectionCount(5);
        for (int i = 0; i < 2; ++i) {
            const int fd = rig::HoldFtpSession(ftp.Port(), ftp.User(), ftp.Password());
            ASSERT_GE(fd, 0);
            held.push_back(fd);
        }
    });
    h.Next();
    const std::string log = h.Engine().GetRunLog()->GetPath().utf8_string();
    h.WaitUntil("the drop to two connections", [&log] {
        return rig::ReadFile(log).find("Too many FTP connections (5)... silently dropping to 2 connections\n") !=
               std::string::npos;
    });
    h.Do("the test's sessions end", [&held] {
        for (int fd : held)
            ::close(fd);
        held.clear();
    });
    h.WaitForPage(PageId::Done);
    h.Do("uploaded whole with fewer connections", [&h, &ftp, &log] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_LE(h.Engine().GetConnectionCount(), 2);
        const std::string text = rig::ReadFile(log);
        EXPECT_NE(text.find("FTP error:"), std::string::npos);
        EXPECT_EQ(text.find(ftp.Password()), std::string::npos);
        EXPECT_TRUE(Tree(ftp.HomePath("guestbook")) == Tree(kSampleApp));
        EXPECT_EQ(h.Presenter().Pending(), 0u);
    });
    h.Next();
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    for (int fd : held)
        ::close(fd);
}

}  // namespace
