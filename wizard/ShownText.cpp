#include "wizard/ShownText.h"

#include <algorithm>

namespace wizard {

const wxChar* const kElision = wxS("...");

namespace {

// A run of text that is never broken unless it is too long for a line of its own, and what
// stands before it: the blanks that a break there drops, and whether a break may come there.
struct Segment {
    enum class Kind { Word, Break } kind = Kind::Word;
    wxString text;
    wxString sep;
    bool breakBefore = false;
    bool path = false;  // a level of a path (with its "/")
};

std::vector<Segment> Segments(const std::vector<ShownPiece>& pieces)
{
    std::vector<Segment> out;
    Segment current;
    bool inWord = false;
    wxString pendingSep;
    bool pendingBreak = false;
    auto finish = [&] {
        if (inWord)
            out.push_back(current);
        inWord = false;
    };
    for (const ShownPiece& piece : pieces) {
        for (const wxUniChar c : piece.text) {
            if (c == '\n') {
                finish();
                Segment hard;
                hard.kind = Segment::Kind::Break;
                hard.sep = pendingSep;  // blanks before a line end stay where they were
                out.push_back(hard);
                pendingSep.clear();
                pendingBreak = false;
                continue;
            }
            if (!piece.path && (c == ' ' || c == '\t')) {
                finish();
                pendingSep += c;
                pendingBreak = true;
                continue;
            }
            if (!inWord) {
                // Text that follows a word with no place to break between them joins it:
                // "'" before a path, or the prose right after a path's last "/".
                if (!pendingBreak && pendingSep.empty() && !out.empty() && out.back().kind == Segment::Kind::Word) {
                    current = out.back();
                    out.pop_back();
                } else {
                    current = Segment();
                    current.sep = pendingSep;
                    current.breakBefore = pendingBreak;
                    current.path = piece.path;
                }
                pendingSep.clear();
                pendingBreak = false;
                inWord = true;
            }
            current.text += c;
            if (piece.path && c == '/') {
                finish();
                pendingBreak = true;
            }
        }
    }
    finish();
    if (!pendingSep.empty()) {
        Segment tail;
        tail.sep = pendingSep;
        out.push_back(tail);
    }
    return out;
}

class LineBuilder {
public:
    LineBuilder(int width, const TextWidth& measure) : width(width), measure(measure) {}

    bool Fits(const wxString& text) const { return measure(text) <= width; }

    // Appends text to the current line, breaking it between characters where it does not fit.
    void AppendSplitting(wxString text)
    {
        while (!text.empty()) {
            if (Fits(line + text)) {
                line += text;
                return;
            }
            // The longest start of text that fits after what the line holds.
            size_t low = 0, high = text.length();
            while (low < high) {
                const size_t mid = (low + high + 1) / 2;
                if (Fits(line + text.Left(mid)))
                    low = mid;
                else
                    high = mid - 1;
            }
            if (low == 0 && line.empty())
                low = 1;  // a single character wider than the line still goes somewhere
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

    void Place(const Segment& s)
    {
        if (s.kind == Segment::Kind::Break) {
            line += s.sep;
            EndLine();
            return;
        }
        if (!s.breakBefore) {
            AppendSplitting(s.sep + s.text);
            return;
        }
        if (Fits(line + s.sep + s.text))
            line += s.sep + s.text;
        else if (!Fits(s.text) || (s.path && measure(line) < width * 2 / 3))
            // Too long for any line, or a path's level that would leave the line mostly
            // empty: it starts where it is and goes on on the next line.
            AppendSplitting(s.sep + s.text);
        else {
            EndLine();
            line = s.text;
        }
    }

    std::vector<wxString> Finish()
    {
        EndLine();
        return lines;
    }

private:
    int width;
    const TextWidth& measure;
    wxString line;
    std::vector<wxString> lines;
};

ShownText Wrap(const std::vector<ShownPiece>& pieces, int width, const TextWidth& measure)
{
    LineBuilder builder(width, measure);
    for (const Segment& s : Segments(pieces))
        builder.Place(s);
    const std::vector<wxString> lines = builder.Finish();
    ShownText shown;
    shown.lines = static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        shown.text << (i ? "\n" : "") << lines[i];
    return shown;
}

int LinesOfPath(const wxString& path, int width, const TextWidth& measure)
{
    return Wrap({ShownPiece{path, true}}, width, measure).lines;
}

}  // namespace

std::vector<ShownPiece> MarkPaths(const wxString& text, const std::vector<wxString>& paths)
{
    std::vector<wxString> sorted;
    for (const wxString& p : paths)
        if (!p.empty())
            sorted.push_back(p);
    std::sort(sorted.begin(), sorted.end(),
              [](const wxString& a, const wxString& b) { return a.length() > b.length(); });

    std::vector<ShownPiece> pieces;
    wxString prose;
    size_t at = 0;
    while (at < text.length()) {
        const wxString* found = nullptr;
        for (const wxString& p : sorted)
            if (text.compare(at, p.length(), p) == 0) {
                found = &p;
                break;
            }
        if (!found) {
            prose += text[at++];
            continue;
        }
        if (!prose.empty())
            pieces.push_back(ShownPiece{prose, false});
        prose.clear();
        pieces.push_back(ShownPiece{*found, true});
        at += found->length();
    }
    if (!prose.empty())
        pieces.push_back(ShownPiece{prose, false});
    return pieces;
}

std::vector<ShownPiece> FormatWithPath(const wxString& format, const wxString& path)
{
    const int at = format.Find("%s");
    if (at == wxNOT_FOUND)
        return {ShownPiece{format, false}};
    std::vector<ShownPiece> pieces;
    if (at > 0)
        pieces.push_back(ShownPiece{format.Left(at), false});
    pieces.push_back(ShownPiece{path, true});
    if (size_t(at) + 2 < format.length())
        pieces.push_back(ShownPiece{format.Mid(at + 2), false});
    return pieces;
}

wxString ElidePath(const wxString& path, int width, int maxLines, const TextWidth& measure)
{
    if (maxLines <= 0 || LinesOfPath(path, width, measure) <= maxLines)
        return path;
    // Both ends tell a path apart (its root and its last levels): the middle goes.
    auto shortened = [&path](size_t kept) { return path.Left(kept - kept / 2) + kElision + path.Right(kept / 2); };
    size_t low = 0, high = path.length() - 1;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (LinesOfPath(shortened(mid), width, measure) <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    return shortened(low);
}

ShownText WrapShownText(const std::vector<ShownPiece>& pieces, int width, const TextWidth& measure, int maxPathLines)
{
    std::vector<ShownPiece> fitted = pieces;
    bool elided = false;
    for (ShownPiece& piece : fitted) {
        if (!piece.path)
            continue;
        const wxString shortened = ElidePath(piece.text, width, maxPathLines, measure);
        elided = elided || shortened != piece.text;
        piece.text = shortened;
    }
    ShownText shown = Wrap(fitted, width, measure);
    shown.elided = elided;
    return shown;
}

}  // namespace wizard
