/*
 * Builds the local folder page: a framed box with the intro row above a grid that holds the folder
 * row. Create makes the window first, then the controls, and fits the panel last, since fitting
 * measures what CreateControls has put into the sizer. No handler is bound here, so the buttons do
 * nothing until other code binds them through the panel or the public pointers.
 */
#include "panels/Wizard_Panel_Install_Loc.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Wizard_Panel_Install_Loc::Wizard_Panel_Install_Loc(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                   const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_Install_Loc::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                      long style)
{
    // The buttons' and the field's command events stop here; the page binds them on the panel.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    // The panel shrinks or grows to its content, and that size becomes the smallest it may have.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_Install_Loc::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10001);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 15);

    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Install location on this computer"));
    column->Add(box, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // Controls shown inside the frame are made as children of the static box; their command events
    // climb through it to the panel.
    wxWindow* inBox = box->GetStaticBox();

    introRow = new wxBoxSizer(wxHORIZONTAL);
    box->Add(introRow, 1, wxGROW | wxTOP | wxRIGHT, 5);
    // The text still holds a raw '%s', which has to be replaced with the folder's name before the
    // user sees it.
    introText = new wxStaticText(inBox, wxID_STATIC, _("This installer will create a folder called '%s'"));
    introRow->Add(introText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    changeButton = new wxButton(inBox, 10000, _("Change"));
    introRow->Add(changeButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);

    auto* grid = new wxFlexGridSizer(2, 2, 8, 3);
    // Column 1, the one with the folder row, takes all spare width; the label's column keeps its
    // own.
    grid->AddGrowableCol(1);
    box->Add(grid, 0, wxGROW | wxALL, 5);
    folderLabel = new wxStaticText(inBox, wxID_STATIC, _("Upload files into folder:"));
    grid->Add(folderLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 0);
    folderRow = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(folderRow, 0, wxGROW, 20);
    folderField = new wxTextCtrl(inBox, 10002, wxString(), wxDefaultPosition, wxSize(120, -1), 0);
    // Proportion 1 lets the field widen with the row from its 120 pixels, while Browse keeps its
    // size.
    folderRow->Add(folderField, 1, wxALIGN_CENTER_VERTICAL, 5);
    browseButton = new wxButton(inBox, 10005, _("Browse"));
    folderRow->Add(browseButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    grid->Add(5, 5, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP, 5);

    header->SetTitles(_("Specify Install Location"), _("Where should the files be installed?"));
}
