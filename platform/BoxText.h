#pragma once
// Text of a message box made to fit the screen. A box's label wraps only where a line may break
// (blanks, a few punctuation marks), so one long run without such a place (a folder or file
// name, an address) makes the box as wide as the run, wider than the screen, with its buttons
// out of reach. The windows pass every box's text through here.
#include <cstddef>
#include <wx/string.h>

namespace dialogs {

// The widest run of characters without a blank that a box shows on one line.
constexpr size_t kBoxRunLimit = 60;

// The text with every run of more than limit characters without a blank or line break broken
// into lines of at most limit characters, each break placed after a "/" or "\\" when there is
// one in the second half of the line (so a path reads as folders), else at the limit. Shorter
// runs, blanks and line breaks stay as they are.
wxString BreakLongRuns(const wxString& text, size_t limit = kBoxRunLimit);

}  // namespace dialogs
