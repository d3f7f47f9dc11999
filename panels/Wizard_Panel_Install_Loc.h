#pragma once
// Layout of the local folder page: its header strip, the package folder's intro with its
// Change button, and the folder field with its Browse button. The page fills the texts and
// handles the buttons; the panel only builds them.
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxBoxSizer;
class wxButton;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_Install_Loc : public wxPanel {
public:
    Wizard_Panel_Install_Loc(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                             const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();
    static bool ShowToolTips() { return true; }

    Wizard_Intro_Panel* header = nullptr;
    wxBoxSizer* introRow = nullptr;
    wxStaticText* introText = nullptr;
    wxButton* changeButton = nullptr;
    wxStaticText* folderLabel = nullptr;
    wxBoxSizer* folderRow = nullptr;
    wxTextCtrl* folderField = nullptr;
    wxButton* browseButton = nullptr;
};
