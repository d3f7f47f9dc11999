#include "dialogs/Configurator.h"

#include "dialogs/Editor.h"
#include "dialogs/HTTPAuthDlg.h"
#include "dialogs/IconResource.h"
#include "dialogs/LabelWidth.h"
#include "dialogs/TaskEvents.h"
#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/BoxText.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "records/TargetSettings.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

wxIMPLEMENT_CLASS(CConfigurator, wxDialog);

namespace {

// The narrowest the target's lines are made, however narrow the rest of the tool is.
constexpr int kTargetWidth = 520;

// The width a dialog's contents may take on this screen, leaving room for a window manager's
// frame.
int ScreenRoom() { return std::max(200, wxGetClientDisplayRect().GetWidth() - 40); }

dialogs::Answer Ask(const wxString& caption, const wxString& text, dialogs::Buttons buttons,
                    dialogs::Answer defaultAnswer, dialogs::Icon icon)
{
    dialogs::Box box;
    box.caption = caption;
    box.text = text;
    box.buttons = buttons;
    box.defaultAnswer = defaultAnswer;
    box.icon = icon;
    return dialogs::Ask(box);
}

configtool::Answer RuleAnswer(dialogs::Answer answer)
{
    switch (answer) {
    case dialogs::Answer::Yes:
    case dialogs::Answer::Ok:
        return configtool::Answer::Yes;
    case dialogs::Answer::No:
        return configtool::Answer::No;
    case dialogs::Answer::Cancel:
        break;
    }
    return configtool::Answer::Cancel;
}

}  // namespace

CConfigurator::CConfigurator(wxWindow* parent, CInstaller* engineIn, CPackage* packageIn, wxWindowID id,
                             const wxString& caption, const wxPoint& pos, const wxSize& size, long style)
    : engine(engineIn), package(packageIn), busyCursor(this), wait(this)
{
    engine->SetListener(this);
    // The tool's own dialogs belong to it: the wizard that registered the login dialog is gone
    // from the screen.
    RegisterLoginDialog(this, engine, package);
    RegisterEditorDialog(this);
    Create(parent, id, caption.empty() ? _("Configurator") : caption, pos, size, style);
}

CConfigurator::~CConfigurator()
{
    engine->ForgetListener(this);
    RegisterEditorDialog(nullptr);
    dialogs::SetFormShower("login", {});
}

bool CConfigurator::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    if (const wxIcon icon = GetIconResource("logo.ico"); icon.IsOk())
        SetIcon(icon);
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

wxIcon CConfigurator::GetIconResource(const wxString& name)
{
    return name == "logo.ico" ? dialogs::LoadIconResource("DRIVER") : wxNullIcon;
}

void CConfigurator::CreateControls()
{
    topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);

    auto* header = new wxPanel(this, kHeaderPanelId, wxDefaultPosition, wxSize(100, 60), wxTAB_TRAVERSAL);
    header->SetBackgroundColour(*wxWHITE);
    topSizer->Add(header, 0, wxGROW, 5);
    auto* headerSizer = new wxBoxSizer(wxVERTICAL);
    header->SetSizer(headerSizer);
    headerSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    welcomeLabel = new wxStaticText(header, wxID_STATIC, _("Welcome to the *** configuration tool"));
    welcomeLabel->SetBackgroundColour(*wxWHITE);
    welcomeLabel->SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Tahoma"));
    headerSizer->Add(welcomeLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* hint = new wxStaticText(header, wxID_STATIC,
                                  _("Double-click an item below to edit, then click Apply to commit changes"));
    hint->SetBackgroundColour(*wxWHITE);
    headerSizer->Add(hint, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    topSizer->Add(new wxStaticLine(this, wxID_STATIC, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
                  wxGROW | wxALL, 0);
    topSizer->Add(new wxStaticText(this, wxID_STATIC, _("Items to configure")), 0, wxTOP | wxRIGHT | wxLEFT, 5);
    itemList = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    topSizer->Add(itemList, 0, wxGROW | wxBOTTOM | wxRIGHT | wxLEFT, 5);

    settingsBox = new wxStaticBox(this, wxID_ANY, _("FTP Settings"));
    auto* boxSizer = new wxStaticBoxSizer(settingsBox, wxVERTICAL);
    topSizer->Add(boxSizer, 0, wxGROW | wxALL, 5);
    auto* grid = new wxFlexGridSizer(2, 3, 0, 0);
    grid->AddGrowableCol(2);
    boxSizer->Add(grid, 0, wxGROW | wxALL, 5);
    userCaption = new wxStaticText(settingsBox, wxID_STATIC, _("User:"), wxDefaultPosition, wxSize(100, -1));
    grid->Add(userCaption, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    userValue = new wxStaticText(settingsBox, wxID_STATIC, _("Static text"));
    grid->Add(userValue, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);
    grid->Add(new wxStaticText(settingsBox, wxID_STATIC, _("Target:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    targetValue = new wxStaticText(settingsBox, wxID_STATIC, _("myServer"));
    grid->Add(targetValue, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(buttons, 0, wxGROW | wxALL, 5);
    helpButton = new wxButton(this, kHelpId, _("Help"));
    buttons->Add(helpButton, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);
    applyButton = new wxButton(this, kApplyId, _("Apply"));
    buttons->Add(applyButton, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);
    launchButton = new wxButton(this, kLaunchId, _("Launch"));
    buttons->Add(launchButton, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);
    buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    closeButton = new wxButton(this, kCloseId, _("Close"));
    buttons->Add(closeButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    SetCursor(*wxSTANDARD_CURSOR);

    Bind(wxEVT_LIST_ITEM_SELECTED, &CConfigurator::OnItemSelected, this, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CConfigurator::OnItemSelected, this, kListId);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CConfigurator::OnItemActivated, this, kListId);
    Bind(wxEVT_BUTTON, &CConfigurator::OnHelp, this, kHelpId);
    Bind(wxEVT_BUTTON, &CConfigurator::OnApply, this, kApplyId);
    Bind(wxEVT_BUTTON, &CConfigurator::OnLaunch, this, kLaunchId);
    Bind(wxEVT_BUTTON, &CConfigurator::OnClose, this, kCloseId);
    Bind(wxEVT_CLOSE_WINDOW, &CConfigurator::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CConfigurator::OnCharHook, this);
    Bind(EVT_TASK_DONE, &CConfigurator::OnDone, this, TASKEVT_DONE);
    Bind(EVT_TASK_MESSAGE, &CConfigurator::OnMessage, this, TASKEVT_MESSAGE);

    // Opening: the title and welcome name the package, one row per configuration file, the
    // target, then the retrieval of the files' texts.
    const wxString name = FromUtf8(package->GetName());
    SetTitle(name + " " + _("Configuration"));
    wxString welcome = welcomeLabel->GetLabel();
    welcome.Replace("***", name);
    // A long product name breaks into lines rather than taking the tool past the screen.
    welcomeLabel->SetLabelText(dialogs::WrapText(welcome, ScreenRoom() - 2 * 5, dialogs::LabelLineWidth(welcomeLabel)));
    // The white strip is at least 100 by 60, and as large as its texts need.
    const wxSize needed = header->GetSizer()->GetMinSize();
    header->SetMinSize(wxSize(std::max(100, needed.x), std::max(60, needed.y)));

    itemList->InsertColumn(0, _("Item"), wxLIST_FORMAT_LEFT);
    itemList->InsertColumn(1, _("State"), wxLIST_FORMAT_LEFT);
    for (size_t i = 0; i < package->configFiles.size(); ++i)
        itemList->InsertItem(static_cast<long>(i), configtool::ItemName(package->configFiles[i].name));

    const TargetSettings target = engine->GetTargetSettings();
    wxString shownUser;
    wxString shownTarget;
    if (target.IsRemote()) {
        shownUser = target.GetFTPUser();
        shownTarget = ShownName(target.GetFTPDisplayURL());
    } else {
        userCaption->Hide();
        userValue->Hide();
        shownTarget = target.GetLocalFolder();
        settingsBox->SetLabel(_("Install Folder"));
    }
    // The target breaks into lines as the wizard's pages break a path, at the width that the
    // rest of the tool leaves it (at least kTargetWidth, at most what the screen holds): a long
    // folder shows whole and the tool stays on the screen. The width is measured with both
    // values empty, so only the other controls decide it.
    userValue->SetLabelText(wxString());
    targetValue->SetLabelText(wxString());
    const int whole = topSizer->GetMinSize().x;
    const wxArrayInt columns = grid->GetColWidths();
    const int besideValue = (boxSizer->GetMinSize().x - grid->GetMinSize().x) + 2 * 5 +
                            (columns.size() > 1 ? columns[0] + columns[1] : 0) + 5;
    const int valueWidth = std::min(std::max(whole - besideValue, kTargetWidth), ScreenRoom() - besideValue);
    userValue->SetLabelText(dialogs::WrapPath(shownUser, valueWidth, dialogs::LabelLineWidth(userValue)));
    targetValue->SetLabelText(dialogs::WrapPath(shownTarget, valueWidth, dialogs::LabelLineWidth(targetValue)));
    Layout();

    edits.assign(package->configFiles.size(), wxString());
    SetAllRows(_("downloading..."));
    EnableControls(false);
    busyCursor.Begin();
    StartTask(TASK_RETRIEVE_CONFIG);
}

// ---- Listener slots (task threads): nothing but a queued event.

bool CConfigurator::StageStarted(int) { return true; }

bool CConfigurator::Progress(const ProgressFigures&)
{
    return true;
}

bool CConfigurator::StepDone(int code, const wxString& text)
{
    QueueTaskEvent(this, CTaskDoneEvent(TASKEVT_DONE, code, text));
    return true;
}

void CConfigurator::Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    QueueTaskMessage(this, code, text, offerReport, allowRetry, context);
}

// ---- State.

std::vector<std::string> CConfigurator::Contents() const
{
    std::vector<std::string> contents;
    for (const PackageFile& file : package->configFiles)
        contents.push_back(file.content);
    return contents;
}

std::vector<configtool::FileState> CConfigurator::GetStates() const
{
    return configtool::StatesOf(edits, Contents(), package->configDigests);
}

wxString CConfigurator::GetRowState(int row) const { return itemList->GetItemText(row, 1); }

void CConfigurator::SetAllRows(const wxString& state)
{
    for (int row = 0; row < itemList->GetItemCount(); ++row)
        itemList->SetItem(row, 1, state);
    FitColumns();
}

void CConfigurator::RefreshStates()
{
    const std::vector<configtool::FileState> states = GetStates();
    unsaved = configtool::AnyUnsaved(states);
    for (size_t i = 0; i < states.size() && static_cast<int>(i) < itemList->GetItemCount(); ++i)
        itemList->SetItem(static_cast<long>(i), 1, RowText(i, configtool::StateText(states[i])));
    FitColumns();
}

wxString CConfigurator::RowText(size_t index, const wxString& state) const
{
    if (index >= refusedModes.size() || refusedModes[index].empty())
        return state;
    return wxString::Format(_("%s (mode %s not set)"), state, refusedModes[index]);
}

void CConfigurator::MarkModeRefused(int index, const wxString& mode)
{
    if (index < 0 || index >= itemList->GetItemCount() || mode.empty())
        return;
    refusedModes.resize(static_cast<size_t>(itemList->GetItemCount()));
    refusedModes[static_cast<size_t>(index)] = mode;
    // The save still runs, so the file's state is not known yet (its content is the task's
    // until it ends): only that it was saved.
    itemList->SetItem(index, 1, RowText(static_cast<size_t>(index), _("saved")));
    FitColumns();
}

void CConfigurator::FitColumns()
{
    itemList->SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
    itemList->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
}

void CConfigurator::EnableControls(bool on)
{
    itemList->Enable(on);
    closeButton->Enable(on);
    if (!on) {
        applyButton->Disable();
        launchButton->Disable();
        return;
    }
    applyButton->Enable();
    launchButton->Enable(configtool::LaunchEnabled(package->GetLaunchPage(), engine->IsHTTPEnabled(),
                                                   engine->GetTargetSettings().GetHTTPBaseURL()));
}

// ---- Tasks.

void CConfigurator::StartTask(int taskCode)
{
    runningTask = taskCode;
    // A save tries every listed mode again.
    if (taskCode == TASK_SAVE_CONFIG)
        refusedModes.clear();
    // A task that has reported its end may still be on its way out; the next starts once it has
    // gone, so two of the tool's tasks never run at once.
    // The same wait as the pages': it goes on past its bound until they have gone, unless the
    // tool ends meanwhile.
    const bool started = wait.StartAfterTasks(engine, kTaskEndWait, {}, [this, taskCode] {
        if (ending) {
            tasksEnded = engine->GetTaskCount() == 0;
            FinishEnd();
            return;
        }
        LaunchTask(taskCode);
    });
    // Only while an earlier wait has not gone on yet, which the tool never lets happen: asked
    // again rather than started beside it.
    if (!started)
        ReportNotStarted(taskCode);
}

void CConfigurator::LaunchTask(int taskCode)
{
    if (hasNewPassword) {
        engine->SetFTPAccount(engine->GetFTPHost(), engine->GetFTPFolder(), engine->GetFTPUser(), newPassword);
        newPassword.clear();
        hasNewPassword = false;
    }
    const bool started = taskCode == TASK_RETRIEVE_CONFIG ? engine->StartRetrieveConfigFiles()
                                                          : engine->StartSaveConfigFiles(edits);
    // No thread for it: the same question as for a failed task.
    if (!started)
        ReportNotStarted(taskCode);
}

void CConfigurator::ReportNotStarted(int taskCode)
{
    const int code = taskCode == TASK_RETRIEVE_CONFIG ? msgcode::kRetrieveConfigFailed : msgcode::kSaveConfigFailed;
    QueueTaskMessage(this, code, _("The configuration task could not be started."), false, false, kNoContext);
}

void CConfigurator::Save()
{
    SetAllRows(_("saving..."));
    EnableControls(false);
    busyCursor.Begin();
    StartTask(TASK_SAVE_CONFIG);
}

void CConfigurator::BecomeIdle()
{
    runningTask = kNoTask;
    closeAfterSave = false;
    launchAfterSave = false;
    while (busyCursor.IsBusy())
        busyCursor.End();
    RefreshStates();
    EnableControls(true);
}

void CConfigurator::OnDone(CTaskDoneEvent& event)
{
    if (ending || runningTask == kNoTask)
        return;
    if (event.code != stepdone::kConfigRetrieved && event.code != stepdone::kConfigSaved)
        return;
    runningTask = kNoTask;
    while (busyCursor.IsBusy())
        busyCursor.End();

    // The answer of the non-interactive post-install script that the save ran.
    if (!event.text.empty()) {
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = event.text;
        box.centred = true;
        dialogs::Ask(box);
    }
    if (configtool::OpensScriptAfterSave(event.code, package->GetPostInstallScript(), package->postInstallInteractive,
                                         package->postInstallAfterConfig, engine->IsHTTPEnabled()))
        shell::Open(ToUtf8(configtool::ScriptAddress(engine->GetHTTPURL(), engine->GetPackageFolder(),
                                                     package->GetPostInstallScript(), engine->GetLocaleName())));
    if (closeAfterSave) {
        EndModal(wxID_OK);
        return;
    }

    edits.clear();
    for (const PackageFile& file : package->configFiles)
        edits.push_back(configtool::ShownText(file.content));
    RefreshStates();
    EnableControls(true);
    // With the keyboard: the list first (Enter edits the selected row), Launch after a save.
    if (event.code == stepdone::kConfigRetrieved)
        itemList->SetFocus();
    if (event.code == stepdone::kConfigSaved) {
        if (launchAfterSave) {
            launchAfterSave = false;
            Launch();
        } else {
            launchButton->SetFocus();
        }
    }
}

void CConfigurator::OnMessage(CTaskMessageEvent& event)
{
    if (ending || runningTask == kNoTask)
        return;
    const int code = event.code;
    // Not a question: the save goes on, and its own report follows.
    if (code == msgcode::kConfigModeRefused) {
        if (runningTask == TASK_SAVE_CONFIG)
            MarkModeRefused(event.context, event.text);
        return;
    }
    bool accepted = false;
    if (configtool::QuestionFor(code) == configtool::Question::Password) {
        wxString user = engine->GetFTPUser();
        wxString password;
        accepted = AskLogin(true, engine->GetDialogTitle(), user, password);
        // Handed to the engine once the failed task has gone (LaunchTask), for the rest of the
        // run only: the stored settings never hold it.
        if (accepted) {
            newPassword = password;
            hasNewPassword = true;
        }
    } else {
        // No is the default: an unattended run must not retry for ever.
        accepted = Ask(GetTitle(), event.text + "\n\n" + _("Retry?"), dialogs::Buttons::YesNo, dialogs::Answer::No,
                       dialogs::Icon::Exclamation) == dialogs::Answer::Yes;
    }
    // The box's own event loop may have seen the tool end meanwhile.
    if (ending)
        return;
    switch (configtool::AfterMessageAnswer(code, accepted)) {
    case configtool::AfterMessage::RetryRetrieval:
        SetAllRows(_("downloading..."));
        StartTask(TASK_RETRIEVE_CONFIG);
        break;
    case configtool::AfterMessage::RetrySave:
        SetAllRows(_("saving..."));
        StartTask(TASK_SAVE_CONFIG);
        break;
    case configtool::AfterMessage::Idle:
        BecomeIdle();
        break;
    case configtool::AfterMessage::EndCancelled:
        EndModal(wxID_CANCEL);
        break;
    }
}

// ---- Buttons and the list.

void CConfigurator::OnItemSelected(wxListEvent&)
{
    if (!IsBusy())
        EnableControls(true);
}

void CConfigurator::OnItemActivated(wxListEvent& event) { EditItem(static_cast<int>(event.GetIndex())); }

void CConfigurator::EditItem(int index)
{
    if (IsBusy() || index < 0 || static_cast<size_t>(index) >= edits.size())
        return;
    wxString text = edits[index];
    if (AskEdit(configtool::ItemName(package->configFiles[index].name), text))
        edits[index] = text;
    RefreshStates();
    applyButton->SetFocus();
    EnableControls(true);
    if (unsaved)
        applyButton->SetFocus();
}

void CConfigurator::OnHelp(wxCommandEvent&) { shell::Open(ToUtf8(engine->GetHelpURL(CInstaller::kHelpConfigure))); }

void CConfigurator::OnApply(wxCommandEvent&)
{
    if (IsBusy())
        return;
    launchAfterSave = false;
    Save();
}

void CConfigurator::OnLaunch(wxCommandEvent&)
{
    if (IsBusy())
        return;
    launchAfterSave = false;
    Launch();
}

void CConfigurator::Launch()
{
    if (configtool::OnLaunch(unsaved) == configtool::LaunchAction::Ask) {
        const dialogs::Answer answer =
            Ask(engine->GetDialogTitle(),
                _("A configuration file has not been saved to the server.\n") + _("Save file before launch?"),
                dialogs::Buttons::YesNo, dialogs::Answer::Yes, dialogs::Icon::Question);
        if (configtool::AfterLaunchQuestion(RuleAnswer(answer)) == configtool::LaunchAction::SaveThenLaunch) {
            launchAfterSave = true;
            Save();
            return;
        }
    }
    // The browser is another program: it gets the address without the web server's login.
    const wxString address =
        configtool::LaunchAddress(engine->GetTargetSettings().WithoutHTTPLogin().GetHTTPBaseURL(),
                                  engine->GetPackageFolder(), package->GetLaunchPage());
    if (!address.empty())
        shell::Open(ToUtf8(address));
}

void CConfigurator::OnClose(wxCommandEvent&)
{
    if (IsBusy())
        return;
    configtool::CloseAction action = configtool::OnClose(!package->configFiles.empty(), unsaved);
    if (action == configtool::CloseAction::Ask) {
        const dialogs::Answer answer = Ask(GetTitle(),
                                           _("A configuration file has been edited locally\nbut not saved to the "
                                             "server.\n\n") +
                                               _("Apply changes before exiting?"),
                                           dialogs::Buttons::YesNoCancel, dialogs::Answer::Yes,
                                           dialogs::Icon::Question);
        action = configtool::AfterCloseQuestion(RuleAnswer(answer));
    }
    switch (action) {
    case configtool::CloseAction::Ask:
    case configtool::CloseAction::Stay:
        break;
    case configtool::CloseAction::End:
        EndModal(wxID_OK);
        break;
    case configtool::CloseAction::SaveThenEnd:
        closeAfterSave = true;
        Save();
        break;
    }
}

// The dialog's standard cancel: Escape and the close box end it as cancelled, but not while a
// task runs (its report would find the tool gone, and its work half done).
void CConfigurator::OnCloseWindow(wxCloseEvent& event)
{
    if (IsBusy()) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    EndModal(wxID_CANCEL);
}

void CConfigurator::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    if (!IsBusy())
        EndModal(wxID_CANCEL);
}

// ---- The end.

void CConfigurator::EndModal(int retCode)
{
    if (ending)
        return;
    ending = true;
    endCode = retCode;
    // From here on no report reaches the tool; the tasks still running are waited for.
    engine->ForgetListener(this);
    EnableControls(false);
    busyCursor.Begin();
    // A wait that is on its way (a task about to start) goes on with the end instead, within
    // its bound.
    if (wait.Busy()) {
        wait.LimitToBound();
        return;
    }
    CInstaller* const e = engine;
    wait.Start([this, e] { tasksEnded = e->WaitTasksEnded(kTaskEndWait); }, [this] { FinishEnd(); });
}

void CConfigurator::FinishEnd()
{
    runningTask = kNoTask;
    while (busyCursor.IsBusy())
        busyCursor.End();
    // The files' contents are read only once no task writes them.
    // Edits left unsaved (Close answered No) change nothing on the target: the files count as
    // they are saved there.
    if (tasksEnded &&
        configtool::RecordsConfigured(endCode, configtool::SavedStatesOf(Contents(), package->configDigests))) {
        engine->SetStepFlag(CInstaller::kStepConfigured, true);
        CProductSettings settings(engine, package);
        settings.Save();
        engine->Log("The product is recorded as configured.\n");
    }
    if (IsModal())
        wxDialog::EndModal(endCode);
    else
        SetReturnCode(endCode);
}

int RunConfigurator(CInstaller* engine, CPackage* package)
{
    CConfigurator tool(nullptr, engine, package, CConfigurator::kDialogId, _("Configurator"), wxDefaultPosition,
                       wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    return tool.ShowModal();
}
