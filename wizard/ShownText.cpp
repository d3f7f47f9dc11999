/*
 * Fits texts that name paths into a given width. MarkPaths and FormatWithPath split a text into
 * prose and path pieces; WrapShownText shortens the paths that take too many lines and then breaks
 * all pieces together. Line counts come from the same breaking rule and measure as the final text,
 * so what is tested is what is shown.
 */
#include "wizard/ShownText.h"

#include <algorithm>

namespace wizard {

const wxChar* const kElision = wxS("...");

namespace {

int LinesOfPath(const wxString& path, int width, const TextWidth& measure)
{
    return static_cast<int>(dialogs::BreakLines({ShownPiece{path, true}}, width, measure).size());
}

}  // namespace

std::vector<ShownPiece> MarkPaths(const wxString& text, const std::vector<wxString>& paths)
{
    // Empty paths are dropped because they would match everywhere without moving the position on,
    // and the loop would not end. Longest first matters: with "/a" and "/a/b", the text "/a/b"
    // would otherwise split into the path "/a" and the prose "/b".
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
    // The text is cut rather than formatted, so percent signs in the path or elsewhere in the
    // format stay as they are.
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
    // Searches for the largest number of kept characters that fits; of 5 kept, 3 stand before the
    // mark and 2 after it. Rounding mid up makes low = mid always advance. If nothing fits, low
    // stays 0 and the bare mark is returned, even when that is too wide.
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
        // The limit applies to each path on its own, so the whole text may take more lines. At the
        // default of 0, paths are left unshortened.
        const wxString shortened = ElidePath(piece.text, width, maxPathLines, measure);
        elided = elided || shortened != piece.text;
        piece.text = shortened;
    }
    const std::vector<wxString> lines = dialogs::BreakLines(fitted, width, measure);
    ShownText shown;
    shown.text = dialogs::JoinLines(lines);
    shown.lines = static_cast<int>(lines.size());
    shown.elided = elided;
    return shown;
}

}  // namespace wizard
