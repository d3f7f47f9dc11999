#pragma once
// The work folders a product's runs made and have not removed yet. A work folder holds the PHP
// helper scripts, which answer anyone who finds their address, so a run records each one in the
// product's stored settings the moment it makes it and forgets it only once it is gone; every
// later run of the product removes the recorded ones it can reach. A record names the target
// (FTP host, port, user and folder, or the local folder) and the folder's path below it, never a
// password.
//
// The records live in one group of the product's root group in the settings file (next to the
// target groups, which CProductSettings skips it among). The engine writes them from task
// threads, so every operation is one locked read, change and write of the file; a sweep over
// many records reads them once and forgets the ones it removed in one batch.
#include <atomic>
#include <vector>
#include <wx/string.h>

#include "records/TargetSettings.h"

class CPackage;

// One recorded work folder.
struct WorkFolderRecord {
    TargetSettings target;  // location only: no password, no web address
    wxString path;          // relative to the target's FTP folder or local folder
    wxString group;         // the group Read found it in ("" for a record made by hand)
};

class CWorkFolderRecords {
public:
    // The name of the records' group inside the product's root group.
    static const char* const kGroupName;

    // The records of the package's product (a null package: the unnamed product).
    explicit CWorkFolderRecords(const CPackage* package);
    CWorkFolderRecords(const CWorkFolderRecords&) = delete;
    CWorkFolderRecords& operator=(const CWorkFolderRecords&) = delete;
    virtual ~CWorkFolderRecords();

    // Records the folder at the target; recording it again changes nothing. False when the file
    // could not be written.
    bool Add(const TargetSettings& target, const wxString& path);
    // Forgets the folder at the target (a folder never recorded: true).
    bool Remove(const TargetSettings& target, const wxString& path);
    // Forgets every one of the records with one read and one write of the file, whatever their
    // number: what a sweep over the records calls once, at its end, with the folders it
    // removed. Nothing to forget: nothing is written, and true.
    bool Remove(const std::vector<WorkFolderRecord>& records);
    // Every record, in no particular order, from one read of the file.
    std::vector<WorkFolderRecord> Read() const;
    // How many times this object has written the settings file (for the tests of the batch).
    unsigned long FileWrites() const { return fileWrites.load(); }

    // Whether two targets are the same place for the paths below them: both remote with the
    // same FTP host, port, user and folder, or both local with the same local folder.
    static bool SamePlace(const TargetSettings& a, const TargetSettings& b);
    // Whether a path has the shape of a work folder of this installer: "twk-work-dir-" and
    // digits, alone or below one plain folder level. Only the shape: what may be removed is
    // decided by IsWorkFolderOf.
    static bool IsWorkFolderPath(const wxString& path);
    // Whether a recorded path names a work folder of the target whose package folder is given:
    // exactly "<package folder>/twk-work-dir-<digits>" (or "twk-work-dir-<digits>" for a
    // target without a package folder), a direct child of the package folder and nothing
    // deeper, higher or beside it. The record comes from a file the user can edit: anything
    // else it names is left alone.
    static bool IsWorkFolderOf(const wxString& path, const wxString& packageFolder);
    // The folder as the log and the user see it: the FTP address without login, or the whole
    // local path.
    static wxString DisplayName(const TargetSettings& target, const wxString& path);

private:
    wxString GroupPath() const;
    static wxString RecordName(const TargetSettings& target, const wxString& path);

    wxString root;  // the product's root group
    mutable std::atomic<unsigned long> fileWrites{0};
};
