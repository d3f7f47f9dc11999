#pragma once
// Layout of the installation-type page: its header strip and the choice between a remote
// server and this machine. The page reads the options; the panel only builds them.
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxRadioButton;

class Wizard_Panel_Local_Remote : public wxPanel {
public:
    Wizard_Panel_Local_Remote(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    Wizard_Intro_Panel* header = nullptr;
    wxRadioButton* remoteOption = nullptr;
    wxRadioButton* localOption = nullptr;
    wxRadioButton* noOption = nullptr;  // hidden: checked while neither option is chosen
};
