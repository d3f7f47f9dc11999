/*
 * Builds the white header strip and fills it in two steps. The controls and the picture are made
 * once in CreateControls, and SetTitles later replaces the texts and has the parent laid out
 * again. The picture is found by climbing to the top-level window, asking it for its package and
 * decoding picture 2; a failure on that path gives a null bitmap and leaves the strip without a
 * picture.
 */
#include "panels/Wizard_Intro_Panel.h"

#include "panels/PackagePicture.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

Wizard_Intro_Panel::Wizard_Intro_Panel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                       long style)
{
    Create(parent, id, pos, size, style);
}

bool Wizard_Intro_Panel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    SetBackgroundColour(wxColour(255, 255, 255));
    CreateControls();
    if (GetSizer()) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
    Centre();
    return true;
}

void Wizard_Intro_Panel::CreateControls()
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(row);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    row->Add(texts, 1, wxLEFT | wxRIGHT, 5);

    title = new wxStaticText(this, wxID_STATIC, _("License Agreement"));
    title->SetBackgroundColour(wxColour(255, 255, 255));
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetFont(bold);
    texts->Add(title, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    texts->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    subtitle = new wxStaticText(this, wxID_STATIC, _("Please read the following information before continuing."));
    subtitle->SetBackgroundColour(wxColour(255, 255, 255));
    texts->Add(subtitle, 0, wxLEFT, 30);
    texts->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    // The picture is looked up only here, so the strip must already have its parent, and the
    // top-level window must be able to name its package by now.
    auto* picture = new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource("res/motif2.png"), wxDefaultPosition,
                                       wxSize(53, 53), 0);
    row->Add(picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Needs Create to have run: both text controls are used without a null test.
void Wizard_Intro_Panel::SetTitles(const wxString& titleText, const wxString& subtitleText)
{
    // Titles may carry the package's name, in which "&" is a character.
    title->SetLabelText(titleText);
    subtitle->SetLabelText(subtitleText);
    // The texts decide the strip's height: a longer subtitle must not be cut off.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    // The strip's minimum size may have changed, and only the parent's layout can move the
    // controls below it.
    if (GetParent())
        GetParent()->Layout();
}

// Empty until CreateControls has made the control, as after the default constructor.
wxString Wizard_Intro_Panel::GetTitleText() const { return title ? title->GetLabel() : wxString(); }

wxString Wizard_Intro_Panel::GetSubtitleText() const { return subtitle ? subtitle->GetLabel() : wxString(); }

wxBitmap Wizard_Intro_Panel::GetBitmapResource(const wxString& name)
{
    if (!name.Contains("motif2.png"))
        return wxNullBitmap;
    // The cast gives null when the top-level window does not implement the interface, so the strip
    // also works in other windows.
    const auto* source = dynamic_cast<const CPackagePictureSource*>(wxGetTopLevelParent(this));
    if (!source)
        return wxNullBitmap;
    const wxImage image = DecodePackagePicture(source->GetPicturePackage(), 2);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

Wizard_Intro_Panel* Wizard_Intro_Panel::AddToPage(wxWindow* page, wxSizer* column, wxWindowID id)
{
    // The page, as parent, owns the strip and the line; column only arranges them.
    auto* strip = new Wizard_Intro_Panel(page, id, wxDefaultPosition, wxSize(100, 80), wxNO_BORDER | wxTAB_TRAVERSAL);
    // Proportion 0 keeps the strip's own height while wxGROW stretches it across the page. The 5
    // has no effect without a border side flag.
    column->Add(strip, 0, wxGROW, 5);
    column->Add(new wxStaticLine(page, wxID_STATIC, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0, wxGROW, 5);
    return strip;
}
