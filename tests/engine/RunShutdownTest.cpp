// The run's shutdown routine: with a task stuck in a request that never ends by itself, the
// routine stops it, waits for it and only then takes the engine down; with a task that ignores
// every stop, the bound expires and the process ends at once (exit code -1) without destroying
// what that task still uses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "engine/RunShutdown.h"
#include "package/Package.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

using namespace std::chrono_literals;
using namespace enginetest;

namespace {

::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

class RunShutdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTransferClient::GlobalInit();
        package = std::make_unique<CPackage>();
        engine = std::make_unique<CInstaller>(package.get(), nullptr, folder.DriverPath().c_str(), "", "1", "2", "");
        engine->SetListener(&listener);
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetListener(nullptr);
            engine->CancelAllTasks();
            EXPECT_TRUE(engine->WaitTasksEnded(10s));
        }
        engine.reset();
        CTransferClient::GlobalInit();  // for the next test of the program
    }

    std::string LogText() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
            if (entry.path().filename().string().rfind("VelmoraInstallerLog_", 0) == 0)
                all += rig::ReadFile(entry.path().string());
        return all;
    }

    DriverFolder folder;
    RecordingListener listener;
    std::unique_ptr<CPackage> package;
    std::unique_ptr<CInstaller> engine;
};

}  // namespace

TEST_F(RunShutdownTest, ATaskStuckInARequestIsStoppedBeforeTheEngineGoes)
{
    rig::TempFolder web("tw-shutdown");
    rig::WriteFile(web / "never.php", "<?php sleep(120); echo 'late';");
    rig::PhpServer php(web.Path());
    ASSERT_TRUE(php.Running());
    std::atomic<bool> inRequest{false};
    std::atomic<int> result{-1};
    ASSERT_TRUE(engine->StartTaskBody(TASK_POST_INSTALL, [&](CInstallThread& task) {
        CTransferClient client;
        std::string out;
        inRequest = true;
        result = client.Get(php.Url("never.php"), out, RetryPolicy::Retry);
        // Still the engine's: the routine must not have destroyed it yet.
        task.Log("Request ended.\n");
    }));
    for (int i = 0; i < 500 && !inRequest.load(); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // the request is under way

    const auto start = std::chrono::steady_clock::now();
    {
        CRunShutdown shutdown(engine, package, 5s);
        shutdown.SetTransferLibraryUp();
        bool windowsDown = false;
        shutdown.SetWindowsTeardown([&] {
            windowsDown = true;
            EXPECT_TRUE(engine != nullptr);  // the windows go before the engine
        });
        shutdown.Run();
        EXPECT_TRUE(windowsDown);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(result.load(), kTransferAbortedByCallback);
    EXPECT_NE(LogText().find("Request ended."), std::string::npos);
}

TEST_F(RunShutdownTest, TheDestructorRunsTheRoutineWhenTheStartUpDidNot)
{
    {
        CRunShutdown shutdown(engine, package, 5s);
        // An exception unwinding through the start-up leaves it here without Run.
    }
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(package, nullptr);
}

TEST_F(RunShutdownTest, ATaskThatIgnoresTheStopEndsTheProcessWithoutTakingAnythingDown)
{
    // The child is forked from this process (no other thread runs here yet), so its run log is
    // the log of this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            engine->StartTaskBody(TASK_POST_INSTALL, [](CInstallThread& task) {
                for (;;) {
                    std::this_thread::sleep_for(10ms);
                    task.Engine().GetPackageFolder();  // keeps using the engine
                }
            });
            CRunShutdown shutdown(engine, package, 300ms);
            shutdown.Run();
            std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_NE(LogText().find("Shutdown: tasks still running after 300 ms"), std::string::npos) << LogText();
}
