/*
 * Builds the installation-notes page as a single column of header, message, notes and View button.
 * Create sets no event-blocking style, so a command event from the button that is not handled
 * climbs on past the panel to its parents.
 */
#include "panels/Wizard_Panel_Intro_File.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Wizard_Panel_Intro_File::Wizard_Panel_Intro_File(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                 const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_Intro_File::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
{
    // Taken before the window is made, so it is set even when Create fails; a null parent gives
    // null.
    wizard = parent ? parent->GetParent() : nullptr;
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_Intro_File::CreateControls()
{
    column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10000);
    message = new wxStaticText(this, wxID_STATIC, _("Intro message"));
    column->Add(message, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    notesText = new wxTextCtrl(this, 10018, wxString(), wxDefaultPosition, wxSize(-1, 180),
                               wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    notesText->SetEditable(false);
    // Proportion 1 gives the notes any spare height; 180 is only what they start from.
    column->Add(notesText, 1, wxGROW | wxALL, 5);
    viewButton = new wxButton(this, 10020, _("View"));
    // A sizer leaves no room for a hidden window, so the page needs a new layout after showing the
    // button.
    viewButton->Hide();
    column->Add(viewButton, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    header->SetTitles(_("Introduction"), _("Installation notes"));
}
