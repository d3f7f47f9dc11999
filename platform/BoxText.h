#pragma once
// How every window breaks its texts into lines: the wizard's pages, the dialogs and the boxes.
// A label wraps only where a line may break (blanks, a few punctuation marks), so one long run
// without such a place (a folder or file name, an address) makes the window as wide as the run,
// wider than the screen, with its buttons out of reach; and a label that the window system wraps
// again at a width other than the one it was measured at asks for less height than it takes. So
// the windows break their texts here, into lines of the width they really give the label, by the
// label's own measure, and a path is never broken where it could be misread.
//
// The rule, one for all of them:
// - Prose breaks at blanks (which the break drops) and keeps the text's own line ends.
// - A path (a folder, an address) breaks after a "/" or "\\", or between two characters where
//   breaking after the separator would leave its line less than two thirds full or a level is
//   too long for a line of its own; every character is kept, blanks and "-" included.
// - A word of prose too wide for a line of its own (an address, a folder a server's answer names)
//   is broken as a path: after its separators, and between characters only where it must.
// Only line ends are added; a "\r" is dropped, as no label draws it.
#include <cstddef>
#include <functional>
#include <vector>
#include <wx/string.h>

namespace dialogs {

// The widest run of characters without a blank that a box shows on one line.
constexpr size_t kBoxRunLimit = 60;

// The width in pixels of one line of text, as the label that shows it asks for it.
using LineWidth = std::function<int(const wxString&)>;

// A part of a text: prose, or a path that the text names (whose blanks are no place to break).
struct TextPiece {
    wxString text;
    bool path = false;
};

// The pieces broken into lines no wider than width (a "\n" in a piece is a break of its own).
// A line is wider only where a single character is wider than width.
std::vector<wxString> BreakLines(const std::vector<TextPiece>& pieces, int width, const LineWidth& measure);

// The lines joined by "\n".
wxString JoinLines(const std::vector<wxString>& lines);

// A path broken into lines no wider than width.
wxString WrapPath(const wxString& path, int width, const LineWidth& measure);

// Prose broken into lines no wider than width.
wxString WrapText(const wxString& text, int width, const LineWidth& measure);

// The text with every run of more than limit characters without a blank or line break broken
// as a path is, into lines of at most limit characters. Shorter runs, blanks and line breaks
// stay as they are. For boxes whose label the window system wraps by itself at its blanks.
wxString BreakLongRuns(const wxString& text, size_t limit = kBoxRunLimit);

}  // namespace dialogs
