#pragma once
// The licence page: the package's end-user licence, which the user must accept to go on.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/WizardPage.h"

class WizardPage_License : public CWizardPage {
public:
    explicit WizardPage_License(MyWizard* wizard);
};
