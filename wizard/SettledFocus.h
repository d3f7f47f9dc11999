#pragma once
// The focus a page gives when it appears, kept where the page says until the window system has
// settled. A page is shown, and asks for its focus, while the frame may still be unmapped or
// inactive and while the library's own hand-out to the page's first field is still on its
// way; on a loaded machine GTK delivers the real focus late, and may deliver it to another
// window than the one asked for. This gives the chosen window the focus at once and gives it
// again whenever the real focus arrives at another window of the frame, until the chosen window
// has really had it. A click or a key pressed in the frame ends the keeping at once: what the
// user chooses is never fought. A filter sees the focus, mouse and key events before any window
// does (the pages' generated panels keep theirs from propagating).
//
// Window thread only. The wizard makes one and keeps it while it lives.
#include <wx/eventfilter.h>

class wxWindow;

class CSettledFocus : public wxEventFilter {
public:
    explicit CSettledFocus(wxWindow* frame);
    ~CSettledFocus() override;
    CSettledFocus(const CSettledFocus&) = delete;
    CSettledFocus& operator=(const CSettledFocus&) = delete;

    // Gives target (a window inside the frame) the focus now and keeps it there until it has
    // really had it; replaces an earlier target. A target that cannot take the focus now
    // (hidden or disabled, or null) only ends the keeping.
    void Give(wxWindow* target);
    // Ends the keeping and leaves the focus where it is.
    void Stop() { target = nullptr; }
    // The window still being given the focus: null once it has really had it, after a click or
    // a key in the frame, and after Stop.
    wxWindow* Pending() const { return target; }

    int FilterEvent(wxEvent& event) override;

private:
    // Whether window and every window above it up to the frame are shown and enabled (the
    // frame itself may not be on the screen yet).
    bool CanTakeFocus(const wxWindow* window) const;
    // Gives the focus back to the target once the focus change under way is over.
    void GiveAgainLater();

    wxWindow* frame;
    wxWindow* target = nullptr;
    bool givingAgain = false;
};
