// Tasks 8 and 9: the configuration files read from where the application was installed, edited
// and saved back, over FTP (the rig's pure-ftpd) and in a local folder. Assertions look at the
// files on disk, their bytes and modes, not only at the reports.
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "RemoteSetupSupport.h"
#include "rig/Rig.h"

using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

// Latin-1 bytes that are not valid UTF-8.
const std::string kLatin1 = std::string("name=Caf\xE9 M\xFCller\r\nsign=\xA7\r\n");

// Runs one task through a starter and waits (bounded) for its end.
bool RunTask(CInstaller& engine, Recorder& recorder, const std::function<bool(CInstaller&)>& start)
{
    recorder.Clear();
    engine.SetListener(&recorder);
    if (!start(engine))
        return false;
    const bool ended = recorder.WaitEnd(std::chrono::seconds(60));
    const bool gone = engine.WaitTasksEnded(std::chrono::seconds(60));
    engine.SetListener(nullptr);
    return ended && gone;
}

bool Retrieve(CInstaller& engine, Recorder& recorder)
{
    return RunTask(engine, recorder, [](CInstaller& e) { return e.StartRetrieveConfigFiles(); });
}

bool Save(CInstaller& engine, Recorder& recorder, const std::vector<wxString>& texts)
{
    return RunTask(engine, recorder, [&](CInstaller& e) { return e.StartSaveConfigFiles(texts); });
}

int ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigFiles : public testing::Test {
protected:
    void SetUp() override
    {
        remotetest::ResetTransferSwitches();
        // As the setup check finds it for pure-ftpd: paths in "SITE chmod" go without quotes.
        CTransferClient::SetChmodQuoting(false);
        package.name = "Sample Shop";
        package.configFiles = {{"config.php", ""}, {"inc\\db.php", ""}, {"latin.ini", ""}};
        package.configPermissions = {"600", "", "640"};
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetPackageFolder("shop");
    }
    void TearDown() override
    {
        remotetest::ResetTransferSwitches();
        if (engine)
            engine->SetListener(nullptr);
        engine.reset();
    }

    std::vector<std::string> Contents() const
    {
        std::vector<std::string> out;
        for (const PackageFile& f : package.configFiles)
            out.push_back(f.content);
        return out;
    }

    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
};

// The edited texts of a round trip: the first two changed, the Latin-1 file as it was shown.
std::vector<wxString> EditedTexts()
{
    return {FromUtf8("<?php $db = 'shop'; // ändert\n"), FromUtf8("<?php $host = 'db.local';\n"), FromUtf8(kLatin1)};
}

}  // namespace

TEST_F(ConfigFiles, RoundTripOverFTP)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("shop/inc"));
    ASSERT_TRUE(ftp.PutFolder("shop"));
    ASSERT_TRUE(ftp.PutFile("shop/config.php", "<?php $db = 'old';\n"));
    ASSERT_TRUE(ftp.PutFile("shop/inc/db.php", std::string("<?php $host = 'x';\n\0tail", 24)));
    ASSERT_TRUE(ftp.PutFile("shop/latin.ini", kLatin1));
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    engine->SetFTPPort(ftp.Port());

    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 9"}, recorder.Lines());
    // The name written with "\\" was read from inc/db.php; a text ends at its first zero byte.
    EXPECT_EQ((std::vector<std::string>{"<?php $db = 'old';\n", "<?php $host = 'x';\n", kLatin1}), Contents());

    ASSERT_TRUE(Save(*engine, recorder, EditedTexts()));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10"}, recorder.Lines());
    EXPECT_EQ("<?php $db = 'shop'; // \xC3\xA4ndert\n", rig::ReadFile(ftp.HomePath("shop/config.php")));
    EXPECT_EQ("<?php $host = 'db.local';\n", rig::ReadFile(ftp.HomePath("shop/inc/db.php")));
    EXPECT_FALSE(rig::PathExists(ftp.HomePath("shop/inc\\db.php")));
    // Byte for byte, although it is not UTF-8.
    EXPECT_EQ(kLatin1, rig::ReadFile(ftp.HomePath("shop/latin.ini")));
    // The package's permissions, one per file; an empty one leaves that file alone.
    EXPECT_EQ(0600, rig::FileMode(ftp.HomePath("shop/config.php")));
    EXPECT_EQ(0644, rig::FileMode(ftp.HomePath("shop/inc/db.php")));
    EXPECT_EQ(0640, rig::FileMode(ftp.HomePath("shop/latin.ini")));

    for (PackageFile& f : package.configFiles)
        f.content.clear();
    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 9"}, recorder.Lines());
    EXPECT_EQ((std::vector<std::string>{"<?php $db = 'shop'; // \xC3\xA4ndert\n", "<?php $host = 'db.local';\n", kLatin1}),
              Contents());

    // An edited Latin-1 text goes back in Latin-1.
    std::vector<wxString> texts = EditedTexts();
    texts[2] = FromUtf8(kLatin1) + wxString(wxUniChar(0xE8)) + "\r\n";
    ASSERT_TRUE(Save(*engine, recorder, texts));
    EXPECT_EQ(kLatin1 + "\xE8\r\n", rig::ReadFile(ftp.HomePath("shop/latin.ini")));

    // The password never reached the log.
    EXPECT_EQ(std::string::npos, run.LogText().find(ftp.Password()));
}

TEST_F(ConfigFiles, PermissionsNeedOneTextPerFile)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("shop/inc"));
    ASSERT_TRUE(ftp.PutFolder("shop"));
    ASSERT_TRUE(ftp.PutFile("shop/config.php", "a"));
    ASSERT_TRUE(ftp.PutFile("shop/inc/db.php", "b"));
    ASSERT_TRUE(ftp.PutFile("shop/latin.ini", "c"));
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    engine->SetFTPPort(ftp.Port());
    package.configPermissions = {"600", "640"};  // two permissions for three files

    ASSERT_TRUE(Save(*engine, recorder, {"x", "y", "z"}));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10"}, recorder.Lines());
    EXPECT_EQ("x", rig::ReadFile(ftp.HomePath("shop/config.php")));
    EXPECT_EQ(0644, rig::FileMode(ftp.HomePath("shop/config.php")));
    EXPECT_EQ(0644, rig::FileMode(ftp.HomePath("shop/latin.ini")));
}

TEST_F(ConfigFiles, RefusedLoginAsksForThePassword)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("shop"));
    ASSERT_TRUE(ftp.PutFile("shop/config.php", "kept"));
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), "not-the-password");
    engine->SetFTPPort(ftp.Port());

    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"message 243 "}, recorder.Lines());
    ASSERT_TRUE(Save(*engine, recorder, {"x", "y", "z"}));
    EXPECT_EQ(std::vector<std::string>{"message 242 "}, recorder.Lines());
    EXPECT_EQ("kept", rig::ReadFile(ftp.HomePath("shop/config.php")));
    EXPECT_EQ(std::string::npos, run.LogText().find("not-the-password"));
}

TEST_F(ConfigFiles, RetrievalFailuresSayWhatIsMissing)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    engine->SetFTPPort(ftp.Port());

    // No package folder at all.
    ASSERT_TRUE(Retrieve(*engine, recorder));
    ASSERT_EQ(1u, recorder.Lines().size());
    EXPECT_EQ("message 9 The package folder 'shop'\ncould not be found on the FTP server.\n\nIt may be necessary to "
              "reinstall the application.",
              recorder.Lines()[0]);

    // The folder is there, the first file is not.
    ASSERT_TRUE(ftp.PutFolder("shop"));
    ASSERT_TRUE(Retrieve(*engine, recorder));
    ASSERT_EQ(1u, recorder.Lines().size());
    EXPECT_EQ(0u, recorder.Lines()[0].rfind("message 9 An error occured while retrieving the configuration files:\n", 0))
        << recorder.Lines()[0];

    // Files read before the failing one keep their new texts.
    ASSERT_TRUE(ftp.PutFile("shop/config.php", "first"));
    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ("first", package.configFiles[0].content);
    EXPECT_EQ("", package.configFiles[1].content);
}

TEST_F(ConfigFiles, RoundTripInTheLocalFolder)
{
    const std::string local = run.LocalFolder();
    ASSERT_TRUE(rig::MakeFolders(local + "/shop/inc"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/config.php", "<?php $db = 'old';\n"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/inc/db.php", "<?php $host = 'x';\n"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/latin.ini", kLatin1));
    ::chmod((local + "/shop/config.php").c_str(), 0640);
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));

    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 9"}, recorder.Lines());
    EXPECT_EQ((std::vector<std::string>{"<?php $db = 'old';\n", "<?php $host = 'x';\n", kLatin1}), Contents());

    ASSERT_TRUE(Save(*engine, recorder, EditedTexts()));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10"}, recorder.Lines());
    EXPECT_EQ("<?php $db = 'shop'; // \xC3\xA4ndert\n", rig::ReadFile(local + "/shop/config.php"));
    EXPECT_EQ("<?php $host = 'db.local';\n", rig::ReadFile(local + "/shop/inc/db.php"));
    EXPECT_EQ(kLatin1, rig::ReadFile(local + "/shop/latin.ini"));
    // Local files keep their own modes (no permission change), and nothing is left beside them.
    EXPECT_EQ(0640, ModeOf(local + "/shop/config.php"));
    EXPECT_EQ((std::vector<std::string>{"config.php", "inc", "latin.ini"}), Names(local + "/shop"));

    for (PackageFile& f : package.configFiles)
        f.content.clear();
    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ((std::vector<std::string>{"<?php $db = 'shop'; // \xC3\xA4ndert\n", "<?php $host = 'db.local';\n", kLatin1}),
              Contents());
}

TEST_F(ConfigFiles, LocalFailures)
{
    const std::string local = run.LocalFolder();
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));

    // A missing file.
    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"message 9 Configuration file not found at:\n" + local + "/shop/config.php"},
              recorder.Lines());

    // Saving where the folder does not exist.
    ASSERT_TRUE(Save(*engine, recorder, {"x", "y", "z"}));
    EXPECT_EQ(std::vector<std::string>{"message 10 Unable to open configuration file for writing at:\n" + local +
                                       "/shop/config.php"},
              recorder.Lines());

    // Fewer texts than files: nothing is written, and the report says why.
    ASSERT_TRUE(rig::MakeFolders(local + "/shop/inc"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/config.php", "kept"));
    ASSERT_TRUE(Save(*engine, recorder, {"x", "y"}));
    ASSERT_EQ(1u, recorder.Lines().size());
    EXPECT_EQ(0u, recorder.Lines()[0].rfind("message 10 There was an error saving the configuration files:\n2 edited", 0))
        << recorder.Lines()[0];
    EXPECT_EQ("kept", rig::ReadFile(local + "/shop/config.php"));
}

TEST_F(ConfigFiles, ShortLocalWriteIsReportedAndKeepsTheOldFile)
{
    const std::string local = run.LocalFolder();
    ASSERT_TRUE(rig::MakeFolders(local + "/shop/inc"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/config.php", "old config"));
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));
    package.configFiles.resize(1);
    package.configPermissions.clear();

    // Writes past 4096 bytes fail (EFBIG) while the limit holds.
    struct rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool ran = Save(*engine, recorder, {wxString(wxUniChar('x'), 10000)});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ran);

    ASSERT_EQ(1u, recorder.Lines().size());
    EXPECT_EQ(0u, recorder.Lines()[0].rfind("message 10 There was an error saving the configuration files:\n" + local +
                                                "/shop/config.php\n",
                                            0))
        << recorder.Lines()[0];
    EXPECT_EQ("old config", rig::ReadFile(local + "/shop/config.php"));
    // The half-written copy is gone.
    EXPECT_EQ((std::vector<std::string>{"config.php", "inc"}), Names(local + "/shop"));
}

TEST_F(ConfigFiles, NamesThatLeaveTheInstallFolderAreRefused)
{
    const std::string local = run.LocalFolder();
    ASSERT_TRUE(rig::MakeFolders(local + "/shop"));
    ASSERT_TRUE(rig::WriteFile(local + "/outside.php", "outside"));
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));
    for (const char* name : {"../outside.php", "..\\outside.php", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        package.configFiles = {{name, ""}};
        package.configPermissions.clear();
        ASSERT_TRUE(Retrieve(*engine, recorder));
        EXPECT_EQ(std::vector<std::string>{std::string("message 9 The configuration file name is not valid:\n") + name},
                  recorder.Lines());
        EXPECT_EQ("", package.configFiles[0].content);
        ASSERT_TRUE(Save(*engine, recorder, {"overwritten"}));
        EXPECT_EQ(std::vector<std::string>{std::string("message 10 The configuration file name is not valid:\n") + name},
                  recorder.Lines());
        EXPECT_EQ("outside", rig::ReadFile(local + "/outside.php"));
    }
}

TEST_F(ConfigFiles, WithoutConfigurationFilesBothTasksAreDoneAtOnce)
{
    package.configFiles.clear();
    package.configPermissions.clear();
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", "u", "p");
    engine->SetFTPPort(1);  // nothing listens: no request may be made
    ASSERT_TRUE(Retrieve(*engine, recorder));
    EXPECT_EQ(std::vector<std::string>{"stepdone 9"}, recorder.Lines());
    ASSERT_TRUE(Save(*engine, recorder, {}));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10"}, recorder.Lines());
}

// A Configure run makes no setup check, so the "SITE chmod" form is not known when it saves: it
// is learned on the first mode change (quoted, then plain), and the listed mode is set on each
// of the rig's servers.
template <class Server>
void SaveSetsTheListedMode(CInstaller& engine, Recorder& recorder, CPackage& package, Server& ftp)
{
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("shop"));
    ASSERT_TRUE(ftp.PutFolder("shop/inc"));
    ASSERT_TRUE(ftp.PutFile("shop/config.php", "a"));
    ASSERT_TRUE(ftp.PutFile("shop/inc/db.php", "b"));
    ASSERT_TRUE(ftp.PutFile("shop/latin.ini", "c"));
    engine.SetRemoteInstall(true);
    engine.SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    engine.SetFTPPort(ftp.Port());
    package.configPermissions = {"666", "", "640"};
    CTransferClient::ForgetChmodQuoting();

    ASSERT_TRUE(Save(engine, recorder, {"x", "y", "z"}));
    EXPECT_EQ(std::vector<std::string>{"stepdone 10"}, recorder.Lines());
    EXPECT_EQ(0666, rig::FileMode(ftp.HomePath("shop/config.php")));
    EXPECT_EQ(0644, rig::FileMode(ftp.HomePath("shop/inc/db.php")));
    EXPECT_EQ(0640, rig::FileMode(ftp.HomePath("shop/latin.ini")));
    EXPECT_TRUE(CTransferClient::IsChmodQuotingKnown());
}

TEST_F(ConfigFiles, AConfigureSaveLearnsTheChmodFormAndSetsTheListedModeOnPureFtpd)
{
    rig::PureFtpd ftp;
    SaveSetsTheListedMode(*engine, recorder, package, ftp);
}

TEST_F(ConfigFiles, AConfigureSaveLearnsTheChmodFormAndSetsTheListedModeOnVsftpd)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    rig::Vsftpd ftp;
    SaveSetsTheListedMode(*engine, recorder, package, ftp);
    // vsftpd takes the quotes as part of the name: the plain form is the one that worked.
    EXPECT_FALSE(CTransferClient::IsChmodQuoting());
}

// A server that refuses both forms: every file is saved, and the refusal is logged and reported
// to the tool, the file's row with its mode, then the save with the file, the mode and the
// server's reply.
TEST_F(ConfigFiles, AModeChangeRefusedInBothFormsIsReportedNotDropped)
{
    rig::FakeFtpOptions options;
    options.folders = {"/home/web/shop", "/home/web/shop/inc"};
    options.files = {{"/home/web/shop/config.php", "a"}};
    options.rules = {rig::FakeRule("SITE", "550 SITE CHMOD command failed.")};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    engine->SetRemoteInstall(true);
    engine->SetFTPAccount("127.0.0.1", "", FromUtf8(options.user), FromUtf8(options.password));
    engine->SetFTPPort(fake.Port());
    package.configPermissions = {"666", "", ""};
    CTransferClient::ForgetChmodQuoting();

    ASSERT_TRUE(Save(*engine, recorder, {"x", "y", "z"}));
    const std::vector<std::string> lines = recorder.Lines();
    ASSERT_EQ(2u, lines.size()) << testing::PrintToString(lines);
    // The file's own report (for its row in the tool), then the save's.
    EXPECT_EQ(lines[0], "message 244 666");
    EXPECT_EQ(lines[1], "message 10 The configuration file 'shop/config.php' was saved, but the FTP server refused "
                        "to set its mode to 666:\n550 SITE CHMOD command failed.");
    // Both forms were tried, and every file was saved all the same.
    std::vector<std::string> sites;
    for (const rig::FakeCommand& c : fake.Commands("SITE"))
        sites.push_back(c.argument);
    EXPECT_EQ(sites, (std::vector<std::string>{"chmod 666 \"shop/config.php\"", "chmod 666 shop/config.php"}));
    EXPECT_EQ("x", fake.FileContents("/home/web/shop/config.php"));
    EXPECT_EQ("z", fake.FileContents("/home/web/shop/latin.ini"));
    EXPECT_NE(std::string::npos, run.LogText().find("refused to set its mode to 666"));
    EXPECT_FALSE(CTransferClient::IsChmodQuotingKnown());
}
