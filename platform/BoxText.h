#pragma once
// Text of a message box or dialog made to fit the screen. A label wraps only where a line may
// break (blanks, a few punctuation marks), so one long run without such a place (a folder or
// file name, an address) makes the window as wide as the run, wider than the screen, with its
// buttons out of reach; and a label that the window system wraps again at a width other than
// the one it was measured at asks for less height than it takes. The windows break their texts
// here, into lines of the width they really give the label, by the label's own measure.
#include <cstddef>
#include <functional>
#include <wx/string.h>

namespace dialogs {

// The widest run of characters without a blank that a box shows on one line.
constexpr size_t kBoxRunLimit = 60;

// The text with every run of more than limit characters without a blank or line break broken
// into lines of at most limit characters, each break placed after a "/" or "\\" when there is
// one in the second half of the line (so a path reads as folders), else at the limit. Shorter
// runs, blanks and line breaks stay as they are. For boxes whose label the window system
// wraps by itself.
wxString BreakLongRuns(const wxString& text, size_t limit = kBoxRunLimit);

// The width in pixels of one line of text, as the label that shows it draws it.
using LineWidth = std::function<int(const wxString&)>;

// A path (a folder, an address) broken into lines no wider than width, as the wizard's pages
// break the paths they show: after a "/" (or "\\"), or between two characters where breaking
// after the "/" would leave the line less than two thirds full; every character is kept,
// blanks and "-" included, and only line ends are added.
wxString WrapPath(const wxString& path, int width, const LineWidth& measure);

// Prose broken into lines no wider than width: at blanks (which the break drops), keeping the
// text's own line ends; a word too wide for a line of its own (a path, an address, a server's
// answer) is broken as WrapPath breaks a path. Nothing else of the text changes.
wxString WrapText(const wxString& text, int width, const LineWidth& measure);

}  // namespace dialogs
