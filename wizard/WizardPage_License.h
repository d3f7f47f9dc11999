#pragma once
// The licence page: the package's end-user licence, read-only, and the choice to accept it.
// Next is enabled only while "I accept the agreement" is chosen; the choice stays as the user
// left it when the user comes back. Its place in the page order is the rule of its identifier.
#include "wizard/WizardPage.h"

class Wizard_Panel_License;
class wxCommandEvent;

class WizardPage_License : public CWizardPage {
public:
    explicit WizardPage_License(MyWizard* wizard);

    Wizard_Panel_License* GetPanel() const { return panel; }
    bool IsAccepted() const;

protected:
    void OnShown(bool forward) override;
    wxWindow* InitialFocus() override;

private:
    void OnChoice(wxCommandEvent& event);

    Wizard_Panel_License* panel = nullptr;
    bool shownBefore = false;
};
