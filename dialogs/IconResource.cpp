/*
 * Returns the built-in icon for a known resource name.
 */
#include "dialogs/IconResource.h"

#include "dialogs/driver.xpm"

namespace dialogs {

wxIcon LoadIconResource(const wxString& name)
{
    if (name == "DRIVER")
        return wxIcon(kDriverXpm);
    return wxNullIcon;
}

}  // namespace dialogs
