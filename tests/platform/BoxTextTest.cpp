// Long runs without a blank broken so a box fits the screen, as a table.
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

}  // namespace
