// Tidy after the install, and the rollback of a cancelled or failed one.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

bool CInstallThread::Tidy() { return false; }

bool CInstallThread::DeleteInstalledFiles() { return false; }

bool CInstallThread::DeleteUploadedFiles(bool& ended)
{
    ended = false;
    return false;
}

bool CInstallThread::DeleteLocalFiles() { return false; }

bool CInstallThread::DeleteServerFiles() { return false; }

bool CInstallThread::DeleteCreatedPaths(CTransferClient&, bool) { return false; }

bool CInstallThread::RestoreLoaderFolderMode(CTransferClient&) { return false; }
