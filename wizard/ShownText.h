#pragma once
// How the pages fit a text that holds paths (folders, web addresses) into the width they have,
// without windows: the paths the text names are marked, and the text is broken into lines by the
// page's own measure and the rule every window breaks its texts by (platform/BoxText.h), so that
// a label asks for the height it really takes and a path is never broken where it could be
// misread. Where even that is too tall for the page, paths are shortened in the middle ("...")
// and the page shows the whole text in a tooltip, as the intro page's list does.
#include "platform/BoxText.h"

#include <vector>
#include <wx/string.h>

namespace wizard {

// The width in pixels of one line of text, as the label that shows it asks for it.
using TextWidth = dialogs::LineWidth;

// Prose, or a path that the text names.
using ShownPiece = dialogs::TextPiece;

// text split into prose and the paths it holds (each occurrence of each path; longer paths
// are found first, so a path that holds another is one piece).
std::vector<ShownPiece> MarkPaths(const wxString& text, const std::vector<wxString>& paths);

// format with its first "%s" replaced by path, as pieces: the prose before it, the path and
// the prose after it.
std::vector<ShownPiece> FormatWithPath(const wxString& format, const wxString& path);

// The mark a shortened path shows where its middle was left out.
extern const wxChar* const kElision;

// path shortened in its middle to the longest form that wraps into at most maxLines lines of
// width; the path itself when it fits.
wxString ElidePath(const wxString& path, int width, int maxLines, const TextWidth& measure);

struct ShownText {
    wxString text;         // lines joined by "\n"
    int lines = 0;
    bool elided = false;   // some path was shortened: the page shows the whole text as a tooltip
};

// The pieces broken into lines no wider than width (a "\n" in a piece is a break of its own).
// With maxPathLines > 0 each path that needs more lines on its own is shortened first.
ShownText WrapShownText(const std::vector<ShownPiece>& pieces, int width, const TextWidth& measure,
                        int maxPathLines = 0);

}  // namespace wizard
