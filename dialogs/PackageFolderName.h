#pragma once
// The rule for the name of the package folder that the installer creates inside the chosen
// folder (locally or on the FTP server). The package-folder dialog applies it when OK is
// pressed; it has no window in it, so it is tested as a table.
#include <wx/string.h>

// Normalises the name in place (blanks around it and one separator at each end go) and tells
// whether it is acceptable. An empty name is valid: the files then go into the folder itself.
bool ValidatePackageFolderName(wxString& name);
