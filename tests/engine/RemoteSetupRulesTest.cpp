// The pure rules of the remote setup check and the probe: which web host an FTP host suggests,
// how the web-address search shortens the FTP folder, which answers count as yes, and how a
// command address is made.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/ProbeTask.h"
#include "engine/RemoteSetupTask.h"
#include "platform/Utf8.h"
#include "records/ServerCaps.h"

namespace {

// Calls static functions of the setup check and the probe directly with fixed texts, so no server,
// engine or listener takes part. The address and yes/no rules are tables of input and expected
// result, and the failing row is printed with its input. The answer readers write into a
// ServerCaps record, which the tests seed first to tell a field that was written from one left
// alone. The last test drops the exact results and feeds cut and random bytes through the same
// readers, checking only the limits of the fields.
struct Case {
    const char* input;
    const char* expected;
};

TEST(RemoteSetupRules, WebHostFromTheFTPHost)
{
    // A host without a lower-case "ftp" comes back unchanged, even with another prefix such as
    // "ns.". A bare "ftp" has nothing after it, so the host comes out empty.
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
        EXPECT_EQ(c.expected, ToUtf8(CRemoteSetupTask::WebHostFromFTPHost(c.input))) << c.input;
}

TEST(RemoteSetupRules, SearchFolderLosesItsFirstLevelEachTime)
{
    // The result starts at the next separator after the leading one, which is why "/a//b/" gives
    // "//b/": the empty level counts as a level of its own.
    const std::vector<Case> cases = {
        {"/home/site/www/", "/site/www/"},
        {"/site/www/", "/www/"},
        {"/www/", "/"},
        {"/www", "/"},  // no separator left: the search ends at "/"
        {"/a//b/", "//b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ToUtf8(CRemoteSetupTask::ShortenSearchFolder(c.input))) << c.input;

    // The whole walk ends at "/" in as many steps as the folder has levels.
    wxString folder = "/home/site/www/";
    std::vector<std::string> walk = {ToUtf8(folder)};
    // The size bound ends the loop if shortening ever stops reaching "/", so such a fault shows as
    // a wrong walk and not as a hang.
    while (folder != "/" && walk.size() < 10) {
        folder = CRemoteSetupTask::ShortenSearchFolder(folder);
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
    // The answer is compared whole and untrimmed: "1" is a yes, but "1 ", " 1" and "yes\n" are
    // not.
    const std::vector<Answer> cases = {
        {"1", true},   {"YES", true},   {"yes", true},  {"On", true},    {"True", true},
        {"true", true}, {"1 ", false},  {"yes\n", false}, {"", false},   {"0", false},
        {"no", false}, {" 1", false},   {"11", false},  {"truely", false}, {"off", false},
    };
    for (const Answer& c : cases)
        EXPECT_EQ(c.expected, CProbeTask::IsTrueAnswer(c.text)) << "[" << c.text << "]";
}

TEST(RemoteSetupRules, CommandAddress)
{
    EXPECT_EQ("http://h/w/twk-setup.php?cmd=e-m",
              ToUtf8(CProbeTask::MakeCommandURL("http://h/w/twk-setup.php", "e-m")));
    EXPECT_EQ("http://h/t.php?cmd=ping", ToUtf8(CProbeTask::MakeCommandURL("http://h/t.php", "ping")));
}

TEST(ProbeAnswers, ModesAndVersions)
{
    struct Modes {
        const char* answer;
        bool read;
        const char* file;
        const char* folder;
    };
    // The numbers are st_mode values in C notation: decimal 420 is 6*64 + 4*8 + 4, so octal 644,
    // and 0x1a4 is the same number. Only the low nine bits count, so 33188 (octal 100644) also
    // gives 644 and -1 gives 777. If either half is zero or absent, the read fails, the file mode
    // is emptied and the folder mode stays.
    const std::vector<Modes> modes = {
        {"420:493", true, "644", "755"},  {"0:493", false, "", "700"},     {"0644:0755", true, "644", "755"},
        {"493:0", false, "", "700"},      {"0x1a4:0x1ed", true, "644", "755"}, {"420", false, "", "700"},
        {"", false, "", "700"},           {"-1:-1", true, "777", "777"},   {"33188:16877", true, "644", "755"},
    };
    for (const Modes& m : modes) {
        ServerCaps caps;
        caps.Reset();
        // A seed that no row expects after a successful read, so "700" afterwards proves the
        // folder mode was not touched.
        ServerCaps::SetText(caps.folderMode, "700");
        std::string file = "x";
        std::string folder = "x";
        EXPECT_EQ(m.read, CProbeTask::ReadModes(caps, m.answer, file, folder)) << m.answer;
        EXPECT_STREQ(m.file, caps.fileMode) << m.answer;
        EXPECT_STREQ(m.folder, caps.folderMode) << m.answer;
        // The two output texts are checked only after a successful read; their content after a
        // failed one is left open.
        if (m.read) {
            EXPECT_EQ(m.file, file);
            EXPECT_EQ(m.folder, folder);
        }
    }

    // The same record goes through all the reads below, so the refused page must also clear the
    // loadersPresent that "4.1" had set.
    ServerCaps caps;
    EXPECT_TRUE(CProbeTask::ReadLoaderVersion(caps, "4.1"));
    EXPECT_TRUE(caps.loadersPresent);
    EXPECT_EQ(4, caps.loaderMajor);
    EXPECT_EQ(1, caps.loaderMinor);
    EXPECT_FALSE(CProbeTask::ReadLoaderVersion(caps, "<html>404</html>"));
    EXPECT_FALSE(caps.loadersPresent);
    // A number without a dot is not taken as a version.
    EXPECT_FALSE(CProbeTask::ReadLoaderVersion(caps, "10"));

    // "8.2" names no release, so the 5 must survive; "7.4.33-nmm1" then replaces it with 33, and
    // the suffix does no harm.
    caps.phpRelease = 5;
    CProbeTask::ReadPHPVersion(caps, "8.2");
    EXPECT_STREQ("8.2", caps.phpVersionText);
    EXPECT_EQ(8, caps.phpMajor);
    EXPECT_EQ(2, caps.phpMinor);
    EXPECT_EQ(5, caps.phpRelease);
    CProbeTask::ReadPHPVersion(caps, "7.4.33-nmm1");
    EXPECT_EQ(33, caps.phpRelease);

    CProbeTask::ReadUname(caps, "Linux web 6.1.0 #1 SMP x86_64", "x86_64");
    EXPECT_STREQ("Linux", caps.systemName);
    EXPECT_STREQ("x86_", caps.machine);
    CProbeTask::ReadUname(caps, "Windows NT W 10.0 build 1 AMD64", "AMD64");
    EXPECT_STREQ("Windows", caps.systemName);
    EXPECT_STREQ("AMD64", caps.machine);
    // With an empty second answer the machine still comes out as "arm", the last word of the uname
    // text.
    CProbeTask::ReadUname(caps, "FreeBSD h 14.0 a b arm", "");
    EXPECT_STREQ("arm", caps.machine);
}

// Taking the array by reference lets N be the field's real size. strnlen returns N when there is
// no NUL within the field, so a result below N proves termination without reading past the end.
template <size_t N>
void ExpectTerminated(const char (&field)[N], const std::string& input)
{
    EXPECT_LT(strnlen(field, N), N) << input.size();
}

// Whatever the server sends, truncated anywhere or made of random bytes, every text field stays
// NUL-terminated inside its size and the modes are three octal digits or empty.
TEST(ProbeAnswers, TruncatedAndRandomAnswersStayInsideTheirFields)
{
    // The explicit length 11 keeps the bytes after the embedded NUL, and counts the literal's
    // closing NUL too.
    std::vector<std::string> inputs = {
        "420:493", "0644:0755", "4.1", "8.2.36", "Windows NT WEB01 10.0 build 17763 AMD64",
        "Linux web1 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 x86_64", std::string(3000, 'w'),
        std::string("Win\0dows x", 11), "99999999999999999999:99999999999999999999", "-2147483648:-1",
    };
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 1400, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 4 == 0 ? ' ' : random() % 256);
        // About a quarter of the bytes are blanks, so the random texts also break into words for
        // the uname reader.
        inputs.push_back(bytes);
    }
    for (const std::string& whole : inputs) {
        // Texts under 40 bytes are cut at every length, from empty to whole. Longer ones take
        // wider steps: 3000 bytes give a step of 76, which keeps the number of cuts near 40.
        for (size_t cut = 0; cut <= whole.size(); cut += 1 + whole.size() / 40) {
            const std::string input = whole.substr(0, cut);
            // A fresh record for each cut, so nothing left from an earlier input can hide a bad
            // write.
            ServerCaps caps;
            caps.Reset();
            std::string file;
            std::string folder;
            // The return values are ignored here, since a refused answer must leave the fields in
            // order just as an accepted one does.
            CProbeTask::ReadModes(caps, input, file, folder);
            CProbeTask::ReadLoaderVersion(caps, input);
            CProbeTask::ReadPHPVersion(caps, input);
            CProbeTask::ReadUname(caps, input, input);
            ServerCaps::SetText(caps.uname, input);
            ServerCaps::SetText(caps.extensionDir, input);
            ExpectTerminated(caps.fileMode, input);
            ExpectTerminated(caps.folderMode, input);
            ExpectTerminated(caps.systemName, input);
            ExpectTerminated(caps.machine, input);
            ExpectTerminated(caps.uname, input);
            ExpectTerminated(caps.phpVersionText, input);
            ExpectTerminated(caps.extensionDir, input);
            for (const char* mode : {caps.fileMode, caps.folderMode}) {
                const size_t n = std::strlen(mode);
                EXPECT_TRUE(n == 0 || (n == 3 && std::strspn(mode, "01234567") == 3)) << mode;
            }
            EXPECT_LE(std::strlen(caps.machine), 9u);
        }
    }
}

}  // namespace
