#pragma once
// The small dialog of the FTP folder browser's Make New Folder: it names the parent folder and
// asks for the new folder's name. OK keeps the dialog open with a box until the stripped name
// passes IsValidFTPFolderName. The browser opens it through AskNewFTPFolder, which goes
// through the form seam (form "new-ftp-folder", fields "parent" and "name"), so a test or an
// unattended run answers it.
#include <wx/dialog.h>
#include <wx/string.h>

class wxStaticText;
class wxTextCtrl;

class CFTPBrowserNewDlg : public wxDialog {
public:
    static constexpr int kDialogId = 10081;
    static constexpr int kNameId = 10082;
    static constexpr int kOkId = 10000;
    static constexpr int kCancelId = 10001;

    CFTPBrowserNewDlg(const wxString& initialName, const wxString& parentPath, wxWindow* parent,
                      wxWindowID id = kDialogId, const wxString& caption = wxString(),
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                      long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // After OK: the stripped name; before, the initial one.
    wxString GetFolderName() const { return folderName; }
    wxString GetParentPath() const { return parentPath; }
    wxStaticText* GetParentLabel() const { return parentLabel; }
    wxTextCtrl* GetNameField() const { return nameField; }

private:
    void OnOkClick(wxCommandEvent& event);

    wxString folderName;
    wxString parentPath;
    wxStaticText* parentLabel = nullptr;
    wxTextCtrl* nameField = nullptr;
};

// The text of the box that refuses a name (shown as it stands, with the caption "Setup").
extern const char* const kInvalidFTPFolderNameText;

// Asks for the name of a new folder in parentPath. True when the user chose OK with a valid
// name, which is then in name (stripped); false leaves name as it was. A name scripted for an
// unattended run is held to the same rule: an invalid one shows the refusal box and counts as
// Cancel.
bool AskNewFTPFolder(const wxString& parentPath, wxString& name);
// Registers the dialog with the form seam; the browser calls this when it is built (a test may
// put its own answer in its place afterwards).
void RegisterNewFTPFolderDialog();
