#pragma once
// The hourglass over up to two windows while the window thread waits for a worker (a check,
// a folder listing, a rollback). Its holders (the wizard, pages with checks, the configuration
// tool, the folder browser) keep one as a member and begin and end it from their handlers.
//
// Each guard counts its own begins: an end that was never begun (a page resetting itself)
// changes nothing, and one guard's end never restores the cursors of another guard's windows.
#include <wx/cursor.h>

class wxWindow;

class CBusyCursor {
public:
    // Either window may be null; the same window may be given twice.
    explicit CBusyCursor(wxWindow* first, wxWindow* second = nullptr);
    virtual ~CBusyCursor();
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;

    // The first begin saves the windows' cursors and shows the hourglass on them.
    void Begin();
    // The end that matches the first begin puts the saved cursors back.
    void End();
    bool IsBusy() const { return count > 0; }
    // The hourglass the guards show (one cursor for the whole program).
    static const wxCursor& Hourglass();

private:
    wxWindow* first;
    wxWindow* second;
    wxCursor savedFirst;
    wxCursor savedSecond;
    int count = 0;
};
