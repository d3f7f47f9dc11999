// The error report against a PHP stand-in of the report endpoint: the parts of the form as
// the server received them, and the answers that count as success.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

using namespace enginetest;

// Runs before main, so wxBase is set up before the first test. Googletest owns the environment and
// deletes it.
static ::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

namespace {

// Turns each byte into two hex digits, so that values with line breaks or non-ASCII bytes can be
// compared within one line of the server's record.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps the index in range: byte 0xc3 gives 12 and 3, so "c3", where a
    // signed char would shift to a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ErrorReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CTransferClient::GlobalInit(); }
    static void TearDownTestSuite() { CTransferClient::GlobalCleanup(); }

    void SetUp() override
    {
        // The script is copied into the folder the server runs on, and the test reads received.txt
        // back from that same folder.
        ASSERT_TRUE(rig::WriteFile(site / "mailer.php", rig::ReadFile(std::string(TW_SOURCE_DIR) + "/tests/php/mailer.php")));
        php = std::make_unique<rig::PhpServer>(site.Path());
        ASSERT_TRUE(php->Running());
        package.name = "Velvet Shop";
        package.manufacturerEmail = "maker@example.test";
        engine = std::make_unique<CInstaller>(&package, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
        engine->Log("A line of the run.\n");
    }

    // The answer name travels in the query string, which lets one script play the different
    // replies.
    wxString Endpoint(const std::string& answer) const
    {
        return FromUtf8(php->Url("mailer.php?answer=" + answer));
    }

    // Members are destroyed in reverse order: the engine goes first, while the package it points
    // to still exists, and the server goes before the folder it serves.
    DriverFolder folder;
    rig::TempFolder site{"tw-mailer"};
    std::unique_ptr<rig::PhpServer> php;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
};

}  // namespace

TEST_F(ErrorReport, PostsEveryPartInOrder)
{
    // Read before the post, because a report can add a line of its own to the run log and the
    // expected part is the log as it stood beforehand.
    wxString log;
    ASSERT_TRUE(engine->GetRunLog()->ReadAll(&log));
    // The two-byte letter, the ampersand and the line break show whether the text arrives
    // unchanged; the letter must come out as c3a9.
    const wxString message = wxString::FromUTF8("Upload failed: caf\xc3\xa9 & co\n");
    EXPECT_TRUE(engine->PostErrorReport(Endpoint("ok"), message, "Ann Smith", "ann@example.test", "+44 1234"));
    const std::string received = rig::ReadFile(site / "received.txt");
    std::istringstream lines(received);
    std::string order;
    // The first line of the record holds the part names in the order received; the values follow
    // as "name: hex" lines.
    std::getline(lines, order);
    EXPECT_EQ(order, "name,email,tel,msg,log,package-name,manufacturer,manufacturer-email");
    // SetUp names no manufacturer, so that part is expected to arrive as "not set" and not to be
    // left out.
    const std::pair<std::string, std::string> parts[] = {
        {"name", "Ann Smith"},
        {"email", "ann@example.test"},
        {"tel", "+44 1234"},
        {"msg", ToUtf8(message)},
        {"log", ToUtf8(log)},
        {"package-name", "Velvet Shop"},
        {"manufacturer", "not set"},
        {"manufacturer-email", "maker@example.test"},
    };
    // The closing line break makes the match cover the whole value: "Ann Smith" must be
    // 416e6e20536d697468 with nothing after it.
    for (const auto& part : parts)
        EXPECT_NE(received.find(part.first + ": " + Hex(part.second) + "\n"), std::string::npos) << part.first;
}

TEST_F(ErrorReport, OnlyAnExactOKIsSuccess)
{
    const struct {
        const char* answer;
        bool ok;
    } cases[] = {{"ok", true}, {"ok-newline", false}, {"fail", false}};
    for (const auto& c : cases)
        EXPECT_EQ(engine->PostErrorReport(Endpoint(c.answer), "m", "n", "e", "t"), c.ok) << c.answer;
}

TEST_F(ErrorReport, AnEndpointThatIsNotThereFails)
{
    // Nothing is started on this port, so the post finds no server there.
    const int port = rig::FreePort();
    EXPECT_FALSE(engine->PostErrorReport(wxString::Format("http://127.0.0.1:%d/mailer.php", port), "m", "n", "e", "t"));
}

// An endpoint whose answer never ends: the report fails at the answer's bound, at once, and the
// run log says the server answered but too long (not that it could not be reached).
TEST_F(ErrorReport, AnAnswerThatNeverEndsFailsAtItsBound)
{
    const int port = rig::FreePort();
    // Declared before the process so that it outlives it, as the peer's log is kept in this
    // folder.
    rig::TempFolder peerFolder("tw-report-peer");
    rig::Process peer;
    ASSERT_TRUE(peer.Start({"python3", std::string(TW_SOURCE_DIR) + "/tests/rig/hostile_peer.py", "chunked", "--port",
                            std::to_string(port)},
                           peerFolder / "peer.log"));
    // Without this wait the post could come before the peer listens. It would still return false,
    // but for the wrong reason, and only the log check below would notice.
    ASSERT_TRUE(rig::WaitForPort(port, 10000));
    EXPECT_FALSE(engine->PostErrorReport(wxString::Format("http://127.0.0.1:%d/mailer.php?key=1", port), "m", "n",
                                         "e", "t"));
    wxString log;
    ASSERT_TRUE(engine->GetRunLog()->ReadAll(&log));
    // The address is expected without the "?key=1" that was posted, so this also checks that the
    // query stays out of the run log.
    EXPECT_NE(log.Find(wxString::Format("Error report to http://127.0.0.1:%d/mailer.php: failed, the server answered "
                                        "but its answer was too long (transfer result %i).",
                                        port, kTransferAnswerTooLong)),
              wxNOT_FOUND)
        << log;
}
