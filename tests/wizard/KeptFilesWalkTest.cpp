// The local road over files that were there before, walked in the real wizard: the overwrite
// question of the local folder page, folder levels made on request removed again by Cancel, and
// Install refused while another run holds the target.
#include "engine/Installer.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/TargetLock.h"
#include "tests/rig/Rig.h"
#include "tests/wizard/WizardHarness.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Install_Loc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry below root with its mode and, for a file, its bytes.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(entry.path(), root).string();
        const auto mode = std::to_string(static_cast<int>(entry.status().permissions()));
        tree[rel] = entry.is_directory() ? "d " + mode : mode + " " + rig::ReadFile(entry.path().string());
    }
    return tree;
}

void TypeFolder(WizardHarness& h, const std::string& folder)
{
    h.Do("type " + folder, [&h, folder] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(wxString::FromUTF8(folder));
    });
}

TEST(KeptFilesWalk, TheLocalPageAsksBeforeInstallingOverFilesAndCancelLeavesThemAsTheyWere)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    std::filesystem::create_directories(site + "/guestbook");
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/index.php", "<?php // mine\n"));
    ASSERT_TRUE(rig::WriteFile(site + "/guestbook/notes.txt", "my notes"));
    const std::map<std::string, std::string> before = Tree(site);
    h.WalkToLocalFolderPage();
    TypeFolder(h, site);
    h.Do("the question, answered No", [&h] {
        h.Presenter().Expect("The folder 'guestbook' already exists on the server.\nOverwrite the previous installation?",
                             dialogs::Answer::No);
    });
    h.Next();
    h.Do("No keeps the page and starts nothing", [&h, site] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_EQ(std::vector<std::string>({"index.php", "notes.txt"}), Names(site + "/guestbook"));
        h.Presenter().Expect("Overwrite the previous installation?", dialogs::Answer::Yes);
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(before, Tree(site));
}

TEST(KeptFilesWalk, FolderLevelsMadeOnRequestGoWhenTheInstallIsCancelled)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string root = h.DriverFolder() + "../sites";
    h.WalkToLocalFolderPage();
    TypeFolder(h, root + "/new1/sub");
    h.Do("create it", [&h] { h.Presenter().Expect("Would you like to create this folder?", dialogs::Answer::Yes); });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("made and checked", [root] { EXPECT_TRUE(std::filesystem::is_directory(root + "/new1/sub/guestbook")); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(std::filesystem::is_directory(h.DriverFolder()));
}

// The lock is taken at the folder check, before the run makes its work folder: a second driver
// on the same folder is refused there, and nothing of it reaches the folder.
TEST(KeptFilesWalk, TheFolderCheckIsRefusedWhileAnotherRunHoldsTheTarget)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    std::filesystem::create_directories(site);
    auto other = std::make_shared<CTargetLock>();
    h.WalkToLocalFolderPage();
    TypeFolder(h, site);
    h.Do("another driver installs into the same folder", [&h, site, other] {
        TargetSnapshot target = h.Engine().GetTargetSnapshot();
        target.remote = false;
        target.localFolder = FromUtf8(paths::NormaliseLocalFolder(site));
        ASSERT_TRUE(other->Acquire(TargetSettings(target)));
        h.Presenter().Expect("Another copy of this installer is installing into the same place.", dialogs::Answer::Ok);
    });
    h.Next();
    h.WaitUntil("the page back after the refused check", [&h] { return h.Wizard().GetNextButton()->IsEnabled(); });
    h.Do("refused: still on the folder page, nothing made in the folder", [&h, site, other] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_TRUE(std::filesystem::is_empty(site));
        other->Release();
    });
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Do("installed once the other run has ended",
         [site] { EXPECT_TRUE(std::filesystem::exists(site + "/guestbook/index.php")); });
    h.Next();
    EXPECT_TRUE(h.Run());
}

// What stands where the home folder should be.
enum class Home { Missing, AFile, ReadOnly, ALink, AnotherUsers };

// Without the folder where the run keeps its lock and journal (a home that does not exist, a
// file where the folder should be, or a home that cannot be written), nothing could be put back:
// the folder check stops with a box that names that folder, and nothing reaches the install
// folder.
void CheckStopsWithoutRecordsFolder(Home kind)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    std::filesystem::create_directories(site);
    const std::string home = std::filesystem::weakly_canonical(h.DriverFolder() + "../no-home").string();
    // The tests run as root, to whom a folder's mode refuses nothing: a read-only bind mount of
    // the folder over itself refuses writes to root too.
    struct Unmount {
        std::string path;
        ~Unmount()
        {
            if (!path.empty())
                rig::RunCommand({"umount", path}, nullptr);
        }
    } unmount;
    if (kind == Home::AFile) {
        ASSERT_TRUE(rig::WriteFile(home, "not a folder"));
    }
    if (kind == Home::ReadOnly) {
        ASSERT_TRUE(rig::MakeFolders(home));
        if (rig::RunCommand({"mount", "--bind", home, home}, nullptr) != 0)
            GTEST_SKIP() << "no bind mount can be made here";
        unmount.path = home;
        ASSERT_EQ(rig::RunCommand({"mount", "-o", "remount,bind,ro", home}, nullptr), 0);
    }
    // A records folder that is a link to a folder outside HOME, or a folder of another user:
    // refused, never followed or written, with the reason in the box.
    const std::string outside = std::filesystem::weakly_canonical(h.DriverFolder() + "../outside").string();
    std::string reason;
    if (kind == Home::ALink) {
        ASSERT_TRUE(rig::MakeFolders(outside));
        ASSERT_TRUE(rig::MakeFolders(home));
        std::filesystem::create_directory_symlink(outside, home + "/.Tarnwick-runs");
        reason = std::strerror(ENOTDIR);
    }
    if (kind == Home::AnotherUsers) {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody)
            GTEST_SKIP() << "needs root and a user 'nobody'";
        ASSERT_TRUE(rig::MakeFolders(home + "/.Tarnwick-runs"));
        ASSERT_EQ(::chown((home + "/.Tarnwick-runs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        reason = std::strerror(EPERM);
    }
    ::setenv("HOME", home.c_str(), 1);
    h.WalkToLocalFolderPage();
    TypeFolder(h, site);
    h.Do("the records folder cannot be made", [&h, home, reason] {
        h.Presenter().Expect("This installer cannot write to the folder where it keeps the record of each "
                             "installation:\n" + home + "/.Tarnwick-runs\n" + reason,
                             dialogs::Answer::Ok);
    });
    h.Next();
    // The box comes from the check's task: the page is back once it has been answered.
    h.WaitUntil("the box answered and the page back", [&h] {
        return h.Presenter().Pending() == 0 && h.Wizard().GetNextButton()->IsEnabled();
    });
    h.Do("still on the folder page, nothing made in the folder", [&h, site] {
        EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc);
        EXPECT_TRUE(std::filesystem::is_empty(site));
        h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes);
    });
    h.Cancel();
    EXPECT_FALSE(h.Run());
    if (kind == Home::ALink)
        EXPECT_TRUE(std::filesystem::is_empty(outside));
    if (kind == Home::AnotherUsers)
        EXPECT_TRUE(std::filesystem::is_empty(home + "/.Tarnwick-runs"));
}

TEST(KeptFilesWalk, WithoutAHomeTheCheckStopsAndNamesTheRecordsFolder) { CheckStopsWithoutRecordsFolder(Home::Missing); }

TEST(KeptFilesWalk, WithAFileForAHomeTheCheckStopsAndNamesTheRecordsFolder) { CheckStopsWithoutRecordsFolder(Home::AFile); }

TEST(KeptFilesWalk, WithAHomeThatCannotBeWrittenTheCheckStopsAndNamesTheRecordsFolder)
{
    CheckStopsWithoutRecordsFolder(Home::ReadOnly);
}

TEST(KeptFilesWalk, ARecordsFolderThatIsALinkIsRefusedAndNamed) { CheckStopsWithoutRecordsFolder(Home::ALink); }

TEST(KeptFilesWalk, ARecordsFolderOfAnotherUserIsRefusedAndNamed) { CheckStopsWithoutRecordsFolder(Home::AnotherUsers); }

}  // namespace
