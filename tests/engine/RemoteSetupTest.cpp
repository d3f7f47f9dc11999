// The remote setup check (task 2) and the capability probe after it (task 6), run through the
// engine against a site of our own: pure-ftpd on port 21 and PHP's server on port 80 inside a
// network namespace, under the host names ftp.site.test and www.site.test; and against the
// scripted fake FTP server for what pure-ftpd cannot show (case-insensitive names, the quoted
// chmod form, refused passive data ports). Every assertion looks at what the server holds or
// saw, not only at what the engine reports.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rig/Netns.h"
#include "rig/Rig.h"
#include "RemoteSetupSupport.h"
#include "upload/FTPThreadPool.h"

using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

std::string PhpOutput(const char* code)
{
    std::string out;
    FILE* p = popen((std::string("php -r '") + code + "'").c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

class RemoteSetup : public testing::Test {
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
    }

    void UseSite(const netns::Site& site, const wxString& folder)
    {
        engine->SetFTPAccount(netns::kFtpHost, folder, site.User(), site.Password());
        engine->SetFTPPort(21);
    }
    void UseFake(const rig::FakeFtp& fake, const wxString& folder, const rig::FakeFtpOptions& options)
    {
        engine->SetFTPAccount("127.0.0.1", folder, options.user, options.password);
        engine->SetFTPPort(fake.Port());
    }
    std::string Work() const { return "shop/" + ToUtf8(engine->GetWorkDirName()); }

    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
};

// The folder the web server shows as its root lies two levels below the FTP root, as on a host
// whose FTP account sees /home/site/www while the web serves www: the search has to shorten
// the FTP folder twice before the test script answers.
TEST_F(RemoteSetup, HappyPathBuildsTheLayoutFindsTheAddressAndProbesThePHP)
{
    netns::SiteOptions options;
    options.webRoot = "home/site";
    netns::Site site(options);
    ASSERT_TRUE(site.Start()) << site.Error();
    UseSite(site, "/home/site/www/");

    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> expected = {"step 80", "step 85", "step 86", "step 89", "step 87",
                                               "step 88", "step 81", "step 82", "step 83", "passed",
                                               "step 84", "done 1"};
    EXPECT_EQ(expected, recorder.Lines());
    EXPECT_EQ("http://www.site.test/www/", ToUtf8(engine->GetHTTPURL()));

    // The layout on the server's disk, with the modes the FTP server gave.
    const std::string work = "home/site/www/" + Work();
    EXPECT_TRUE(site.IsDir("home/site/www/shop"));
    EXPECT_EQ(0755, site.Mode("home/site/www/shop"));
    EXPECT_EQ(0755, site.Mode(work));
    EXPECT_EQ(0777, site.Mode(work + "/tmp"));  // "SITE chmod 777" after it was made again
    EXPECT_EQ(0755, site.Mode(work + "/modetestdir"));
    EXPECT_EQ(package.testScript.content, site.Read(work + "/twk-test.php"));
    EXPECT_EQ(package.untarHelper.content, site.Read(work + "/twk-untar.php"));
    EXPECT_EQ((std::vector<std::string>{"modetestdir", "tmp", "twk-test.php", "twk-untar.php"}), site.List(work));

    ServerCaps caps = engine->GetServerCaps();
    EXPECT_TRUE(caps.folderCreated);
    EXPECT_TRUE(caps.fileUploaded);
    EXPECT_TRUE(caps.overwriteWorks);
    EXPECT_TRUE(caps.fileDeleted);
    EXPECT_TRUE(caps.folderRemoved);
    EXPECT_TRUE(caps.chmodTested);
    EXPECT_TRUE(caps.chmodWorks);
    // pure-ftpd takes the quotes as part of the name.
    EXPECT_FALSE(caps.chmodQuoted);
    EXPECT_FALSE(CTransferClient::IsChmodQuoting());
    EXPECT_FALSE(CTransferClient::IsActiveMode());
    EXPECT_TRUE(engine->GetCheckFlag(CInstaller::kCheckTmpFolderMade));
    EXPECT_FALSE(engine->GetDeleteBeforeUpload());

    // Registered for tidy and rollback: the package folder kept, the rest deleted on tidy; the
    // level of the FTP folder that the check made ("www") by its name in the folder above it.
    std::vector<std::string> folders;
    for (const CreatedPath& p : engine->GetCreatedFolders())
        folders.push_back(ToUtf8(p.path) + (p.deleteOnTidy ? " tidy" : " keep"));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ((std::vector<std::string>{"shop keep", Work() + " tidy", Work() + "/modetestdir tidy",
                                        Work() + "/tmp tidy", "www keep"}),
              folders);
    EXPECT_EQ("/home/site", ToUtf8(engine->GetCreatedFolders().at(0).target.GetFTPFolder()));
    std::vector<std::string> files;
    for (const CreatedPath& p : engine->GetCreatedFiles())
        files.push_back(ToUtf8(p.path) + (p.deleteOnTidy ? " tidy" : " keep"));
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{Work() + "/twk-test.php tidy", Work() + "/twk-untar.php tidy"}), files);

    // Task 6 on the address found, with a web-server login set: the PHP answers what it is.
    engine->SetHTTPLogin("webuser", "Http-Secret-5521");
    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    const std::vector<std::string> lines = recorder.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("done 1", lines.front());
    EXPECT_EQ("stepdone 7", lines.back());
    std::vector<std::string> stages = recorder.Lines("stage ");
    const std::vector<std::string> expectedStages = {
        "stage 16", "stage 17", "stage 18", "stage 19", "stage 20", "stage 48", "stage 21", "stage 22",
        "stage 23", "stage 24", "stage 40", "stage 25", "stage 33", "stage 34", "stage 35", "stage 41",
        "stage 36", "stage 49", "stage 50", "stage 37", "stage 38", "stage 39"};
    EXPECT_EQ(expectedStages, stages);

    caps = engine->GetServerCaps();
    const std::string uname = PhpOutput("echo php_uname();");
    EXPECT_EQ(PhpOutput("echo PHP_VERSION;"), caps.phpVersionText);
    EXPECT_EQ(uname, caps.uname);
    EXPECT_EQ(uname.substr(0, uname.find(' ')), caps.systemName);
    EXPECT_EQ(uname.substr(uname.rfind(' ') + 1, 4), caps.machine);
    EXPECT_STREQ("644", caps.fileMode);
    EXPECT_STREQ("755", caps.folderMode);
    EXPECT_EQ("644", CFTPThreadPool::DefaultFileMode);
    EXPECT_EQ("755", CFTPThreadPool::DefaultFolderMode);
    EXPECT_EQ(PhpOutput("echo ini_get(\"extension_dir\");"), caps.extensionDir);
    EXPECT_STREQ("Unknown", caps.serverSoftware);  // PHP's own development server
    EXPECT_FALSE(caps.loadersPresent);
    EXPECT_TRUE(caps.canWrite);
    EXPECT_TRUE(caps.canAppend);
    EXPECT_TRUE(caps.gzip);
    EXPECT_TRUE(caps.extensionDirExists);
    EXPECT_FALSE(caps.cgi);
    EXPECT_FALSE(caps.safeMode);
    EXPECT_EQ(std::stoi(PhpOutput("echo PHP_MAJOR_VERSION;")), caps.phpMajor);
    EXPECT_EQ(std::stoi(PhpOutput("echo PHP_MINOR_VERSION;")), caps.phpMinor);
    EXPECT_EQ(std::stoi(PhpOutput("echo PHP_RELEASE_VERSION;")), caps.phpRelease);
    // The can-append test made the test script writable for everyone first.
    EXPECT_EQ(0666, site.Mode(work + "/twk-test.php"));
    EXPECT_EQ(package.setupScript.content, site.Read(work + "/twk-setup.php"));
    EXPECT_EQ(package.encodedTestFile.content, site.Read(work + "/twk-encoded-test.php"));

    // Neither password reached the run log; the logged addresses are there in their plain form.
    const std::string log = run.LogText();
    EXPECT_EQ(std::string::npos, log.find(site.Password()));
    EXPECT_EQ(std::string::npos, log.find("Http-Secret-5521"));
    EXPECT_EQ(std::string::npos, log.find("webuser"));
    EXPECT_NE(std::string::npos,
              log.find("Config script URL: http://www.site.test/www/" + Work() + "/twk-setup.php\n"));
    EXPECT_NE(std::string::npos, log.find("CHMOD successful - not using quotes for path.\n"));
    EXPECT_NE(std::string::npos, log.find("Server caps id 24 : 1\n"));
}

TEST_F(RemoteSetup, WithoutChmodSupportNothingIsChmodded)
{
    netns::SiteOptions options;
    options.chmod = false;
    netns::Site site(options);
    ASSERT_TRUE(site.Start()) << site.Error();
    UseSite(site, "");

    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_EQ("done 1", recorder.Lines().back());
    EXPECT_EQ("http://www.site.test/", ToUtf8(engine->GetHTTPURL()));
    ServerCaps caps = engine->GetServerCaps();
    EXPECT_TRUE(caps.chmodTested);
    EXPECT_FALSE(caps.chmodWorks);
    EXPECT_EQ(0755, site.Mode(Work() + "/tmp"));

    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    EXPECT_EQ("stepdone 7", recorder.Lines().back());
    EXPECT_FALSE(recorder.Has("stage 24"));
    caps = engine->GetServerCaps();
    EXPECT_FALSE(caps.canAppend);
    EXPECT_EQ(0644, site.Mode(Work() + "/twk-test.php"));
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("Unable to set write permission on tmp directory.\n"));
    EXPECT_EQ(std::string::npos, log.find("Server caps id 24"));
}

// An earlier install in the target: the check stops with the clash; once the user accepted it,
// the next check goes through and, when the package asks for it, removes the old .htaccess and
// nothing else.
TEST_F(RemoteSetup, ClashThenAcceptedRemovesOnlyThePreviousHtaccessWhenAsked)
{
    for (const bool removeHtaccess : {true, false}) {
        SCOPED_TRACE(removeHtaccess ? "package removes .htaccess" : "package keeps .htaccess");
        package.removePreviousHtaccess = removeHtaccess;
        engine->SetCheckFlag(CInstaller::kCheckOverwriteAllowed, false);
        netns::Site site;
        ASSERT_TRUE(site.Start()) << site.Error();
        ASSERT_TRUE(site.MakeDir("www/shop/lib"));
        ASSERT_TRUE(site.WriteFile("www/shop/.htaccess", "Deny from all\n"));
        ASSERT_TRUE(site.WriteFile("www/shop/index.php", "<?php echo 1;"));
        UseSite(site, "www/");

        ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
        const std::vector<std::string> failed = recorder.Lines("failed ");
        ASSERT_EQ(1u, failed.size());
        EXPECT_NE(std::string::npos, failed[0].find(" CAPS:CLASH")) << failed[0];
        EXPECT_FALSE(recorder.Has("step 85"));
        EXPECT_TRUE(engine->GetDeleteBeforeUpload());
        EXPECT_TRUE(site.Exists("www/shop/.htaccess"));

        const size_t logMark = run.LogText().size();
        engine->SetCheckFlag(CInstaller::kCheckOverwriteAllowed, true);
        ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
        EXPECT_TRUE(recorder.Has("passed")) << testing::PrintToString(recorder.Lines());
        EXPECT_TRUE(recorder.Lines("failed ").empty());
        EXPECT_TRUE(engine->GetDeleteBeforeUpload());
        EXPECT_EQ(!removeHtaccess, site.Exists("www/shop/.htaccess"));
        EXPECT_TRUE(site.Exists("www/shop/index.php"));
        EXPECT_TRUE(site.IsDir("www/shop/lib"));
        const std::string log = run.LogText();
        EXPECT_EQ(removeHtaccess, log.find("Removing previous .htaccess\n", logMark) != std::string::npos);
        EXPECT_NE(std::string::npos, log.find("Install target clash. Prompting whether to continue.\n"));
    }
}

// A folder typed with backslashes and a blank: the same folder over FTP and on the web, the
// blank encoded in the requests and kept in the stored address.
TEST_F(RemoteSetup, FolderWithBackslashesAndABlank)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    UseSite(site, "\\my site\\");
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_EQ("done 1", recorder.Lines().back()) << testing::PrintToString(recorder.Lines());
    EXPECT_EQ("http://www.site.test/my site/", ToUtf8(engine->GetHTTPURL()));
    EXPECT_TRUE(site.IsDir("my site/" + Work() + "/tmp"));
    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    EXPECT_EQ("stepdone 7", recorder.Lines().back());
    EXPECT_STRNE("", engine->GetServerCaps().phpVersionText);
}

// Folder names that an address must escape: the search finds the web address of an FTP folder
// with a blank and "#" in it, of a Latin-1 folder, and of one with "%" in its name, and the web
// test and the probe then reach the helper scripts below a package folder with "#" and "&".
TEST_F(RemoteSetup, FolderNamesReachTheWebServerAsTheNamesTheyAre)
{
    struct Case {
        std::string ftpFolder;  // the server's bytes
        std::string packageFolder;
        std::string found;      // the web address stored, as bytes
    };
    const std::vector<Case> cases = {
        {"my site #1/", "shop", "http://www.site.test/my site #1/"},
        {"caf\xe9/", "a#1&b", "http://www.site.test/caf\xe9/"},
        {"100%25 off/", "x?y", "http://www.site.test/100%2525 off/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftpFolder);
        netns::Site site;
        ASSERT_TRUE(site.Start()) << site.Error();
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetRemoteInstall(true);
        engine->SetPackageFolder(FromUtf8(c.packageFolder));
        UseSite(site, FromBytes(c.ftpFolder));
        ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
        EXPECT_EQ("done 1", recorder.Lines().back()) << testing::PrintToString(recorder.Lines());
        EXPECT_EQ(c.found, ToUtf8(engine->GetHTTPURL()));
        const std::string work = c.ftpFolder + c.packageFolder + "/" + ToUtf8(engine->GetWorkDirName());
        EXPECT_TRUE(site.IsDir(work + "/tmp")) << work;
        ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
        EXPECT_EQ("stepdone 7", recorder.Lines().back());
        EXPECT_STRNE("", engine->GetServerCaps().phpVersionText);
        engine->SetListener(nullptr);
        engine.reset();
    }
}

TEST_F(RemoteSetup, WebServerDownEndsWithoutAnAddress)
{
    netns::SiteOptions options;
    options.web = false;
    netns::Site site(options);
    ASSERT_TRUE(site.Start()) << site.Error();
    UseSite(site, "www/");
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> lines = recorder.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("passed", lines[lines.size() - 3]);
    EXPECT_EQ("step 84", lines[lines.size() - 2]);
    EXPECT_EQ("done 0", lines.back());
    EXPECT_EQ("http://", ToUtf8(engine->GetHTTPURL()));
}

// The account page cancels the check when the web-address search takes too long: the cancel
// returns at once, the search ends within a second and a half without trying another folder,
// reports nothing more and leaves the web address as it was.
TEST_F(RemoteSetup, CancelDuringTheWebAddressSearchEndsItPromptly)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    UseSite(site, "/a/b/c/d/");
    package.testScript.content = "<?php sleep(1); http_response_code(404); echo 'slow';";
    recorder.Clear();
    engine->SetListener(&recorder);
    ASSERT_TRUE(engine->StartSetupCheck(&recorder));
    ASSERT_TRUE(recorder.WaitFor("step 84"));
    const auto cancelled = std::chrono::steady_clock::now();
    engine->CancelTask();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
    const size_t reportsAtCancel = recorder.Lines().size();
    ASSERT_TRUE(engine->WaitTasksEnded(std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(1500));
    EXPECT_EQ(recorder.Lines().size(), reportsAtCancel);
    EXPECT_EQ("http://", ToUtf8(engine->GetHTTPURL()));
}

TEST_F(RemoteSetup, WrongPasswordFailsTheLoginTest)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    engine->SetFTPAccount(netns::kFtpHost, "www/", site.User(), "not-the-password");
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> failed = recorder.Lines("failed ");
    ASSERT_EQ(1u, failed.size());
    EXPECT_EQ(std::string::npos, failed[0].find("CAPS:")) << failed[0];
    EXPECT_NE(std::string::npos, failed[0].find(" 10 ")) << failed[0];  // password incorrect
    EXPECT_FALSE(site.Exists("www"));
}

// A local install builds the same layout in the local folder and never tests FTP or searches
// the web.
TEST_F(RemoteSetup, LocalInstallBuildsTheLayoutInTheLocalFolder)
{
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(run.LocalFolder());
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_EQ((std::vector<std::string>{"step 81", "step 82", "step 83", "passed", "done 0"}), recorder.Lines());
    const std::string work = run.LocalFolder() + "/" + Work();
    EXPECT_TRUE(std::filesystem::is_directory(work + "/tmp"));
    EXPECT_EQ(package.testScript.content, remotetest::ReadSource("tests/php/twk-test.php"));
    std::ifstream in(work + "/twk-test.php", std::ios::binary);
    std::ostringstream got;
    got << in.rdbuf();
    EXPECT_EQ(package.testScript.content, got.str());
    EXPECT_TRUE(std::filesystem::exists(work + "/twk-untar.php"));
    EXPECT_FALSE(std::filesystem::exists(work + "/modetestdir"));
    EXPECT_TRUE(engine->GetCheckFlag(CInstaller::kCheckTmpFolderMade));

    // An existing package folder is kept and not registered; a folder that cannot be made is
    // reported with the system's reason.
    engine->NewWorkDirName();
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_TRUE(recorder.Has("done 0"));
    engine->SetLocalFolder(run.LocalFolder() + "/no/such/folder");
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> failed = recorder.Lines("failed ");
    ASSERT_EQ(1u, failed.size());
    EXPECT_NE(std::string::npos, failed[0].find("create the package folder:\nNo such file or directory")) << failed[0];
}

// ---- The fake server: what pure-ftpd cannot show.

rig::FakeFtpOptions FakeOptions()
{
    rig::FakeFtpOptions options;
    options.entryPath = "/";
    options.folders = {"/www"};
    return options;
}

TEST_F(RemoteSetup, FolderDifferingOnlyInCaseIsAClash)
{
    rig::FakeFtpOptions options = FakeOptions();
    options.caseInsensitive = true;
    options.folders = {"/www", "/www/Shop"};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    UseFake(fake, "www/", options);

    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> failed = recorder.Lines("failed ");
    ASSERT_EQ(1u, failed.size());
    EXPECT_NE(std::string::npos, failed[0].find(" CAPS:CLASH")) << failed[0];
    EXPECT_TRUE(engine->GetDeleteBeforeUpload());
    EXPECT_GE(fake.Count("LIST"), 1);
    EXPECT_EQ(0, fake.Count("MKD"));

    // Accepted: no login test, no clash test, and the check goes through. The only listings
    // are the size checks of the helpers it uploads, one for each.
    fake.ClearLog();
    engine->SetCheckFlag(CInstaller::kCheckOverwriteAllowed, true);
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_TRUE(recorder.Has("passed"));
    EXPECT_EQ(fake.Count("STOR"), fake.Count("LIST"));
    EXPECT_TRUE(fake.HasFolder("/www/Shop/" + ToUtf8(engine->GetWorkDirName())) ||
                fake.HasFolder("/www/shop/" + ToUtf8(engine->GetWorkDirName())));
}

TEST_F(RemoteSetup, ChmodQuotingFollowsWhatTheServerAccepts)
{
    for (const bool quotedAccepted : {true, false}) {
        SCOPED_TRACE(quotedAccepted ? "quoted accepted" : "quoted refused");
        remotetest::ResetTransferSwitches();
        engine->ResetServerCaps();
        engine->NewWorkDirName();
        rig::FakeFtpOptions options = FakeOptions();
        options.chmodQuotedAccepted = quotedAccepted;
        rig::FakeFtp fake(options);
        ASSERT_TRUE(fake.Running());
        UseFake(fake, "www/", options);

        ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
        EXPECT_TRUE(recorder.Has("passed"));
        const ServerCaps caps = engine->GetServerCaps();
        EXPECT_TRUE(caps.chmodWorks);
        EXPECT_EQ(quotedAccepted, caps.chmodQuoted);
        EXPECT_EQ(quotedAccepted, CTransferClient::IsChmodQuoting());
        const std::string tmp = "www/" + Work() + "/tmp";
        std::vector<std::string> sites;
        for (const rig::FakeCommand& c : fake.Commands("SITE"))
            sites.push_back(c.argument);
        // Each pass over the work folders ends with "SITE chmod 777" in the form that worked.
        const std::string good = quotedAccepted ? "chmod 777 \"" + Work() + "/tmp\"" : "chmod 777 " + Work() + "/tmp";
        ASSERT_FALSE(sites.empty());
        EXPECT_EQ(good, sites.back());
        EXPECT_TRUE(fake.HasFolder("/" + tmp));
    }
}

// A server that keeps only the first bytes of a helper and still answers 226: each helper is
// size-checked after its upload as the package's files are, sent again once, then refused with
// its name (never blamed on the connection).
TEST_F(RemoteSetup, AHelperStoredShortIsSentAgainThenRefusedWithItsName)
{
    for (const std::string& name : {package.testScript.name, package.untarHelper.name}) {
        SCOPED_TRACE(name);
        remotetest::ResetTransferSwitches();
        engine->ResetServerCaps();
        engine->NewWorkDirName();
        rig::FakeFtpOptions options = FakeOptions();
        options.rules = {rig::FakeRule("STOR", "SHORT 10", name)};
        rig::FakeFtp fake(options);
        ASSERT_TRUE(fake.Running());
        UseFake(fake, "www/", options);

        ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
        const std::vector<std::string> failed = recorder.Lines("failed ");
        ASSERT_EQ(1u, failed.size()) << testing::PrintToString(recorder.Lines());
        EXPECT_NE(std::string::npos, failed[0].find("The FTP server answered but kept the helper file '" + name +
                                                    "' short: it holds 10 of its"))
            << failed[0];
        EXPECT_EQ(std::string::npos, failed[0].find("connect")) << failed[0];
        int sends = 0;
        for (const rig::FakeCommand& c : fake.Commands("STOR"))
            sends += c.argument.find(name) != std::string::npos ? 1 : 0;
        EXPECT_EQ(2, sends);
    }
}

// An FTP server whose greeting is a line that never ends: the check ends at the reply line's
// bound with a box that says so (not a firewall, not a refused connection), and the run log
// names the cause.
TEST_F(RemoteSetup, AnFtpReplyThatNeverEndsIsNamedInTheBoxAndTheLog)
{
    const int port = rig::FreePort();
    rig::TempFolder peerFolder("tw-line-peer");
    rig::Process peer;
    ASSERT_TRUE(peer.Start({"python3", std::string(TW_SOURCE_DIR) + "/tests/rig/hostile_peer.py", "line", "--port",
                            std::to_string(port)},
                           peerFolder / "peer.log"));
    ASSERT_TRUE(rig::WaitForPort(port, 10000));
    engine->SetFTPAccount("127.0.0.1", "www/", "u", "p");
    engine->SetFTPPort(port);

    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    const std::vector<std::string> failed = recorder.Lines("failed ");
    ASSERT_EQ(1u, failed.size()) << testing::PrintToString(recorder.Lines());
    EXPECT_NE(std::string::npos, failed[0].find("The FTP server's reply did not end.")) << failed[0];
    EXPECT_EQ(std::string::npos, failed[0].find("firewall")) << failed[0];
    EXPECT_NE(std::string::npos, run.LogText().find("FTP account check failed (transfer result 1002)"))
        << run.LogText();
}

TEST_F(RemoteSetup, RefusedPassiveDataPortsSwitchToActiveModeForTheRun)
{
    rig::FakeFtpOptions options = FakeOptions();
    options.rules = {{"EPSV", "DEADPORT"}, {"PASV", "DEADPORT"}};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    UseFake(fake, "www/", options);

    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_TRUE(recorder.Has("passed")) << testing::PrintToString(recorder.Lines());
    EXPECT_TRUE(CTransferClient::IsActiveMode());
    EXPECT_TRUE(engine->GetServerCaps().fileUploaded);
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("Unable to connect. Firewall problem? Switching mode\n"));
    EXPECT_EQ(std::string::npos, log.find("Increasing timeout"));

    // After the first active-mode transfer no passive request follows.
    const std::vector<rig::FakeCommand> commands = fake.Commands();
    size_t firstActive = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].verb == "EPRT" || commands[i].verb == "PORT") {
            firstActive = i;
            break;
        }
    ASSERT_LT(firstActive, commands.size());
    for (size_t i = firstActive; i < commands.size(); ++i)
        EXPECT_TRUE(commands[i].verb != "EPSV" && commands[i].verb != "PASV") << i << " " << commands[i].verb;
    EXPECT_TRUE(fake.HasFile("/www/" + Work() + "/twk-test.php"));
    EXPECT_TRUE(fake.HasFile("/www/" + Work() + "/twk-untar.php"));
}

}  // namespace

TWK_NETNS_TEST_MAIN()
