#pragma once
// The measure by which a label's text is broken into lines (platform/BoxText.h): the width the
// label asks for to show a line, which is more than the line's own width. The toolkit adds a
// little around a label's text (wxGTK one pixel, so that GTK never wraps it again); a line
// measured without it may fill its room to the pixel, and the label then asks for more than
// the room it was broken for. The dialogs and the wizard's pages measure their labels here.
#include "platform/BoxText.h"

class wxStaticText;

namespace dialogs {

// What label asks for to show one line of text in its font. The label must outlive the
// measure.
LineWidth LabelLineWidth(wxStaticText* label);

}  // namespace dialogs
