#include "wizard/WizardPage_FTP_Account.h"

#include "dialogs/Package_Folder_Dialog.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Intro_Panel.h"
#include "platform/DialogSeam.h"
#include "records/TargetSettings.h"
#include "wizard/FTPAccountRules.h"
#include "wizard/InstallLocRules.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// A recorded install (continued, uninstalled or configured) brings every detail but the
// password, which is never stored.
bool OnlyPasswordTyped(int mode) { return mode == 1 || mode == 2 || mode == 3; }

void SetFieldEditable(wxTextCtrl* field, bool editable)
{
    field->SetEditable(editable);
    field->SetBackgroundColour(wxSystemSettings::GetColour(editable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    field->Refresh();
}

}  // namespace

WizardPage_FTP_Account::WizardPage_FTP_Account(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::FTPAccount)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_FTP_Account(this, 10034);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);
    column->Fit(this);
    RegisterPackageFolderDialog();
}

wxString WizardPage_FTP_Account::GetDialogTitle() const { return wizard->GetEngine()->GetDialogTitle(); }

wxString WizardPage_FTP_Account::GetPackageFolder() const { return wizard->GetEngine()->GetPackageFolder(); }

void WizardPage_FTP_Account::SetPackageFolder(const wxString& name) { wizard->GetEngine()->SetPackageFolder(name); }

int WizardPage_FTP_Account::GetStoredFTPPort() const { return wizard->GetEngine()->GetFTPPort(); }

wxWindow* WizardPage_FTP_Account::InitialFocus()
{
    return OnlyPasswordTyped(wizard->GetEngine()->GetInstallMode()) ? panel->passwordField : panel->hostField;
}

void WizardPage_FTP_Account::OnShown(bool)
{
    ResetPage();
    FillFieldsFromEngine();
    UpdateFolderTexts();
    const int mode = wizard->GetEngine()->GetInstallMode();
    header->SetTitles(_("Remote Server Details"), OnlyPasswordTyped(mode)
                                                      ? _("Enter your FTP account password, then click Next to continue.")
                                                      : _("Enter the details of your FTP account and install location"));
}

void WizardPage_FTP_Account::FillFieldsFromEngine()
{
    const CInstaller* engine = wizard->GetEngine();
    panel->hostField->ChangeValue(engine->GetFTPHost());
    panel->folderField->ChangeValue(engine->GetFTPFolder());
    panel->userField->ChangeValue(engine->GetFTPUser());
    panel->passwordField->ChangeValue(engine->GetFTPPassword());
    panel->portField->ChangeValue(wxString::Format("%i", engine->GetFTPPort()));
}

void WizardPage_FTP_Account::ResetPage()
{
    EnableAccountFields(true);
    wizard->GetNextButton()->Enable();
    wizard->GetBackButton()->Enable(GetPrev() != nullptr);
    wizard->GetCancelButton()->Enable();
    const bool fresh = !OnlyPasswordTyped(wizard->GetEngine()->GetInstallMode());
    for (wxTextCtrl* field : {panel->hostField, panel->portField, panel->userField, panel->folderField})
        SetFieldEditable(field, fresh);
    panel->changeButton->Enable(fresh);
    panel->browseButton->Enable(fresh);
    panel->status->SetLabel(fresh ? _("Click Next to begin uploading, or Cancel to exit this program.") : wxString());
}

void WizardPage_FTP_Account::EnableAccountFields(bool enable)
{
    for (wxTextCtrl* field :
         {panel->passwordField, panel->userField, panel->folderField, panel->hostField, panel->portField})
        SetFieldEditable(field, enable);
    panel->changeButton->Enable(enable);
    panel->browseButton->Enable(enable);
}

void WizardPage_FTP_Account::UpdateFolderTexts()
{
    const CInstaller* engine = wizard->GetEngine();
    const CPackage* package = wizard->GetPackage();
    const wxString name = engine->GetPackageFolder();
    const bool defaultEmpty = !package || package->GetDefaultPackageFolder().empty();
    const bool changeable = package && package->packageFolderChangeable;
    wizard::ShowFolderLabels(*panel, wizard::DecideFolderLabels(name, defaultEmpty, changeable, true));
    Layout();
}

void WizardPage_FTP_Account::Warn(const wxString& text)
{
    dialogs::Tell(GetDialogTitle(), text, dialogs::Icon::Exclamation);
}

bool WizardPage_FTP_Account::MayLeave(bool forward)
{
    CInstaller* engine = wizard->GetEngine();
    const wxString host = Trim(panel->hostField->GetValue());
    const wxString user = Trim(panel->userField->GetValue());
    // Blanks at a password's ends are part of it.
    const wxString password = panel->passwordField->GetValue();
    const wxString folder = wizard::StoredFTPFolder(panel->folderField->GetValue());
    const std::optional<int> port = wizard::ParseFTPPort(panel->portField->GetValue());

    // Stored in every mode and direction; a port that is not one keeps the engine's.
    engine->SetFTPAccount(host, folder, user, password);
    if (port)
        engine->SetFTPPort(*port);
    engine->Log(wizard::NewFTPDetailsLogLine(engine->GetTargetSettings()));

    if (engine->GetInstallMode() == 3 || !forward)
        return true;
    const wizard::FTPFieldProblem problem = wizard::CheckFTPFields(
        panel->userField->GetValue(), panel->hostField->GetValue(), panel->folderField->GetValue(),
        panel->portField->GetValue());
    if (problem != wizard::FTPFieldProblem::None) {
        Warn(wizard::FTPFieldProblemText(problem));
        return false;
    }
    return true;
}
