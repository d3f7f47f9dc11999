#pragma once
// The login dialog, in one of two modes: the web server's login (the web server answered a test
// request with 401; a user name and password for the web site) or the FTP password (the FTP
// server refused the stored login; the FTP user is shown read-only and only its password is
// asked). Callers open it through the form seam (form "login") with AskLogin, so a test or an
// unattended run answers it; RegisterLoginDialog puts this window behind that form.
#include <wx/dialog.h>
#include <wx/string.h>

class CInstaller;
class CPackage;
class wxStaticText;
class wxTextCtrl;

class CHTTPAuthDlg : public wxDialog {
public:
    static constexpr int kDialogId = 10022;
    static constexpr int kUserId = 10023;
    static constexpr int kPasswordId = 10080;
    static constexpr int kOkId = 10000;
    static constexpr int kCancelId = 10001;

    // mode: false for the web server's login, true for the FTP password. The caption is the
    // package's name followed by " Setup", whatever caption says.
    CHTTPAuthDlg(wxWindow* parent, CInstaller* engine, CPackage* package, bool mode, wxWindowID id = kDialogId,
                 const wxString& caption = wxString(), const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxSize(400, 300),
                 long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // After OK: the fields' texts; empty after every other way out.
    wxString GetUserName() const { return userName; }
    wxString GetPassword() const { return password; }
    bool IsFTPMode() const { return mode; }

    wxStaticText* GetPromptLabel() const { return promptLabel; }
    wxTextCtrl* GetUserField() const { return userField; }
    wxTextCtrl* GetPasswordField() const { return passwordField; }

private:
    void EndWith(int code);

    bool mode;
    wxString userName;
    wxString password;
    wxStaticText* promptLabel = nullptr;
    wxTextCtrl* userField = nullptr;
    wxTextCtrl* passwordField = nullptr;
    CInstaller* engine;
    CPackage* package;
};

// Shows CHTTPAuthDlg for the form "login" (field "mode", "web" or "ftp"; field "user", which
// starts the user field in the web mode; the secret field "password", which never starts the
// password field; both hold the texts after OK; answers Ok for OK, Cancel otherwise), owned by
// parent, with the FTP user taken from engine. MyWizard registers it when it is built.
void RegisterLoginDialog(wxWindow* parent, CInstaller* engine, CPackage* package);

// Asks for a login through the form seam: the FTP password (ftpMode) or the web server's login.
// user goes in as the name the user field starts with (the FTP user) and comes back as typed;
// password comes back as typed. Returns true on OK; on any other answer both come back empty.
bool AskLogin(bool ftpMode, const wxString& caption, wxString& user, wxString& password);
