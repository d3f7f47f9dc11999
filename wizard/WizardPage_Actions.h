#pragma once
// The progress page: the install's tasks, one after the other, with their progress.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/WizardPage.h"

class WizardPage_Actions : public CWizardPage {
public:
    explicit WizardPage_Actions(MyWizard* wizard);
};
