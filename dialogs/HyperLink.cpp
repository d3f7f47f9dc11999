/*
 * Makes a static text act as a link. Create binds the mouse events; a left click leads to Follow,
 * which marks the link visited, lets LinkTarget decide whether its address may be opened, and
 * passes an accepted one to the shell opener. Colours given before Create are only stored and are
 * applied when the window is made; later ones show at once unless the link has been visited.
 */
#include "dialogs/HyperLink.h"

#include "platform/ShellOpen.h"
#include "platform/Utf8.h"

#include <wx/event.h>

wxIMPLEMENT_DYNAMIC_CLASS(wxHyperLink, wxStaticText);

std::string LinkTarget(const wxString& text)
{
    static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
    const wxString lower = text.Lower();
    bool known = false;
    for (const char* scheme : kSchemes)
        if (lower.StartsWith(scheme) && lower.length() > wxString(scheme).length())
            known = true;
    if (!known)
        return std::string();
    // The text goes to another program as one argument: nothing in it may split or end it.
    for (wxUniChar c : text)
        if (c.GetValue() <= 0x20 || c.GetValue() == 0x7f)
            return std::string();
    // The text as given, not the lowered copy, because the rest of an address can depend on letter
    // case.
    return ToUtf8(text);
}

wxHyperLink::wxHyperLink() = default;

bool wxHyperLink::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name)
{
    if (!wxStaticText::Create(parent, id, label, pos, size, style, name))
        return false;
    // A cursor set through SetLinkCursor before Create is kept; the hand is only the default.
    if (!cursor.IsOk())
        cursor = wxCursor(wxCURSOR_HAND);
    Bind(wxEVT_ENTER_WINDOW, &wxHyperLink::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &wxHyperLink::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &wxHyperLink::OnClick, this);
    // The second press of a quick pair arrives as a double click instead of another press, so it
    // needs its own binding.
    Bind(wxEVT_LEFT_DCLICK, &wxHyperLink::OnClick, this);
    if (normalForeground.IsOk())
        SetForegroundColour(normalForeground);
    if (normalBackground.IsOk())
        SetBackgroundColour(normalBackground);
    return true;
}

void wxHyperLink::SetColours(const wxColour& normalFg, const wxColour& normalBg, const wxColour& visitedFg,
                             const wxColour& visitedBg)
{
    normalForeground = normalFg;
    normalBackground = normalBg;
    visitedForeground = visitedFg;
    visitedBackground = visitedBg;
    // Without a window there is nothing to colour yet. A visited link keeps its present colours,
    // and new visited ones show at the next Follow.
    if (GetHandle() && !visited) {
        if (normalForeground.IsOk())
            SetForegroundColour(normalForeground);
        if (normalBackground.IsOk())
            SetBackgroundColour(normalBackground);
    }
}

void wxHyperLink::OnEnter(wxMouseEvent& event)
{
    SetCursor(cursor);
    Refresh(true);
    // Skipped so that the control's own handling of the event still runs.
    event.Skip();
}

void wxHyperLink::OnLeave(wxMouseEvent& event)
{
    SetCursor(wxNullCursor);
    Refresh(true);
    event.Skip();
}

void wxHyperLink::OnClick(wxMouseEvent& event)
{
    Follow();
    event.Skip();
}

void wxHyperLink::Follow()
{
    visited = true;
    if (visitedForeground.IsOk())
        SetForegroundColour(visitedForeground);
    if (visitedBackground.IsOk())
        SetBackgroundColour(visitedBackground);
    Refresh(true);
    // Checked after the colours have changed, so a link whose text is not an accepted address
    // still turns visited, but opens nothing.
    const std::string target = LinkTarget(url.empty() ? GetLabel() : url);
    if (!target.empty())
        shell::Open(target);
}
