#include "wizard/SettledFocus.h"

#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/window.h>

CSettledFocus::CSettledFocus(wxWindow* frame) : frame(frame) { wxEvtHandler::AddFilter(this); }

CSettledFocus::~CSettledFocus() { wxEvtHandler::RemoveFilter(this); }

void CSettledFocus::Give(wxWindow* window)
{
    if (!window || !CanTakeFocus(window)) {
        target = nullptr;
        return;
    }
    // Set first: in an active frame GTK moves the real focus at once, and the filter then sees
    // it arrive at the target.
    target = window;
    window->SetFocus();
}

bool CSettledFocus::CanTakeFocus(const wxWindow* window) const
{
    for (; window && window != frame; window = window->GetParent())
        if (!window->IsShown() || !window->IsEnabled())
            return false;
    return window == frame;
}

void CSettledFocus::GiveAgainLater()
{
    if (givingAgain)
        return;
    givingAgain = true;
    // Not from inside the focus change that GTK is delivering: the windows that it concerns
    // still have its events to handle.
    frame->CallAfter([this] {
        givingAgain = false;
        if (target && CanTakeFocus(target))
            target->SetFocus();
    });
}

int CSettledFocus::FilterEvent(wxEvent& event)
{
    if (!target)
        return Event_Skip;
    const wxEventType type = event.GetEventType();
    const bool focus = type == wxEVT_SET_FOCUS;
    const bool input = type == wxEVT_LEFT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN ||
                       type == wxEVT_AUX1_DOWN || type == wxEVT_AUX2_DOWN || type == wxEVT_CHAR_HOOK ||
                       type == wxEVT_KEY_DOWN;
    if (!focus && !input)
        return Event_Skip;
    auto* source = wxDynamicCast(event.GetEventObject(), wxWindow);
    // A box or dialog opened over the frame is a window of its own.
    if (!source || wxGetTopLevelParent(source) != frame)
        return Event_Skip;
    if (input || source == target || target->IsDescendant(source))
        target = nullptr;
    else
        GiveAgainLater();
    return Event_Skip;
}
