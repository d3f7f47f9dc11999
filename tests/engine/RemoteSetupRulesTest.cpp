// The pure rules of the remote setup check and the probe: which web host an FTP host suggests,
// how the web-address search shortens the FTP folder, which answers count as yes, and how a
// command address is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/InstallThread.h"
#include "platform/Utf8.h"

namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(RemoteSetupRules, WebHostFromTheFTPHost)
{
    const std::vector<Case> cases = {
        {"ftp.example.com", "example.com"},
        {"FTP.example.com", "FTP.example.com"},  // "ftp" is looked for as given
        {"myftp.example.com", "example.com"},     // what stands before "ftp" goes too
        {"www.example.com", "www.example.com"},
        {"ns.example.com", "ns.example.com"},
        {"example.com", "example.com"},
        {"ftp", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ToUtf8(CInstallThread::WebHostFromFTPHost(c.input))) << c.input;
}

TEST(RemoteSetupRules, SearchFolderLosesItsFirstLevelEachTime)
{
    const std::vector<Case> cases = {
        {"/home/site/www/", "/site/www/"},
        {"/site/www/", "/www/"},
        {"/www/", "/"},
        {"/www", "/"},  // no separator left: the search ends at "/"
        {"/a//b/", "//b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ToUtf8(CInstallThread::ShortenSearchFolder(c.input))) << c.input;

    // The whole walk ends at "/" in as many steps as the folder has levels.
    wxString folder = "/home/site/www/";
    std::vector<std::string> walk = {ToUtf8(folder)};
    while (folder != "/" && walk.size() < 10) {
        folder = CInstallThread::ShortenSearchFolder(folder);
        walk.push_back(ToUtf8(folder));
    }
    EXPECT_EQ((std::vector<std::string>{"/home/site/www/", "/site/www/", "/www/", "/"}), walk);
}

TEST(RemoteSetupRules, TrueAnswers)
{
    struct Answer {
        const char* text;
        bool expected;
    };
    const std::vector<Answer> cases = {
        {"1", true},   {"YES", true},   {"yes", true},  {"On", true},    {"True", true},
        {"true", true}, {"1 ", false},  {"yes\n", false}, {"", false},   {"0", false},
        {"no", false}, {" 1", false},   {"11", false},  {"truely", false}, {"off", false},
    };
    for (const Answer& c : cases)
        EXPECT_EQ(c.expected, CInstallThread::IsTrueAnswer(c.text)) << "[" << c.text << "]";
}

TEST(RemoteSetupRules, CommandAddress)
{
    EXPECT_EQ("http://h/w/twk-setup.php?cmd=e-m",
              ToUtf8(CInstallThread::MakeCommandURL("http://h/w/twk-setup.php", "e-m")));
    EXPECT_EQ("http://h/t.php?cmd=ping", ToUtf8(CInstallThread::MakeCommandURL("http://h/t.php", "ping")));
}

}  // namespace
