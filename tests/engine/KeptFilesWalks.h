#pragma once
// What the kept-files walks share: the package and the earlier install it goes over (a
// configuration file the user edited and a file of the user's own), the three targets (a local
// folder and both rig FTP servers) and a listing of a target to compare before and after, and
// the steps of the walks (cancel at a moment, kill the driver at a journal line, the run after
// it, kill or cut off the server).
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "records/KeptFiles.h"
#include "records/TargetJournal.h"
#include "records/RunLog.h"
#include "records/TargetLock.h"
#include "tests/engine/UploadTaskSupport.h"
#include "tests/platform/DialogScript.h"
#include "tests/platform/ScopedEnv.h"
#include "engine/InstallThread.h"
#include "engine/TidyTask.h"
#include "transfer/TransferClient.h"

namespace keptwalks {

using namespace uploadtest;

// path -> "type mode size digest" for every entry below root; a folder's size and times play no
// part.
inline std::map<std::string, std::string> Listing(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::string text;
    rig::RunCommand({"find", root, "-mindepth", "1", "-printf", "%y %m %s %P\\n"}, &text);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        const size_t c = line.find(' ', b + 1);
        if (c == std::string::npos)
            continue;
        const std::string type = line.substr(0, a);
        const std::string mode = line.substr(a + 1, b - a - 1);
        const std::string rel = line.substr(c + 1);
        if (type == "d") {
            out[rel + "/"] = "d " + mode;
        } else {
            const std::string data = rig::ReadFile(root + "/" + rel);
            out[rel] = type + " " + mode + " " + std::to_string(data.size()) + " " +
                       std::to_string(std::hash<std::string>()(data));
        }
    }
    return out;
}

inline bool IsFolder(const std::string& path) { return !path.empty() && path.back() == '/'; }

// The package: the tree of the earlier install and files that are new in this version.
inline std::vector<pooltest::TreeFile> PackageTree()
{
    std::vector<pooltest::TreeFile> tree = pooltest::StandardTree();
    tree.push_back({"n/", "", 0755});
    for (int i = 0; i < 12; ++i)
        tree.push_back({"n/new" + std::to_string(i) + ".php", pooltest::Bytes(2000 + i, 50 + i), 0644});
    return tree;
}

// One target of the walks: a local folder, or the home of a rig FTP server.
struct Target {
    std::string name;
    std::string root;  // the target's folder on disk
    std::function<bool(const std::string&, const std::string&, int)> putFile;
    std::function<bool(const std::string&, int)> putFolder;
    std::function<void(CInstaller&)> use;
    bool remote = false;
    // A server target's server: ended by SIGKILL, and started again on its port and home.
    std::function<void()> killServer;
    std::function<bool()> restartServer;
};

inline Target LocalTarget(const std::string& folder)
{
    Target t;
    t.name = "local";
    t.root = folder;
    t.putFile = [folder](const std::string& rel, const std::string& data, int mode) {
        const std::string path = folder + "/" + rel;
        return rig::WriteFile(path, data) && ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
    };
    t.putFolder = [folder](const std::string& rel, int mode) { return rig::MakeFolders(folder + "/" + rel, mode); };
    t.use = [folder](CInstaller& engine) {
        engine.SetRemoteInstall(false);
        engine.SetLocalFolder(FromUtf8(folder));
    };
    return t;
}

inline Target ServerTarget(const std::string& name, rig::FtpServerHome& ftp)
{
    Target t;
    t.name = name;
    t.root = ftp.Home();
    t.remote = true;
    t.putFile = [&ftp](const std::string& rel, const std::string& data, int mode) { return ftp.PutFile(rel, data, mode); };
    t.putFolder = [&ftp](const std::string& rel, int mode) { return ftp.PutFolder(rel, mode); };
    t.use = [&ftp](CInstaller& engine) { UseAccount(engine, ftp); };
    return t;
}

// The earlier install of the package's older version, the configuration file the user edited
// and a photo the user uploaded.
inline void PutEarlierInstall(const Target& t)
{
    ASSERT_TRUE(t.putFolder("shop", 0755));
    for (const pooltest::TreeFile& f : pooltest::StandardTree()) {
        if (IsFolder(f.path))
            ASSERT_TRUE(t.putFolder("shop/" + f.path, f.mode));
        else
            ASSERT_TRUE(t.putFile("shop/" + f.path, f.data, f.mode));
    }
    ASSERT_TRUE(t.putFile("shop/index.php", "<?php // edited by the user\n", 0640));
    ASSERT_TRUE(t.putFile("shop/a/photo.jpg", pooltest::Bytes(3000, 99), 0600));
}

// The run's work folder, as the setup check makes it.
inline void MakeWorkFolder(const Target& t, CInstaller& engine)
{
    const std::string work = ToUtf8(engine.GetServerWorkDir(false));
    ASSERT_TRUE(t.putFolder(work, 0755));
    engine.RegisterCreatedFolder(FromUtf8(work), true);
}

inline void Start(const Target& t, CInstaller& engine)
{
    t.use(engine);
    engine.SetPackageFolder("shop");
    engine.SetConnectionCount(3);
}

// Points the engine at the target, makes the work folder and takes the target's lock, as the
// pages do before Install.
inline void Prepare(const Target& t, CInstaller& engine)
{
    Start(t, engine);
    MakeWorkFolder(t, engine);
    ASSERT_TRUE(engine.LockTarget());
}

inline bool StartInstall(CInstaller& e, bool remote) { return remote ? e.StartUpload() : e.StartExtract(); }

// Starts the install and cancels it at its n-th progress report, as Cancel and Yes do.
inline void CancelAt(Installation& inst, const Target& t, int n)
{
    CInstaller& engine = *inst.engine;
    HoldAt hold(n);
    Listener listener;
    listener.onProgress = [&](const Line&) { hold.OnProgress(); };
    engine.SetListener(&listener);
    ASSERT_TRUE(StartInstall(engine, t.remote));
    ASSERT_TRUE(hold.WaitReached());
    engine.CancelTask();
    hold.Release();
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    engine.SetListener(nullptr);
    EXPECT_TRUE(listener.Lines("done").empty()) << t.name;
}

// Cancel at the n-th progress report, then the rollback of the exit; the run log is shown
// when the rollback says it could not put everything back.
inline void CancelAndRollBack(Installation& inst, const Target& t, int n)
{
    CancelAt(inst, t, n);
    RollbackResult result;
    Listener listener;
    const bool ok = Rollback(inst, listener, result, 1);
    EXPECT_TRUE(ok);
    if (!ok) {
        wxString log;
        inst.engine->GetRunLog()->ReadAll(&log);
        ADD_FAILURE() << ToUtf8(log);
    }
}

// What a finished install leaves: the package, with the user's own photo beside it.
inline std::map<std::string, std::string> FinishedListing(const Target& t)
{
    rig::TempFolder expected("tw-kept-expected");
    const Target e = LocalTarget(expected.Path());
    EXPECT_TRUE(e.putFolder("shop", 0755));
    for (const pooltest::TreeFile& f : PackageTree()) {
        if (IsFolder(f.path))
            EXPECT_TRUE(e.putFolder("shop/" + f.path, 0755));
        else
            EXPECT_TRUE(e.putFile("shop/" + f.path, f.data, 0644));
    }
    EXPECT_TRUE(e.putFile("shop/a/photo.jpg", pooltest::Bytes(3000, 99), 0600));
    std::map<std::string, std::string> listing = Listing(expected.Path());
    // Folders that were there keep their modes; the package's new folder gets the target's.
    std::map<std::string, std::string> before = Listing(t.root);
    for (auto& [path, line] : listing)
        if (path.back() == '/' && before.count(path))
            line = before[path];
    return listing;
}

// The tidy of a finished install: what it leaves is the package with the user's photo.
inline void TidyAndExpectThePackage(const Target& t, Installation& inst)
{
    const std::map<std::string, std::string> expected = FinishedListing(t);
    Listener tidy;
    ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
    EXPECT_TRUE(tidy.Lines("message").empty());
    EXPECT_EQ(expected, Listing(t.root));
}

class KeptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig::MakeFolders(home.Path()));
        homeEnv.Set(home.Path().c_str());
    }
    // Each walk on the three targets.
    // A walk on a local folder of its own.
    void OnLocalTarget(const std::function<void(const Target&, Installation&)>& walk)
    {
        Installation inst(PackageTree(), "tgz");
        ASSERT_TRUE(inst.ok);
        const std::string folder = inst.Local() + "/site";
        ASSERT_TRUE(rig::MakeFolders(folder));
        SCOPED_TRACE("local");
        walk(LocalTarget(folder), inst);
    }
    // A walk on a rig FTP server of its own.
    template <class Server>
    void OnServer(const char* name, const std::function<void(const Target&, Installation&)>& walk)
    {
        Server ftp;
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        Installation inst(PackageTree(), "tgz");
        ASSERT_TRUE(inst.ok);
        SCOPED_TRACE(name);
        Target t = ServerTarget(name, ftp);
        t.killServer = [&ftp] { ftp.Kill(); };
        t.restartServer = [&ftp] { return ftp.Restart(); };
        walk(t, inst);
    }
    void ForEachTarget(const std::function<void(const Target&, Installation&)>& walk)
    {
        OnLocalTarget(walk);
        OnServer<rig::PureFtpd>("pure-ftpd", walk);
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
            ADD_FAILURE() << "vsftpd: " << why;
            return;
        }
        OnServer<rig::Vsftpd>("vsftpd", walk);
    }

    rig::TempFolder home{"tw-kept-home"};
    testenv::ScopedEnv homeEnv{"HOME"};
};

// The install fails part-way and the user gives up (Retry declined): the window stops the task,
// marks the install failed and tidies. The kept files stay, named by the record; a later run of
// the same target finds them, and either finishes (and lets go of them) or is cancelled (and
// puts them back).
inline void FailThenRunAgain(const Target& t, Installation& inst, bool cancelSecond)
{
    PutEarlierInstall(t);
    const std::map<std::string, std::string> before = Listing(t.root);
    {
        CInstaller& engine = *inst.engine;
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        CancelAt(inst, t, 5);
        engine.SetInstallFailed(true);
        Listener tidy;
        ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
        // Leaving the kept files where they are is not a failure to tidy.
        EXPECT_TRUE(tidy.Lines("message").empty());
        ASSERT_FALSE(engine.GetKeptFiles()->IsEmpty());
        EXPECT_NE(std::string::npos, engine.GetKeptFiles()->GetKeptFolder().find(ToUtf8(engine.GetKeptDir())));
        // The record names what is there.
        for (const KeptFile& f : engine.GetKeptFiles()->GetFiles())
            EXPECT_TRUE(rig::PathExists(t.remote ? t.root + "/" + f.keptPath : f.keptPath)) << f.keptPath;
        EXPECT_TRUE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
    }

    inst.NewRun();
    CInstaller& engine = *inst.engine;
    ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
    // The earlier run's journal is what the next run goes by (taken over, as an unanswered
    // question does).
    ASSERT_TRUE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
    if (cancelSecond) {
        CancelAndRollBack(inst, t, 5);
        // Back to the tree before the failed run, the earlier run's work folder gone too.
        EXPECT_EQ(before, Listing(t.root));
    } else {
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [&](CInstaller& e) { return StartInstall(e, t.remote); }));
        ASSERT_EQ(1u, listener.Lines("done").size());
        TidyAndExpectThePackage(t, inst);
    }
    EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
    EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
}

// How far a journal has come: its kept-file lines, and whether it holds the commit.
struct JournalPoint {
    int kept = 0;
    bool committed = false;
};

inline JournalPoint ReadJournalPoint(const std::string& file)
{
    JournalPoint point;
    const std::string text = rig::ReadFile(file);
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        if (text.compare(pos, 2, "K\t") == 0)
            ++point.kept;
        if (end == pos + 1 && text[pos] == 'C')
            point.committed = true;
        pos = end + 1;
    }
    return point;
}

// Runs the install in a child process, as a driver of its own, and kills it (SIGKILL) the
// moment reached(journal file) holds; false when it never did. The child reports its progress
// slowly, so the moment comes while it is still writing.
inline bool KillInstallWhen(const Target& t, Installation& inst, const std::function<bool(const std::string&)>& reached)
{
    CInstaller& engine = *inst.engine;
    Start(t, engine);
    const std::string journal = CTargetJournal::FileFor(engine.GetTargetSettings());
    const pid_t child = ::fork();
    if (child == -1)
        return false;
    if (child == 0) {
        MakeWorkFolder(t, engine);
        Listener listener;
        listener.onProgress = [](const Line&) { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
        engine.SetListener(&listener);
        if (engine.LockTarget() && StartInstall(engine, t.remote))
            engine.WaitTasksEnded(std::chrono::seconds(120));
        for (;;)
            ::pause();
    }
    bool met = false;
    for (int i = 0; i < 60000 && !met; ++i) {
        met = reached(journal);
        if (!met)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return met;
}

// Kills the install the moment the target's journal holds keptLines kept files (0: the moment
// it holds the commit).
inline void KillInstallAt(const Target& t, Installation& inst, int keptLines)
{
    ASSERT_TRUE(KillInstallWhen(t, inst, [keptLines](const std::string& journal) {
        const JournalPoint point = ReadJournalPoint(journal);
        return keptLines > 0 ? point.kept >= keptLines : point.committed;
    })) << "the journal never reached " << keptLines;
    // Killed before its end: a moment before the commit is one before the commit.
    if (keptLines > 0) {
        EXPECT_FALSE(ReadJournalPoint(CTargetJournal::FileFor(inst.engine->GetTargetSettings())).committed);
    }
}

// The check's first step on its own, as a task: the target's journal is resolved and this
// run's opened. False, with the text the user would see, when nothing may be changed.
inline bool PrepareJournal(Installation& inst, std::string* failure)
{
    bool prepared = false;
    Listener listener;
    const bool ran = inst.Run(listener, [&](CInstaller& e) {
        return e.StartTaskBody(TASK_NOTHING, [&](CInstallThread& task) {
            CTransferClient client;
            client.Open();
            prepared = CTidyTask(task).PrepareTargetJournal(client, [&](const wxString& text) { *failure = ToUtf8(text); });
            client.Close();
        });
    });
    EXPECT_TRUE(ran);
    return ran && prepared;
}

// What the next run does with it: "put back" at its check, or goes on from it and is then
// cancelled or finishes.
enum class NextRun { PutBack, GoOnAndCancel, GoOnAndFinish };

inline void RunAfterTheKill(const Target& t, Installation& inst, NextRun next, const std::map<std::string, std::string>& before,
                     bool committed)
{
    inst.NewRun();
    CInstaller& engine = *inst.engine;
    const std::string dialogs = inst.dir / "dialogs.jsonl";
    dialogtest::ScopedDialogScript script(dialogs, next == NextRun::PutBack ? "yes" : "no");
    if (next == NextRun::PutBack) {
        // The check's first step, on its own.
        Start(t, engine);
        ASSERT_TRUE(engine.LockTarget());
        std::string failure;
        ASSERT_TRUE(PrepareJournal(inst, &failure)) << failure;
        // A finished install is not undone: only what it replaced goes.
        EXPECT_EQ(committed ? FinishedListing(t) : before, Listing(t.root));
        EXPECT_EQ(!committed, rig::ReadFile(dialogs).find("did not finish") != std::string::npos);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
    if (next == NextRun::GoOnAndCancel) {
        CancelAndRollBack(inst, t, 3);
        EXPECT_EQ(committed ? FinishedListing(t) : before, Listing(t.root));
    } else {
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [&](CInstaller& e) { return StartInstall(e, t.remote); }));
        ASSERT_EQ(1u, listener.Lines("done").size()) << (listener.Lines("message").empty() ? std::string()
                                                                                           : listener.Lines("message")[0].text);
        TidyAndExpectThePackage(t, inst);
    }
    EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
    EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
}

// A driver killed at any moment of an overwrite install costs the user nothing: the next run
// finds the journal, and whether it puts the target back, or goes on and is cancelled, the tree
// is the one before; if it goes on and finishes, it is the package with the user's own files.
// Each kind of target is a test of its own.
using Walk = std::function<void(const Target&, Installation&)>;

// What a driver killed between entering a file in the journal and moving it leaves: the kill
// came at the first kept file, and the journal then names one more, still in its place. The
// file is one the killed run had not reached yet.
inline void EnterUnmovedFile(const std::string& journal)
{
    const std::string text = rig::ReadFile(journal);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ('\n', text.back());
    const size_t work = text.find("\nW\t");
    ASSERT_NE(std::string::npos, work);
    const std::string workFolder = text.substr(work + 3, text.find('\n', work + 1) - work - 3);
    const std::vector<pooltest::TreeFile> tree = pooltest::StandardTree();
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const std::string path = "shop/" + it->path;
        if (IsFolder(it->path) || it->path == "a/photo.jpg" || text.find("K\t" + path + "\t") != std::string::npos)
            continue;
        std::ofstream out(journal, std::ios::app | std::ios::binary);
        out << "K\t" << path << "\t" << workFolder << "/kept/" << path << "\n";
        ASSERT_TRUE(out.good());
        return;
    }
    FAIL() << "the killed run had kept every file";
}

inline void KilledWalks(const std::function<void(const Walk&)>& on)
{
#if defined(__SANITIZE_THREAD__)
    // The driver that is killed is a forked child that starts threads, which ThreadSanitizer
    // does not support after a fork; the journal's threads are checked by the other walks.
    GTEST_SKIP() << "a forked child with threads of its own is not supported under ThreadSanitizer";
#endif
    pooltest::Watchdog dog(600);
    const struct {
        int keptLines;  // 0: after the commit
        bool unmoved;   // the journal names one more file, killed before it was moved
        const char* name;
    } moments[] = {{1, false, "at the first kept file"},
                   {1, true, "between entering a file and moving it"},
                   {4, false, "half-way through"},
                   {8, false, "after the last kept file"},
                   {0, false, "after the commit"}};
    for (NextRun next : {NextRun::PutBack, NextRun::GoOnAndCancel, NextRun::GoOnAndFinish}) {
        for (const auto& moment : moments) {
            SCOPED_TRACE(moment.name);
            SCOPED_TRACE(next == NextRun::PutBack ? "put back" : next == NextRun::GoOnAndCancel ? "go on, cancel" : "go on, finish");
            on([&](const Target& t, Installation& inst) {
                PutEarlierInstall(t);
                const std::map<std::string, std::string> before = Listing(t.root);
                ASSERT_NO_FATAL_FAILURE(KillInstallAt(t, inst, moment.keptLines));
                if (moment.unmoved) {
                    ASSERT_NO_FATAL_FAILURE(EnterUnmovedFile(CTargetJournal::FileFor(inst.engine->GetTargetSettings())));
                }
                RunAfterTheKill(t, inst, next, before, moment.keptLines == 0);
            });
        }
    }
}

// The rollback after a Cancel, without a box: the target is as it was before the run.
inline void RollBackToTheTreeBefore(const Target& t, Installation& inst, const std::map<std::string, std::string>& before)
{
    RollbackResult result;
    Listener listener;
    EXPECT_TRUE(Rollback(inst, listener, result, 1));
    EXPECT_TRUE(listener.Lines("message").empty())
        << (listener.Lines("message").empty() ? std::string() : listener.Lines("message")[0].text);
    EXPECT_EQ(before, Listing(t.root));
}

// Once the run is rolled back or tidied: nothing kept, no journal, no helper or work folder.
inline void ExpectNothingLeftOfTheRun(const Target& t, CInstaller& engine)
{
    EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
    EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
    EXPECT_TRUE(rig::HelperLeftovers(t.root).empty());
}

// Holds the task at the first progress report the test picks, until the test releases it.
class HoldOn {
public:
    explicit HoldOn(std::function<bool(const Line&)> pick) : pick(std::move(pick)) {}
    void OnProgress(const Line& line)
    {
        if (pick(line))
            first.OnProgress();
    }
    bool WaitReached() { return first.WaitReached(); }
    void Release() { first.Release(); }

private:
    std::function<bool(const Line&)> pick;
    HoldAt first{1};  // only the first picked report holds
};

// Waits, within the bound, for the task to report its end ("done") or a failure ("message"), or
// to end without either ("ended"); "" when none came: the task went silent.
inline std::string WaitForOutcome(const CInstaller& engine, const Listener& listener, std::chrono::seconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (!listener.Lines("message").empty())
            return "message";
        if (!listener.Lines("done").empty())
            return "done";
        if (engine.GetTaskCount() == 0)
            return "ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

// Waits, within the bound, until the run's registry holds the file as sent whole.
inline bool WaitUntilSent(const CInstaller& engine, const std::string& path)
{
    for (int i = 0; i < 6000; ++i) {
        if (engine.GetRunLog()->IsItemDone(CRunLog::kRemote, path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// What the progress page does once its question about a failed pass is answered: the pass,
// held paused while the box was up, is resumed so that its workers see the stop, and the task
// is let end. Retry then starts the upload again; Cancel starts the rollback.
inline void EndFailedPass(CInstaller& engine)
{
    engine.ResumeTask();
    engine.CancelTask();
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    engine.SetListener(nullptr);
}

inline void AddRunLogOnFailure(const CInstaller& engine)
{
    if (!::testing::Test::HasFailure())
        return;
    wxString log;
    engine.GetRunLog()->ReadAll(&log);
    ADD_FAILURE() << ToUtf8(log);
}

// The second attempt of the upload: cancelled at its third progress report, after which the
// rollback puts back the tree that was there before the run; or let finish, after which the
// tidy leaves the package with the user's photo.
inline void CancelOrFinish(const Target& t, Installation& inst, bool finish, const std::map<std::string, std::string>& before)
{
    CInstaller& engine = *inst.engine;
    if (finish) {
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
        ASSERT_EQ(1u, listener.Lines("done").size())
            << (listener.Lines("message").empty() ? std::string() : listener.Lines("message")[0].text);
        TidyAndExpectThePackage(t, inst);
    } else {
        ASSERT_NO_FATAL_FAILURE(CancelAt(inst, t, 3));
        RollBackToTheTreeBefore(t, inst, before);
    }
    ExpectNothingLeftOfTheRun(t, engine);
}

// A moment of the upload at which the server dies: the progress report of the file that holds
// the read token then, and a file sent before it (on another connection) that the server holds.
struct KillMoment {
    const char* held;
    const char* sent;
};

// The FTP server dies (SIGKILL) in the middle of an overwrite upload, with some originals moved
// aside into the kept folder and some new files sent, and is started again on its port and
// home. The upload reports the failure; the user answers Retry, and the upload starts again.
// Cancelled then, the rollback puts back exactly what was there; let finish, the tidy leaves
// the package with the user's photo and no kept or work folder.
inline void KilledServerThenRetryWalk(const Target& t, Installation& inst, const KillMoment& moment, bool finish)
{
    SCOPED_TRACE(std::string("killed while ") + moment.held + " was sent");
    SCOPED_TRACE(finish ? "retried and finished" : "retried and cancelled");
    PutEarlierInstall(t);
    const std::map<std::string, std::string> before = Listing(t.root);
    CInstaller& engine = *inst.engine;
    ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
    const std::string journal = CTargetJournal::FileFor(engine.GetTargetSettings());
    {
        HoldOn hold([&](const Line& line) { return line.text.find(moment.held) != std::string::npos; });
        Listener listener;
        listener.onProgress = [&](const Line& line) { hold.OnProgress(line); };
        engine.SetListener(&listener);
        ASSERT_TRUE(engine.StartUpload());
        ASSERT_TRUE(hold.WaitReached());
        if (moment.sent) {
            EXPECT_TRUE(WaitUntilSent(engine, std::string("shop/") + moment.sent));
        }
        EXPECT_GE(ReadJournalPoint(journal).kept, 1);
        t.killServer();
        hold.Release();
        // The failure is reported within the bound, and the pass waits for the answer.
        const std::string outcome = WaitForOutcome(engine, listener, std::chrono::seconds(60));
        EXPECT_EQ("message", outcome);
        if (outcome == "message") {
            EXPECT_EQ(msgcode::kUploadPassFailed, listener.Lines("message")[0].code) << listener.Lines("message")[0].text;
        }
        ASSERT_NO_FATAL_FAILURE(EndFailedPass(engine));
    }
    ASSERT_TRUE(t.restartServer());
    CancelOrFinish(t, inst, finish, before);
}

inline void KilledServerThenRetry(const Target& t, Installation& inst, const KillMoment& moment, bool finish)
{
    KilledServerThenRetryWalk(t, inst, moment, finish);
    AddRunLogOnFailure(*inst.engine);
}

// A network that resets upload data connections now and then (one in five, drawn from a fixed
// seed: the fourth upload is the first reset) towards both the client and the server, under an
// overwrite upload. The upload never goes silent: within the bound each attempt either finishes
// or reports its failure, and every reset file is named in the run log. Cancelled once it has
// met resets (the pool sends a reset file again itself), the rollback puts back exactly what was
// there; answered with Retry until it finishes, the tidy leaves the package with the user's
// photo, none of it short.
inline void ResetsThenCancelOrFinishWalk(const Target& t, Installation& inst, bool finish)
{
    SCOPED_TRACE(finish ? "retried until finished" : "cancelled");
    PutEarlierInstall(t);
    const std::map<std::string, std::string> before = Listing(t.root);
    CInstaller& engine = *inst.engine;
    ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
    rig::CutProxyOptions options;
    options.resetChance = 5;
    options.resetSeed = 39;
    rig::CutProxy proxy(engine.GetFTPPort(), options);
    ASSERT_TRUE(proxy.Running());
    engine.SetFTPPort(proxy.Port());
    bool done = false;
    if (!finish) {
        // By its twelfth report the fourth upload has long started.
        ASSERT_NO_FATAL_FAILURE(CancelAt(inst, t, 12));
    }
    for (int attempt = 1; attempt <= 15 && !done && finish; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Listener listener;
        engine.SetListener(&listener);
        ASSERT_TRUE(engine.StartUpload());
        const std::string outcome = WaitForOutcome(engine, listener, std::chrono::seconds(60));
        ASSERT_NE("", outcome) << "no end and no failure within the bound";
        ASSERT_NE("ended", outcome) << "the task ended without a result";
        done = outcome == "done";
        if (done) {
            ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
            engine.SetListener(nullptr);
        } else {
            EXPECT_EQ(msgcode::kUploadPassFailed, listener.Lines("message")[0].code);
            ASSERT_NO_FATAL_FAILURE(EndFailedPass(engine));
            if (!finish)
                break;
        }
    }
    const std::vector<rig::CutEvent> resets = proxy.Resets();
    EXPECT_FALSE(resets.empty());
    wxString log;
    engine.GetRunLog()->ReadAll(&log);
    for (const rig::CutEvent& reset : resets)
        EXPECT_NE(std::string::npos, ToUtf8(log).find(reset.argument.substr(reset.argument.rfind('/') + 1)))
            << "reset and never named: " << reset.argument;
    if (finish) {
        ASSERT_TRUE(done);
        TidyAndExpectThePackage(t, inst);
    } else {
        RollBackToTheTreeBefore(t, inst, before);
    }
    ExpectNothingLeftOfTheRun(t, engine);
}

inline void ResetsThenCancelOrFinish(const Target& t, Installation& inst, bool finish)
{
    ResetsThenCancelOrFinishWalk(t, inst, finish);
    AddRunLogOnFailure(*inst.engine);
}

// A small file system of its own for the target, unmounted when the test ends.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, const char* size) : path(folder)
    {
        rig::MakeFolders(folder);
        std::string out;
        mounted = rig::RunCommand({"mount", "-t", "tmpfs", "-o", std::string("size=") + size, "tmpfs", folder}, &out) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            rig::RunCommand({"umount", path}, nullptr);
    }
    bool Grow(const char* size)
    {
        return rig::RunCommand({"mount", "-o", std::string("remount,size=") + size, path}, nullptr) == 0;
    }
    bool mounted = false;

private:
    std::string path;
};

// A folder of the target made read-only for the length of a scope, by a read-only bind mount
// over it: the tests run as root, to whom a folder's mode refuses nothing.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : path(folder)
    {
        bound = rig::RunCommand({"mount", "--bind", folder, folder}, nullptr) == 0;
        readOnly = bound && rig::RunCommand({"mount", "-o", "remount,bind,ro", folder}, nullptr) == 0;
    }
    ~ReadOnlyFolder() { Release(); }
    void Release()
    {
        if (bound)
            rig::RunCommand({"umount", path}, nullptr);
        bound = readOnly = false;
    }
    bool readOnly = false;

private:
    std::string path;
    bool bound = false;
};

}  // namespace keptwalks
