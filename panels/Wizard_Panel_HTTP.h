#pragma once
// Layout of the web-server page: its header strip, the explanation with the globe, the
// instructions the page writes, the address field with the "not running yet" box, and the
// status line. Ticking the box greys the address field; the page owns the rest.
#include <wx/bitmap.h>
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxBoxSizer;
class wxCheckBox;
class wxCommandEvent;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_HTTP : public wxPanel {
public:
    Wizard_Panel_HTTP() = default;
    Wizard_Panel_HTTP(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();
    // "globe.xpm": the globe picture built into the program; anything else: the null bitmap.
    static wxBitmap GetBitmapResource(const wxString& name);

    wxBoxSizer* topSizer = nullptr;
    Wizard_Intro_Panel* header = nullptr;
    wxStaticText* instructions = nullptr;
    wxTextCtrl* addressField = nullptr;
    wxCheckBox* notRunning = nullptr;
    wxStaticText* status = nullptr;

private:
    void OnCheckboxNotRunningClick(wxCommandEvent& event);
};
