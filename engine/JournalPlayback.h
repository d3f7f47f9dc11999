#pragma once
// Runs the steps of an undo plan (engine/UndoPlan.h) against one install target: a local folder
// or an FTP account. It is the one runner of every way back, so a Cancel in this run and the
// next run's put-back do exactly the same things in the same order.
//
// Nothing is acted on outside the target: every level of a path is checked to be a real folder
// before anything below it is removed or renamed (locally by lstat, on a server from the listing
// of its parent, where a level that lists as a link is never entered). A folder is only removed
// when empty, except a work folder, whose helper files go with it; what lies in a work folder's
// "kept" folder and no line names (an original whose line a power cut took) is never removed,
// and its folder is left and named.
//
// Remote files and folders are removed in one pass of the upload pool, as many connections as
// the run uses; everything else goes over the one client given.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include <wx/string.h>

#include "engine/TaskContext.h"
#include "engine/UndoPlan.h"
#include "records/TargetSettings.h"

class CTransferClient;
class CTargetJournal;

class CJournalPlayback : public CTaskBase {
public:
    // journal takes the undo mark (null: a plan without one).
    CJournalPlayback(ITaskContext& context, CTransferClient& client, const TargetSettings& target,
                     CTargetJournal* journal);

    // Runs the steps in order. Removals go on past one that fails, but then nothing is put back
    // (the undo mark is not written); put-backs go on past one that fails, but then the kept
    // levels and work folders stay. False when anything failed or the task was stopped.
    bool Run(const std::vector<UndoStep>& steps);
    // Called once, just before the first work folder goes (while its helper scripts are still
    // on the server to be asked).
    void SetBeforeWorkFolders(std::function<void()> call) { beforeWorkFolders = std::move(call); }

    bool WasStopped() const { return stopped; }
    // The first path that could not be undone and the system's or the server's reason ("" when
    // none failed).
    const std::string& FailedPath() const { return failedPath; }
    const wxString& FailedReason() const { return failedReason; }
    // Folders left in place because they hold what the journal does not name (as the user sees
    // them: relative to the target's folder).
    const std::vector<std::string>& LeftFolders() const { return leftFolders; }
    // What a step did, counted: for the run log's summary.
    int Removed() const { return removed; }
    int PutBack() const { return putBack; }
    // The originals that are back under their names (or whose copy was gone already).
    const std::vector<std::string>& WentBack() const { return wentBack; }

private:
    // Missing: a level is not there, or a file stands in a folder's place. NotPlain: a link.
    enum class Level { Plain, Missing, NotPlain, Unknown };
    // What a step may do at a path by its levels: act, nothing (it is gone), or nothing because
    // a linked or unseen level stops it (the failure is noted).
    enum class Reach { Act, Gone, Failed };
    Reach ReachOf(const std::string& path);

    void Fail(const std::string& path, const wxString& reason);
    void Leave(const std::string& path, const wxString& why);
    void Progress(const std::string& path);
    // Whether a path below folder could not be removed (the folder then stays for that reason).
    bool HoldsRefused(const std::string& folder) const;

    // Every level above the last of relative (and the last too when self is set) is a real
    // folder: Missing when one is not there (nothing below it is either).
    Level Levels(const std::string& relative, bool self = false);
    Level LocalLevels(const std::string& relative, bool self);
    Level RemoteLevels(const std::string& relative, bool self);
    // The entries of a remote folder as its listing shows them: name to type ('d', 'l', '-',
    // or 0 when the line gives none); false when it cannot be listed.
    const std::unordered_map<std::string, char>* RemoteFolder(const std::string& folder);
    // One fresh listing of a remote folder into entries (name to type); false when it cannot be
    // listed.
    bool ListFolder(const std::string& folder, std::unordered_map<std::string, char>& entries);
    // 1 there, 0 not there, -1 not known.
    int PathState(const std::string& relative);
    // A remote kept copy that RNFR says is not there: some servers follow a link in RNFR, so a
    // kept link that points nowhere is refused as if it were gone. The kept folder's listing,
    // taken once in the put-back and kept up to date by it, says whether it is there: 1, 0, -1.
    int KeptCopyListed(const std::string& keptPath);

    bool RemoveMade(const std::vector<UndoStep>& steps);
    bool RemoveMadeLocally(const UndoStep& step);
    bool RemoveMadeRemotely(const std::vector<UndoStep>& steps);
    // Whether a guarded file is the run's: its kept copy is there. 1 yes, 0 no, -1 not known.
    int GuardHolds(const UndoStep& step);
    bool PutBackFile(const UndoStep& step);
    bool RemoveKeptCopy(const UndoStep& step);
    bool RemoveKeptLevel(const UndoStep& step);
    bool RemoveWorkFolder(const UndoStep& step);

    CTransferClient& client;
    const TargetSettings target;
    CTargetJournal* const journal;
    const bool remote;
    std::string base;  // the local folder with a "/" after it
    std::string url;   // the FTP folder's address with a "/" after it
    std::unordered_map<std::string, std::unordered_map<std::string, char>> listings;
    std::unordered_map<std::string, bool> unlistable;
    // The kept folders listed by KeptCopyListed: the names still in them.
    std::unordered_map<std::string, std::unordered_map<std::string, char>> keptListings;

    bool failed = false;
    bool stopped = false;
    std::string failedPath;
    wxString failedReason;
    std::vector<std::string> leftFolders;
    std::vector<std::string> wentBack;
    std::vector<std::string> refusedPaths;
    int removed = 0;
    int putBack = 0;
    int progressDone = 0;
    int progressTotal = 0;
    std::function<void()> beforeWorkFolders;
};
