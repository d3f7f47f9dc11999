#pragma once
// The last page: how the run ended, with the offer to show the readme and to run the
// configuration tool. It has no next page, so the wizard's Next button reads "&Finish" here;
// Finish asks the start-up for the configuration tool when the user ticked it.
#include "wizard/WizardPage.h"

class wxCheckBox;
class wxStaticText;

class WizardPage_Done : public CWizardPage {
public:
    explicit WizardPage_Done(MyWizard* wizard);

    wxCheckBox* GetRunConfigurationTool() const { return runConfigurationTool; }

protected:
    wxWindow* InitialFocus() override;
    void OnShown(bool forward) override;
    void OnLeaving(bool forward) override;

private:
    wxStaticText* title = nullptr;
    wxStaticText* message = nullptr;
    wxCheckBox* viewReadme = nullptr;
    wxCheckBox* runConfigurationTool = nullptr;
};
