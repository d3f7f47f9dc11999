// Loader installation: download service, server-to-server, relay and local install.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

// Answers the loader calls with fixed results and does no work: the bool methods return false, the
// text methods return an empty string, and the output and error arguments are left as the caller
// passed them.
bool CInstallThread::CheckLoaders() { return false; }

bool CInstallThread::TestLoaderService(const wxString&) { return false; }

bool CInstallThread::TransferLoaders(const wxString&) { return false; }

bool CInstallThread::TransferServerToServer(const wxString&, int, wxString&, wxString&) { return false; }

bool CInstallThread::DownloadLoaders(const wxString&, int, wxString&, wxString&, wxString&) { return false; }

bool CInstallThread::InstallLoadersLocally(const wxString&, int, wxString&, wxString&) { return false; }

bool CInstallThread::RelayLoaders(const wxString&, int, wxString&, wxString&) { return false; }

bool CInstallThread::TestInstalledLoaders(bool& cancelled)
{
    // Written before returning, so a caller that checks it reads a plain failure rather than a
    // cancel.
    cancelled = false;
    return false;
}

wxString CInstallThread::TestRTL() { return wxString(); }

void CInstallThread::ShowManualInstallMessage() {}

wxString CInstallThread::LoaderProblemText() { return wxString(); }
