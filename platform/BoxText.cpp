#include "platform/BoxText.h"

namespace dialogs {

namespace {

bool IsSeparator(wxUniChar c) { return c == '/' || c == '\\'; }

// A word (a run of text with no place to break but a path's separators) with the blanks before
// it, a line end of the text with the blanks before it, or the blanks that end the text.
struct Token {
    enum class Kind { Word, Break, Tail } kind = Kind::Word;
    wxString sep;
    // The word cut after each separator of a path it holds; a word of prose alone is one level.
    std::vector<wxString> levels;
    bool holdsPath = false;
};

std::vector<Token> Tokens(const std::vector<TextPiece>& pieces)
{
    std::vector<Token> out;
    wxString sep;
    Token word;
    wxString level;
    bool inWord = false;
    auto finishWord = [&] {
        if (!inWord)
            return;
        if (!level.empty())
            word.levels.push_back(level);
        out.push_back(word);
        word = Token();
        level.clear();
        inWord = false;
    };
    for (const TextPiece& piece : pieces) {
        for (const wxUniChar c : piece.text) {
            if (c == '\r')
                continue;
            if (c == '\n') {
                finishWord();
                Token end;
                end.kind = Token::Kind::Break;
                end.sep = sep;
                out.push_back(end);
                sep.clear();
                continue;
            }
            // A path's blanks are part of its names.
            if (!piece.path && (c == ' ' || c == '\t')) {
                finishWord();
                sep += c;
                continue;
            }
            if (!inWord) {
                // Text that follows another with no blank between them is one word with it:
                // "'" before a path, or the prose right after a path's last "/".
                word.sep = sep;
                sep.clear();
                inWord = true;
            }
            level += c;
            if (piece.path) {
                word.holdsPath = true;
                if (IsSeparator(c)) {
                    word.levels.push_back(level);
                    level.clear();
                }
            }
        }
    }
    finishWord();
    if (!sep.empty()) {
        Token tail;
        tail.kind = Token::Kind::Tail;
        tail.sep = sep;
        out.push_back(tail);
    }
    return out;
}

// A word of prose cut after each of its separators, to be broken as a path.
std::vector<wxString> Levels(const wxString& word)
{
    std::vector<wxString> levels;
    wxString level;
    for (const wxUniChar c : word) {
        level += c;
        if (IsSeparator(c)) {
            levels.push_back(level);
            level.clear();
        }
    }
    if (!level.empty())
        levels.push_back(level);
    return levels;
}

// Fills lines no wider than the width, one token at a time.
class Lines {
public:
    Lines(int width, const LineWidth& measure) : width(width), measure(measure) {}

    void Place(const Token& t)
    {
        switch (t.kind) {
        case Token::Kind::Break:
            // Blanks before a line end stay where they were, unless they would make the line
            // too wide: nobody sees them.
            if (Fits(line + t.sep))
                line += t.sep;
            EndLine();
            return;
        case Token::Kind::Tail:
            if (Fits(line + t.sep))
                line += t.sep;
            return;
        case Token::Kind::Word:
            if (t.holdsPath)
                Path(t.sep, t.levels);
            else
                Word(t.sep, t.levels.front());
            return;
        }
    }

    std::vector<wxString> Finish()
    {
        EndLine();
        return lines;
    }

private:
    bool Fits(const wxString& text) const { return measure(text) <= width; }

    // A word of prose after the blanks sep: on this line when it fits, else on the next; one
    // too wide for any line is broken as a path.
    void Word(const wxString& sep, const wxString& word)
    {
        if (Fits(line + sep + word))
            line += sep + word;
        else if (Fits(word)) {
            NewLine();
            line = word;
        } else
            Path(sep, Levels(word));
    }

    // A path's levels (each up to and with its separator), the first after the blanks sep.
    void Path(const wxString& sep, const std::vector<wxString>& levels)
    {
        for (size_t i = 0; i < levels.size(); ++i) {
            const wxString before = i == 0 ? sep : wxString();
            const wxString& level = levels[i];
            if (Fits(line + before + level))
                line += before + level;
            else if (!Fits(level) || (!line.empty() && measure(line) < width * 2 / 3))
                // Too long for any line, or a level that would leave the line mostly empty:
                // it starts where it is and goes on on the next line.
                AppendSplitting(before + level);
            else {
                NewLine();
                line = level;
            }
        }
    }

    // Appends text to the line, breaking it between characters where it does not fit.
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

    // A break before what comes next; none at the start of a line, which would leave it empty.
    void NewLine()
    {
        if (!line.empty())
            EndLine();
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

std::vector<wxString> BreakLines(const std::vector<TextPiece>& pieces, int width, const LineWidth& measure)
{
    Lines lines(width, measure);
    for (const Token& t : Tokens(pieces))
        lines.Place(t);
    return lines.Finish();
}

wxString JoinLines(const std::vector<wxString>& lines)
{
    wxString out;
    for (size_t i = 0; i < lines.size(); ++i)
        out << (i ? "\n" : "") << lines[i];
    return out;
}

wxString WrapPath(const wxString& path, int width, const LineWidth& measure)
{
    return JoinLines(BreakLines({TextPiece{path, true}}, width, measure));
}

wxString WrapText(const wxString& text, int width, const LineWidth& measure)
{
    return JoinLines(BreakLines({TextPiece{text, false}}, width, measure));
}

wxString BreakLongRuns(const wxString& text, size_t limit)
{
    if (limit == 0)
        return text;
    // The window system breaks the box's text at its blanks; only the runs it cannot break are
    // broken here, by the same rule as a path, counting characters (not bytes).
    const LineWidth characters = [](const wxString& line) { return static_cast<int>(line.length()); };
    const int width = static_cast<int>(limit);
    wxString out;
    wxString run;
    auto flush = [&] {
        out += run.length() > limit ? WrapPath(run, width, characters) : run;
        run.clear();
    };
    for (const wxUniChar c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
            out += c;
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

}  // namespace dialogs
