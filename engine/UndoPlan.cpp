/*
 * Turns a journal's entries into an ordered list of undo steps without touching the target itself.
 * PlanUndo picks one of two sequences by the kind asked for, and both end with the same kept
 * levels and work folders. The order carries the meaning, so the list has to be run from front to
 * back.
 */
#include "engine/UndoPlan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "records/TargetJournal.h"

namespace {

// The made paths of one kind outside the work folders, newest first, each once.
std::vector<std::string> NewestFirst(const JournalContents& journal, JournalOp op, const std::vector<std::string>& work)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // Walking backwards places a path entered more than once at its latest entry: A, B, A gives A,
    // B. The set is consulted last, so an entry of another kind does not use up the path.
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it)
        if (it->op == op && !JournalContents::InFolders(it->path, work) && seen.insert(it->path).second)
            out.push_back(it->path);
    return out;
}

void AddLevelsAndWorkFolders(const JournalContents& journal, std::vector<UndoStep>& steps)
{
    std::vector<std::string> levels;
    std::unordered_set<std::string> seen;
    for (const JournalEntry& entry : journal.entries)
        if (entry.op == JournalOp::KeptLevel && seen.insert(entry.path).second)
            levels.push_back(entry.path);
    // Deepest first, so each is empty when its turn comes.
    std::stable_sort(levels.begin(), levels.end(), [](const std::string& a, const std::string& b) {
        // More slashes means deeper: a/b/c with two goes before a/b with one, and levels of equal
        // depth keep their journal order.
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& level : levels)
        steps.push_back({UndoAction::RemoveKeptLevel, level, std::string()});
    for (const std::string& work : journal.WorkFolders())
        steps.push_back({UndoAction::RemoveWorkFolder, work, std::string()});
}

}  // namespace

std::vector<UndoStep> PlanUndo(const JournalContents& journal, UndoKind kind)
{
    std::vector<UndoStep> steps;
    const std::vector<JournalEntry> kept = journal.KeptFiles();
    if (kind == UndoKind::LetGo) {
        for (const JournalEntry& entry : kept)
            steps.push_back({UndoAction::RemoveKeptCopy, entry.path, entry.keptPath});
        AddLevelsAndWorkFolders(journal, steps);
        return steps;
    }
    // Once the mark is written, a name the run wrote to may already hold the restored original
    // again, so removing by name a second time could delete the user's file.
    if (!journal.undoBegun) {
        const std::vector<std::string> work = journal.WorkFolders();
        // The first kept copy of each original: that line moved the user's file, so its copy is
        // the one whose presence says that what stands at the name now is the run's.
        std::unordered_map<std::string, std::string> copyOf;
        // emplace leaves an existing entry alone, which is what keeps the first copy when a path
        // comes up again.
        for (const JournalEntry& entry : kept)
            copyOf.emplace(entry.path, entry.keptPath);
        for (const std::string& path : NewestFirst(journal, JournalOp::File, work)) {
            const auto copy = copyOf.find(path);
            steps.push_back({UndoAction::RemoveFile, path, copy == copyOf.end() ? std::string() : copy->second});
        }
        for (const std::string& path : NewestFirst(journal, JournalOp::Folder, work))
            steps.push_back({UndoAction::RemoveFolder, path, std::string()});
        steps.push_back({UndoAction::MarkUndo, std::string(), std::string()});
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        steps.push_back({UndoAction::PutBack, it->path, it->keptPath});
    AddLevelsAndWorkFolders(journal, steps);
    return steps;
}

// An empty journal gives false, and so does one holding nothing but NotKept entries.
bool JournalNamesChanges(const JournalContents& journal)
{
    return std::any_of(journal.entries.begin(), journal.entries.end(),
                       [](const JournalEntry& entry) { return entry.op != JournalOp::NotKept; });
}
