// The record of kept files and the target lock, in a temporary home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/KeptFiles.h"
#include "records/TargetJournal.h"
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

std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

std::string Header() { return CTargetJournal::FormatHeader(false, "shop", "/srv/site", "Shop", 1700000000); }

TEST_F(Home, TheJournalTakesEveryKeptFileAsItComesAndALaterRunReadsItBack)
{
    const TargetSettings target = LocalTarget("/srv/site/", "shop");
    const std::string file = CTargetJournal::FileFor(target);
    // Names keep every byte a package may give them (control characters are refused earlier).
    const std::vector<std::string> names = {"/srv/site/shop/index.php", "/srv/site/shop/ a b ", "/srv/site/shop/c#d&e",
                                            "/srv/site/shop/100%.txt", "/srv/site/shop/caf\xe9"};
    {
        CTargetJournal journal;
        ASSERT_TRUE(journal.Open(target, "/srv/site", "Shop"));
        ASSERT_TRUE(journal.Append(JournalOp::WorkFolder, "shop/twk-work-dir-1"));
        CKeptFiles kept;
        kept.SetJournal(&journal);
        KeptFile level;
        level.targetType = CRunLog::kLocal;
        level.keptPath = "/srv/site/shop/twk-work-dir-1/kept";
        level.target = target;
        ASSERT_TRUE(kept.AddFolder(level));
        ASSERT_TRUE(kept.AddFolder(level));  // once only
        for (const std::string& name : names) {
            KeptFile f;
            f.targetType = CRunLog::kLocal;
            f.path = name;
            f.keptPath = "/srv/site/shop/twk-work-dir-1/kept/" + name.substr(15);
            f.target = target;
            ASSERT_TRUE(kept.AddFile(f));
        }
        // Not moved after all: the journal says so, and the record forgets it.
        kept.NotKept(CRunLog::kLocal, names[0]);
        EXPECT_FALSE(kept.IsKept(CRunLog::kLocal, names[0]));
        EXPECT_TRUE(kept.IsKept(CRunLog::kLocal, names[1]));
        EXPECT_EQ(names.size() - 1, kept.GetFileCount());
        // A path that is not below the target's folder is not journaled, and not kept.
        KeptFile outside;
        outside.targetType = CRunLog::kLocal;
        outside.path = "/etc/passwd";
        outside.keptPath = "/srv/site/shop/twk-work-dir-1/kept/passwd";
        outside.target = target;
        EXPECT_FALSE(kept.AddFile(outside));
        EXPECT_FALSE(kept.IsKept(CRunLog::kLocal, "/etc/passwd"));
    }
    struct stat st{};
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // One line per change, appended: header, work folder, level, five files, one cancel.
    const std::string bytes = rig::ReadFile(file);
    EXPECT_EQ(9, std::count(bytes.begin(), bytes.end(), '\n'));

    JournalContents read;
    std::string why;
    ASSERT_EQ(CTargetJournal::ReadResult::Sound, CTargetJournal::Read(file, &read, &why)) << why;
    EXPECT_FALSE(read.remote);
    EXPECT_EQ("shop", read.packageFolder);
    EXPECT_EQ("Shop", read.product);
    EXPECT_FALSE(read.committed);
    const std::vector<JournalEntry> files = read.KeptFiles();
    ASSERT_EQ(names.size() - 1, files.size());
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(names[i].substr(10), files[i - 1].path);
        EXPECT_EQ("shop/twk-work-dir-1/kept/" + names[i].substr(15), files[i - 1].keptPath);
    }
    EXPECT_EQ(std::vector<std::string>{"shop/twk-work-dir-1"}, read.WorkFolders());

    // A run that takes it over appends to it; one that is done with it removes it.
    CTargetJournal later;
    ASSERT_TRUE(later.Open(target, "/srv/site", "Shop"));
    ASSERT_TRUE(later.Append(JournalOp::Commit));
    EXPECT_TRUE(later.IsCommitted());
    ASSERT_EQ(CTargetJournal::ReadResult::Sound, CTargetJournal::Read(file, &read, &why)) << why;
    EXPECT_TRUE(read.committed);
    EXPECT_EQ(names.size() - 1, read.KeptFiles().size());
    later.Finish();
    EXPECT_FALSE(rig::PathExists(file));
    EXPECT_EQ(CTargetJournal::ReadResult::Missing, CTargetJournal::Read(file, &read, &why));
}

// Records come from a file under the user's home that anything may have damaged or edited:
// every path must lie inside its own target, or nothing of the journal is used.
TEST_F(Home, AJournalWithAnyLineOutsideItsTargetIsDamageAndACutLastLineIsNot)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // after the header
        bool sound;
    };
    const std::string work = "W\tshop/twk-work-dir-7";
    const std::vector<Case> cases = {
        {"sound", {work, "L\tshop/twk-work-dir-7/kept", "K\tshop/a.php\tshop/twk-work-dir-7/kept/a.php",
                   "F\tshop/a.php", "D\tshop/new", "N\tshop/a.php", "C", "U"}, true},
        {"climbing original", {work, "K\tshop/../../user/docs/a.txt\tshop/twk-work-dir-7/kept/a.txt"}, false},
        {"climbing file", {"F\tshop/../precious-server.txt"}, false},
        {"absolute file", {"F\t/other/keep.txt"}, false},
        {"absolute kept copy", {work, "K\tshop/a.php\t/home/user/a.php"}, false},
        {"outside the package folder", {"F\tprecious.txt"}, false},
        {"empty level", {"F\tshop//a.php"}, false},
        {"dot level", {"D\tshop/./a"}, false},
        {"work folder of another name", {"W\tshop/docs"}, false},
        {"work folder below a level", {"W\tshop/a/twk-work-dir-7"}, false},
        {"work folder with letters", {"W\tshop/twk-work-dir-7x"}, false},
        {"work folder that is the package folder", {"W\tshop"}, false},
        {"work folder beside the package folder", {"W\ttwk-work-dir-7"}, false},
        {"kept copy outside a kept folder", {work, "K\tshop/a.php\tshop/twk-work-dir-7/a.php"}, false},
        {"kept copy in an unknown work folder", {"K\tshop/a.php\tshop/twk-work-dir-8/kept/a.php"}, false},
        {"original inside a work folder", {work, "K\tshop/twk-work-dir-7/x\tshop/twk-work-dir-7/kept/x"}, false},
        {"kept level outside a work folder", {work, "L\tshop/other"}, false},
        {"cancel of nothing kept", {"N\tshop/a.php"}, false},
        {"garbage kind", {"-7\tshop/a.php"}, false},
        {"unknown kind", {"X\tshop/a.php"}, false},
        {"missing field", {work, "K\tshop/a.php"}, false},
        {"extra field", {"F\tshop/a.php\tmore"}, false},
        {"commit with a field", {"C\tshop"}, false},
        {"bad escape", {"F\tshop/a%G1"}, false},
        {"encoded NUL", {"F\tshop/a%00b"}, false},
    };
    const std::string file = home.Path() + "/case.journal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig::WriteFile(file, Header() + Lines(c.lines)));
        JournalContents read;
        std::string why;
        EXPECT_EQ(c.sound ? CTargetJournal::ReadResult::Sound : CTargetJournal::ReadResult::Damaged,
                  CTargetJournal::Read(file, &read, &why));
        if (!c.sound) {
            EXPECT_FALSE(why.empty());
        }
    }

    const std::vector<std::pair<const char*, std::string>> headers = {
        {"no journal's header", "hello\n"},
        {"garbage target type", "TWJ1\t7\tshop\tx\tShop\t1\n"},
        {"time that is no number", "TWJ1\tl\tshop\tx\tShop\t12x\n"},
        {"time of twenty digits", "TWJ1\tl\tshop\tx\tShop\t99999999999999999999\n"},
        {"package folder that climbs", "TWJ1\tl\t..\tx\tShop\t1\n"},
        {"empty file", ""},
        {"header cut short", "TWJ1\tl\tsh"},
    };
    for (const auto& [name, bytes] : headers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rig::WriteFile(file, bytes));
        JournalContents read;
        std::string why;
        EXPECT_EQ(CTargetJournal::ReadResult::Damaged, CTargetJournal::Read(file, &read, &why));
    }

    // A run killed inside a write leaves its last line cut short: the change it announced never
    // began, so the journal is sound without it.
    ASSERT_TRUE(rig::WriteFile(file, Header() + Lines({work, "F\tshop/a.php"}) + "F\tshop/b.p"));
    JournalContents read;
    std::string why;
    ASSERT_EQ(CTargetJournal::ReadResult::Sound, CTargetJournal::Read(file, &read, &why)) << why;
    EXPECT_TRUE(read.truncatedTail);
    EXPECT_EQ(2u, read.entries.size());

    // Past the size bound it is not read at all (a sparse file: no disk is spent on it).
    ASSERT_TRUE(rig::WriteFile(file, Header()));
    ASSERT_EQ(0, ::truncate(file.c_str(), CTargetJournal::kMaxBytes + 1));
    EXPECT_EQ(CTargetJournal::ReadResult::Damaged, CTargetJournal::Read(file, &read, &why));
    EXPECT_NE(std::string::npos, why.find("MiB"));

    // A link at the journal's name is not followed.
    ASSERT_TRUE(rig::WriteFile(file + ".real", Header()));
    ASSERT_EQ(0, ::unlink(file.c_str()));
    ASSERT_EQ(0, ::symlink((file + ".real").c_str(), file.c_str()));
    EXPECT_EQ(CTargetJournal::ReadResult::Damaged, CTargetJournal::Read(file, &read, &why));
}

// A journal of many files is read a piece at a time, lines that cross the pieces included; a
// reader that needs only what was kept gets the kept files and work folders alone.
TEST_F(Home, ALongJournalReadsWholeAndWithoutTheMadeLinesWhenAsked)
{
    std::vector<std::string> lines = {"W\tshop/twk-work-dir-7", "L\tshop/twk-work-dir-7/kept"};
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "shop/d" + std::to_string(i % 97) + "/" + std::string(i % 23, 'n') + std::to_string(i);
        if (i % 97 == i)
            lines.push_back("D\tshop/d" + std::to_string(i));
        if (i % 10 == 0)
            lines.push_back("K\t" + name + "\tshop/twk-work-dir-7/kept/" + name.substr(5));
        if (i % 30 == 0)
            lines.push_back("N\t" + name);
        lines.push_back("F\t" + name);
    }
    lines.push_back("C");
    const std::string file = home.Path() + "/long.journal";
    ASSERT_TRUE(rig::WriteFile(file, Header() + Lines(lines)));
    JournalContents whole;
    std::string why;
    ASSERT_EQ(CTargetJournal::ReadResult::Sound, CTargetJournal::Read(file, &whole, &why)) << why;
    EXPECT_EQ(lines.size() - 1, whole.entries.size());
    EXPECT_TRUE(whole.committed);
    EXPECT_FALSE(whole.truncatedTail);
    JournalContents keptOnly;
    ASSERT_EQ(CTargetJournal::ReadResult::Sound, CTargetJournal::Read(file, &keptOnly, &why, false)) << why;
    EXPECT_TRUE(keptOnly.committed);
    size_t made = 0;
    for (const JournalEntry& e : whole.entries)
        made += e.op == JournalOp::File || e.op == JournalOp::Folder ? 1 : 0;
    EXPECT_EQ(whole.entries.size() - made, keptOnly.entries.size());
    EXPECT_EQ(whole.KeptFiles().size(), keptOnly.KeptFiles().size());
    EXPECT_EQ(whole.KeptFiles().size(), 2000u - 667u);
    EXPECT_EQ(whole.WorkFolders(), keptOnly.WorkFolders());
}

TEST_F(Home, ALockThatCannotBeMadeSaysWhyAndIsNotTakenForAnotherRun)
{
    const TargetSettings shop = LocalTarget("/srv/site/", "shop");
    {
        testenv::ScopedEnv missing{"HOME"};
        missing.Set((home.Path() + "/no/such/home").c_str());
        CTargetLock lock;
        EXPECT_FALSE(lock.Acquire(shop));
        EXPECT_EQ(ENOENT, lock.GetError());
    }
    if (::geteuid() != 0) {
        ASSERT_EQ(0, ::chmod(home.Path().c_str(), 0555));
        CTargetLock lock;
        EXPECT_FALSE(lock.Acquire(shop));
        EXPECT_EQ(EACCES, lock.GetError());
        ASSERT_EQ(0, ::chmod(home.Path().c_str(), 0755));
    }
    CTargetLock first;
    CTargetLock second;
    ASSERT_TRUE(first.Acquire(shop));
    EXPECT_FALSE(second.Acquire(shop));
    EXPECT_EQ(0, second.GetError());
}

TEST_F(Home, AJournalIsNeverWrittenThroughALinkInTheRecordsFolderPlace)
{
    const TargetSettings shop = LocalTarget("/srv/site/", "shop");
    CTargetLock lock;
    ASSERT_TRUE(lock.Acquire(shop));
    // The records folder swapped for a link after the lock was taken: the journal goes nowhere.
    rig::TempFolder elsewhere("tw-kept-elsewhere");
    const std::string records = CTargetLock::RecordsFolder();
    ASSERT_EQ(0, ::rename(records.c_str(), (records + ".moved").c_str()));
    ASSERT_EQ(0, ::symlink(elsewhere.Path().c_str(), records.c_str()));
    CTargetJournal journal;
    EXPECT_FALSE(journal.Open(shop, "/srv/site", "Shop"));
    EXPECT_EQ(ENOTDIR, errno);
    EXPECT_FALSE(rig::PathExists(elsewhere.Path() + "/" + CTargetJournal::NameFor(shop)));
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
