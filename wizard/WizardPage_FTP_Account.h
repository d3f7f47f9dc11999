#pragma once
// The FTP account page: the FTP login and the install folder on the server, relative to the
// account's home folder, with the name of the package folder made there. On arrival it shows
// the engine's details; on leaving, in either direction, it hands what the fields hold to the
// engine (the password to its memory only) and logs the address without the login; moving
// forward it refuses a missing user or host, an absolute folder and a port out of range. A
// recorded install lets only the password be typed. Its subtitle asks for the password only
// when a recorded install is used.
#include "panels/Wizard_Panel_FTP_Account.h"
#include "wizard/WizardPage.h"

#include <array>

class WizardPage_FTP_Account : public CWizardPage, public CFTPAccountPanelHost {
public:
    explicit WizardPage_FTP_Account(MyWizard* wizard);

    Wizard_Panel_FTP_Account* GetPanel() const { return panel; }

    void ResetPage();
    void EnableAccountFields(bool enable);

    // CFTPAccountPanelHost.
    wxString GetDialogTitle() const override;
    wxString GetPackageFolder() const override;
    void SetPackageFolder(const wxString& name) override;
    int GetStoredFTPPort() const override;
    void UpdateFolderTexts() override;

protected:
    void OnShown(bool forward) override;
    wxWindow* InitialFocus() override;
    // Stores the details; forward, refuses the ones the page cannot go on with.
    bool MayLeave(bool forward) override;

private:
    void FillFieldsFromEngine();
    void Warn(const wxString& text);

    Wizard_Panel_FTP_Account* panel = nullptr;
};
