// Long runs without a blank broken so a box fits the screen, and the cases where the pages and
// the dialogs once broke a text apart and now break it one way, as tables.
#include "platform/BoxText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BoxText, LongRunsAreBrokenAfterASeparatorOrAtTheLimit)
{
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", 10, ""},
        {"short words stay", 10, "short words stay"},
        {"exactly10!", 10, "exactly10!"},
        // A path breaks after its separators, each line within the limit.
        {"/srv/www/sites/shop/", 10, "/srv/www/\nsites/\nshop/"},
        {"C:\\Sites\\shop\\data", 10, "C:\\Sites\\\nshop\\data"},
        // No separator in the second half of the line: cut at the limit.
        {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefghij\nklmnopqrst\nuvwxyz"},
        {"/a/bcdefghijklmnop", 10, "/a/bcdefgh\nijklmnop"},
        // Blanks and line breaks around the run are kept.
        {"Folder:\n/srv/www/sites/shop/ is full.", 10, "Folder:\n/srv/www/\nsites/\nshop/ is full."},
        {"two  blanks\tand\r\nbreaks", 4, "two  blan\nks\tand\r\nbrea\nks"},
        // Not in bytes: a name of non-ASCII letters counts its letters.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9"},
        {"no limit", 0, "no limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dialogs::BreakLongRuns(wxString::FromUTF8(c.text), c.limit).utf8_string(), c.expected);
    }
}

// With a font of one pixel a character. Before, the pages and the dialogs each had a rule of
// their own; these are the cases where the two gave different lines.
TEST(BoxText, OneRuleForThePagesAndTheDialogs)
{
    const dialogs::LineWidth onePixelEach = [](const wxString& s) { return int(s.length()); };
    using Pieces = std::vector<dialogs::TextPiece>;
    struct Case {
        std::string what;
        Pieces pieces;
        int width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A "\\" separates a path's levels as a "/" does.
        {"a path breaks after a backslash", {{"C:\\Sites\\shop\\data", true}}, 10, "C:\\Sites\\\nshop\\data"},
        // A word of prose too long for a line is a path: it breaks after its "/" where it can...
        {"a long word of prose breaks after its slashes", {{"see /aaaa/bbbb/cccc now", false}}, 12,
         "see /aaaa/\nbbbb/cccc\nnow"},
        {"an address in prose", {{"at http://example.test/aa/bbbbbbbb", false}}, 16,
         "at http://\nexample.test/aa/\nbbbbbbbb"},
        // ...and between characters where it must.
        {"a long word without a slash", {{"ab cdefghijkl", false}}, 5, "ab cd\nefghi\njkl"},
        // A word that fits a line only without the blanks before it starts the line without them.
        {"blanks at the start of a line", {{"x\n   abcde", false}}, 5, "x\nabcde"},
        // Blanks before a line end or at the end stay where they fit, and never widen a line.
        {"blanks before a line end that fit", {{"ab \nx", false}}, 5, "ab \nx"},
        {"blanks before a line end that do not fit", {{"abcd  \nx", false}}, 5, "abcd\nx"},
        {"blanks at the end", {{"abcde   ", false}}, 5, "abcde"},
        // A carriage return is no character a label draws.
        {"a server's line ends", {{"one\r\ntwo", false}}, 10, "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dialogs::JoinLines(dialogs::BreakLines(c.pieces, c.width, onePixelEach)).utf8_string(), c.expected);
        // A text with no marked path breaks as the dialogs break it.
        if (c.pieces.size() == 1 && !c.pieces[0].path) {
            EXPECT_EQ(dialogs::WrapText(c.pieces[0].text, c.width, onePixelEach).utf8_string(), c.expected);
        }
    }
}

}  // namespace
