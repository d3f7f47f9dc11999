#pragma once
// The program's own dialogs (login, error, contact details, package folder, new FTP folder,
// editor, the local folder page's folder picker, the FTP folder browser) go through here, as
// the message boxes go through the dialog seam, so a test or an unattended run answers them.
//
// A dialog is described as a form: its kind, caption, fields and buttons. The window that
// builds a kind of dialog registers how to show it; AskForm shows it and returns the answer
// with the fields as the user left them.
//
// With INSTALLER_DIALOG_LOG set no dialog is shown: each form is appended to that file as a
// JSON line {"form","caption","fields":{name:value},"buttons","answer"} (a secret field's value
// is written as "***" when not empty, never as it is), the answer is the next word of
// INSTALLER_DIALOG_ANSWERS (shared, in order, with the boxes), and a field takes the value of
// INSTALLER_FORM_<KIND>_<FIELD> when that variable is set (upper case, "-" as "_"; for example
// INSTALLER_FORM_LOGIN_USER).
#include "platform/DialogSeam.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/string.h>

namespace dialogs {

struct FormField {
    std::string name;
    wxString value;
    bool secret = false;  // a password: never logged
};

struct Form {
    std::string kind;  // "login", "error", "contact", "package-folder", "new-ftp-folder", "editor",
                       // "folder-picker", "ftp-browser"
    wxString caption;
    std::vector<FormField> fields;
    Buttons buttons = Buttons::OkCancel;
    Answer defaultAnswer = Answer::Cancel;

    // The field of that name (added empty when missing).
    FormField& Field(const std::string& name);
    wxString Value(const std::string& name) const;
};

// Shows one kind of dialog modally on the window thread, fills the form's fields from it and
// returns the button the user chose.
using FormShower = std::function<Answer(Form& form)>;

// Registers (or, with an empty function, removes) how a kind of dialog is shown.
void SetFormShower(const std::string& kind, FormShower shower);

// Shows the form (window thread only). Outside the log mode, a kind without a registered
// shower answers its default and leaves the fields as they are.
Answer AskForm(Form& form);

// The environment variable that fills a field in the log mode.
std::string FormFieldVariable(const std::string& kind, const std::string& field);

}  // namespace dialogs
