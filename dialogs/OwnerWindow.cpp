/*
 * Picks the window that a new dialog should have as its parent, or null when none fits.
 */
#include "dialogs/OwnerWindow.h"

#include <wx/toplevel.h>
#include <wx/window.h>

namespace dialogs {

wxWindow* OwnerWindow()
{
    if (wxWindow* active = wxGetActiveWindow())
        return wxGetTopLevelParent(active);
    // Walked from the end, where wxWidgets puts the newest window. One that is being deleted can
    // still be in the list and must not become a parent.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if ((*it)->IsShown() && !(*it)->IsBeingDeleted())
            return *it;
    return nullptr;
}

}  // namespace dialogs
