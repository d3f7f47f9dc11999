#include "wizard/WizardPage_HTTP.h"

#include "engine/Installer.h"
#include "panels/Wizard_Intro_Panel.h"
#include "wizard/MyWizard.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_HTTP::WizardPage_HTTP(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::HTTP)
{
    CreateHeaderLayout(10001, _("Web Server Settings"), _("Please enter the URL corresponding to the install location"));
    GetSizer()->Fit(this);
}

void WizardPage_HTTP::OnShown(bool)
{
    if (wizard->GetEngine()->IsRemoteInstall())
        header->SetTitles(_("Web Server Settings"), _("Please enter the URL corresponding to the install location"));
    else
        header->SetTitles(_("Local Web Server Settings"),
                          _("Please enter the URL corresponding to the local install folder"));
}
