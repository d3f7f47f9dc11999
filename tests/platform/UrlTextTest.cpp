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

// Each kind of name that goes into a web address's path: folders the user or the package named,
// the work folder, helper and script names. "#", "?", "%", blanks and bytes beyond ASCII are
// escaped, "/" is escaped inside a segment and kept between them, what a segment may hold stays.
TEST(UrlText, PathPartsAreEscapedAsSegments)
{
    struct Case {
        const char* what;
        std::string text;
        std::string segment;  // EscapePathSegment
        std::string path;     // EscapePath
    };
    const std::vector<Case> cases = {
        {"FTP folder", "my site #1", "my%20site%20%231", "my%20site%20%231"},
        {"package folder", "shop#1%\xc3\xbc", "shop%231%25%C3%BC", "shop%231%25%C3%BC"},
        {"package folder with &", "Tom & Jerry", "Tom%20&%20Jerry", "Tom%20&%20Jerry"},
        {"query mark", "a?b=c", "a%3Fb=c", "a%3Fb=c"},
        {"work folder", "shop #1/twk-work-dir-42", "shop%20%231%2Ftwk-work-dir-42", "shop%20%231/twk-work-dir-42"},
        {"script", "twk-setup.php", "twk-setup.php", "twk-setup.php"},
        {"Latin-1 byte", "caf\xe9", "caf%E9", "caf%E9"},
        {"allowed as they are", "a-._~!$&'()*+,;=:@z", "a-._~!$&'()*+,;=:@z", "a-._~!$&'()*+,;=:@z"},
        {"not allowed", "\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"already escaped is a name too", "100%25", "100%2525", "100%2525"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urltext::EscapePathSegment(c.text), c.segment) << c.what;
        EXPECT_EQ(urltext::EscapePath(c.text), c.path) << c.what;
    }
}

// A web address as a person types it: "#", "?" and blanks after the host are part of the path,
// an escape already there is kept, everything else a path may not hold is escaped; scheme, login
// and host stay as they are, and a second pass changes nothing.
TEST(UrlText, TypedAddressesKeepTheirPathWhole)
{
    struct Case {
        std::string typed;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"http://host/my site #1/", "http://host/my%20site%20%231/"},
        {"http://host/my%20site%20%231/", "http://host/my%20site%20%231/"},
        {"http://host/a%2fb/", "http://host/a%2fb/"},
        {"http://host/100%/x%4/y%zz/", "http://host/100%25/x%254/y%25zz/"},
        {"http://host/shop?x=1#top", "http://host/shop%3Fx=1%23top"},
        {"http://host:8080/caf\xc3\xa9/", "http://host:8080/caf%C3%A9/"},
        {"http://user:pa ss@host/a b/", "http://user:pa ss@host/a%20b/"},
        {"https://host", "https://host"},
        {"http://host/", "http://host/"},
        {"host/a b/", "host/a%20b/"},
        {"http://host/~me/Tom&Jerry/", "http://host/~me/Tom&Jerry/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urltext::EscapeTypedAddress(c.typed), c.sent) << c.typed;
        EXPECT_EQ(urltext::EscapeTypedAddress(c.sent), c.sent) << c.typed;
    }
    // The form a found folder is stored in reads back as that folder.
    for (const std::string folder : {"my site #1/", "100%25/", "a%/", "caf\xe9/"}) {
        const std::string stored = "http://host/" + urltext::TypedFormOfPath(folder);
        EXPECT_EQ(urltext::EscapeTypedAddress(stored), "http://host/" + urltext::EscapePath(folder)) << folder;
    }
}
