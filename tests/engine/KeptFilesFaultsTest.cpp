// Installs over files that were there before, cut short from outside: the driver killed
// (SIGKILL) at moments of the install and the next run putting the target back or taking the
// journal over, the control connection lost while a file is moved aside, the server killed and
// started again before a Retry, and data connections reset at random. After each, the target
// equals its listing from before the run, or the package with the user's files.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

TEST_F(KeptFiles, ADriverKilledDuringALocalInstallIsPutBackOrTakenOverByTheNextRun)
{
    KilledWalks([this](const Walk& walk) { OnLocalTarget(walk); });
}

TEST_F(KeptFiles, ADriverKilledDuringAnUploadToPureFtpdIsPutBackOrTakenOverByTheNextRun)
{
    KilledWalks([this](const Walk& walk) { OnServer<rig::PureFtpd>("pure-ftpd", walk); });
}

TEST_F(KeptFiles, ADriverKilledDuringAnUploadToVsftpdIsPutBackOrTakenOverByTheNextRun)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << "vsftpd: " << why;
    KilledWalks([this](const Walk& walk) { OnServer<rig::Vsftpd>("vsftpd", walk); });
}

// The control connection goes in the middle of moving a file aside: before the server moved it,
// or after, with its answer lost. Nothing is written over an original that is not kept, no kept
// copy is left unrecorded, and a cancel puts the tree back as it was.
TEST_F(KeptFiles, AConnectionLostWhileAFileIsMovedAsideLosesNothing)
{
    pooltest::Watchdog dog(300);
    auto walk = [](bool answerLost, bool cancel) {
        return [answerLost, cancel](const Target& t, Installation& inst) {
            SCOPED_TRACE(answerLost ? "answer lost" : "cut before the move");
            SCOPED_TRACE(cancel ? "cancelled" : "finished");
            PutEarlierInstall(t);
            const std::map<std::string, std::string> before = Listing(t.root);
            const std::map<std::string, std::string> finished = FinishedListing(t);
            CInstaller& engine = *inst.engine;
            ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
            rig::CutProxyOptions options;
            (answerLost ? options.dropAfter : options.dropBefore).push_back({"RNTO", 3});
            rig::CutProxy proxy(engine.GetFTPPort(), options);
            ASSERT_TRUE(proxy.Running());
            engine.SetFTPPort(proxy.Port());
            if (cancel) {
                CancelAt(inst, t, 8);
                RollbackResult result;
                Listener listener;
                EXPECT_TRUE(Rollback(inst, listener, result, 1));
                EXPECT_EQ(before, Listing(t.root));
            } else {
                Listener listener;
                ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
                ASSERT_EQ(1u, listener.Lines("done").size());
                Listener tidy;
                ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
                EXPECT_EQ(finished, Listing(t.root));
            }
            EXPECT_EQ(1u, proxy.Drops().size());
            EXPECT_TRUE(engine.GetKeptFiles()->IsEmpty());
            if (::testing::Test::HasFailure()) {
                wxString log;
                engine.GetRunLog()->ReadAll(&log);
                ADD_FAILURE() << ToUtf8(log);
            }
        };
    };
    for (bool answerLost : {false, true}) {
        for (bool cancel : {true, false}) {
            OnServer<rig::PureFtpd>("pure-ftpd", walk(answerLost, cancel));
            if (rig::Vsftpd::Unavailable().empty())
                OnServer<rig::Vsftpd>("vsftpd", walk(answerLost, cancel));
        }
    }
}

TEST_F(KeptFiles, AServerKilledDuringTheUploadThenRetriedLosesNothing)
{
    pooltest::Watchdog dog(400);
    for (const KillMoment& moment : {KillMoment{"empty.txt", nullptr}, KillMoment{"a/b/c/large.bin", "index.php"},
                                     KillMoment{"a/b/streamed.bin", "a/b/c/large.bin"}}) {
        for (bool finish : {false, true}) {
            auto walk = [&](const Target& t, Installation& inst) { KilledServerThenRetry(t, inst, moment, finish); };
            OnServer<rig::PureFtpd>("pure-ftpd", walk);
            if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
                ADD_FAILURE() << "vsftpd: " << why;
                continue;
            }
            OnServer<rig::Vsftpd>("vsftpd", walk);
        }
    }
}

TEST_F(KeptFiles, ConnectionsResetAtRandomNeitherSilenceTheUploadNorLoseAFile)
{
    pooltest::Watchdog dog(300);
    for (bool finish : {false, true}) {
        OnServer<rig::PureFtpd>("pure-ftpd", [finish](const Target& t, Installation& inst) { ResetsThenCancelOrFinish(t, inst, finish); });
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
            ADD_FAILURE() << "vsftpd: " << why;
            continue;
        }
        OnServer<rig::Vsftpd>("vsftpd", [finish](const Target& t, Installation& inst) { ResetsThenCancelOrFinish(t, inst, finish); });
    }
}

}  // namespace
