#pragma once
// The installation-notes page: the package's notes inline in a read-only text, or, for notes
// kept as a document of their own, a message and a View button that opens them beside the
// wizard. The form is settled once, when the page is built. Its place in the page order is the
// rule of its identifier.
#include "wizard/WizardPage.h"

class Wizard_Panel_Intro_File;
class wxCommandEvent;

class WizardPage_IntroFile : public CWizardPage {
public:
    explicit WizardPage_IntroFile(MyWizard* wizard);

    Wizard_Panel_Intro_File* GetPanel() const { return panel; }

protected:
    wxWindow* InitialFocus() override;

private:
    void OnViewClick(wxCommandEvent& event);

    Wizard_Panel_Intro_File* panel = nullptr;
};
