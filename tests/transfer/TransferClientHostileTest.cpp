// Peers that never stop talking cost the client bounded memory and time: a web server whose
// answer never ends or announces 2 GB, one that answers odd bytes or trickles, an FTP server
// whose listing or reply line never ends, and one that keeps a file short and answers 226.
// Each request runs in a child process, so its peak memory is its own (wait4's rusage).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

std::string PeerScript()
{
    return std::string(TW_SOURCE_DIR) + "/tests/rig/hostile_peer.py";
}

// tests/rig/hostile_peer.py in one of its modes, on a port of its own.
class HostilePeer {
public:
    explicit HostilePeer(const std::string& mode, int interval = 20) : m_temp("tw-hostile")
    {
        m_port = rig::FreePort();
        m_process.Start({"python3", PeerScript(), mode, "--port", std::to_string(m_port), "--log",
                         m_temp / "accepted.log", "--interval", std::to_string(interval)},
                        m_temp / "peer.log");
        m_running = rig::WaitForPort(m_port, 10000);
        // The rig's look at the port is a connection too: counted before the test's own.
        for (int i = 0; i < 200 && m_running && Accepted() < 1; ++i)
            ::usleep(10000);
    }
    bool Running() const { return m_running; }
    std::string Url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://" + (scheme == "ftp" ? "u:p@" : "") + "127.0.0.1:" + std::to_string(m_port) + "/" +
               path;
    }
    // The connections the peer accepted (the rig's own look at its port among them).
    int Accepted() const
    {
        const std::string log = rig::ReadFile(m_temp / "accepted.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

private:
    rig::TempFolder m_temp;
    rig::Process m_process;
    int m_port = 0;
    bool m_running = false;
};

struct Outcome {
    int result = -1;
    int64_t kept = 0;      // bytes the client held of the answer
    long peakKb = 0;       // the child's peak resident memory
    bool ended = false;    // the child ended by itself within its watchdog
};

// Runs request in a child process under a watchdog and reports what it returned.
Outcome InChild(const std::function<int(CTransferClient&)>& request)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(90);
        CTransferClient client;
        client.Open();
        int64_t message[2] = {request(client), static_cast<int64_t>(client.GetData().size())};
        client.Close();
        (void)!::write(fds[1], message, sizeof message);
        ::_exit(0);
    }
    ::close(fds[1]);
    Outcome out;
    int64_t message[2] = {-1, 0};
    const bool read = ::read(fds[0], message, sizeof message) == static_cast<ssize_t>(sizeof message);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    out.ended = read && WIFEXITED(status);
    out.result = static_cast<int>(message[0]);
    out.kept = message[1];
    out.peakKb = usage.ru_maxrss;
    return out;
}

constexpr long kPeakBoundKb = 150 * 1024;

struct HostileCase {
    const char* name;
    const char* mode;
    std::function<int(CTransferClient&, const HostilePeer&)> request;
    int expected;
    int64_t keptAtMost;
};

TEST(TransferHostile, EveryAnswerIsBoundedInSizeAndEndsNamingItsCause)
{
    const std::vector<HostileCase> cases = {
        {"a chunked body that never ends", "chunked",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             return c.Get(p.Url("http", "setup.php?cmd=ping"), out, RetryPolicy::Retry);
         },
         kTransferAnswerTooLong, static_cast<int64_t>(CTransferClient::kHelperAnswerBound)},
        {"a 2 GB body announced", "huge",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             return c.Get(p.Url("http", "setup.php?cmd=e"), out, RetryPolicy::Retry);
         },
         kTransferAnswerTooLong, static_cast<int64_t>(CTransferClient::kHelperAnswerBound)},
        {"a 2 GB download against the size its caller expects", "huge",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             c.SetAnswerBound(3u << 20);
             return c.Download(p.Url("http", "loader.bin"), nullptr, out, HandleUse::Kept);
         },
         kTransferAnswerTooLong, 3 << 20},
        {"odd bytes are an answer, for the caller to judge", "odd",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             const int rc = c.Get(p.Url("http", "setup.php?cmd=ping"), out, RetryPolicy::Once);
             return rc == kTransferOk && out == std::string("p\xffng\x00\x01<", 7) ? 0 : 999;
         },
         kTransferOk, 7},
        {"a 200 that trickles a byte every 20 s", "trickle",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             c.SetStallTimeout(3);
             return c.Get(p.Url("http", "setup.php?cmd=ping"), out, RetryPolicy::Retry);
         },
         kTransferTimedOut, 100},
        {"an FTP listing that never ends", "list",
         [](CTransferClient& c, const HostilePeer& p) {
             std::string out;
             const int rc = c.List(p.Url("ftp", "www/"), out, 60, HandleUse::Kept);
             // The listing's error text names the bound, not libcurl's write error.
             return c.GetErrorText().find("answer was longer than") != std::string::npos ? rc : 999;
         },
         kTransferAnswerTooLong, static_cast<int64_t>(CTransferClient::kListingBound)},
        {"an FTP reply line that never ends", "line",
         [](CTransferClient& c, const HostilePeer& p) {
             return c.CheckDir(p.Url("ftp", ""), "www", HandleUse::Kept);
         },
         kTransferReplyDidNotEnd, 0},
    };
    for (const HostileCase& test : cases) {
        SCOPED_TRACE(test.name);
        HostilePeer peer(test.mode);
        ASSERT_TRUE(peer.Running());
        const int before = peer.Accepted();
        const Outcome outcome = InChild([&](CTransferClient& c) { return test.request(c, peer); });
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.result, test.expected);
        EXPECT_LE(outcome.kept, test.keptAtMost);
        EXPECT_LT(outcome.peakKb, kPeakBoundKb);
        RecordProperty(std::string("peak_kb_") + test.mode, std::to_string(outcome.peakKb));
        EXPECT_GE(peer.Accepted(), before + 1);
        // A peer that sent too much is not asked again (a listing: one control, one data
        // connection).
        if (test.expected == kTransferAnswerTooLong || test.expected == kTransferReplyDidNotEnd) {
            EXPECT_EQ(peer.Accepted() - before, std::string(test.mode) == "list" ? 2 : 1);
        }
    }
}

TEST(TransferHostile, TheTextsNameWhatWasSeen)
{
    EXPECT_EQ(GetTransferErrorText(kTransferAnswerTooLong), "The server answered but its answer was too long.");
    EXPECT_EQ(GetTransferErrorText(kTransferReplyDidNotEnd), "The FTP server's reply did not end.");
    EXPECT_FALSE(GetTransferErrorText(kTransferStoredShort).empty());
    EXPECT_TRUE(IsConnectionLost(kTransferTimedOut));
    EXPECT_TRUE(IsConnectionLost(kTransferRecvError));
    EXPECT_FALSE(IsConnectionLost(kTransferAnswerTooLong));
    EXPECT_TRUE(CTransferClient::IsFinal(kTransferAnswerTooLong, 0));
}

// An FTP data connection that falls silent mid-listing, its connection open, ends at the
// client's own silence bound (no setting given), well before the listing's overall limit, and
// says the connection was lost, so a caller may try again on a fresh one.
TEST(TransferHostile, AnFtpTransferThatFallsSilentEndsAtTheSilenceBound)
{
    HostilePeer peer("hush");
    ASSERT_TRUE(peer.Running());
    CTransferClient client;
    ASSERT_TRUE(client.Open());
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const int result = client.List(peer.Url("ftp", "www/"), out, 120, HandleUse::Kept);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, kTransferTimedOut);
    EXPECT_TRUE(IsConnectionLost(result));
    // Generous: the bound and libcurl's speed window, never the listing's 120 s.
    EXPECT_LT(took, std::chrono::seconds(CTransferClient::kFtpSilenceSeconds + 20));
    client.Close();
}

// A server that keeps only the first bytes of a file and answers 226: the checked upload sends
// it once more, then says the file is held short; a whole store passes on the first send.
TEST(TransferHostile, AFileStoredShortIsSentAgainThenRefused)
{
    rig::FakeFtpOptions options;
    options.folders = {"/home/web/www"};
    options.rules = {rig::FakeRule("STOR", "SHORT 10", "short.php")};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    const std::string script(500, 'x');
    CTransferClient client;
    ASSERT_TRUE(client.Open());
    int64_t held = 0;
    EXPECT_EQ(client.UploadDataChecked(fake.Url("www/short.php"), script.data(), script.size(), RetryPolicy::Retry,
                                         HandleUse::Kept, &held),
              kTransferStoredShort);
    EXPECT_EQ(held, 10);
    EXPECT_EQ(fake.Count("STOR"), 2);
    EXPECT_EQ(client.UploadDataChecked(fake.Url("www/whole.php"), script.data(), script.size(), RetryPolicy::Retry,
                                         HandleUse::Kept, &held),
              kTransferOk);
    EXPECT_EQ(held, 500);
    EXPECT_EQ(fake.Count("STOR"), 3);
    EXPECT_EQ(fake.FileContents("/home/web/www/whole.php"), script);
    client.Close();
}

}  // namespace
