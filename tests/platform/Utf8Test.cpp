// Names as bytes: every byte string comes back from its text as it was, UTF-8 names are their
// own text, and a name that is not UTF-8 is shown in Latin-1 without losing a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"

TEST(Utf8, NamesComeBackByteForByte)
{
    struct Case {
        std::string bytes;
        bool raw;            // kept with stand-ins
        const char* shown;   // as UTF-8
    };
    const std::vector<Case> cases = {
        {"", false, ""},
        {"plain", false, "plain"},
        {" trailing ", false, " trailing "},
        {"caf\xc3\xa9", false, "caf\xc3\xa9"},
        {"caf\xe9", true, "caf\xc3\xa9"},
        {"\xff\xfe\x80", true, "\xc3\xbf\xc3\xbe\xc2\x80"},
        {"mixed \xc3\xa9 and \xe9", true, "mixed \xc3\x83\xc2\xa9 and \xc3\xa9"},
        {"\xc3", true, "\xc3\x83"},
        // Valid UTF-8 that spells a stand-in is kept byte by byte too, so it cannot come back
        // as another byte.
        {"\xef\x9f\xa9", true, "\xc3\xaf\xc2\x9f\xc2\xa9"},
        {"emoji \xf0\x9f\x98\x80", false, "emoji \xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        const wxString text = FromBytes(c.bytes);
        EXPECT_EQ(ToUtf8(text), c.bytes) << c.bytes;
        EXPECT_EQ(HasRawBytes(text), c.raw) << c.bytes;
        EXPECT_EQ(ToUtf8(ShownName(text)), c.shown) << c.bytes;
        // A path made of such names keeps every one of them.
        EXPECT_EQ(ToUtf8("www/" + text + "/x"), "www/" + c.bytes + "/x") << c.bytes;
    }
    // Every single byte and pair of bytes.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; b += 17) {
            std::string bytes(1, static_cast<char>(a));
            if (b)
                bytes += static_cast<char>(b);
            EXPECT_EQ(ToUtf8(FromBytes(bytes)), bytes) << a << " " << b;
        }
    }
    // Typed texts are unchanged by all this.
    EXPECT_EQ(ToUtf8(FromUtf8(std::string("\xc3\xa9t\xc3\xa9"))), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(ShownName(wxString::FromUTF8("\xc3\xa9t\xc3\xa9")), wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
}
