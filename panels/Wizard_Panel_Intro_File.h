#pragma once
// Layout of the installation-notes page: its header strip, a message, the notes text and a
// View button (hidden until the page decides the notes are a document of their own).
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxBoxSizer;
class wxButton;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_Intro_File : public wxPanel {
public:
    Wizard_Panel_Intro_File() = default;
    Wizard_Panel_Intro_File(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                            const wxSize& size = wxDefaultSize, long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    wxWindow* wizard = nullptr;  // the page's parent window
    wxBoxSizer* column = nullptr;
    Wizard_Intro_Panel* header = nullptr;
    wxStaticText* message = nullptr;
    wxTextCtrl* notesText = nullptr;  // null once the page has removed it
    wxButton* viewButton = nullptr;
};
