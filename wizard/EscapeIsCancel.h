#pragma once
// Escape pressed anywhere in one top-level window, whatever has the focus, as a press of its
// Cancel. The window's own key handling cannot do it: the pages' generated panels keep their
// key events from reaching the window (they block propagation), so Escape in a text field or
// on an option never arrived. A filter sees each key press once, before any window does.
//
// Window thread only. The window makes one and keeps it while it lives.
#include <functional>
#include <wx/eventfilter.h>

class wxWindow;

class CEscapeIsCancel : public wxEventFilter {
public:
    // cancel runs for an Escape (without modifiers) pressed in window or any window inside it,
    // but not in another top-level window such as a box it opened; it answers whether it took
    // the key (false lets the key go on as usual).
    CEscapeIsCancel(wxWindow* window, std::function<bool()> cancel);
    ~CEscapeIsCancel() override;
    CEscapeIsCancel(const CEscapeIsCancel&) = delete;
    CEscapeIsCancel& operator=(const CEscapeIsCancel&) = delete;

    int FilterEvent(wxEvent& event) override;

private:
    wxWindow* window;
    std::function<bool()> cancel;
};
