/*
 * Generates the program's entry point, which creates and starts the InstallerApp.
 */
#include "app/InstallerApp.h"

wxIMPLEMENT_APP(InstallerApp);
