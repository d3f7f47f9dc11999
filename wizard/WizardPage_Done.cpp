#include "wizard/WizardPage_Done.h"

#include "engine/Installer.h"
#include "package/Package.h"
#include "wizard/MyWizard.h"
#include "wizard/SidePicture.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

WizardPage_Done::WizardPage_Done(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Done)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(row);
    row->Add(new wxStaticBitmap(this, wxID_STATIC, DrawSidePicture(wizard->GetPackage(), GetFont()), wxDefaultPosition,
                                wxSize(164, 314), wxNO_BORDER),
             0, 0, 0);
    const wxColour white(255, 255, 255);
    auto* panel = new wxPanel(this, 10059, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    panel->SetBackgroundColour(white);
    row->Add(panel, 1, wxGROW, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(column);
    column->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    title = new wxStaticText(panel, wxID_STATIC, _("Install wizard Completed"));
    title->SetBackgroundColour(white);
    title->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Microsoft Sans Serif"));
    column->Add(title, 0, wxGROW | wxLEFT, 10);
    message = new wxStaticText(
        panel, wxID_STATIC,
        _("This wizard has successfully completed all installation tasks.\n\nClick Finish to exit the wizard."));
    message->SetBackgroundColour(white);
    column->Add(message, 0, wxGROW | wxTOP | wxLEFT | wxRIGHT, 10);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 40);
    viewReadme = new wxCheckBox(panel, 10060, _("View Readme"));
    column->Add(viewReadme, 0, wxLEFT, 80);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    runConfigurationTool = new wxCheckBox(panel, 10074, _("Run Configuration Tool"));
    runConfigurationTool->SetValue(true);
    column->Add(runConfigurationTool, 0, wxLEFT | wxRIGHT, 80);
    row->Fit(this);
}

wxWindow* WizardPage_Done::InitialFocus() { return wizard->GetNextButton(); }

void WizardPage_Done::OnShown(bool)
{
    // The install is over: there is nothing to go back to.
    wizard->GetBackButton()->Disable();
}

void WizardPage_Done::OnLeaving(bool forward)
{
    const CPackage* package = wizard->GetPackage();
    if (wizard::FinishRunsConfigurationTool(forward, wizard->GetEngine()->GetInstallMode(),
                                            package && !package->configFiles.empty(),
                                            runConfigurationTool->GetValue()))
        wizard->RequestConfigurationTool();
}
