#include "platform/BoxText.h"

namespace dialogs {

namespace {

bool IsBlank(wxUniChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One run without blanks, broken into lines.
wxString BreakRun(const wxString& run, size_t limit)
{
    wxString out;
    size_t at = 0;
    while (run.length() - at > limit) {
        size_t cut = limit;
        for (size_t i = limit; i > limit / 2; --i) {
            const wxUniChar c = run[at + i - 1];
            if (c == '/' || c == '\\') {
                cut = i;
                break;
            }
        }
        out += run.Mid(at, cut) + "\n";
        at += cut;
    }
    return out + run.Mid(at);
}

}  // namespace

wxString BreakLongRuns(const wxString& text, size_t limit)
{
    if (limit == 0)
        return text;
    wxString out;
    wxString run;
    for (wxUniChar c : text) {
        if (IsBlank(c)) {
            out += BreakRun(run, limit);
            run.clear();
            out += c;
        } else {
            run += c;
        }
    }
    return out + BreakRun(run, limit);
}

}  // namespace dialogs
