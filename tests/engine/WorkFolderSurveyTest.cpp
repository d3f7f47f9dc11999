// What the look at left work folders finds, on a local folder and on the rig's pure-ftpd, from
// the same tree: a folder with only an empty kept tree, or not there at all, is not named; a
// helper script left in a work folder or its tmp is named; kept files are told apart from
// helpers; a link is never followed; a tidy leaves what it found on the engine.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/Installer.h"
#include "engine/WorkFolderSurvey.h"
#include "package/Package.h"
#include "platform/Utf8.h"
#include "rig/Rig.h"
#include "tests/engine/RemoteSetupSupport.h"
#include "transfer/TransferClient.h"

namespace {

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

// The tree below the target's folder, made by put (file) and folder (empty folder).
template <typename PutFile, typename PutFolder>
void MakeTree(PutFile put, PutFolder folder)
{
    folder("shop/twk-work-dir-1/kept/www/data");  // an empty kept tree
    put("shop/twk-work-dir-2/setup.php", "<?php");
    put("shop/twk-work-dir-2/tmp/twk-test.php", "<?php");
    folder("shop/twk-work-dir-2/kept/www");
    put("shop/twk-work-dir-3/kept/www/data/index.php", "mine");
    put("shop/twk-work-dir-3/tmp/twk-test.php", "<?php");
    put("shop/index.php", "app");
    put("shop/twk-helper.php", "<?php");
}

std::vector<LeftFolderPlace> Places(const TargetSettings& target)
{
    std::vector<LeftFolderPlace> places;
    for (const char* path : {"shop/twk-work-dir-1", "shop/twk-work-dir-2", "shop/twk-work-dir-3", "shop/twk-work-dir-4"}) {
        LeftFolderPlace place;
        place.target = target;
        place.path = path;
        places.push_back(place);
    }
    // A helper registered beside the application's files: only it is the installer's.
    LeftFolderPlace beside;
    beside.target = target;
    beside.path = "shop";
    beside.workFolder = false;
    beside.names = {"twk-helper.php", "twk-gone.php"};
    places.push_back(beside);
    return places;
}

void ExpectFound(const std::vector<WorkFolderContents>& found, const wxString& prefix)
{
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, prefix + "shop/twk-work-dir-2");
    EXPECT_TRUE(found[0].seen);
    EXPECT_EQ(found[0].helpers, (std::vector<wxString>{"setup.php", "tmp/twk-test.php"}));
    EXPECT_FALSE(found[0].keptFiles);
    EXPECT_EQ(found[1].name, prefix + "shop/twk-work-dir-3");
    EXPECT_EQ(found[1].helpers, (std::vector<wxString>{"tmp/twk-test.php"}));
    EXPECT_TRUE(found[1].keptFiles);
    EXPECT_EQ(found[2].name, prefix + "shop");
    EXPECT_EQ(found[2].helpers, (std::vector<wxString>{"twk-helper.php"}));
    EXPECT_FALSE(found[2].keptFiles);
}

TEST(WorkFolderSurvey, LocalFolderShowsWhatIsThereAndFollowsNoLink)
{
    rig::TempFolder site("tw-survey");
    MakeTree([&](const std::string& rel, const std::string& data) {
                 const std::string path = site / rel;
                 ASSERT_TRUE(rig::MakeFolders(path.substr(0, path.rfind('/'))));
                 ASSERT_TRUE(rig::WriteFile(path, data));
             },
             [&](const std::string& rel) { ASSERT_TRUE(rig::MakeFolders(site / rel)); });
    TargetSnapshot fields;
    fields.localFolder = FromUtf8(site.Path());
    const TargetSettings target(fields);
    CTransferClient client;
    CWorkFolderSurvey survey(client);
    ExpectFound(survey.LookAll(Places(target)), FromUtf8(site.Path()) + "/");

    // A work folder that is a link to a folder full of files is not looked into through it.
    rig::TempFolder elsewhere("tw-survey-out");
    ASSERT_TRUE(rig::WriteFile(elsewhere / "secret.php", "x"));
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (site / "shop/twk-work-dir-5").c_str()), 0);
    LeftFolderPlace link;
    link.target = target;
    link.path = "shop/twk-work-dir-5";
    const WorkFolderContents linked = survey.Look(link);
    EXPECT_FALSE(linked.seen);
    EXPECT_TRUE(linked.helpers.empty());
    // A kept folder that is a link is not walked either: it is named as an entry to remove.
    ASSERT_TRUE(rig::MakeFolders(site / "shop/twk-work-dir-6"));
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (site / "shop/twk-work-dir-6/kept").c_str()), 0);
    link.path = "shop/twk-work-dir-6";
    const WorkFolderContents keptLink = survey.Look(link);
    EXPECT_TRUE(keptLink.seen);
    EXPECT_FALSE(keptLink.keptFiles);
    EXPECT_EQ(keptLink.helpers, (std::vector<wxString>{"kept"}));
}

TEST(WorkFolderSurvey, PureFtpdListingShowsWhatIsThere)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    MakeTree([&](const std::string& rel, const std::string& data) {
                 ASSERT_TRUE(ftp.PutFolder(rel.substr(0, rel.rfind('/'))));
                 ASSERT_TRUE(ftp.PutFile(rel, data));
             },
             [&](const std::string& rel) { ASSERT_TRUE(ftp.PutFolder(rel)); });
    TargetSnapshot fields;
    fields.remote = true;
    fields.ftpHost = "127.0.0.1";
    fields.ftpUser = FromUtf8(ftp.User());
    fields.ftpPassword = FromUtf8(ftp.Password());
    fields.ftpPort = ftp.Port();
    const TargetSettings target(fields);
    CTransferClient client;
    client.Open();
    CWorkFolderSurvey survey(client);
    const std::vector<WorkFolderContents> found = survey.LookAll(Places(target));
    client.Close();
    wxString prefix = target.GetFTPDisplayURL();
    if (!prefix.EndsWith("/"))
        prefix += "/";
    ExpectFound(found, prefix);
    // The login is never part of a name the user is shown.
    for (const WorkFolderContents& c : found)
        EXPECT_EQ(c.name.Find(FromUtf8(ftp.Password())), wxNOT_FOUND);

    // A server that is gone: the folder is not seen, and so not claimed empty.
    ftp.Stop();
    CTransferClient after;
    after.Open();
    CWorkFolderSurvey late(after);
    LeftFolderPlace place;
    place.target = target;
    place.path = "shop/twk-work-dir-2";
    EXPECT_FALSE(late.Look(place).seen);
    after.Close();
}

// The tidy looks at the folders it leaves once it is over, and the engine holds what it found
// for the done page: a left folder with only an empty kept tree is not in it, one with a helper
// script is, with the script.
TEST(WorkFolderSurvey, TheTidyLeavesWhatItFoundOnTheEngine)
{
    remotetest::RunFolder run;
    CPackage package;
    remotetest::UseStandInScripts(package);
    rig::TempFolder site("tw-survey-tidy");
    ASSERT_TRUE(rig::MakeFolders(site / "shop/twk-work-dir-1/kept/www"));
    ASSERT_TRUE(rig::MakeFolders(site / "shop/twk-work-dir-2/tmp"));
    ASSERT_TRUE(rig::WriteFile(site / "shop/twk-work-dir-2/tmp/twk-test.php", "<?php"));
    CInstaller engine(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
    engine.SetPackageFolder("shop");
    engine.SetRemoteInstall(false);
    engine.SetLocalFolder(FromUtf8(site.Path()));
    const TargetSettings target(engine.GetTargetSnapshot());
    engine.AddLeftWorkFolder(target, "shop/twk-work-dir-1");
    engine.AddLeftWorkFolder(target, "shop/twk-work-dir-2");
    std::vector<WorkFolderContents> found;
    EXPECT_FALSE(engine.GetWorkFolderSurvey(&found));
    remotetest::Recorder recorder;
    engine.SetListener(&recorder);
    ASSERT_TRUE(engine.StartTidy());
    ASSERT_TRUE(recorder.WaitEnd());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
    ASSERT_TRUE(engine.GetWorkFolderSurvey(&found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, FromUtf8(site / "shop/twk-work-dir-2"));
    EXPECT_EQ(found[0].helpers, (std::vector<wxString>{"tmp/twk-test.php"}));
    EXPECT_FALSE(found[0].keptFiles);
}

}  // namespace
