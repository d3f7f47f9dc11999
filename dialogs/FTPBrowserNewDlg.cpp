/*
 * Asks for the name of a folder to be made below a given parent and returns it once it is
 * acceptable. AskNewFTPFolder fills a form and hands it to the form seam; the shower registered
 * here builds the dialog from that form, runs it and writes the accepted name back into it. The
 * name is stripped and checked at both ends of this route: a refusal in the dialog leaves the
 * window open, while a refusal after the form has returned ends the question as a cancel. Only the
 * name is settled here; no folder is made.
 */
#include "dialogs/FTPBrowserNewDlg.h"

#include "dialogs/FTPFolderName.h"
#include "dialogs/LabelWidth.h"
#include "dialogs/OwnerWindow.h"
#include "platform/BoxText.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const char* const kInvalidFTPFolderNameText = "Please enter a valid folder name and try again.";

namespace {

void RefuseName() { dialogs::Tell("Setup", kInvalidFTPFolderNameText, dialogs::Icon::Exclamation); }

}  // namespace

CFTPBrowserNewDlg::CFTPBrowserNewDlg(const wxString& initialName, const wxString& parent, wxWindow* parentWindow,
                                     wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                                     long style)
    : folderName(initialName), parentPath(parent)
{
    // The base class is default-constructed, so no window exists until this call. folderName and
    // parentPath must be set by then, because Create reads both.
    Create(parentWindow, id, caption.empty() ? _("New FTP Folder") : caption, pos, size, style);
}

bool CFTPBrowserNewDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    // Command events that nothing handles here stop at the dialog instead of climbing to the
    // window that opened it.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    // Must come before the lines below: it sets the sizer, parentLabel and nameField, which they
    // use.
    CreateControls();
    // A deep parent folder breaks into lines as a path does, within the dialog's width, rather
    // than taking the dialog past the screen with the folder cut.
    parentLabel->SetLabelText(
        dialogs::WrapText(_("Parent folder: ") + ShownName(parentPath), 400, dialogs::LabelLineWidth(parentLabel)));
    // ChangeValue, unlike SetValue, sends no text event for a text the user did not type.
    nameField->ChangeValue(folderName);
    // Fitted only after the label is broken into lines, so the height has room for all of them.
    // This replaces the size passed to Create, and SetSizeHints then makes the result the smallest
    // size.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Placed again once it is on the screen: before, a window manager may put a dialog where
    // it likes (the screen's top-left), away from the window that opened it.
    CallAfter([this] { CentreOnParent(wxBOTH); });
    return true;
}

void CFTPBrowserNewDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    parentLabel = new wxStaticText(this, wxID_STATIC, _("Parent folder:"));
    top->Add(parentLabel, 0, wxGROW | wxALL, 5);
    top->Add(new wxStaticText(this, wxID_STATIC, _("New folder name")), 0, wxTOP | wxRIGHT | wxLEFT, 5);
    nameField = new wxTextCtrl(this, kNameId, wxString(), wxDefaultPosition, wxSize(300, -1));
    top->Add(nameField, 0, wxGROW | wxBOTTOM | wxRIGHT | wxLEFT, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 0);
    auto* ok = new wxButton(this, kOkId, _("OK"));
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxLEFT, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Enter in the name field presses OK.
    ok->SetDefault();
    nameField->SetFocus();

    // Escape and the close box end the dialog as Cancel does.
    SetEscapeId(kCancelId);
    // kOkId is not the stock wxID_OK, so the dialog's built-in handling would not take this button
    // as its OK. The handlers end with the stock codes, which the shower compares with.
    Bind(wxEVT_BUTTON, &CFTPBrowserNewDlg::OnOkClick, this, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, kCancelId);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
}

void CFTPBrowserNewDlg::OnOkClick(wxCommandEvent&)
{
    const wxString name = StrippedFTPFolderName(nameField->GetValue());
    // Typing " a/b " gives "a/b", which is refused for its slash; the box appears and the dialog
    // stays open with the text still in the field.
    if (!IsValidFTPFolderName(name)) {
        RefuseName();
        return;
    }
    // Set only past the check, so a refused or cancelled entry leaves the initial name here.
    folderName = name;
    EndModal(wxID_OK);
}

bool AskNewFTPFolder(const wxString& parentPath, wxString& name)
{
    dialogs::Form form;
    // The kind must be the string that RegisterNewFTPFolderDialog registers, and the field names
    // those its shower reads.
    form.kind = "new-ftp-folder";
    form.caption = _("New FTP Folder");
    form.Field("parent").value = parentPath;
    form.Field("name").value = name;
    if (dialogs::AskForm(form) != dialogs::Answer::Ok)
        return false;
    const wxString chosen = StrippedFTPFolderName(form.Value("name"));
    // Checked again because the seam may be answered without the dialog. A name that the dialog
    // accepted passes unchanged, since stripping it twice makes no difference.
    if (!IsValidFTPFolderName(chosen)) {
        RefuseName();
        return false;
    }
    name = chosen;
    return true;
}

void RegisterNewFTPFolderDialog()
{
    dialogs::SetFormShower("new-ftp-folder", [](dialogs::Form& form) {
        // The owner is looked up each time the form is shown, not at registration. The dialog
        // lives only for this call, so its name is copied into the form before it goes.
        CFTPBrowserNewDlg dialog(form.Value("name"), form.Value("parent"), dialogs::OwnerWindow(), CFTPBrowserNewDlg::kDialogId,
                                 form.caption);
        if (dialog.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        form.Field("name").value = dialog.GetFolderName();
        return dialogs::Answer::Ok;
    });
}
