#pragma once
// The error dialog: a worker's error or question in a window of its own, with the offer to send
// the run log (a check box and View Log) and, when the task may try again, Retry and Cancel.
// MyWizard::ShowError opens it through the form seam (form "error"), so a test or an
// unattended run answers it; RegisterErrorDialog puts this window behind that form.
#include <wx/dialog.h>
#include <wx/string.h>

class CInstaller;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxStaticText;

class CErrorDlg : public wxDialog {
public:
    static constexpr int kViewLogId = 10076;
    static constexpr int kOkId = 10077;
    static constexpr int kSendLogId = 10078;
    static constexpr int kCancelId = 10079;

    CErrorDlg(wxWindow* parent, CInstaller* engine, bool offer, bool allowRetry, const wxString& message, int context,
              const wxString& caption, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 100),
              long style = wxDEFAULT_DIALOG_STYLE);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // After the dialog ended: the check box's state at that moment (false without the offer).
    bool GetSendLog() const { return sendLog; }
    int GetContext() const { return context; }

    wxStaticText* GetMessageLabel() const { return messageLabel; }
    wxCheckBox* GetSendLogBox() const { return sendLogBox; }
    wxButton* GetViewLogButton() const { return viewLogButton; }
    wxButton* GetOkButton() const { return okButton; }
    wxButton* GetCancelButton() const { return cancelButton; }

private:
    // Every way out keeps the check box's state; the close box and Escape end as Cancel.
    void EndWith(int code);

    bool sendLog;
    bool offer;
    bool allowRetry;
    wxString message;
    int context;
    wxBoxSizer* topSizer = nullptr;
    wxBoxSizer* messageColumn = nullptr;
    wxStaticText* messageLabel = nullptr;
    wxCheckBox* sendLogBox = nullptr;
    wxButton* viewLogButton = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    CInstaller* engine;
};

// Shows CErrorDlg for the form "error" (fields "message", "context", and "offer", "retry" and
// "send-log", each "yes" or "no"; answers Ok for OK or Retry, Cancel otherwise), owned by parent, with View Log
// reading engine's run log. MyWizard registers it when it is built.
void RegisterErrorDialog(wxWindow* parent, CInstaller* engine);
