#include "wizard/WizardPage_License.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_License.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

WizardPage_License::WizardPage_License(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::License)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_License(this, 10032);
    header = panel->header;
    column->Add(panel, 0, wxGROW, 5);
    panel->licenceText->SetValue(wizard->GetEngine()->GetLicenseText());
    panel->licenceText->ShowPosition(0);
    column->Fit(this);
    // The panel blocks the options' events from going further: they are handled on it.
    panel->Bind(wxEVT_RADIOBUTTON, &WizardPage_License::OnChoice, this, 10000);
    panel->Bind(wxEVT_RADIOBUTTON, &WizardPage_License::OnChoice, this, 10001);
}

bool WizardPage_License::IsAccepted() const { return panel->acceptOption->GetValue(); }

void WizardPage_License::OnChoice(wxCommandEvent&) { wizard->GetNextButton()->Enable(IsAccepted()); }

void WizardPage_License::OnShown(bool) { wizard->GetNextButton()->Enable(IsAccepted()); }

wxWindow* WizardPage_License::InitialFocus()
{
    // The first showing of the run puts the focus on the decline option; afterwards the
    // option the user left chosen.
    if (!shownBefore) {
        shownBefore = true;
        return panel->declineOption;
    }
    return IsAccepted() ? panel->acceptOption : panel->declineOption;
}
