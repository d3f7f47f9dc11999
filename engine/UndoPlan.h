#pragma once
// What undoing one target's journal does, step by step, worked out from the journal's contents
// alone. Every way back goes through it: Cancel in this run, a failure given up on, the question
// after a change of folder or account, the next run's put-back of an unfinished install and its
// let-go of a finished one. CJournalPlayback runs the steps against a local folder or an FTP
// account; this function touches nothing, so the plan is tested as a table.
//
// Putting back (an install that did not finish):
//   1. what the run wrote, newest first, files before folders (a folder only when empty);
//      a file whose original was kept goes only while the kept copy is there, since a copy
//      that is missing means the move never happened and the file at the name is the user's;
//   2. the undo mark, written to the journal once step 1 has left nothing of the run's;
//   3. every kept original back under its name, newest first;
//   4. the levels made to hold kept files, deepest first, then the work folders.
// A journal whose undo mark is written already starts at step 3.
//
// Letting go (an install that finished): the kept copies, the kept levels, the work folders.
//
// Paths are relative to the target's folder, as the journal holds them. Files inside a work
// folder are not named one by one: the work folder's removal takes them, and never what lies
// below its "kept" folder that no line names.
#include <string>
#include <vector>

struct JournalContents;

enum class UndoAction {
    RemoveFile,        // a file the run wrote (keptPath: the copy whose presence says so, or "")
    RemoveFolder,      // a folder the run made, when it is empty
    MarkUndo,          // the journal's undo mark: from here on only putting back is left
    PutBack,           // the kept copy at keptPath back to path
    RemoveKeptCopy,    // a kept copy at keptPath let go of
    RemoveKeptLevel,   // a level made to hold kept files, when it is empty
    RemoveWorkFolder,  // a work folder and its helper files, but nothing kept that is still there
};

struct UndoStep {
    UndoAction action = UndoAction::RemoveFile;
    std::string path;
    std::string keptPath;

    bool operator==(const UndoStep& other) const
    {
        return action == other.action && path == other.path && keptPath == other.keptPath;
    }
};

enum class UndoKind {
    PutBack,  // the target as it was before the journal's run
    LetGo,    // a committed install: what it replaced goes
};

std::vector<UndoStep> PlanUndo(const JournalContents& journal, UndoKind kind);

// Whether the journal names anything that an undo would change (a file, a folder, a kept file,
// a work folder): an empty journal of a run refused before it wrote is simply removed.
bool JournalNamesChanges(const JournalContents& journal);
