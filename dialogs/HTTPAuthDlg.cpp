/*
 * Asks for a user name and password, for a web site or an FTP account, and hands them back through
 * the form seam. AskLogin puts the mode and the user name into a form; the shower set by
 * RegisterLoginDialog builds the dialog from it, runs it modally and copies the result back.
 * Inside the dialog each button and the close box end in EndWith, which clears the stored texts
 * for any code but OK. The getters therefore hold a login only after OK, and AskLogin keeps the
 * same rule for its caller.
 */
#include "dialogs/HTTPAuthDlg.h"

#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CHTTPAuthDlg::CHTTPAuthDlg(wxWindow* parent, CInstaller* engineIn, CPackage* packageIn, bool modeIn, wxWindowID id,
                           const wxString&, const wxPoint& pos, const wxSize& size, long style)
    : mode(modeIn), engine(engineIn), package(packageIn)
{
    // A package named "Tools" gives "Tools Setup"; a null package gives plain "Setup".
    const wxString caption = package ? FromUtf8(package->GetName()) + " Setup" : wxString("Setup");
    // CreateControls runs inside this call and reads mode and engine, so both must already be
    // initialised.
    Create(parent, id, caption, pos, size, style);
}

bool CHTTPAuthDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                          const wxSize& size, long style)
{
    // Keeps unhandled command events from climbing to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fitted after CreateControls has chosen the prompt for the mode, so the size follows the text
    // that is shown and not the size passed in.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void CHTTPAuthDlg::CreateControls()
{
    auto* topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);

    // The prompt, labels and fields are children of this box, while the OK and Cancel buttons are
    // children of the dialog itself.
    auto* box = new wxStaticBox(this, wxID_ANY, _("Login Details"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    topSizer->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);

    promptLabel = new wxStaticText(box, wxID_STATIC,
                                   _("Authorization is required to obtain access to this web site.\nPlease enter a "
                                     "username and password below, then click OK\nto proceed."));
    boxSizer->Add(promptLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxRIGHT | wxLEFT, 20);
    boxSizer->Add(5, 5, 0, wxALL, 5);

    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->AddGrowableCol(1);
    boxSizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM | wxRIGHT | wxLEFT, 20);
    grid->Add(new wxStaticText(box, wxID_STATIC, _("Username:")), 0,
              wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxRIGHT, 5);
    userField = new wxTextCtrl(box, kUserId, wxString(), wxDefaultPosition, wxSize(150, -1));
    grid->Add(userField, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxStaticText(box, wxID_STATIC, _("Password:"), wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE),
              0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxTOP | wxRIGHT, 5);
    passwordField = new wxTextCtrl(box, kPasswordId, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    grid->Add(passwordField, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(buttons, 0, wxALIGN_RIGHT | wxBOTTOM | wxRIGHT | wxLEFT, 5);
    auto* ok = new wxButton(this, kOkId, _("OK"));
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxRIGHT | wxLEFT, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM | wxRIGHT | wxLEFT,
                 5);
    // Enter in either field presses OK.
    ok->SetDefault();

    // Escape presses Cancel; the close box ends as Cancel too.
    SetEscapeId(kCancelId);
    // The texts are copied before the dialog ends because GetUserName and GetPassword read the
    // members, not the fields. Until OK is pressed, both members stay empty.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            userName = userField->GetValue();
            password = passwordField->GetValue();
            EndWith(wxID_OK);
        },
        kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_CANCEL); }, kCancelId);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(wxID_CANCEL); });

    // A null engine gives an empty user name in both modes.
    const wxString ftpUser = engine ? engine->GetFTPUser() : wxString();
    if (mode) {
        promptLabel->SetLabel("Please enter the password for this FTP account,\nthen click OK to proceed.");
        userField->ChangeValue(ftpUser);
        // The field is read-only but is still read on OK, so an FTP login comes back with the
        // engine's user name beside the typed password.
        userField->SetEditable(false);
        userField->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        // Empty: the dialog is asked for because the server refused the password the engine
        // has, and no dialog ever shows a password it did not get from the user.
        passwordField->SetFocus();
    } else {
        // No password here: a pre-filled FTP password would go with one OK to any typed web address.
        userField->ChangeValue(ftpUser);
        // In the web mode the engine's name is only a starting value: the user can edit it, and
        // the shower replaces it when the form brings a name of its own.
        userField->SetFocus();
    }
}

void CHTTPAuthDlg::EndWith(int code)
{
    // Cleared here, in the one place every handler goes through, so that a cancel cannot leave a
    // login behind in the members.
    if (code != wxID_OK) {
        userName.clear();
        password.clear();
    }
    // EndModal is valid only while ShowModal runs. Otherwise the code is just stored for
    // GetReturnCode, and the window is neither hidden nor destroyed.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

void RegisterLoginDialog(wxWindow* parent, CInstaller* engine, CPackage* package)
{
    // The three pointers are kept as they are, so the objects must outlive every showing of this
    // form. Registering again is how a different parent, engine or package is put in place.
    dialogs::SetFormShower("login", [parent, engine, package](dialogs::Form& form) {
        // Any value other than "ftp", an empty one included, means the web login.
        const bool ftpMode = form.Value("mode") == "ftp";
        CHTTPAuthDlg dialog(parent, engine, package, ftpMode);
        // In the FTP mode the user is the engine's, read-only.
        if (!ftpMode && !form.Value("user").empty())
            dialog.GetUserField()->ChangeValue(form.Value("user"));
        const bool ok = dialog.ShowModal() == wxID_OK;
        // Written on both ways out. After a cancel the getters are empty, so the user name that
        // the form came in with is wiped as well.
        form.Field("user").value = dialog.GetUserName();
        form.Field("password").value = dialog.GetPassword();
        return ok ? dialogs::Answer::Ok : dialogs::Answer::Cancel;
    });
}

bool AskLogin(bool ftpMode, const wxString& caption, wxString& user, wxString& password)
{
    dialogs::Form form;
    form.kind = "login";
    form.caption = caption;
    // The shower compares this text with "ftp", so the two spellings must stay the same.
    form.Field("mode").value = ftpMode ? "ftp" : "web";
    form.Field("user").value = user;
    form.Field("password").secret = true;
    const bool ok = dialogs::AskForm(form) == dialogs::Answer::Ok;
    // The user name is cleared on failure too: a caller that wants to ask again with the same name
    // must keep its own copy.
    user = ok ? form.Value("user") : wxString();
    password = ok ? form.Value("password") : wxString();
    return ok;
}
