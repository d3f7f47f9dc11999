/*
 * Lays out the progress page from top to bottom: header strip, a grid of five label and value
 * pairs, then two rows of figures, each with a gauge under it. Create makes the window, has
 * CreateControls fill it and then fits it to its sizer, so the order of these steps matters. The
 * controls are kept in public pointers, through which the page's texts and gauges can be updated;
 * nothing here changes them after the layout is built.
 */
#include "panels/Wizard_Panel_Actions.h"

#include "panels/Wizard_Intro_Panel.h"

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

Wizard_Panel_Actions::Wizard_Panel_Actions(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style)
{
    Create(parent, id, pos, size, style);
}

// After the default constructor the control pointers are null until this has returned true.
bool Wizard_Panel_Actions::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                  long style)
{
    // Makes validation and data transfer on this panel descend into nested child windows too.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_Actions::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, 10036);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);

    // Two columns, with 10 pixels between rows and 50 between columns; the number of rows follows
    // from the cells added.
    auto* grid = new wxFlexGridSizer(2, 10, 50);
    column->Add(grid, 0, wxLEFT, 20);
    // The placeholders are replaced before the page is first shown.
    auto addRow = [this, grid](const wxString& label, const wxString& value, wxStaticText*& labelText,
                               wxStaticText*& valueText) {
        // labelText and valueText are references to the caller's members, so each call both
        // creates the controls and sets the pointers.
        labelText = new wxStaticText(this, wxID_STATIC, label);
        grid->Add(labelText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 0);
        valueText = new wxStaticText(this, wxID_STATIC, value);
        grid->Add(valueText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
    };
    // This placeholder is left out of the translation macro, so it does not enter the message
    // catalogue.
    addRow(_("Task:"), "do not translate!", taskLabel, taskText);
    addRow(_("File:"), "do not translate!", fileLabel, fileText);
    addRow(_("Speed:"), _("0 KB/s"), speedLabel, speedText);
    addRow(_("Elapsed Time:"), _("0s"), elapsedLabel, elapsedText);
    addRow(_("Remaining Time:"), _("0s"), remainingLabel, remainingText);

    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(fileRow, 0, wxGROW | wxLEFT | wxRIGHT, 20);
    // The trailing blanks belong to the text that translations are looked up by: changing their
    // number loses the translation.
    currentFileLabel = new wxStaticText(this, wxID_STATIC, _("Current File:                    "));
    fileRow->Add(currentFileLabel, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 2);
    // Without auto-resize the control keeps the width the sizer gives it when its text changes, so
    // the figures stay aligned at the right edge.
    currentFileFigures = new wxStaticText(this, wxID_STATIC, _("filename"), wxDefaultPosition, wxDefaultSize,
                                          wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    fileRow->Add(currentFileFigures, 1, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 2);
    // Gauge values are in thousandths: 250 of kGaugeRange fills a quarter of the bar.
    fileGauge = new wxGauge(this, 10051, kGaugeRange, wxDefaultPosition, wxSize(-1, 21),
                            wxGA_HORIZONTAL | wxGA_SMOOTH);
    column->Add(fileGauge, 0, wxGROW | wxLEFT | wxRIGHT, 20);

    column->Add(5, 0, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* overallRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(overallRow, 0, wxGROW | wxLEFT | wxRIGHT, 20);
    overallLabel = new wxStaticText(this, wxID_STATIC, _("Overall Progress:                      "));
    overallRow->Add(overallLabel, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 2);
    overallFigures = new wxStaticText(this, wxID_STATIC, _("filename"), wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    overallRow->Add(overallFigures, 1, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 2);
    overallGauge = new wxGauge(this, 10037, kGaugeRange, wxDefaultPosition, wxSize(-1, 21),
                               wxGA_HORIZONTAL | wxGA_SMOOTH);
    column->Add(overallGauge, 0, wxGROW | wxLEFT | wxRIGHT, 20);

    // SetTitles also lays out this page, so it comes last, when all rows are in the sizer.
    header->SetTitles(_("Installer Actions"), _("Please wait while the installer carries out tasks"));
}
