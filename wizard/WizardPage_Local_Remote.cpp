/*
 * Offers the choice between a remote and a local install and hands it to the engine as a single
 * flag when the page is left.
 */
#include "wizard/WizardPage_Local_Remote.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_Local_Remote.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

WizardPage_Local_Remote::WizardPage_Local_Remote(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::LocalRemote)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Local_Remote(this, 10042);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);
    column->Fit(this);
}

bool WizardPage_Local_Remote::IsLocalChosen() const { return panel && panel->localOption->GetValue(); }

// Next can arrive here disabled, as the licence page switches it off while the licence is not
// accepted; either choice is valid here.
void WizardPage_Local_Remote::OnShown(bool) { wizard->GetNextButton()->Enable(); }

void WizardPage_Local_Remote::OnLeaving(bool) { wizard->GetEngine()->SetRemoteInstall(!IsLocalChosen()); }
