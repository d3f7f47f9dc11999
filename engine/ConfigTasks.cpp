// Configuration files of the installed application and the post-install script.
// Placeholder bodies: each reports failure until the area is built.
#include "engine/InstallThread.h"

bool CInstallThread::RetrieveConfigFiles() { return false; }

bool CInstallThread::SaveConfigFiles() { return false; }

bool CInstallThread::RunPostInstallScript(wxString*) { return false; }
