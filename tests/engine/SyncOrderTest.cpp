// The order of a local overwrite install's syncs, as the kernel saw it. A power cut may lose
// whatever is not yet on disk, so a finished install must have its files on disk before the
// journal's commit line is written, and that line on disk before the first kept original is
// let go. The install (over an earlier install, so that originals are kept) runs in a child
// driver, this same program run again under strace; the test then reads the child's trace.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// Set in the child's environment: the file in which it names its target folder.
constexpr const char* kChildEnv = "TW_SYNC_ORDER_CHILD";
constexpr const char* kTestName = "SyncOrder.FilesAreSyncedBeforeTheCommitAndTheCommitBeforeAnOriginalIsLetGo";

// One system call of the trace: where it began and ended (line numbers of the trace), its
// arguments as strace printed them, and what it returned.
struct Call {
    std::string name;
    std::string args;
    long result = -1;
    size_t begin = 0, end = 0;
};

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The calls of an `strace -f` trace, the halves of a call that another thread interrupted
// (" <unfinished ...>" and "<... name resumed>") joined into one.
std::vector<Call> ReadTrace(const std::string& text)
{
    std::vector<Call> calls;
    std::map<std::string, Call> pending;  // by thread id
    std::istringstream in(text);
    std::string line;
    for (size_t index = 0; std::getline(in, line); ++index) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string tid = line.substr(0, space);
        std::string rest = line.substr(line.find_first_not_of(' ', space));
        Call call;
        if (rest.rfind("<... ", 0) == 0) {
            auto it = pending.find(tid);
            const size_t resumed = rest.find(" resumed>");
            if (it == pending.end() || resumed == std::string::npos)
                continue;
            call = it->second;
            pending.erase(it);
            rest = call.args + rest.substr(resumed + 9);
        } else {
            const size_t open = rest.find('(');
            if (open == std::string::npos || rest[0] == '-' || rest[0] == '+')
                continue;
            call.name = rest.substr(0, open);
            call.begin = index;
            rest = rest.substr(open + 1);
            const std::string unfinished = " <unfinished ...>";
            if (EndsWith(rest, unfinished)) {
                call.args = rest.substr(0, rest.size() - unfinished.size());
                pending[tid] = call;
                continue;
            }
        }
        // "...) = 2", strace padding the space before the "=" to a column.
        const size_t equals = rest.rfind(" = ");
        const size_t close = equals == std::string::npos ? std::string::npos : rest.rfind(')', equals);
        if (close == std::string::npos)
            continue;
        call.args = rest.substr(0, close);
        call.result = std::strtol(rest.c_str() + equals + 3, nullptr, 10);
        call.end = index;
        calls.push_back(call);
    }
    return calls;
}

// The first argument of a call, as a number (an fd); -1 when it is not one.
int FirstFd(const Call& call)
{
    if (call.args.empty() || !std::isdigit(static_cast<unsigned char>(call.args[0])))
        return -1;
    return std::atoi(call.args.c_str());
}

// The first quoted string among a call's arguments, still in strace's escaped form.
std::string FirstString(const Call& call)
{
    const size_t open = call.args.find('"');
    if (open == std::string::npos)
        return {};
    for (size_t i = open + 1; i < call.args.size(); ++i) {
        if (call.args[i] == '\\')
            ++i;
        else if (call.args[i] == '"')
            return call.args.substr(open + 1, i - open - 1);
    }
    return {};
}

// What the trace shows of the run's syncs, as line numbers of the trace (npos: not seen).
struct SyncOrder {
    static constexpr size_t kNone = std::string::npos;
    size_t lastTargetSync = kNone;     // the last syncfs of a target fd that ended before the commit
    size_t lastTargetSyncBegin = kNone;
    size_t lastTargetWriteEnd = kNone; // the last write to a file of the target before the commit
    size_t commitWrite = kNone;        // the write of the commit line to the journal
    size_t commitWriteEnd = kNone;
    size_t journalSync = kNone;        // the first fdatasync/fsync of the journal after the commit line
    size_t journalSyncEnd = kNone;
    size_t firstLetGo = kNone;         // the first unlink of a kept original
    std::string letGoPath;
    int keptRemoved = 0;
};

bool IsBelow(const std::string& path, const std::string& root)
{
    if (path.size() <= root.size())
        return path == root;
    return path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The path a call names, a name relative to a folder fd (as the writers open files below a
// folder they hold open) joined to that folder's path.
std::string Resolve(const Call& call, const std::map<int, std::string>& fds)
{
    const std::string name = FirstString(call);
    if (name.empty() || name[0] == '/')
        return name;
    auto it = fds.find(FirstFd(call));
    return it == fds.end() ? name : it->second + "/" + name;
}

SyncOrder ReadOrder(const std::vector<Call>& calls, const std::string& target)
{
    SyncOrder order;
    std::map<int, std::string> fds;  // what each open fd was opened on (one process: one table)
    std::vector<std::pair<size_t, size_t>> targetSyncs;
    for (const Call& call : calls) {
        if (call.name == "openat" && call.result >= 0) {
            fds[static_cast<int>(call.result)] = Resolve(call, fds);
        } else if (call.name == "close") {
            fds.erase(FirstFd(call));
        } else if (call.name == "syncfs" && call.result == 0) {
            auto it = fds.find(FirstFd(call));
            if (it != fds.end() && IsBelow(it->second, target))
                targetSyncs.emplace_back(call.begin, call.end);
        } else if ((call.name == "write" || call.name == "pwrite64") && order.commitWrite == SyncOrder::kNone) {
            auto it = fds.find(FirstFd(call));
            const std::string data = FirstString(call);
            if (it != fds.end() && IsBelow(it->second, target))
                order.lastTargetWriteEnd = call.end;
            if (it != fds.end() && EndsWith(it->second, ".journal") && call.result > 0 &&
                (data == "C\\n" || EndsWith(data, "\\nC\\n"))) {
                order.commitWrite = call.begin;
                order.commitWriteEnd = call.end;
            }
        } else if ((call.name == "fdatasync" || call.name == "fsync") && call.result == 0 &&
                   order.commitWrite != SyncOrder::kNone && order.journalSync == SyncOrder::kNone &&
                   call.begin > order.commitWriteEnd) {
            auto it = fds.find(FirstFd(call));
            if (it != fds.end() && EndsWith(it->second, ".journal")) {
                order.journalSync = call.begin;
                order.journalSyncEnd = call.end;
            }
        } else if ((call.name == "unlink" || call.name == "unlinkat") && call.result == 0) {
            const std::string path = Resolve(call, fds);
            if (path.find("/kept/") == std::string::npos)
                continue;
            ++order.keptRemoved;
            if (order.firstLetGo == SyncOrder::kNone) {
                order.firstLetGo = call.begin;
                order.letGoPath = path;
            }
        }
    }
    for (const auto& [begin, end] : targetSyncs)
        if (order.commitWrite != SyncOrder::kNone && end < order.commitWrite) {
            order.lastTargetSync = end;
            order.lastTargetSyncBegin = begin;
        }
    return order;
}

// What is out of order in a run's syncs; "" when nothing is.
std::string Misordered(const SyncOrder& order)
{
    if (order.commitWrite == SyncOrder::kNone)
        return "no commit line was written to the journal";
    // The files of the install on disk before the commit line is written.
    if (order.lastTargetSync == SyncOrder::kNone)
        return "no sync of the target's file system ended before the commit line was written";
    if (order.lastTargetWriteEnd != SyncOrder::kNone && order.lastTargetWriteEnd > order.lastTargetSyncBegin)
        return "a file of the target was written after its file system's last sync before the commit line";
    if (order.keptRemoved == 0)
        return "the tidy let go of no kept original";
    if (order.firstLetGo < order.commitWrite)
        return "let go of " + order.letGoPath + " before the commit line was written";
    // The commit line on disk before any original is let go.
    if (order.journalSync == SyncOrder::kNone || order.journalSyncEnd > order.firstLetGo)
        return "let go of " + order.letGoPath + " before the journal was synced after its commit line";
    return "";
}

// The child's part: a local overwrite install that finishes, and its tidy.
void OverwriteAndTidy(const std::string& nameFile)
{
    rig::TempFolder home("tw-sync-home");
    ASSERT_TRUE(rig::MakeFolders(home.Path()));
    testenv::ScopedEnv homeEnv("HOME");
    homeEnv.Set(home.Path().c_str());
    Installation inst(PackageTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    const std::string folder = inst.Local() + "/site";
    ASSERT_TRUE(rig::MakeFolders(folder));
    ASSERT_TRUE(rig::WriteFile(nameFile, folder));
    const Target t = LocalTarget(folder);
    ASSERT_NO_FATAL_FAILURE(PutEarlierInstall(t));
    CInstaller& engine = *inst.engine;
    ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    ASSERT_EQ(1u, listener.Lines("done").size());
    ASSERT_FALSE(engine.GetKeptFiles()->IsEmpty());
    TidyAndExpectThePackage(t, inst);
    EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
}

TEST(SyncOrder, FilesAreSyncedBeforeTheCommitAndTheCommitBeforeAnOriginalIsLetGo)
{
    if (const char* nameFile = std::getenv(kChildEnv)) {
        pooltest::Watchdog dog(240, "the traced install");
        OverwriteAndTidy(nameFile);
        return;
    }
    pooltest::Watchdog dog(420);
    std::string which;
    ASSERT_EQ(0, rig::RunCommand({"sh", "-c", "command -v strace"}, &which))
        << "strace is not installed (scripts/deps.sh installs it)";
    rig::TempFolder work("tw-sync-order");
    ASSERT_TRUE(rig::MakeFolders(work.Path()));
    const std::string trace = work.Path() + "/trace";
    const std::string nameFile = work.Path() + "/target";
    // This program, by its own name: "/proc/self/exe" would name whichever program reads it.
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    ASSERT_FALSE(self.empty()) << error.message();
    // The leak checker of a sanitizer build cannot work under ptrace, and ends the traced run
    // with an error of its own: the traced child runs without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string childAsan = std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                  "detect_leaks=0";
    std::string output;
    const int status = rig::RunCommand(
        {"timeout", "-k", "10", "300", "strace", "-f", "-qq", "-s", "4096", "-o", trace, "-E", childAsan, "-E",
         std::string(kChildEnv) + "=" + nameFile, "-e",
         "trace=syncfs,fsync,fdatasync,write,pwrite64,unlink,unlinkat,openat,close", self,
         std::string("--gtest_filter=") + kTestName},
        &output);
    ASSERT_EQ(0, status) << "the traced install failed (a refused ptrace shows here too):\n" << output;
    const std::string target = rig::ReadFile(nameFile);
    ASSERT_FALSE(target.empty());

    const SyncOrder order = ReadOrder(ReadTrace(rig::ReadFile(trace)), target);
    // The install's own writes are seen: the trace is read as the writers open their files.
    EXPECT_NE(SyncOrder::kNone, order.lastTargetWriteEnd) << "no write to a file of the target was found";
    EXPECT_EQ("", Misordered(order));
}

// The reading of a trace, on traces written out by hand: the order that is right, each way of
// getting it wrong, and calls that other threads cut in two.
TEST(SyncOrderReading, FindsEachFaultOfTheOrder)
{
    const std::string open = "10 openat(AT_FDCWD, \"/t/site\", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 7\n"
                             "10 openat(9, \"ab.journal\", O_WRONLY|O_APPEND|O_CLOEXEC) = 11\n";
    const std::string sync = "10 syncfs(7)                        = 0\n";
    const std::string commit = "10 write(11, \"C\\n\", 2)               = 2\n";
    const std::string journalSync = "10 fdatasync(11)                     = 0\n";
    const std::string letGo = "12 unlink(\"/t/site/shop/twk-work-dir-1/kept/shop/index.php\") = 0\n";
    const struct {
        const char* name;
        std::string trace;
        const char* fault;  // a part of the verdict; "" for none
    } cases[] = {
        {"right", open + sync + commit + journalSync + letGo, ""},
        {"no sync of the target", open + commit + journalSync + letGo, "no sync of the target"},
        {"the sync after the commit line", open + commit + sync + journalSync + letGo, "no sync of the target"},
        {"a sync of another file system",
         open + "10 openat(AT_FDCWD, \"/t/sitex\", O_RDONLY) = 8\n10 syncfs(8) = 0\n" + commit + journalSync + letGo,
         "no sync of the target"},
        {"the target's fd closed and opened on another",
         open + "10 close(7) = 0\n10 openat(AT_FDCWD, \"/other\", O_RDONLY) = 7\n" + sync + commit + journalSync +
             letGo,
         "no sync of the target"},
        {"a file written after the sync",
         open + "10 openat(AT_FDCWD, \"/t/site/shop/a.php\", O_WRONLY|O_CREAT) = 13\n" + sync +
             "13 write(13, \"<?php\", 5) = 5\n" + commit + journalSync + letGo,
         "written after"},
        {"a file opened below a folder fd, written after the sync",
         open + "10 openat(AT_FDCWD, \"/t/site/shop\", O_RDONLY|O_DIRECTORY) = 12\n" +
             "10 openat(12, \"a.php\", O_WRONLY|O_CREAT) = 13\n" + sync + "13 write(13, \"<?php\", 5) = 5\n" + commit +
             journalSync + letGo,
         "written after"},
        {"a file written before the sync",
         open + "10 openat(AT_FDCWD, \"/t/site/shop/a.php\", O_WRONLY|O_CREAT) = 13\n" +
             "13 write(13, \"<?php\", 5) = 5\n" + sync + commit + journalSync + letGo,
         ""},
        {"no commit line", open + sync + journalSync + letGo, "no commit line"},
        {"the journal not synced", open + sync + commit + letGo, "before the journal was synced"},
        {"the journal synced only before its commit line", open + sync + journalSync + commit + letGo,
         "before the journal was synced"},
        {"an original let go before the journal's sync", open + sync + commit + letGo + journalSync,
         "before the journal was synced"},
        {"an original let go before the commit line", open + sync + letGo + commit + journalSync,
         "before the commit line"},
        {"nothing let go", open + sync + commit + journalSync, "let go of no kept original"},
        {"calls cut in two by other threads",
         open + "10 syncfs(7 <unfinished ...>\n12 write(2, \"x\", 1) = 1\n10 <... syncfs resumed>) = 0\n" +
             "10 write(11, \"C\\n\", 2 <unfinished ...>\n10 <... write resumed>) = 2\n" +
             "10 fdatasync(11 <unfinished ...>\n12 write(2, \"y\", 1) = 1\n10 <... fdatasync resumed>) = 0\n" + letGo,
         ""},
        {"an original let go while the journal's sync had not returned",
         open + sync + commit + "10 fdatasync(11 <unfinished ...>\n" + letGo + "10 <... fdatasync resumed>) = 0\n",
         "before the journal was synced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string verdict = Misordered(ReadOrder(ReadTrace(c.trace), "/t/site"));
        if (*c.fault == '\0')
            EXPECT_EQ("", verdict);
        else
            EXPECT_NE(std::string::npos, verdict.find(c.fault)) << verdict;
    }
}

}  // namespace
