/*
 * Asks for the name of a package folder, which may be empty. AskPackageFolder sends a form through
 * the form seam; the shower registered here runs the dialog, whose OK handler tidies and checks
 * the name before it goes back into the form. AskPackageFolder then checks the returned name once
 * more, since a form can be answered without the window. Both checks refuse with the same box, but
 * only the dialog lets the user try again; after the second one the question counts as cancelled.
 */
#include "dialogs/Package_Folder_Dialog.h"

#include "dialogs/OwnerWindow.h"
#include "dialogs/PackageFolderName.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "records/TargetSettings.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int kOkId = 10087;
constexpr int kCancelId = 10088;

// Shared by OnOkClick and AskPackageFolder, so a bad name gets the same message whichever of them
// finds it.
void ShowValidationError()
{
    dialogs::Tell("Validation Error",
                  _("Please enter a valid name for the package folder.\n") +
                      _("The name can be empty or a short string like 'my_folder'."),
                  dialogs::Icon::Exclamation);
}

}  // namespace

void RegisterPackageFolderDialog()
{
    dialogs::SetFormShower("package-folder", [](dialogs::Form& form) {
        Package_Folder_Dialog dialog(form.Value("name"), dialogs::OwnerWindow(), 10085, form.caption);
        if (dialog.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        // Reached only after OK, when the dialog's name has been tidied and accepted.
        form.Field("name").value = dialog.GetFolderName();
        return dialogs::Answer::Ok;
    });
}

Package_Folder_Dialog::Package_Folder_Dialog(const wxString& name, wxWindow* parent, wxWindowID id,
                                             const wxString& caption, const wxPoint& pos, const wxSize& size,
                                             long style)
    : folderName(name)
{
    // Create and CreateControls both read folderName, so it is initialised before this call makes
    // the window.
    Create(parent, id, caption, pos, size, style);
}

bool Package_Folder_Dialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    // Stops unhandled command events at the dialog, so the window that opened it does not see
    // them.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    // Has to run before the size is worked out, because the sizer it installs supplies the
    // minimum.
    CreateControls();
    nameField->SetValue(folderName);
    // The size it was given, but never smaller than its contents: a larger font or a longer
    // translation must not cut off the buttons.
    SetMinSize(GetSizer()->GetMinSize());
    wxSize fitted = GetSize();
    // IncTo raises width and height separately: a size of 400 by 300 with a minimum of 420 by 150
    // becomes 420 by 300.
    fitted.IncTo(GetSizer()->GetMinSize());
    SetSize(fitted);
    Centre(wxBOTH);
    // Placed again once it is on the screen: before, a window manager may put a dialog where
    // it likes (the screen's top-left), away from the window that opened it.
    CallAfter([this] { CentreOnParent(wxBOTH); });
    return true;
}

void Package_Folder_Dialog::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    column->Add(inner, 1, wxGROW | wxTOP | wxBOTTOM, 10);
    // This spacer and its twin below the field share the spare height equally, so the label and
    // field stay in the middle when the dialog is taller than its contents.
    inner->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    inner->Add(new wxStaticText(this, wxID_STATIC, _("Package folder name")), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    nameField = new wxTextCtrl(this, 10000, folderName);
    inner->Add(nameField, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    inner->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 0);
    auto* ok = new wxButton(this, kOkId, _("OK"));
    // Enter in the name field presses this button.
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Escape and the close box answer as Cancel does.
    SetEscapeId(kCancelId);

    // The button has its own id, not wxID_OK, so the dialog's built-in handling would not treat it
    // as OK.
    Bind(wxEVT_BUTTON, &Package_Folder_Dialog::OnOkClick, this, kOkId);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& event) {
            EndModal(wxID_CANCEL);
            event.Skip();
        },
        kCancelId);
}

void Package_Folder_Dialog::OnOkClick(wxCommandEvent& event)
{
    // The typed text is stored before the check, so after a refusal folderName can hold a name
    // that was not accepted. It counts only once ShowModal has returned wxID_OK.
    folderName = Trim(nameField->GetValue());
    // The check also rewrites folderName: "/my_dir/" ends the dialog with "my_dir", while "my dir"
    // brings up the box and leaves the dialog open with the field as typed.
    if (ValidatePackageFolderName(folderName)) {
        EndModal(wxID_OK);
        event.Skip();
        return;
    }
    ShowValidationError();
}

bool AskPackageFolder(wxString& name)
{
    dialogs::Form form;
    // The kind and the field name "name" must match those used in RegisterPackageFolderDialog.
    form.kind = "package-folder";
    form.caption = _("Package Folder");
    form.Field("name").value = name;
    form.buttons = dialogs::Buttons::OkCancel;
    form.defaultAnswer = dialogs::Answer::Cancel;
    if (dialogs::AskForm(form) != dialogs::Answer::Ok)
        return false;
    // A copy, because the check edits its argument even when it refuses: "/a b/" becomes "a b" and
    // fails, and the caller's name must stay as it was.
    wxString chosen = form.Value("name");
    if (!ValidatePackageFolderName(chosen)) {
        ShowValidationError();
        return false;
    }
    // The name can be empty here although the answer was OK, so a caller must tell a cancel by the
    // return value and not by an empty name.
    name = chosen;
    return true;
}
