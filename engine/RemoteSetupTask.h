#pragma once
// The setup check (task 2): tests the FTP account (or the local folder), takes the target's lock
// and journal, makes the install and work folders, puts the test script and the untar helper
// there and searches the web address the script answers at; and the web-server test's ping of
// that script (task 6). Run by CInstallThread's dispatch; its rules for the web-address search
// are static for the tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <wx/string.h>

#include "engine/TaskContext.h"
#include "engine/TidyTask.h"

class CTransferClient;

class CRemoteSetupTask : public CTaskBase {
public:
    explicit CRemoteSetupTask(ITaskContext& context) : CTaskBase(context), tidy(context) {}

    bool TestRemoteSetup();
    bool TestFTPAccount(CTransferClient& client, wxString& reply, bool& capabilityFailure, bool& stopped);
    bool CheckTargetClash(CTransferClient& client);
    bool CreateInstallFolder(CTransferClient& client, wxString& error, wxString& reply);
    bool CreateWorkFolders(CTransferClient& client, wxString& error, wxString& reply);
    int CreateModeTestFolder(CTransferClient& client);
    bool UploadTestScript(CTransferClient& client, wxString& error, bool retry, int& transferCode);
    bool UploadUntarHelper(CTransferClient& client, wxString& error, wxString& detail);
    bool RemoveTmpFolder(CTransferClient& client);
    // Also used by the loader installation, which puts the loaders into that folder.
    void CreateLoaderFolder(CTransferClient& client);
    bool IsHostReachable(const wxString& baseAddress);
    bool PingURL(const wxString& scriptAddress, int& transferCode, int& responseCode, bool retry);
    // Task 6's first step: whether the test script answers at the web address.
    bool PingTestScript(int& transferCode, int& responseCode);

    // What the check reports when the user chose to stop at the question about links where the
    // package has folders: the page goes back to its fields without another box.
    static constexpr const char* kLinksStopMessage = "CAPS:LINKS";

    // The text for a work folder that could not be recorded in the stored settings.
    static wxString SettingsFailureText();
    // The text for a helper file the FTP server kept short after it was sent twice.
    static wxString StoredShortText(const std::string& name, int64_t held, size_t size);
    // The web-address search's rules: the web host an FTP host suggests, and the next shorter
    // folder to try.
    static wxString WebHostFromFTPHost(const wxString& ftpHost);
    static wxString ShortenSearchFolder(const wxString& folder);

private:
    // The steps of TestRemoteSetup after the account test and the journal: the work folders
    // and the helper files (false once the failure was reported; the caller closes the client),
    // then, for a remote install, the web-address search (its result is TestRemoteSetup's).
    bool PutHelperFiles(CTransferClient& client, bool remote);
    bool SearchWebAddress();
    // The account test's first upload of the test script, in the passive mode and then, when
    // no data connection came, in the other modes; false when the check was stopped meanwhile.
    bool UploadTestScriptInEitherMode(CTransferClient& client, wxString& uploadError, int& code, bool& uploaded);
    // Looks for links on the target where the package has folders (CFolderLinkSurvey) and, when
    // there are any, asks whether to keep them aside or stop; the answer becomes the engine's
    // keep-links-aside flag (false when none is found). False when the user chose to stop (the
    // check has reported kLinksStopMessage) or the check was stopped; nothing at the target has
    // changed then.
    bool AskAboutFolderLinks(CTransferClient& client, bool remote);

    // The target's lock and journal, and the removal of what earlier places and runs left.
    CTidyTask tidy;
};
