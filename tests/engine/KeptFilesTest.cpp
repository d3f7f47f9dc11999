// Installs over files that were there before: an earlier install with a configuration file the
// user edited and a file of the user's own, then a fresh install over it. The same walks run
// into a local folder and onto both rig FTP servers; each compares a listing of the target
// (names, sizes, modes and a digest of the bytes) with the one taken before the run. The runs
// cut short from outside (a driver or a server killed, connections lost) are in
// KeptFilesFaultsTest.cpp.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

TEST_F(KeptFiles, CancelDuringTheInstallPutsBackExactlyWhatWasThere)
{
    pooltest::Watchdog dog(240);
    ForEachTarget([](const Target& t, Installation& inst) {
        CInstaller& engine = *inst.engine;
        PutEarlierInstall(t);
        const std::map<std::string, std::string> before = Listing(t.root);
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        CancelAt(inst, t, 5);
        // Moved aside, not overwritten: the user's configuration file is among them.
        const std::vector<KeptFile> kept = engine.GetKeptFiles()->GetFiles();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(ToUtf8(engine.GetKeptDir()).empty(), false);

        RollbackResult result;
        Listener listener;
        EXPECT_TRUE(Rollback(inst, listener, result, 1));
        EXPECT_EQ(before, Listing(t.root));
        EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
        EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
    });
}

TEST_F(KeptFiles, AFinishedInstallReplacesThePackagesFilesAndLetsGoOfTheOldOnes)
{
    pooltest::Watchdog dog(240);
    ForEachTarget([](const Target& t, Installation& inst) {
        CInstaller& engine = *inst.engine;
        PutEarlierInstall(t);
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [&](CInstaller& e) { return StartInstall(e, t.remote); }));
        ASSERT_EQ(1u, listener.Lines("done").size());
        // Every file of the earlier version was kept until the end, the user's photo not at all.
        EXPECT_EQ(pooltest::StandardTree().size() - 3, engine.GetKeptFiles()->GetFiles().size());
        EXPECT_FALSE(engine.GetKeptFiles()->IsKept(t.remote ? CRunLog::kRemote : CRunLog::kLocal,
                                                   t.remote ? "shop/a/photo.jpg" : t.root + "/shop/a/photo.jpg"));
        TidyAndExpectThePackage(t, inst);
        EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
    });
}

TEST_F(KeptFiles, AfterAFailedInstallALaterRunThatFinishesLetsGoOfWhatWasKept)
{
    pooltest::Watchdog dog(240);
    ForEachTarget([](const Target& t, Installation& inst) { FailThenRunAgain(t, inst, false); });
}

TEST_F(KeptFiles, AfterAFailedInstallALaterRunThatIsCancelledPutsItBack)
{
    pooltest::Watchdog dog(240);
    ForEachTarget([](const Target& t, Installation& inst) { FailThenRunAgain(t, inst, true); });
}

// Once every file is in place the install is committed: Cancel during its tidy (the task is
// stopped at once, then the exit's rollback runs) finishes the tidy's work and leaves the new
// install whole.
TEST_F(KeptFiles, CancelDuringTheTidyOfAFinishedInstallLeavesTheNewInstallWhole)
{
    pooltest::Watchdog dog(240);
    ForEachTarget([](const Target& t, Installation& inst) {
        CInstaller& engine = *inst.engine;
        PutEarlierInstall(t);
        const std::map<std::string, std::string> finished = FinishedListing(t);
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [&](CInstaller& e) { return StartInstall(e, t.remote); }));
        ASSERT_EQ(1u, listener.Lines("done").size());
        EXPECT_TRUE(engine.IsInstallCommitted());
        ASSERT_TRUE(engine.StartTidy());
        engine.CancelTask();
        // The tidy may be past its last step when the cancel comes: it has let go of the
        // journal then, and the install is still the run's committed one.
        ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
        EXPECT_TRUE(engine.IsInstallCommitted());
        RollbackResult result;
        Listener rollback;
        EXPECT_TRUE(Rollback(inst, rollback, result, 1));
        EXPECT_EQ(finished, Listing(t.root));
        EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
        EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
    });
}

// The disk fills in the middle of an overwrite install and the user gives up (Retry declined):
// the originals stay kept and the journal stays. Once there is room, the next run puts the
// folder back as it was, or goes on and finishes.
TEST_F(KeptFiles, AFullDiskDuringTheInstallCostsNothingAndTheNextRunPutsBackOrFinishes)
{
    pooltest::Watchdog dog(240);
    for (NextRun next : {NextRun::PutBack, NextRun::GoOnAndFinish}) {
        OnLocalTarget([next](const Target& t, Installation& inst) {
            SmallDisk disk(t.root, "700k");
            if (!disk.mounted)
                GTEST_SKIP() << "no tmpfs can be mounted here";
            PutEarlierInstall(t);
            const std::map<std::string, std::string> before = Listing(t.root);
            {
                CInstaller& engine = *inst.engine;
                ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
                Listener listener;
                ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
                ASSERT_TRUE(listener.Lines("done").empty());
                ASSERT_FALSE(listener.Lines("message").empty());
                EXPECT_NE(std::string::npos, listener.Lines("message")[0].text.find("No space left on device"));
                engine.SetInstallFailed(true);
                Listener tidy;
                ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
                EXPECT_FALSE(engine.GetKeptFiles()->IsEmpty());
                EXPECT_TRUE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
            }
            ASSERT_TRUE(disk.Grow("4m"));
            RunAfterTheKill(t, inst, next, before, false);
        });
    }
}

// A folder of the earlier install that cannot be written (its files cannot be moved aside, nor
// new ones made) and the user gives up: what was kept so far stays kept, with the journal. Once
// the folder can be written again, the next run puts it all back, or goes on and finishes.
TEST_F(KeptFiles, AFolderThatCannotBeWrittenCostsNothingAndTheNextRunPutsBackOrFinishes)
{
    pooltest::Watchdog dog(240);
    for (NextRun next : {NextRun::PutBack, NextRun::GoOnAndFinish}) {
        OnLocalTarget([next](const Target& t, Installation& inst) {
            PutEarlierInstall(t);
            const std::map<std::string, std::string> before = Listing(t.root);
            ReadOnlyFolder locked(t.root + "/shop/a/b");
            if (!locked.readOnly)
                GTEST_SKIP() << "no read-only bind mount can be made here";
            {
                CInstaller& engine = *inst.engine;
                ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
                Listener listener;
                ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
                ASSERT_TRUE(listener.Lines("done").empty());
                ASSERT_FALSE(listener.Lines("message").empty());
                // The box names the file and why it could not be moved aside.
                EXPECT_NE(std::string::npos, listener.Lines("message")[0].text.find("shop/a/b/"))
                    << listener.Lines("message")[0].text;
                engine.SetInstallFailed(true);
                Listener tidy;
                ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
                EXPECT_FALSE(engine.GetKeptFiles()->IsEmpty());
                EXPECT_TRUE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
            }
            locked.Release();
            RunAfterTheKill(t, inst, next, before, false);
        });
    }
}

// A journal left at the target whose paths run through a link planted in the target: putting
// it back touches nothing through the link, says so, and keeps the journal.
TEST_F(KeptFiles, PuttingBackNeverGoesThroughALinkedLevel)
{
    pooltest::Watchdog dog(120);
    OnLocalTarget([](const Target& t, Installation& inst) {
        rig::TempFolder outside("tw-kept-outside");
        ASSERT_TRUE(rig::WriteFile(outside.Path() + "/a.txt", "the user's, outside the target"));
        ASSERT_TRUE(t.putFolder("shop/twk-work-dir-5/kept/shop/link", 0755));
        ASSERT_TRUE(t.putFile("shop/twk-work-dir-5/kept/shop/link/b.txt", "kept copy", 0644));
        ASSERT_EQ(0, ::symlink(outside.Path().c_str(), (t.root + "/shop/link").c_str()));
        CInstaller& engine = *inst.engine;
        Start(t, engine);
        const std::string journal = CTargetJournal::FileFor(engine.GetTargetSettings());
        ASSERT_TRUE(rig::MakeFolders(CTargetLock::RecordsFolder()));
        ASSERT_TRUE(rig::WriteFile(journal, CTargetJournal::FormatHeader(false, "shop", t.root, "Shop", 1) +
                                                CTargetJournal::FormatLine(JournalOp::WorkFolder, "shop/twk-work-dir-5", "") +
                                                CTargetJournal::FormatLine(JournalOp::Kept, "shop/link/b.txt",
                                                                           "shop/twk-work-dir-5/kept/shop/link/b.txt") +
                                                CTargetJournal::FormatLine(JournalOp::File, "shop/link/a.txt", "")));
        dialogtest::ScopedDialogScript script(inst.dir / "dialogs.jsonl", "yes");
        ASSERT_TRUE(engine.LockTarget());
        std::string failure;
        EXPECT_FALSE(PrepareJournal(inst, &failure));
        EXPECT_FALSE(failure.empty());
        EXPECT_EQ("the user's, outside the target", rig::ReadFile(outside.Path() + "/a.txt"));
        EXPECT_FALSE(rig::PathExists(outside.Path() + "/b.txt"));
        EXPECT_EQ("kept copy", rig::ReadFile(t.root + "/shop/twk-work-dir-5/kept/shop/link/b.txt"));
        EXPECT_TRUE(rig::PathExists(journal));
        wxString log;
        engine.GetRunLog()->ReadAll(&log);
        EXPECT_NE(std::string::npos, ToUtf8(log).find("a level above it is a link")) << ToUtf8(log);
    });
}

TEST_F(KeptFiles, AFileThatCannotGoBackStaysKeptAndTheRollbackSaysSo)
{
    pooltest::Watchdog dog(120);
    OnLocalTarget([](const Target& t, Installation& inst) {
        PutEarlierInstall(t);
        CInstaller& engine = *inst.engine;
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        CancelAt(inst, t, 5);
        const std::string config = t.root + "/shop/index.php";
        ASSERT_TRUE(engine.GetKeptFiles()->IsKept(CRunLog::kLocal, config));
        // Something the run did not make now stands where the configuration file was.
        ASSERT_EQ(0, ::unlink(config.c_str()));
        ASSERT_TRUE(rig::MakeFolders(config));
        ASSERT_TRUE(rig::WriteFile(config + "/other.txt", "not ours"));

        RollbackResult result;
        Listener listener;
        EXPECT_FALSE(Rollback(inst, listener, result, 1));
        const std::vector<KeptFile> left = engine.GetKeptFiles()->GetFiles();
        ASSERT_EQ(1u, left.size());
        EXPECT_EQ(config, left[0].path);
        EXPECT_EQ("<?php // edited by the user\n", rig::ReadFile(left[0].keptPath));
        EXPECT_EQ("not ours", rig::ReadFile(config + "/other.txt"));
        wxString log;
        ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
        EXPECT_NE(std::string::npos, ToUtf8(log).find("The earlier copy of " + config + " stays at " + left[0].keptPath));
        // The other files are back.
        EXPECT_EQ(pooltest::Bytes(3000, 99), rig::ReadFile(t.root + "/shop/a/photo.jpg"));
        EXPECT_EQ(pooltest::StandardTree()[7].data, rig::ReadFile(t.root + "/shop/a/b/c/large.bin"));
        EXPECT_FALSE(rig::PathExists(t.root + "/shop/n"));
    });
}

TEST_F(KeptFiles, ASecondDriverOnTheSameTargetIsRefusedAndTheFirstFinishesWhole)
{
    pooltest::Watchdog dog(120);
    OnLocalTarget([](const Target& t, Installation& inst) {
        ASSERT_NO_FATAL_FAILURE(Prepare(t, *inst.engine));

        CInstaller second(&inst.package, inst.locator.get(), (inst.dir / "bin/driver").c_str(), inst.installer.c_str(),
                          "1", "0", "");
        Start(t, second);
        EXPECT_FALSE(second.LockTarget());
        // Another package folder in the same local folder is another target.
        second.SetPackageFolder("other");
        EXPECT_TRUE(second.LockTarget());
        second.UnlockTarget();
        second.SetPackageFolder("shop");
        EXPECT_FALSE(second.LockTarget());

        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
        ASSERT_EQ(1u, listener.Lines("done").size());
        std::map<std::string, std::string> tree = pooltest::ReadTree(t.root + "/shop");
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("twk-work-dir-", 0) == 0 ? tree.erase(it) : std::next(it);
        std::map<std::string, std::string> expected;
        for (const pooltest::TreeFile& f : PackageTree())
            expected[f.path] = f.data;
        EXPECT_EQ(expected, tree);
        // Once the first run has ended, the target is free.
        inst.engine.reset();
        EXPECT_TRUE(second.LockTarget());
    });
}

// The run moves on from folder A, where it overwrote an earlier install (stopped during the
// extraction, or after it), to folder B, and Yes to the settings question: A is exactly as it
// was, and B gets the whole package, whatever A's install had done.
TEST_F(KeptFiles, MovingOnFromAnOverwrittenFolderPutsItBackAndTheNewFolderGetsThePackage)
{
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped during the extraction" : "after the extraction");
        pooltest::Watchdog dog(180);
        OnLocalTarget([stopped](const Target& t, Installation& inst) {
            const Target a = LocalTarget(t.root + "/A");
            const Target b = LocalTarget(t.root + "/B");
            ASSERT_TRUE(rig::MakeFolders(a.root) && rig::MakeFolders(b.root));
            PutEarlierInstall(a);
            const std::map<std::string, std::string> before = Listing(a.root);
            CInstaller& engine = *inst.engine;
            ASSERT_NO_FATAL_FAILURE(Prepare(a, engine));
            const std::string journalA = CTargetJournal::FileFor(engine.GetTargetSettings());
            if (stopped) {
                ASSERT_NO_FATAL_FAILURE(CancelAt(inst, a, 5));
            } else {
                Listener extract;
                ASSERT_TRUE(inst.Run(extract, [](CInstaller& e) { return e.StartExtract(); }));
                ASSERT_EQ(1u, extract.Lines("done").size());
            }
            ASSERT_NO_FATAL_FAILURE(Prepare(b, engine));
            const std::string boxes = inst.dir / "boxes.jsonl";
            Listener again;
            {
                dialogtest::ScopedDialogScript script(boxes, "yes");
                ASSERT_TRUE(inst.Run(again, [](CInstaller& e) { return e.StartExtract(); }));
            }
            EXPECT_NE(std::string::npos, rig::ReadFile(boxes).find("Settings changed.")) << rig::ReadFile(boxes);
            EXPECT_EQ(1u, again.Lines("done").size());
            EXPECT_EQ(before, Listing(a.root));
            EXPECT_FALSE(rig::PathExists(journalA));
            Listener tidy;
            ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
            EXPECT_TRUE(tidy.Lines("message").empty());
            for (const pooltest::TreeFile& f : PackageTree())
                if (!IsFolder(f.path))
                    EXPECT_EQ(f.data, rig::ReadFile(b.root + "/shop/" + f.path)) << f.path;
            ExpectNothingLeftOfTheRun(b, engine);
        });
    }
}

}  // namespace
