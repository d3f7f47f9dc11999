// The rig's servers start, answer on loopback and stop.
#include <gtest/gtest.h>

#include "tests/rig/Rig.h"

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
