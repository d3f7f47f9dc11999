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
