// The stored work-folder records (which folders a record may name, the batch that forgets many
// in one write), the set-aside of a settings file past its bound, and the records folder under
// HOME that holds the lock of each target. Each test program has a HOME of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/fileconf.h>
#include <wx/init.h>

#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "records/TargetLock.h"
#include "records/WorkFolderRecords.h"

namespace fs = std::filesystem;

namespace {

struct WxBase {
    WxBase() { wxInitialize(); }
    ~WxBase() { wxUninitialize(); }
};

TargetSettings LocalAt(const char* folder)
{
    TargetSnapshot f;
    f.localFolder = folder;
    return TargetSettings(f);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WorkFolderRecords, OnlyADirectChildOfThePackageFolderIsAWorkFolderOfTheTarget)
{
    const struct {
        const char* path;
        const char* packageFolder;
        bool accepted;
    } cases[] = {
        {"app/twk-work-dir-77", "app", true},
        {"twk-work-dir-5", "", true},
        {"my app/twk-work-dir-12", "my app", true},
        {"a/b/twk-work-dir-3", "a/b", true},
        // Another folder of the site, however close to the package folder.
        {"other/twk-work-dir-77", "app", false},
        {"apps/twk-work-dir-1", "app", false},
        {"App/twk-work-dir-1", "app", false},
        {"twk-work-dir-5", "app", false},
        {"app/twk-work-dir-5", "", false},
        {"app/x/twk-work-dir-5", "app", false},
        {"app/twk-work-dir-1/tmp", "app", false},
        {"app", "app", false},
        {"app/", "app", false},
        // Not a work folder's name.
        {"app/twk-work-dir-", "app", false},
        {"app/twk-work-dir-1x", "app", false},
        {"app/twk-work-dir--1", "app", false},
        {"app/my-photos", "app", false},
        // Leaving the target, or odd forms of the same folder.
        {"app/../twk-work-dir-1", "app", false},
        {"../twk-work-dir-1", "..", false},
        {"/app/twk-work-dir-1", "/app", false},
        {"app\\twk-work-dir-1", "app", false},
        {"./twk-work-dir-1", ".", false},
        {"app//twk-work-dir-1", "app/", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, CWorkFolderRecords::IsWorkFolderOf(c.path, c.packageFolder))
            << c.path << " in '" << c.packageFolder << "'";
}

TEST(WorkFolderRecords, ThousandsOfRecordsAreReadOnceAndForgottenInOneWrite)
{
    WxBase wx;
    const int count = 21000;
    const wxString root = CProductSettings::RootPathOf(nullptr);
    {
        // The file as years of runs would leave it: many records and one install target.
        auto config = CProductSettings::OpenSettingsFile();
        config->SetPath(root + "/target-1");
        config->Write("local_dir", wxString("/srv/site/"));
        for (int i = 0; i < count; ++i) {
            config->SetPath(root + "/" + CWorkFolderRecords::kGroupName + wxString::Format("/r%05d", i));
            config->Write("install_type", wxString("local"));
            config->Write("local_dir", wxString("/srv/site/"));
            config->Write("path", wxString::Format("app/twk-work-dir-%d", i));
        }
        ASSERT_TRUE(config->Flush());
    }
    CWorkFolderRecords records(nullptr);
    ASSERT_TRUE(records.Add(LocalAt("/srv/other/"), "app/twk-work-dir-1"));
    EXPECT_EQ(records.FileWrites(), 1u);

    std::vector<WorkFolderRecord> all = records.Read();
    ASSERT_EQ(all.size(), static_cast<size_t>(count) + 1);
    std::vector<WorkFolderRecord> here;
    for (const WorkFolderRecord& record : all)
        if (CWorkFolderRecords::SamePlace(record.target, LocalAt("/srv/site/")))
            here.push_back(record);
    ASSERT_EQ(here.size(), static_cast<size_t>(count));

    ASSERT_TRUE(records.Remove(here));
    EXPECT_EQ(records.FileWrites(), 2u);
    const std::vector<WorkFolderRecord> left = records.Read();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, "app/twk-work-dir-1");
    EXPECT_EQ(left[0].target.GetLocalFolder(), "/srv/other/");
    // The install target beside the records is untouched.
    {
        auto config = CProductSettings::OpenSettingsFile();
        EXPECT_EQ(config->Read(root + "/target-1/local_dir", wxString()), "/srv/site/");
    }
    // Nothing left to forget writes nothing; the last record gone, its group goes too.
    EXPECT_TRUE(records.Remove(here));
    EXPECT_EQ(records.FileWrites(), 2u);
    EXPECT_TRUE(records.Remove(left));
    EXPECT_TRUE(records.Read().empty());
    auto config = CProductSettings::OpenSettingsFile();
    EXPECT_FALSE(config->HasGroup(root + "/" + CWorkFolderRecords::kGroupName));
    EXPECT_TRUE(config->HasGroup(root + "/target-1"));
}

TEST(ProductSettingsFile, OneLargerThanTheBoundIsSetAsideAndNamed)
{
    WxBase wx;
    const std::string path = ToUtf8(CProductSettings::GetFilePath());
    CProductSettings::TakeSetAsideFiles();
    const std::string big = "[x]\nk=" + std::string(CProductSettings::kMaxFileBytes, 'v') + "\n";
    std::vector<wxString> moved;
    for (int i = 0; i < 2; ++i) {
        std::ofstream(path, std::ios::binary) << big << i;
        const wxString aside = CProductSettings::SetAsideIfTooLarge();
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(ToUtf8(aside).rfind(path + ".too-large-", 0), 0u) << aside;
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(ReadAll(ToUtf8(aside)), big + std::to_string(i));
        moved.push_back(aside);
    }
    // Two within one second: the second never replaces the first.
    EXPECT_NE(moved[0], moved[1]);
    // Any open of the file sets one aside as well; each is named once.
    std::ofstream(path, std::ios::binary) << big;
    CProductSettings::OpenSettingsFile();
    const std::vector<wxString> named = CProductSettings::TakeSetAsideFiles();
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0], moved[0]);
    EXPECT_EQ(named[1], moved[1]);
    EXPECT_TRUE(CProductSettings::TakeSetAsideFiles().empty());
    // A file within the bound stays where it is.
    std::ofstream(path, std::ios::binary) << "[x]\nk=v\n";
    EXPECT_EQ(CProductSettings::SetAsideIfTooLarge(), "");
    EXPECT_TRUE(fs::exists(path));
    for (const wxString& file : named)
        fs::remove(ToUtf8(file));
}

class RecordsFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = CTargetLock::RecordsFolder();
        fs::remove_all(folder);
        outside = fs::temp_directory_path() / ("tw-outside-" + std::to_string(::getpid()));
        fs::remove_all(outside);
        fs::create_directories(outside);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove(folder, ec);
        fs::remove_all(folder, ec);
        fs::remove_all(outside, ec);
    }
    std::string folder;
    fs::path outside;
};

TEST_F(RecordsFolder, IsMadeForTheOwnerAloneAndAMoreOpenOneIsClosed)
{
    CTargetLock lock;
    ASSERT_TRUE(lock.Acquire(LocalAt("/srv/site/"))) << std::strerror(lock.GetError());
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    lock.Release();
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(lock.Acquire(LocalAt("/srv/site/")));
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(RecordsFolder, ALinkAFileOrAFolderOfAnotherUserIsRefusedAndNothingIsMadeOutsideHome)
{
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: the case cannot be made here
        int error;
    };
    const std::vector<Case> cases = {
        {"a link to a folder outside HOME", [&] { fs::create_directory_symlink(outside, folder); return true; },
         ENOTDIR},
        {"a link to nowhere", [&] { fs::create_directory_symlink(outside / "missing", folder); return true; },
         ENOTDIR},
        {"a file", [&] { std::ofstream(folder) << "x"; return true; }, ENOTDIR},
        {"a folder of another user",
         [&] {
             const passwd* nobody = ::getpwnam("nobody");
             if (::geteuid() != 0 || !nobody)
                 return false;
             fs::create_directory(folder);
             return ::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(folder, ec);
        fs::remove_all(folder, ec);
        if (!c.make()) {
            ADD_FAILURE() << "not run: needs root and a user 'nobody'";
            continue;
        }
        CTargetLock lock;
        EXPECT_FALSE(lock.Acquire(LocalAt("/srv/site/")));
        EXPECT_EQ(lock.GetError(), c.error) << std::strerror(lock.GetError());
        int error = 0;
        EXPECT_EQ(CTargetLock::OpenRecordsFolder(&error), -1);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(outside / "missing"));
        if (fs::is_directory(fs::symlink_status(folder)))
            EXPECT_TRUE(fs::is_empty(folder));
    }
}

}  // namespace
