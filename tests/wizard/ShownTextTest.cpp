// How pages break a text that holds paths into their width, as tables with a font of one pixel
// a character: prose at blanks, a path after a "/" or, where that would leave the line mostly
// empty or a level is too long, between characters, never losing a character; hard line ends
// kept; paths shortened in the middle to a number of lines; the paths found in a text.
#include "wizard/ShownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <wx/arrstr.h>

namespace {

using wizard::ShownPiece;

const wizard::TextWidth kOnePixelEach = [](const wxString& s) { return int(s.length()); };

std::vector<ShownPiece> Prose(const std::string& text) { return {ShownPiece{text, false}}; }
std::vector<ShownPiece> Path(const std::string& text) { return {ShownPiece{text, true}}; }

TEST(ShownText, LinesBreakWhereTheyCanBeRead)
{
    struct Case {
        std::string what;
        std::vector<ShownPiece> pieces;
        int width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"prose that fits", Prose("Hello world"), 20, "Hello world"},
        {"prose at a blank", Prose("aaa bbb ccc"), 7, "aaa bbb\nccc"},
        {"a word longer than a line", Prose("ab cdefghijkl"), 5, "ab cd\nefghi\njkl"},
        {"a path after its slashes", Path("/srv/www/sites/shop/"), 10, "/srv/www/\nsites/\nshop/"},
        // A blank or a "-" in a path is no place to break: the reader could not tell.
        {"a path with a blank and a dash", Path("/My Sites/deep-tree/"), 12, "/My Sites/\ndeep-tree/"},
        {"a level too long for a line", Path("/abcdefghijklmnop/"), 8, "/abcdefg\nhijklmno\np/"},
        {"a level that would leave the line mostly empty", Path("/a/bbbbbbbb/"), 10, "/a/bbbbbbb\nb/"},
        {"a path inside prose", wizard::FormatWithPath("You entered %s for it.", "'/x/y/'"), 15,
         "You entered '/\nx/y/' for it."},
        {"hard line ends and an empty line", wizard::FormatWithPath("a:\n%s\n\nb", "/p/"), 50, "a:\n/p/\n\nb"},
        {"a text that ends with a line end", Prose("x\n"), 10, "x\n"},
        {"blanks before a line end stay", Prose("x \ny"), 10, "x \ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const wizard::ShownText shown = wizard::WrapShownText(c.pieces, c.width, kOnePixelEach);
        EXPECT_EQ(shown.text.utf8_string(), c.expected);
        EXPECT_EQ(shown.lines, int(std::count(c.expected.begin(), c.expected.end(), '\n')) + 1);
        EXPECT_FALSE(shown.elided);
    }
}

// In any width, a path is all there, in order, and no line is wider than the width.
TEST(ShownText, APathKeepsEveryCharacterInEveryWidth)
{
    const wxString path = "/tmp/My Sites/level-1-of-a-deep-tree/x/level-2 of/a-very-long-name-without-any-slash/end/";
    for (int width = 1; width <= 100; ++width) {
        SCOPED_TRACE(width);
        const wizard::ShownText shown = wizard::WrapShownText({ShownPiece{path, true}}, width, kOnePixelEach);
        wxString joined;
        for (const wxString& line : wxSplit(shown.text, '\n', '\0')) {
            EXPECT_LE(int(line.length()), width) << line;
            joined += line;
        }
        EXPECT_EQ(joined, path);
    }
}

TEST(ShownText, APathTooTallIsShortenedInTheMiddle)
{
    const wxString path = "/aaaa/bbbb/cccc/dddd/eeee/ffff/";
    for (int lines : {1, 2, 3}) {
        SCOPED_TRACE(lines);
        const wxString shown = wizard::ElidePath(path, 10, lines, kOnePixelEach);
        EXPECT_NE(shown.find(wizard::kElision), wxString::npos) << shown;
        EXPECT_TRUE(path.StartsWith(shown.BeforeFirst('.'))) << shown;
        EXPECT_TRUE(path.EndsWith(shown.AfterLast('.'))) << shown;
        const wizard::ShownText wrapped = wizard::WrapShownText({ShownPiece{shown, true}}, 10, kOnePixelEach);
        EXPECT_LE(wrapped.lines, lines) << wrapped.text;
        // The most of the path that fits: one character more would not.
        EXPECT_GE(int(shown.length()), lines * 10 - 10) << shown;
    }
    // A path that fits is left as it is, and the text says whether one was shortened.
    EXPECT_EQ(wizard::ElidePath(path, 40, 1, kOnePixelEach), path);
    const std::vector<ShownPiece> pieces = wizard::FormatWithPath("in:\n%s\n", path);
    EXPECT_FALSE(wizard::WrapShownText(pieces, 10, kOnePixelEach, 4).elided);
    const wizard::ShownText cut = wizard::WrapShownText(pieces, 10, kOnePixelEach, 2);
    EXPECT_TRUE(cut.elided);
    EXPECT_EQ(cut.lines, 4) << cut.text;  // "in:", two of the path, and the empty last line
}

TEST(ShownText, PathsAreFoundInAText)
{
    const std::vector<ShownPiece> pieces =
        wizard::MarkPaths("kept in:\n/a/b\nand /a/b/c too", {"/a/b", "", "/a/b/c"});
    const std::vector<std::pair<std::string, bool>> expected = {
        {"kept in:\n", false}, {"/a/b", true}, {"\nand ", false}, {"/a/b/c", true}, {" too", false}};
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].text.utf8_string(), expected[i].first) << i;
        EXPECT_EQ(pieces[i].path, expected[i].second) << i;
    }
    EXPECT_EQ(wizard::MarkPaths("no path", {"/x"}).size(), 1u);
    EXPECT_EQ(wizard::FormatWithPath("no place", "/x").size(), 1u);
}

}  // namespace
