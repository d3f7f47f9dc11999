#pragma once
// The small modal dialog that asks for the name of the package folder the installer creates
// inside the chosen folder. OK keeps the dialog open until the name passes
// ValidatePackageFolderName. The local folder page and the FTP account page open it through
// AskPackageFolder, which goes through the dialog seam (form "package-folder", field "name"),
// so an unattended run can answer it.
#include <wx/dialog.h>
#include <wx/string.h>

class wxTextCtrl;

class Package_Folder_Dialog : public wxDialog {
public:
    Package_Folder_Dialog() = default;
    Package_Folder_Dialog(const wxString& folderName, wxWindow* parent, wxWindowID id = 10085,
                          const wxString& caption = wxString(), const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxSize(300, 150), long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // After OK: the trimmed and normalised name.
    wxString GetFolderName() const { return folderName; }
    wxTextCtrl* GetNameField() const { return nameField; }

private:
    void OnOkClick(wxCommandEvent& event);

    wxString folderName;
    wxTextCtrl* nameField = nullptr;
};

// Asks for the package folder name, starting from name. True when the user chose OK with a
// valid name, which then replaces name (normalised); false leaves name as it was. A name
// scripted for an unattended run is held to the same rule: an invalid one shows the
// "Validation Error" box and counts as Cancel.
bool AskPackageFolder(wxString& name);
// Registers the dialog with the dialog seam; the pages that open it call this when they are
// built (a test may put its own answer in its place afterwards).
void RegisterPackageFolderDialog();
