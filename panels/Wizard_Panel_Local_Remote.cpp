/*
 * Builds the installation-type page around a group of three radio buttons, of which two are
 * visible. Create makes the window, has CreateControls fill it and then fits it to the content.
 * Since the page opens with nothing chosen, a reader must test both visible options: one that is
 * unchecked does not mean that the other is checked.
 */
#include "panels/Wizard_Panel_Local_Remote.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

Wizard_Panel_Local_Remote::Wizard_Panel_Local_Remote(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                     const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_Local_Remote::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                       long style)
{
    // The options' command events stop here instead of reaching the wizard.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    // Works on the sizer set in CreateControls, so it has to come after it; the fitted size is
    // also the minimum.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_Local_Remote::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10026);
    column->Add(5, 5, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 60);

    auto* choice = new wxPanel(this, 10025, wxDefaultPosition, wxSize(100, 80), wxNO_BORDER | wxTAB_TRAVERSAL);
    column->Add(choice, 0, wxGROW | wxLEFT, 35);
    auto* options = new wxBoxSizer(wxVERTICAL);
    choice->SetSizer(options);
    // GTK keeps one option of a group checked: a hidden first option holds the check, so the
    // page starts with neither of the two visible ones checked.
    noOption = new wxRadioButton(choice, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    noOption->SetValue(true);
    // It is never added to the sizer either, so it takes no room in the layout.
    noOption->Hide();
    // Made after the hidden option and without wxRB_GROUP, so it joins that group, as the local
    // option does; a click on either one clears the hidden check.
    remoteOption = new wxRadioButton(choice, 10004, _("Install to a remote machine"));
    remoteOption->SetValue(false);
    options->Add(remoteOption, 0, wxBOTTOM, 5);
    localOption = new wxRadioButton(choice, 10005, _("Install to this machine"));
    localOption->SetValue(false);
    options->Add(localOption, 0, wxTOP, 5);
    // Sizes the inner panel to the two visible options in place of its first 100 by 80.
    options->Fit(choice);

    // Sets the closing line well apart from the options: 15 of space and 100 of border below make
    // 115 pixels.
    column->Add(5, 15, 0, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 100);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Click Next to continue, or Cancel to exit this program.")), 0,
                wxLEFT, 35);
    header->SetTitles(_("Installation Type"), _("Choose whether to perform a local or remote installation"));
}
