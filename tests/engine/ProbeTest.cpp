// The web-server test and capability probe (task 6) against the namespace site, with the work
// folder laid out as the setup check leaves it. A scripted setup script answers chosen texts
// where the real PHP cannot be made to (modes, uname forms, over-long answers); the stand-in
// scripts answer from the PHP that runs them.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "rig/Netns.h"
#include "RemoteSetupSupport.h"
#include "transfer/TransferClient.h"
#include "upload/FTPThreadPool.h"

using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

std::string Base64(const std::string& in)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < in.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A setup script that answers each command with the given text (the empty text otherwise).
std::string ScriptedSetup(const std::map<std::string, std::string>& answers)
{
    std::string json = "{";
    for (const auto& [command, answer] : answers) {
        if (json.size() > 1)
            json += ",";
        json += "\"" + command + "\":\"" + Base64(answer) + "\"";
    }
    json += "}";
    return "<?php\nini_set('display_errors', '0');\n$a = json_decode('" + json +
           "', true);\n$c = isset($_GET['cmd']) ? $_GET['cmd'] : '';\necho isset($a[$c]) ? base64_decode($a[$c]) : '';\n";
}

class Probe : public testing::Test {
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
    }
    void TearDown() override
    {
        if (engine)
            engine->SetListener(nullptr);
        engine.reset();
        // The probe sets the pool's default modes and the setup check the FTP switches.
        remotetest::ResetTransferSwitches();
    }

    // The work folder as the setup check leaves it, and the address it found.
    bool Prepare(netns::Site& site, bool chmodWorks = true)
    {
        if (!site.Start()) {
            ADD_FAILURE() << site.Error();
            return false;
        }
        engine->SetFTPAccount(netns::kFtpHost, "", site.User(), site.Password());
        engine->SetHTTPURL("http://www.site.test/");
        ServerCaps caps = engine->GetServerCaps();
        caps.chmodTested = true;
        caps.chmodWorks = chmodWorks;
        engine->SetServerCaps(caps);
        return site.MakeDir(Work() + "/modetestdir") && site.MakeDir(Work() + "/tmp") &&
               site.WriteFile(Work() + "/" + package.testScript.name, package.testScript.content);
    }
    std::string Work() const { return "shop/" + ToUtf8(engine->GetWorkDirName()); }

    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
};

TEST_F(Probe, TestmodeAnswersGiveTheModes)
{
    struct Case {
        const char* answer;
        const char* fileMode;
        const char* folderMode;
        const char* poolFile;  // the pool's defaults afterwards
        const char* poolFolder;
    };
    const std::vector<Case> cases = {
        {"420:493", "644", "755", "644", "755"},
        {"0:493", "", "700", "unset", "unset"},      // file mode emptied, the rest unchanged
        {"0644:0755", "644", "755", "644", "755"},  // C's base rules: a leading 0 is octal
        {"33188:16877", "644", "755", "644", "755"},  // whole st_mode values keep their permission bits
        {"garbage", "", "700", "unset", "unset"},
    };
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        package.setupScript.content = ScriptedSetup({{"e", "Linux h 6.1 x86_64"}, {"testmode", c.answer}});
        ServerCaps caps = engine->GetServerCaps();
        ServerCaps::SetText(caps.fileMode, "600");
        ServerCaps::SetText(caps.folderMode, "700");
        engine->SetServerCaps(caps);
        CFTPThreadPool::DefaultFileMode = "unset";
        CFTPThreadPool::DefaultFolderMode = "unset";
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        EXPECT_EQ("stepdone 7", recorder.Lines().back());
        caps = engine->GetServerCaps();
        EXPECT_STREQ(c.fileMode, caps.fileMode);
        EXPECT_STREQ(c.folderMode, caps.folderMode);
        EXPECT_EQ(c.poolFile, CFTPThreadPool::DefaultFileMode);
        EXPECT_EQ(c.poolFolder, CFTPThreadPool::DefaultFolderMode);
    }
}

TEST_F(Probe, UnameFormsAndOverlongAnswersFitTheirFields)
{
    struct Case {
        std::string e;
        std::string em;
        std::string systemName;
        std::string machine;
    };
    const std::vector<Case> cases = {
        {"Linux web1 6.1.0-18-amd64 #1 SMP Debian x86_64", "x86_64", "Linux", "x86_"},
        {"Windows NT WEB01 10.0 build 17763 (Windows Server 2016 Datacenter Edition) AMD64", "AMD64", "Windows",
         "AMD64"},
        {"Solitary", "i686", "Solitary", ""},            // no blank: no machine
        {"SuperLongSystemName x", "x", "SuperLong", "x"},  // cut to the field, short tail kept
        {"Linux a b ", "", "Linux", ""},                   // nothing after the last blank
        {std::string(2000, 'u'), "m", std::string(9, 'u'), ""},
    };
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.substr(0, 40));
        package.setupScript.content = ScriptedSetup({{"e", c.e},
                                                     {"e-m", c.em},
                                                     {"php-version", "7.4"},
                                                     {"extensions-dir", std::string(300, 'd')},
                                                     {"server-software", "Apache/2.4.57 (Debian)"},
                                                     {"get-bad-extensions", "ixed,xdebug"},
                                                     {"test-unzip", "UNZIP SUPPORTED"},
                                                     {"test-gzip", "yes"},
                                                     {"thread-safe", "On"},
                                                     {"cgi", "1 "}});
        ServerCaps caps = engine->GetServerCaps();
        caps.phpRelease = 99;
        engine->SetServerCaps(caps);
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        caps = engine->GetServerCaps();
        EXPECT_EQ(c.e.substr(0, sizeof caps.uname - 1), caps.uname);
        EXPECT_EQ(c.systemName, caps.systemName);
        EXPECT_EQ(c.machine, caps.machine);
        EXPECT_EQ(std::string(255, 'd'), caps.extensionDir);
        EXPECT_STREQ("7.4", caps.phpVersionText);
        EXPECT_EQ(7, caps.phpMajor);
        EXPECT_EQ(4, caps.phpMinor);
        EXPECT_EQ(99, caps.phpRelease);  // not in the answer: kept
        EXPECT_STREQ("Apache", caps.serverSoftware);
        EXPECT_TRUE(caps.badExtensionIxed);
        EXPECT_FALSE(caps.badExtensionDbg);
        EXPECT_TRUE(caps.unzip);
        EXPECT_TRUE(caps.gzip);
        EXPECT_TRUE(caps.threadSafe);
        EXPECT_FALSE(caps.cgi);
        EXPECT_FALSE(caps.canWrite);  // the empty answer
    }
}

TEST_F(Probe, LoadersAnsweringAVersionAreAskedWhetherLoaded)
{
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "loaders present" : "no loaders");
        netns::SiteOptions options;
        if (present)
            options.webEnv["TWK_FAKE_LOADER_VERSION"] = "4.1";
        netns::Site site(options);
        engine->NewWorkDirName();
        ASSERT_TRUE(Prepare(site));
        ServerCaps caps = engine->GetServerCaps();
        caps.loadersLoaded = false;
        engine->SetServerCaps(caps);
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        caps = engine->GetServerCaps();
        EXPECT_EQ(present, caps.loadersPresent);
        EXPECT_EQ(present, recorder.Has("stage 32"));
        if (present) {
            EXPECT_EQ(4, caps.loaderMajor);
            EXPECT_EQ(1, caps.loaderMinor);
        }
        EXPECT_FALSE(caps.loadersLoaded);  // the stand-in PHP has no loader extension
        const std::string log = run.LogText();
        EXPECT_NE(std::string::npos, log.find(present ? "Loaders present - version 4.1\n" : "Loaders not present: response: \n\n"));
        EXPECT_NE(std::string::npos, log.find("Server caps id 32 : 0\n"));
    }
}

// The web address leads to another folder that holds a test script but not the setup script:
// the server's "not found" page stops the probe before any capability is read.
TEST_F(Probe, SetupScriptNotFoundStopsTheProbe)
{
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    ASSERT_TRUE(site.WriteFile("elsewhere/" + Work() + "/twk-test.php", package.testScript.content) ||
                (site.MakeDir("elsewhere/" + Work()) &&
                 site.WriteFile("elsewhere/" + Work() + "/twk-test.php", package.testScript.content)));
    engine->SetHTTPURL("http://www.site.test/elsewhere/");
    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    EXPECT_EQ("stepdone 7", recorder.Lines().back());
    EXPECT_FALSE(recorder.Has("stage 48"));
    const ServerCaps caps = engine->GetServerCaps();
    EXPECT_STREQ("", caps.uname);
    EXPECT_STREQ("644", caps.fileMode);
    EXPECT_NE(std::string::npos, run.LogText().find("PHP setup script not found on the remote server.\n"
                                                    "http://www.site.test/elsewhere/" +
                                                    Work() + "/twk-setup.php?cmd=e\n"));
}

// A web server that stops answering in the middle of the probe: the question that gets no
// answer ends the probe at the silence bound, nothing after it is asked, nothing found is kept,
// and the test fails with a text that says the server did not answer.
TEST_F(Probe, AServerThatStopsAnsweringEndsTheProbeAtTheBound)
{
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    package.setupScript.content =
        "<?php\nini_set('display_errors', '0');\n$c = isset($_GET['cmd']) ? $_GET['cmd'] : '';\n"
        "if ($c === 'testmode') sleep(45);\necho $c === 'e' ? 'Linux web1 6.1 x86_64' : '1';\n";
    const ServerCaps before = engine->GetServerCaps();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(CTransferClient::kHttpSilenceSeconds + 10));
    const std::vector<std::string> lines = recorder.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().rfind("message 7 The web server at 'www.site.test' did not answer within 30 seconds.", 0))
        << lines.back();
    EXPECT_FALSE(recorder.Has("stepdone 7"));
    EXPECT_TRUE(recorder.Has("stage 48"));
    EXPECT_FALSE(recorder.Has("stage 21"));
    EXPECT_STREQ(before.uname, engine->GetServerCaps().uname);
}

TEST_F(Probe, FailedWebServerTestTextsFollowTheStatus)
{
    struct Case {
        int status;  // 0: no test script there; -1: web server down
        const char* expected;
    };
    const std::vector<Case> cases = {
        {401, "message 7 ACCESS"},
        {403, "message 7 The folder 'shop' has been created, but access was denied to the folder\nby the web server."},
        {404, "message 7 A folder 'shop' has been created, but cannot be located\non the web server."},
        {500, "message 7 A server error (code 500) was encountered\nwhile testing HTTP settings."},
        {503, "message 7 A server error (code 503) was encountered"},
        {0, "message 7 A folder 'shop' has been created, but cannot be located"},
        {-1, "message 7 Unable to connect to the host 'www.site.test'\nPlease check settings"},
    };
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    const std::string script = Work() + "/" + package.testScript.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.status > 0)
            ASSERT_TRUE(site.WriteFile(script, "<?php http_response_code(" + std::to_string(c.status) + "); echo 'no';"));
        else if (c.status == 0)
            ASSERT_EQ(0, std::remove((site.Home() + "/" + script).c_str()));
        else
            site.StopWeb();
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        const std::vector<std::string> lines = recorder.Lines();
        ASSERT_EQ(1u, lines.size()) << testing::PrintToString(lines);
        EXPECT_EQ(0u, lines[0].rfind(c.expected, 0)) << lines[0];
    }
}

// A web server that answered is never said to be out of reach: odd bytes, a short answer and
// one that never ends each get a box that says the server answered, and how.
TEST_F(Probe, AWebServerThatAnsweredOddlyIsNamedAsAnswering)
{
    struct Case {
        const char* script;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"<?php echo 'p', chr(255), 'ng', chr(0);",
         "message 7 The web server at 'www.site.test' answered but not as the installer's helper script does (HTTP "
         "code 200)."},
        {"<?php echo 'pon';", "message 7 The web server at 'www.site.test' answered but not as"},
        {"<?php while (true) { echo str_repeat('x', 65536); flush(); }",
         "message 7 The web server at 'www.site.test' answered but its answer was too long"},
    };
    netns::Site site;
    ASSERT_TRUE(Prepare(site));
    const std::string script = Work() + "/" + package.testScript.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(site.WriteFile(script, c.script));
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        const std::vector<std::string> lines = recorder.Lines();
        ASSERT_EQ(1u, lines.size()) << testing::PrintToString(lines);
        EXPECT_EQ(0u, lines[0].rfind(c.expected, 0)) << lines[0];
        EXPECT_EQ(std::string::npos, lines[0].find("Unable to connect")) << lines[0];
    }
}

}  // namespace

TWK_NETNS_TEST_MAIN()
