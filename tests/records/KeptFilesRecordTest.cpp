// The record of kept files and the target lock, in a temporary home folder.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "records/KeptFiles.h"
#include "records/RunLog.h"
#include "records/TargetLock.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/rig/Rig.h"

namespace {

TargetSettings LocalTarget(const char* folder, const char* packageFolder)
{
    TargetSnapshot s;
    s.localFolder = folder;
    s.packageFolder = packageFolder;
    return TargetSettings(s);
}

class Home : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig::MakeFolders(home.Path()));
        env.Set(home.Path().c_str());
    }
    rig::TempFolder home{"tw-kept-record"};
    testenv::ScopedEnv env{"HOME"};
};

TEST_F(Home, TheRecordsFileFollowsEveryEntryAndALaterRunReadsItBack)
{
    const TargetSettings target = LocalTarget("/srv/site/", "shop");
    const std::string store = CKeptFiles::StoreFileFor(target);
    // Names may hold any byte but NUL, the separators of the file included.
    const std::vector<std::string> names = {"/srv/site/shop/index.php", "/srv/site/shop/a\tb", "/srv/site/shop/c\nd",
                                            "/srv/site/shop/100%.txt", "/srv/site/shop/caf\xe9"};
    {
        CKeptFiles kept;
        kept.SetStoreFile(store);
        EXPECT_FALSE(rig::PathExists(store));
        kept.SetKeptFolder("/srv/site/shop/twk-work-dir-1/kept");
        for (const std::string& name : names) {
            KeptFile f;
            f.targetType = CRunLog::kLocal;
            f.path = name;
            f.keptPath = "/srv/site/shop/twk-work-dir-1/kept/" + name.substr(10);
            kept.AddFile(f);
        }
        KeptFile level;
        level.targetType = CRunLog::kLocal;
        level.keptPath = "/srv/site/shop/twk-work-dir-1/kept";
        kept.AddFolder(level);
        kept.AddFolder(level);  // once only
        ASSERT_TRUE(rig::PathExists(store));
    }
    struct stat st{};
    ASSERT_EQ(0, ::stat(store.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    CKeptFiles later;
    ASSERT_TRUE(later.Load(store, target));
    const std::vector<KeptFile> files = later.GetFiles();
    ASSERT_EQ(names.size(), files.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], files[i].path);
        EXPECT_EQ("/srv/site/shop/twk-work-dir-1/kept/" + names[i].substr(10), files[i].keptPath);
        EXPECT_EQ(target.GetTargetId(), files[i].target.GetTargetId());
    }
    EXPECT_EQ(1u, later.GetFolders().size());
    EXPECT_EQ("/srv/site/shop/twk-work-dir-1/kept", later.GetKeptFolder());
    EXPECT_TRUE(later.IsKept(CRunLog::kLocal, names[1]));
    EXPECT_FALSE(later.IsKept(CRunLog::kRemote, names[1]));

    // Letting go is written once the list has been gone through; an empty record leaves no file.
    later.SetStoreFile(store);
    for (const std::string& name : names)
        later.ForgetFile(CRunLog::kLocal, name);
    later.ForgetFolder(CRunLog::kLocal, "/srv/site/shop/twk-work-dir-1/kept");
    EXPECT_TRUE(rig::PathExists(store));
    later.Save();
    EXPECT_FALSE(rig::PathExists(store));
    EXPECT_TRUE(later.IsEmpty());
    EXPECT_EQ("", later.GetKeptFolder());
}

TEST_F(Home, OneHolderPerTargetAndACrashedHolderLeavesNoLock)
{
    const TargetSettings shop = LocalTarget("/srv/site/", "shop");
    CTargetLock first;
    CTargetLock second;
    ASSERT_TRUE(first.Acquire(shop));
    EXPECT_TRUE(first.Acquire(shop));  // held already
    EXPECT_FALSE(second.Acquire(shop));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.Acquire(LocalTarget("/srv/site/", "blog")));
    first.Release();
    EXPECT_TRUE(second.Acquire(shop));  // lets go of the other target's lock first
    EXPECT_TRUE(first.Acquire(LocalTarget("/srv/site/", "blog")));
    second.Release();
    first.Release();

    // A driver that takes the lock and is killed: the next run gets it.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        CTargetLock held;
        const char state = held.Acquire(shop) ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        for (;;)
            ::pause();
    }
    char state = 0;
    ASSERT_EQ(1, ::read(ready[0], &state, 1));
    EXPECT_EQ('y', state);
    EXPECT_FALSE(first.Acquire(shop));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(first.Acquire(shop));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
