#include "panels/Wizard_Panel_Review.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Wizard_Panel_Review::Wizard_Panel_Review(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_Review::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_Review::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10001);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Click Back to make changes, or Install to begin installation.")),
                0, wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 1, wxGROW | wxBOTTOM, 10);
    // The box draws the frame; the text inside has none, so its height is all lines of text.
    summaryBox = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
    row->Add(summaryBox, 1, wxGROW | wxALL, 5);
    summary = new wxTextCtrl(summaryBox, 10049, wxString(), wxPoint(0, 0), wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    summaryBox->SetMinSize(summaryBox->GetWindowBorderSize() + summary->GetBestSize());
    // A read-only text that does not look editable; the box below its last whole line is of
    // the same colour.
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    summary->SetBackgroundColour(background);
    summaryBox->SetBackgroundColour(background);

    header->SetTitles(_("Ready to Install"), _("Installation may now proceed"));
}
