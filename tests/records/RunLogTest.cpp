/*
 * Exercises a run log that has two halves: a time-stamped text file and a registry of installed
 * items with done marks and the target each was made for. The fixture gives each test its own
 * folder and log name; Contents reads that file from disk, to be compared with what ReadAll
 * returns through the log. Several tests take the name away or run threads against each other to
 * show that a log keeps to its own file. The registry tests add items, mark them by index, ask by
 * path and remove those of another target. The last test repeats this at scale against a plain
 * list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"

namespace {

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = "/tmp/runlog-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        // Only the name is chosen here. The file must not exist yet, because Open creates it and
        // moves to another name if this one is taken.
        path = dir + "/log.txt";
    }
    void TearDown() override
    {
        // A test may have installed an opener that refers to its own local vector, which no longer
        // exists at this point, so the opener has to be dropped.
        shell::SetOpener(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // Reads the file at the fixture's path, not at the log's current one. After Open has moved on
    // to log_2.txt this still shows what lies under the first name.
    std::string Contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string dir;
    std::string path;
};

// Turns calendar values into a time_t in the local zone. struct tm counts years from 1900 and
// months from 0, so 2011 and 3 become 111 and 2. A tm_isdst of -1 leaves it to mktime to find out
// whether summer time applies.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// The default port and password let the comparison tests change one of them at a time while the
// rest stays equal.
TargetSettings Remote(const char* folder, int port = 21, const char* password = "pw")
{
    TargetSnapshot s;
    s.remote = true;
    s.ftpHost = "ftp.example.com";
    s.ftpUser = "bob";
    s.ftpPassword = password;
    s.ftpFolder = folder;
    s.ftpPort = port;
    s.localFolder = "/home/bob/site";
    s.packageFolder = "app";
    return TargetSettings(s);
}

TargetSettings Local(const char* folder)
{
    TargetSnapshot s;
    s.localFolder = folder;
    s.packageFolder = "app";
    return TargetSettings(s);
}

}  // namespace

TEST_F(RunLogTest, StampedRecordsAndUnstampedBlankLines)
{
    CRunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_EQ(ToUtf8(log.GetPath()), path);
    // A fixed clock makes the stamp predictable, so the whole file can be compared as one text.
    log.SetClock([] { return LocalTime(2011, 3, 3, 13, 5, 9); });
    log.Write("Done\n");
    log.Write("\n");
    // Text made up only of white space counts as blank: it is written as it stands, without a
    // stamp. Leading spaces before real text are kept after the stamp.
    log.Write("   \n");
    log.Write(std::string("  indented\n"));
    log.Write(wxString::FromUTF8("caf\xc3\xa9\n"));
    log.Write("no line end");
    // Empty and null text add nothing, not even a stamp, so the file ends with the line before,
    // which also gets no line end added.
    log.Write("");
    log.Write(static_cast<const char*>(nullptr));
    // The log is still open here, so text held back in a buffer would be missing from the
    // comparison.
    EXPECT_EQ(Contents(),
              "[2011/03/03 13:05:09] Done\n"
              "\n"
              "   \n"
              "[2011/03/03 13:05:09]   indented\n"
              "[2011/03/03 13:05:09] caf\xc3\xa9\n"
              "[2011/03/03 13:05:09] no line end");
    wxString all;
    ASSERT_TRUE(log.ReadAll(&all));
    EXPECT_EQ(ToUtf8(all), Contents());
}

TEST_F(RunLogTest, ReopenNeverReplacesAndClosedLogWritesNothing)
{
    CRunLog log;
    // Filled beforehand to show that ReadAll empties the caller's string even when it fails.
    wxString out = "stale";
    EXPECT_FALSE(log.ReadAll(&out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(log.View());
    log.Write("ignored\n");

    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write("first\n");
    // The name is now held by the log's own earlier file, and that counts as taken too, so the log
    // moves to log_2.txt.
    ASSERT_TRUE(log.Open(wxString(path)));
    log.Write("second\n");
    // The first log stays as it was; the second takes the next free name.
    EXPECT_NE(Contents().find("first"), std::string::npos);
    EXPECT_EQ(Contents().find("second"), std::string::npos);
    EXPECT_EQ(ToUtf8(log.GetPath()), dir + "/log_2.txt");
    ASSERT_TRUE(log.ReadAll(&out));
    EXPECT_NE(ToUtf8(out).find("second\n"), std::string::npos);
    EXPECT_EQ(ToUtf8(out).find("first"), std::string::npos);

    // A failed Open does not fall back to the former file: the log ends up closed, with an empty
    // path, and later writes are dropped.
    EXPECT_FALSE(log.Open((dir + "/missing/log.txt").c_str()));
    EXPECT_TRUE(log.GetPath().empty());
    log.Write("lost\n");
    EXPECT_EQ(Contents().find("lost"), std::string::npos);
    // The registry works without a file.
    EXPECT_EQ(log.AddItem(CRunLog::kRemote, CRunLog::kFile, "a.php", nullptr, 3), 0);
    EXPECT_EQ(log.AddItem(CRunLog::kRemote, CRunLog::kFile, "b.php", nullptr, 3), 1);
}

TEST_F(RunLogTest, CreatedPrivateAndNeverOverWhatHoldsTheName)
{
    const std::string target = dir + "/target.txt";
    std::ofstream(target) << "precious";
    // A link planted at the log's name, the log of an earlier run under the same name (a run
    // started in the same second) and a folder: each stays as it is, and the log takes the next
    // free name and says so in its first line.
    struct Plant {
        std::function<void()> make;
        std::string what;
    };
    // Each second member is the wording the log's first line is expected to use for what it found
    // under the name.
    const std::vector<Plant> plants = {
        {[&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }, "a link"},
        {[&] { std::ofstream(path) << "old run\n"; ::chmod(path.c_str(), 0644); }, "another file"},
        {[&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, "a folder"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        (void)std::system(("rm -rf '" + dir + "/log.txt' '" + dir + "/log_2.txt'").c_str());
        // An ASSERT that fails inside make leaves only that lambda, so the lstat below checks
        // again that something is there.
        plant.make();
        struct stat before{};
        // lstat looks at the link itself; stat would follow it to the target file.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        CRunLog log;
        ASSERT_TRUE(log.Open(path.c_str()));
        log.Write("new run\n");
        const std::string taken = dir + "/log_2.txt";
        EXPECT_EQ(ToUtf8(log.GetPath()), taken);
        struct stat after{};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // The same inode and mode show that the entry was neither replaced nor had its permissions
        // changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        struct stat st{};
        ASSERT_EQ(::lstat(taken.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        wxString text;
        ASSERT_TRUE(log.ReadAll(&text));
        const std::string expected = "The log name " + path + " is taken by " + plant.what + "; this run logs to " +
                                     taken + "\n";
        // The stamp takes 22 characters: brackets, ten for the date, a space, eight for the time
        // and a closing space. A match at exactly 22 means the notice is the first thing in the
        // log.
        EXPECT_EQ(ToUtf8(text).find(expected), 22u) << ToUtf8(text);
        EXPECT_NE(ToUtf8(text).find("new run\n"), std::string::npos);
        // Contents is only compared for the plain file; the folder cannot be read this way, and
        // the link's target is checked after the loop.
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(Contents(), "old run\n");
        }
    }
    // The file behind the link must still hold its text, which it would not if Open had followed
    // the link and written there.
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
}

// Two runs started in the same second name their logs alike: each keeps a whole log of its own,
// and each shows and sends its own, whatever the other did with the name.
TEST_F(RunLogTest, TwoRunsOfTheSameSecondEachKeepTheirOwnLog)
{
    constexpr int kRuns = 4;
    constexpr int kLines = 300;
    std::vector<std::unique_ptr<CRunLog>> logs;
    for (int i = 0; i < kRuns; ++i)
        logs.push_back(std::make_unique<CRunLog>());
    std::vector<std::thread> threads;
    // The threads wait on this flag so that their calls of Open fall together as closely as
    // possible. Otherwise the first might be finished before the last has started, and the race
    // for the name would not be tested.
    std::atomic<bool> go{false};
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            // Each thread uses only its own element, and the vector does not change while they
            // run, so the test itself needs no lock.
            ASSERT_TRUE(logs[static_cast<size_t>(i)]->Open(path.c_str()));
            for (int n = 0; n < kLines; ++n)
                logs[static_cast<size_t>(i)]->Write("run " + std::to_string(i) + " line " + std::to_string(n) + "\n");
        });
    go = true;
    for (auto& t : threads)
        t.join();
    std::set<std::string> names;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        CRunLog& log = *logs[static_cast<size_t>(i)];
        names.insert(ToUtf8(log.GetPath()));
        wxString own;
        ASSERT_TRUE(log.ReadAll(&own));
        std::ifstream in(ToUtf8(log.GetPath()), std::ios::binary);
        std::stringstream onDisk;
        onDisk << in.rdbuf();
        EXPECT_EQ(onDisk.str(), ToUtf8(own));
        int mine = 0;
        std::istringstream lines(ToUtf8(own));
        std::string line;
        while (std::getline(lines, line)) {
            // Runs that did not get the first name have an extra line saying so. It is no numbered
            // line and is left out of the count.
            if (line.find(" line ") == std::string::npos)
                continue;
            EXPECT_NE(line.find("run " + std::to_string(i) + " line "), std::string::npos) << line;
            ++mine;
        }
        EXPECT_EQ(mine, kLines);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kRuns));
    // One of them has the name itself; someone now puts another file there: the run that had
    // it still shows and sends what it wrote.
    CRunLog* first = nullptr;
    for (auto& log : logs)
        if (ToUtf8(log->GetPath()) == path)
            first = log.get();
    ASSERT_NE(first, nullptr);
    ::unlink(path.c_str());
    // The unlink before this makes the stream create a new file instead of writing into the log's
    // own. ReadAll must therefore work from what the log itself holds and not look the path up
    // again.
    std::ofstream(path) << "someone else\n";
    wxString text;
    ASSERT_TRUE(first->ReadAll(&text));
    EXPECT_EQ(ToUtf8(text).find("someone else"), std::string::npos);
    EXPECT_NE(ToUtf8(text).find(" line 0\n"), std::string::npos);
}

TEST_F(RunLogTest, EightThreadsWriteWholeLines)
{
    CRunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // The long run of one letter per thread makes a mixed line easy to recognise: thread 2
            // writes only the letter c after its number.
            const std::string line = "thread " + std::to_string(t) + " " + std::string(200, char('a' + t)) + "\n";
            for (int i = 0; i < kLines; ++i) {
                log.Write(line);
                if (i % 50 == 0)
                    log.AddItem(CRunLog::kRemote, CRunLog::kFile, "f" + std::to_string(t), nullptr, 1);
            }
        });
    go = true;
    for (auto& th : threads)
        th.join();

    std::istringstream in(Contents());
    std::string line;
    std::map<int, int> counts;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.rfind("[", 0), 0u) << line;
        // Skips the 22 characters of the stamp. Lines written by AddItem hold just a path such as
        // f3 and are passed over below.
        const std::string body = line.substr(22);
        if (body.rfind("thread ", 0) != 0)
            continue;
        // The number is the single character after the seven of the prefix, so this works for at
        // most ten threads.
        const int t = body[7] - '0';
        ASSERT_EQ(body, "thread " + std::to_string(t) + " " + std::string(200, char('a' + t))) << "torn line";
        ++counts[t];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(counts[t], kLines);
    // Each thread adds an item at 0, 50 and so on up to 350, which is eight, so eight threads make
    // 64. A smaller number would mean that simultaneous additions lost entries.
    EXPECT_EQ(log.GetItemCount(), size_t(kThreads * kLines / 50));
}

// AddItem does two things: it writes the path to the log as a stamped line and returns the entry's
// index, counting from 0 over both types. The target may be null.
TEST_F(RunLogTest, AddItemLogsThePathAndCopiesTheTarget)
{
    CRunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    TargetSettings target = Remote("/www");
    const int folder = log.AddItem(CRunLog::kRemote, CRunLog::kFolder, "app/", &target, 0);
    const int file = log.AddItem(CRunLog::kRemote, CRunLog::kFile, wxString("app/index.php"), &target, 42);
    const int local = log.AddItem(CRunLog::kLocal, CRunLog::kFile, "/home/bob/site/app/x", nullptr, 7);
    EXPECT_EQ(folder, 0);
    EXPECT_EQ(file, 1);
    EXPECT_EQ(local, 2);
    target = Remote("/changed");  // the entry keeps its own copy

    std::vector<RunLogEntry> items;
    log.GetItems(CRunLog::kRemote, &items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "app/");
    EXPECT_EQ(items[0].kind, CRunLog::kFolder);
    EXPECT_EQ(items[0].size, 0);
    EXPECT_EQ(items[1].path, "app/index.php");
    EXPECT_EQ(items[1].size, 42);
    EXPECT_EQ(items[1].done, 0);
    EXPECT_EQ(items[1].settings.GetFTPFolder(), "/www");
    // The vector still holds the two remote entries, and GetItems adds the local one without
    // clearing it first.
    log.GetItems(CRunLog::kLocal, &items);
    EXPECT_EQ(items.size(), 3u);  // appended

    const std::string text = Contents();
    EXPECT_NE(text.find("] app/\n"), std::string::npos);
    EXPECT_NE(text.find("] app/index.php\n"), std::string::npos);
    // The target's password is pw; adding items with that target must not bring it into the log.
    EXPECT_EQ(text.find("pw"), std::string::npos);
}

// A path counts as done if some entry of that type and exact path is marked, even when a later
// entry for it is not. The type and the case of letters both matter.
TEST_F(RunLogTest, IsItemDonePassesOverEntriesNotDone)
{
    CRunLog log;
    const int older = log.AddItem(CRunLog::kRemote, CRunLog::kFile, "a.php", nullptr, 1);
    EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "a.php"));
    log.MarkItemDone(older);
    log.AddItem(CRunLog::kRemote, CRunLog::kFile, "a.php", nullptr, 1);  // a newer try, not done
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, "a.php"));
    EXPECT_FALSE(log.IsItemDone(CRunLog::kLocal, "a.php"));
    EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "A.php"));
    // Indexes outside the registry, on either side, are ignored without an error.
    log.MarkItemDone(-1);
    log.MarkItemDone(99);

    // A path that a delete pass removed no longer counts as installed.
    log.ClearItemDone(CRunLog::kRemote, "a.php");
    EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "a.php"));
}

TEST_F(RunLogTest, PathsInEveryFormAreUtf8)
{
    CRunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    const std::string bytes = "caf\xc3\xa9/men\xc3\xba.php";
    // The item goes in as a std::string and is then looked up as std::string, C string and
    // wxString. The three must lead to the same key, or an item would be found or missed depending
    // on the caller's type.
    log.MarkItemDone(log.AddItem(CRunLog::kRemote, CRunLog::kFile, bytes, nullptr, 1));
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, bytes));
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, bytes.c_str()));
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, wxString::FromUTF8(bytes.c_str())));
    EXPECT_NE(Contents().find(bytes + "\n"), std::string::npos);
}

// Remote items are compared by host, port, user, password and FTP folder, local ones by local
// folder alone. The comparison is literal: /www/ differs from /www, and Bob from bob.
TEST_F(RunLogTest, OtherTargetDetection)
{
    CRunLog log;
    const TargetSettings made = Remote("/www", 21, "pw");
    const TargetSettings local = Local("/home/bob/site");
    for (int i = 0; i < 3; ++i)
        log.AddItem(CRunLog::kRemote, CRunLog::kFile, "r" + std::to_string(i), &made, 1);
    log.AddItem(CRunLog::kLocal, CRunLog::kFile, "/home/bob/site/app/l", &local, 1);

    struct Case {
        const char* what;
        TargetSettings current;
        bool remoteOther;
        bool localOther;
    };
    TargetSnapshot otherPackage = made.Fields();
    otherPackage.packageFolder = "elsewhere";
    otherPackage.httpURL = "http://x/";
    otherPackage.serverWorkFolder = "w";
    TargetSnapshot otherUser = made.Fields();
    otherUser.ftpUser = "Bob";
    TargetSnapshot otherHost = made.Fields();
    otherHost.ftpHost = "ftp2.example.com";
    // The remote cases keep the local folder /home/bob/site, so the local answer stays false for
    // them. The last case has no FTP values and another local folder, so both answers are true.
    const std::vector<Case> cases = {
        {"same", made, false, false},
        {"port 2121", Remote("/www", 2121, "pw"), true, false},
        {"password", Remote("/www", 21, "new"), true, false},
        {"folder", Remote("/www/", 21, "pw"), true, false},
        {"user case", TargetSettings(otherUser), true, false},
        {"host", TargetSettings(otherHost), true, false},
        {"package folder and web settings are not compared", TargetSettings(otherPackage), false, false},
        {"local folder", Local("/home/bob/other"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(log.HasItemsForOtherTarget(CRunLog::kRemote, &c.current), c.remoteOther);
        EXPECT_EQ(log.HasItemsForOtherTarget(CRunLog::kLocal, &c.current), c.localOther);
        // A type that is neither remote nor local has no entries and so gives false.
        EXPECT_FALSE(log.HasItemsForOtherTarget(3, &c.current));
    }

    std::vector<int> found;
    const TargetSettings port = Remote("/www", 2121, "pw");
    log.FindItemsForOtherTarget(CRunLog::kRemote, &port, &found);
    // Indexes come highest first. Entries taken out in this order do not shift those still to be
    // removed.
    EXPECT_EQ(found, (std::vector<int>{2, 1, 0}));

    EXPECT_TRUE(log.RemoveItemsForOtherTarget(CRunLog::kRemote, &port));
    std::vector<RunLogEntry> left;
    log.GetItems(CRunLog::kRemote, &left);
    EXPECT_TRUE(left.empty());
    log.GetItems(CRunLog::kLocal, &left);
    EXPECT_EQ(left.size(), 1u);
}

// Removal closes the gaps, so indexes handed out earlier stop being valid: e0, e2 and e4 stood at
// 0, 2 and 4 and now stand at 0, 1 and 2. Marking index 1 afterwards must therefore reach e2.
TEST_F(RunLogTest, RemovalKeepsTheOthersInOrder)
{
    CRunLog log;
    const TargetSettings keep = Remote("/www");
    const TargetSettings old = Remote("/old");
    for (int i = 0; i < 5; ++i)
        log.AddItem(CRunLog::kRemote, CRunLog::kFile, "e" + std::to_string(i), (i == 1 || i == 3) ? &old : &keep, i);
    log.MarkItemDone(3);  // e3, made for the old target
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, "e3"));
    EXPECT_TRUE(log.RemoveItemsForOtherTarget(CRunLog::kRemote, &keep));
    EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "e3"));  // its mark went with it
    std::vector<RunLogEntry> left;
    log.GetItems(CRunLog::kRemote, &left);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].path, "e0");
    EXPECT_EQ(left[1].path, "e2");
    EXPECT_EQ(left[2].path, "e4");
    log.MarkItemDone(1);
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, "e2"));
}

TEST_F(RunLogTest, ViewOpensAPrivateCopy)
{
    CRunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write("line one\n");
    std::vector<std::string> opened;
    // The opener only records the path it is given, so no viewer starts and the copies can be
    // examined.
    shell::SetOpener([&](const std::string& target) { opened.push_back(target); });
    ASSERT_TRUE(log.View());
    ASSERT_TRUE(log.View());
    ASSERT_EQ(opened.size(), 2u);
    // Two views make two copies with different names, so a second one does not overwrite a copy
    // still being shown.
    EXPECT_NE(opened[0], opened[1]);
    for (const std::string& copy : opened) {
        EXPECT_EQ(copy.substr(copy.size() - 4), ".txt");
        EXPECT_NE(copy, path);
        struct stat st{};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(copy, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_EQ(all.str(), Contents());
        // The copy outlives the call of View, so the test removes it itself.
        unlink(copy.c_str());
    }

    // A log whose name was taken over is still shown as this run wrote it.
    const std::string written = Contents();
    unlink(path.c_str());
    std::ofstream(path) << "another run\n";
    opened.clear();
    ASSERT_TRUE(log.View());
    ASSERT_EQ(opened.size(), 1u);
    std::ifstream in(opened[0], std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), written);
    unlink(opened[0].c_str());

    // Without a log there is nothing to show.
    CRunLog closed;
    EXPECT_FALSE(closed.View());
}

// The registry's index against a plain list walked as the registry is described: thousands of
// entries over shared folders, repeated paths, paths without a folder, two types and two
// targets, marks, clears and a removal, with every answer compared after each step.
// The same answers whether the registry is all in memory or mostly in its file: 64 KB holds a
// few hundred of the 3,000 entries.
class RunLogIndexTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RunLogIndexTest, IndexAnswersAsAPlainListWould)
{
    // One entry of the model, kept in the order of adding. The last member is an index into
    // targets: 0 for /www, 1 for /old.
    struct Plain {
        int type;
        std::string path;
        bool done;
        int settings;
    };
    const TargetSettings targets[2] = {Remote("/www"), Remote("/old")};
    std::vector<Plain> plain;
    // The parameter 0 selects the default constructor; another value is passed on as the memory
    // limit.
    std::unique_ptr<CRunLog> owned = GetParam() ? std::make_unique<CRunLog>(GetParam()) : std::make_unique<CRunLog>();
    CRunLog& log = *owned;
    // Walks the whole list and looks for a marked entry of the same type and path. It is slow but
    // simple enough to serve as the measure for the index.
    auto plainDone = [&](int type, const std::string& path) {
        for (const Plain& p : plain)
            if (p.type == type && p.path == path && p.done)
                return true;
        return false;
    };
    std::vector<std::pair<int, std::string>> probes;
    // Asks for each path on record and compares both lists entry by entry, including marks and
    // targets. A failing ASSERT leaves only this lambda; the test then goes on to the next stage.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const auto& [type, path] : probes)
            ASSERT_EQ(log.IsItemDone(type, path), plainDone(type, path)) << type << " " << path;
        std::vector<RunLogEntry> got;
        log.GetItems(CRunLog::kRemote, &got);
        log.GetItems(CRunLog::kLocal, &got);
        std::vector<Plain> want;
        // Remote entries come before local ones because the two GetItems calls above append in
        // that order.
        for (int type : {CRunLog::kRemote, CRunLog::kLocal})
            for (const Plain& p : plain)
                if (p.type == type)
                    want.push_back(p);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(ToUtf8(got[i].path), want[i].path) << i;
            ASSERT_EQ(got[i].done != 0, want[i].done) << i;
            ASSERT_EQ(got[i].settings.GetFTPFolder(), targets[want[i].settings].GetFTPFolder()) << i;
        }
    };

    unsigned seed = 7;
    // A small generator with a fixed start value gives the same sequence in both variants and on
    // each run. Unsigned overflow wraps by definition. The shift drops the low bits, which repeat
    // quickly in this kind of generator.
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        const int type = next(4) == 0 ? CRunLog::kLocal : CRunLog::kRemote;
        // Out of ten values, one gives a name without a folder, one a folder path and eight a file
        // in one of 40 folders. The small ranges make repeated paths likely, which the index has
        // to handle.
        const unsigned shape = next(10);
        std::string path;
        if (shape == 0)
            path = "top" + std::to_string(next(50));                       // no folder
        else if (shape == 1)
            path = "app/d" + std::to_string(next(40)) + "/";                // a folder
        else
            path = "app/d" + std::to_string(next(40)) + "/f" + std::to_string(next(300)) + ".php";
        const int settings = next(5) == 0 ? 1 : 0;
        const int index = log.AddItem(type, shape == 1 ? CRunLog::kFolder : CRunLog::kFile, path,
                                      &targets[settings], 1);
        // The registry's index has to equal the position in the model, because marks below are set
        // by that number in both.
        ASSERT_EQ(index, static_cast<int>(plain.size()));
        plain.push_back({type, path, false, settings});
        probes.emplace_back(type, path);
        if (next(3) == 0) {
            const int marked = static_cast<int>(next(static_cast<unsigned>(plain.size())));
            log.MarkItemDone(marked);
            plain[static_cast<size_t>(marked)].done = true;
        }
    }
    // Two paths that are never added: one in a folder the registry may well know, one in a folder
    // it does not.
    probes.emplace_back(CRunLog::kRemote, "app/d1/never.php");
    probes.emplace_back(CRunLog::kRemote, "elsewhere/f1.php");
    check("added");

    for (int i = 0; i < 40; ++i) {
        const auto [type, path] = probes[next(static_cast<unsigned>(probes.size()))];
        log.ClearItemDone(type, FromUtf8(path));
        // Clearing works by type and path, so it takes the mark off each matching entry and not
        // just the newest one.
        for (Plain& p : plain)
            if (p.type == type && p.path == path)
                p.done = false;
    }
    check("cleared");

    // Entries made for /old go; the rest keep their order, marks and keys.
    log.RemoveItemsForOtherTarget(CRunLog::kRemote, &targets[0]);
    std::vector<Plain> kept;
    for (const Plain& p : plain)
        if (!(p.type == CRunLog::kRemote && p.settings == 1))
            kept.push_back(p);
    plain = kept;
    check("removed");

    // Marks go by the positions after removal. An index structure that still used the former
    // numbers would mark other entries than the model does.
    for (size_t i = 0; i < plain.size(); i += 7) {
        log.MarkItemDone(static_cast<int>(i));
        plain[i].done = true;
    }
    // Adding must still work after a removal. The new entry is not done itself, but the path may
    // count as done through an earlier one.
    log.AddItem(CRunLog::kRemote, CRunLog::kFile, std::string("app/d3/f1.php"), &targets[0], 1);
    plain.push_back({CRunLog::kRemote, "app/d3/f1.php", false, 0});
    check("after removal");
}

// The values select the default memory setting and a limit of 65,536 bytes.
INSTANTIATE_TEST_SUITE_P(Memory, RunLogIndexTest, ::testing::Values(size_t(0), size_t(64 * 1024)));
