#include "wizard/WizardPage_Actions.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_Actions::WizardPage_Actions(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Actions)
{
    CreateHeaderLayout(10036, _("Installer Actions"), _("Please wait while the installer carries out tasks"));
    GetSizer()->Fit(this);
}
