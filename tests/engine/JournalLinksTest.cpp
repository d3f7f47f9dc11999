// An undo of a target's journal, and the sweep of recorded work folders, where parts of the site
// were replaced by links to a folder outside the target since the journal was written: the
// user's folder outside holds files of the same names as the journal's lines. The folder is
// elsewhere on the machine, or a folder of the site beside the package folder (linked by a
// relative name, which the servers follow). Locally and on both rig FTP servers (a link on a
// server is made in its home folder), the folder outside is exactly as before (names, modes,
// sizes and bytes), and where the undo could not act the run keeps its journal, or the record,
// and says why.
#include "tests/engine/KeptFilesWalks.h"

#include <gtest/gtest.h>

#include <optional>

#include "records/WorkFolderRecords.h"

using namespace keptwalks;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

const char* const kWork = "shop/twk-work-dir-5";

struct WrittenLine {
    JournalOp op;
    const char* path;
    const char* kept;
};

// What a run makes of a case: whether what the journal or the record names counts as undone
// (the journal, or the record, gone), and a line of the run log that says what it did or left.
struct Outcome {
    bool undone;
    const char* said;
};

// One way the site was changed: what the target and the folder outside hold, the journal (or
// the record) that names the target's paths, and what a run makes of it locally and over FTP
// (the rig's servers keep their users inside their homes, so a link to outside is no folder
// there).
struct LinkCase {
    const char* name;
    // Fills the target and the folder outside (its whole path) and makes the link.
    std::function<void(const Target&, const std::string&)> put;
    std::vector<WrittenLine> lines;  // the journal's lines (none: a work-folder record)
    Outcome local;
    Outcome remote;
    // Over FTP to a folder beside the package folder, which the server shows through the link,
    // where that differs.
    std::optional<Outcome> remoteBeside = std::nullopt;
};

const Outcome& OutcomeOn(const Target& t, const LinkCase& c, bool beside)
{
    if (t.remote && beside && c.remoteBeside)
        return *c.remoteBeside;
    return t.remote ? c.remote : c.local;
}

// Whether anything, a link too, stands at the work folder's name: once the journal or the
// record is done with, nothing does (a link there went as itself).
bool SomethingAtTheWorkFolderName(const Target& t)
{
    struct stat st;
    return ::lstat((t.root + "/" + kWork).c_str(), &st) == 0;
}

// A link at rel to the folder outside; to a folder of the site beside the package folder by a
// relative name, which a server that keeps its user in the home follows too.
bool Link(const Target& t, const std::string& outside, const std::string& rel)
{
    const std::filesystem::path at = std::filesystem::path(t.root) / rel;
    const bool inSite = outside.compare(0, t.root.size() + 1, t.root + "/") == 0;
    const std::string to = inSite ? std::filesystem::relative(outside, at.parent_path()).string() : outside;
    return ::symlink(to.c_str(), at.c_str()) == 0;
}

// The folder outside the package folder a case links to: elsewhere on the machine, or a folder
// of the site beside the package folder.
class Outside {
public:
    Outside(const Target& t, bool beside) : path(beside ? t.root + "/elsewhere" : elsewhere.Path())
    {
        rig::MakeFolders(path);
    }
    const std::string& Path() const { return path; }

private:
    rig::TempFolder elsewhere{"tw-links-outside"};
    std::string path;
};

// What every folder outside holds: a file of the user's, a folder and a copy that looks like
// one an install kept.
void PutOutside(const std::string& outside)
{
    ASSERT_TRUE(rig::MakeFolders(outside + "/tmp") && rig::MakeFolders(outside + "/kept/shop"));
    ASSERT_TRUE(rig::WriteFile(outside + "/a.txt", "the user's, outside the target"));
    ASSERT_TRUE(rig::WriteFile(outside + "/tmp/partial.tmp", "the user's too"));
    ASSERT_TRUE(rig::WriteFile(outside + "/kept/shop/index.php", "<?php // the user's, outside\n"));
}

std::string Place(const CInstaller& engine)
{
    const TargetSettings target = engine.GetTargetSettings();
    return ToUtf8(target.IsRemote() ? target.GetFTPDisplayURL() : target.GetLocalFolder());
}

std::string LogOf(const CInstaller& engine)
{
    wxString log;
    engine.GetRunLog()->ReadAll(&log);
    return ToUtf8(log);
}

// The journal of an unfinished install is found by the next run, whose user answers "put back".
void PutBackThroughLinks(const Target& t, Installation& inst, const LinkCase& c, bool beside)
{
    SCOPED_TRACE(c.name);
    const Outside outside(t, beside);
    SCOPED_TRACE(beside ? "beside the package folder" : "elsewhere");
    ASSERT_NO_FATAL_FAILURE(PutOutside(outside.Path()));
    ASSERT_TRUE(t.putFolder("shop", 0755));
    ASSERT_NO_FATAL_FAILURE(c.put(t, outside.Path()));
    const std::map<std::string, std::string> before = Listing(outside.Path());
    CInstaller& engine = *inst.engine;
    Start(t, engine);
    const std::string journal = CTargetJournal::FileFor(engine.GetTargetSettings());
    ASSERT_TRUE(rig::MakeFolders(CTargetLock::RecordsFolder()));
    std::string text = CTargetJournal::FormatHeader(t.remote, "shop", Place(engine), "Shop", 1);
    for (const WrittenLine& line : c.lines)
        text += CTargetJournal::FormatLine(line.op, line.path, line.kept);
    ASSERT_TRUE(rig::WriteFile(journal, text));
    dialogtest::ScopedDialogScript script(inst.dir / "dialogs.jsonl", "yes");
    ASSERT_TRUE(engine.LockTarget());
    std::string failure;
    const bool prepared = PrepareJournal(inst, &failure);
    EXPECT_EQ(before, Listing(outside.Path()));
    const Outcome& outcome = OutcomeOn(t, c, beside);
    EXPECT_EQ(outcome.undone, prepared) << failure;
    const std::string log = LogOf(engine);
    EXPECT_NE(std::string::npos, log.find(outcome.said)) << log;
    if (outcome.undone) {
        EXPECT_FALSE(SomethingAtTheWorkFolderName(t));
    }
    if (!outcome.undone) {
        // The user is told, and the journal stays for a later try.
        EXPECT_FALSE(failure.empty());
        EXPECT_NE(std::string::npos, rig::ReadFile(journal).find(text.substr(text.find('\n') + 1))) << journal;
    }
    // A server of the next case may listen on the same port: its target is this one's.
    std::remove(journal.c_str());
    engine.UnlockTarget();
}

// The work folder an earlier run recorded in the settings, swept by the next run's check.
void SweepThroughLinks(const Target& t, Installation& inst, const LinkCase& c, bool beside)
{
    SCOPED_TRACE(c.name);
    const Outside outside(t, beside);
    SCOPED_TRACE(beside ? "beside the package folder" : "elsewhere");
    ASSERT_NO_FATAL_FAILURE(PutOutside(outside.Path()));
    ASSERT_NO_FATAL_FAILURE(c.put(t, outside.Path()));
    const std::map<std::string, std::string> before = Listing(outside.Path());
    CInstaller& engine = *inst.engine;
    engine.SetWorkFolderRecords(std::make_unique<CWorkFolderRecords>(&inst.package));
    Start(t, engine);
    ASSERT_TRUE(CWorkFolderRecords(&inst.package).Add(engine.GetTargetSettings(), kWork));
    ASSERT_TRUE(engine.LockTarget());
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [&](CInstaller& e) {
        return e.StartTaskBody(TASK_NOTHING, [&](CInstallThread& task) {
            CTransferClient client;
            client.Open();
            CTidyTask(task).RemoveRecordedWorkFolders(client);
            client.Close();
        });
    }));
    EXPECT_EQ(before, Listing(outside.Path()));
    const Outcome& outcome = OutcomeOn(t, c, beside);
    const std::string log = LogOf(engine);
    EXPECT_NE(std::string::npos, log.find(outcome.said)) << log;
    if (outcome.undone) {
        EXPECT_FALSE(SomethingAtTheWorkFolderName(t));
    }
    // What was not removed stays recorded, and is named to the user at the end of the run.
    EXPECT_EQ(!outcome.undone, !CWorkFolderRecords(&inst.package).Read().empty());
    EXPECT_EQ(!outcome.undone, !engine.GetLeftWorkFolders().empty());
    CWorkFolderRecords(&inst.package).Remove(CWorkFolderRecords(&inst.package).Read());
    engine.UnlockTarget();
}

class JournalLinks : public KeptFiles {
protected:
    void ForEachCase(const std::vector<LinkCase>& cases,
                     const std::function<void(const Target&, Installation&, const LinkCase&, bool)>& walk)
    {
        for (const LinkCase& c : cases)
            for (const bool beside : {false, true})
                ForEachTarget([&](const Target& t, Installation& inst) { walk(t, inst, c, beside); });
    }
};

// The journal's work folder is now a link to the folder outside: the link goes as itself, and
// a kept copy "in" it is never taken from the folder outside.
TEST_F(JournalLinks, AWorkFolderThatIsALinkIsRemovedAsItselfAndNothingIsTakenFromIt)
{
    pooltest::Watchdog dog(300);
    const auto linkWork = [](const Target& t, const std::string& outside) {
        ASSERT_TRUE(Link(t, outside, kWork));
    };
    const Outcome removed{true, "Removed the link at the work folder's name shop/twk-work-dir-5"};
    const Outcome unsettled{false, "Could not undo shop/index.php: whether its original was moved aside cannot be seen"};
    ForEachCase({{"only the work folder", linkWork, {{JournalOp::WorkFolder, kWork, ""}}, removed, removed},
                 {"a kept copy in it",
                  [](const Target& t, const std::string& outside) {
                      ASSERT_TRUE(t.putFile("shop/index.php", "<?php // the package's\n", 0644));
                      ASSERT_TRUE(Link(t, outside, kWork));
                  },
                  {{JournalOp::WorkFolder, kWork, ""},
                   {JournalOp::Kept, "shop/index.php", "shop/twk-work-dir-5/kept/shop/index.php"},
                   {JournalOp::File, "shop/index.php", ""}},
                  unsettled, unsettled}},
                [](const Target& t, Installation& inst, const LinkCase& c, bool beside) {
                    PutBackThroughLinks(t, inst, c, beside);
                    // Whether the original was moved aside cannot be seen: what stands at its
                    // name may be it, and stays.
                    if (c.lines.size() > 1) {
                        EXPECT_EQ("<?php // the package's\n", rig::ReadFile(t.root + "/shop/index.php"));
                    }
                });
}

// A level of a file's path, or of a kept file's original, is now a link: nothing is removed or
// written through it.
TEST_F(JournalLinks, AFileOrAnOriginalBelowALinkedLevelIsLeftAndTheJournalKept)
{
    pooltest::Watchdog dog(300);
    const auto work = [](const Target& t) { ASSERT_TRUE(t.putFolder(kWork, 0755)); };
    const Outcome made{false, "Could not undo shop/sub/a.txt: a level above it is a link"};
    const Outcome kept{false, "Could not undo shop/sub/b.txt: a level above it is a link"};
    ForEachCase({{"a made file",
                  [&](const Target& t, const std::string& outside) {
                      work(t);
                      ASSERT_TRUE(Link(t, outside, "shop/sub"));
                  },
                  {{JournalOp::WorkFolder, kWork, ""}, {JournalOp::File, "shop/sub/a.txt", ""}},
                  made, made},
                 {"a kept original",
                  [&](const Target& t, const std::string& outside) {
                      work(t);
                      ASSERT_TRUE(t.putFolder("shop/twk-work-dir-5/kept/shop/sub", 0755));
                      ASSERT_TRUE(t.putFile("shop/twk-work-dir-5/kept/shop/sub/b.txt", "kept copy", 0644));
                      ASSERT_TRUE(Link(t, outside, "shop/sub"));
                  },
                  {{JournalOp::WorkFolder, kWork, ""},
                   {JournalOp::Kept, "shop/sub/b.txt", "shop/twk-work-dir-5/kept/shop/sub/b.txt"}},
                  kept, kept}},
                [](const Target& t, Installation& inst, const LinkCase& c, bool beside) {
                    PutBackThroughLinks(t, inst, c, beside);
                    // The kept copy stays where the journal names it.
                    if (c.lines.size() == 2 && c.lines[1].op == JournalOp::Kept) {
                        EXPECT_EQ("kept copy", rig::ReadFile(t.root + "/" + c.lines[1].kept));
                    }
                });
}

// A recorded work folder that is now a link, or whose package folder is: the sweep never
// enters it. A link at the work folder's own name goes as itself, with its record.
TEST_F(JournalLinks, ARecordedWorkFolderBehindALinkIsNeverEntered)
{
    pooltest::Watchdog dog(300);
    const Outcome unseen{false, ": what it holds cannot be seen"};
    const Outcome linkRemoved{true, "Removed the link at the work folder's name shop/twk-work-dir-5"};
    ForEachCase({{"the work folder a link",
                  [](const Target& t, const std::string& outside) {
                      ASSERT_TRUE(t.putFolder("shop", 0755));
                      ASSERT_TRUE(Link(t, outside, kWork));
                  },
                  // Locally the link is seen as one and goes as itself, whatever it points to;
                  // over FTP a link the server cannot follow has nothing below it, and goes as
                  // itself too; one it follows shows the folder outside with its "kept" folder,
                  // and such a folder is never a leftover.
                  {}, linkRemoved, linkRemoved, Outcome{false, ": it holds files an unfinished install kept"}},
                 {"the package folder a link",
                  [](const Target& t, const std::string& outside) {
                      ASSERT_TRUE(rig::MakeFolders(outside + "/twk-work-dir-5"));
                      ASSERT_TRUE(rig::WriteFile(outside + "/twk-work-dir-5/twk-test.php", "<?php // outside\n"));
                      ASSERT_TRUE(Link(t, outside, "shop"));
                  },
                  {}, unseen, {false, "Could not undo shop/twk-work-dir-5: a level above it is a link"}}},
                [](const Target& t, Installation& inst, const LinkCase& c, bool beside) { SweepThroughLinks(t, inst, c, beside); });
}

}  // namespace
