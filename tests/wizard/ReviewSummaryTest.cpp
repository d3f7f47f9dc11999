// The review page's summary as a table: local or remote, web server or not, chmod works or
// not, the loaders' three states, the password shown as its length in "*", an address typed
// with a login shown without it; the column of the values past the widest label, and the box
// height that shows whole lines only.
#include "wizard/ReviewSummary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using wizard::BuildReviewSummary;
using wizard::ReviewChoices;

ReviewChoices Choices(bool remote, bool web, bool chmod)
{
    ReviewChoices c;
    c.remote = remote;
    c.ftpHost = "ftp.example.org";
    c.ftpPort = 2121;
    c.ftpUser = "shopkeeper";
    c.ftpPasswordLength = 8;
    c.ftpFolder = "/htdocs/";
    c.localFolder = "/srv/www/";
    c.packageFolder = "guestbook";
    c.webServer = web;
    c.httpURL = "http://www.example.org/guestbook/";
    c.caps.chmodWorks = chmod;
    ServerCaps::SetText(c.caps.serverSoftware, "Apache/2.4.57");
    ServerCaps::SetText(c.caps.extensionDir, "/usr/lib/php/20220829");
    c.caps.phpMajor = 8;
    c.caps.phpMinor = 2;
    c.caps.phpRelease = 7;
    c.caps.loadersPresent = true;
    c.caps.loadersLoaded = true;
    c.caps.loaderMajor = 13;
    c.caps.loaderMinor = 4;
    return c;
}

const std::string kLocalType = "Installation type:\n\tLocal install\n\n";
const std::string kRemoteType = "Installation type:\n\tRemote install\n\n";
const std::string kDestination = "Destination Location:\n\t/srv/www/guestbook\n\n";
const std::string kFtp =
    "FTP settings:\n\tHost:\tftp.example.org:2121\n\tUser:\tshopkeeper\n\tPassword:\t********\n"
    "\tDirectory:\t/htdocs/guestbook\n\n";
const std::string kChmodYes = "FTP Server Attributes:\n\tSet Permissions:\tyes\n\n";
const std::string kChmodNo = "FTP Server Attributes:\n\tSet Permissions:\tno\n\n";
const std::string kWeb =
    "HTTP Settings:\n\tDirectory URL:\thttp://www.example.org/guestbook/\n\n"
    "Web Server Attributes:\n\tServer Software:\tApache/2.4.57\n\n"
    "Server PHP Attributes:\n\tPHP Version:\t8.2.7\n\tExt Folder:\t/usr/lib/php/20220829\n"
    "\tVelmora Loaders\n\tInstalled:\t13.4\n\tRun-time Loading:\tno\n";

TEST(ReviewSummary, EveryCombination)
{
    struct Case {
        bool remote, web, chmod;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A local install says nothing about permissions, whatever the probe found.
        {false, false, false, kLocalType + kDestination},
        {false, false, true, kLocalType + kDestination},
        {false, true, false, kLocalType + kDestination + kWeb},
        {false, true, true, kLocalType + kDestination + kWeb},
        {true, false, false, kRemoteType + kFtp + kChmodNo},
        {true, false, true, kRemoteType + kFtp + kChmodYes},
        {true, true, false, kRemoteType + kFtp + kChmodNo + kWeb},
        {true, true, true, kRemoteType + kFtp + kChmodYes + kWeb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.remote) + std::to_string(c.web) + std::to_string(c.chmod));
        EXPECT_EQ(BuildReviewSummary(Choices(c.remote, c.web, c.chmod)).utf8_string(), c.expected);
    }
}

TEST(ReviewSummary, LoaderStates)
{
    struct Case {
        bool present, loaded;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {true, true, "\tInstalled:\t13.4\n\tRun-time Loading:\tno\n"},
        {true, false, "\tInstalled:\t13.4\n\tRun-time Loading:\tyes\n"},
        {false, false, "\tInstalled:\tno\n"},
        {false, true, "\tInstalled:\tno\n"},
    };
    for (const Case& c : cases) {
        ReviewChoices choices = Choices(false, true, false);
        choices.caps.loadersPresent = c.present;
        choices.caps.loadersLoaded = c.loaded;
        const std::string text = BuildReviewSummary(choices).utf8_string();
        SCOPED_TRACE(text);
        ASSERT_GE(text.size(), c.tail.size());
        EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
        EXPECT_EQ(text.find("Run-time Loading") != std::string::npos, c.present);
    }
}

TEST(ReviewSummary, PasswordShownAsItsLengthOnly)
{
    for (size_t length : {size_t(0), size_t(1), size_t(8), size_t(31)}) {
        ReviewChoices c = Choices(true, false, false);
        c.ftpPasswordLength = length;
        EXPECT_NE(BuildReviewSummary(c).utf8_string().find("\tPassword:\t" + std::string(length, '*') + "\n\tDirectory:"),
                  std::string::npos)
            << length;
    }
}

TEST(ReviewSummary, ProbeNeverRanShowsTheResetValues)
{
    ReviewChoices c = Choices(true, true, false);
    c.caps.Reset();
    const std::string text = BuildReviewSummary(c).utf8_string();
    EXPECT_NE(text.find("\tServer Software:\t\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tPHP Version:\t0.0.0\n\tExt Folder:\t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tInstalled:\tno\n"), std::string::npos) << text;
}

TEST(ReviewSummary, AddressShownWithoutAnyLogin)
{
    ReviewChoices c = Choices(false, true, false);
    c.httpURL = "http://webuser:s3cret@www.example.org/guestbook/";
    const std::string text = BuildReviewSummary(c).utf8_string();
    EXPECT_NE(text.find("\tDirectory URL:\thttp://www.example.org/guestbook/\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("webuser"), std::string::npos);
}

// Every label stands alone (no tab or line end of its catalogue text), so one tab puts every
// value in the one column; the widest label of the lines shown sets that column.
TEST(ReviewSummary, ValuesShareOneColumnPastTheWidestLabel)
{
    // A font of 7 pixels a character.
    const wizard::TextWidth measure = [](const wxString& s) { return int(s.length()) * 7; };
    struct Case {
        bool remote, web;
        std::string widest;
    };
    const std::vector<Case> cases = {
        {true, false, "Set Permissions:"},
        {true, true, "Run-time Loading:"},
        {false, true, "Run-time Loading:"},
        {false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widest);
        const std::vector<wizard::ReviewLine> lines = wizard::ReviewSummaryLines(Choices(c.remote, c.web, true));
        for (const wizard::ReviewLine& line : lines) {
            EXPECT_EQ(line.label.find_first_of("\t\n"), wxString::npos) << line.label;
            EXPECT_EQ(line.value.find_first_of("\t\n"), wxString::npos) << line.value;
        }
        const wizard::ReviewColumns columns = wizard::ReviewSummaryColumns(lines, measure);
        EXPECT_EQ(columns.indent, 8 * 7);
        EXPECT_EQ(columns.value, columns.indent + int(c.widest.size()) * 7 + 4 * 7);
    }
    // The loaders' line of its own is an item; its version a field like the others.
    const std::vector<wizard::ReviewLine> lines = wizard::ReviewSummaryLines(Choices(false, true, true));
    const auto loaders = std::find_if(lines.begin(), lines.end(),
                                      [](const wizard::ReviewLine& l) { return l.value == "Velmora Loaders"; });
    ASSERT_NE(loaders, lines.end());
    EXPECT_EQ(loaders->kind, wizard::ReviewLineKind::Item);
    EXPECT_EQ((loaders + 1)->kind, wizard::ReviewLineKind::Field);
    EXPECT_EQ((loaders + 1)->label, "Installed:");
}

TEST(ReviewSummary, TheBoxShowsWholeLinesOnly)
{
    struct Case {
        int room, lineHeight, expected;
    };
    const std::vector<Case> cases = {
        {230, 17, 221}, {221, 17, 221}, {220, 17, 204}, {16, 17, 17}, {0, 17, 17}, {100, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::WholeLinesHeight(c.room, c.lineHeight), c.expected) << c.room << " " << c.lineHeight;
}

}  // namespace
