#pragma once
// A label that shows a text holding paths whole: broken into lines of the width the page gives
// it (ShownText's rules), measured as the label asks for its lines, so that the label asks for
// no more than that width and for the height it takes, and nothing below it covers a line. Where the page cannot hold that height, the paths are shortened in the middle
// to fewer lines and the whole text becomes the label's tooltip. The web-server and done pages
// use it.
#include "wizard/ShownText.h"

#include <functional>
#include <vector>

class wxStaticText;

// Shows pieces in label, lines no wider than width. tooTall is asked after each try, with the
// label holding it, whether the page is now taller than its room; while it says so, paths get
// fewer lines (at least one each). maxPathLines > 0 limits every path from the start.
void ShowWrapped(wxStaticText* label, const std::vector<wizard::ShownPiece>& pieces, int width,
                 const std::function<bool()>& tooTall, int maxPathLines = 0);
