// The rig's vsftpd: it starts, takes uploads into its home, and shows the behaviour it is there
// for (rate limit, data timeout, connection limit, hidden dot files). Skipped where vsftpd is
// not unpacked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A bare FTP control connection, so that what the server says is seen with no client library
// in between. Every read has a deadline.
class RawFtp {
public:
    explicit RawFtp(int port) : m_fd(ConnectLoopback(port)) {}
    ~RawFtp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawFtp(const RawFtp&) = delete;
    RawFtp& operator=(const RawFtp&) = delete;

    void Send(const std::string& command)
    {
        const std::string line = command + "\r\n";
        ASSERT_EQ(write(m_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The last line of the next reply ("" when none came in time or the server closed).
    std::string Reply(int timeoutMs = 5000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t eol;
            while ((eol = m_buffer.find("\r\n")) != std::string::npos) {
                const std::string line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 2);
                // "230-..." continues a reply, "230 ..." ends it.
                if (line.size() >= 4 && isdigit(static_cast<unsigned char>(line[0])) &&
                    line[3] == ' ')
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[1024];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Logs in; true on 230.
    bool Login(const rig::Vsftpd& ftp)
    {
        if (Reply().rfind("220", 0) != 0)
            return false;
        Send("USER " + ftp.User());
        if (Reply().rfind("331", 0) != 0)
            return false;
        Send("PASS " + ftp.Password());
        return Reply().rfind("230", 0) == 0;
    }

private:
    int m_fd;
    std::string m_buffer;
};

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)." reply, 0 when it is not one.
int PassivePort(const std::string& reply)
{
    int h1, h2, h3, h4, p1 = 0, p2 = 0;
    const size_t open = reply.find('(');
    if (reply.rfind("227", 0) != 0 || open == std::string::npos ||
        sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        return 0;
    return p1 * 256 + p2;
}

// Every test starts its own server; all skip where vsftpd cannot run.
class VsftpdRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = rig::Vsftpd::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
};

}  // namespace

TEST_F(VsftpdRig, UploadArrivesInHomeAndStopEndsSessions)
{
    rig::Vsftpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));  // the client makes no folders on its own
    // Binary mode: CR LF, a lone LF and NUL bytes arrive as they were sent.
    const std::string data("<?php\r\necho 'a';\n\0\xff end", 24);
    CTransferClient client;
    ASSERT_EQ(client.UploadData(ftp.Url("www/a.txt"), data.data(), data.size(), RetryPolicy::Once, HandleUse::Fresh), 0)
        << client.GetResultText();
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("www/a.txt")), data);
    EXPECT_EQ(rig::FileMode(ftp.HomePath("www/a.txt")), 0644);  // local_umask=022
    struct stat st;
    ASSERT_EQ(stat(ftp.HomePath("www/a.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u);  // written by the FTP user's session, not by root

    // A session still open when the server stops is ended with it.
    RawFtp session(ftp.Port());
    ASSERT_TRUE(session.Login(ftp));
    const int port = ftp.Port();
    ftp.Stop();
    EXPECT_FALSE(ftp.Running());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Reply(3000), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(rig::WaitForPort(port, 50));
}

TEST_F(VsftpdRig, LocalMaxRateSlowsUpload)
{
    struct Case {
        int localMaxRate;
        double minSeconds;
        double maxSeconds;
    };
    // 2 MB: at 1 MB/s about 2 s; without a limit loopback takes a small part of a second.
    const std::string data(2 * 1024 * 1024, 'x');
    for (const Case& c : std::vector<Case>{{0, 0.0, 1.0}, {1024 * 1024, 1.0, 15.0}}) {
        SCOPED_TRACE("localMaxRate " + std::to_string(c.localMaxRate));
        rig::VsftpdOptions o;
        o.localMaxRate = c.localMaxRate;
        rig::Vsftpd ftp(o);
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        CTransferClient client;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(client.UploadData(ftp.Url("big.bin"), data.data(), data.size(), RetryPolicy::Once, HandleUse::Fresh), 0)
            << client.GetResultText();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LT(seconds, c.maxSeconds);
        EXPECT_EQ(rig::ReadFile(ftp.HomePath("big.bin")).size(), data.size());
    }
}

TEST_F(VsftpdRig, IdleDataConnectionGets421DataTimeout)
{
    rig::VsftpdOptions o;
    o.dataConnectionTimeout = 2;
    rig::Vsftpd ftp(o);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    RawFtp control(ftp.Port());
    ASSERT_TRUE(control.Login(ftp));
    control.Send("PASV");
    const int dataPort = PassivePort(control.Reply());
    ASSERT_GT(dataPort, 0);
    const int data = ConnectLoopback(dataPort);
    ASSERT_GE(data, 0);
    control.Send("STOR idle.txt");
    EXPECT_EQ(control.Reply().substr(0, 3), "150");
    // Nothing is sent on the data connection; the timeout counts from the last byte moved.
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = control.Reply(4000 + 2000);
    const auto waited = std::chrono::steady_clock::now() - start;
    close(data);
    EXPECT_EQ(reply.substr(0, 20), "421 Data timeout. Re") << reply;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
}

TEST_F(VsftpdRig, ConnectionsPastMaxPerIpGet421)
{
    rig::VsftpdOptions o;
    o.maxPerIp = 2;
    rig::Vsftpd ftp(o);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    RawFtp first(ftp.Port());
    RawFtp second(ftp.Port());
    EXPECT_EQ(first.Reply().substr(0, 3), "220");
    EXPECT_EQ(second.Reply().substr(0, 3), "220");
    RawFtp third(ftp.Port());
    EXPECT_EQ(third.Reply().substr(0, 3), "421");
}

TEST_F(VsftpdRig, ListingLeavesOutDotFiles)
{
    rig::Vsftpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    ASSERT_TRUE(ftp.PutFile("www/.htaccess", "Deny from all\n"));
    ASSERT_TRUE(ftp.PutFile("www/index.php", "<?php\n"));
    CTransferClient client;
    std::string listing;
    ASSERT_EQ(client.List(ftp.Url("www/"), listing, 20, HandleUse::Fresh), 0) << client.GetResultText();
    EXPECT_NE(listing.find("index.php"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".htaccess"), std::string::npos) << listing;
}
