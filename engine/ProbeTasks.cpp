// Server capability probe through the PHP setup script.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

bool CInstallThread::ProbeServerCaps() { return false; }

wxString CInstallThread::MakeCommandURL(const wxString& scriptAddress, const wxString& command)
{
    return scriptAddress + "?cmd=" + command;
}

bool CInstallThread::IsTrueAnswer(const wxString&) { return false; }

bool CInstallThread::UploadEncodedTestFile(CTransferClient&) { return false; }

bool CInstallThread::UploadSetupScript(CTransferClient&) { return false; }
