/*
 * Builds the contact details window and connects it to the form named "contact". The registered
 * function copies the form's values into the text controls, runs the dialog modally and, only
 * after Send, copies the results back. Send moves the trimmed control texts into the dialog's
 * public strings before ending it, so those strings are what the caller reads afterwards. Every
 * way out goes through EndWith.
 */
#include "dialogs/ContactDetailsDlg.h"

#include "dialogs/IconResource.h"
#include "platform/FormSeam.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Creation by class name uses the default constructor, which leaves the three control pointers
// null until Create has run.
wxIMPLEMENT_DYNAMIC_CLASS(CContactDetailsDlg, wxDialog);

CContactDetailsDlg::CContactDetailsDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
    SetIcon(dialogs::LoadIconResource("DRIVER"));
}

bool CContactDetailsDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                const wxSize& size, long style)
{
    // Keeps command events, such as button presses, from travelling on to the parent window. It is
    // set before the window exists, so it holds from the start.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fitting needs the sizer that CreateControls installs, and it replaces the requested size
    // with the one the contents need. SetSizeHints then makes that the minimum, and centring comes
    // last because it depends on the final size.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void CContactDetailsDlg::CreateControls()
{
    auto* topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);

    auto* box = new wxStaticBox(this, wxID_ANY, _("Contact Details"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    topSizer->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    boxSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* grid = new wxFlexGridSizer(2, 0, 30);
    grid->AddGrowableCol(1);
    boxSizer->Add(grid, 0, wxALIGN_RIGHT | wxRIGHT, 15);
    // Each call adds exactly two cells, label and field, which keeps the two-column grid aligned.
    // Both are children of the static box, inside which they are laid out.
    auto addRow = [box, grid](const wxString& label, int id, const wxSize& size) {
        grid->Add(new wxStaticText(box, wxID_STATIC, label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* field = new wxTextCtrl(box, id, wxString(), wxDefaultPosition, size);
        grid->Add(field, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 2);
        return field;
    };
    // Only this field asks for a width; the other two grow to fill the same column.
    nameField = addRow(_("Name:"), kNameId, wxSize(130, -1));
    emailField = addRow(_("Email:"), kEmailId, wxDefaultSize);
    telephoneField = addRow(_("Telephone:"), kTelephoneId, wxDefaultSize);

    boxSizer->Add(5, 5, 0, wxALL, 5);
    boxSizer->Add(new wxStaticText(box, wxID_STATIC,
                                   _("Please enter any contact details we can use \nto reach you with regard to this "
                                     "installation. \nInformation will not be used for any\nother purpose without "
                                     "your consent.")),
                  0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 20);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* send = new wxButton(this, kSendId, _("Send"));
    // Enter presses Send.
    send->SetDefault();
    buttons->Add(send, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM,
                 2);

    // Escape presses Cancel; the close box ends as Cancel too.
    SetEscapeId(kCancelId);
    Bind(wxEVT_BUTTON, &CContactDetailsDlg::OnSend, this, kSendId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_CANCEL); }, kCancelId);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(wxID_CANCEL); });
}

void CContactDetailsDlg::OnSend(wxCommandEvent&)
{
    const ContactDetails trimmed =
        TrimmedContactDetails({nameField->GetValue(), emailField->GetValue(), telephoneField->GetValue()});
    // The strings must be filled before EndWith, since the code after ShowModal reads them and not
    // the controls.
    name = trimmed.name;
    email = trimmed.email;
    telephone = trimmed.telephone;
    EndWith(wxID_OK);
}

void CContactDetailsDlg::EndWith(int code)
{
    // EndModal is valid only while a modal loop runs; otherwise just the code is stored, and the
    // window is not hidden.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

void RegisterContactDialog(wxWindow* parent)
{
    // The parent pointer is captured as it is, so the window must still exist whenever the form is
    // shown.
    dialogs::SetFormShower("contact", [parent](dialogs::Form& form) {
        CContactDetailsDlg dialog(parent, CContactDetailsDlg::kDialogId, form.caption);
        // ChangeValue sets the text without sending a text event, unlike SetValue.
        dialog.nameField->ChangeValue(form.Value("name"));
        dialog.emailField->ChangeValue(form.Value("email"));
        dialog.telephoneField->ChangeValue(form.Value("telephone"));
        dialog.nameField->SetFocus();
        // Leaving here on Cancel keeps the form's fields as they came in, whatever was typed.
        if (dialog.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        form.Field("name").value = dialog.name;
        form.Field("email").value = dialog.email;
        form.Field("telephone").value = dialog.telephone;
        return dialogs::Answer::Ok;
    });
}
