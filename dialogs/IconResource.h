#pragma once

#include <wx/icon.h>
#include <wx/string.h>

namespace dialogs {

// The program's icons by resource name, built into the program: "DRIVER" is the installer's
// own icon, shown by the wizard and its dialogs in the title bar and the window list. Any
// other name gives the null icon.
wxIcon LoadIconResource(const wxString& name);

}  // namespace dialogs
