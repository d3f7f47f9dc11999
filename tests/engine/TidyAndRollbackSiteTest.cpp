// Tidy (task 5) and rollback (task 3) on a site of our own inside a network namespace:
// pure-ftpd on port 21 and PHP's server on port 80 serving the FTP home, so the setup script
// that the remote setup uploaded really answers "delete-files". The stand-in script records, for
// each "delete-files", what the work folder and the package folder held when it came, which
// shows where in the order of removals the request was sent.
#include <string>
#include <vector>

#include "engine/RemoteSetupTask.h"
#include "records/RunLog.h"
#include "rig/Netns.h"
#include "tests/engine/RemoteSetupSupport.h"
#include "tests/engine/UploadTaskSupport.h"

using remotetest::Recorder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

constexpr const char* kServerTemp = "loaders.test.tmp";

class RollbackResult : public CRollbackListener {
public:
    void RollbackDone(bool ok) override
    {
        std::lock_guard<std::mutex> hold(lock);
        result = ok;
        done = true;
        changed.notify_all();
    }
    bool Wait(bool* arrived)
    {
        std::unique_lock<std::mutex> hold(lock);
        *arrived = changed.wait_for(hold, std::chrono::seconds(90), [&] { return done; });
        return result;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool result = false;
};

// A one-shot signal from a worker thread to the test.
class Signal {
public:
    void Give()
    {
        std::lock_guard<std::mutex> hold(lock);
        given = true;
        changed.notify_all();
    }
    bool Take(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, bound, [&] { return given; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool given = false;
};

class SiteTasks : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = netns::SkipReason(); !why.empty())
            GTEST_SKIP() << why;
        remotetest::ResetTransferSwitches();
        options.webEnv["TWK_SETUP_LOG"] = logs / "setup.log";
    }
    void TearDown() override { remotetest::ResetTransferSwitches(); }

    // The remote setup check and the web-server test with the probe, as the wizard runs them.
    void SetUpServer(CInstaller& engine, const wxString& ftpFolder)
    {
        engine.SetRemoteInstall(true);
        engine.SetPackageFolder("shop");
        engine.SetFTPAccount(netns::kFtpHost, ftpFolder, FromUtf8(site->User()), FromUtf8(site->Password()));
        engine.SetFTPPort(21);
        Recorder recorder;
        ASSERT_TRUE(remotetest::RunSetupCheck(engine, recorder));
        ASSERT_EQ("done 1", recorder.Lines().back());
        ASSERT_TRUE(remotetest::RunHTTPTests(engine, recorder));
        ASSERT_EQ("stepdone 7", recorder.Lines().back());
        engine.SetListener(nullptr);
    }
    // What a stopped server-to-server loader transfer leaves: a temporary file in the work
    // folder's "tmp", registered for tidy, and its name on the list for the setup script.
    void LeaveServerTempFile(CInstaller& engine, const std::string& workOnDisk)
    {
        ASSERT_TRUE(site->WriteFile(workOnDisk + "/tmp/" + kServerTemp, "partial"));
        engine.RegisterCreatedFile(engine.GetServerWorkDir(true) + "/tmp/" + kServerTemp, true);
        engine.AddServerDeletePath(kServerTemp);
    }
    std::vector<std::string> SetupLog() const
    {
        std::vector<std::string> lines;
        std::istringstream in(rig::ReadFile(logs / "setup.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    rig::TempFolder logs{"tw-site-logs"};
    netns::SiteOptions options;
    std::unique_ptr<netns::Site> site;
};

}  // namespace

TEST_F(SiteTasks, TidyLeavesTheApplicationThePackageFolderAndTheLoaderFolder)
{
    site = std::make_unique<netns::Site>(options);
    ASSERT_TRUE(site->Start()) << site->Error();
    remotetest::RunFolder run;
    CPackage package;
    remotetest::UseStandInScripts(package);
    CInstaller engine(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
    SetUpServer(engine, "");
    if (HasFatalFailure())
        return;
    const std::string work = "shop/" + ToUtf8(engine.GetWorkDirName());

    // The loader step's folder (777 while the install runs), and the application.
    ASSERT_TRUE(engine.StartTaskBody(TASK_NOTHING, [](CInstallThread& task) {
        CTransferClient client;
        client.Open();
        CRemoteSetupTask(task).CreateLoaderFolder(client);
        client.Close();
    }));
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    ASSERT_EQ(0777, site->Mode("shop/velmora"));
    ASSERT_TRUE(site->WriteFile("shop/index.php", "<?php echo 'shop';"));
    LeaveServerTempFile(engine, work);

    Recorder recorder;
    engine.SetListener(&recorder);
    ASSERT_TRUE(engine.StartTidy());
    ASSERT_TRUE(recorder.WaitEnd());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    engine.SetListener(nullptr);
    EXPECT_EQ(std::vector<std::string>{"stepdone 6"}, recorder.Lines());

    EXPECT_EQ(std::vector<std::string>{"shop"}, site->List(""));
    EXPECT_EQ((std::vector<std::string>{"index.php", "velmora"}), site->List("shop"));
    EXPECT_EQ(0755, site->Mode("shop/velmora"));
    EXPECT_EQ("<?php echo 'shop';", site->Read("shop/index.php"));
    // The request reached the script while it was still there, and it removed the file.
    const std::vector<std::string> requests = SetupLog();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(0u, requests[0].rfind(std::string("delete-files paths=") + kServerTemp + " deleted=" + kServerTemp +
                                        " work=",
                                    0))
        << requests[0];
    EXPECT_NE(std::string::npos, requests[0].find("twk-setup.php")) << requests[0];

    const std::string log = run.LogText();
    EXPECT_EQ(std::string::npos, log.find(site->Password()));
    EXPECT_LT(log.find("Asking the setup script to delete: loaders.test.tmp\n"), log.find("Deleting FTP Created Files\n"));
}

TEST_F(SiteTasks, RollbackAfterAnUploadCancelledHalfwayRemovesAllTheInstallMade)
{
    site = std::make_unique<netns::Site>(options);
    ASSERT_TRUE(site->Start()) << site->Error();
    // The account's folder was there before the install: none of its levels are the install's.
    ASSERT_TRUE(site->MakeDir("www/sub"));
    uploadtest::Installation inst(pooltest::ManyFiles(300, 8192), "tgz");
    ASSERT_TRUE(inst.ok);
    remotetest::UseStandInScripts(inst.package);
    CInstaller& engine = *inst.engine;
    engine.SetConnectionCount(2);
    SetUpServer(engine, "/www/sub/");
    if (HasFatalFailure())
        return;
    const std::string work = "www/sub/shop/" + ToUtf8(engine.GetWorkDirName());
    LeaveServerTempFile(engine, work);

    // The window's cancel, in the middle of the upload.
    Signal halfway;
    std::atomic<bool> paused{false};
    uploadtest::Listener listener;
    listener.onProgress = [&](const uploadtest::Line&) {
        std::vector<RunLogEntry> now;
        engine.GetRunLog()->GetItems(CRunLog::kRemote, &now);
        const auto uploaded = std::count_if(now.begin(), now.end(), [](const RunLogEntry& e) { return e.done != 0; });
        if (uploaded >= 60 && !paused.exchange(true)) {
            engine.PauseTask();
            halfway.Give();
        }
    };
    engine.SetListener(&listener);
    ASSERT_TRUE(engine.StartUpload());
    ASSERT_TRUE(halfway.Take(std::chrono::seconds(60)));
    engine.CancelTask();
    RollbackResult result;
    ASSERT_TRUE(engine.StartRollback(&result));
    bool arrived = false;
    EXPECT_TRUE(result.Wait(&arrived));
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    engine.SetListener(nullptr);
    EXPECT_TRUE(listener.Lines("done").empty());

    std::vector<RunLogEntry> entries;
    engine.GetRunLog()->GetItems(CRunLog::kRemote, &entries);
    // Everything the upload registered is off the server now; nothing counts as installed.
    EXPECT_FALSE(entries.empty());
    for (const RunLogEntry& e : entries)
        EXPECT_EQ(0, e.done) << ToUtf8(e.path);
    EXPECT_EQ(std::vector<std::string>{"www"}, site->List(""));
    EXPECT_EQ(std::vector<std::string>{"sub"}, site->List("www"));
    EXPECT_TRUE(site->List("www/sub").empty());

    // When "delete-files" came, the uploaded files were gone (the package folder held only the
    // work folder) and the created files were not yet (the helper scripts were still there).
    const std::vector<std::string> requests = SetupLog();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("delete-files paths=" + std::string(kServerTemp) + " deleted=" + kServerTemp +
                  " work=modetestdir,tmp,twk-encoded-test.php,twk-setup.php,twk-test.php,twk-untar.php package=" +
                  ToUtf8(engine.GetWorkDirName()),
              requests[0]);
    wxString log;
    ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
    const std::string text = ToUtf8(log);
    const size_t pass = text.find(" uploaded items\n");
    const size_t script = text.find("Asking the setup script to delete");
    const size_t file = text.find("Deleting : shop/" + ToUtf8(engine.GetWorkDirName()) + "/twk-setup.php\n");
    const size_t folder = text.find("Deleting : shop/" + ToUtf8(engine.GetWorkDirName()) + "\n");
    ASSERT_NE(std::string::npos, pass);
    ASSERT_NE(std::string::npos, folder);
    EXPECT_LT(pass, script);
    EXPECT_LT(script, file);
    EXPECT_LT(file, folder);
    EXPECT_EQ(std::string::npos, text.find(site->Password()));
}

TWK_NETNS_TEST_MAIN()
