#pragma once
// Layout of the review page: its header strip, the instruction line and the read-only summary
// text in a framed box of its own colour. The page fills the text and sizes it inside the box
// (to whole lines, so that the last line shown is never cut).
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxTextCtrl;

class Wizard_Panel_Review : public wxPanel {
public:
    Wizard_Panel_Review() = default;
    Wizard_Panel_Review(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxSize(100, 80), long style = wxTAB_TRAVERSAL | wxNO_BORDER);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    Wizard_Intro_Panel* header = nullptr;
    wxPanel* summaryBox = nullptr;
    wxTextCtrl* summary = nullptr;
};
