#pragma once
// The installation-type page: a remote server or this machine. Leaving it, by Next or Back,
// sets the engine's remote-install flag; with neither option checked the install is remote.
#include "wizard/WizardPage.h"

class Wizard_Panel_Local_Remote;

class WizardPage_Local_Remote : public CWizardPage {
public:
    explicit WizardPage_Local_Remote(MyWizard* wizard);

    bool IsLocalChosen() const;
    Wizard_Panel_Local_Remote* GetPanel() const { return panel; }

protected:
    void OnShown(bool forward) override;
    void OnLeaving(bool forward) override;

private:
    Wizard_Panel_Local_Remote* panel = nullptr;
};
