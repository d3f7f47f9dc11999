#pragma once
// Task 5's tidy after a finished install and task 3's rollback of a cancelled one, with the
// files that were on the target before the run (kept aside while the install writes its own,
// put back by a rollback, dropped by a tidy) and the journal an earlier run left at the target
// (let go, put back or taken over before this run changes anything there). Run by
// CInstallThread's dispatch; the setup check, the upload and the extraction hold one for the
// journal, the kept files and the removal routines they share with it.
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>
#include <wx/string.h>

#include "engine/TaskContext.h"
#include "records/TargetSettings.h"

class CTransferClient;
class CTargetChanges;
struct CreatedPath;
struct KeptFile;
struct JournalContents;

class CTidyTask : public CTaskBase {
public:
    explicit CTidyTask(ITaskContext& context) : CTaskBase(context) {}

    // ---- Tidy and rollback ----
    bool Tidy();
    bool DeleteInstalledFiles();
    bool DeleteServerFiles();
    bool DeleteCreatedPaths(CTransferClient& client, bool all);
    bool RestoreLoaderFolderMode(CTransferClient& client);
    // Removes one created path at its own target; a path that is not there any more counts as
    // removed.
    bool RemoveCreatedPath(CTransferClient& client, const CreatedPath& entry);
    // The created files, then the created folders, that take accepts, each list newest first;
    // what is removed is forgotten. False when one could not be removed.
    bool RemoveCreatedPaths(CTransferClient& client, const std::function<bool(const CreatedPath&)>& take);
    // What this run made at another place than the current target (the folder, the account or
    // the web server changed since the check that made it): removed, newest first, before a
    // check puts anything at the current place. False when something could not be removed (it
    // stays registered for the tidy and the rollback).
    bool RemoveEarlierPlacePaths(CTransferClient& client);
    // The work folders that earlier runs of this product recorded and this run can reach (the
    // current FTP account, or a local folder): each is removed with all it holds and its record
    // goes with it; what cannot be removed stays recorded and is named to the user at the end.
    // The folders of this run are left to its own tidy.
    bool RemoveRecordedWorkFolders(CTransferClient& client);
    // One work folder of an earlier run with all it holds (remote: url is the FTP folder's
    // address with the login; local: the whole path). True when it is gone.
    bool RemoveRemoteWorkFolder(CTransferClient& client, const std::string& url, const std::string& path);
    bool RemoveLocalWorkFolder(const std::string& path);

    // ---- The one way back ----
    // Plays the target's journal back: an unfinished install is put back, a committed one has
    // what it replaced let go of (engine/UndoPlan.h, engine/JournalPlayback.h). Finished, the
    // journal goes; otherwise it stays for the next try or run, and FailureText names what
    // stopped it. Every undo of a target goes through here.
    // putBack: an install that was committed is put back all the same (its originals are not let
    // go yet), as the question after a change of folder asks.
    // beforeWorkFolders runs once just before the first work folder goes.
    bool PlayBack(CTransferClient& client, CTargetChanges& changes, bool putBack = false,
                  const std::function<void()>& beforeWorkFolders = std::function<void()>());
    // Whether the target's journal names anything of an installation (a file or folder outside
    // the work folders, or a kept original), rather than only what a check made.
    bool NamesInstallChanges(const CTargetChanges& changes);
    // What the last playback that failed names: the path, the reason, and that the record is
    // kept; empty when none failed.
    const wxString& GetPlaybackFailure() const { return playbackFailure; }
    // Folders the playbacks left because they hold what no record names, as the user sees them.
    const std::vector<wxString>& GetLeftFolders() const { return leftFolders; }

    // ---- Files that were on the target before the run ----
    // A file of one folder of the package found in the way of the extraction.
    struct LocalKeep {
        const std::string* path = nullptr;      // base + relative
        const std::string* relative = nullptr;  // inside the local folder
        const std::string* leaf = nullptr;      // its name in its folder
        unsigned mode = 0;                      // what lstat saw there
        bool moved = false;                     // set: it was moved into the kept folder
        // A link where the package has a folder, which the user chose to keep aside: moved as
        // itself, like a file, and what it points to never entered.
        bool link = false;
    };
    // Moves the plain files among files (and the links marked as such), all in the folder folderRelative ("" or ending in "/")
    // of base, open as folderFd, into the same folder of the kept folder: one journal write for
    // all of them before the first move. False (error says why) when one could not be moved;
    // those moved before it stay kept.
    bool KeepLocalGroup(const std::string& base, const std::string& folderRelative, int folderFd,
                        std::vector<LocalKeep>& files, wxString& error);
    // The text for a file that could not be moved aside.
    static wxString KeepFailureText(const std::string& path, const std::string& keptPath, int code);
    // A file at path that an earlier run taken over entered as kept: 0 when that is settled and
    // nothing is to be kept now, 1 when the original is still at its name (to be kept afresh),
    // -1 when that cannot be told (errno says why).
    int SettleEarlierKeep(const std::string& path);
    // Makes the levels of the kept folder that lead to the last "/" of levels (relative to
    // base), each journaled first; 0, or the error.
    int MakeKeptLevels(const std::string& base, const std::string& levels);
    const TargetSettings& KeptTarget();
    // Whether the kept copy is where the record says: 1 there, 0 not there, -1 not known (the
    // server did not answer).
    int KeptCopyState(CTransferClient& client, const KeptFile& file);
    // A rollback asked for after the install was committed: the tidy's work, not an undo.
    bool FinishCommittedInstall(CTransferClient& client);
    // Drops the entries whose kept copy is not there (a rename a cancel cut short).
    void ForgetMissingKeptFiles(CTransferClient& client);

    // ---- The journal an earlier run left at the target ----
    // Before the run changes anything at the current target: takes its lock and resolves the
    // journal an earlier run left there (lets a finished install's replaced files go, asks
    // whether to put an unfinished one back or take it over, moves a damaged one aside), then
    // opens this run's journal. False, after fail was called with the text for the user, when
    // nothing may be changed at the target.
    bool PrepareTargetJournal(CTransferClient& client, const std::function<void(const wxString&)>& fail);
    // The text for a journal line that could not be written before a change to path (errno
    // says why; it is read first).
    wxString JournalWriteError(const std::string& path);
    bool RemoveJournalWorkFolder(CTransferClient& client, const TargetSettings& target, const std::string& relative);
    // 1 when the path is there, 0 when it is not, -1 when that cannot be told (no answer, or a
    // level above it that is not a plain folder).
    int JournalPathState(CTransferClient& client, const TargetSettings& target, const std::string& relative);
    bool AskPutBack(const JournalContents& earlier, size_t keptCount);
    // Whether a journal found at the locked target is that target's: its place, product and
    // package folder (why says what differs).
    bool JournalBelongsHere(const JournalContents& journal, std::string* why);
    wxString TargetLockFailureText();
    wxString JournalFailureText(const std::string& file);
    static wxString RecordsFolderText(const wxString& where, int error);

private:
    // Closes the journal for the next run and says so in the box text and the log.
    void KeepRecord(CTargetChanges& changes, const std::string& path, const wxString& reason);

    wxString playbackFailure;
    std::vector<wxString> leftFolders;
    // Levels of the local kept folder this task has seen to be folders (or made): each is
    // looked at once, not again for every file kept below it.
    std::unordered_set<std::string> keptLevels;
    // The target the files this task keeps were on, taken once: every kept file's record shares
    // it, instead of holding a copy of its own.
    std::optional<TargetSettings> keptTarget;
};
