#pragma once
// The files that were on an install target before the run and that the run moved aside, into
// its work folder on the same server or file system, before writing its own in their place,
// and the folder levels it made to hold them. A rollback puts the files back under their names;
// only a finished install's tidy removes them. The upload workers, the extraction, the tidy and
// the rollback share the engine's one record, so it is locked.
//
// The record can be mirrored in a file of the user's, kept up to date, so that a
// later run on the same target (a Continue after a failed install) still knows what was kept
// and can put it back or let it go.
#include <mutex>
#include <string>
#include <vector>

#include "records/TargetSettings.h"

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

    void AddFile(const KeptFile& file);
    // A folder level made for kept files; keptPath names it, path is ignored.
    void AddFolder(const KeptFile& folder);
    // True when the file once at path (of that type) is kept: whatever is there now is the
    // run's own and must not be kept over the original.
    bool IsKept(int targetType, const std::string& path) const;
    // Oldest first.
    std::vector<KeptFile> GetFiles() const;
    std::vector<KeptFile> GetFolders() const;
    // Forgetting is written to the mirror file by Save, once a tidy or rollback has gone through
    // the list: an entry left in the file whose kept copy is gone is passed over by the next run.
    void ForgetFile(int targetType, const std::string& path);
    void ForgetFolder(int targetType, const std::string& keptPath);
    void Save();
    bool IsEmpty() const;
    // The folder that holds the kept files of the first entry ("" when nothing is kept): what a
    // window names when the files stay behind.
    std::string GetKeptFolder() const;
    void SetKeptFolder(const std::string& folder);

    // Mirrors the record in the file at path (UTF-8), which then follows every change and is
    // removed when the record is empty; "" stops mirroring. Load replaces the record with the
    // file's entries, all given the target; false when the file cannot be read (the record is
    // then left empty).
    void SetStoreFile(const std::string& path);
    bool Load(const std::string& path, const TargetSettings& target);

    // The record's file for a target: in the user's settings folder, named by the target's id.
    static std::string StoreFileFor(const TargetSettings& target);

private:
    void SaveLocked();
    void AppendLocked(const char* kind, const KeptFile& entry);

    mutable std::mutex lock;
    std::vector<KeptFile> files;
    std::vector<KeptFile> folders;
    std::string keptFolder;
    std::string storeFile;
    bool dirty = false;
};
