#include "dialogs/LabelWidth.h"

#include <algorithm>
#include <wx/stattext.h>

namespace dialogs {

LineWidth LabelLineWidth(wxStaticText* label)
{
    // What the label adds around a text is what it asks for without one. Found so, it does not
    // depend on the font: a label whose window is not on the screen yet measures its text in
    // the font it had before, while GetTextExtent already uses the one it was given.
    const wxString kept = label->GetLabel();
    label->SetLabel(wxString());
    label->InvalidateBestSize();
    const int around = std::max(0, label->GetBestSize().x);
    label->SetLabel(kept);
    label->InvalidateBestSize();
    return [label, around](const wxString& line) { return label->GetTextExtent(line).x + around; };
}

}  // namespace dialogs
