#include "platform/BoxText.h"

#include <vector>

namespace dialogs {

namespace {

bool IsBlank(wxUniChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsSeparator(wxUniChar c) { return c == '/' || c == '\\'; }

// One run without blanks, broken into lines.
wxString BreakRun(const wxString& run, size_t limit)
{
    wxString out;
    size_t at = 0;
    while (run.length() - at > limit) {
        size_t cut = limit;
        for (size_t i = limit; i > limit / 2; --i) {
            const wxUniChar c = run[at + i - 1];
            if (IsSeparator(c)) {
                cut = i;
                break;
            }
        }
        out += run.Mid(at, cut) + "\n";
        at += cut;
    }
    return out + run.Mid(at);
}

// Fills lines no wider than the width, one piece at a time.
class Lines {
public:
    Lines(int width, const LineWidth& measure) : width(width), measure(measure) {}

    bool Fits(const wxString& text) const { return measure(text) <= width; }

    // A word of prose after the blanks sep: on this line when it fits, else on the next; one
    // too wide for any line is broken as a path.
    void Word(const wxString& sep, const wxString& word)
    {
        if (Fits(line + sep + word))
            line += sep + word;
        else if (!line.empty() && Fits(word)) {
            EndLine();
            line = word;
        } else
            Path(word, sep);
    }

    // A path's levels (each up to and with its "/"), the first after sep.
    void Path(const wxString& path, const wxString& sep)
    {
        wxString level = sep;
        bool first = true;
        auto place = [this, &first](const wxString& text) {
            // The first level may go on the line of the prose before it (a blank is a place to
            // break); later levels follow the one before them unless the line is full.
            if (Fits(line + text))
                line += text;
            else if (!Fits(text) || measure(line) < width * 2 / 3)
                Split(text);
            else {
                EndLine();
                wxString rest = text;
                if (first)
                    rest.Trim(false);  // the blanks before the path stay at the break
                line = rest;
            }
            first = false;
        };
        for (const wxUniChar c : path) {
            level += c;
            if (IsSeparator(c)) {
                place(level);
                level.clear();
            }
        }
        if (!level.empty())
            place(level);
    }

    // The text's own line end.
    void Break() { EndLine(); }

    wxString Finish()
    {
        EndLine();
        wxString out;
        for (size_t i = 0; i < lines.size(); ++i)
            out << (i ? "\n" : "") << lines[i];
        return out;
    }

private:
    // Appends text to the line, breaking it between characters where it does not fit.
    void Split(wxString text)
    {
        while (!text.empty()) {
            if (Fits(line + text)) {
                line += text;
                return;
            }
            size_t low = 0, high = text.length();
            while (low < high) {
                const size_t mid = (low + high + 1) / 2;
                if (Fits(line + text.Left(mid)))
                    low = mid;
                else
                    high = mid - 1;
            }
            if (low == 0 && line.empty())
                low = 1;  // a character wider than the line still goes somewhere
            line += text.Left(low);
            text = text.Mid(low);
            if (!text.empty())
                EndLine();
        }
    }

    void EndLine()
    {
        lines.push_back(line);
        line.clear();
    }

    int width;
    const LineWidth& measure;
    wxString line;
    std::vector<wxString> lines;
};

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

wxString WrapPath(const wxString& path, int width, const LineWidth& measure)
{
    Lines lines(width, measure);
    lines.Path(path, wxString());
    return lines.Finish();
}

wxString WrapText(const wxString& text, int width, const LineWidth& measure)
{
    Lines lines(width, measure);
    wxString sep;
    wxString word;
    auto flush = [&] {
        if (!word.empty())
            lines.Word(sep, word);
        sep.clear();
        word.clear();
    };
    for (const wxUniChar c : text) {
        if (c == '\n') {
            flush();
            lines.Break();
        } else if (c == '\r') {
            continue;
        } else if (c == ' ' || c == '\t') {
            if (!word.empty())
                flush();
            sep += c;
        } else {
            word += c;
        }
    }
    flush();
    return lines.Finish();
}

}  // namespace dialogs
