// How the dialogs break their texts into the width they give a label, as tables without a
// display and a proportional measure: a path keeps every character within the width, prose
// breaks at blanks with long words broken as paths, and nothing but line ends is ever added.
#include "platform/BoxText.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>
#include <wx/arrstr.h>

namespace {

// A proportional measure: wide letters take more room, as a real font gives them.
int Measure(const wxString& line)
{
    int width = 0;
    for (const wxUniChar c : line)
        width += (c == 'm' || c == 'w' || c == 'M' || c == 'W') ? 11 : (c == 'i' || c == 'l' || c == '/') ? 3 : 7;
    return width;
}

wxString Without(wxString text, const wxString& what)
{
    text.Replace(what, "");
    return text;
}

int Widest(const wxString& text)
{
    int widest = 0;
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        widest = std::max(widest, Measure(line));
    return widest;
}

const std::vector<wxString> kPaths = {
    "/var/www",
    "/home/ann/sites/" + wxString('a', 120) + "/" + wxString('b', 80) + "/guestbook",
    "/srv/My Sites/" + wxString("very-long-folder-name-") + wxString('m', 40) + "/public_html/guest book/app",
    "ftp://ftp.example.test:2121/" + wxString('w', 100) + "/wp",
    wxString('x', 249),
    "C:\\Users\\ann\\" + wxString('d', 90) + "\\site",
};

TEST(BoxWrap, PathsKeepEveryCharacterWithinTheWidth)
{
    for (const int width : {120, 300, 444, 520}) {
        for (const wxString& path : kPaths) {
            SCOPED_TRACE(std::to_string(width) + ": " + path.ToStdString());
            const wxString wrapped = dialogs::WrapPath(path, width, Measure);
            EXPECT_EQ(Without(wrapped, "\n"), path);
            EXPECT_LE(Widest(wrapped), width);
        }
    }
}

TEST(BoxWrap, ProseAtBlanksAndLongWordsAsPaths)
{
    struct Case {
        wxString text;
        int width;
        wxString expected;
    };
    const std::vector<Case> cases = {
        {"short text", 300, "short text"},
        {"one two three four", 70, "one two\nthree four"},
        {"kept\n\nline ends\n", 300, "kept\n\nline ends\n"},
        // A path that leaves a line less than two thirds full goes on on it, as on the pages.
        {"the folder /aaaaaaaaaa/bbbbbbbbbb/cccccccccc is full", 130,
         "the folder /aaaaaaa\naaa/bbbbbbbbbb/\ncccccccccc is full"},
        {"the folder /aaaaaaaaaa/bbbbbbbbbb/cccccccccc is full", 100,
         "the folder /\naaaaaaaaaa/\nbbbbbbbbbb/\ncccccccccc is\nfull"},
        {"at " + wxString('z', 30), 100, "at zzzzzzzzzzz\nzzzzzzzzzzzzzz\nzzzzz"},
        {"  indented start", 300, "  indented start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.ToStdString());
        EXPECT_EQ(dialogs::WrapText(c.text, c.width, Measure), c.expected);
    }
    // Only line ends are added, and no line is wider than asked, whatever the text.
    const wxString question = "Would you like to send a log of this setup procedure\nto the provider of this "
                              "installer in order to report this event?";
    for (const int width : {150, 444, 520})
        for (const wxString& path : kPaths) {
            const wxString text = "Unable to create the folder " + path + " on the server.\n\n" + question + "\n";
            const wxString wrapped = dialogs::WrapText(text, width, Measure);
            EXPECT_EQ(Without(Without(wrapped, "\n"), " "), Without(Without(text, "\n"), " "));
            EXPECT_LE(Widest(wrapped), width);
        }
}

}  // namespace
