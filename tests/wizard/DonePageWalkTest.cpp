// The done page in the real wizard through the harness: the sample installed locally ends with
// the configuration text, the readme opened from a fresh private file and the configuration
// tool asked for; a failed install shows the failure and Finish does nothing more; a remote
// install onto an FTP server that refuses SITE chmod names the permissions to set by hand in a
// box once the page is up.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/Utf8.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "records/ProductSettings.h"
#include "tests/rig/Rig.h"
#include "wizard/MyWizard.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WrappedLabel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
const std::string kSampleApp = std::string(TW_SOURCE_DIR) + "/samples/app";

const char* const kSuccess = "This wizard has successfully completed all installation tasks.";


// A tar.gz of folder made by the fixture builder's own writer, cut to keep bytes.
bool WriteArchive(const std::string& folder, const std::string& out, const char* keep)
{
    const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" + std::string(TW_SOURCE_DIR) +
                            "/tests/fixtures'); import make_installer as m; b = m.tgz_of_folder(sys.argv[1]); "
                            "open(sys.argv[2], 'wb').write(b[:" + keep + "])\" '" + folder + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

// Shows the done page anew, as on its arrival, from what the engine holds now.
struct DoneShow : WizardPage_Done {
    static void Again(WizardPage_Done* page) { (page->*(&DoneShow::OnShown))(true); }
};
void ShowAgain(WizardPage_Done* page) { DoneShow::Again(page); }

WizardPage_Done* DonePage(WizardHarness& h) { return static_cast<WizardPage_Done*>(h.Wizard().PageFor(PageId::Done)); }

// The sample package without its launch page: the install needs no web server, so the wizard
// goes from the target pages straight to the review page, and the web server is not in use.
std::string SampleWithoutWebServer(const std::string& manifest = wiztest::SampleManifest())
{
    return wiztest::Replaced(manifest, "launch-page index.php\n", "");
}

// From the intro page to the review page of a local install into site.
void WalkToReview(WizardHarness& h, const std::string& site)
{
    h.WalkToLocalFolderPage();
    h.Do("the site folder", [&h, site] {
        fs::create_directories(site);
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
    });
    h.Next();
    h.WaitForPage(PageId::Review);
}

// The buttons of the finished install: Finish only.
void ExpectOnlyFinish(WizardHarness& h)
{
    EXPECT_TRUE(h.Wizard().GetNextButton()->IsEnabled());
    EXPECT_EQ(h.Wizard().GetNextButton()->GetLabel(), "&Finish");
    EXPECT_FALSE(h.Wizard().GetBackButton()->IsEnabled());
    EXPECT_FALSE(h.Wizard().GetCancelButton()->IsEnabled());
}

// Whether every line of the label fits in its window: the texts are never cut off.
void ExpectWholeText(wxStaticText* label)
{
    const wxSize needed = label->GetBestSize();
    const wxSize has = label->GetSize();
    EXPECT_GE(has.x, needed.x) << label->GetLabel();
    EXPECT_GE(has.y, needed.y) << label->GetLabel();
    EXPECT_LE(label->GetPosition().x + has.x, label->GetParent()->GetClientSize().x) << label->GetLabel();
}

bool RecordedInstall(WizardHarness& h)
{
    CProductSettings settings(&h.Engine(), h.Wizard().GetPackage());
    return settings.HasTargets();
}

TEST(DonePageWalk, LocalInstallOpensTheReadmeFromAFreshFileAndAsksForTheConfigurationTool)
{
    WizardHarness h(SampleWithoutWebServer());
    const std::string site = h.DriverFolder() + "../site";
    WalkToReview(h, site);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    // Enter is Finish: the focus is not on a box that Enter would tick.
    h.ExpectFocus("Finish", [&h] { return h.Wizard().GetNextButton(); });
    h.Do("the configuration text and both boxes", [&h] {
        WizardPage_Done* page = DonePage(h);
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(page->GetMessage()->GetLabel(),
                  wxString(kSuccess) + "\nThe application must be configured before use.\n\n"
                                       "Click Finish to exit the wizard and configure\nSample Guestbook.\n");
        EXPECT_TRUE(page->GetViewReadme()->IsShown());
        EXPECT_FALSE(page->GetViewReadme()->GetValue());
        EXPECT_TRUE(page->GetRunConfigurationTool()->IsShown());
        EXPECT_TRUE(page->GetRunConfigurationTool()->IsEnabled());
        EXPECT_TRUE(page->GetRunConfigurationTool()->GetValue());
        ExpectOnlyFinish(h);
        ExpectWholeText(page->GetMessage());
    });
    h.Do("tick View Readme", [&h] { DonePage(h)->GetViewReadme()->SetValue(true); });
    h.Screenshot(std::string(kShots) + "/done-configure.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    EXPECT_TRUE(h.Presenter().Seen().empty());
    EXPECT_TRUE(h.ConfigurationToolAsked());

    const std::vector<std::string> opened = h.Opened();
    ASSERT_EQ(opened.size(), 1u);
    const fs::path readme = opened[0];
    EXPECT_EQ(readme.parent_path(), fs::path(wiztest::DisplayEnvironment::Home() + "/tmp"));
    EXPECT_EQ(readme.filename().string().rfind("Installer-Readme-", 0), 0u) << readme;
    EXPECT_EQ(readme.extension(), ".txt");
    EXPECT_EQ(rig::ReadFile(readme), rig::ReadFile(std::string(TW_SOURCE_DIR) + "/samples/readme.txt"));
    struct stat st {};
    ASSERT_EQ(::lstat(readme.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The run's steps are recorded for the next run of the installer.
    EXPECT_TRUE(RecordedInstall(h));
}

TEST(DonePageWalk, AFailedInstallShowsTheFailureAndFinishOpensAndAsksForNothing)
{
    const std::string cut = wiztest::DisplayEnvironment::Home() + "/done-cut.tar.gz";
    ASSERT_TRUE(WriteArchive(wiztest::ArchiveSource(kSampleApp, "done-sample-src"), cut, "len(b) // 2"));
    WizardHarness h(SampleWithoutWebServer(), "--section-b '" + cut + "'");
    const std::string site = h.DriverFolder() + "../site";
    WalkToReview(h, site);
    h.Do("give up at once", [&h] { h.Presenter().Expect("Retry?", dialogs::Answer::No); });
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Do("the failure text, no boxes", [&h] {
        WizardPage_Done* page = DonePage(h);
        EXPECT_TRUE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(h.Presenter().Pending(), 0u);
        // The heading does not claim a completed install.
        EXPECT_EQ(page->GetTitle()->GetLabel(), "Installation not completed");
        ExpectWholeText(page->GetTitle());
        EXPECT_EQ(page->GetMessage()->GetLabel(),
                  "A problem occured during installation.\n\n"
                  "You may run this installer again to complete the tasks.\n");
        EXPECT_FALSE(page->GetViewReadme()->IsShown());
        EXPECT_FALSE(page->GetRunConfigurationTool()->IsShown());
        EXPECT_FALSE(page->GetRunConfigurationTool()->GetValue());
        ExpectOnlyFinish(h);
        ExpectWholeText(page->GetMessage());
    });
    h.Screenshot(std::string(kShots) + "/done-failed.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    EXPECT_TRUE(h.Opened().empty());
    EXPECT_FALSE(h.ConfigurationToolAsked());
    EXPECT_TRUE(RecordedInstall(h));
    // The archive was refused before anything was written: nothing the run made is left in the
    // folder, the package folder and the check's work folder included.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(site))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// With the web server in use, the folder check makes the package folder and a work folder in it
// for the helper scripts before the archive is read: a damaged archive refused on Install leaves
// neither behind.
TEST(DonePageWalk, AnArchiveRefusedAfterTheWebServerWasTestedLeavesNoFolder)
{
    const std::string cut = wiztest::DisplayEnvironment::Home() + "/done-cut-web.tar.gz";
    ASSERT_TRUE(WriteArchive(wiztest::ArchiveSource(kSampleApp, "done-web-src"), cut, "len(b) // 2"));
    WizardHarness h(wiztest::SampleManifest(), "--section-b '" + cut + "'");
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    rig::PhpServer php(site);
    ASSERT_TRUE(php.Running());
    h.WalkToWebServerPage(site);
    h.Do("the server's address", [&h, &php] {
        static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel()->addressField->SetValue(php.Url());
    });
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("the check made the package folder", [&site] { EXPECT_TRUE(fs::is_directory(site + "/guestbook")); });
    h.Do("give up at once", [&h] { h.Presenter().Expect("Retry?", dialogs::Answer::No); });
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.Do("failed", [&h] { EXPECT_TRUE(h.Wizard().GetInstallFailed()); });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(site))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// Records each box with the page it came over, then lets the harness's presenter answer it.
class BoxRecorder : public dialogs::Presenter {
public:
    explicit BoxRecorder(WizardHarness& harness) : h(harness) {}
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        boxes.push_back(box);
        pages.push_back(h.CurrentPage());
        pageShown.push_back(h.Wizard().PageFor(PageId::Done)->IsShownOnScreen());
        return h.Presenter().Present(box);
    }
    WizardHarness& h;
    std::vector<dialogs::Box> boxes;
    std::vector<PageId> pages;
    std::vector<bool> pageShown;
};

TEST(DonePageWalk, ARemoteInstallOntoAServerWithoutChmodNamesThePermissionsOnceThePageIsUp)
{
    rig::PureFtpdOptions o;
    o.noChmod = true;
    rig::PureFtpd ftp(o);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    WizardHarness h(
        SampleWithoutWebServer(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no")));
    BoxRecorder recorder(h);
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    // The account page's check finds that the server refuses SITE chmod.
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("expect the warning", [&h, &recorder] {
        dialogs::SetPresenter(&recorder);
        h.Presenter().Expect("The FTP server does not support the setting", dialogs::Answer::Ok);
    });
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
    h.WaitUntil("the warning", [&recorder] { return !recorder.boxes.empty(); });
    h.Pause(std::chrono::milliseconds(300));
    h.Do("one box with the permissions, over the done page", [&h, &recorder] {
        dialogs::SetPresenter(&h.Presenter());
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        ASSERT_EQ(recorder.boxes.size(), 1u);
        const dialogs::Box& box = recorder.boxes[0];
        EXPECT_EQ(box.caption, "Sample Guestbook Setup");
        EXPECT_EQ(box.text, "The FTP server does not support the setting\nof file or folder permissions.\n\n"
                            "The following permissions can be set manually\nin order to secure this product.\n\n"
                            "Permissions are given in the format of the UNIX\n'chmod' command:\n\n"
                            "777 data\n666 config.php\n");
        EXPECT_EQ(box.icon, dialogs::Icon::Exclamation);
        EXPECT_EQ(box.buttons, dialogs::Buttons::Ok);
        EXPECT_EQ(recorder.pages[0], PageId::Done);
        EXPECT_TRUE(recorder.pageShown[0]);
        WizardPage_Done* page = DonePage(h);
        EXPECT_EQ(page->GetMessage()->GetLabel(),
                  wxString(kSuccess) + "\nThe application must be configured before use.\n\n"
                                       "Click Finish to exit the wizard and configure\nSample Guestbook.\n");
        ExpectOnlyFinish(h);
    });
    h.Screenshot(std::string(kShots) + "/done-remote-no-chmod.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(90)));
    EXPECT_TRUE(rig::PathExists(ftp.HomePath("guestbook/index.php")));
    EXPECT_TRUE(h.ConfigurationToolAsked());
}

// A failed install over files that were there: the page names where the replaced ones are kept.
TEST(DonePageWalk, AFailedInstallOverFilesThatWereThereNamesWhereTheyAreKept)
{
    WizardHarness h(SampleWithoutWebServer());
    // Without the "bin/.." of the driver's folder: with helper scripts beside the kept files the
    // message names this folder twice and fills the page, and a folder a few letters wider (the
    // test's home has a random name) would be shortened to fit, as the page does for a user.
    const std::string site = fs::weakly_canonical(h.DriverFolder() + "../site").string();
    fs::create_directories(site + "/guestbook/css");
    for (const char* name : {"index.php", "config.php", "css/style.css"})
        ASSERT_TRUE(rig::WriteFile(site + "/guestbook/" + name, "<?php // the user's own\n"));
    // A file where the package has a folder: the extraction fails part-way, after keeping.
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/data", "in the way"));
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/includes", "in the way"));
    h.Do("install over them", [&h] {
        h.Presenter().Expect("Overwrite the previous installation?", dialogs::Answer::Yes);
    });
    WalkToReview(h, site);
    h.Do("give up at once", [&h] { h.Presenter().Expect("Retry?", dialogs::Answer::No); });
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Do("the failure text names the kept files' folder", [&h, site] {
        WizardPage_Done* page = DonePage(h);
        const CKeptFiles* kept = h.Engine().GetKeptFiles();
        ASSERT_FALSE(kept->IsEmpty());
        // The message as decided; the label shows it broken into the page's lines.
        const std::string label = page->GetMessageText().utf8_string();
        EXPECT_NE(std::string::npos, label.find(std::to_string(kept->GetFiles().size()) +
                                                " files that were there before this installation are kept in:\n" +
                                                kept->GetKeptFolder() + "\n"))
            << label;
        EXPECT_EQ(0u, kept->GetKeptFolder().rfind(site, 0));
        // The long folder is wrapped, not cut off: the text stays inside the page.
        wxStaticText* text = page->GetMessage();
        EXPECT_TRUE(text->GetToolTipText().empty());
        wxString shown = text->GetLabel();
        shown.Replace("\n", "");
        EXPECT_NE(wxNOT_FOUND, shown.Find(wxString::FromUTF8(kept->GetKeptFolder()))) << shown;
        EXPECT_LE(text->GetPosition().x + text->GetSize().x, text->GetParent()->GetClientSize().x);
        EXPECT_LE(text->GetPosition().y + text->GetSize().y, text->GetParent()->GetClientSize().y);
    });
    h.Screenshot(std::string(kShots) + "/done-failed-kept.png");
    // Helper scripts seen beside the kept files (a server that went away during the upload
    // leaves them so): the page says which files are the user's and which scripts to delete.
    h.Do("helpers beside the kept files", [&h] {
        WizardPage_Done* page = DonePage(h);
        const std::string keptFolder = h.Engine().GetKeptFiles()->GetKeptFolder();
        WorkFolderContents both;
        both.name = FromUtf8(keptFolder.substr(0, keptFolder.rfind('/')));
        both.seen = true;
        both.keptFiles = true;
        both.helpers = {"twk-setup.php", "tmp/twk-info.php", "tmp/twk-test.php", "twk-loader-check.php"};
        h.Engine().SetWorkFolderSurvey({both});
        ShowAgain(page);
        const wxString label = page->GetMessageText();
        EXPECT_NE(label.Find("are left beside your kept files: delete only these, not the folder"), wxNOT_FOUND) << label;
        EXPECT_NE(label.Find("They are your files: please leave them there."), wxNOT_FOUND) << label;
        wxStaticText* text = page->GetMessage();
        ExpectWholeText(text);
        EXPECT_LE(text->GetPosition().y + text->GetSize().y, text->GetParent()->GetClientSize().y);
        // Nothing shortened to fit: the folders stand whole.
        EXPECT_EQ(text->GetLabel().Find("..."), wxNOT_FOUND) << text->GetLabel();
        // Broken for any width, the label asks for no more than that width, also where a line
        // (a folder broken between two characters) fills it to the pixel.
        const int shownWidth = text->GetSize().x;
        for (int width = shownWidth - 120; width <= shownWidth; width += 3) {
            ShowWrapped(text, {wizard::ShownPiece{label, false}}, width, nullptr);
            text->InvalidateBestSize();
            EXPECT_LE(text->GetBestSize().x, width) << text->GetLabel();
        }
        ShowAgain(page);
        ExpectWholeText(text);
    });
    h.Screenshot(std::string(kShots) + "/done-failed-kept-and-helpers.png");
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(60)));
    // Still there for a later run to put back or let go of.
    for (const KeptFile& f : h.Engine().GetKeptFiles()->GetFiles())
        EXPECT_EQ("<?php // the user's own\n", rig::ReadFile(f.keptPath)) << f.keptPath;
}

}  // namespace
