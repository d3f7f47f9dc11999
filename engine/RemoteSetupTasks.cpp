// Remote setup tests: the FTP account, the work folders and the test script.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

bool CInstallThread::TestRemoteSetup() { return false; }

bool CInstallThread::TestFTPAccount(CTransferClient&, wxString&, bool&, bool&) { return false; }

bool CInstallThread::CheckTargetClash(CTransferClient&) { return false; }

bool CInstallThread::CreateInstallFolder(CTransferClient&, wxString&, wxString&) { return false; }

bool CInstallThread::CreateWorkFolders(CTransferClient&, wxString&, wxString&) { return false; }

int CInstallThread::CreateModeTestFolder(CTransferClient&) { return -1; }

bool CInstallThread::UploadTestScript(CTransferClient&, wxString&, bool, int&) { return false; }

bool CInstallThread::UploadUntarHelper(CTransferClient&, wxString&, wxString&) { return false; }

bool CInstallThread::RemoveTmpFolder(CTransferClient&) { return false; }

void CInstallThread::CreateLoaderFolder(CTransferClient&) {}

bool CInstallThread::IsHostReachable(const wxString&) { return false; }

bool CInstallThread::PingURL(const wxString&, int&, int&, bool) { return false; }

bool CInstallThread::PingTestScript(int&, int&) { return false; }
