/*
 * Registers itself as an application-wide wxWidgets event filter for as long as it lives, and
 * turns an unmodified Escape into a call of the cancel callback.
 */
#include "wizard/EscapeIsCancel.h"

#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/window.h>

CEscapeIsCancel::CEscapeIsCancel(wxWindow* window, std::function<bool()> cancel)
    : window(window), cancel(std::move(cancel))
{
    wxEvtHandler::AddFilter(this);
}

CEscapeIsCancel::~CEscapeIsCancel() { wxEvtHandler::RemoveFilter(this); }

int CEscapeIsCancel::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() != wxEVT_CHAR_HOOK)
        return Event_Skip;
    const auto& key = static_cast<const wxKeyEvent&>(event);
    if (key.GetKeyCode() != WXK_ESCAPE || key.HasAnyModifiers())
        return Event_Skip;
    auto* target = wxDynamicCast(event.GetEventObject(), wxWindow);
    // The filter also sees keys pressed in other top-level windows, such as dialogs; those must
    // pass through.
    if (!target || wxGetTopLevelParent(target) != window)
        return Event_Skip;
    return cancel() ? Event_Processed : Event_Skip;
}
