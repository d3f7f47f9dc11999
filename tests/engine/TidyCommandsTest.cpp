// Task 5 against the scripted fake FTP server, whose command log shows exactly what the tidy
// sent: the created paths marked for tidy, files before folders and each newest first, at the
// account each was created on; "SITE chmod 755" for the loader folder only when the server
// accepts "SITE chmod"; and message 6 when something could not be removed.
#include <algorithm>
#include <string>
#include <vector>

#include "RemoteSetupSupport.h"
#include "rig/Rig.h"

using remotetest::Recorder;
using remotetest::RunFolder;

namespace {

// Each test gives the engine a list of created paths, as an install would, lets RunTidy start the
// tidy and wait for it, then compares up to four things: the commands the fake server logged, the
// tree left on it, the listener's lines and the engine's own lists. The fixture's one engine
// carries the account, the paths and the server capabilities between these steps. UseFake has to
// come before RegisterLayout, because a path belongs to the account that is set when it is
// registered. The last test does without a server and tidies a local folder.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

// Must agree with the package folder and work folder name given to the engine in SetUp, since the
// expected commands and the text of message 6 are built on this path.
constexpr const char* kWork = "shop/twk-work-dir-1";

rig::FakeFtpOptions SiteLayout()
{
    rig::FakeFtpOptions options;
    // The fake server's tree is keyed by absolute paths under the login folder, while the engine
    // registers and sends paths relative to it.
    const std::string home = options.entryPath;
    options.folders = {home + "/shop", home + "/shop/velmora", home + "/" + kWork, home + "/" + kWork + "/tmp",
                       home + "/" + kWork + "/modetestdir"};
    // No test registers index.php, so it stands for the application's own files, which a tidy has
    // to leave in place.
    options.files = {{home + "/shop/index.php", "<?php echo 1;"},
                     {home + "/shop/velmora/loader.so", "ELF"},
                     {home + "/" + kWork + "/twk-test.php", "test"},
                     {home + "/" + kWork + "/twk-setup.php", "setup"}};
    return options;
}

// "VERB argument" of the removal and permission commands, in the order the server saw them.
std::vector<std::string> Changes(const rig::FakeFtp& fake)
{
    // Other commands of the session are left out, so a test can compare the whole list exactly
    // without depending on how the client logs in or moves about.
    std::vector<std::string> out;
    for (const rig::FakeCommand& c : fake.Commands())
        if (c.verb == "DELE" || c.verb == "RMD" || c.verb == "SITE")
            out.push_back(c.verb + " " + c.argument);
    return out;
}

// The engine is given the address of package and, during a run, that of recorder. As recorder is
// declared last it would be destroyed first, so TearDown detaches it and drops the engine before
// any member goes.
class TidyCommands : public testing::Test {
protected:
    void SetUp() override
    {
        remotetest::ResetTransferSwitches();
        // This setting is static and so outlives a single test. The expected "SITE chmod 755
        // shop/velmora" has no quotes around the path.
        CTransferClient::SetChmodQuoting(false);
        package.name = "Sample Shop";
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetRemoteInstall(true);
        engine->SetPackageFolder("shop");
        // A fixed name lets the tests spell out whole commands and messages.
        engine->SetWorkDirName("twk-work-dir-1");
    }
    void TearDown() override
    {
        remotetest::ResetTransferSwitches();
        // The engine is null if SetUp stopped before creating it.
        if (engine)
            engine->SetListener(nullptr);
        engine.reset();
    }

    // Affects only the paths registered afterwards; those registered before stay with the account
    // that was set then.
    void UseFake(const rig::FakeFtp& fake, const rig::FakeFtpOptions& options)
    {
        engine->SetFTPAccount("127.0.0.1", "", FromUtf8(options.user), FromUtf8(options.password));
        engine->SetFTPPort(fake.Port());
    }
    // What the setup check and the loader step register on a server.
    void RegisterLayout()
    {
        // The second argument marks a path for tidy. With false the path is listed but stays on
        // the server.
        engine->RegisterCreatedFolder("shop", false);
        // Parents are registered before their children. As folders are removed newest first, the
        // work folder's turn comes after "modetestdir" and "tmp", when it is empty; RMD would fail
        // on a full one.
        engine->RegisterCreatedFolder(kWork, true);
        engine->RegisterCreatedFolder(std::string(kWork) + "/tmp", true);
        engine->RegisterCreatedFolder(std::string(kWork) + "/modetestdir", true);
        engine->RegisterCreatedFile(std::string(kWork) + "/twk-test.php", true);
        engine->RegisterCreatedFile(std::string(kWork) + "/twk-setup.php", true);
        engine->RegisterCreatedFolder("shop/velmora", false);
        engine->RegisterCreatedFile("shop/velmora/loader.so", false);
    }
    void SetChmodWorks(bool works)
    {
        // Reads the current capabilities and changes one field, so the others keep their values.
        ServerCaps caps = engine->GetServerCaps();
        caps.chmodWorks = works;
        engine->SetServerCaps(caps);
    }
    // True means only that the tidy started and ended within 60 seconds. Whether everything could
    // be removed shows in the recorder's lines.
    bool RunTidy()
    {
        // A test may run the tidy twice; without this the second comparison would also see the
        // first run's lines.
        recorder.Clear();
        engine->SetListener(&recorder);
        if (!engine->StartTidy())
            return false;
        const bool gone = engine->WaitTasksEnded(std::chrono::seconds(60));
        engine->SetListener(nullptr);
        return gone;
    }
    // Keeps the order of the list, which is the order of registration, so expected values are
    // written oldest first.
    std::vector<std::string> Paths(const std::vector<CreatedPath>& list) const
    {
        std::vector<std::string> out;
        for (const CreatedPath& p : list)
            out.push_back(ToUtf8(p.path));
        return out;
    }

    RunFolder run;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    Recorder recorder;
};

}  // namespace

TEST_F(TidyCommands, RemovesTheWorkFolderKeepsTheRestAndRestoresTheLoaderFolder)
{
    const rig::FakeFtpOptions options = SiteLayout();
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    UseFake(fake, options);
    RegisterLayout();
    SetChmodWorks(true);

    ASSERT_TRUE(RunTidy());
    EXPECT_EQ(std::vector<std::string>{"stepdone 6"}, recorder.Lines());
    const std::string work = kWork;
    // twk-test.php was registered before twk-setup.php, so twk-setup.php goes first; likewise
    // "modetestdir" goes before "tmp", and the work folder last. The permission change follows the
    // removals. RMD arguments end in a slash, DELE arguments do not.
    EXPECT_EQ((std::vector<std::string>{"DELE " + work + "/twk-setup.php", "DELE " + work + "/twk-test.php",
                                        "RMD " + work + "/modetestdir/", "RMD " + work + "/tmp/", "RMD " + work + "/",
                                        "SITE chmod 755 shop/velmora"}),
              Changes(fake));
    const std::string home = options.entryPath;
    EXPECT_FALSE(fake.HasFolder(home + "/" + kWork));
    EXPECT_TRUE(fake.HasFolder(home + "/shop/velmora"));
    EXPECT_TRUE(fake.HasFile(home + "/shop/index.php"));
    EXPECT_TRUE(fake.HasFile(home + "/shop/velmora/loader.so"));
    // What was kept stays listed; what was removed left the lists.
    EXPECT_EQ((std::vector<std::string>{"shop", "shop/velmora"}), Paths(engine->GetCreatedFolders()));
    EXPECT_EQ(std::vector<std::string>{"shop/velmora/loader.so"}, Paths(engine->GetCreatedFiles()));
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("Starting tidy\n"));
    EXPECT_NE(std::string::npos, log.find("Set 755 permissions on Loader directory.\n"));
}

TEST_F(TidyCommands, WithoutChmodSupportTheLoaderFolderIsLeftAlone)
{
    const rig::FakeFtpOptions options = SiteLayout();
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    UseFake(fake, options);
    RegisterLayout();
    SetChmodWorks(false);

    ASSERT_TRUE(RunTidy());
    EXPECT_EQ(std::vector<std::string>{"stepdone 6"}, recorder.Lines());
    EXPECT_EQ(0, fake.Count("SITE"));
    // The two files and three folders marked for tidy still go; only the permission change depends
    // on the capability.
    EXPECT_EQ(2, fake.Count("DELE"));
    EXPECT_EQ(3, fake.Count("RMD"));
    EXPECT_EQ(std::string::npos, run.LogText().find("Set 755 permissions"));
}

TEST_F(TidyCommands, WhatCannotBeRemovedIsReportedAndStaysListed)
{
    rig::FakeFtpOptions options = SiteLayout();
    // Refuses RMD for "modetestdir" alone, so the other removals show whether the tidy carries on
    // after a failure.
    options.rules.push_back(rig::FakeRule("RMD", "550 Permission denied", "modetestdir"));
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    UseFake(fake, options);
    RegisterLayout();

    ASSERT_TRUE(RunTidy());
    // The failure is reported before the step's end, and the step still ends with "stepdone 6".
    EXPECT_EQ((std::vector<std::string>{"message 6 It was not possible to delete some temporary files or folders\nin "
                                        "the server's working folder 'shop/twk-work-dir-1'.\n\nYou may need to delete "
                                        "these items manually.\n",
                                        "stepdone 6"}),
              recorder.Lines());
    // modetestdir was refused, so its folder could not go either; "tmp" went.
    EXPECT_EQ((std::vector<std::string>{"shop", kWork, std::string(kWork) + "/modetestdir", "shop/velmora"}),
              Paths(engine->GetCreatedFolders()));
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("Error deleting shop/twk-work-dir-1/modetestdir, FTP response 550\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Can't delete temp files."));

    // A second tidy tries again what is still listed, and only that.
    fake.ClearLog();
    ASSERT_TRUE(RunTidy());
    // Of the paths marked for tidy only the work folder and "modetestdir" are still listed, so no
    // DELE is sent and "tmp" is not tried again. The work folder is tried even though
    // "modetestdir" is refused once more.
    EXPECT_EQ((std::vector<std::string>{"RMD " + std::string(kWork) + "/modetestdir/", "RMD " + std::string(kWork) + "/"}),
              Changes(fake));
}

TEST_F(TidyCommands, PathsOfAnEarlierAccountAreRemovedThere)
{
    const rig::FakeFtpOptions options = SiteLayout();
    rig::FakeFtp earlier(options);
    rig::FakeFtp current(options);
    ASSERT_TRUE(earlier.Running());
    ASSERT_TRUE(current.Running());
    // Both servers have the same layout, address, user and password, so only the port tells the
    // two accounts apart. The paths are registered while the earlier one is set.
    UseFake(earlier, options);
    RegisterLayout();
    UseFake(current, options);

    ASSERT_TRUE(RunTidy());
    EXPECT_EQ(std::vector<std::string>{"stepdone 6"}, recorder.Lines());
    EXPECT_EQ(2, earlier.Count("DELE"));
    EXPECT_EQ(3, earlier.Count("RMD"));
    EXPECT_EQ(0, current.Count("DELE"));
    EXPECT_EQ(0, current.Count("RMD"));
    EXPECT_FALSE(earlier.HasFolder(options.entryPath + "/" + kWork));
    // The same path exists on the current server, so a removal sent to the wrong account would
    // show here as well as in the counts.
    EXPECT_TRUE(current.HasFolder(options.entryPath + "/" + kWork));
}

TEST_F(TidyCommands, LocalPathsAreRemovedFromTheirOwnFolder)
{
    const std::string local = run.LocalFolder();
    ASSERT_TRUE(rig::MakeFolders(local + "/" + kWork + "/tmp"));
    ASSERT_TRUE(rig::WriteFile(local + "/" + kWork + "/twk-test.php", "test"));
    ASSERT_TRUE(rig::WriteFile(local + "/shop/index.php", "app"));
    // Overrides the remote mode set in SetUp; the registered paths are then taken relative to the
    // local folder.
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(local));
    engine->RegisterCreatedFolder("shop", false);
    engine->RegisterCreatedFolder(kWork, true);
    engine->RegisterCreatedFolder(std::string(kWork) + "/tmp", true);
    engine->RegisterCreatedFile(std::string(kWork) + "/twk-test.php", true);
    // Registered, but already gone: nothing is left, so nothing failed.
    engine->RegisterCreatedFile(std::string(kWork) + "/gone.txt", true);

    ASSERT_TRUE(RunTidy());
    EXPECT_EQ(std::vector<std::string>{"stepdone 6"}, recorder.Lines());
    EXPECT_FALSE(rig::PathExists(local + "/" + kWork));
    EXPECT_TRUE(rig::PathExists(local + "/shop/index.php"));
    EXPECT_EQ(std::vector<std::string>{"shop"}, Paths(engine->GetCreatedFolders()));
    // gone.txt leaves the list too, just like the file that was really deleted.
    EXPECT_TRUE(engine->GetCreatedFiles().empty());
}
