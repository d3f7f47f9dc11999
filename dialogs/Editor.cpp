#include "dialogs/Editor.h"

#include "dialogs/ConfiguratorRules.h"
#include "platform/FormSeam.h"

#include <climits>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(CEditor, wxDialog);

CEditor::CEditor() = default;

CEditor::CEditor(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                 long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool CEditor::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption.empty() ? _("Editor") : caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CEditor::CreateControls()
{
    auto* topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);

    textControl = new wxTextCtrl(this, kTextId, wxString(), wxDefaultPosition, wxSize(100, 50),
                                 wxTE_MULTILINE | wxTE_RICH2);
    // The system's fixed-width font; this toolkit answers that request with its proportional
    // one, so a fixed-width font of the same size takes its place there.
    wxFont font = wxSystemSettings::GetFont(wxSYS_ANSI_FIXED_FONT);
    if (!font.IsOk() || !font.IsFixedWidth())
        font = wxFont(wxFontInfo(font.IsOk() ? font.GetPointSize() : 10).Family(wxFONTFAMILY_TELETYPE));
    textControl->SetFont(font);
    // A multi-line control of this toolkit has no length limit to lift (asking for one is an
    // error there); elsewhere lift it to the largest.
#ifndef __WXGTK__
    textControl->SetMaxLength(INT_MAX);
#endif
    topSizer->Add(textControl, 1, wxGROW | wxTOP | wxRIGHT | wxLEFT, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    auto* ok = new wxButton(this, kOkId, _("OK"));
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Typing goes into the text: the editor is opened to edit it.
    textControl->SetFocus();

    // Escape and the close box are Cancel.
    SetEscapeId(kCancelId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, kCancelId);
}

void CEditor::SetText(const wxString& text)
{
    original = text;
    textControl->ChangeValue(text);
    shownOriginal = textControl->GetValue();
    textControl->SetInsertionPoint(0);
}

wxString CEditor::GetText() const { return configtool::EditedText(original, shownOriginal, textControl->GetValue()); }

void RegisterEditorDialog(wxWindow* parent)
{
    if (!parent) {
        dialogs::SetFormShower("editor", {});
        return;
    }
    dialogs::SetFormShower("editor", [parent](dialogs::Form& form) {
        // The caption names the file being edited.
        const wxString name = form.Value("name");
        CEditor editor(parent, CEditor::kDialogId, name.empty() ? form.caption : form.caption + " - " + name);
        editor.SetText(form.Value("text"));
        if (editor.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        form.Field("text").value = editor.GetText();
        return dialogs::Answer::Ok;
    });
}

bool AskEdit(const wxString& name, wxString& text)
{
    dialogs::Form form;
    form.kind = "editor";
    form.caption = _("Editor");
    form.Field("name").value = name;
    dialogs::FormField& field = form.Field("text");
    field.value = text;
    field.secret = true;
    if (dialogs::AskForm(form) != dialogs::Answer::Ok)
        return false;
    text = form.Value("text");
    return true;
}
