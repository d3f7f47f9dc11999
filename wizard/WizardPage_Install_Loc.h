#pragma once
// The local folder page: the folder on this machine the application is installed into.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/WizardPage.h"

class WizardPage_Install_Loc : public CWizardPage {
public:
    explicit WizardPage_Install_Loc(MyWizard* wizard);
};
