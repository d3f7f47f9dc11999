// What the upload reads from one listing of a folder found on the server: folders, links with
// where they point, other names, and dot names a server that shows none may have left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/FolderListing.h"

namespace {

using Kind = CFolderListing::Kind;

TEST(FolderListing, TellsWhatStandsAtEachName)
{
    const std::string unix =
        "drwxr-xr-x    2 twftp    twftp        4096 Dec 18 07:00 .\r\n"
        "drwxr-xr-x    5 twftp    twftp        4096 Dec 18 07:00 ..\r\n"
        "-rw-r--r--    1 twftp    twftp          44 Dec 18 07:00 .htaccess\r\n"
        "drwxr-xr-x    2 twftp    twftp        4096 Dec 18 07:00 themes\r\n"
        "lrwxrwxrwx    1 root     root           17 Dec 18 07:00 plugins -> ../../elsewhere/b\r\n"
        "lrwxrwxrwx    1 root     root            9 Dec 18 07:00 index.php -> other.php\r\n"
        "-rw-r--r--    1 twftp    twftp        1024 Dec 18 07:00 a name with blanks.php\r\n"
        "-rw-r--r--    1 twftp    twftp           0 Dec 18 07:00 empty.txt\r\n";
    // vsftpd without dot files, and a listing whose last line has no line end.
    const std::string noDots =
        "drwxr-xr-x    2 1000     1000         4096 Dec 18 07:00 themes\r\n"
        "-rw-r--r--    1 1000     1000           12 Dec 18 07:00 readme.txt";
    const struct {
        const char* listing;
        const char* name;
        Kind kind;
        const char* where;
    } cases[] = {
        {unix.c_str(), "themes", Kind::Folder, ""},
        {unix.c_str(), "plugins", Kind::Link, "../../elsewhere/b"},
        {unix.c_str(), "index.php", Kind::Link, "other.php"},
        {unix.c_str(), "a name with blanks.php", Kind::Other, ""},
        {unix.c_str(), "empty.txt", Kind::Other, ""},
        {unix.c_str(), ".htaccess", Kind::Other, ""},
        {unix.c_str(), "missing.php", Kind::Absent, ""},
        {unix.c_str(), ".user.ini", Kind::Absent, ""},
        {unix.c_str(), ".", Kind::Absent, ""},
        {noDots.c_str(), "themes", Kind::Folder, ""},
        {noDots.c_str(), "readme.txt", Kind::Other, ""},
        {noDots.c_str(), "missing.php", Kind::Absent, ""},
        {noDots.c_str(), ".htaccess", Kind::Unknown, ""},
        {"", "anything.php", Kind::Absent, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string where;
        EXPECT_EQ(c.kind, CFolderListing::Parse(c.listing)->KindOf(c.name, &where));
        EXPECT_EQ(c.where, where);
    }
}

}  // namespace
