#pragma once
// The review page: what the installer is about to do, before the user presses Install.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/WizardPage.h"

class WizardPage_Review : public CWizardPage {
public:
    explicit WizardPage_Review(MyWizard* wizard);
};
