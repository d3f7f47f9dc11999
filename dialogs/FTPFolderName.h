#pragma once
// The rule for the name of a folder made from the FTP folder browser, without windows: the
// name as typed, blanks stripped at both ends, must name one folder inside its parent. Used by
// the new-folder dialog's OK and by the form seam's scripted answers alike.
#include <wx/string.h>

// The name as it is made: the typed text without blanks at either end.
wxString StrippedFTPFolderName(const wxString& typed);

// True for a stripped name that names one folder: not empty, not "." or "..", and without "/"
// or "\" (the transfer client takes both as separators) or a control character.
bool IsValidFTPFolderName(const wxString& stripped);
