// The plan of every undo, from a journal's contents alone: what goes first, what is guarded by
// its kept copy, and where the undo mark stands. No target is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/UndoPlan.h"
#include "records/TargetJournal.h"

namespace {

// Checks the planning of an undo as a plain function: a journal and a kind go into PlanUndo, and
// an ordered list of steps comes out. Journal and Step build the two sides of a table of cases,
// and one loop compares each planned list with the expected one, step by step. A short second test
// asks JournalNamesChanges which journals hold anything to undo.
JournalContents Journal(const std::vector<JournalEntry>& entries, bool committed = false, bool undoBegun = false)
{
    JournalContents journal;
    journal.packageFolder = "shop";
    journal.entries = entries;
    journal.committed = committed;
    journal.undoBegun = undoBegun;
    return journal;
}

// The entries that cases share. A journal lists the work folder, then "kept", then "kept/css", so
// walking it backwards gives the deepest level first.
const JournalEntry kWork{JournalOp::WorkFolder, "shop/twk-work-dir-7", ""};
const JournalEntry kKeptLevel{JournalOp::KeptLevel, "shop/twk-work-dir-7/kept", ""};
const JournalEntry kKeptCss{JournalOp::KeptLevel, "shop/twk-work-dir-7/kept/css", ""};

// Leave out kept for a step that involves no kept copy; on a RemoveFile step, a kept path means
// that the removal is guarded by that copy.
UndoStep Step(UndoAction action, const std::string& path, const std::string& kept = std::string())
{
    return UndoStep{action, path, kept};
}

TEST(UndoPlan, EachJournalGivesTheStepsOfItsWayBack)
{
    struct Case {
        const char* name;
        JournalContents journal;
        // PutBack takes the install's changes back and restores the originals; LetGo gives up the
        // kept copies and leaves the installed files alone.
        UndoKind kind;
        std::vector<UndoStep> steps;
    };
    // A full PutBack plan removes files, then folders, sets the mark, puts originals back, then
    // clears kept levels and work folders. The mark divides it: once an original is back at its
    // name, removing "the file there" would delete the original. So with undoBegun set the plan
    // has neither removals nor a mark, though the journal still lists shop/a.php as a file.
    // Originals go back newest first (css/b.css, then a.php), while LetGo drops the copies in
    // journal order (a.php, then css/b.css).
    const std::vector<Case> cases = {
        {"an empty journal only marks the undo", Journal({}), UndoKind::PutBack, {Step(UndoAction::MarkUndo, "")}},
        {"files newest first, then folders newest first, then the mark",
         Journal({{JournalOp::Folder, "shop", ""},
                  {JournalOp::Folder, "shop/css", ""},
                  {JournalOp::File, "shop/index.php", ""},
                  {JournalOp::File, "shop/css/site.css", ""}}),
         UndoKind::PutBack,
         {Step(UndoAction::RemoveFile, "shop/css/site.css"), Step(UndoAction::RemoveFile, "shop/index.php"),
          Step(UndoAction::RemoveFolder, "shop/css"), Step(UndoAction::RemoveFolder, "shop"),
          Step(UndoAction::MarkUndo, "")}},
        {"a kept original guards the file at its name, and goes back after the mark",
         Journal({kWork, kKeptLevel,
                  {JournalOp::Kept, "shop/index.php", "shop/twk-work-dir-7/kept/index.php"},
                  {JournalOp::File, "shop/index.php", ""},
                  {JournalOp::File, "shop/new.php", ""}}),
         UndoKind::PutBack,
         {Step(UndoAction::RemoveFile, "shop/new.php"),
          Step(UndoAction::RemoveFile, "shop/index.php", "shop/twk-work-dir-7/kept/index.php"),
          Step(UndoAction::MarkUndo, ""),
          Step(UndoAction::PutBack, "shop/index.php", "shop/twk-work-dir-7/kept/index.php"),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept"),
          Step(UndoAction::RemoveWorkFolder, "shop/twk-work-dir-7")}},
        {"an original that was not there after all guards nothing and is not put back",
         Journal({kWork, kKeptLevel,
                  {JournalOp::Kept, "shop/a.php", "shop/twk-work-dir-7/kept/a.php"},
                  {JournalOp::NotKept, "shop/a.php", ""},
                  {JournalOp::File, "shop/a.php", ""}}),
         UndoKind::PutBack,
         {Step(UndoAction::RemoveFile, "shop/a.php"), Step(UndoAction::MarkUndo, ""),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept"),
          Step(UndoAction::RemoveWorkFolder, "shop/twk-work-dir-7")}},
        {"files inside a work folder go with it, and a path written twice is removed once",
         Journal({kWork,
                  {JournalOp::File, "shop/twk-work-dir-7/setup.php", ""},
                  {JournalOp::Folder, "shop/twk-work-dir-7/tmp", ""},
                  {JournalOp::File, "shop/a.php", ""},
                  {JournalOp::File, "shop/a.php", ""}}),
         UndoKind::PutBack,
         {Step(UndoAction::RemoveFile, "shop/a.php"), Step(UndoAction::MarkUndo, ""),
          Step(UndoAction::RemoveWorkFolder, "shop/twk-work-dir-7")}},
        {"an undo begun already goes on with the putting back",
         Journal({kWork, kKeptLevel, kKeptCss,
                  {JournalOp::Kept, "shop/a.php", "shop/twk-work-dir-7/kept/a.php"},
                  {JournalOp::Kept, "shop/css/b.css", "shop/twk-work-dir-7/kept/css/b.css"},
                  {JournalOp::File, "shop/a.php", ""}},
                 false, true),
         UndoKind::PutBack,
         {Step(UndoAction::PutBack, "shop/css/b.css", "shop/twk-work-dir-7/kept/css/b.css"),
          Step(UndoAction::PutBack, "shop/a.php", "shop/twk-work-dir-7/kept/a.php"),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept/css"),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept"),
          Step(UndoAction::RemoveWorkFolder, "shop/twk-work-dir-7")}},
        {"letting go removes the kept copies, the levels deepest first and the work folders",
         Journal({kWork, kKeptLevel, kKeptCss,
                  {JournalOp::Kept, "shop/a.php", "shop/twk-work-dir-7/kept/a.php"},
                  {JournalOp::Kept, "shop/css/b.css", "shop/twk-work-dir-7/kept/css/b.css"},
                  {JournalOp::File, "shop/a.php", ""}},
                 true),
         UndoKind::LetGo,
         {Step(UndoAction::RemoveKeptCopy, "shop/a.php", "shop/twk-work-dir-7/kept/a.php"),
          Step(UndoAction::RemoveKeptCopy, "shop/css/b.css", "shop/twk-work-dir-7/kept/css/b.css"),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept/css"),
          Step(UndoAction::RemoveKeptLevel, "shop/twk-work-dir-7/kept"),
          Step(UndoAction::RemoveWorkFolder, "shop/twk-work-dir-7")}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, as all cases share the same checks below.
        SCOPED_TRACE(c.name);
        const std::vector<UndoStep> steps = PlanUndo(c.journal, c.kind);
        // Has to hold before the loop, which indexes both lists by the same i. A wrong count ends
        // the whole test, so later cases are not run.
        ASSERT_EQ(c.steps.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            // Compared as integers, so a mismatch prints as two readable numbers.
            EXPECT_EQ(static_cast<int>(c.steps[i].action), static_cast<int>(steps[i].action));
            EXPECT_EQ(c.steps[i].path, steps[i].path);
            // Tells a guarded removal from a plain one: shop/index.php carries its kept copy,
            // while shop/a.php, whose Kept entry is followed by NotKept, must carry none.
            EXPECT_EQ(c.steps[i].keptPath, steps[i].keptPath);
        }
    }
}

TEST(UndoPlan, AJournalOfNothingButCancelledKeepsNamesNoChange)
{
    EXPECT_FALSE(JournalNamesChanges(Journal({})));
    // A work folder alone already counts as a change, since an undo would have to remove it; only
    // the empty journal above names none.
    EXPECT_TRUE(JournalNamesChanges(Journal({kWork})));
    EXPECT_TRUE(JournalNamesChanges(Journal({{JournalOp::File, "shop/a.php", ""}})));
}

}  // namespace
