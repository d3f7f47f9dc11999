#pragma once
// The size grip in the bottom-right corner of the resizable FTP folder browser: a 12 by 12
// window that draws the usual diagonal grip lines, shows the diagonal resize cursor, and
// resizes its top-level window while the left button drags it (the mouse is captured for the
// drag, so it goes on when the pointer leaves the grip). The toolkit has no grip control of
// its own that a dialog can place, so the grip is drawn here.
#include <wx/cursor.h>
#include <wx/validate.h>
#include <wx/window.h>

class wxMouseCaptureLostEvent;
class wxMouseEvent;
class wxPaintEvent;

class CSizeGrip : public wxWindow {
public:
    static constexpr int kSize = 12;

    // The grip is kSize by kSize whatever size is asked.
    CSizeGrip(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxNO_BORDER,
              const wxValidator& validator = wxDefaultValidator, const wxString& name = "scrollBar");
    ~CSizeGrip() override;

    bool AcceptsFocus() const override { return false; }
    bool IsDragging() const { return dragging; }
    // The diagonal resize cursor the grip shows.
    const wxCursor& GetGripCursor() const { return cursor; }

protected:
    wxSize DoGetBestSize() const override { return wxSize(kSize, kSize); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();

    wxCursor cursor;
    bool dragging = false;
    wxPoint dragStart;    // the pointer on the screen when the drag began
    wxSize startSize;     // the top-level window's size then
};
