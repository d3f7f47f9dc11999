#include "app/InstallerApp.h"

#include <wx/intl.h>

InstallerApp::~InstallerApp() { delete m_locale; }

bool InstallerApp::OnInit() { return false; }

int InstallerApp::OnExit() { return -1; }
