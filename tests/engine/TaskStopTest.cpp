// Pause and cancel of tasks that sit in slow requests: the capability probe (task 6) against a
// setup script that takes two seconds per command, on the namespace site, and the post-install
// script (task 10) against one that never answers, on PHP's own server. Each pause and cancel
// returns at once; a paused task sends and reports nothing; a cancelled one ends within a
// second and a half, sends nothing more, reports nothing and leaves the engine as it was.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "RemoteSetupSupport.h"
#include "rig/Netns.h"
#include "rig/Rig.h"
#include "upload/FTPThreadPool.h"

using namespace std::chrono_literals;
using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

// A script that notes each request in requestLog (one line: the command) and answers after
// the given seconds.
std::string SlowScript(const std::string& requestLog, int seconds)
{
    return "<?php\nini_set('display_errors', '0');\n"
           "file_put_contents('" + requestLog + "', (isset($_GET['cmd']) ? $_GET['cmd'] : 'run') . \"\\n\", FILE_APPEND);\n"
           "sleep(" + std::to_string(seconds) + ");\necho '';\n";
}

size_t CountLines(const std::string& path)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

bool WaitForLines(const std::string& path, size_t n, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (CountLines(path) < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::chrono::steady_clock::duration Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

class TaskStop : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = netns::SkipReason(); !why.empty())
            GTEST_SKIP() << why;
        remotetest::ResetTransferSwitches();
        remotetest::UseStandInScripts(package);
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetRemoteInstall(true);
        engine->SetPackageFolder("shop");
        requests = run.Path() + "/requests.log";
    }
    void TearDown() override
    {
        if (!engine)
            return;
        engine->SetListener(nullptr);
        engine->CancelAllTasks();
        EXPECT_TRUE(engine->WaitTasksEnded(10s));
        engine.reset();
    }

    // Pauses the running task, checks that it holds, then cancels it while paused and checks
    // that it ends promptly without another request or report.
    void PauseHoldThenCancel(std::chrono::seconds hold)
    {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine->PauseTask());
        EXPECT_LT(Since(start), 500ms);
        const size_t reports = recorder.Lines().size();
        const size_t sent = CountLines(requests);
        std::this_thread::sleep_for(hold);  // longer than the answer in flight takes
        EXPECT_EQ(recorder.Lines().size(), reports) << "a paused task reported";
        EXPECT_EQ(CountLines(requests), sent) << "a paused task sent a request";

        start = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine->CancelTask());
        EXPECT_LT(Since(start), 500ms);
        EXPECT_TRUE(engine->WaitTasksEnded(1500ms)) << "still running 1.5 s after the cancel";
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(CountLines(requests), sent) << "a cancelled task sent a request";
        EXPECT_EQ(recorder.Lines().size(), reports) << "a cancelled task reported";
    }

    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
    std::string requests;
};

}  // namespace

TEST_F(TaskStop, ProbeHoldsWhilePausedAndKeepsNothingOnceCancelled)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    engine->SetFTPAccount(netns::kFtpHost, "", site.User(), site.Password());
    engine->SetHTTPURL("http://www.site.test/");
    const std::string work = "shop/" + ToUtf8(engine->GetWorkDirName());
    ASSERT_TRUE(site.MakeDir(work + "/modetestdir") && site.MakeDir(work + "/tmp") &&
                site.WriteFile(work + "/" + package.testScript.name, package.testScript.content));
    package.setupScript.content = SlowScript(requests, 2);
    const ServerCaps before = engine->GetServerCaps();
    const std::string poolFileMode = CFTPThreadPool::DefaultFileMode;

    engine->SetListener(&recorder);
    ASSERT_TRUE(engine->StartHTTPTests(&recorder));
    ASSERT_TRUE(WaitForLines(requests, 1, 30s));
    PauseHoldThenCancel(3s);

    EXPECT_FALSE(recorder.Has("stepdone 7"));
    const ServerCaps after = engine->GetServerCaps();
    EXPECT_STREQ(after.uname, before.uname);
    EXPECT_STREQ(after.serverSoftware, before.serverSoftware);
    EXPECT_STREQ(after.fileMode, before.fileMode);
    EXPECT_STREQ(after.folderMode, before.folderMode);
    EXPECT_EQ(after.loadersPresent, before.loadersPresent);
    EXPECT_EQ(CFTPThreadPool::DefaultFileMode, poolFileMode);
    EXPECT_NE(run.LogText().find("Server probe stopped"), std::string::npos);
}

TEST_F(TaskStop, PostInstallScriptThatNeverAnswersHoldsAndEnds)
{
    rig::TempFolder web("tw-stop-web");
    rig::MakeFolders(web / "shop");
    package.postInstallScript = "never.php";
    rig::WriteFile(web / "shop/never.php", SlowScript(requests, 120));
    rig::PhpServer php(web.Path());
    ASSERT_TRUE(php.Running());
    engine->SetHTTPEnabled(true);
    engine->SetHTTPURL(FromUtf8(php.Url()));

    engine->SetListener(&recorder);
    ASSERT_TRUE(engine->StartPostInstallScript());
    ASSERT_TRUE(WaitForLines(requests, 1, 30s));
    PauseHoldThenCancel(1s);

    EXPECT_TRUE(recorder.Lines().empty());
    EXPECT_FALSE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));
}

TWK_NETNS_TEST_MAIN()
