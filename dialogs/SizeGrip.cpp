#include "dialogs/SizeGrip.h"

#include <algorithm>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

CSizeGrip::CSizeGrip(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize&, long style,
                     const wxValidator& validator, const wxString& name)
    : cursor(wxCURSOR_SIZENWSE)
{
    const wxSize fixed(kSize, kSize);
    if (!wxWindow::Create(parent, id, pos, fixed, style | wxFULL_REPAINT_ON_RESIZE, name))
        return;
    SetValidator(validator);
    SetMinSize(fixed);
    SetMaxSize(fixed);
    SetCursor(cursor);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSizeGrip::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSizeGrip::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSizeGrip::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CSizeGrip::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSizeGrip::OnCaptureLost, this);
}

CSizeGrip::~CSizeGrip()
{
    if (HasCapture())
        ReleaseMouse();
}

void CSizeGrip::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    // Three pairs of diagonal lines towards the bottom-right corner, a shadow with a light
    // line beside it, as native grips draw them.
    const wxSize size = GetClientSize();
    const wxPen shadow(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const wxPen light(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    for (int offset = 2; offset <= 10; offset += 4) {
        dc.SetPen(shadow);
        dc.DrawLine(size.x - offset, size.y, size.x, size.y - offset);
        dc.DrawLine(size.x - offset + 1, size.y, size.x, size.y - offset + 1);
        dc.SetPen(light);
        dc.DrawLine(size.x - offset - 1, size.y, size.x, size.y - offset - 1);
    }
}

void CSizeGrip::OnLeftDown(wxMouseEvent& event)
{
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top) {
        event.Skip();
        return;
    }
    dragging = true;
    dragStart = ClientToScreen(event.GetPosition());
    startSize = top->GetSize();
    if (!HasCapture())
        CaptureMouse();
}

void CSizeGrip::OnMotion(wxMouseEvent& event)
{
    if (!dragging || !event.LeftIsDown()) {
        event.Skip();
        return;
    }
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top)
        return;
    // Where the pointer is now, not the event's position made absolute through this window's
    // place: each resize moves the grip, and motions still queued from before it would then be
    // counted from the new place, so the window would run ahead of the pointer.
    const wxPoint now = wxGetMousePosition();
    wxSize size(startSize.x + now.x - dragStart.x, startSize.y + now.y - dragStart.y);
    // Never below the window's own minimum (its size hints from the sizer).
    size.IncTo(top->GetMinSize());
    const wxSize maximum = top->GetMaxSize();
    if (maximum.x > 0)
        size.x = std::min(size.x, maximum.x);
    if (maximum.y > 0)
        size.y = std::min(size.y, maximum.y);
    if (size != top->GetSize())
        top->SetSize(size);
}

void CSizeGrip::OnLeftUp(wxMouseEvent& event)
{
    if (!dragging) {
        event.Skip();
        return;
    }
    EndDrag();
}

void CSizeGrip::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging = false; }

void CSizeGrip::EndDrag()
{
    dragging = false;
    if (HasCapture())
        ReleaseMouse();
}
