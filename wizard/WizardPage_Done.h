#pragma once
// The last page: how the run ended, with the offer to show the readme and to run the
// configuration tool. It has no next page, so the wizard's Next button reads "&Finish" here.
// On arrival it shows what DecideDoneArrival says (and, for a remote install onto a server that
// could not set permissions, the permissions to set by hand in a box once the page is up); on
// Finish it does what PlanDoneFinish says: the readme in a fresh file, the interactive
// post-install script in the browser, the configuration tool after the wizard, and the run's
// steps saved with the product's settings.
#include "wizard/ShownText.h"
#include "wizard/WizardPage.h"

#include <vector>
#include <wx/string.h>

class CTaskMessageEvent;
class wxCheckBox;
class wxPanel;
class wxSizerItem;
class wxStaticText;

class WizardPage_Done : public CWizardPage {
public:
    explicit WizardPage_Done(MyWizard* wizard);

    wxCheckBox* GetViewReadme() const { return viewReadme; }
    wxCheckBox* GetRunConfigurationTool() const { return runConfigurationTool; }
    wxStaticText* GetMessage() const { return message; }
    // The message as it was decided, before it was broken into the page's lines.
    const wxString& GetMessageText() const { return messageText; }
    wxStaticText* GetTitle() const { return title; }

protected:
    wxWindow* InitialFocus() override;
    void OnShown(bool forward) override;
    void OnLeaving(bool forward) override;

private:
    // Shows the permission warning posted on arrival.
    void OnMessage(CTaskMessageEvent& event);
    // Writes the readme to a fresh temporary file and opens it; a failure is only logged.
    void OpenReadme();
    void SaveProductSettings();
    // The message broken into the page's width, its folders whole where the page holds them.
    void FitMessage();

    wxPanel* panel = nullptr;
    wxStaticText* title = nullptr;
    wxStaticText* message = nullptr;
    wxCheckBox* viewReadme = nullptr;
    wxCheckBox* runConfigurationTool = nullptr;
    wxSizerItem* gapBeforeBoxes = nullptr;
    wxString messageText;
    std::vector<wizard::ShownPiece> messagePieces;
};
