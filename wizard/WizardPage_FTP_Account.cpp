#include "wizard/WizardPage_FTP_Account.h"

#include "engine/Installer.h"
#include "panels/Wizard_Intro_Panel.h"
#include "wizard/MyWizard.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_FTP_Account::WizardPage_FTP_Account(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::FTPAccount)
{
    CreateHeaderLayout(10009, _("Remote Server Details"), _("Enter the details of your FTP account and install location"));
    GetSizer()->Fit(this);
}

void WizardPage_FTP_Account::OnShown(bool)
{
    // A recorded install brings every detail but the password, which is never stored.
    const int mode = wizard->GetEngine()->GetInstallMode();
    header->SetTitles(_("Remote Server Details"), mode == 1 || mode == 2 || mode == 3
                                                      ? _("Enter your FTP account password, then click Next to continue.")
                                                      : _("Enter the details of your FTP account and install location"));
}
