// Work folders and the helper scripts in them: what a check made follows its folder (a second
// check for another folder removes the first one's layout before it makes its own), every work
// folder is recorded in the product's stored settings from the moment it is made until it is
// gone, and a later run of the product removes the recorded ones it can reach, also after the
// run that made them was killed. Against local folders, the rig's pure-ftpd and vsftpd.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/ProbeTask.h"
#include "records/ProductSettings.h"
#include "records/WorkFolderRecords.h"
#include "rig/Rig.h"
#include "tests/engine/RemoteSetupSupport.h"

using remotetest::Recorder;

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);


// The product's settings file lives under HOME: each test has a HOME of its own.
class OwnHome {
public:
    OwnHome()
    {
        const char* old = ::getenv("HOME");
        oldHome = old ? old : "";
        ::setenv("HOME", home.Path().c_str(), 1);
    }
    ~OwnHome() { ::setenv("HOME", oldHome.c_str(), 1); }
    std::string SettingsText() const { return rig::ReadFile(ToUtf8(CProductSettings::GetFilePath())); }

private:
    rig::TempFolder home{"tw-home"};
    std::string oldHome;
};

class WorkFolders : public testing::Test {
protected:
    void SetUp() override
    {
        remotetest::ResetTransferSwitches();
        remotetest::UseStandInScripts(package);
    }
    void TearDown() override { remotetest::ResetTransferSwitches(); }

    // A run's engine for this product, recording its work folders as the start-up has it do.
    std::unique_ptr<CInstaller> NewEngine()
    {
        auto engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetWorkFolderRecords(std::make_unique<CWorkFolderRecords>(&package));
        engine->SetPackageFolder("shop");
        return engine;
    }
    // The account; a later run finds the earlier run's package folder, and goes on as after a
    // Yes to the question whether to install over it.
    void UseFtp(CInstaller& engine, const rig::FtpServerHome& ftp, bool later = false)
    {
        engine.SetRemoteInstall(true);
        engine.SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
        engine.SetFTPPort(ftp.Port());
        engine.SetCheckFlag(CInstaller::kCheckOverwriteAllowed, later);
    }
    bool RunTask(CInstaller& engine, bool (CInstaller::*start)())
    {
        recorder.Clear();
        engine.SetListener(&recorder);
        return (engine.*start)() && recorder.WaitEnd() && engine.WaitTasksEnded(std::chrono::seconds(60));
    }
    std::vector<WorkFolderRecord> Records() const { return CWorkFolderRecords(&package).Read(); }

    OwnHome home;
    remotetest::RunFolder run;
    CPackage package;
    Recorder recorder;
};

}  // namespace

TEST(WorkFolderRecordRules, WhatIsAWorkFolderAndWhichPlacesAreOne)
{
    const struct {
        const char* path;
        bool workFolder;
    } paths[] = {
        {"shop/twk-work-dir-123", true},    {"twk-work-dir-9", true},         {"a/b/twk-work-dir-77", false},
        {"shop", false},                    {"shop/twk-work-dir-", false},    {"shop/twk-work-dir-12x", false},
        {"/www/twk-work-dir-1", false},     {"../twk-work-dir-1", false},     {"shop/../twk-work-dir-1", false},
        {"", false},                        {"shop/twk-work-dir-1/tmp", false}, {"a\\b/twk-work-dir-1", false},
        {"./twk-work-dir-1", false},
    };
    for (const auto& c : paths)
        EXPECT_EQ(c.workFolder, CWorkFolderRecords::IsWorkFolderPath(c.path)) << c.path;

    auto remote = [](const char* host, int port, const char* user, const char* folder) {
        TargetSnapshot f;
        f.remote = true;
        f.ftpHost = host;
        f.ftpPort = port;
        f.ftpUser = user;
        f.ftpFolder = folder;
        return TargetSettings(f);
    };
    auto local = [](const char* folder) {
        TargetSnapshot f;
        f.localFolder = folder;
        return TargetSettings(f);
    };
    const struct {
        TargetSettings recorded;
        TargetSettings current;
        bool samePlace;
    } targets[] = {
        {remote("h", 21, "u", "www"), remote("h", 21, "u", "www"), true},
        {remote("h", 21, "u", "www"), remote("h", 21, "u", "other"), false},
        {remote("h", 21, "u", "www"), remote("h", 2121, "u", "www"), false},
        {remote("h", 21, "u", "www"), remote("h", 21, "v", "www"), false},
        {remote("h", 21, "u", "www"), remote("g", 21, "u", "www"), false},
        {remote("h", 21, "u", "www"), local("/srv/a/"), false},
        {local("/srv/a/"), local("/srv/a/"), true},
        {local("/srv/a/"), local("/srv/b/"), false},
        {local("/srv/a/"), remote("h", 21, "u", "www"), false},
    };
    for (size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(targets[i].samePlace, CWorkFolderRecords::SamePlace(targets[i].recorded, targets[i].current)) << i;
}

TEST_F(WorkFolders, RecordsAreKeptOncePerFolderWithoutAPasswordAndAreNoInstallTarget)
{
    TargetSnapshot f;
    f.remote = true;
    f.ftpHost = "ftp.example.com";
    f.ftpPort = 2121;
    f.ftpUser = "shopuser";
    f.ftpPassword = "secret-password";
    f.ftpFolder = "www";
    const TargetSettings target(f);
    CWorkFolderRecords records(&package);
    ASSERT_TRUE(records.Add(target, "shop/twk-work-dir-5"));
    ASSERT_TRUE(records.Add(target, "shop/twk-work-dir-5"));
    ASSERT_TRUE(records.Add(target, "shop/twk-work-dir-6"));
    std::vector<WorkFolderRecord> read = Records();
    ASSERT_EQ(2u, read.size());
    for (const WorkFolderRecord& r : read) {
        EXPECT_TRUE(r.target.IsRemote());
        EXPECT_EQ("ftp.example.com", r.target.GetFTPHost());
        EXPECT_EQ(2121, r.target.GetFTPPort());
        EXPECT_EQ("shopuser", r.target.GetFTPUser());
        EXPECT_EQ("www", r.target.GetFTPFolder());
        EXPECT_TRUE(r.target.GetFTPPassword().empty());
    }
    EXPECT_EQ(std::string::npos, home.SettingsText().find("secret-password"));
    // The records do not make an earlier install of the product.
    EXPECT_FALSE(CProductSettings(nullptr, &package).HasTargets());
    wxArrayString ids;
    EXPECT_FALSE(CProductSettings(nullptr, &package).GetTargetIds(&ids));

    ASSERT_TRUE(records.Remove(target, "shop/twk-work-dir-5"));
    read = Records();
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ("shop/twk-work-dir-6", read[0].path);
    ASSERT_TRUE(records.Remove(target, "shop/twk-work-dir-6"));
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(std::string::npos, home.SettingsText().find(CWorkFolderRecords::kGroupName));
}

// Folder A checked, then folder B: B's check first removes all A's check made (the package
// folder, the work folder with its "tmp" and helpers), so no entry points at A any more; the
// tidy then removes B's work folder, and with it its record.
TEST_F(WorkFolders, ACheckForAnotherLocalFolderRemovesWhatTheFirstCheckMade)
{
    const std::string a = run.Path() + "/site-a/";
    const std::string b = run.Path() + "/site-b/";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    auto engine = NewEngine();
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(a));
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    ASSERT_EQ("done 0", recorder.Lines().back());
    const std::string workA = ToUtf8(engine->GetServerWorkDir(false));
    EXPECT_TRUE(rig::PathExists(a + workA + "/twk-test.php"));
    std::vector<WorkFolderRecord> records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(a, ToUtf8(records[0].target.GetLocalFolder()));
    EXPECT_EQ(workA, ToUtf8(records[0].path));

    engine->SetLocalFolder(FromUtf8(b));
    engine->NewWorkDirName();
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    ASSERT_EQ("done 0", recorder.Lines().back());
    const std::string workB = ToUtf8(engine->GetServerWorkDir(false));
    EXPECT_FALSE(rig::PathExists(a + "shop")) << "the first check's layout is left in A";
    EXPECT_TRUE(rig::PathExists(b + workB + "/twk-test.php"));
    for (const auto& list : {engine->GetCreatedFiles(), engine->GetCreatedFolders()})
        for (const CreatedPath& entry : list)
            EXPECT_EQ(b, ToUtf8(entry.target.GetLocalFolder())) << ToUtf8(entry.path);
    records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(b, ToUtf8(records[0].target.GetLocalFolder()));

    // The probe's helpers go into B's work folder and are B's entries.
    ASSERT_TRUE(engine->StartTaskBody(TASK_NOTHING, [](CInstallThread& task) {
        CTransferClient client;
        client.Open();
        CProbeTask probe(task);
        probe.UploadSetupScript(client);
        probe.UploadEncodedTestFile(client);
        client.Close();
    }));
    ASSERT_TRUE(engine->WaitTasksEnded(std::chrono::seconds(30)));
    ASSERT_TRUE(RunTask(*engine, &CInstaller::StartTidy));
    EXPECT_TRUE(rig::HelperLeftovers(a).empty());
    EXPECT_TRUE(rig::HelperLeftovers(b).empty()) << rig::HelperLeftovers(b).front();
    EXPECT_TRUE(rig::PathExists(b + "shop"));
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(engine->GetLeftWorkFolders().empty());
}

// A run ended without its tidy (on either server) leaves its work folder with the helpers and
// a "tmp" that PHP writes into. The next run of the product on the same account removes it as
// soon as the account has been checked, logs it, and the settings no longer name it.
TEST_F(WorkFolders, TheNextRunOnTheAccountRemovesAWorkFolderThatAnEarlierRunLeft)
{
    for (const bool vs : {false, true}) {
        SCOPED_TRACE(vs ? "vsftpd" : "pure-ftpd");
        std::unique_ptr<rig::PureFtpd> pure;
        std::unique_ptr<rig::Vsftpd> vsftpd;
        rig::FtpServerHome* ftp = nullptr;
        if (vs) {
            if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
                std::printf("vsftpd skipped: %s\n", why.c_str());
                continue;
            }
            vsftpd = std::make_unique<rig::Vsftpd>();
            ftp = vsftpd.get();
        } else {
            pure = std::make_unique<rig::PureFtpd>();
            ftp = pure.get();
        }
        ASSERT_TRUE(ftp->Running()) << ftp->Error();

        std::string leftover;
        {
            auto first = NewEngine();
            UseFtp(*first, *ftp);
            ASSERT_TRUE(remotetest::RunSetupCheck(*first, recorder));
            ASSERT_TRUE(recorder.Has("passed"));
            leftover = ToUtf8(first->GetServerWorkDir(false));
            first->SetListener(nullptr);
        }
        ASSERT_TRUE(ftp->PutFile(leftover + "/tmp/partial.tmp", "x", 0666));
        ASSERT_TRUE(rig::PathExists(ftp->HomePath(leftover + "/twk-test.php")));
        ASSERT_EQ(1u, Records().size());

        auto second = NewEngine();
        UseFtp(*second, *ftp, true);
        ASSERT_TRUE(remotetest::RunSetupCheck(*second, recorder));
        ASSERT_TRUE(recorder.Has("passed"));
        EXPECT_FALSE(rig::PathExists(ftp->HomePath(leftover))) << leftover;
        const std::vector<WorkFolderRecord> records = Records();
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(second->GetServerWorkDir(false), records[0].path);
        EXPECT_NE(std::string::npos, run.LogText().find("Removed leftover work folder ftp://127.0.0.1:" +
                                                        std::to_string(ftp->Port()) + "/" + leftover + "\n"));
        EXPECT_EQ(std::string::npos, home.SettingsText().find(ftp->Password()));

        ASSERT_TRUE(RunTask(*second, &CInstaller::StartTidy));
        EXPECT_TRUE(rig::HelperLeftovers(ftp->Home()).empty()) << rig::HelperLeftovers(ftp->Home()).front();
        EXPECT_TRUE(Records().empty());
        second->SetListener(nullptr);
    }
}

// A run cancelled once the account is known rolls back what it made and also takes away what
// an earlier run left on the account, without a check of its own.
TEST_F(WorkFolders, ARunCancelledAfterTheAccountRemovesTheLeftoversToo)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    std::string leftover;
    {
        auto first = NewEngine();
        UseFtp(*first, ftp);
        ASSERT_TRUE(remotetest::RunSetupCheck(*first, recorder));
        leftover = ToUtf8(first->GetServerWorkDir(false));
        first->SetListener(nullptr);
    }
    auto second = NewEngine();
    UseFtp(*second, ftp, true);
    ASSERT_TRUE(second->StartRollback(nullptr));
    ASSERT_TRUE(second->WaitTasksEnded(std::chrono::seconds(60)));
    EXPECT_FALSE(rig::PathExists(ftp.HomePath(leftover)));
    EXPECT_TRUE(rig::HelperLeftovers(ftp.Home()).empty());
    EXPECT_TRUE(Records().empty());
}

// A folder the recorded path does not name as a work folder is never touched, and a leftover
// that cannot be removed stays recorded and is named as left.
TEST_F(WorkFolders, ARecordThatIsNoWorkFolderIsNeverRemoved)
{
    const std::string site = run.Path() + "/site/";
    std::filesystem::create_directories(site + "shop/data");
    ASSERT_TRUE(rig::WriteFile(site + "shop/data/keep.txt", "keep"));
    TargetSnapshot f;
    f.localFolder = FromUtf8(site);
    ASSERT_TRUE(CWorkFolderRecords(&package).Add(TargetSettings(f), "shop/data"));

    auto engine = NewEngine();
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(run.Path() + "/other/"));
    std::filesystem::create_directories(run.Path() + "/other");
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_TRUE(rig::PathExists(site + "shop/data/keep.txt"));
    EXPECT_NE(std::string::npos, run.LogText().find("not a work folder"));
}

// A work folder is a direct child of its target's package folder: a record naming a folder of
// that name elsewhere in the site is left alone (and stays recorded), while the target's own
// leftover beside it is removed and forgotten.
TEST_F(WorkFolders, ARecordOfAnotherFolderOfTheSiteIsLeftAlone)
{
    const std::string site = run.Path() + "/site/";
    std::filesystem::create_directories(site + "other/twk-work-dir-77");
    ASSERT_TRUE(rig::WriteFile(site + "other/twk-work-dir-77/photo.jpg", "the user's"));
    std::filesystem::create_directories(site + "shop/twk-work-dir-78/tmp");
    auto engine = NewEngine();
    engine->SetRemoteInstall(false);
    engine->SetLocalFolder(FromUtf8(site));
    const TargetSettings place(engine->GetTargetSnapshot());
    TargetSnapshot f;
    f.localFolder = place.GetLocalFolder();
    for (const char* path : {"other/twk-work-dir-77", "shop/twk-work-dir-78", "twk-work-dir-79"})
        ASSERT_TRUE(CWorkFolderRecords(&package).Add(TargetSettings(f), path));
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    EXPECT_TRUE(rig::PathExists(site + "other/twk-work-dir-77/photo.jpg"));
    EXPECT_FALSE(rig::PathExists(site + "shop/twk-work-dir-78"));
    EXPECT_NE(std::string::npos, run.LogText().find("other/twk-work-dir-77: not a work folder of the package folder"))
        << run.LogText();
    std::vector<std::string> left;
    for (const WorkFolderRecord& record : Records())
        if (record.path != engine->GetServerWorkDir(false))
            left.push_back(ToUtf8(record.path));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other/twk-work-dir-77", "twk-work-dir-79"}));
}

// Years of runs may leave thousands of records for one target: the check reads them once and
// forgets the ones it removed in one write of the settings file at its end; Cancel during the
// sweep ends the check without rewriting the file (the next sweep forgets what is gone).
TEST_F(WorkFolders, ThousandsOfRecordsAreSweptWithOneWriteAndCancelEndsTheSweep)
{
    const int count = 21000;
    const std::string site = run.Path() + "/site/";
    std::filesystem::create_directories(site + "shop");
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        // Each run's own log only.
        for (const auto& e : std::filesystem::directory_iterator(run.Path()))
            if (e.path().filename().string().rfind("VelmoraInstallerLog_", 0) == 0)
                std::filesystem::remove(e.path());
        auto engine = NewEngine();
        engine->SetRemoteInstall(false);
        engine->SetLocalFolder(FromUtf8(site));
        const std::string folder = ToUtf8(TargetSettings(engine->GetTargetSnapshot()).GetLocalFolder());
        {
            // Written as the configuration class writes it, in one go.
            std::string text;
            const std::string group = ToUtf8(CProductSettings::RootPathOf(&package)).substr(1) + "/" +
                                      CWorkFolderRecords::kGroupName + "/r";
            for (int i = 0; i < count; ++i)
                text += "[" + group + std::to_string(i) + "]\ninstall_type=local\nlocal_dir=" + folder +
                        "\npath=shop/twk-work-dir-" + std::to_string(100000 + i) + "\n";
            ASSERT_TRUE(rig::WriteFile(ToUtf8(CProductSettings::GetFilePath()), text));
        }
        ASSERT_EQ(Records().size(), static_cast<size_t>(count));
        if (!cancel) {
            ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder, std::chrono::seconds(600)));
            // The run's own work folder recorded, the sweep's batch forgotten: two writes.
            EXPECT_EQ(engine->GetWorkFolderRecords()->FileWrites(), 2u);
            const std::vector<WorkFolderRecord> left = Records();
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].path, engine->GetServerWorkDir(false));
            engine->SetListener(nullptr);
            continue;
        }
        recorder.Clear();
        engine->SetListener(&recorder);
        ASSERT_TRUE(engine->StartSetupCheck(&recorder));
        bool sweeping = false;
        for (int i = 0; i < 6000 && !sweeping; ++i) {
            sweeping = run.LogText().find("Removed leftover work folder") != std::string::npos;
            if (!sweeping)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(sweeping);
        engine->CancelAllTasks();
        EXPECT_TRUE(engine->WaitTasksEnded(std::chrono::seconds(30)));
        engine->SetListener(nullptr);
        // Stopped before its end, the sweep wrote nothing: what it removed stays recorded until
        // the next sweep finds it gone.
        EXPECT_EQ(engine->GetWorkFolderRecords()->FileWrites(), 1u);
        EXPECT_GE(Records().size(), static_cast<size_t>(count));
    }
}

// The first run is killed (SIGKILL) the moment its check has passed: nothing of it is tidied,
// but its work folder was recorded when it was made. The second run of the product reaches the
// account and removes it.
TEST_F(WorkFolders, AWorkFolderOfARunKilledAfterItsCheckIsRemovedByTheNextRun)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    const std::string output = run.Path() + "/tool.out";
    rig::Process tool;
    ::setenv("TWK_TEST_FTP_PASSWORD", ftp.Password().c_str(), 1);
    ASSERT_TRUE(tool.Start({TW_BINARY_DIR "/bin/work-folder-check", std::string(TW_SOURCE_DIR) + "/tests/php",
                            run.Path() + "/bin/driver", "ftp", "127.0.0.1", std::to_string(ftp.Port()), ftp.User(), ""},
                           output));
    ::unsetenv("TWK_TEST_FTP_PASSWORD");
    std::string leftover;
    for (int i = 0; i < 600 && leftover.empty(); ++i) {
        const std::string text = rig::ReadFile(output);
        if (const size_t at = text.find("checked "); at != std::string::npos && text.find('\n', at) != std::string::npos)
            leftover = text.substr(at + 8, text.find('\n', at) - at - 8);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(tool.Running()) << text;
    }
    ASSERT_FALSE(leftover.empty()) << rig::ReadFile(output);
    ASSERT_EQ(0, ::kill(tool.Pid(), SIGKILL));
    tool.Stop();
    ASSERT_TRUE(rig::PathExists(ftp.HomePath(leftover + "/twk-test.php")));
    std::vector<WorkFolderRecord> records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(leftover, ToUtf8(records[0].path));

    auto second = NewEngine();
    UseFtp(*second, ftp, true);
    ASSERT_TRUE(remotetest::RunSetupCheck(*second, recorder));
    ASSERT_TRUE(recorder.Has("passed"));
    EXPECT_FALSE(rig::PathExists(ftp.HomePath(leftover)));
    records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_NE(leftover, ToUtf8(records[0].path));
    EXPECT_EQ(std::string::npos, home.SettingsText().find(leftover));
    second->SetListener(nullptr);
}
