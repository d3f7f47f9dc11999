#pragma once
// The journal of one install target: every change a run makes to the target (a folder or file it
// creates, an original it moves aside, a work folder it makes) is appended here before the change
// is made, as one line written whole, so that however the run ends (kill -9, a full disk, a
// failure the user gave up on) the journal says everything that was done. A journal that is
// still there when the next run locks the target is unfinished: that run rolls it back or takes
// it over before it does anything else there. A run that has put the target back, or whose
// finished install has let go of what it replaced, removes the journal.
//
// The engine owns the one journal of the run's locked target; the upload workers, the extraction
// and the check's helpers append to it, so appending is locked. Reading is for a journal found at
// the next run: it checks every line before anything acts on it (see Read).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "records/TargetSettings.h"

// What one line of the journal records. The letters are what the file holds.
enum class JournalOp : char {
    WorkFolder = 'W',  // a run's work folder, direct child of the package folder
    Folder = 'D',      // a folder the run makes
    File = 'F',        // a file the run writes where nothing of the user's is (any more)
    KeptLevel = 'L',   // a folder level made to hold kept files, inside a work folder
    Kept = 'K',        // an original about to be moved aside into a kept folder
    NotKept = 'N',     // the original of an earlier K line was not there after all: nothing moved
    Commit = 'C',      // every file of the install is written and checked: the new install stands
    Undo = 'U',        // the rollback has removed what the run made; only putting back is left
};

struct JournalEntry {
    JournalOp op = JournalOp::File;
    std::string path;      // relative to the target's folder (local folder or FTP folder)
    std::string keptPath;  // K only: where the original is kept, in the same form
};

// A journal as read back: the run that wrote it and what it did.
struct JournalContents {
    bool remote = false;
    std::string packageFolder;  // the package folder of the run's target ("" for none)
    std::string place;          // the target as the user sees it (no login)
    std::string product;        // the package that was installed
    int64_t started = 0;        // seconds since the epoch
    std::vector<JournalEntry> entries;
    bool committed = false;
    bool undoBegun = false;
    // Lines at the end cut short by the end of the file: written by a run stopped in the middle
    // of a write, so the change they announce was never started.
    bool truncatedTail = false;

    // The originals still moved aside (K lines not cancelled by an N line), oldest first.
    std::vector<JournalEntry> KeptFiles() const;
    std::vector<std::string> WorkFolders() const;
    // Whether path lies inside one of the journal's work folders (or is one).
    bool InWorkFolder(const std::string& path) const;
    // The same against work folders taken once (WorkFolders): a walk over every entry of a large
    // journal asks it for each of them.
    static bool InFolders(const std::string& path, const std::vector<std::string>& folders);
};

class CTargetJournal {
public:
    // A journal past this size is not read: no real install writes one near it, and reading it
    // must not take the window's memory and minutes.
    static constexpr int64_t kMaxBytes = 64 * 1024 * 1024;

    enum class ReadResult { Missing, Sound, Damaged };

    CTargetJournal() = default;
    ~CTargetJournal();
    CTargetJournal(const CTargetJournal&) = delete;
    CTargetJournal& operator=(const CTargetJournal&) = delete;

    // The journal file of a target: in the user's run records folder, named by the target's id.
    static std::string FileFor(const TargetSettings& target);
    static std::string NameFor(const TargetSettings& target);

    // Reads and checks a journal. Damaged: a line that does not parse, an unknown kind, a path
    // that is absolute, climbs with "..", lies outside the package folder (an original) or
    // outside a work folder's "kept" folder (a kept copy), a work folder that is not a direct
    // child of the package folder with a work folder's name, or a file over kMaxBytes. Nothing
    // of a damaged journal may be acted on; why says what was wrong. withMade false: the folders
    // and files the run made (D and F lines) are checked but left out of the entries, for a
    // caller that needs only what was kept (a journal of many files costs its lines once).
    static ReadResult Read(const std::string& file, JournalContents* out, std::string* why, bool withMade = true);

    // Starts appending to the journal file of the target: a new file gets its header; an
    // existing one (taken over from an earlier run) is appended to as it is. False, with errno
    // set, when the file cannot be made.
    bool Open(const TargetSettings& target, const std::string& place, const std::string& product);
    bool IsOpen() const;
    std::string GetFile() const;
    bool IsCommitted() const;

    // One line, written whole before the change it announces (paths relative to the target's
    // folder). False when nothing is open or the write failed: the caller must not make the
    // change then, since a later run could not undo it.
    bool Append(JournalOp op, const std::string& path = std::string(), const std::string& keptPath = std::string());
    // Several lines in one write, made before any of the changes they announce (the extraction
    // announces the files of one folder a group at a time): all of them are in the file once it
    // returns true, none when it returns false. A run stopped after it may have made only some
    // of the changes, which a rollback finds missing and passes over.
    bool Append(const std::vector<JournalEntry>& lines);

    // What has been appended reaches the disk (a commit line before anything it allows).
    bool Sync();

    // Nothing is left to undo or let go: the file goes.
    void Finish();
    // Stops appending; the file stays for the next run.
    void Close();

    // The line for an entry, as the file holds it (for tests that write journals).
    static std::string FormatLine(JournalOp op, const std::string& path, const std::string& keptPath);
    static std::string FormatHeader(bool remote, const std::string& packageFolder, const std::string& place,
                                    const std::string& product, int64_t started);

private:
    // Writes text (whole lines) at the end of the file, under the lock; a part taken by a full
    // disk is cut off again.
    bool WriteLocked(const std::string& text);

    mutable std::mutex lock;
    int fd = -1;
    std::string file;
    bool committed = false;
};
