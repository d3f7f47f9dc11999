#include "wizard/WizardPage_IntroFile.h"

#include <wx/intl.h>
#include <wx/sizer.h>

WizardPage_IntroFile::WizardPage_IntroFile(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::IntroFile)
{
    CreateHeaderLayout(10000, _("Introduction"), _("Installation notes"));
    GetSizer()->Fit(this);
}
