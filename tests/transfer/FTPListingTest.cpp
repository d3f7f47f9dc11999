// The listing parser: a table of real lines per format, and every prefix of every line (run
// under ASan/UBSan in CI) to show that no truncated line reads outside its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "transfer/FTPListing.h"

namespace {

// One listing line and what the parser should make of it. TableOfRealLines checks name and type,
// while EveryPrefixStaysInsideItsBytes uses only the line.
struct Case {
    const char* line;
    const char* name;  // nullptr: nothing kept
    // In the rows below this is 1 for a folder and 3 for a symbolic link. The 0 in rows without a
    // name is a filler that is not compared, because the loop moves on before it looks at the
    // type.
    int type;
};

// A row added here is also cut at each length by the prefix test. Accepted lines stand beside near
// misses that must be dropped: "Mar  3  2019 old stuff" has a four digit year and is kept, while
// "Mar  3 19 short" is not. An EPLF line marked both "/" and "r" is dropped, and so is a folder
// line that ends after its time with no name.
const Case kCases[] = {
    // UNIX
    {"drwxr-xr-x   2 web      users        4096 Mar  3 12:01 images", "images", 1},
    {"-rw-r--r--   1 web      users        1234 Mar  3 12:01 images", nullptr, 0},
    {"drwxr-xr-x   2 web      users        4096 Mar  3  2019 old stuff", "old stuff", 1},
    {"drwxr-xr-x   2 web      users        4096 MAR  3 9:05 nine", "nine", 1},
    {"drwxr-xr-x   2 web      4096 Mar  3 12:01 nogroup", "nogroup", 1},
    {"lrwxrwxrwx   1 web      users          13 Jan 10 08:00 docs -> /var/www/docs", "docs", 3},
    {"lrwxrwxrwx   1 web      users          13 Jan 10 08:00 plainlink", "plainlink", 3},
    {"brw-rw----   1 root     disk     8,   0 Jan 10 08:00 sda", nullptr, 0},
    {"crw-rw-rw-   1 root     tty      5,   0 Jan 10 08:00 tty", nullptr, 0},
    {"prw-r--r--   1 root     root          0 Jan 10 08:00 fifo", nullptr, 0},
    {"drwxr-xr-x   2 web      users        4096 Mar  3 19 short", nullptr, 0},
    {"drwxr-xr-x   2 web      users        4096 Foo  3 12:01 nomonth", nullptr, 0},
    {"drwxr-xr-x 2 web users 4096 Mar 3 12:01", nullptr, 0},
    // Windows servers writing UNIX style
    {"drwxrwxrwx   1 owner    group               0 Jul 12 11:20 Program Files", "Program Files", 1},
    // Macintosh: the word folder instead of a link count
    {"drwxrwxr-x               folder        2 May 10  1996 network", "network", 1},
    {"-rwxrwxr-x                 0   50000 50000 Jun  1  1996 file.txt", nullptr, 0},
    // NetWare
    {"d [R----F--] supervisor            512       Jan 16 18:53    login", "login", 1},
    {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", nullptr, 0},
    // EPLF
    {"+i8388621.29609,m824255902,/,\tdev", "dev", 1},
    {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", nullptr, 0},
    {"+i8388621.50690,m824255907,/,r,\tboth", nullptr, 0},
    {"+m824255902,/,", nullptr, 0},
    // MultiNet / VMS
    {"CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", "CORE", 1},
    {"README.TXT;1    2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", nullptr, 0},
    {"SUB.DIR;1 1 1-FOO-1996 16:09 [SYSTEM]", nullptr, 0},
    {"SUB.DIR;1 1 1-JAN-1996 16", nullptr, 0},
    // MS-DOS / IIS
    {"04-27-00  09:09PM       <DIR>          licensed", "licensed", 1},
    {"07-18-00  10:16AM       <DIR>          pub folder", "pub folder", 1},
    {"04-14-00  03:47PM                  589 readme.htm", nullptr, 0},
    {"04-14-00  03:47PM       <DIR>", nullptr, 0},
    // Summaries and headers
    {"total 14", nullptr, 0},
    {"Directory USR:[WEB]", nullptr, 0},
    {"x", nullptr, 0},
};

}  // namespace

TEST(FTPListing, TableOfRealLines)
{
    for (const Case& c : kCases) {
        // A fresh list for each row, so that the size checks below count the entries of this line
        // alone.
        std::vector<FTPListEntry> entries;
        // True is expected for dropped lines as well, so the return value does not tell whether an
        // entry was found; only the list does.
        EXPECT_TRUE(ParseFTPListing(std::string(c.line) + "\r\n", entries));
        if (!c.name) {
            EXPECT_TRUE(entries.empty()) << c.line;
            continue;
        }
        // This has to be an ASSERT: going on with an empty list would index past its end in the
        // next two checks.
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0].name, c.name) << c.line;
        EXPECT_EQ(entries[0].type, c.type) << c.line;
    }
}

TEST(FTPListing, WholeReplies)
{
    // Six lines, of which three give an entry: the summary, the empty line and the plain file are
    // passed over. The fifth line also begins with three blanks, which must not stop it from being
    // recognised as a folder.
    const std::string reply =
        "total 12\r\n"
        "drwxr-xr-x   2 web users 4096 Mar  3 12:01 a\r\n"
        "\r\n"
        "-rw-r--r--   1 web users   10 Mar  3 12:01 f.txt\r\n"
        "   drwxr-xr-x   2 web users 4096 Mar  3 12:01   spaced name   \r\n"
        "lrwxrwxrwx   1 web users   13 Jan 10 08:00 l -> a";  // no final line feed
    // The list starts with an entry in it to show that the parser appends and does not clear what
    // the caller already holds, hence 1 + 3 = 4 entries below.
    std::vector<FTPListEntry> entries = {{"kept", 1}};
    EXPECT_TRUE(ParseFTPListing(reply, entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(entries[1].name, "a");
    // Everything after the blank that ends the time is the name, blanks at its ends too.
    EXPECT_EQ(entries[2].name, "  spaced name   ");
    // The last line is parsed although no line feed ends it, and the link's target is cut off at "
    // -> ".
    EXPECT_EQ(entries[3].name, "l");
    EXPECT_EQ(entries[3].type, 3);
}

// Names are the server's bytes: blanks at either end, arrows that are not " -> ", and bytes
// that are not UTF-8 all stay part of the name.
TEST(FTPListing, NamesKeepTheirBytes)
{
    struct NameCase {
        std::string line;
        std::string name;
        int type;
    };
    // In the UNIX style rows exactly one blank after the time or year is the separator: "12:00
    // two" has three, so the name is "  two". In the <DIR> row the run of blanks before the name
    // is column padding and is dropped, yet the blank at its end stays. A link line without " ->
    // ", such as "a ->b", gives its whole rest as the name.
    const NameCase cases[] = {
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00  trailing ", " trailing ", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 lead", "lead", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00   two", "  two", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16  2025 end  ", "end  ", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 a  b", "a  b", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00  ", " ", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 my site #1", "my site #1", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 caf\xe9", "caf\xe9", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 \xff\xfe\x80", "\xff\xfe\x80", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 caf\xc3\xa9", "caf\xc3\xa9", 1},
        {"drwxr-xr-x    2 web web 4096 Dec 16 12:00 tab\tin", "tab\tin", 1},
        {"lrwxrwxrwx    1 web web   13 Dec 16 12:00  sp  -> /var/www", " sp ", 3},
        {"lrwxrwxrwx    1 web web   13 Dec 16 12:00 a->b -> c", "a->b", 3},
        {"lrwxrwxrwx    1 web web   13 Dec 16 12:00 a ->b", "a ->b", 3},
        {"lrwxrwxrwx    1 web web   13 Dec 16 12:00 x\xe9 -> \xe9", "x\xe9", 3},
        {"07-18-00  10:16AM       <DIR>          pub \xe9 ", "pub \xe9 ", 1},
        {"+i1,m2,/,\t sp ", " sp ", 1},
    };
    for (const NameCase& c : cases) {
        // Both line ends must give the same name. With CR LF the CR has to go while blanks just
        // before it stay, as in "end  ".
        for (const char* end : {"\r\n", "\n"}) {
            std::vector<FTPListEntry> entries;
            // The second line shows that the first one ended where it should: a name that ran on,
            // or a line end taken wrongly, would spoil "next" or the count of two.
            EXPECT_TRUE(ParseFTPListing(c.line + end + "drwxr-xr-x 2 a b 1 Jan 1 10:00 next\r\n", entries));
            ASSERT_EQ(entries.size(), 2u) << c.line;
            EXPECT_EQ(entries[0].name, c.name) << c.line;
            EXPECT_EQ(entries[0].type, c.type) << c.line;
            EXPECT_EQ(entries[1].name, "next") << c.line;
        }
    }
}

TEST(FTPListing, WhiteSpaceOnlyRepliesGiveNothing)
{
    // The empty reply and replies of blanks, tabs and line ends count as parsed with nothing in
    // them, not as failures.
    for (const char* reply : {"", " ", "\r\n", " \t\r\n\v\f ", "\n\n\n"}) {
        std::vector<FTPListEntry> entries;
        EXPECT_TRUE(ParseFTPListing(reply, entries));
        EXPECT_TRUE(entries.empty());
    }
}

TEST(FTPListing, LineResultFields)
{
    // The same result object goes through the three calls below, so that fields left over from an
    // earlier line would show.
    FTPListLine r;
    const char* line = "lrwxrwxrwx 1 a b 13 Jan 10 08:00 docs -> /var/www/docs";
    ASSERT_EQ(ParseListLine(r, line, static_cast<int>(strlen(line))), 1);
    // The name is a pointer into the line with a length and no NUL after it; here " ->
    // /var/www/docs" follows directly. Building the string without nameLength would take in the
    // target too.
    EXPECT_EQ(std::string(r.name, r.nameLength), "docs");
    // The line does not say what a link points to, so both flags are set and the caller has to
    // allow for either.
    EXPECT_TRUE(r.mayBeFolder);
    EXPECT_TRUE(r.mayBeFile);
    EXPECT_EQ(r.typeCharacter, 'l');
    // A line that is refused must also reset the name, or the "docs" pointer of the call before
    // would still be there.
    EXPECT_EQ(ParseListLine(r, "d", 1), 0);
    EXPECT_EQ(r.name, nullptr);
    // A null line is accepted as long as its length is 0, and gives no entry.
    EXPECT_EQ(ParseListLine(r, nullptr, 0), 0);
}

// The plain files of a listing with their sizes, as the upload's check reads them: the lines of
// pure-ftpd and vsftpd, a group passed over, the other formats, and lines that are no file.
TEST(FTPListing, FilesWithTheirSizes)
{
    struct FileCase {
        const char* line;
        const char* name;  // nullptr: no file
        // The size in bytes, or -1 when the line names a file but gives no usable size: "12ab" is
        // not a number, the EPLF line has no "s" field, and the 2 in the VMS line is not taken as
        // bytes. An empty file has 0, so callers must keep 0 and -1 apart.
        int64_t size;
    };
    // The size is found without counting columns from the left: the line with no group has one
    // column fewer and still gives 4096. The 3000000000 row is above 2147483647, so it fails if
    // the size ever passes through a signed 32-bit integer.
    const FileCase cases[] = {
        {"-rw-r--r--    1 999        twftp           178769 Dec 16 16:23 PHPMailer.php", "PHPMailer.php", 178769},
        {"-rw-r--r--    1 ftp      ftp         138591 Dec 16 16:23 .htaccess", ".htaccess", 138591},
        {"-rw-r--r--   1 web      users           0 Mar  3  2019 empty file.txt", "empty file.txt", 0},
        {"-rw-r--r--   1 web      4096 Mar  3 12:01 nogroup.php", "nogroup.php", 4096},
        {"-rw-r--r--   1 web      users     3000000000 Mar  3 12:01 big.bin", "big.bin", 3000000000LL},
        {"-rw-r--r--   1 web      users        12ab Mar  3 12:01 odd.bin", "odd.bin", -1},
        {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", "cx.exe", 214059},
        {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", 10376},
        {"+i8388621.44468,m839956783,r,\tnosize", "nosize", -1},
        {"04-14-00  03:47PM                  589 readme.htm", "readme.htm", 589},
        {"README.TXT;1    2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", "README.TXT", -1},
        {"drwxr-xr-x   2 web      users        4096 Mar  3 12:01 images", nullptr, 0},
        {"lrwxrwxrwx   1 web      users          13 Jan 10 08:00 docs -> /var/www/docs", nullptr, 0},
        {"04-27-00  09:09PM       <DIR>          licensed", nullptr, 0},
        {"+i8388621.29609,m824255902,/,\tdev", nullptr, 0},
        {"prw-r--r--   1 root     root          0 Jan 10 08:00 fifo", nullptr, 0},
        {"total 14", nullptr, 0},
    };
    for (const FileCase& c : cases) {
        std::vector<FTPListFile> files;
        EXPECT_TRUE(ParseFTPListingFiles(std::string(c.line) + "\r\n", files));
        if (!c.name) {
            EXPECT_TRUE(files.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(files.size(), 1u) << c.line;
        EXPECT_EQ(files[0].name, c.name) << c.line;
        EXPECT_EQ(files[0].size, c.size) << c.line;
    }
    // A whole reply: the folders are left out, the files come in order, the list is appended to.
    std::vector<FTPListFile> files = {{"kept", 1}};
    ParseFTPListingFiles("total 3\r\ndrwxr-xr-x 2 a b 4096 Mar  3 12:01 .\r\n"
                         "-rw-r--r-- 1 a b 10 Mar  3 12:01 a.txt\r\n-rw-r--r-- 1 a b 20 Mar  3 12:01 b c.txt",
                         files);
    // The entry already there plus two files; the summary and the folder "." add nothing.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].name, "a.txt");
    EXPECT_EQ(files[1].size, 10);
    // Covers two things at once: a blank inside the name, and a last line with no line end.
    EXPECT_EQ(files[2].name, "b c.txt");
    EXPECT_EQ(files[2].size, 20);
}

// Every prefix of every line, each copied into a buffer of exactly its length, so a read past
// the end is caught by the address sanitizer.
TEST(FTPListing, EveryPrefixStaysInsideItsBytes)
{
    for (const Case& c : kCases) {
        const std::string full = c.line;
        // The bound is inclusive, so both the empty prefix and the whole line are tried.
        for (size_t n = 0; n <= full.size(); ++n) {
            // No NUL is added after the bytes, so a parser that looked for one instead of keeping
            // to the length would leave the buffer. The empty prefix still gets one byte, as there
            // is nothing to copy into it.
            std::unique_ptr<char[]> bytes(new char[n ? n : 1]);
            memcpy(bytes.get(), full.data(), n);
            FTPListLine r;
            // A cut line may well be accepted: "images" cut short is still a name, such as "ima".
            // So only the bounds of the name are checked here, not its value.
            if (ParseListLine(r, bytes.get(), static_cast<int>(n))) {
                ASSERT_GE(r.name, bytes.get());
                // Equality is allowed, because a name that reaches the end of the line ends
                // exactly at bytes + n.
                ASSERT_LE(r.name + r.nameLength, bytes.get() + n);
                ASSERT_GE(r.nameLength, 0);
            }
            std::vector<FTPListEntry> entries;
            // The two list parsers run only for what the sanitizers may report; their results are
            // not compared.
            ParseFTPListing(full.substr(0, n), entries);
            std::vector<FTPListFile> files;
            ParseFTPListingFiles(full.substr(0, n), files);
        }
    }
}

// Bytes of every kind in every position of a few shapes.
TEST(FTPListing, ArbitraryBytesDoNotCrash)
{
    // A fixed seed gives the same lines on each run, so a failure can be repeated. Changing the
    // order or number of draws below changes all the lines after that point.
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    // The characters the listing formats are made of, so that random lines have a chance to get
    // past the first checks and reach the deeper parsing steps.
    const char alphabet[] = "+-dlbcps0123456789 ;:<>,/\t\r\nJanDIR.APM[]";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39.
        const size_t n = next() % 40;
        std::unique_ptr<char[]> bytes(new char[n ? n : 1]);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (next() % 4 == 0) ? static_cast<char>(next() & 0xFF)
                                         : alphabet[next() % (sizeof(alphabet) - 1)];
        FTPListLine r;
        if (ParseListLine(r, bytes.get(), static_cast<int>(n))) {
            ASSERT_GE(r.name, bytes.get());
            ASSERT_LE(r.name + r.nameLength, bytes.get() + n);
        }
        std::vector<FTPListEntry> entries;
        // The length is passed along, so a NUL among the bytes would not shorten the string.
        ParseFTPListing(std::string(bytes.get(), n), entries);
        std::vector<FTPListFile> files;
        ParseFTPListingFiles(std::string(bytes.get(), n), files);
    }
}
