// An upload over an earlier install whose folder a/b (a folder of the package) the user has
// moved out of the install folder and replaced by a link to it, as users do with a plugins
// folder: the folder outside holds the earlier install's files there and a file of the user's.
// On both rig FTP servers: with the links left alone the upload stops and names the link and
// where it points, and the undo leaves the site as before; with the link kept aside the install
// finishes, the link goes aside like a file and the folder is made anew, and a Cancel puts the
// link back. Nothing outside the install folder ever changes.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// The link's name and where it points: a folder of the site beside the package folder, by a
// relative name, which the servers follow inside the user's home.
const char* const kLinkLevel = "shop/a/b";
const char* const kPointsTo = "../../elsewhere/b";

// The earlier install with a/b moved to elsewhere/b and a link in its place; the user keeps a
// note of their own in the folder outside.
void PutSiteWithLink(const Target& t)
{
    ASSERT_NO_FATAL_FAILURE(PutEarlierInstall(t));
    ASSERT_TRUE(t.putFolder("elsewhere", 0755));
    ASSERT_EQ(0, std::rename((t.root + "/" + kLinkLevel).c_str(), (t.root + "/elsewhere/b").c_str()));
    ASSERT_TRUE(t.putFile("elsewhere/b/note.txt", "the user's, outside the install folder", 0644));
    ASSERT_EQ(0, ::symlink(kPointsTo, (t.root + "/" + kLinkLevel).c_str()));
}

std::map<std::string, std::string> Outside(const Target& t) { return Listing(t.root + "/elsewhere"); }

bool IsLinkAt(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class UploadLinks : public KeptFiles {
protected:
    void ForEachServer(const std::function<void(const Target&, Installation&)>& walk)
    {
        OnServer<rig::PureFtpd>("pure-ftpd", walk);
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
            ADD_FAILURE() << "vsftpd: " << why;
            return;
        }
        OnServer<rig::Vsftpd>("vsftpd", walk);
    }
};

TEST_F(UploadLinks, WithLinksLeftAloneTheUploadStopsNamingTheLinkAndTheUndoLeavesTheSite)
{
    pooltest::Watchdog dog(300);
    ForEachServer([](const Target& t, Installation& inst) {
        ASSERT_NO_FATAL_FAILURE(PutSiteWithLink(t));
        const std::map<std::string, std::string> before = Listing(t.root);
        const std::map<std::string, std::string> outside = Outside(t);
        CInstaller& engine = *inst.engine;
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        engine.SetKeepLinksAside(false);
        Listener listener;
        engine.SetListener(&listener);
        ASSERT_TRUE(engine.StartUpload());
        ASSERT_EQ("message", WaitForOutcome(engine, listener, std::chrono::seconds(60)));
        const Line message = listener.Lines("message")[0];
        EXPECT_EQ(msgcode::kUploadPassFailed, message.code);
        EXPECT_NE(std::string::npos,
                  message.text.find("The following error occured when creating a package folder:\nshop/a/b: a link to '" +
                                    std::string(kPointsTo) + "', which the installer never writes through"))
            << message.text;
        ASSERT_NO_FATAL_FAILURE(EndFailedPass(engine));
        EXPECT_EQ(outside, Outside(t));
        // Nothing was written through the link, and the undo leaves the site as it was.
        RollBackToTheTreeBefore(t, inst, before);
        EXPECT_TRUE(IsLinkAt(t.root + "/" + kLinkLevel));
        ExpectNothingLeftOfTheRun(t, engine);
        AddRunLogOnFailure(engine);
    });
}

TEST_F(UploadLinks, WithTheLinkKeptAsideTheInstallFinishesAndNothingOutsideChanges)
{
    pooltest::Watchdog dog(300);
    ForEachServer([](const Target& t, Installation& inst) {
        ASSERT_NO_FATAL_FAILURE(PutSiteWithLink(t));
        const std::map<std::string, std::string> outside = Outside(t);
        CInstaller& engine = *inst.engine;
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        engine.SetKeepLinksAside(true);
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartUpload(); }));
        ASSERT_EQ(1u, listener.Lines("done").size())
            << (listener.Lines("message").empty() ? std::string() : listener.Lines("message")[0].text);
        EXPECT_EQ(outside, Outside(t));
        // The package's folder stands where the link was; the link waits in the kept folder.
        EXPECT_FALSE(IsLinkAt(t.root + "/" + kLinkLevel));
        EXPECT_EQ(pooltest::Bytes(16384, 3), rig::ReadFile(t.root + "/shop/a/b/exact.bin"));
        const std::string journal = rig::ReadFile(CTargetJournal::FileFor(engine.GetTargetSettings()));
        EXPECT_NE(std::string::npos, journal.find("K\tshop/a/b\t")) << journal;
        // The tidy lets go of the link, never of what it points to.
        std::map<std::string, std::string> expected = FinishedListing(t);
        for (const auto& [path, line] : outside)
            expected["elsewhere/" + path] = line;
        expected["elsewhere/"] = Listing(t.root).at("elsewhere/");
        Listener tidy;
        ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
        EXPECT_TRUE(tidy.Lines("message").empty());
        EXPECT_EQ(expected, Listing(t.root));
        ExpectNothingLeftOfTheRun(t, engine);
        AddRunLogOnFailure(engine);
    });
}

TEST_F(UploadLinks, ACancelAfterTheLinkWasKeptAsidePutsTheLinkBack)
{
    pooltest::Watchdog dog(300);
    ForEachServer([](const Target& t, Installation& inst) {
        ASSERT_NO_FATAL_FAILURE(PutSiteWithLink(t));
        const std::map<std::string, std::string> before = Listing(t.root);
        CInstaller& engine = *inst.engine;
        ASSERT_NO_FATAL_FAILURE(Prepare(t, engine));
        engine.SetKeepLinksAside(true);
        // A file below the link's level is read only once its folder is made, the link aside.
        HoldOn hold([](const Line& line) { return line.text.find("exact.bin") != std::string::npos; });
        Listener listener;
        listener.onProgress = [&](const Line& line) { hold.OnProgress(line); };
        engine.SetListener(&listener);
        ASSERT_TRUE(engine.StartUpload());
        ASSERT_TRUE(hold.WaitReached());
        const std::string journal = rig::ReadFile(CTargetJournal::FileFor(engine.GetTargetSettings()));
        EXPECT_NE(std::string::npos, journal.find("K\tshop/a/b\t")) << journal;
        EXPECT_FALSE(IsLinkAt(t.root + "/" + kLinkLevel));
        engine.CancelTask();
        hold.Release();
        ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(60)));
        engine.SetListener(nullptr);
        RollBackToTheTreeBefore(t, inst, before);
        EXPECT_TRUE(IsLinkAt(t.root + "/" + kLinkLevel));
        ExpectNothingLeftOfTheRun(t, engine);
        AddRunLogOnFailure(engine);
    });
}

}  // namespace
