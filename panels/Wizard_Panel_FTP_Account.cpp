/*
 * Builds the page where the FTP server, the login and the install folder are entered, and handles
 * its Change and Browse buttons. Browse checks user and address, gathers the fields into a
 * request, opens the folder browser and writes the chosen folder back. The folder is held as a
 * pair, its exact name and the text shown for it: SetFolder and Browse set both, and GetFolder
 * uses them to tell an untouched field from an edited one. The parent window, when it is a
 * CFTPAccountPanelHost, supplies the dialog title, stored port, package folder and run log.
 */
#include "panels/Wizard_Panel_FTP_Account.h"

#include "dialogs/FTPBrowserDlg.h"
#include "dialogs/Package_Folder_Dialog.h"
#include "panels/Wizard_Intro_Panel.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "records/TargetSettings.h"
#include "panels/FTPAccountFields.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

Wizard_Panel_FTP_Account::Wizard_Panel_FTP_Account(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                   const wxSize& size, long style)
{
    // Null when the parent is not such a host; the methods below test for that and fall back to an
    // empty title, port 21 and no log.
    host = dynamic_cast<CFTPAccountPanelHost*>(parent);
    Create(parent, id, pos, size, style);
}

bool Wizard_Panel_FTP_Account::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                      long style)
{
    // The fields' command events stop here; the page binds what it needs on the panel.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

void Wizard_Panel_FTP_Account::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, kHeaderId);

    // The inner panel takes the page's width; a fixed size would widen the whole wizard.
    auto* inner = new wxPanel(this, kInnerId, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    column->Add(inner, 1, wxGROW, 5);
    auto* innerColumn = new wxBoxSizer(wxVERTICAL);
    inner->SetSizer(innerColumn);

    // FTP login: address and port on the first row, user and password on the second.
    auto* login = new wxStaticBoxSizer(wxVERTICAL, inner, _("FTP login"));
    innerColumn->Add(login, 0, wxGROW | wxALL, 5);
    // Controls inside the group are children of the static box itself, not of the inner panel; the
    // same holds for the location group below.
    wxWindow* inLogin = login->GetStaticBox();
    // Two rows of five cells: label, field, gap, label, field. Cells are filled in the order of
    // the Add calls, so leaving one out shifts all that follow.
    auto* grid = new wxFlexGridSizer(2, 5, 2, 3);
    // The fields take the width there is, the address and the user most: host names and
    // account names are often longer than a short field shows.
    grid->AddGrowableCol(1, 3);
    // Columns count from 0, so 1 holds address and user, and 4 holds port and password. With
    // proportions 3 and 2, 100 spare pixels are split into 60 and 40.
    grid->AddGrowableCol(4, 2);
    login->Add(grid, 0, wxGROW | wxLEFT, 35);

    grid->Add(new wxStaticText(inLogin, wxID_STATIC, _("FTP server address:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
    hostField = new wxTextCtrl(inLogin, kHostId, wxString(), wxDefaultPosition, wxSize(120, -1), 0);
    grid->Add(hostField, 0, wxGROW | wxALIGN_CENTER_VERTICAL, 5);
    // Fills the gap column; without it the port label would land there.
    grid->Add(15, 5, 0, wxTOP | wxBOTTOM, 5);
    grid->Add(new wxStaticText(inLogin, wxID_STATIC, _("FTP port:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
    // Digits only: a port is a whole number, and the page refuses one out of range.
    portField = new wxTextCtrl(inLogin, kPortId, wxString(), wxDefaultPosition, wxSize(120, -1), 0,
                               wxTextValidator(wxFILTER_DIGITS));
    grid->Add(portField, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 5);

    grid->Add(new wxStaticText(inLogin, wxID_STATIC, _("FTP username:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
    userField = new wxTextCtrl(inLogin, kUserId, wxString(), wxDefaultPosition, wxSize(120, -1), 0);
    grid->Add(userField, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);
    grid->Add(15, 5, 0, wxTOP | wxBOTTOM, 5);
    grid->Add(new wxStaticText(inLogin, wxID_STATIC, _("FTP password:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    passwordField = new wxTextCtrl(inLogin, kPasswordId, wxString(), wxDefaultPosition, wxSize(120, -1), wxTE_PASSWORD);
    grid->Add(passwordField, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 5);

    // Install location: the package folder's intro with Change, then the folder with Browse.
    auto* location = new wxStaticBoxSizer(wxVERTICAL, inner, _("Install location on FTP server"));
    innerColumn->Add(location, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    wxWindow* inLocation = location->GetStaticBox();

    introRow = new wxBoxSizer(wxHORIZONTAL);
    location->Add(introRow, 1, wxGROW | wxTOP | wxRIGHT, 5);
    introText = new wxStaticText(inLocation, wxID_STATIC, _("This installer will create a folder called '%s'"));
    introRow->Add(introText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    changeButton = new wxButton(inLocation, kChangeId, _("Change"));
    introRow->Add(changeButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);

    auto* folderGrid = new wxFlexGridSizer(2, 2, 8, 3);
    folderGrid->AddGrowableCol(1);
    location->Add(folderGrid, 0, wxGROW | wxALL, 5);
    folderLabel = new wxStaticText(inLocation, wxID_STATIC, _("Upload files into folder:"));
    // Asked once, while the page is built: a later change of the setting does not add or remove
    // this tip.
    if (ShowToolTips())
        folderLabel->SetToolTip(
            _("This folder on the FTP server will contain the package folder.\nAn example might be 'public_html'."));
    folderGrid->Add(folderLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 0);
    folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderGrid->Add(folderRow, 0, wxGROW | wxALIGN_CENTER_VERTICAL, 5);
    folderField = new wxTextCtrl(inLocation, kFolderId, wxString(), wxDefaultPosition, wxSize(120, -1), 0);
    folderRow->Add(folderField, 1, wxALIGN_CENTER_VERTICAL, 5);
    browseButton = new wxButton(inLocation, kBrowseId, _("Browse"));
    folderRow->Add(browseButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);

    innerColumn->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    status = new wxStaticText(inner, wxID_STATIC, _("Click Next to begin uploading, or Cancel to exit this program."));
    innerColumn->Add(status, 0, wxLEFT, 35);

    header->SetTitles(_("Remote Server Details"), _("Enter the details of your FTP account and install location"));

    // Clicks are command events, which climb from the button through the box and the inner panel
    // to this panel, where the id picks the handler.
    Bind(wxEVT_BUTTON, &Wizard_Panel_FTP_Account::OnButtonChangeClick, this, kChangeId);
    Bind(wxEVT_BUTTON, &Wizard_Panel_FTP_Account::OnButtonBrowseClick, this, kBrowseId);
}

FTPBrowseRequest Wizard_Panel_FTP_Account::BrowseRequest() const
{
    FTPBrowseRequest request;
    request.host = Trim(hostField->GetValue());
    request.user = Trim(userField->GetValue());
    // Not trimmed, unlike host and user: blanks can be part of a password.
    request.password = passwordField->GetValue();
    const std::optional<int> typed = wizard::ParseFTPPort(portField->GetValue());
    // An empty port field already parses as 21, so the fallback serves only refused text: with
    // "70000" in the field the host's stored port is used, or 21 without a host.
    request.port = typed ? *typed : (host ? host->GetStoredFTPPort() : 21);
    return request;
}

void Wizard_Panel_FTP_Account::Warn(const wxString& text)
{
    dialogs::Tell(host ? host->GetDialogTitle() : wxString(), text, dialogs::Icon::Exclamation);
}

void Wizard_Panel_FTP_Account::OnButtonChangeClick(wxCommandEvent& event)
{
    if (host) {
        // Starts as the current folder name and is stored only when the dialog reports success.
        wxString name = host->GetPackageFolder();
        if (AskPackageFolder(name))
            host->SetPackageFolder(name);
        // Also after Cancel: the texts are refreshed either way.
        host->UpdateFolderTexts();
    }
    // Lets further handlers on this panel see the click; the blocking style set in Create still
    // keeps it from the parent.
    event.Skip();
}

void Wizard_Panel_FTP_Account::OnButtonBrowseClick(wxCommandEvent& event)
{
    // Only what a connection needs is checked, so a folder or port that the page would refuse does
    // not stop browsing.
    const wizard::FTPFieldProblem problem = wizard::CheckBrowseFields(userField->GetValue(), hostField->GetValue());
    if (problem != wizard::FTPFieldProblem::None) {
        // A warning and the browser exclude each other. When no folder comes back, the field and
        // the remembered pair stay as they were.
        Warn(wizard::FTPFieldProblemText(problem));
    } else if (const std::optional<wxString> chosen = BrowseFTPFolder(BrowseRequest())) {
        // "/public_html" is kept as "public_html". Choosing "/" gives an empty name, which
        // GetFolder returns as empty, the home folder.
        exactFolder = wizard::FolderFieldFromBrowser(*chosen);
        shownFolder = ShownName(exactFolder);
        // SetValue sends a text event, as typing does, so the pair is set first: a handler that
        // calls GetFolder then already compares with the new texts.
        folderField->SetValue(shownFolder);
    }
    event.Skip();
}

void Wizard_Panel_FTP_Account::SetFolder(const wxString& folder)
{
    exactFolder = folder;
    shownFolder = ShownName(folder);
    // ChangeValue sends no text event, so filling the field from code is not taken for an edit by
    // the user.
    folderField->ChangeValue(shownFolder);
}

wxString Wizard_Panel_FTP_Account::GetFolder() const
{
    // After SetFolder("site") an untouched field gives "site/"; once edited to "site\a" it gives
    // "site/a/". Reading does not alter the pair, so typing the shown text again brings the exact
    // name back.
    return wizard::StoredFTPFolder(folderField->GetValue(), shownFolder, exactFolder);
}

// An empty result means no folder was chosen. BrowseRequest does not set startPath, so from the
// Browse button it arrives with its default value.
std::optional<wxString> Wizard_Panel_FTP_Account::BrowseFTPFolder(const FTPBrowseRequest& request)
{
    return AskFTPFolder(this, host ? host->GetRunLog() : nullptr, request.host, request.user, request.password,
                        request.port, request.startPath, host ? host->GetDialogTitle() : wxString());
}
