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
// threads, so every operation is one locked read, change and write of the file.
#include <vector>
#include <wx/string.h>

#include "records/TargetSettings.h"

class CPackage;

// One recorded work folder.
struct WorkFolderRecord {
    TargetSettings target;  // location only: no password, no web address
    wxString path;          // relative to the target's FTP folder or local folder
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
    // Every record, in no particular order.
    std::vector<WorkFolderRecord> Read() const;

    // Whether two targets are the same place for the paths below them: both remote with the
    // same FTP host, port, user and folder, or both local with the same local folder.
    static bool SamePlace(const TargetSettings& a, const TargetSettings& b);
    // Whether a recorded path can only be a work folder of this installer: "twk-work-dir-" and
    // digits, alone or below one plain folder level (the package folder). Anything else read
    // from the file is never removed.
    static bool IsWorkFolderPath(const wxString& path);
    // The folder as the log and the user see it: the FTP address without login, or the whole
    // local path.
    static wxString DisplayName(const TargetSettings& target, const wxString& path);

private:
    wxString GroupPath() const;
    static wxString RecordName(const TargetSettings& target, const wxString& path);

    wxString root;  // the product's root group
};
