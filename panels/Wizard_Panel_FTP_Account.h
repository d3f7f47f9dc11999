#pragma once
// Layout of the FTP account page: its header strip, the FTP login fields, the install
// location with the package folder's intro and Change button, the folder field with its
// Browse button, and the status line through which the page reports what it does. The page
// reads and writes the controls; the panel's own behaviour is its two buttons, which reach
// the engine through the page (CFTPAccountPanelHost).
#include <optional>
#include <wx/panel.h>
#include <wx/string.h>

class CRunLog;
class Wizard_Intro_Panel;
class wxBoxSizer;
class wxButton;
class wxCommandEvent;
class wxStaticText;
class wxTextCtrl;

// Implemented by the page that holds the panel: what the panel's buttons need from the engine.
class CFTPAccountPanelHost {
public:
    virtual ~CFTPAccountPanelHost() = default;
    // The caption of the program's message boxes.
    virtual wxString GetDialogTitle() const = 0;
    virtual wxString GetPackageFolder() const = 0;
    virtual void SetPackageFolder(const wxString& name) = 0;
    // The port the engine holds (used when the port field holds no valid port).
    virtual int GetStoredFTPPort() const = 0;
    // The package folder name may have changed: the intro text and folder label follow it.
    virtual void UpdateFolderTexts() = 0;
    // The run log that the FTP folder browser writes its connection lines to (null: none).
    virtual CRunLog* GetRunLog() const { return nullptr; }
};

// What the FTP folder browser is opened with: the account as typed (the password as it
// stands) and where it starts.
struct FTPBrowseRequest {
    wxString host;
    wxString user;
    wxString password;
    int port = 21;
    wxString startPath = "/";
};

class Wizard_Panel_FTP_Account : public wxPanel {
public:
    static constexpr int kHostId = 10000;
    static constexpr int kChangeId = 10001;
    static constexpr int kUserId = 10002;
    static constexpr int kPasswordId = 10003;
    static constexpr int kFolderId = 10004;
    static constexpr int kPortId = 10005;
    static constexpr int kHeaderId = 10009;
    static constexpr int kInnerId = 10010;
    static constexpr int kBrowseId = 10083;

    Wizard_Panel_FTP_Account() = default;
    // The host is the parent when it implements CFTPAccountPanelHost; SetHost replaces it.
    Wizard_Panel_FTP_Account(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                             const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();
    static bool ShowToolTips() { return true; }
    void SetHost(CFTPAccountPanelHost* newHost) { host = newHost; }

    // What Browse opens the browser with: user, password and host from the fields (user and
    // host trimmed, the password as typed), the port from its field when that holds a valid
    // one, else the engine's.
    FTPBrowseRequest BrowseRequest() const;
    // Fills the folder field with a folder as the server names it (relative to the account's
    // home folder), shown in a form that loses nothing; GetFolder gives that folder back
    // exactly while the field still shows it.
    void SetFolder(const wxString& folder);
    // The install folder as stored (see wizard::StoredFTPFolder).
    wxString GetFolder() const;

    Wizard_Intro_Panel* header = nullptr;
    wxTextCtrl* hostField = nullptr;
    wxTextCtrl* portField = nullptr;
    wxTextCtrl* userField = nullptr;
    wxTextCtrl* passwordField = nullptr;
    wxBoxSizer* introRow = nullptr;
    wxStaticText* introText = nullptr;
    wxButton* changeButton = nullptr;
    wxStaticText* folderLabel = nullptr;
    wxBoxSizer* folderRow = nullptr;
    wxTextCtrl* folderField = nullptr;
    wxButton* browseButton = nullptr;
    wxStaticText* status = nullptr;

private:
    void OnButtonChangeClick(wxCommandEvent& event);
    void OnButtonBrowseClick(wxCommandEvent& event);
    // Opens the FTP folder browser on the account; the folder chosen with OK (as the browser
    // names it, from "/"), nothing otherwise.
    std::optional<wxString> BrowseFTPFolder(const FTPBrowseRequest& request);
    void Warn(const wxString& text);

    CFTPAccountPanelHost* host = nullptr;
    wxString exactFolder;  // the folder last put into the field, as the server names it
    wxString shownFolder;  // how the field showed it
};
