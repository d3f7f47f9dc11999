#pragma once
// The contact details dialog: the name, e-mail address and telephone number the user may give
// before an error report is sent, so the provider can reach them about this installation.
// MyWizard::SendErrorReport opens it through the form seam (form "contact"), so a test or an
// unattended run answers it; RegisterContactDialog puts this window behind that form.
#include "dialogs/ContactDetails.h"

#include <wx/dialog.h>
#include <wx/string.h>

class wxTextCtrl;

class CContactDetailsDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(CContactDetailsDlg);

public:
    static constexpr int kDialogId = 10052;
    static constexpr int kNameId = 10000;
    static constexpr int kEmailId = 10001;
    static constexpr int kTelephoneId = 10002;
    static constexpr int kSendId = 10053;
    static constexpr int kCancelId = 10054;

    CContactDetailsDlg() = default;
    CContactDetailsDlg(wxWindow* parent, wxWindowID id = kDialogId, const wxString& caption = wxString(),
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 230),
                       long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id = kDialogId, const wxString& caption = wxString(),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 230),
                long style = wxDEFAULT_DIALOG_STYLE);
    void CreateControls();

    // The details as Send left them.
    ContactDetails GetDetails() const { return ContactDetails{name, email, telephone}; }

    // Filled with the fields' trimmed texts when Send is pressed.
    wxString name;
    wxString email;
    wxString telephone;
    wxTextCtrl* nameField = nullptr;
    wxTextCtrl* emailField = nullptr;
    wxTextCtrl* telephoneField = nullptr;

private:
    void OnSend(wxCommandEvent& event);
    void EndWith(int code);
};

// Shows CContactDetailsDlg for the form "contact" (fields "name", "email" and "telephone",
// which start the dialog's fields and hold the trimmed texts after Send; answers Ok for Send,
// Cancel otherwise), owned by parent. MyWizard registers it when it is built.
void RegisterContactDialog(wxWindow* parent);
