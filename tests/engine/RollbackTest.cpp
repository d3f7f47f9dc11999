// Task 3 after real uploads (the rig's pure-ftpd) and extractions, and the Yes answer of the
// upload's and extraction's "settings changed" question, which removes the earlier target's
// files with the same routines. Assertions look at the server's and the local folder's disk and
// at the run log's registry.
#include <gtest/gtest.h>

#include "records/TargetJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/DialogSeam.h"
#include "records/RunLog.h"
#include "tests/platform/DialogScript.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/engine/RemoteSetupSupport.h"
#include "tests/engine/UploadTaskSupport.h"

using namespace uploadtest;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

std::vector<RunLogEntry> Entries(CInstaller& engine, int targetType)
{
    std::vector<RunLogEntry> entries;
    engine.GetRunLog()->GetItems(targetType, &entries);
    return entries;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Rollback, RefusedDeleteMakesTheResultFalseAndATriedAgainRollbackFinishes)
{
    pooltest::Watchdog dog(120);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetPackageFolder("shop");
    UseAccount(*inst.engine, ftp);
    inst.engine->SetConnectionCount(3);
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
    ASSERT_EQ(1u, listener.Lines("done").size());
    // The removal passes are what this test is about: the journal is made that of an upload that
    // was stopped just before its commit (a rollback after the commit only tidies), and the run
    // takes it up again as its own.
    const std::string journal = CTargetJournal::FileFor(inst.engine->GetTargetSettings());
    std::string lines = rig::ReadFile(journal);
    const size_t commit = lines.find("\nC\n");
    ASSERT_NE(std::string::npos, commit);
    lines.erase(commit + 1, 2);
    // Journalled but never uploaded: nothing to remove, and no failure either.
    lines += CTargetJournal::FormatLine(JournalOp::File, "shop/never.bin", std::string());
    inst.engine->UnlockTarget();
    ASSERT_TRUE(rig::WriteFile(journal, lines));
    ASSERT_TRUE(inst.engine->LockTarget());
    ASSERT_TRUE(inst.engine->OpenJournal());

    // The FTP user may no longer remove anything in shop/a/b/c.
    const std::string locked = ftp.HomePath("shop/a/b/c");
    ASSERT_EQ(0, ::chown(locked.c_str(), 0, 0));
    RollbackResult result;
    Listener first;
    EXPECT_FALSE(Rollback(inst, first, result, 1));
    EXPECT_EQ((std::map<std::string, std::string>{{"shop/", ""},
                                                  {"shop/a/", ""},
                                                  {"shop/a/b/", ""},
                                                  {"shop/a/b/c/", ""},
                                                  {"shop/a/b/c/empty2.txt", ""},
                                                  {"shop/a/b/c/large.bin", pooltest::StandardTree()[7].data}}),
              pooltest::ReadTree(ftp.Home()));
    // The journal stays, naming what is still to be undone, and the log names the first path
    // that stopped it with the server's reason.
    EXPECT_TRUE(rig::PathExists(journal));
    wxString refused;
    ASSERT_TRUE(inst.engine->GetRunLog()->ReadAll(&refused));
    EXPECT_NE(std::string::npos, ToUtf8(refused).find("Could not undo shop/a/b/c/"));
    EXPECT_EQ(stage::kRemoveRemote, first.Lines("stage").at(0).code);
    EXPECT_FALSE(first.Lines("progress").empty());

    // Once the server allows it, a second rollback removes the rest; what the first removed (or
    // never arrived) does not count against it.
    ASSERT_TRUE(ftp.PutFolder("shop/a/b/c"));
    Listener second;
    EXPECT_TRUE(Rollback(inst, second, result, 2));
    EXPECT_TRUE(pooltest::ReadTree(ftp.Home()).empty());
    EXPECT_FALSE(rig::PathExists(journal));
    wxString log;
    ASSERT_TRUE(inst.engine->GetRunLog()->ReadAll(&log));
    EXPECT_EQ(std::string::npos, ToUtf8(log).find(ftp.Password()));
}

TEST(Rollback, LocalRollbackAfterACancelledExtractionNeverRecurses)
{
    pooltest::Watchdog dog(120);
    Installation inst(pooltest::ManyFiles(40, 3000), "tgz");
    ASSERT_TRUE(inst.ok);
    remotetest::UseStandInScripts(inst.package);
    CInstaller& engine = *inst.engine;
    engine.SetRemoteInstall(false);
    engine.SetPackageFolder("shop");
    // The local folder was there before the install: it is never the install's.
    const std::string local = inst.Local() + "/site";
    ASSERT_TRUE(rig::MakeFolders(local));
    engine.SetLocalFolder(FromUtf8(local));

    // The local folder page's check: the package folder and the work folder with its files.
    remotetest::Recorder recorder;
    ASSERT_TRUE(remotetest::RunSetupCheck(engine, recorder));
    ASSERT_EQ("done 0", recorder.Lines().back());
    ASSERT_TRUE(rig::IsFolder(local + "/shop/" + ToUtf8(engine.GetWorkDirName())));

    // Cancelled halfway through the extraction.
    HoldAt hold(15);
    Listener listener;
    listener.onProgress = [&](const Line&) { hold.OnProgress(); };
    engine.SetListener(&listener);
    ASSERT_TRUE(engine.StartExtract());
    ASSERT_TRUE(hold.WaitReached());
    // Cancelled while still held, so the stop is set before the task may go on however busy
    // the machine is: the cancel waits for the task at most kCancelWait, then the held task
    // goes on only to its next checkpoint, which sees the stop.
    engine.CancelTask();
    hold.Release();
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    engine.SetListener(nullptr);
    EXPECT_TRUE(listener.Lines("done").empty());
    const size_t extracted = Names(local + "/shop/d").size();
    EXPECT_GT(extracted, 5u);
    EXPECT_LT(extracted, 40u);

    // A file of the user's inside a folder the install made: it and its folders stay.
    ASSERT_TRUE(rig::WriteFile(local + "/shop/d/mine.txt", "my notes"));
    RollbackResult result;
    Listener first;
    EXPECT_FALSE(Rollback(inst, first, result, 1));
    EXPECT_EQ(stage::kRemoveLocal, first.Lines("stage").at(0).code);
    EXPECT_EQ(std::vector<std::string>{"shop"}, Names(local));
    EXPECT_EQ(std::vector<std::string>{"d"}, Names(local + "/shop"));
    EXPECT_EQ(std::vector<std::string>{"mine.txt"}, Names(local + "/shop/d"));
    EXPECT_EQ("my notes", rig::ReadFile(local + "/shop/d/mine.txt"));
    // Local progress counts the registered bytes down, newest entry first.
    const std::vector<Line> progress = first.Lines("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(stage::kRemoveLocal, progress.front().code);
    EXPECT_GE(progress.front().overallDone, progress.back().overallDone);
    EXPECT_EQ(0, progress.back().overallDone);

    // With the user's file gone, a second rollback finishes the job.
    ASSERT_EQ(0, ::unlink((local + "/shop/d/mine.txt").c_str()));
    Listener second;
    EXPECT_TRUE(Rollback(inst, second, result, 2));
    EXPECT_TRUE(Names(local).empty());
    EXPECT_TRUE(rig::IsFolder(local));
    EXPECT_TRUE(engine.GetCreatedFiles().empty());
    EXPECT_TRUE(engine.GetCreatedFolders().empty());
}

TEST(Rollback, WithoutAListenerOnlyTheCreatedPathsGo)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    CInstaller& engine = *inst.engine;
    engine.SetRemoteInstall(false);
    engine.SetPackageFolder("shop");
    engine.SetLocalFolder(FromUtf8(inst.Local()));
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    ASSERT_TRUE(rig::MakeFolders(inst.Local() + "/made"));
    engine.RegisterCreatedFolder("made", true);

    RollbackResult result;
    ASSERT_TRUE(engine.StartRollback(&result));
    bool arrived = false;
    EXPECT_TRUE(result.Wait(1, &arrived));
    EXPECT_TRUE(arrived);
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    EXPECT_FALSE(rig::PathExists(inst.Local() + "/made"));
    EXPECT_TRUE(rig::PathExists(inst.Local() + "/shop/index.php"));
}

TEST(SettingsChanged, YesRemovesTheEarlierLocalFolderFiles)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "zip");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetRemoteInstall(false);
    inst.engine->SetPackageFolder("shop");
    const std::string first = inst.Local() + "/first";
    const std::string second = inst.Local() + "/second";
    ASSERT_TRUE(rig::MakeFolders(first));
    ASSERT_TRUE(rig::MakeFolders(second));
    Listener listener;
    inst.engine->SetLocalFolder(FromUtf8(first));
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    ASSERT_TRUE(rig::PathExists(first + "/shop/a/b/c/large.bin"));

    const std::string boxes = inst.dir / "boxes.json";
    {
        dialogtest::ScopedDialogScript script(boxes, "yes");
        inst.engine->SetLocalFolder(FromUtf8(second));
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    }
    EXPECT_NE(std::string::npos, rig::ReadFile(boxes).find("Settings changed."));

    // The earlier attempt's tree is gone; its folder, which it did not make, stays.
    EXPECT_TRUE(Names(first).empty());
    EXPECT_TRUE(rig::IsFolder(first));
    EXPECT_EQ(pooltest::ReadTree(second), pooltest::Expected("shop", pooltest::StandardTree()));
}

TEST(SettingsChanged, YesRemovesTheEarlierAccountsUploadedFiles)
{
    pooltest::Watchdog dog(90);
    // A home of its own: the journal an earlier test's run left for these folders (on a server
    // that has gone) is met by the wizard's check, which this test leaves out.
    rig::TempFolder home("tw-settings-home");
    testenv::ScopedEnv homeEnv("HOME", home.Path().c_str());
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("first"));
    ASSERT_TRUE(ftp.PutFolder("second"));
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetPackageFolder("shop");
    UseAccount(*inst.engine, ftp, "first");
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
    ASSERT_TRUE(rig::PathExists(ftp.HomePath("first/shop/a/b/c/large.bin")));

    const std::string boxes = inst.dir / "boxes.json";
    UseAccount(*inst.engine, ftp, "second");
    Listener again;
    {
        dialogtest::ScopedDialogScript script(boxes, "yes");
        ASSERT_TRUE(inst.Run(again, [](CInstaller& e) { return e.StartUpload(); }));
    }
    EXPECT_NE(std::string::npos, rig::ReadFile(boxes).find("Settings changed."));
    EXPECT_EQ(1u, again.Lines("done").size());

    EXPECT_TRUE(pooltest::ReadTree(ftp.HomePath("first")).empty());
    EXPECT_EQ(pooltest::ReadTree(ftp.HomePath("second")), pooltest::Expected("shop", pooltest::StandardTree()));
    // Only the second account's entries are left in the registry.
    const std::vector<RunLogEntry> entries = Entries(*inst.engine, CRunLog::kRemote);
    EXPECT_FALSE(entries.empty());
    for (const RunLogEntry& e : entries)
        EXPECT_EQ("second", ToUtf8(e.settings.GetFTPFolder())) << ToUtf8(e.path);
}
