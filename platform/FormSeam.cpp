/*
 * Answers a form either from the environment or through the function registered for its kind. In
 * log mode AskForm fills the fields from variables and passes LogLine to LogScriptedAnswer, which
 * picks the answer and appends the line. Otherwise it looks up the shower and lets it fill the
 * form.
 */
#include "platform/FormSeam.h"

#include "platform/Utf8.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace dialogs {

namespace {

std::mutex g_showersLock;
// Built on first use, so a registration made during static initialisation finds a ready map.
// Callers hold g_showersLock.
std::map<std::string, FormShower>& Showers()
{
    static std::map<std::string, FormShower> showers;
    return showers;
}

std::string LogLine(const Form& form, Answer answer)
{
    std::string line = "{\"form\":" + JsonText(form.kind) + ",\"caption\":" + JsonText(ToUtf8(form.caption)) +
                       ",\"fields\":{";
    bool first = true;
    for (const FormField& f : form.fields) {
        // An empty secret stays empty in the log, which shows whether one was entered without
        // showing its value.
        const std::string value = f.secret ? (f.value.empty() ? "" : "***") : ToUtf8(f.value);
        line += std::string(first ? "" : ",") + JsonText(f.name) + ":" + JsonText(value);
        first = false;
    }
    line += "},\"buttons\":[";
    first = true;
    for (Answer a : AnswersOf(form.buttons)) {
        line += std::string(first ? "" : ",") + "\"" + AnswerWord(a) + "\"";
        first = false;
    }
    return line + "],\"answer\":\"" + AnswerWord(answer) + "\"}\n";
}

}  // namespace

FormField& Form::Field(const std::string& name)
{
    for (FormField& f : fields)
        if (f.name == name)
            return f;
    // Adding a field may move the vector's storage, so references from earlier Field calls are not
    // valid after this.
    fields.push_back(FormField{name, wxString(), false});
    return fields.back();
}

wxString Form::Value(const std::string& name) const
{
    for (const FormField& f : fields)
        if (f.name == name)
            return f.value;
    return wxString();
}

std::string FormFieldVariable(const std::string& kind, const std::string& field)
{
    // For example, kind "package-folder" and field "path" give INSTALLER_FORM_PACKAGE_FOLDER_PATH.
    std::string name = "INSTALLER_FORM_" + kind + "_" + field;
    for (char& c : name)
        c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

void SetFormShower(const std::string& kind, FormShower shower)
{
    std::lock_guard<std::mutex> guard(g_showersLock);
    if (shower)
        Showers()[kind] = std::move(shower);
    else
        Showers().erase(kind);
}

Answer AskForm(Form& form)
{
    if (const char* logPath = std::getenv("INSTALLER_DIALOG_LOG"); logPath && *logPath) {
        // Only fields already in the form are looked up. A variable set to an empty string clears
        // the field, while an unset one leaves its value.
        for (FormField& f : form.fields)
            if (const char* value = std::getenv(FormFieldVariable(form.kind, f.name).c_str()))
                f.value = FromUtf8(value);
        return LogScriptedAnswer(form.buttons, form.defaultAnswer,
                                 [&form](Answer answer) { return LogLine(form, answer); });
    }
    FormShower shower;
    {
        // The shower is copied out and called after the lock is released, so it can open another
        // form or change the registrations.
        std::lock_guard<std::mutex> guard(g_showersLock);
        const auto found = Showers().find(form.kind);
        if (found != Showers().end())
            shower = found->second;
    }
    return shower ? shower(form) : form.defaultAnswer;
}

}  // namespace dialogs
