#include "wizard/WizardPage_License.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_License::WizardPage_License(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::License)
{
    CreateHeaderLayout(10017, _("License Agreement"), _("Please read the following information before continuing"));
    GetSizer()->Fit(this);
}
