/*
 * Strips a typed folder name and checks that it can stand as a single path component.
 */
#include "dialogs/FTPFolderName.h"

wxString StrippedFTPFolderName(const wxString& typed) { return wxString(typed).Strip(wxString::both); }

bool IsValidFTPFolderName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (wxUniChar c : name) {
        const wxUint32 code = c.GetValue();
        // The last range is the second block of control characters: 0x85 is refused, while 0xa0
        // and 0xe9 pass.
        if (c == '/' || c == '\\' || code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            return false;
    }
    return true;
}
