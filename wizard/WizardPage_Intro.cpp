/*
 * Builds the wizard's opening page: a side picture, a welcome text, up to three radio options and
 * a list of the installs recorded for this package. The first forward arrival reads the records
 * and either fills the list or strips the page down to the welcome text. After that, a click on an
 * option or a row ends in UpdateControls, which decides whether Next may be pressed. On Next the
 * handlers run in a fixed order: OnBeforePageChanged loads the chosen record into the engine,
 * GetNext picks the page, and OnPageChanging stores the install mode. The choices themselves come
 * from rule functions in the wizard namespace; the code here gathers their inputs and carries out
 * their answers.
 */
#include "wizard/WizardPage_Intro.h"

#include <algorithm>

#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "records/ParameterRegistry.h"
#include "records/ProductSettings.h"
#include "records/TargetSettings.h"
#include "wizard/MyWizard.h"
#include "wizard/PageOrder.h"
#include "wizard/SidePicture.h"

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

const wxColour kWhite(255, 255, 255);

// The stage words of the list (wizard::StageWord), marked for the message catalogue.
[[maybe_unused]] const char* const kStageWords[] = {wxTRANSLATE("configured"), wxTRANSLATE("installed"),
                                                    wxTRANSLATE("incomplete"), wxTRANSLATE("uploaded"),
                                                    wxTRANSLATE("not uploaded")};

}  // namespace

WizardPage_Intro::WizardPage_Intro(MyWizard* owner) { Create(owner); }

// The wizard pointer is set before CreateControls, which reads the package through it. When the
// base window cannot be created the result is false, with no controls made and no handlers bound.
bool WizardPage_Intro::Create(MyWizard* owner)
{
    wizard = owner;
    if (!wxWizardPage::Create(owner, wxNullBitmap))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    const CPackage* package = wizard->GetPackage();
    // Without configuration files there is nothing to configure, so that option goes before the
    // page is first shown. FillPreviousInstalls tests the same condition when it decides whether
    // completed installs are worth listing.
    if (!package || package->configFiles.empty())
        RemoveOption(configureOption);
    Relayout();

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Intro::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_SHOWN, &WizardPage_Intro::OnPageShown, this);
    Bind(wxEVT_WIZARD_BEFORE_PAGE_CHANGED, &WizardPage_Intro::OnBeforePageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Intro::OnPageChanging, this);
    // These ids are the ones CreateControls gives the fresh, configure and continue options; both
    // places must change together. The list's id 10001 is shared in the same way.
    for (int id : {10063, 10068, 10062})
        Bind(wxEVT_RADIOBUTTON, &WizardPage_Intro::OnChoiceChanged, this, id);
    Bind(wxEVT_LIST_ITEM_SELECTED, &WizardPage_Intro::OnChoiceChanged, this, 10001);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &WizardPage_Intro::OnChoiceChanged, this, 10001);
    Bind(wxEVT_LIST_KEY_DOWN, &WizardPage_Intro::OnListKeyDown, this, 10001);
    return true;
}

// Builds the widgets with the texts and options of the fullest form of the page. Create and
// OnPageChanged later take away what does not apply, so nothing is added after this.
void WizardPage_Intro::CreateControls()
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(row);
    const CPackage* package = wizard->GetPackage();
    row->Add(new wxStaticBitmap(this, wxID_STATIC, DrawSidePicture(package, GetFont()), wxDefaultPosition,
                                wxSize(164, 314), wxNO_BORDER),
             0, 0, 0);

    panel = new wxPanel(this, 10002, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    panel->SetBackgroundColour(kWhite);
    row->Add(panel, 1, wxGROW, 5);
    panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);

    panelSizer->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    title = new wxStaticText(panel, wxID_STATIC, "a\nb ");
    title->SetBackgroundColour(kWhite);
    title->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Microsoft Sans Serif"));
    panelSizer->Add(title, 0, wxGROW | wxLEFT, 10);
    welcome = new wxStaticText(panel, wxID_STATIC,
                               _("This wizard will install %s\nonto your local machine or onto a remote server.\n\n"
                                 "Click Next to continue, or Cancel to exit."));
    welcome->SetBackgroundColour(kWhite);
    panelSizer->Add(welcome, 0, wxGROW | wxLEFT | wxTOP, 10);
    panelSizer->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);

    // The options sit in a sizer of their own, so RemoveOption can detach one without touching the
    // rest of the panel.
    optionsSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(optionsSizer, 0, wxLEFT, 10);
    auto option = [&](int id, const wxString& label) {
        // No background of their own: GTK then draws the options without their check mark.
        auto* button = new wxRadioButton(panel, id, label);
        optionsSizer->Add(button, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
        return button;
    };
    freshOption = option(10063, _("Fresh install"));
    configureOption = option(10068, _("Configure previous install"));
    continueOption = option(10062, _("Continue previous install"));
    freshOption->SetValue(true);

    previousSizer = new wxBoxSizer(wxVERTICAL);
    // Grown to the panel's width, so the list's columns can be read.
    panelSizer->Add(previousSizer, 1, wxGROW | wxLEFT | wxRIGHT, 20);
    listLabel = new wxStaticText(panel, wxID_STATIC, _("Select previous installation"));
    listLabel->SetBackgroundColour(kWhite);
    previousSizer->Add(listLabel, 0, wxRIGHT | wxTOP, 5);
    list = new wxListCtrl(panel, 10001, wxDefaultPosition, wxSize(315, 100), wxLC_REPORT | wxLC_SINGLE_SEL);
    // Skipping the event lets the list handle its own resize too. The handler can run before the
    // list has columns, which FitColumns allows for.
    list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumns();
    });
    // The rows are drawn by the list's own inner window, which gets the mouse.
    for (wxWindow* inner : list->GetChildren())
        inner->Bind(wxEVT_MOTION, &WizardPage_Intro::OnListMotion, this);
    list->Bind(wxEVT_MOTION, &WizardPage_Intro::OnListMotion, this);
    previousSizer->Add(list, 0, wxGROW, 20);
    // This spacer has the stretch factor, so spare height goes below the list and the list keeps
    // its own height.
    previousSizer->Add(5, 1, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 1);
    previousSizer->Add(1, 1, 0, wxTOP | wxALIGN_CENTER_HORIZONTAL, 1);

    const wxString name = package ? FromUtf8(package->GetName()) : wxString();
    // The package's name is shown as it is: an "&" in it is no mnemonic.
    title->SetLabelText(wxString::Format(_("Welcome to the %s\nInstallation Wizard."), name));
    // The label still holds the "%s" it was created with and serves as its own format string. That
    // works once: after this the placeholder is gone.
    welcome->SetLabelText(wxString::Format(welcome->GetLabelText(), name));
}

// The first page of the wizard: there is nothing to go back to.
wxWizardPage* WizardPage_Intro::GetPrev() const { return nullptr; }

// The library may ask for the next page more than once, for instance to label the Next button, so
// this changes nothing. The page's live option and selection are laid over the wizard's state,
// because the engine does not get the new mode until OnPageChanging.
wxWizardPage* WizardPage_Intro::GetNext() const
{
    wizard::PageOrderState state = wizard->OrderState();
    state.introOption = GetSelectedOption();
    state.rowSelected = GetSelectedRow() != -1;
    return wizard->PageFor(wizard::NextPageOf(wizard::PageId::Intro, state));
}

// The pointers are tested because RemoveOption sets them to null. With every option removed, as on
// a machine without usable records, the answer is Fresh.
InstallMode WizardPage_Intro::GetSelectedOption() const
{
    if (freshOption && freshOption->GetValue())
        return InstallMode::Fresh;
    if (continueOption && continueOption->GetValue())
        return InstallMode::Continue;
    if (configureOption && configureOption->GetValue())
        return InstallMode::Configure;
    return InstallMode::Fresh;
}

// Gives -1 when nothing is selected, and also while the list is hidden, so callers need no
// separate test for a page without previous installs.
long WizardPage_Intro::GetSelectedRow() const
{
    if (!list || previousInstallsHidden)
        return -1;
    long last = -1;
    for (long item = -1; (item = list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        last = item;
    return last;
}

// Moves the focus along with the selection, so the arrow keys go on from this row.
void WizardPage_Intro::SelectRow(long row)
{
    list->SetItemState(row, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
}

wxString WizardPage_Intro::GetTitleText() const { return title->GetLabel(); }

wxString WizardPage_Intro::GetWelcomeText() const { return welcome->GetLabel(); }

// Takes the pointer by reference and nulls it, so a second call for the same option does nothing
// and GetSelectedOption sees that it is gone.
void WizardPage_Intro::RemoveOption(wxRadioButton*& option)
{
    if (!option)
        return;
    optionsSizer->Detach(option);
    option->Destroy();
    option = nullptr;
}

void WizardPage_Intro::Relayout()
{
    panelSizer->Layout();
    optionsSizer->Layout();
    GetSizer()->Fit(this);
    Layout();
}

// Goes by the number stored with the row, not by its position, because positions shift on
// deletion. After row 1 of 0, 1, 2 is deleted, the row now at position 1 still carries 2 and finds
// rowTargets[2].
wxString WizardPage_Intro::TargetOfRow(long row) const
{
    const auto found = rowTargets.find(static_cast<int>(list->GetItemData(row)));
    return found == rowTargets.end() ? wxString() : found->second;
}

// Reads the steps afresh from the settings. The entry at index 1 is left out; FillPreviousInstalls
// builds its RecordedSteps from the same four indexes, and the two must stay alike.
wizard::RecordedSteps WizardPage_Intro::StepsOfRow(long row) const
{
    bool steps[5] = {false, false, false, false, false};
    CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
    settings.ReadSteps(TargetOfRow(row), steps);
    return wizard::RecordedSteps{steps[0], steps[2], steps[3], steps[4]};
}

// Returns whether the list is worth showing: the package has configuration files, or at least one
// install is incomplete. Two complete installs of a package without such files give false, and the
// caller hides everything. If one of them is incomplete the result is true and the Continue option
// stays.
bool WizardPage_Intro::FillPreviousInstalls()
{
    const CPackage* package = wizard->GetPackage();
    bool result = package && !package->configFiles.empty();
    bool allComplete = true;
    CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
    wxArrayString ids;
    settings.GetTargetIds(&ids);

    list->ClearAll();
    rowTargets.clear();
    rowTexts.clear();
    tipRow = -1;
    list->InsertColumn(0, _("Domain"), wxLIST_FORMAT_LEFT);
    list->InsertColumn(1, _("Directory"), wxLIST_FORMAT_LEFT);
    list->InsertColumn(2, _("User"), wxLIST_FORMAT_LEFT);
    list->InsertColumn(3, _("Version (stage)"), wxLIST_FORMAT_LEFT);
    for (size_t i = 0; i < ids.size(); ++i) {
        TargetSettings target;
        settings.ReadTarget(ids[i], &target);
        // No id is passed here, so this call stays right behind the ReadTarget for the same row.
        const wxString version = settings.ReadProductVersion();
        bool steps[5] = {false, false, false, false, false};
        settings.ReadSteps(ids[i], steps);
        const int row = static_cast<int>(i);
        rowTargets[row] = ids[i];

        std::array<wxString, wizard::kListColumns>& texts = rowTexts[row];
        if (target.IsRemote()) {
            texts[0] = target.GetFTPHost();
            texts[1] = ShownName(target.GetFTPFolder()) + target.GetPackageFolder();
            texts[2] = target.GetFTPUser();
        } else {
            texts[0] = _("Local Install");
            texts[1] = target.GetLocalFolder() + target.GetPackageFolder();
        }
        const long item = list->InsertItem(row, texts[0]);
        list->SetItem(item, 1, texts[1]);
        list->SetItem(item, 2, texts[2]);
        const wizard::RecordedSteps recorded{steps[0], steps[2], steps[3], steps[4]};
        if (wizard::StageIncomplete(recorded)) {
            allComplete = false;
            result = true;
        }
        texts[3] = version + " (" + wxGetTranslation(wizard::StageWord(recorded)) + ")";
        list->SetItem(item, 3, texts[3]);
        list->SetItemData(item, row);
    }
    // Nothing is left to continue when every recorded install is complete.
    if (allComplete) {
        RemoveOption(continueOption);
        panelSizer->Layout();
        optionsSizer->Layout();
    }
    list->Refresh();
    // Every column can be read: domain, user and stage as wide as the wider of heading and
    // content, the folder what is left (FitColumns).
    for (int column = 0; column < wizard::kListColumns; ++column) {
        // Heading and content are measured separately. The content must be measured while the
        // cells still hold their whole texts; FitColumns below may shorten them, and textWidths
        // would then be too small.
        list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
        headingWidths[column] = list->GetColumnWidth(column);
        list->SetColumnWidth(column, wxLIST_AUTOSIZE);
        textWidths[column] = list->GetColumnWidth(column);
    }
    FitColumns();
    return result;
}

// Shares the list's present width among the columns, then fits the cell texts to the result. It
// returns early while the columns are not there yet, since a resize can come before
// FillPreviousInstalls has run or when it never runs.
void WizardPage_Intro::FitColumns()
{
    if (list->GetColumnCount() < wizard::kListColumns)
        return;
    const std::array<int, wizard::kListColumns> widths =
        wizard::FitListColumns(list->GetClientSize().GetWidth(), headingWidths, textWidths);
    for (int column = 0; column < wizard::kListColumns; ++column)
        if (list->GetColumnWidth(column) != widths[column])
            list->SetColumnWidth(column, widths[column]);
    ShowRowTexts();
}

// Returns the whole folder even where the cell shows it shortened, which is what the tooltip and
// the forget question need. A row outside the list, -1 included, gives an empty string.
wxString WizardPage_Intro::GetRowFolder(long row) const
{
    if (row < 0 || row >= list->GetItemCount())
        return wxString();
    const auto found = rowTexts.find(static_cast<int>(list->GetItemData(row)));
    return found == rowTexts.end() ? wxString() : found->second[wizard::kFolderColumn];
}

void WizardPage_Intro::ShowRowTexts()
{
    // Two installs in sites/s4 and sites/s5 differ at the end: the middle goes, not the end.
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const auto found = rowTexts.find(static_cast<int>(list->GetItemData(row)));
        if (found == rowTexts.end())
            continue;
        for (int column = 0; column < wizard::kListColumns; ++column) {
            const wxString& whole = found->second[column];
            // The list draws its text inside a margin of a few pixels on each side. A column
            // as wide as its widest text shows every row's whole.
            const int width = list->GetColumnWidth(column);
            const bool fits = column != wizard::kFolderColumn && width >= textWidths[column];
            // Shortening starts from the stored whole text, never from what the cell shows, so a
            // column made wider gets its characters back. The 12 pixels are the margins: a column
            // 200 wide leaves 188 for text.
            const wxString shown = fits ? whole : wxControl::Ellipsize(whole, dc, wxELLIPSIZE_MIDDLE, width - 12);
            if (list->GetItemText(row, column) != shown)
                list->SetItem(row, column, shown);
        }
    }
}

void WizardPage_Intro::OnListMotion(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    // The inner window's point, in the list's coordinates.
    const auto* from = static_cast<wxWindow*>(event.GetEventObject());
    const wxPoint at = list->ScreenToClient(from->ClientToScreen(event.GetPosition()));
    const long row = list->HitTest(at, flags);
    // The tooltip is set anew only when the pointer reaches another row, not on each movement
    // within one.
    if (row == tipRow)
        return;
    tipRow = row;
    const wxString tip = row == wxNOT_FOUND ? wxString() : GetRowFolder(row);
    for (wxWindow* inner : list->GetChildren())
        inner->SetToolTip(tip);
    list->SetToolTip(tip);
}

// Only asks; the caller does the deleting. For a remote install the host is put before the folder,
// since the same folder may be recorded on several servers.
bool WizardPage_Intro::AskForget(long row)
{
    const CPackage* package = wizard->GetPackage();
    const wxString product = package ? FromUtf8(package->GetName()) : wxString();
    wxString where = GetRowFolder(row);
    CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
    TargetSettings target;
    settings.ReadTarget(TargetOfRow(row), &target);
    if (target.IsRemote())
        where = target.GetFTPHost() + ":" + where;
    dialogs::Box box;
    box.caption = wizard->GetEngine()->GetDialogTitle();
    box.text = wxString::Format(_("Forget the recorded install of %s in %s?"), product, where) + "\n" +
               _("Its files are not removed.");
    box.buttons = dialogs::Buttons::YesNo;
    // Forgetting cannot be undone: only a clear Yes does it.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    return dialogs::Ask(box) == dialogs::Answer::Yes;
}

void WizardPage_Intro::UpdateControls()
{
    list->Enable();
    listLabel->Enable();
    list->SetBackgroundColour(kWhite);
    const long row = GetSelectedRow();
    // Without a selected row the steps are all at their defaults, and StepsOfRow is not asked for
    // a row that does not exist.
    const wizard::RecordedSteps steps = row == -1 ? wizard::RecordedSteps{} : StepsOfRow(row);
    wizard->GetNextButton()->Enable(wizard::IntroNextEnabled(GetSelectedOption(), row != -1, steps));
}

void WizardPage_Intro::OnPageChanged(wxWizardEvent& event)
{
    wizard->GetNextButton()->Enable();
    // Done on the first forward arrival only. Coming back to the page later keeps the list, the
    // selection and the options as the user left them.
    if (event.GetDirection() && !settled) {
        settled = true;
        CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
        // Hidden until proven useful: with no records FillPreviousInstalls is not even called, and
        // GetSelectedRow answers -1 in the meantime.
        previousInstallsHidden = true;
        if (settings.HasTargets() && FillPreviousInstalls()) {
            previousInstallsHidden = false;
            welcome->SetLabelText(_("A previous installation of this package has been detected.\n") +
                              _("Choose an option below to modify an existing installation or\ninstall a fresh copy.\n"));
            // Setting the value from code raises no radio button event, so this default does not
            // count as a choice by the user.
            freshOption->SetValue(true);
        }
        if (previousInstallsHidden) {
            RemoveOption(configureOption);
            RemoveOption(continueOption);
            RemoveOption(freshOption);
            list->Hide();
            listLabel->Hide();
        }
        Relayout();
    }
    event.Skip();
}

void WizardPage_Intro::OnPageShown(wxWizardEvent& event)
{
    // The first field, else Next, so the page can be completed from the keyboard: given once the
    // library has shown the page and handed out its own focus.
    wizard->GiveFocus(freshOption ? static_cast<wxWindow*>(freshOption) : wizard->GetNextButton());
    event.Skip();
}

void WizardPage_Intro::OnBeforePageChanged(wxWizardEvent& event)
{
    event.Skip();
    if (!event.GetDirection())
        return;
    // Runs once per Next, before the library asks for the next page, which then only chooses.
    CInstaller* engine = wizard->GetEngine();
    const InstallMode option = GetSelectedOption();
    const long row = GetSelectedRow();
    // The engine still holds the mode of the previous departure here, since OnPageChanging stores
    // the new one later. The rule can therefore compare the old mode with the new option.
    const wizard::IntroDeparture departure =
        wizard::DecideIntroDeparture(option, row != -1, choiceChanged, engine->GetInstallMode());
    wizard->SetPreviousInstallSelected(row != -1);
    // The password is blanked before Restore, so one typed for another account does not stay with
    // the restored one. The wizard's target record is taken from the engine afterwards, when the
    // engine holds the restored values.
    if (departure.loadSelectedTarget) {
        // Passwords are not stored with a recorded install.
        engine->SetFTPAccount(engine->GetFTPHost(), engine->GetFTPFolder(), engine->GetFTPUser(), wxString());
        CProductSettings settings(engine, wizard->GetPackage());
        settings.Restore(TargetOfRow(row));
        wizard->SetTargetRecord(TargetSettings(engine));
    }
    if (departure.allowOverwrite)
        engine->SetCheckFlag(CInstaller::kCheckOverwriteAllowed, true);
    // Forgets the progress of an earlier pass through the wizard, and takes a new work folder name
    // so that the coming run does not share the old one.
    if (departure.clearStepAndCheckFlags) {
        for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
            engine->SetStepFlag(i, false);
        for (int i = 0; i < CInstaller::kCheckFlagCount; ++i)
            engine->SetCheckFlag(i, false);
        engine->NewWorkDirName();
    }
}

void WizardPage_Intro::OnPageChanging(wxWizardEvent& event)
{
    CInstaller* engine = wizard->GetEngine();
    // Read before SetInstallMode overwrites it; the decision below needs the mode as it was, just
    // as OnBeforePageChanged saw it.
    const InstallMode oldMode = engine->GetInstallMode();
    const InstallMode option = GetSelectedOption();
    engine->SetInstallMode(option);
    if (wizard::DecideIntroDeparture(option, GetSelectedRow() != -1, choiceChanged, oldMode).resetAccount) {
        // Clears account, web address, login and local folder, so that values from an earlier
        // choice do not show up on the later pages. 21 is the standard FTP port.
        engine->SetFTPAccount(wxString(), wxString(), wxString(), wxString());
        engine->SetHTTPURL("http://");
        engine->SetHTTPLogin(wxString(), wxString());
        engine->SetLocalFolder(wxString());
        engine->SetFTPPort(21);
    }
    wizard->GetBackButton()->Show();
    // Cleared only after both departure decisions have read it. A user who comes back and presses
    // Next without touching anything is then not taken to have chosen anew.
    if (event.GetDirection())
        choiceChanged = false;
    event.Skip();
}

// Serves the radio buttons and the list alike; selecting or deselecting a row counts as a changed
// choice too.
void WizardPage_Intro::OnChoiceChanged(wxCommandEvent& event)
{
    choiceChanged = true;
    UpdateControls();
    event.Skip();
}

void WizardPage_Intro::OnListKeyDown(wxListEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_DELETE || key == WXK_BACK) {
        const long row = GetSelectedRow();
        if (row == -1 || !AskForget(row))
            return;
        CProductSettings settings(wizard->GetEngine(), wizard->GetPackage());
        // The record goes before the row does, because TargetOfRow needs the row's stored number
        // to find it.
        settings.DeleteTarget(TargetOfRow(row));
        list->DeleteItem(row);
        tipRow = -1;  // the rows below moved up
        // The count passed is the one after the deletion; -1 means there is no row to select.
        const long next = wizard::RowAfterDelete(row, list->GetItemCount());
        if (next != -1)
            SelectRow(next);
        // Also needed when the list has become empty: Next is then judged again without a
        // selection.
        UpdateControls();
    }
    event.Skip();
}
