#pragma once
// The web-server page: the web address at which the installed files can be reached, tested
// before the wizard moves on. Its titles follow the kind of install.
#include "wizard/WizardPage.h"

class WizardPage_HTTP : public CWizardPage {
public:
    explicit WizardPage_HTTP(MyWizard* wizard);

protected:
    void OnShown(bool forward) override;
};
