#pragma once
// The FTP account page: the FTP login and the install folder on the server, checked before the
// wizard moves on. Its subtitle asks for the password only when a recorded install is used.
#include "wizard/WizardPage.h"

class WizardPage_FTP_Account : public CWizardPage {
public:
    explicit WizardPage_FTP_Account(MyWizard* wizard);

protected:
    void OnShown(bool forward) override;
};
