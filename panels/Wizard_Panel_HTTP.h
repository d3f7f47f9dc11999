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
class wxSizerItem;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_HTTP : public wxPanel {
public:
    Wizard_Panel_HTTP() = default;
    Wizard_Panel_HTTP(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();
    // The texts stand this far in from the panel's left side (the status line from both
    // sides); the page breaks them into the width left.
    static constexpr int kSideBorder = 70;
    static constexpr int kInstructionsMargins = kSideBorder + 5;
    static constexpr int kStatusMargins = 2 * kSideBorder;
    // "globe.xpm": the globe picture built into the program; anything else: the null bitmap.
    static wxBitmap GetBitmapResource(const wxString& name);

    wxBoxSizer* topSizer = nullptr;
    Wizard_Intro_Panel* header = nullptr;
    wxStaticText* instructions = nullptr;
    wxTextCtrl* addressField = nullptr;
    wxCheckBox* notRunning = nullptr;
    wxStaticText* status = nullptr;
    // The space under the status line, which the texts above may take when they need it.
    wxSizerItem* bottomSpace = nullptr;

private:
    void OnCheckboxNotRunningClick(wxCommandEvent& event);
};
