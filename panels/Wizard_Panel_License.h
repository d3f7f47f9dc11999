#pragma once
// Layout of the licence page: its header strip, the read-only licence text and the choice
// between accepting and declining the agreement. The page fills the text and owns the rule.
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxRadioButton;
class wxTextCtrl;

class Wizard_Panel_License : public wxPanel {
public:
    Wizard_Panel_License(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    wxWindow* wizard = nullptr;  // the page's parent window
    Wizard_Intro_Panel* header = nullptr;
    wxTextCtrl* licenceText = nullptr;
    wxRadioButton* acceptOption = nullptr;
    wxRadioButton* declineOption = nullptr;
};
