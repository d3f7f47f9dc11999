#pragma once
// The local folder page: the folder on this machine that a local install goes into, and the
// name of the package folder made inside it. Leaving it forward insists on an absolute folder,
// offers to create a missing one (every missing level), then runs the engine's setup check as
// a task with the page as its listener, with Back, Next and Cancel disabled; a passed check
// presses Next itself, a failed one shows why and leaves the user on the page. Its place in
// the page order is the rule of its identifier.
//
// The check's reports arrive on the task's thread and are queued to the page as events; the
// page forgets itself as the engine's check listener before it goes.
#include "transfer/TaskListener.h"
#include "wizard/WizardPage.h"

#include <string>

class CTaskDoneEvent;
class CTaskMessageEvent;
class Wizard_Panel_Install_Loc;
class wxCommandEvent;

class WizardPage_Install_Loc : public CWizardPage, public CCheckListener {
public:
    explicit WizardPage_Install_Loc(MyWizard* wizard);
    ~WizardPage_Install_Loc() override;

    Wizard_Panel_Install_Loc* GetPanel() const { return panel; }
    bool IsCheckRunning() const { return checkRunning; }

    void ResetPage();
    void UpdateNextButton();
    void UpdateFolderTexts();

    // CCheckListener, on the check's thread.
    void CheckStep(int) override {}
    void CheckDone(bool webServerFound) override;
    void CheckFailed(int replyCode, int transferCode, const std::string& message) override;
    void FTPCheckPassed() override {}

protected:
    void OnShown(bool forward) override;
    wxWindow* InitialFocus() override;

private:
    void OnPageChanging(wxWizardEvent& event);
    void OnCheckDone(CTaskDoneEvent& event);
    void OnCheckError(CTaskMessageEvent& event);
    void OnChangeClick(wxCommandEvent& event);
    void OnBrowseClick(wxCommandEvent& event);
    void OnFolderUpdated(wxCommandEvent& event);
    // Makes the missing levels of the folder; false (after the box) when one cannot be made.
    bool CreateFolder(const std::string& folder);
    void Warn(const wxString& text);
    void SetCheckRunning(bool on);

    bool checkPassed = false;
    bool checkRunning = false;
    std::string checkedFolder;  // the folder the passed check was started for
    std::string passedFolder;   // the folder of the last check that passed (kept across visits)
    std::string overwriteAllowedFor;  // the package folder the user let this run install over
    Wizard_Panel_Install_Loc* panel = nullptr;
};
