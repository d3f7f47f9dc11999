#include "wizard/WizardPage_Review.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_Review::WizardPage_Review(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Review)
{
    CreateHeaderLayout(10001, _("Ready to Install"), _("Installation may now proceed"));
    GetSizer()->Fit(this);
}
