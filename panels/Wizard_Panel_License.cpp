/*
 * Builds the licence page, with the two options on a small panel of their own below the text.
 * Create records the wizard, makes the window, lets CreateControls fill it and fits it to the
 * content. The agreement starts out declined, so accepting takes a deliberate click.
 */
#include "panels/Wizard_Panel_License.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Wizard_Panel_License::Wizard_Panel_License(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_License::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // One level above the direct parent; null when there is no parent.
    wizard = parent ? parent->GetParent() : nullptr;
    // The options' command events stop here; the page binds them on the panel.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_License::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10017);
    column->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* instruction = new wxStaticText(
        this, wxID_STATIC,
        _("Please read the following License Agreement. You must agree to the terms before continuing."));
    column->Add(instruction, 0, wxLEFT | wxRIGHT, 35);
    column->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // On Windows wxTE_RICH lets the control hold more than 64 KB, which a long licence may need.
    licenceText = new wxTextCtrl(this, 10021, wxString(), wxDefaultPosition, wxSize(-1, 160),
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxSUNKEN_BORDER, wxDefaultValidator,
                                 "text");
    // The only item with a proportion, so the licence text takes all the spare height.
    column->Add(licenceText, 1, wxGROW | wxLEFT | wxRIGHT, 35);
    column->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 1);

    // An option's event passes through this inner panel, which does not block it, and reaches the
    // outer one.
    auto* choice = new wxPanel(this, 10024, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL);
    column->Add(choice, 0, wxGROW | wxLEFT, 35);
    auto* options = new wxBoxSizer(wxVERTICAL);
    choice->SetSizer(options);
    // wxRB_GROUP starts the group; the next option is made without it and so joins, which makes
    // the two exclude each other.
    acceptOption = new wxRadioButton(choice, 10000, _("I accept the agreement"), wxDefaultPosition, wxDefaultSize,
                                     wxRB_GROUP);
    options->Add(acceptOption, 0, wxRIGHT, 5);
    declineOption = new wxRadioButton(choice, 10001, _("I do not accept the agreement"));
    options->Add(declineOption, 0, wxRIGHT | wxTOP, 5);
    // Setting an option in code sends no event, so whatever depends on the choice must read this
    // first state itself.
    declineOption->SetValue(true);
    acceptOption->SetValue(false);
    // Replaces the 100 by 80 given above with the size the two options need.
    options->Fit(choice);

    header->SetTitles(_("License Agreement"), _("Please read the following information before continuing"));
}
