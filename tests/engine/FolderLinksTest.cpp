// A site whose wp-content/plugins, a folder the package has, is a link to a folder outside the
// target, as users make when they move part of a site to another disk. The folder check finds
// the link (locally, and from the listings on both rig FTP servers), names it and where it
// points, and the user's answer ends as it says: stop leaves the site as it was; keep aside
// moves the link as itself into the kept folder, installs the package's folder in its place,
// and any undo puts the link back. The folder outside never changes.
#include "tests/engine/KeptFilesWalks.h"
#include "tests/engine/RemoteSetupSupport.h"

#include <gtest/gtest.h>

#include "engine/FolderLinkSurvey.h"
#include "engine/PackageWalk.h"
#include "package/Archive.h"

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

const char* const kLink = "shop/wp-content/plugins";

// The package: a small application with its plugins folder, and enough files for a Cancel to
// come in the middle of the extraction.
std::vector<pooltest::TreeFile> LinkTree()
{
    std::vector<pooltest::TreeFile> tree = {
        {"index.php", "<?php // new\n", 0644},
        {"wp-content/", "", 0755},
        {"wp-content/plugins/", "", 0755},
        {"wp-content/plugins/hello.php", "<?php // the package's hello\n", 0644},
        {"wp-content/plugins/akismet/", "", 0755},
        {"wp-content/plugins/akismet/akismet.php", pooltest::Bytes(3000, 7), 0644},
        {"wp-content/themes/", "", 0755},
        {"wp-content/themes/style.css", pooltest::Bytes(500, 8), 0644},
        {"wp-includes/", "", 0755},
    };
    for (int i = 0; i < 16; ++i)
        tree.push_back({"wp-includes/part" + std::to_string(i) + ".php", pooltest::Bytes(4000 + i, 20 + i), 0644});
    return tree;
}

// The site before: an earlier install whose plugins folder was moved outside and linked.
// outside is a whole path; on a server it lies in the home, beside the package folder, and the
// link names it relatively (the servers keep their users inside their homes).
void PutSite(const Target& t, const std::string& outside, const std::string& linkText)
{
    ASSERT_TRUE(t.putFolder("shop", 0755));
    ASSERT_TRUE(t.putFolder("shop/wp-content", 0755));
    ASSERT_TRUE(t.putFile("shop/index.php", "<?php // the earlier version\n", 0644));
    ASSERT_TRUE(rig::MakeFolders(outside + "/mine"));
    ASSERT_TRUE(rig::WriteFile(outside + "/hello.php", "<?php // the user's own hello\n"));
    ASSERT_TRUE(rig::WriteFile(outside + "/mine/plugin.php", "<?php // the user's plugin\n"));
    ASSERT_EQ(0, ::symlink(linkText.c_str(), (t.root + "/" + kLink).c_str()));
}

std::string LinkAt(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class FolderLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        remotetest::ResetTransferSwitches();
        ASSERT_TRUE(rig::MakeFolders(home.Path()));
        homeEnv.Set(home.Path().c_str());
    }
    void TearDown() override { remotetest::ResetTransferSwitches(); }

    // One walk per target: the site, the folder outside and the link's text.
    using Walk = std::function<void(const Target&, Installation&, const std::string& outside, const std::string& link)>;
    void OnLocal(const Walk& walk)
    {
        Installation inst(LinkTree(), "tgz");
        ASSERT_TRUE(inst.ok);
        remotetest::UseStandInScripts(inst.package);
        const std::string folder = inst.Local() + "/site";
        ASSERT_TRUE(rig::MakeFolders(folder));
        rig::TempFolder outside("tw-links-outside");
        SCOPED_TRACE("local");
        walk(LocalTarget(folder), inst, outside.Path(), outside.Path());
    }
    template <class Server>
    void OnServer(const char* name, const Walk& walk)
    {
        Server ftp;
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        Installation inst(LinkTree(), "tgz");
        ASSERT_TRUE(inst.ok);
        remotetest::UseStandInScripts(inst.package);
        SCOPED_TRACE(name);
        walk(ServerTarget(name, ftp), inst, ftp.Home() + "/elsewhere", "../../elsewhere");
    }
    void OnEachServer(const Walk& walk)
    {
        OnServer<rig::PureFtpd>("pure-ftpd", walk);
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
            ADD_FAILURE() << "vsftpd: " << why;
            return;
        }
        OnServer<rig::Vsftpd>("vsftpd", walk);
    }

    rig::TempFolder home{"tw-links-home"};
    testenv::ScopedEnv homeEnv{"HOME"};
};

// The check with the answer given to its box; the box's text, "" when none was shown.
std::string CheckWithAnswer(const Target& t, Installation& inst, const char* answer, remotetest::Recorder& recorder)
{
    CInstaller& engine = *inst.engine;
    Start(t, engine);
    // An earlier install is there: the question about it was answered Yes.
    engine.SetCheckFlag(CInstaller::kCheckOverwriteAllowed, true);
    const std::string dialogs = inst.dir / "dialogs.jsonl";
    std::remove(dialogs.c_str());
    dialogtest::ScopedDialogScript script(dialogs, answer);
    EXPECT_TRUE(remotetest::RunSetupCheck(engine, recorder));
    engine.SetListener(nullptr);
    return rig::ReadFile(dialogs);
}

// The package's first reading keeps its folders below the package folder, each once and
// sorted, and nothing of its files; in both archive formats.
TEST(FolderLinkSurvey, ThePackageWalkKeepsThePackagesFolders)
{
    const std::vector<std::string> expected = {"wp-content", "wp-content/plugins", "wp-content/plugins/akismet",
                                               "wp-content/themes", "wp-includes"};
    for (const char* format : {"tgz", "zip"}) {
        SCOPED_TRACE(format);
        Installation inst(LinkTree(), format);
        ASSERT_TRUE(inst.ok);
        std::unique_ptr<archive> reader = CreateArchive(std::string(format) == "zip" ? kArchiveZip : kArchiveTarGz);
        PackageWalkSummary walk;
        ASSERT_TRUE(WalkPackage(*reader, inst.installer, inst.locator->GetSectionBPosition(),
                                inst.locator->GetSectionBSize(), nullptr, &walk));
        ASSERT_TRUE(walk.folders);
        EXPECT_EQ(expected, *walk.folders);
        EXPECT_TRUE(walk.foldersComplete);
    }
}

TEST(FolderLinkSurvey, TheQuestionNamesTheFirstLinksAndCountsTheRest)
{
    rig::TempFolder site("tw-links-survey");
    rig::TempFolder outside("tw-links-survey-outside");
    // Links at package folders, one below a missing level (never looked at) and one below a
    // link (never entered).
    const std::vector<std::string> folders = {"a", "a/b", "c", "c/d", "e", "f", "g", "h", "i", "i/j", "k", "k/l"};
    ASSERT_TRUE(rig::MakeFolders(site.Path() + "/shop/a") && rig::MakeFolders(site.Path() + "/shop/k"));
    for (const char* link : {"a/b", "c", "e", "f", "g", "h", "i"})
        ASSERT_EQ(0, ::symlink(outside.Path().c_str(), (site.Path() + "/shop/" + link).c_str()));
    ASSERT_TRUE(rig::MakeFolders(outside.Path() + "/j"));
    CFolderLinkSurvey survey("shop", folders);
    survey.SurveyLocal(site.Path() + "/");
    EXPECT_TRUE(survey.Complete());
    EXPECT_EQ(7u, survey.Count());
    ASSERT_EQ(CFolderLinkSurvey::kShown, survey.Shown().size());
    EXPECT_EQ("shop/a/b", survey.Shown()[0].path);
    EXPECT_EQ(outside.Path(), survey.Shown()[0].target);
    const std::string text = ToUtf8(survey.QuestionText());
    EXPECT_NE(std::string::npos, text.find("shop/a/b, a link to '" + outside.Path() + "'\n")) << text;
    EXPECT_NE(std::string::npos, text.find("and 2 more")) << text;
    EXPECT_EQ(std::string::npos, text.find("shop/i  ->")) << text;
}

// Stop: the check reports it, the site and the folder outside are as before; keep aside: the
// check passes with the flag set. Locally and on both servers.
TEST_F(FolderLinks, TheCheckNamesTheLinkAndStopChangesNothing)
{
    const Walk walk = [](const Target& t, Installation& inst, const std::string& outside, const std::string& link) {
        ASSERT_NO_FATAL_FAILURE(PutSite(t, outside, link));
        const std::map<std::string, std::string> site = Listing(t.root);
        const std::map<std::string, std::string> there = Listing(outside);
        remotetest::Recorder recorder;
        const std::string box = CheckWithAnswer(t, inst, "no", recorder);
        EXPECT_NE(std::string::npos, box.find(std::string(kLink) + ", a link to '" + link + "'")) << box;
        EXPECT_TRUE(recorder.Has("failed 0 0 CAPS:LINKS")) << ::testing::PrintToString(recorder.Lines());
        EXPECT_FALSE(inst.engine->GetKeepLinksAside());
        EXPECT_EQ(site, Listing(t.root));
        EXPECT_EQ(link, LinkAt(t.root + "/" + kLink));
        EXPECT_EQ(there, Listing(outside));

        const std::string again = CheckWithAnswer(t, inst, "yes", recorder);
        EXPECT_NE(std::string::npos, again.find(kLink)) << again;
        EXPECT_FALSE(recorder.Lines("done").empty()) << ::testing::PrintToString(recorder.Lines());
        EXPECT_TRUE(inst.engine->GetKeepLinksAside());
        EXPECT_EQ(there, Listing(outside));
    };
    OnLocal(walk);
    OnEachServer(walk);
}

// Keep aside, locally: the install finishes over the link's place and its tidy lets the kept
// link go as itself; or it is cancelled in the middle and the rollback puts the link back.
TEST_F(FolderLinks, ALinkKeptAsideIsPutBackByTheUndoAndLetGoAsItself)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        OnLocal([cancel](const Target& t, Installation& inst, const std::string& outside, const std::string& link) {
            ASSERT_NO_FATAL_FAILURE(PutSite(t, outside, link));
            const std::map<std::string, std::string> site = Listing(t.root);
            const std::map<std::string, std::string> there = Listing(outside);
            remotetest::Recorder recorder;
            CheckWithAnswer(t, inst, "yes", recorder);
            ASSERT_TRUE(inst.engine->GetKeepLinksAside());
            CInstaller& engine = *inst.engine;
            const std::string kept = t.root + "/" + ToUtf8(engine.GetKeptDir()) + "/" + kLink;
            if (cancel) {
                CancelAndRollBack(inst, t, 6);
                // The link had been kept aside before the Cancel came.
                wxString log;
                engine.GetRunLog()->ReadAll(&log);
                EXPECT_NE(std::string::npos, ToUtf8(log).find("Kept " + t.root + "/" + kLink + " as " + kept));
                EXPECT_EQ(link, LinkAt(t.root + "/" + kLink));
                EXPECT_EQ(site, Listing(t.root));
            } else {
                Listener listener;
                ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
                ASSERT_EQ(1u, listener.Lines("done").size())
                    << (listener.Lines("message").empty() ? std::string() : listener.Lines("message")[0].text);
                // The package's folder stands where the link was; the link waits, as itself.
                struct stat st{};
                ASSERT_EQ(0, ::lstat((t.root + "/" + kLink).c_str(), &st));
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ("<?php // the package's hello\n", rig::ReadFile(t.root + "/" + kLink + "/hello.php"));
                EXPECT_EQ(link, LinkAt(kept));
                EXPECT_EQ(there, Listing(outside));
                Listener tidy;
                ASSERT_TRUE(inst.Run(tidy, [](CInstaller& e) { return e.StartTidy(); }));
                EXPECT_NE(0, ::lstat(kept.c_str(), &st));
            }
            EXPECT_EQ(there, Listing(outside));
            EXPECT_FALSE(rig::PathExists(CTargetJournal::FileFor(engine.GetTargetSettings())));
        });
    }
}

// The package folder itself is never kept aside, even with the answer given: the run's work
// folder and its kept folder lie inside it. The extraction stops at it and writes nothing
// through it.
TEST_F(FolderLinks, ALinkAtThePackageFolderItselfStillStopsTheExtraction)
{
    OnLocal([](const Target& t, Installation& inst, const std::string& outside, const std::string& link) {
        ASSERT_EQ(0, ::symlink(link.c_str(), (t.root + "/shop").c_str()));
        CInstaller& engine = *inst.engine;
        Start(t, engine);
        engine.SetKeepLinksAside(true);
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
        const std::vector<Line> messages = listener.Lines("message");
        ASSERT_EQ(1u, messages.size());
        EXPECT_NE(std::string::npos, messages[0].text.find("a link to '" + outside + "'")) << messages[0].text;
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        EXPECT_EQ(link, LinkAt(t.root + "/shop"));
    });
}

// The undo of a kept link over FTP, from the journal a killed run left: the next run's put-back
// renames the link back as itself, and the let-go of a finished install deletes the link, never
// what it points to. On both servers, and locally for the same lines. A kept link that points
// nowhere (as an absolute link does inside a server's chroot) is put back, or, on a server whose
// RNFR follows links, left in its kept folder with the journal kept: never counted as back.
TEST_F(FolderLinks, TheUndoOfAKeptLinkActsOnTheLinkItself)
{
    for (const int mode : {0, 1, 2}) {
        const bool committed = mode == 1;
        const bool dangling = mode == 2;
        SCOPED_TRACE(committed ? "let go" : dangling ? "put back, pointing nowhere" : "put back");
        const Walk walk = [committed, dangling](const Target& t, Installation& inst, const std::string& outside,
                                                const std::string&) {
            ASSERT_TRUE(t.putFolder("shop", 0755));
            ASSERT_TRUE(t.putFolder("shop/wp-content", 0755));
            ASSERT_TRUE(rig::MakeFolders(outside + "/mine"));
            ASSERT_TRUE(rig::WriteFile(outside + "/hello.php", "<?php // the user's own hello\n"));
            const std::map<std::string, std::string> there = Listing(outside);
            const std::string work = "shop/twk-work-dir-5";
            const std::string kept = work + "/kept/" + kLink;
            // The kept link lies two levels deeper than the link did.
            const std::string text =
                dangling ? std::string("../../../../../nowhere-at-all") : t.remote ? "../../../../../elsewhere" : outside;
            for (const std::string& level : {work, work + "/kept", work + "/kept/shop", work + "/kept/shop/wp-content"})
                ASSERT_TRUE(t.putFolder(level, 0755));
            ASSERT_EQ(0, ::symlink(text.c_str(), (t.root + "/" + kept).c_str()));
            // Owned, as the folders, by the server's user.
            struct stat owner{};
            ASSERT_EQ(0, ::stat((t.root + "/" + work).c_str(), &owner));
            ASSERT_EQ(0, ::lchown((t.root + "/" + kept).c_str(), owner.st_uid, owner.st_gid));
            // What the run made in the link's place.
            ASSERT_TRUE(t.putFolder(kLink, 0755));
            ASSERT_TRUE(t.putFile(std::string(kLink) + "/hello.php", "<?php // the package's hello\n", 0644));
            CInstaller& engine = *inst.engine;
            Start(t, engine);
            // The header names the place as the run saw it.
            const TargetSettings target = engine.GetTargetSettings();
            const std::string place = ToUtf8(target.IsRemote() ? target.GetFTPDisplayURL() : target.GetLocalFolder());
            std::string journal = CTargetJournal::FormatHeader(t.remote, "shop", place, inst.package.name, 1);
            journal += CTargetJournal::FormatLine(JournalOp::WorkFolder, work, "");
            journal += CTargetJournal::FormatLine(JournalOp::KeptLevel, work + "/kept", "");
            journal += CTargetJournal::FormatLine(JournalOp::KeptLevel, work + "/kept/shop", "");
            journal += CTargetJournal::FormatLine(JournalOp::KeptLevel, work + "/kept/shop/wp-content", "");
            journal += CTargetJournal::FormatLine(JournalOp::Kept, kLink, kept);
            journal += CTargetJournal::FormatLine(JournalOp::Folder, kLink, "");
            journal += CTargetJournal::FormatLine(JournalOp::File, std::string(kLink) + "/hello.php", "");
            if (committed)
                journal += CTargetJournal::FormatLine(JournalOp::Commit, "", "");
            ASSERT_TRUE(rig::MakeFolders(CTargetLock::RecordsFolder()));
            const std::string file = CTargetJournal::FileFor(target);
            ASSERT_TRUE(rig::WriteFile(file, journal));
            dialogtest::ScopedDialogScript script(inst.dir / "dialogs.jsonl", "yes");
            ASSERT_TRUE(engine.LockTarget());
            std::string failure;
            const bool prepared = PrepareJournal(inst, &failure);
            struct stat st{};
            if (dangling && LinkAt(t.root + "/" + kLink) != text) {
                // Not put back: the link stays kept, and the journal still names it.
                EXPECT_FALSE(prepared);
                EXPECT_EQ(text, LinkAt(t.root + "/" + kept));
                EXPECT_NE(std::string::npos, rig::ReadFile(file).find("\nK\t")) << rig::ReadFile(file);
                EXPECT_EQ(there, Listing(outside));
                return;
            }
            EXPECT_TRUE(prepared) << failure;
            if (committed) {
                // The package's folder stays; the kept link went as itself.
                EXPECT_EQ("<?php // the package's hello\n", rig::ReadFile(t.root + "/" + kLink + "/hello.php"));
                EXPECT_NE(0, ::lstat((t.root + "/" + kept).c_str(), &st));
            } else {
                EXPECT_EQ(text, LinkAt(t.root + "/" + kLink));
            }
            EXPECT_NE(0, ::lstat((t.root + "/" + work).c_str(), &st));
            // Done with: the journal open now is this run's, and names nothing yet.
            EXPECT_EQ(std::string::npos, rig::ReadFile(file).find("\nK\t"));
            EXPECT_EQ(there, Listing(outside));
            if (::testing::Test::HasFailure()) {
                wxString log;
                engine.GetRunLog()->ReadAll(&log);
                ADD_FAILURE() << ToUtf8(log) << "\n" << rig::ReadFile(inst.dir / "dialogs.jsonl");
            }
        };
        OnLocal(walk);
        OnEachServer(walk);
    }
}

}  // namespace
