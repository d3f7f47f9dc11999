#include "dialogs/BusyCursor.h"

#include <wx/window.h>

CBusyCursor::CBusyCursor(wxWindow* firstWindow, wxWindow* secondWindow) : first(firstWindow), second(secondWindow) {}

CBusyCursor::~CBusyCursor()
{
    // The holder's destruction ends a busy state that is still on, once.
    if (count > 0) {
        count = 1;
        End();
    }
}

void CBusyCursor::Begin()
{
    if (count++ > 0)
        return;
    // Both are saved before either changes, so a window given twice gets its own cursor back.
    if (first)
        savedFirst = first->GetCursor();
    if (second)
        savedSecond = second->GetCursor();
    if (second)
        second->SetCursor(Hourglass());
    if (first)
        first->SetCursor(Hourglass());
}

const wxCursor& CBusyCursor::Hourglass()
{
    static const wxCursor hourglass(wxCURSOR_WAIT);
    return hourglass;
}

void CBusyCursor::End()
{
    if (count == 0 || --count > 0)
        return;
    if (first)
        first->SetCursor(savedFirst);
    if (second)
        second->SetCursor(savedSecond);
}
