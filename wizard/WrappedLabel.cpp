/*
 * Tries ever tighter per-path line limits, leaving each wrapped result in the label so the
 * caller's check can judge the real layout, and stops at the first that fits.
 */
#include "wizard/WrappedLabel.h"

#include "dialogs/LabelWidth.h"

#include <wx/stattext.h>

void ShowWrapped(wxStaticText* label, const std::vector<wizard::ShownPiece>& pieces, int width,
                 const std::function<bool()>& tooTall, int maxPathLines)
{
    const wizard::TextWidth measure = dialogs::LabelLineWidth(label);
    wxString whole;
    for (const wizard::ShownPiece& piece : pieces)
        whole += piece.text;
    // Without a limit first; then fewer and fewer lines for each path.
    std::vector<int> limits;
    if (maxPathLines <= 0)
        limits.push_back(0);
    for (int lines : {8, 6, 4, 3, 2, 1})
        if (maxPathLines <= 0 || lines < maxPathLines)
            limits.push_back(lines);
    // The cap goes first: 5 gives 5, 4, 3, 2, 1.
    if (maxPathLines > 0)
        limits.insert(limits.begin(), maxPathLines);
    wizard::ShownText shown;
    for (int limit : limits) {
        shown = wizard::WrapShownText(pieces, width, measure, limit);
        label->SetLabelText(shown.text);
        label->InvalidateBestSize();
        // An empty tooTall accepts the first try; if every limit fails, the one-line try stays.
        if (!tooTall || !tooTall())
            break;
    }
    // Clears any tooltip left by an earlier call.
    if (shown.elided)
        label->SetToolTip(whole);
    else
        label->UnsetToolTip();
}
