// The rig's servers start, answer on loopback and stop.
#include <gtest/gtest.h>

#include "tests/rig/Rig.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(Rig, PureFtpdStartsAndStops)
{
    int port = 0;
    {
        rig::PureFtpd ftp;
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        port = ftp.Port();
        EXPECT_TRUE(rig::IsFolder(ftp.Home()));
        std::string out;
        EXPECT_EQ(rig::RunCommand({"curl", "-s", "--max-time", "10", ftp.Url("")}, &out), 0) << out;
    }
    EXPECT_FALSE(rig::WaitForPort(port, 50));
}

TEST(Rig, FakeFtpLogsCommands)
{
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    std::string out;
    EXPECT_EQ(rig::RunCommand({"curl", "-s", "--max-time", "10", fake.Url("")}, &out), 0) << out;
    EXPECT_EQ(fake.Count("USER"), 1);
    EXPECT_EQ(fake.Count("LIST"), 1);
    EXPECT_EQ(fake.Commands("PASS").at(0).argument, "****");
}

TEST(Rig, PhpServerServesFolder)
{
    rig::TempFolder dir;
    rig::WriteFile(dir / "a.php", "<?php echo 'pong';");
    rig::PhpServer php(dir.Path());
    ASSERT_TRUE(php.Running());
    std::string out;
    EXPECT_EQ(rig::RunCommand({"curl", "-s", "--max-time", "10", php.Url("a.php")}, &out), 0);
    EXPECT_EQ(out, "pong");
}

// A server is running only once its own process listens: one that could not bind its port,
// because another process holds it, is not taken for the holder.
TEST(Rig, AServerIsKnownByItsOwnListener)
{
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(held, 1), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    EXPECT_TRUE(rig::ListensAt(getpid(), port));

    rig::TempFolder dir;
    rig::Process refused;
    ASSERT_TRUE(refused.Start({"php", "-S", "127.0.0.1:" + std::to_string(port), "-t", dir.Path()}, dir / "php.log"));
    for (int i = 0; i < 200 && refused.Running(); ++i)
        usleep(10000);
    EXPECT_FALSE(rig::ListensAt(refused.Pid(), port));
    close(held);

    rig::PhpServer php(dir.Path());
    ASSERT_TRUE(php.Running());
    EXPECT_FALSE(rig::ListensAt(getpid(), php.Port()));
}

// A server ended by SIGKILL takes its open sessions with it and answers again once restarted on
// the same port and home.
TEST(Rig, PureFtpdKilledAndRestartedAnswersOnItsPort)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFile("kept.txt", "still here"));
    const int port = ftp.Port();
    ftp.Kill();
    EXPECT_FALSE(ftp.Running());
    EXPECT_FALSE(rig::WaitForPort(port, 50));
    ASSERT_TRUE(ftp.Restart());
    EXPECT_EQ(port, ftp.Port());
    std::string out;
    EXPECT_EQ(rig::RunCommand({"curl", "-s", "--max-time", "10", ftp.Url("kept.txt")}, &out), 0) << out;
    EXPECT_EQ("still here", out);
}

// The proxy resets every second upload data connection, passing on half of its first data,
// and logs each; the others pass whole.
TEST(Rig, CutProxyResetsEveryNthUploadAndLogsIt)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    rig::CutProxyOptions options;
    options.resetEvery = 2;
    rig::CutProxy proxy(ftp.Port(), options);
    ASSERT_TRUE(proxy.Running());
    rig::TempFolder dir;
    const std::string data(20000, 'x');
    ASSERT_TRUE(rig::WriteFile(dir / "f.bin", data));
    const std::string url = "ftp://" + ftp.User() + ":" + ftp.Password() + "@127.0.0.1:" + std::to_string(proxy.Port()) + "/";
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        std::string out;
        rig::RunCommand({"curl", "-s", "--max-time", "20", "-T", dir / "f.bin", url + name}, &out);
    }
    const std::vector<rig::CutEvent> resets = proxy.Resets();
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ("two.bin", resets[0].argument.substr(resets[0].argument.rfind('/') + 1));
    EXPECT_LT(resets[0].kept, static_cast<long long>(data.size()));
    EXPECT_EQ(data, rig::ReadFile(ftp.HomePath("one.bin")));
    EXPECT_EQ(data, rig::ReadFile(ftp.HomePath("three.bin")));
    EXPECT_NE(data, rig::ReadFile(ftp.HomePath("two.bin")));
    EXPECT_TRUE(proxy.Cuts().empty());
}
