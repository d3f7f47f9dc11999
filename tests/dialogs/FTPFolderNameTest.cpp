// The name of a folder made from the FTP folder browser: blanks stripped at both ends, then one
// folder name or refused. A table, without a display.
#include "dialogs/FTPFolderName.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FTPFolderName, StrippedAndRefusedWhereItWouldNotNameOneFolder)
{
    struct Case {
        const char* typed;
        const char* stripped;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"shop", "shop", true},
        {"  my shop \t", "my shop", true},
        {"50% off #1", "50% off #1", true},
        {"caf\xc3\xa9", "caf\xc3\xa9", true},
        {".htaccess", ".htaccess", true},
        {"", "", false},
        {"   ", "", false},
        {".", ".", false},
        {" .. ", "..", false},
        {"a/b", "a/b", false},
        {"/", "/", false},
        {"a\\b", "a\\b", false},
        {"a\rb", "a\rb", false},
        {"a\x7f", "a\x7f", false},
    };
    for (const Case& c : cases) {
        const wxString stripped = StrippedFTPFolderName(wxString::FromUTF8(c.typed));
        EXPECT_EQ(stripped, wxString::FromUTF8(c.stripped)) << c.typed;
        EXPECT_EQ(IsValidFTPFolderName(stripped), c.valid) << c.typed;
    }
}
