#include "wizard/WizardPage_Install_Loc.h"

#include "dialogs/OwnerWindow.h"
#include "dialogs/Package_Folder_Dialog.h"
#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "transfer/TaskListener.h"
#include "wizard/FTPAccountRules.h"
#include "wizard/InstallLocRules.h"
#include "wizard/MyWizard.h"

#include <cstring>
#include <dirent.h>
#include <vector>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {


// True when the package folder inside folder (folder itself without one) holds any entry but
// the run's own work folder.
bool HoldsFiles(const std::string& folder, const std::string& packageFolder, const std::string& workFolder)
{
    const std::string path = packageFolder.empty() ? folder : paths::Join(folder, packageFolder);
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            workFolder != entry->d_name) {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

// The folder picker goes through the dialog seam (form "folder-picker", field "path"), so an
// unattended run can choose the folder.
void RegisterFolderPicker()
{
    dialogs::SetFormShower("folder-picker", [](dialogs::Form& form) {
        const wxString start = form.Value("path").empty() ? wxGetHomeDir() : form.Value("path");
        wxDirDialog picker(dialogs::OwnerWindow(), wxDirSelectorPromptStr, start, wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
        if (picker.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        form.Field("path").value = picker.GetPath();
        return dialogs::Answer::Ok;
    });
}

}  // namespace

WizardPage_Install_Loc::WizardPage_Install_Loc(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::InstallLoc)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Install_Loc(this, 10043);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);
    column->Fit(this);

    // The base's handler of the page change only passes it on; this one may veto it.
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Install_Loc::OnPageChanging, this);
    Bind(EVT_TASK_DONE, &WizardPage_Install_Loc::OnCheckDone, this, TASKEVT_DONE);
    Bind(EVT_TASK_MESSAGE, &WizardPage_Install_Loc::OnCheckError, this, TASKEVT_MESSAGE);
    panel->Bind(wxEVT_BUTTON, &WizardPage_Install_Loc::OnChangeClick, this, 10000);
    panel->Bind(wxEVT_BUTTON, &WizardPage_Install_Loc::OnBrowseClick, this, 10005);
    panel->Bind(wxEVT_TEXT, &WizardPage_Install_Loc::OnFolderUpdated, this, 10002);
    RegisterFolderPicker();
    RegisterPackageFolderDialog();
}

WizardPage_Install_Loc::~WizardPage_Install_Loc()
{
    // A check still running must not report to a page that is gone.
    if (wizard && wizard->GetEngine())
        wizard->GetEngine()->ForgetCheckListener(this);
}

void WizardPage_Install_Loc::OnShown(bool)
{
    ResetPage();
    UpdateFolderTexts();
}

wxWindow* WizardPage_Install_Loc::InitialFocus()
{
    // A recorded install's folder cannot be changed: nothing to type into.
    if (!wizard::FolderFieldEditable(wizard->GetEngine()->GetInstallMode()))
        return wizard->GetNextButton();
    return panel->folderField;
}

void WizardPage_Install_Loc::ResetPage()
{
    CInstaller* engine = wizard->GetEngine();
    wxTextCtrl* field = panel->folderField;
    if (wizard::FolderFieldEditable(engine->GetInstallMode())) {
        field->SetEditable(true);
        field->SetCanFocus(true);
        field->SetBackgroundColour(wxNullColour);
    } else {
        // A recorded install keeps its folder: shown as read-only, with no caret to type at.
        field->SetEditable(false);
        field->SetCanFocus(false);
        field->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    }
    field->Refresh();
    checkPassed = false;
    checkedFolder.clear();
    SetCheckRunning(false);
    field->ChangeValue(engine->GetLocalFolder());
    wizard->GetBackButton()->Enable(GetPrev() != nullptr);
    wizard->GetCancelButton()->Enable();
    wizard->GetNextButton()->Enable(!engine->GetLocalFolder().empty());
}

void WizardPage_Install_Loc::UpdateNextButton()
{
    // While the check runs the buttons stay as the check left them.
    if (checkRunning)
        return;
    wizard->GetNextButton()->Enable(!panel->folderField->GetValue().empty());
}

void WizardPage_Install_Loc::UpdateFolderTexts()
{
    const CInstaller* engine = wizard->GetEngine();
    const CPackage* package = wizard->GetPackage();
    const wxString name = engine->GetPackageFolder();
    const bool defaultEmpty = !package || package->GetDefaultPackageFolder().empty();
    const bool changeable = package && package->packageFolderChangeable;
    wizard::ShowFolderLabels(*panel, wizard::DecideFolderLabels(name, defaultEmpty, changeable, false));
    Layout();
}

void WizardPage_Install_Loc::Warn(const wxString& text)
{
    dialogs::Tell(wizard->GetEngine()->GetDialogTitle(), text, dialogs::Icon::Exclamation);
}

void WizardPage_Install_Loc::SetCheckRunning(bool on)
{
    checkRunning = on;
    // The package folder name and the folder are what the check works on; a recorded install
    // keeps both, so neither can be picked anew.
    const bool fresh = wizard::FolderFieldEditable(wizard->GetEngine()->GetInstallMode());
    panel->changeButton->Enable(!on && fresh);
    panel->browseButton->Enable(!on && fresh);
}

void WizardPage_Install_Loc::OnPageChanging(wxWizardEvent& event)
{
    CInstaller* engine = wizard->GetEngine();
    const std::string folder = paths::NormaliseLocalFolder(ToUtf8(panel->folderField->GetValue()));
    // Kept in both directions.
    engine->SetLocalFolder(FromUtf8(folder));
    if (!event.GetDirection()) {
        event.Skip();
        return;
    }
    if (engine->GetInstallMode() == InstallMode::Continue && engine->GetServerWorkDir(false).empty())
        engine->NewWorkDirName();

    // A passed check counts for the folder it was started for only.
    const bool passed = checkPassed && folder == checkedFolder;
    switch (wizard::DecideLocalFolderStep(passed, folder, paths::IsFolder(folder), paths::IsNonFolder(folder))) {
    case wizard::LocalFolderStep::MoveOn:
        event.Skip();
        return;
    case wizard::LocalFolderStep::NotAbsolute:
        Warn(_("Please enter an absolute path."));
        event.Veto();
        return;
    case wizard::LocalFolderStep::NotAFolder: {
        // Named as the user knows it: the file, without the "/" of a folder.
        wxString shown = FromUtf8(folder);
        if (shown.length() > 1 && shown.EndsWith("/"))
            shown.RemoveLast();
        Warn(wxString::Format(_("%s is a file, not a folder.\n"), shown) + _("Please enter the path of a folder."));
        event.Veto();
        return;
    }
    case wizard::LocalFolderStep::AskCreate: {
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = wxString::Format(_("%s does not exist.\n"), FromUtf8(folder)) +
                   _("Would you like to create this folder?");
        box.buttons = dialogs::Buttons::YesNo;
        box.defaultAnswer = dialogs::Answer::Yes;
        box.icon = dialogs::Icon::Question;
        if (dialogs::Ask(box) != dialogs::Answer::Yes || !CreateFolder(folder)) {
            event.Veto();
            return;
        }
        break;
    }
    case wizard::LocalFolderStep::StartCheck: {
        const std::string packageFolder = ToUtf8(engine->GetPackageFolder());
        const wxString question = wizard::LocalClashQuestion(
            engine->GetInstallMode(), engine->GetPackageFolder(),
            HoldsFiles(folder, packageFolder, ToUtf8(engine->GetWorkDirName())));
        const std::string target = paths::Join(folder, packageFolder);
        if (!question.empty() && target != overwriteAllowedFor) {
            dialogs::Box box;
            box.caption = engine->GetDialogTitle();
            box.text = question;
            box.buttons = dialogs::Buttons::YesNo;
            // Replacing files is never what an unanswered box does.
            box.defaultAnswer = dialogs::Answer::No;
            box.icon = dialogs::Icon::Question;
            if (dialogs::Ask(box) != dialogs::Answer::Yes) {
                event.Veto();
                return;
            }
            overwriteAllowedFor = target;
        }
        break;
    }
    }

    if (!passedFolder.empty() && folder != passedFolder) {
        // Another folder than the one checked before: the web server tested then served that
        // folder, and the new check works in a work folder of its own (its task first removes
        // what the earlier check made).
        engine->SetCheckFlag(CInstaller::kCheckWebServerTested, false);
        engine->NewWorkDirName();
        passedFolder.clear();
    }
    checkPassed = true;
    checkedFolder = folder;
    event.Veto();
    // Cancel stays: the exit question stops the check.
    wizard->GetNextButton()->Disable();
    wizard->GetBackButton()->Disable();
    SetCheckRunning(true);
    if (!engine->StartSetupCheck(this))
        ResetPage();  // the engine reported why
}

bool WizardPage_Install_Loc::CreateFolder(const std::string& folder)
{
    std::string failed;
    int error = 0;
    std::vector<std::string> made;
    const bool ok = paths::MakeLocalFolderLevels(folder, &made, &failed, &error);
    // The levels made on the user's request are the run's own: a rollback removes them again.
    // Each is registered by its name in the folder above it.
    TargetSnapshot above = wizard->GetEngine()->GetTargetSnapshot();
    for (const std::string& level : made) {
        const size_t cut = level.find_last_of('/');
        above.localFolder = FromUtf8(cut == 0 ? std::string("/") : level.substr(0, cut));
        wizard->GetEngine()->RegisterCreatedFolder(TargetSettings(above), FromUtf8(level.substr(cut + 1)), false);
    }
    if (ok)
        return true;
    const wxString text = _("Unable to create folder:\n") + FromUtf8(failed) + "\n" + FromUtf8(std::strerror(error));
    wizard->GetEngine()->Log("MKDIR failed:\n" + text + "\n");
    Warn(text + "\n\n" + _("Please check settings then click Next to try again."));
    return false;
}

void WizardPage_Install_Loc::CheckDone(bool)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, stepdone::kSetupCheckDone, wxString()));
}

void WizardPage_Install_Loc::CheckFailed(int, int, const std::string& message)
{
    QueueTaskEvent(this, CTaskMessageEvent(TASKEVT_MESSAGE, msgcode::kCheckFailed, kNoContext, FromUtf8(message)));
}

void WizardPage_Install_Loc::OnCheckDone(CTaskDoneEvent& event)
{
    if (event.code != stepdone::kSetupCheckDone || wizard->IsRollbackRunning())
        return;
    passedFolder = checkedFolder;
    SetCheckRunning(false);
    wizard->GetNextButton()->Enable();
    wizard->GetBackButton()->Enable();
    wizard->GetCancelButton()->Enable();
    wizard->PressNext();
}

void WizardPage_Install_Loc::OnCheckError(CTaskMessageEvent& event)
{
    // Once the user chose to exit, the check's end is of no interest.
    if (wizard->IsRollbackRunning())
        return;
    SetCheckRunning(false);
    // The user answered the check's question about links with stop: nothing was changed, and
    // the page needs no box of its own.
    if (!wizard::IsLinksStopMessage(event.text))
        Warn(event.text + "\n\n" + _("Please check settings then click Next to try again."));
    ResetPage();
}

void WizardPage_Install_Loc::OnChangeClick(wxCommandEvent& event)
{
    wxString name = wizard->GetEngine()->GetPackageFolder();
    if (AskPackageFolder(name))
        wizard->GetEngine()->SetPackageFolder(name);
    UpdateFolderTexts();
    event.Skip();
}

void WizardPage_Install_Loc::OnBrowseClick(wxCommandEvent& event)
{
    dialogs::Form form;
    form.kind = "folder-picker";
    form.caption = wxDirSelectorPromptStr;
    // Opens where the field points (or the nearest level of it that exists), not on a list of
    // recent files with nothing chosen.
    const std::string typed = paths::NormaliseLocalFolder(ToUtf8(panel->folderField->GetValue()));
    form.Field("path").value = FromUtf8(wizard::PickerStartFolder(typed, paths::IsFolder));
    form.buttons = dialogs::Buttons::OkCancel;
    form.defaultAnswer = dialogs::Answer::Cancel;
    if (dialogs::AskForm(form) == dialogs::Answer::Ok)
        panel->folderField->SetValue(form.Value("path"));  // raises the text-updated event
    event.Skip();
}

void WizardPage_Install_Loc::OnFolderUpdated(wxCommandEvent& event)
{
    UpdateNextButton();
    event.Skip();
}
