// Every line of an overwrite's journal is a moment at which the install may stop. For each line
// N of it, on a local folder and on both rig FTP servers: (a) Cancel right after line N in this
// run; (b) the driver killed right after line N, then the next run puts back; (c) the same, then
// the next run goes on and is cancelled before Install; (d) the same, then the next run goes on
// and finishes. (a) to (c) leave exactly the listing from before (type, mode, size and digest of
// every entry); (d) leaves the package with the user's files, and no journal. A Cancel in this
// run and the next run's recovery are one playback of the journal, so they agree at every line.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// The journal's lines after its header.
int CountJournalLines(const std::string& file)
{
    const std::string text = rig::ReadFile(file);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines > 0 ? lines - 1 : 0;
}

// Kills the install, run as a driver of its own, once the journal holds n lines.
void KillInstallAtLine(const Target& t, Installation& inst, int n)
{
    ASSERT_TRUE(KillInstallWhen(t, inst, [n](const std::string& journal) { return CountJournalLines(journal) >= n; }))
        << "the journal never reached line " << n;
}

// Starts the install in this run and cancels it, as Cancel and Yes do, once the journal holds
// n lines; then the rollback of the exit. A cancel that came after the commit takes nothing
// away: the result says whether the install was committed.
bool CancelAtLine(const Target& t, Installation& inst, int n)
{
    CInstaller& engine = *inst.engine;
    const std::string journal = CTargetJournal::FileFor(engine.GetTargetSettings());
    Listener listener;
    listener.onProgress = [](const Line&) { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
    engine.SetListener(&listener);
    EXPECT_TRUE(StartInstall(engine, t.remote));
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        for (int i = 0; i < 60000 && !stop.load(); ++i) {
            if (CountJournalLines(journal) >= n) {
                engine.CancelTask();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(120)));
    stop = true;
    watcher.join();
    engine.SetListener(nullptr);
    const bool committed = ReadJournalPoint(journal).committed;
    RollbackResult result;
    Listener rollback;
    const bool ok = Rollback(inst, rollback, result, 1);
    EXPECT_TRUE(ok);
    if (!ok)
        AddRunLogOnFailure(engine);
    return committed;
}

enum class Way { CancelNow, KillPutBack, KillGoOnCancel, KillGoOnFinish };

const char* Name(Way way)
{
    switch (way) {
    case Way::CancelNow:
        return "cancel in this run";
    case Way::KillPutBack:
        return "killed, the next run puts back";
    case Way::KillGoOnCancel:
        return "killed, the next run goes on and is cancelled before Install";
    case Way::KillGoOnFinish:
        return "killed, the next run goes on and finishes";
    }
    return "";
}

class JournalLines : public KeptFiles {
protected:
    // The target as an earlier install left it, with nothing of a run beside it.
    void Reset(const Target& t, Installation& inst)
    {
        inst.NewRun();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(t.root, ec))
            std::filesystem::remove_all(entry.path(), ec);
        std::filesystem::remove_all(home.Path() + "/.Tarnwick-runs", ec);
        ASSERT_NO_FATAL_FAILURE(PutEarlierInstall(t));
    }

    void EveryLine(const Target& t, Installation& inst)
    {
#if defined(__SANITIZE_THREAD__)
        // The killed driver is a forked child that starts threads, which ThreadSanitizer does
        // not support after a fork; the journal's threads are checked by the other walks.
        GTEST_SKIP() << "a forked child with threads of its own is not supported under ThreadSanitizer";
#endif
        // How many lines a whole install writes: each is a moment to stop at.
        ASSERT_NO_FATAL_FAILURE(Reset(t, inst));
        ASSERT_NO_FATAL_FAILURE(Prepare(t, *inst.engine));
        Listener whole;
        ASSERT_TRUE(inst.Run(whole, [&](CInstaller& e) { return StartInstall(e, t.remote); }));
        ASSERT_EQ(1u, whole.Lines("done").size());
        const int total = CountJournalLines(CTargetJournal::FileFor(inst.engine->GetTargetSettings()));
        ASSERT_GT(total, 10);
        for (int n = 1; n <= total; ++n) {
            for (Way way : {Way::CancelNow, Way::KillPutBack, Way::KillGoOnCancel, Way::KillGoOnFinish}) {
                SCOPED_TRACE(std::string(Name(way)) + ", line " + std::to_string(n) + " of " + std::to_string(total));
                ASSERT_NO_FATAL_FAILURE(Reset(t, inst));
                const std::map<std::string, std::string> before = Listing(t.root);
                ASSERT_NO_FATAL_FAILURE(OneMoment(t, inst, n, way, before));
                if (HasFailure())
                    return;
            }
        }
    }

    void OneMoment(const Target& t, Installation& inst, int n, Way way, const std::map<std::string, std::string>& before)
    {
        if (way == Way::CancelNow) {
            ASSERT_NO_FATAL_FAILURE(Prepare(t, *inst.engine));
            const bool committed = CancelAtLine(t, inst, n);
            EXPECT_EQ(committed ? FinishedListing(t) : before, Listing(t.root));
            if (!committed)
                ExpectNothingLeftOfTheRun(t, *inst.engine);
            return;
        }
        ASSERT_NO_FATAL_FAILURE(KillInstallAtLine(t, inst, n));
        const bool committed =
            ReadJournalPoint(CTargetJournal::FileFor(inst.engine->GetTargetSettings())).committed;
        if (way == Way::KillGoOnCancel) {
            // The next run answers No to the question (it goes on), then the user cancels before
            // Install: its rollback puts back what the killed run changed.
            inst.NewRun();
            CInstaller& engine = *inst.engine;
            const std::string dialogs = inst.dir / "dialogs.jsonl";
            dialogtest::ScopedDialogScript script(dialogs, "no");
            ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
            std::string failure;
            ASSERT_TRUE(PrepareJournal(inst, &failure)) << failure;
            RollbackResult result;
            Listener rollback;
            const bool ok = Rollback(inst, rollback, result, 1);
            EXPECT_TRUE(ok);
            if (!ok)
                AddRunLogOnFailure(engine);
            EXPECT_EQ(committed ? FinishedListing(t) : before, Listing(t.root));
            EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
            return;
        }
        if (way == Way::KillPutBack) {
            // The next run's check answers Yes to the question, when there is one to ask (a run
            // killed before it made anything leaves only its work folder, removed unasked).
            inst.NewRun();
            CInstaller& engine = *inst.engine;
            dialogtest::ScopedDialogScript script(inst.dir / "dialogs.jsonl", "yes");
            Start(t, engine);
            ASSERT_TRUE(engine.LockTarget());
            std::string failure;
            ASSERT_TRUE(PrepareJournal(inst, &failure)) << failure;
            EXPECT_EQ(committed ? FinishedListing(t) : before, Listing(t.root));
            return;
        }
        RunAfterTheKill(t, inst, NextRun::GoOnAndFinish, before, committed);
    }
};

TEST_F(JournalLines, EveryLineOfALocalOverwriteIsAMomentEveryWayBackAgreesOn)
{
    pooltest::Watchdog dog(1500);
    OnLocalTarget([this](const Target& t, Installation& inst) { EveryLine(t, inst); });
}

TEST_F(JournalLines, EveryLineOfAnUploadToPureFtpdIsAMomentEveryWayBackAgreesOn)
{
    pooltest::Watchdog dog(1500);
    OnServer<rig::PureFtpd>("pure-ftpd", [this](const Target& t, Installation& inst) { EveryLine(t, inst); });
}

TEST_F(JournalLines, EveryLineOfAnUploadToVsftpdIsAMomentEveryWayBackAgreesOn)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << "vsftpd: " << why;
    pooltest::Watchdog dog(1500);
    OnServer<rig::Vsftpd>("vsftpd", [this](const Target& t, Installation& inst) { EveryLine(t, inst); });
}

}  // namespace
