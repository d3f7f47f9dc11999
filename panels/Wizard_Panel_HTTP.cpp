/*
 * Builds the web-server page from nested sizers and keeps the address field in step with the box
 * below it. The constructor hands over to Create, which makes the window, has CreateControls fill
 * it and then sizes the panel to its content. The controls stay reachable through the public
 * pointers, and the header gets no titles here.
 */
#include "panels/Wizard_Panel_HTTP.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
#include "panels/globe.xpm"
}  // namespace

Wizard_Panel_HTTP::Wizard_Panel_HTTP(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_HTTP::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // Command events climb from a control through its parents; this flag ends the climb at the
    // panel, so handlers bound on the panel still get them but its parents do not.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    // Needs the sizer that CreateControls has set; the size the content asks for also becomes the
    // panel's minimum.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

wxBitmap Wizard_Panel_HTTP::GetBitmapResource(const wxString& name)
{
    if (name == "globe.xpm")
        return wxBitmap(kGlobeXpm);
    return wxNullBitmap;
}

void Wizard_Panel_HTTP::CreateControls()
{
    topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);
    header = Wizard_Intro_Panel::AddToPage(this, topSizer, 10001);
    topSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    topSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* explanation = new wxBoxSizer(wxVERTICAL);
    topSizer->Add(explanation, 0, wxLEFT, kSideBorder);
    auto* globeRow = new wxBoxSizer(wxHORIZONTAL);
    explanation->Add(globeRow, 0, wxGROW | wxBOTTOM, 10);
    globeRow->Add(new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource("globe.xpm")), 0,
                  wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 5);
    globeRow->Add(new wxStaticText(this, wxID_STATIC, _("This installer needs a web server for some tasks")), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 5);
    instructions = new wxStaticText(this, wxID_STATIC, _("Instructions"));
    // The right border of 5 and the 70 that the enclosing sizer leaves on the left make up the 75
    // of kInstructionsMargins, so change them together.
    explanation->Add(instructions, 0, wxTOP | wxRIGHT | wxBOTTOM, 5);
    explanation->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);

    auto* address = new wxFlexGridSizer(2, 2, 0, 0);
    address->AddGrowableCol(1);
    topSizer->Add(address, 0, wxGROW | wxLEFT | wxRIGHT, kSideBorder);
    address->Add(new wxStaticText(this, wxID_STATIC, _("Install location URL:")), 0, wxALIGN_CENTER_VERTICAL, 35);
    addressField = new wxTextCtrl(this, 10000, wxString(), wxDefaultPosition, wxSize(280, -1));
    address->Add(addressField, 1, wxGROW | wxLEFT | wxRIGHT, 5);
    // Fills the first cell of the second row, which puts the box under the field instead of under
    // the label.
    address->Add(5, 5, 0, wxALIGN_CENTER | wxALL, 5);
    notRunning = new wxCheckBox(this, 10013, _("My web server is not running yet"));
    address->Add(notRunning, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    topSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    status = new wxStaticText(this, wxID_STATIC, _("Action being carried out by page"));
    topSizer->Add(status, 0, wxLEFT | wxRIGHT, kSideBorder);
    // Takes 45 pixels of height: 5 for the space itself and a border of 20 above and below.
    bottomSpace = topSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 20);

    notRunning->Bind(wxEVT_CHECKBOX, &Wizard_Panel_HTTP::OnCheckboxNotRunningClick, this);
}

void Wizard_Panel_HTTP::OnCheckboxNotRunningClick(wxCommandEvent& event)
{
    // A ticked box gives false here and greys the field, which keeps its text. SetValue on the box
    // sends no event, so code that ticks it must set the field's state itself.
    addressField->Enable(!notRunning->GetValue());
    // Without this the event would end here and a handler bound on the panel would not see the
    // click.
    event.Skip();
}
