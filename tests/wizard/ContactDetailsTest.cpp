// The contact details as they are sent: blanks and control characters around each field go,
// inner ones and letters beyond ASCII stay, a field of nothing else becomes empty.
#include "dialogs/ContactDetails.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ContactDetails, EachFieldTrimmed)
{
    struct Case {
        std::string name, email, telephone;
        std::string trimmedName, trimmedEmail, trimmedTelephone;
    };
    const std::vector<Case> cases = {
        {"Ann Smith", "ann@example.test", "+44 1234", "Ann Smith", "ann@example.test", "+44 1234"},
        {"  Ann Smith  ", " ann@example.test", "+44 1234 ", "Ann Smith", "ann@example.test", "+44 1234"},
        {"\tAnn\tSmith\t", "\t\tann@example.test", "+44\t1234\t", "Ann\tSmith", "ann@example.test", "+44\t1234"},
        {"\x01" "Ann\x7f", "\r\nann@example.test\n", "\x1b+44 1234\x02", "Ann", "ann@example.test", "+44 1234"},
        {"   ", "\t\n", "\x01\x7f ", "", "", ""},
        {"", "", "", "", "", ""},
        {" Jos\xc3\xa9 ", "\xc2\xa0x@example.test", "1 2 3", "Jos\xc3\xa9", "\xc2\xa0x@example.test", "1 2 3"},
    };
    for (const Case& c : cases) {
        const ContactDetails out =
            TrimmedContactDetails({FromUtf8(c.name), FromUtf8(c.email), FromUtf8(c.telephone)});
        EXPECT_EQ(ToUtf8(out.name), c.trimmedName) << c.name;
        EXPECT_EQ(ToUtf8(out.email), c.trimmedEmail) << c.email;
        EXPECT_EQ(ToUtf8(out.telephone), c.trimmedTelephone) << c.telephone;
    }
}
