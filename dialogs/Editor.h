#pragma once
// The configuration tool's text editor: one configuration file's text in a large fixed-width
// text control, with OK and Cancel. The tool opens it through the form seam (form "editor",
// RegisterEditorDialog), so a test or an unattended run answers it. What it hands back keeps
// the text exactly as loaded when the user changed nothing (configtool::EditedText).
#include <wx/dialog.h>
#include <wx/string.h>

class wxTextCtrl;

class CEditor : public wxDialog {
public:
    static constexpr int kDialogId = 10069;
    static constexpr int kTextId = 10070;
    static constexpr int kOkId = 10071;
    static constexpr int kCancelId = 10072;

    CEditor();
    CEditor(wxWindow* parent, wxWindowID id = kDialogId, const wxString& caption = wxString(),
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(800, 500),
            long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN);
    // Not fitted to its sizer: the dialog keeps the size asked for. An empty caption is the
    // translated "Editor".
    bool Create(wxWindow* parent, wxWindowID id = kDialogId, const wxString& caption = wxString(),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(800, 500),
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN);
    void CreateControls();

    // The text to edit; the control shows it as it is.
    void SetText(const wxString& text);
    // The text as the user left it: the loaded text itself when nothing was changed.
    wxString GetText() const;

    wxTextCtrl* GetTextControl() const { return textControl; }

private:
    wxTextCtrl* textControl = nullptr;
    wxString original;
    wxString shownOriginal;  // what the control held right after loading the text

    wxDECLARE_DYNAMIC_CLASS(CEditor);
};

// Shows CEditor for the form "editor", owned by parent: field "name", the file's name, for the
// log; secret field "text", the file's text (a configuration file may hold passwords, so it is
// never logged), which holds the edited text after OK; answers Ok for OK, Cancel otherwise.
// With an empty parent the shower is removed.
void RegisterEditorDialog(wxWindow* parent);

// Asks for the edit of a file's text through the form seam; true on OK, with text replaced by
// the edited text.
bool AskEdit(const wxString& name, wxString& text);
