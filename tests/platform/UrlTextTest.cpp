// The address texts: the escaping of logins and blanks, and the login-free form of an address
// that every logged or shown address passes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UrlText.h"

TEST(UrlText, WithoutLoginDropsAnyLoginAndNothingElse)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"http://user:secret@www.example.test/shop/", "http://www.example.test/shop/"},
        {"ftp://u%40x:p%3Aw@ftp.example.test:21/www", "ftp://ftp.example.test:21/www"},
        {"http://user:p@ss@host/", "http://host/"},           // a password holding "@"
        {"http://host/path@not-a-login", "http://host/path@not-a-login"},
        {"http://host?to=a@b", "http://host?to=a@b"},
        {"http://user@host", "http://host"},
        {"user:secret@host/shop", "host/shop"},                // typed without a scheme
        {"http://www.example.test/", "http://www.example.test/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urltext::WithoutLogin(c.url), c.shown) << c.url;
}

TEST(UrlText, EscapeKeepsOnlyLettersAndDigits)
{
    EXPECT_EQ(urltext::Escape("aZ9 @:/%\xc3\xa9"), "aZ9%20%40%3A%2F%25%C3%A9");
    EXPECT_EQ(urltext::EncodeSpaces("my shop/a b"), "my%20shop/a%20b");
}
