#include "wizard/WizardPage_Install_Loc.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_Install_Loc::WizardPage_Install_Loc(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::InstallLoc)
{
    CreateHeaderLayout(10001, _("Specify Install Location"), _("Where should the files be installed?"));
    GetSizer()->Fit(this);
}
