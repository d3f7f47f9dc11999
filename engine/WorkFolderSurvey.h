#pragma once
// What is really left in the folders a run could not clear of its helper files, looked at once
// the tidy or rollback is over: the done page tells the user what to delete from what is there,
// not from what the run's registry still lists.
#include <string>
#include <vector>
#include <wx/string.h>

#include "records/TargetSettings.h"

class CTransferClient;
class CTaskEngine;

// A folder that may still hold helper files.
struct LeftFolderPlace {
    TargetSettings target;        // where it lies
    wxString path;                // relative to the target's FTP folder or local folder
    // A work folder: every file in it and in its folders other than "kept" is a helper. Any
    // other folder holds only the registered helper files named below.
    bool workFolder = true;
    std::vector<wxString> names;  // not a work folder: the helper files registered in it
};

// What one such folder holds.
struct WorkFolderContents {
    wxString name;                  // the folder as the user sees it (no login)
    bool seen = false;              // it could be looked at: what follows is known
    // Helper scripts still there, relative to the folder ("setup.php", "tmp/test.php").
    std::vector<wxString> helpers;
    // Its "kept" folder holds a file (or holds more than can be walked here): the user's files.
    bool keptFiles = false;
    // Nothing of the installer's or the user's is there: the folder need not be named.
    bool Empty() const { return seen && helpers.empty() && !keptFiles; }
};

class CWorkFolderSurvey {
public:
    explicit CWorkFolderSurvey(CTransferClient& transfer) : client(transfer) {}

    // Looks at one folder: locally without following any link, remotely with listings (each
    // bounded in time, and their number bounded). A folder that is not there is seen and empty.
    WorkFolderContents Look(const LeftFolderPlace& place);

    // Every place, in order, without the ones seen to hold nothing.
    std::vector<WorkFolderContents> LookAll(const std::vector<LeftFolderPlace>& places);

private:
    WorkFolderContents LookLocal(const LeftFolderPlace& place);
    WorkFolderContents LookRemote(const LeftFolderPlace& place);
    // One listing: (name, is a folder) pairs of the folder's entries. -1: cannot be listed,
    // 0: the folder is not there, 1: listed.
    int ListRemote(const std::string& url, const std::string& folder,
                   std::vector<std::pair<std::string, bool>>& entries);
    bool RemoteHoldsFile(const std::string& url, const std::string& folder, int depth);

    CTransferClient& client;
    int listingsLeft = 64;  // for the whole survey: a server is never asked without end
    std::vector<TargetSettings> unreachable;  // places whose server gave no answer
};

// Surveys the engine's left folders through client and hands the result to the engine, for the
// done page to read. Runs on the tidy's or rollback's thread, never on the window thread.
void SurveyLeftWorkFolders(CTaskEngine& engine, CTransferClient& client);
