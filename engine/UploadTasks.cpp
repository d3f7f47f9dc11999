// Upload of the package over the FTP pool and local extraction.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

bool CInstallThread::UploadPackage() { return false; }

bool CInstallThread::UploadFiles(archive*, std::vector<FTPQueueItem>*) { return false; }

bool CInstallThread::SetPackagePermissions(std::vector<FTPQueueItem>*) { return false; }

bool CInstallThread::ExtractPackage(archive*) { return false; }
