#pragma once
// The files that were on an install target before the run and that the run moved aside, into
// its work folder on the same server or file system, before writing its own in their place,
// and the folder levels it made to hold them. A rollback puts the files back under their names;
// only a finished install's tidy removes them. The upload workers, the extraction, the tidy and
// the rollback share the engine's one record, so it is locked.
//
// The record is a view of the target's journal: each file and level is appended there before it
// is moved or made, and a later run that takes the journal over fills the record from it again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/TargetSettings.h"
#include "records/TextBlocks.h"

class CTargetJournal;

// One kept file, or one folder level made to hold kept files (path then empty).
struct KeptFile {
    int targetType = 0;    // CRunLog::kRemote or CRunLog::kLocal
    std::string path;      // where the file was: relative to the target's FTP folder, or a whole local path
    std::string keptPath;  // where it is kept, in the same form
    TargetSettings target; // the install target the paths belong to
};

class CKeptFiles {
public:
    CKeptFiles() = default;
    CKeptFiles(const CKeptFiles&) = delete;
    CKeptFiles& operator=(const CKeptFiles&) = delete;

    // Appends to the journal, then enters the file; false (nothing entered) when the journal
    // could not take the line: the file must not be moved then.
    bool AddFile(const KeptFile& file);
    // The same for files about to be moved together: one journal write for all of them.
    bool AddFiles(const std::vector<KeptFile>& batch);
    // A folder level made for kept files; keptPath names it, path is ignored. journalIt false
    // for a folder the journal knows under another kind (a work folder that holds kept files).
    bool AddFolder(const KeptFile& folder, bool journalIt = true);
    // An entered file whose original turned out not to be there: nothing was moved.
    void NotKept(int targetType, const std::string& path);
    // True when the file once at path (of that type) is kept: whatever is there now is the
    // run's own and must not be kept over the original.
    bool IsKept(int targetType, const std::string& path) const;
    // Whether the move of a kept file is known to have happened. An entry is entered before its
    // move, and one read back from a journal may have been stopped between the two: such an
    // entry must be settled (is the copy there?) before anything is written at its name.
    bool IsMoved(int targetType, const std::string& path) const;
    void MarkMoved(int targetType, const std::string& path);
    // The entry of the file once at path; false when none.
    bool Find(int targetType, const std::string& path, KeptFile* out) const;
    // Oldest first.
    std::vector<KeptFile> GetFiles() const;
    std::vector<KeptFile> GetFolders() const;
    size_t GetFileCount() const;
    // Forgets a file put back or let go of (the journal already says what will be done).
    void ForgetFile(int targetType, const std::string& path);
    void ForgetFolder(int targetType, const std::string& keptPath);
    bool IsEmpty() const;
    void Clear();
    // The folder that holds the kept files of the first entry ("" when nothing is kept): what a
    // window names when the files stay behind.
    std::string GetKeptFolder() const;
    void SetKeptFolder(const std::string& folder);

    // The journal the entries go to (null: none, as in tests of the record alone).
    void SetJournal(CTargetJournal* targetJournal);
    // Enters a file or level read back from the journal, without writing it again.
    void Restore(const KeptFile& entry, bool folder);

    // The journal's form of a path of an entry: relative to its target's folder ("" when a local
    // path does not lie below the local folder).
    static std::string JournalPath(const KeptFile& entry, const std::string& path);

private:
    static std::string Key(int targetType, const std::string& path);
    bool AddFolderLocked(const KeptFile& folder, bool journalIt);

    // A kept file, compactly: an upload over an earlier install keeps one per file of the
    // application. Its path, and its kept path unless that is a shared prefix followed by the
    // path (the usual "<work folder>/kept/" + path), sit in blocks of bytes that never move; the
    // target is kept once per distinct target. Entries stay in place when forgotten, so indices
    // stay valid and forgetting costs the same however many there are.
    struct FileRecord {
        const char* text = nullptr;  // the path, then the kept path when keptPrefix is 0
        uint32_t pathLength = 0;
        uint32_t keptLength = 0;     // of the stored kept path (keptPrefix 0)
        uint32_t keptPrefix = 0;     // 1 + index in keptPrefixes; 0: the kept path is stored whole
        uint32_t target = 0;         // index in targets
        uint8_t targetType = 0;
        bool live = false;
        bool moved = false;
    };
    void AddFileLocked(const KeptFile& file);
    KeptFile FileOf(const FileRecord& record) const;
    static std::string_view PathOf(const FileRecord& record)
    {
        return std::string_view(record.text, record.pathLength);
    }
    // The live entry of a type and path, or null.
    const FileRecord* FindLocked(int targetType, std::string_view path) const;
    FileRecord* FindLocked(int targetType, std::string_view path);
    const char* StoreText(std::string_view a, std::string_view b);

    mutable std::mutex lock;
    std::vector<FileRecord> files;
    // By target type (CRunLog::kRemote, kLocal; any other shares the first) and path: the live
    // entries. The keys are views of the entries' own bytes.
    std::unordered_map<std::string_view, uint32_t> fileIndex[3];
    std::vector<std::string> keptPrefixes;
    std::vector<TargetSettings> targets;
    CTextBlocks texts;
    size_t liveFiles = 0;
    std::vector<KeptFile> folders;
    std::unordered_map<std::string, size_t> folderIndex;
    std::string keptFolder;
    CTargetJournal* journal = nullptr;
};
