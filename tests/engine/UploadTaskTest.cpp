// Task 0: the package uploaded to the rig's pure-ftpd through the pool, then its permissions set
// when the server takes "SITE chmod"; an unknown package format uploads nothing and succeeds;
// a package with an unsafe entry name sends nothing at all; a file that was on the server and
// cannot be moved aside stops the upload with the cause of the failed move.
#include <gtest/gtest.h>

#include "engine/PackageWalk.h"
#include "records/RunLog.h"
#include "tests/engine/UploadTaskSupport.h"
#include "tests/platform/ScopedEnv.h"
#include "upload/FTPThreadPool.h"

using namespace uploadtest;
using pooltest::TreeFile;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

void UseAccount(CInstaller& engine, int port, const std::string& user, const std::string& password,
                const std::string& folder = "")
{
    engine.SetRemoteInstall(true);
    engine.SetFTPAccount("127.0.0.1", FromUtf8(folder), FromUtf8(user), FromUtf8(password));
    engine.SetFTPPort(port);
}

std::string BuildInstaller(Installation& inst, const std::string& name, const std::string& sectionB)
{
    const std::string installer = inst.dir / name;
    EXPECT_EQ(rig::RunCommand({pooltest::Python(), std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                               installer, "--build-dir", TW_BINARY_DIR, "--section-a", inst.dir / "manifest.store",
                               "--section-b", sectionB, "--docs", inst.dir / "docs"}),
              0);
    return installer;
}

}  // namespace

// The package is read through at Install, or ahead (as once the account is checked) with its
// files queued; a reading ahead queued for another package folder is not used.
class UploadTaskReading : public ::testing::TestWithParam<const char*> {};

TEST_P(UploadTaskReading, TreeArrivesAndPermissionsAreSet)
{
    pooltest::Watchdog dog(90);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    UseAccount(*inst.engine, ftp.Port(), ftp.User(), ftp.Password());
    const std::string reading = GetParam();
    if (reading != "at Install") {
        const wxString folder = inst.engine->GetPackageFolder();
        if (reading == "ahead for another folder")
            inst.engine->SetPackageFolder("elsewhere");
        inst.engine->StartUploadWalk();
        PackageWalkSummary summary;
        ASSERT_TRUE(inst.engine->PackageWalkResult(nullptr, &summary));
        inst.engine->SetPackageFolder(folder);
    }
    ServerCaps caps = inst.engine->GetServerCaps();
    caps.chmodWorks = true;
    inst.engine->SetServerCaps(caps);
    inst.engine->SetConnectionCount(3);
    CTransferClient::SetChmodQuoting(false);
    CFTPThreadPool::DefaultFileMode = "644";
    CFTPThreadPool::DefaultFolderMode = "755";
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
    CTransferClient::SetChmodQuoting(true);
    CFTPThreadPool::DefaultFileMode.clear();
    CFTPThreadPool::DefaultFolderMode.clear();

    EXPECT_TRUE(listener.Lines("message").empty()) << listener.Lines("message")[0].text;
    ASSERT_EQ(listener.Lines("done").size(), 1u);
    EXPECT_EQ(listener.Lines("done")[0].code, stepdone::kUploaded);
    bool permissionStage = false;
    for (const Line& l : listener.Lines("stage"))
        permissionStage = permissionStage || l.code == stage::kSetPermissions;
    EXPECT_TRUE(permissionStage);
    EXPECT_EQ(pooltest::ReadTree(ftp.Home()), pooltest::Expected("shop", pooltest::StandardTree()));
    for (const TreeFile& f : pooltest::StandardTree())
        EXPECT_EQ(rig::FileMode(ftp.HomePath("shop/" + f.path)), f.mode) << f.path;
    EXPECT_EQ(inst.engine->GetPackageFiles(), 8);
    // Progress of the upload reached the window through the engine's adapter.
    EXPECT_FALSE(listener.Lines("progress").empty());
    std::vector<RunLogEntry> entries;
    inst.engine->GetRunLog()->GetItems(CRunLog::kRemote, &entries);
    EXPECT_EQ(entries.size(), 12u);  // 4 folders and 8 files
    wxString log;
    ASSERT_TRUE(inst.engine->GetRunLog()->ReadAll(&log));
    EXPECT_EQ(log.Contains("read through ahead"), reading == "ahead") << ToUtf8(log);
}

INSTANTIATE_TEST_SUITE_P(Readings, UploadTaskReading,
                         ::testing::Values("at Install", "ahead", "ahead for another folder"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST(UploadTask, UnknownFormatUploadsNothingAndSaysSo)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    rig::WriteFile(inst.dir / "junk.bin", "this is not an archive");
    const std::string installer = BuildInstaller(inst, "junk-setup.bin", inst.dir / "junk.bin");
    CPackageLocator locator(installer);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
    ASSERT_EQ(engine.GetPackageFormat(), 0);
    UseAccount(engine, 1, "u", "p");
    Listener listener;
    engine.SetListener(&listener);
    ASSERT_TRUE(engine.StartUpload());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    engine.SetListener(nullptr);
    // Nothing reached the server, so the upload must not report itself done.
    EXPECT_TRUE(listener.Lines("done").empty());
    const auto messages = listener.Lines("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, msgcode::kPackageOpenFailed);
    EXPECT_NE(messages[0].text.find("could not be read"), std::string::npos) << messages[0].text;
}

TEST(UploadTask, UnsafePackageFolderSendsNothing)
{
    pooltest::Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    CPackageLocator locator(inst.installer);
    ASSERT_TRUE(locator.ReadTrailer());
    for (const char* folder : {"..", "../up", "/srv/www", "shop/../../etc"}) {
        SCOPED_TRACE(folder);
        CPackage package;
        CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), inst.installer.c_str(), "1", "0", "");
        UseAccount(engine, fake.Port(), "u", "p");
        engine.SetPackageFolder(folder);
        Listener listener;
        engine.SetListener(&listener);
        ASSERT_TRUE(engine.StartUpload());
        ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
        engine.SetListener(nullptr);
        const auto messages = listener.Lines("message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].code, msgcode::kPackageOpenFailed);
        EXPECT_NE(messages[0].text.find("package folder name is not valid"), std::string::npos) << messages[0].text;
        EXPECT_TRUE(listener.Lines("done").empty());
    }
    EXPECT_EQ(fake.Connections(), 0);
}

TEST(UploadTask, UnsafeEntryNameSendsNothing)
{
    pooltest::Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    const char* script = R"PY(
import sys, tarfile, io
with tarfile.open(sys.argv[1], 'w:gz') as t:
    for name, data in [('top/ok.txt', b'fine'), ('/etc/evil.txt', b'evil')]:
        ti = tarfile.TarInfo(name); ti.size = len(data); t.addfile(ti, io.BytesIO(data))
)PY";
    ASSERT_EQ(rig::RunCommand({pooltest::Python(), "-c", script, inst.dir / "evil.tgz"}), 0);
    const std::string installer = BuildInstaller(inst, "evil-setup.bin", inst.dir / "evil.tgz");
    CPackageLocator locator(installer);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
    UseAccount(engine, fake.Port(), "u", "p");
    Listener listener;
    engine.SetListener(&listener);
    ASSERT_TRUE(engine.StartUpload());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    engine.SetListener(nullptr);
    const auto messages = listener.Lines("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, msgcode::kPackageOpenFailed);
    EXPECT_NE(messages[0].text.find("/etc/evil.txt"), std::string::npos) << messages[0].text;
    EXPECT_TRUE(listener.Lines("done").empty());
    EXPECT_EQ(fake.Count("STOR"), 0);
    EXPECT_EQ(fake.Count("MKD"), 0);
}

// Uploaded into a Latin-1 folder with blanks at its end, a package whose names hold a "\": the
// server gets the folder's own bytes and each name as it is, and the registry names them so.
// On vsftpd, which takes a "\" in a name (pure-ftpd refuses such names).
class UploadTaskNames : public ::testing::TestWithParam<std::string> {};

TEST_P(UploadTaskNames, FolderBytesAndBackslashNamesArriveAsTheyAre)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    pooltest::Watchdog dog(90);
    rig::Vsftpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("caf\xe9 "));
    const std::vector<TreeFile> tree = {{"dir/back\\slash.txt", "bs", 0644}, {"dir/plain.txt", "p", 0644}};
    Installation inst(tree, GetParam());
    ASSERT_TRUE(inst.ok);
    UseAccount(*inst.engine, ftp.Port(), ftp.User(), ftp.Password());
    inst.engine->SetFTPAccount("127.0.0.1", FromBytes("caf\xe9 /"), FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    inst.engine->SetConnectionCount(2);
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
    EXPECT_TRUE(listener.Lines("message").empty()) << listener.Lines("message")[0].text;
    ASSERT_EQ(listener.Lines("done").size(), 1u);
    EXPECT_EQ(pooltest::ReadTree(ftp.Home()),
              (std::map<std::string, std::string>{{"caf\xe9 /", ""},
                                                  {"caf\xe9 /shop/", ""},
                                                  {"caf\xe9 /shop/dir/", ""},
                                                  {"caf\xe9 /shop/dir/back\\slash.txt", "bs"},
                                                  {"caf\xe9 /shop/dir/plain.txt", "p"}}));
    std::vector<RunLogEntry> entries;
    inst.engine->GetRunLog()->GetItems(CRunLog::kRemote, &entries);
    std::vector<std::string> paths;
    for (const RunLogEntry& e : entries)
        paths.push_back(ToUtf8(e.path));
    std::sort(paths.begin(), paths.end());
    // Below the target folder, which the registry's target settings hold.
    EXPECT_EQ(paths, (std::vector<std::string>{"shop/", "shop/dir/", "shop/dir/back\\slash.txt", "shop/dir/plain.txt"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(ToUtf8(entries[0].settings.GetFTPFolder()), "caf\xe9 /");
}

INSTANTIATE_TEST_SUITE_P(Formats, UploadTaskNames, ::testing::Values("tgz", "zip"));

// A file that was on the server is moved aside with RNFR and RNTO before its own is sent. When
// the move fails, RNFRs find out whether the file and its kept copy are there. A move cut off
// by a lost connection is tried once more and the upload goes on; a refusal is reported with
// why the move failed, not the "350 ... file exists" of a later RNFR, and the file stays as it
// was.
TEST(UploadTask, AnExistingFileThatCannotBeMovedAsideIsReportedWithTheCause)
{
    const std::string accepted = "350 RNFR accepted - file exists, ready for destination";
    const struct {
        const char* what;
        std::string rnto;      // the server's answer to the RNTO of index.php
        std::string expected;  // in the report; "": no report, the move goes through when tried again
    } cases[] = {
        {"the connection lost after the 350", "DROP", ""},
        {"a refusal after the 350", "553 Rename not allowed", "553 Rename not allowed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pooltest::Watchdog dog(60);
        // The record of kept files and the target's lock live in the user's settings folder.
        rig::TempFolder home("tw-upload-home");
        testenv::ScopedEnv homeEnv("HOME", home.Path().c_str());
        Installation inst(pooltest::StandardTree(), "tgz");
        ASSERT_TRUE(inst.ok);
        CInstaller& engine = *inst.engine;
        const std::string work = ToUtf8(engine.GetServerWorkDir(false));
        rig::FakeFtpOptions o;
        o.folders = {"/home/web/shop", "/home/web/" + work};
        o.files = {{"/home/web/shop/index.php", "the earlier index"}};
        // The scripted server knows no RNFR: every other name is "not there" (502), the kept
        // copy's name among them; a move tried again goes through.
        o.rules.push_back({"RNFR", "550 No such file or directory", "/kept/"});
        o.rules.push_back({"RNFR", accepted, "index.php"});
        o.rules.push_back({"RNTO", c.rnto, "index.php", 0, 1});
        o.rules.push_back({"RNTO", "250 Rename successful", "index.php"});
        rig::FakeFtp fake(o);
        ASSERT_TRUE(fake.Running());
        UseAccount(engine, fake.Port(), "u", "p");
        engine.SetPackageFolder("shop");
        engine.SetConnectionCount(1);
        engine.RegisterCreatedFolder(FromUtf8(work), true);
        ASSERT_TRUE(engine.LockTarget());
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
        // The kept copy's folders are made where they are missing, and a level below one this
        // pass made is made without a look: nothing can be in it yet.
        for (const rig::FakeCommand& cwd : fake.Commands("CWD"))
            EXPECT_EQ(cwd.argument.find("/kept/shop"), std::string::npos) << cwd.argument;
        size_t keptLevels = 0;
        for (const rig::FakeCommand& mkd : fake.Commands("MKD"))
            keptLevels += mkd.argument.find("/kept") != std::string::npos;
        EXPECT_EQ(keptLevels, 2u);
        if (c.expected.empty()) {
            // Tried once more on a new connection, which the scripted server lets through.
            EXPECT_EQ(1u, listener.Lines("done").size());
            EXPECT_TRUE(listener.Lines("message").empty());
            EXPECT_EQ(fake.Count("RNTO"), 2);
            continue;
        }
        EXPECT_TRUE(listener.Lines("done").empty());
        const auto messages = listener.Lines("message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].code, msgcode::kUploadPassFailed);
        const std::string head = "An error was encountered while uploading files to the FTP server.\n\n";
        EXPECT_EQ(messages[0].text.substr(0, head.size()), head);
        const std::string shown = messages[0].text.substr(std::min(head.size(), messages[0].text.size()));
        EXPECT_EQ(shown.find("350"), std::string::npos) << shown;
        EXPECT_EQ(shown, c.expected);
        // One move, sent from the file's own folder to the kept copy's place named from the
        // server's root, then the RNFRs that found the file there and its kept copy not.
        const auto rnto = fake.Commands("RNTO");
        ASSERT_EQ(rnto.size(), 1u);
        EXPECT_EQ(rnto[0].argument, "/home/web/" + work + "/kept/shop/index.php");
        const auto rnfr = fake.Commands("RNFR");
        ASSERT_GE(rnfr.size(), 3u);
        EXPECT_NE(rnfr.back().argument.find("/kept/shop/index.php"), std::string::npos);
        EXPECT_EQ(rnfr[rnfr.size() - 2].argument, "shop/index.php");
        EXPECT_EQ(rnfr[rnfr.size() - 3].argument, "index.php");
        EXPECT_EQ(fake.FileContents("/home/web/shop/index.php"), "the earlier index");
        if (::testing::Test::HasFailure()) {
            wxString log;
            engine.GetRunLog()->ReadAll(&log);
            ADD_FAILURE() << ToUtf8(log);
        }
    }
}
