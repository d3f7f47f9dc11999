#pragma once
// The notes page: the package's installation notes, inline or through a View button.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/WizardPage.h"

class WizardPage_IntroFile : public CWizardPage {
public:
    explicit WizardPage_IntroFile(MyWizard* wizard);
};
