#pragma once
// The loader installation (task 4): when the probe found no suitable loaders, fetches the
// loader package for the server's platform from the maker's download service and installs it
// into the loader folder, server to server, relayed over FTP, or into the local folder; then
// tests what was installed. Run by CInstallThread's dispatch.
#include <wx/string.h>

#include "engine/TaskContext.h"

class CLoaderTask : public CTaskBase {
public:
    explicit CLoaderTask(ITaskContext& context) : CTaskBase(context) {}

    // The whole task: true when the loaders are there (or were not needed).
    bool CheckLoaders();
    bool TestLoaderService(const wxString& host);
    bool TransferLoaders(const wxString& host);
    bool TransferServerToServer(const wxString& host, int attempt, wxString& output, wxString& error);
    bool DownloadLoaders(const wxString& host, int attempt, wxString& archivePath, wxString& answer,
                         wxString& error);
    bool InstallLoadersLocally(const wxString& host, int attempt, wxString& output, wxString& error);
    bool RelayLoaders(const wxString& host, int attempt, wxString& output, wxString& error);
    bool TestInstalledLoaders(bool& cancelled);
    wxString TestRTL();
    void ShowManualInstallMessage();
    wxString LoaderProblemText();
};
