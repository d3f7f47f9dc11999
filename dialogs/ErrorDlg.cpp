#include "dialogs/ErrorDlg.h"
#include "dialogs/IconResource.h"
#include "dialogs/LabelWidth.h"

#include "engine/Installer.h"
#include "platform/BoxText.h"
#include "platform/FormSeam.h"
#include "records/RunLog.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Messages carry their own line breaks; a long line of a server's answer is broken here so
// the dialog stays on the screen.
constexpr int kWrapWidth = 520;
// What lies around the label across the dialog: the borders of the row, the column and the
// label itself (5, 10 and 5 on each side), and room for the frame a window manager draws.
constexpr int kAroundLabel = 2 * (5 + 10 + 5) + 40;

// The width the message's lines may take: kWrapWidth, or less on a narrow screen.
int MessageWidth()
{
    const int room = wxGetClientDisplayRect().GetWidth() - kAroundLabel;
    return std::max(100, std::min(kWrapWidth, room));
}

}  // namespace

CErrorDlg::CErrorDlg(wxWindow* parent, CInstaller* engineIn, bool offerIn, bool allowRetryIn,
                     const wxString& messageIn, int contextIn, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style)
    : sendLog(offerIn), offer(offerIn), allowRetry(allowRetryIn), message(messageIn), context(contextIn),
      engine(engineIn)
{
    Create(parent, 10075, caption, pos, size, style);
}

bool CErrorDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // The size asked for is only where it starts: never smaller than the contents. The sizer
    // measures the client area; a window's size also holds the frame that a window manager
    // draws, and a dialog sized by it comes out short by the frame, which the growable text
    // row pays for, its last lines cut.
    const wxSize needed = GetSizer()->GetMinSize();
    SetMinClientSize(needed);
    wxSize client = GetClientSize();
    client.IncTo(needed);
    SetClientSize(client);
    Centre(wxBOTH);
    return true;
}

void CErrorDlg::CreateControls()
{
    topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(row, 1, wxGROW | wxALL, 5);
    messageColumn = new wxBoxSizer(wxVERTICAL);
    row->Add(messageColumn, 1, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    messageLabel = new wxStaticText(this, wxID_STATIC, _("Error Text"));
    messageColumn->Add(messageLabel, 0, wxGROW | wxLEFT | wxRIGHT | wxTOP, 5);

    sendLogBox = new wxCheckBox(this, kSendLogId, _("Send log of error (no sensitive information transferred)"));
    sendLogBox->SetValue(true);
    topSizer->Add(sendLogBox, 0, wxLEFT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(buttons, 0, wxGROW | wxALL, 5);
    viewLogButton = new wxButton(this, kViewLogId, _("View Log"));
    buttons->Add(viewLogButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    okButton = new wxButton(this, kOkId, _("OK"));
    buttons->Add(okButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cancelButton = new wxButton(this, kCancelId, _("Cancel"));
    buttons->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Broken into lines here, by the label's own measure, at the width the label will have:
    // its best size is then the room the text takes, and the window system has nothing left
    // to wrap again. A long path or address breaks after its "/". An "&" in the message is a
    // character, not a mnemonic.
    messageLabel->SetLabelText(dialogs::WrapText(message, MessageWidth(), dialogs::LabelLineWidth(messageLabel)));
    sendLog = offer;
    if (!offer) {
        sendLogBox->SetValue(false);
        sendLogBox->Hide();
        viewLogButton->Hide();
    }
    if (allowRetry)
        okButton->SetLabel("Retry");  // the same in every language
    else
        cancelButton->Hide();
    okButton->SetDefault();
    okButton->SetFocus();

    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (engine && engine->GetRunLog())
                engine->GetRunLog()->View();
        },
        kViewLogId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_OK); }, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(wxID_CANCEL); }, kCancelId);
    // Also without a Cancel button (no retry), the close box and Escape end the dialog.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(wxID_CANCEL); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
            EndWith(wxID_CANCEL);
        else
            event.Skip();
    });
    SetIcon(dialogs::LoadIconResource("DRIVER"));
}

void CErrorDlg::EndWith(int code)
{
    sendLog = offer && sendLogBox->GetValue();
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

void RegisterErrorDialog(wxWindow* parent, CInstaller* engine)
{
    dialogs::SetFormShower("error", [parent, engine](dialogs::Form& form) {
        const bool offer = form.Value("offer") == "yes";
        long context = -1;
        form.Value("context").ToLong(&context);
        CErrorDlg dialog(parent, engine, offer, form.Value("retry") == "yes", form.Value("message"),
                         static_cast<int>(context), form.caption);
        const int code = dialog.ShowModal();
        form.Field("send-log").value = dialog.GetSendLog() ? "yes" : "no";
        return code == wxID_OK ? dialogs::Answer::Ok : dialogs::Answer::Cancel;
    });
}
