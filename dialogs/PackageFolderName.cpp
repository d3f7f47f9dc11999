/*
 * Tidies a package folder name in place and checks it as one plain path component.
 */
#include "dialogs/PackageFolderName.h"

#include "records/TargetSettings.h"

bool ValidatePackageFolderName(wxString& name)
{
    name = Trim(name);
    if (name.empty())
        return true;
    auto separator = [](wxUniChar c) { return c == '/' || c == '\\'; };
    // One separator goes at each end: "/my_dir/" becomes "my_dir" and passes, while "//a" keeps a
    // slash and is refused below. A lone "/" becomes empty, which is valid.
    if (separator(name[0]))
        name.erase(0, 1);
    if (name.empty())
        return true;
    if (separator(name[name.length() - 1]))
        name.erase(name.length() - 1);
    if (name.empty())
        return true;
    if (name == "." || name == "..")
        return false;
    for (wxUniChar c : name) {
        const wxUint32 v = c.GetValue();
        // A control character would make a folder name that no tool shows properly.
        if (v < 0x20 || v == 0x7f)
            return false;
        // The set begins with a blank, so "my folder" is refused. The name stays trimmed even when
        // the result is false.
        if (wxString(" \"'*/:<>?\\|").Find(c) != wxNOT_FOUND)
            return false;
    }
    return true;
}
