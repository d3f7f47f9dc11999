// Task 10, and task 9 when the script belongs to saving the configuration: the package's
// non-interactive post-install script requested from PHP's built-in server. The stand-in script
// answers only when the request carried the web-server login, so its answer shows what the
// request held, while the run log must never show that login.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "RemoteSetupSupport.h"
#include "rig/Rig.h"

using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

// Runs during static initialization, so the environment is registered before the tests start;
// GoogleTest takes ownership of the object and deletes it.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

constexpr const char* kWebUser = "webuser";
constexpr const char* kWebPassword = "Http-Secret-5521";

// Clears the recorder, attaches it, starts one task and blocks until the task has ended. The
// result says only that the task started and ended in time, not that it succeeded: a failing
// script still gives true, and the tests read the outcome from the recorded lines. When the start
// is refused it returns at once with the recorder still attached, and TearDown detaches it.
bool RunTask(CInstaller& engine, Recorder& recorder, const std::function<bool(CInstaller&)>& start)
{
    recorder.Clear();
    engine.SetListener(&recorder);
    if (!start(engine))
        return false;
    const bool ended = recorder.WaitEnd(std::chrono::seconds(60));
    // Waited for even if the end report timed out, so one call can block for up to 120 seconds.
    // The end report alone is not enough, because the tests go on to change the engine and the
    // package.
    const bool gone = engine.WaitTasksEnded(std::chrono::seconds(60));
    engine.SetListener(nullptr);
    return ended && gone;
}

bool RunScript(CInstaller& engine, Recorder& recorder)
{
    return RunTask(engine, recorder, [](CInstaller& e) { return e.StartPostInstallScript(); });
}

class PostInstall : public testing::Test {
protected:
    // One PHP server serves the whole suite. The order matters: a child process gets its
    // environment when it is started, so the variable must be set before the server is created.
    static void SetUpTestSuite()
    {
        // Read by the stand-in script (the server inherits this environment).
        ::setenv("TWK_EXPECT_HTTP_PASSWORD", kWebPassword, 1);
        site = new rig::TempFolder("tw-post-install");
        rig::MakeFolders(*site / "shop");
        rig::WriteFile(*site / "shop/twk-post-install.php", remotetest::ReadSource("tests/php/twk-post-install.php"));
        php = new rig::PhpServer(site->Path());
    }
    static void TearDownTestSuite()
    {
        // The server goes before the folder it serves from.
        delete php;
        delete site;
        php = nullptr;
        site = nullptr;
    }
    void SetUp() override
    {
        // A failed assertion here leaves SetUp early and skips the test body, but TearDown still
        // runs; that is why TearDown checks the engine for null.
        ASSERT_TRUE(php->Running());
        package.name = "Sample Shop";
        package.postInstallScript = "twk-post-install.php";
        // The engine is given the address of the package, so tests can still switch script
        // settings afterwards by editing the member, as long as no task is running.
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetPackageFolder("shop");
        engine->SetRemoteInstall(true);
        engine->SetHTTPEnabled(true);
        engine->SetHTTPURL(FromUtf8(php->Url()));
        engine->SetHTTPLogin(kWebUser, kWebPassword);
    }
    void TearDown() override
    {
        if (engine)
            engine->SetListener(nullptr);
        engine.reset();
    }

    // Built from the engine's current locale, with the login reported as "ok" rather than as the
    // password: "DONE user=webuser login=ok locale=" followed by the locale name.
    std::string ExpectedAnswer() const
    {
        return std::string("DONE user=") + kWebUser + " login=ok locale=" + ToUtf8(engine->GetLocaleName());
    }

    static rig::TempFolder* site;
    static rig::PhpServer* php;
    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
};

rig::TempFolder* PostInstall::site = nullptr;
rig::PhpServer* PostInstall::php = nullptr;

}  // namespace

TEST_F(PostInstall, RequestCarriesTheLoginAndTheLogDoesNot)
{
    ASSERT_TRUE(RunScript(*engine, recorder));
    // Compares the whole list, so an additional report would fail the test as well as a wrong
    // answer.
    EXPECT_EQ(std::vector<std::string>{"stepdone 11 " + ExpectedAnswer()}, recorder.Lines());
    EXPECT_TRUE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));

    const std::string log = run.LogText();
    std::string expected = "Executing non-interactive post-install script at " + php->Url() + "shop/twk-post-install.php";
    // The search text ends at the equals sign, so the locale's value in the logged address is not
    // checked.
    if (!engine->GetLocaleName().empty())
        expected += "?locale=";
    EXPECT_NE(std::string::npos, log.find(expected)) << log;
    EXPECT_EQ(std::string::npos, log.find(kWebUser)) << log;
    EXPECT_EQ(std::string::npos, log.find(kWebPassword)) << log;
}

TEST_F(PostInstall, ALoginTypedIntoTheAddressStaysOutOfTheLog)
{
    // With the separate login emptied, the address is the only place the script's login can come
    // from.
    engine->SetHTTPLogin("", "");
    std::string url = php->Url();
    url.insert(url.find("://") + 3, std::string(kWebUser) + ":" + kWebPassword + "@");
    engine->SetHTTPURL(FromUtf8(url));
    ASSERT_TRUE(RunScript(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 11 " + ExpectedAnswer()}, recorder.Lines());
    const std::string log = run.LogText();
    // The plain address must follow "at " directly, so the login has to be removed from it, not
    // masked.
    EXPECT_NE(std::string::npos, log.find("post-install script at " + php->Url() + "shop/")) << log;
    EXPECT_EQ(std::string::npos, log.find(kWebPassword)) << log;
}

TEST_F(PostInstall, AnErrorPageIsAFailure)
{
    // Without the login the script answers 401, as a protected folder would.
    engine->SetHTTPLogin("", "");
    ASSERT_TRUE(RunScript(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"message 5 Unable to execute post-install script:\nThe web server answered with "
                                       "code 401."},
              recorder.Lines());
    EXPECT_FALSE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));
}

TEST_F(PostInstall, AServerThatIsNotThereIsReported)
{
    engine->SetHTTPURL(FromUtf8("http://127.0.0.1:" + std::to_string(rig::FreePort()) + "/"));
    ASSERT_TRUE(RunScript(*engine, recorder));
    ASSERT_EQ(1u, recorder.Lines().size());
    // A reverse search limited to position 0 is a "starts with" test: it gives 0 on a match at the
    // beginning and npos otherwise.
    EXPECT_EQ(0u, recorder.Lines()[0].rfind("message 5 Unable to execute post-install script:\n", 0));
    // Some reason must follow the fixed text, but its wording is left open.
    EXPECT_GT(recorder.Lines()[0].size(), std::string("message 5 Unable to execute post-install script:\n").size());
    EXPECT_FALSE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));
    EXPECT_NE(std::string::npos, run.LogText().find("Unable to execute post-install script:\n"));
}

TEST_F(PostInstall, NoRequestWithoutAScriptOrForAnInteractiveOne)
{
    // Nothing listens here: any request would fail the task.
    engine->SetHTTPURL(FromUtf8("http://127.0.0.1:" + std::to_string(rig::FreePort()) + "/"));
    package.postInstallScript.clear();
    ASSERT_TRUE(RunScript(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 11"}, recorder.Lines());
    // An empty script name counts as run, unlike the interactive script below, which ends the step
    // with the flag still false.
    EXPECT_TRUE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));

    // The first run set the flag, so it is cleared to make the next check meaningful.
    engine->SetStepFlag(CInstaller::kStepPostInstallRun, false);
    package.postInstallScript = "twk-post-install.php";
    package.postInstallInteractive = true;
    ASSERT_TRUE(RunScript(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 11"}, recorder.Lines());
    EXPECT_FALSE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));

    package.postInstallInteractive = false;
    engine->SetHTTPEnabled(false);
    ASSERT_TRUE(RunScript(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 11"}, recorder.Lines());
    EXPECT_EQ(std::string::npos, run.LogText().find("Executing non-interactive post-install script"));
}

TEST_F(PostInstall, RunsAfterTheSaveWhenItBelongsToTheConfiguration)
{
    package.postInstallAfterConfig = true;
    const std::string local = run.LocalFolder();
    ASSERT_TRUE(rig::MakeFolders(local + "/shop"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/config.php", "old"));
    package.configFiles = {{"config.php", "old"}};
    // The save now writes to the local folder, while the script is still requested over HTTP from
    // the server's own "shop" folder.
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));

    ASSERT_TRUE(RunTask(*engine, recorder, [](CInstaller& e) { return e.StartSaveConfigFiles({"new"}); }));
    // One report covers both parts: the script's answer arrives with the save's step 10, and no
    // separate step 11 follows.
    EXPECT_EQ(std::vector<std::string>{"stepdone 10 " + ExpectedAnswer()}, recorder.Lines());
    EXPECT_EQ("new", rig::ReadFile(local + "/shop/config.php"));
    EXPECT_TRUE(engine->GetStepFlag(CInstaller::kStepPostInstallRun));

    // Without configuration files the save is done at once, and the script still runs.
    package.configFiles.clear();
    engine->SetStepFlag(CInstaller::kStepPostInstallRun, false);
    ASSERT_TRUE(RunTask(*engine, recorder, [](CInstaller& e) { return e.StartSaveConfigFiles({}); }));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10 " + ExpectedAnswer()}, recorder.Lines());

    // A failing script leaves the save without its done report.
    engine->SetHTTPLogin("", "");
    ASSERT_TRUE(RunTask(*engine, recorder, [](CInstaller& e) { return e.StartSaveConfigFiles({}); }));
    // Being the only line, the failure message also proves that no "stepdone 10" was sent.
    ASSERT_EQ(1u, recorder.Lines().size());
    EXPECT_EQ(0u, recorder.Lines()[0].rfind("message 5 ", 0));
}
