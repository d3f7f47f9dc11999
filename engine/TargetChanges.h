#pragma once
// Everything a run does to one install target, in one owner: the target's lock, its journal,
// the originals the run moved aside and the work folders of an earlier run it took over. The
// engine holds one for each target the run has locked (a run that moves from folder A to
// folder B keeps A's until A is put back or let go); every writer (the extraction, the upload
// workers, the setup check, the loader step) records each change through it before making it.
//
// States, and what moves a target between them:
//
//     Unlocked --Lock--> Locked --Open--> Journaled --Commit--> Committed
//                          ^                |  ^                   |
//                          |        BeginUndo  KeepForNextRun      | Finish (after the let-go)
//                          |                v  |                   v
//                          |              Undoing --Finish--> Finished
//                          +------------------------------Lock----+
//
// Invariants:
//   1. No change is made at the target before its journal line is written (Append is false
//      when it is not, and the caller makes no change then).
//   2. Only a commit lets go of kept originals, and the commit line is written only once every
//      file of the install is on disk (a local target's file system is synced first), and is
//      itself on disk before the first original is let go.
//   3. The journal is removed (Finish) only when the target holds nothing it names that is
//      still to be undone or let go: a playback that could not finish keeps it for the next
//      try or the next run (KeepForNextRun), whatever the window does next.
//   4. A target's lock is held from the run's first look at it until the run ends, finished or
//      not, so no other run starts there while this one may still change it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/string.h>

#include "records/KeptFiles.h"
#include "records/TargetJournal.h"
#include "records/TargetLock.h"
#include "records/TargetSettings.h"

class CTargetChanges {
public:
    enum class State { Unlocked, Locked, Journaled, Committed, Undoing, Finished };

    explicit CTargetChanges(const TargetSettings& target);
    CTargetChanges(const CTargetChanges&) = delete;
    CTargetChanges& operator=(const CTargetChanges&) = delete;

    // The place and the login that last reached it: the same place may be typed again with
    // another password, and what the run made there is undone with the one that came last.
    TargetSettings Target() const;
    void UpdateLogin(const TargetSettings& current);
    const TargetId& Id() const { return id; }
    State GetState() const { return state.load(); }

    // Unlocked -> Locked. False when another running driver holds it (GetLockError 0) or the
    // lock file could not be made (GetLockError the errno). A finished target is locked anew.
    bool Lock();
    int GetLockError() const { return lockError.load(); }
    bool IsLocked() const;
    // Locked -> Journaled: this run's journal of the target (appending to one taken over), with
    // the run's work folder as its first line. False, errno set, when it cannot be opened.
    bool Open(const std::string& place, const std::string& product, const std::string& workFolder);
    bool IsOpen() const { return journal.IsOpen(); }
    // The journal kept for the next run is appended to again, for another try in this run.
    bool Reopen();
    CTargetJournal& Journal() { return journal; }
    CKeptFiles& Kept() { return kept; }

    // The work folders of an earlier run taken over with its journal (relative to the target).
    void SetTakenOverWorkFolders(const std::vector<wxString>& folders);
    std::vector<wxString> GetTakenOverWorkFolders() const;
    void ForgetTakenOverWorkFolder(const wxString& path);

    // Journaled -> Committed: every file of the install is on disk, then the commit line, then
    // that line on disk. False when the line could not be written (nothing is let go then).
    bool Commit();
    // A run that reached its commit without a journal (nothing was ever journaled there): it
    // counts as committed all the same, so nothing undoes the install.
    void NoteCommittedWithoutJournal() { wasCommitted = true; }
    // Committed now, or finished after a commit (a Cancel after the tidy still takes nothing).
    bool IsCommitted() const;
    // -> Undoing: a playback of the journal has begun.
    void BeginUndo();
    // -> Finished: the journal goes (the lock stays until the run ends).
    void Finish();
    // A playback that could not finish: the journal stays, closed, for the next try or run.
    void KeepForNextRun();
    // Whether the journal names changes that are still to be undone: a target this run made or
    // moved something at and did not finish (nor commit, unless withCommitted: a committed
    // install whose originals are not let go yet can still be put back).
    bool HasChangesToUndo(bool withCommitted) const;

private:
    TargetSettings target;  // guarded by lock
    const TargetId id;
    std::atomic<State> state{State::Unlocked};
    std::atomic<int> lockError{0};
    std::atomic<bool> wasCommitted{false};
    mutable std::mutex lock;  // guards the target, the lock object and the taken-over work folders
    std::unique_ptr<CTargetLock> targetLock;
    CTargetJournal journal;
    CKeptFiles kept;
    std::vector<wxString> takenOverWorkFolders;
    std::string openedPlace;
    std::string openedProduct;
};
