// A client's requests end when their control asks for a stop, whatever they wait for (an HTTP
// answer that never comes, a listing the server never sends, an upload the server stopped
// reading, a form post), and send nothing once stopped; requests that stall end at their
// limits without a stop, and a slow transfer that still moves is never cut.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/FormData.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferControl.h"

using namespace std::chrono_literals;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// The owner's side: a stop flag set from another thread.
class FlagControl : public CTransferControl {
public:
    bool TransferStopRequested() override { return stop.load(); }
    void TransferBegins() override { ++begun; }
    void TransferEnds() override { ++ended; }
    std::atomic<bool> stop{false};
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
};

std::chrono::steady_clock::duration Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

class TransferStop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Scripts that never answer each hold a worker of the server.
        ::setenv("PHP_CLI_SERVER_WORKERS", "4", 1);
        dir = new rig::TempFolder("tw-stop");
        rig::WriteFile(*dir / "never.php", "<?php sleep(60); echo 'late';");
        // One byte every 300 ms for three seconds: slow, but never silent for a second.
        rig::WriteFile(*dir / "trickle.php",
                       "<?php while (ob_get_level()) ob_end_flush(); ob_implicit_flush(true);\n"
                       "for ($i = 0; $i < 10; $i++) { echo 'x'; flush(); usleep(300000); }");
        php = new rig::PhpServer(dir->Path());
        ::unsetenv("PHP_CLI_SERVER_WORKERS");
    }
    static void TearDownTestSuite()
    {
        delete php;
        delete dir;
        php = nullptr;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(php->Running()); }

    static rig::FakeFtpOptions SilentOn(const std::string& verb, const std::string& reply)
    {
        rig::FakeFtpOptions options;
        options.folders = {"/home/web/www"};
        options.rules = {rig::FakeRule(verb, reply)};
        return options;
    }

    static rig::TempFolder* dir;
    static rig::PhpServer* php;
};

rig::TempFolder* TransferStop::dir = nullptr;
rig::PhpServer* TransferStop::php = nullptr;

}  // namespace

TEST_F(TransferStop, AStoppedControlSendsNothing)
{
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    const std::string big(1 << 20, 'z');
    FlagControl control;
    control.stop = true;
    struct Case {
        const char* name;
        std::function<int(CTransferClient&)> run;
    };
    const std::vector<Case> cases = {
        {"get", [&](CTransferClient& c) { std::string out; return c.Get(php->Url("never.php"), out, RetryPolicy::Retry); }},
        {"list", [&](CTransferClient& c) { std::string out; return c.List(fake.Url("www/"), out, -1, HandleUse::Fresh); }},
        {"upload", [&](CTransferClient& c) { return c.UploadData(fake.Url("www/a.txt"), big.data(), big.size(), RetryPolicy::Retry, HandleUse::Fresh); }},
        {"mkdir", [&](CTransferClient& c) { return c.MakeDir(fake.Url(""), "www/new", HandleUse::Fresh); }},
        {"post", [&](CTransferClient& c) { CFormData f; f.AddField("x", "1", 1); std::string out; return c.PostForm(php->Url("never.php"), f, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransferClient client;
        client.SetControl(&control);
        EXPECT_EQ(c.run(client), kTransferAbortedByCallback);
    }
    EXPECT_EQ(fake.Connections(), 0);
    EXPECT_EQ(rig::ReadFile(php->LogPath()).find("never.php"), std::string::npos);
}

// The control is asked during the transfer: a stop from another thread ends each of these
// within a fraction of a second, and the client's own thread control serves when it has none.
TEST_F(TransferStop, AStopEndsARequestThatWaitsForTheServer)
{
    rig::FakeFtp silentList(SilentOn("LIST", "SILENT"));
    rig::FakeFtp stalledStore(SilentOn("STOR", "STALL"));
    ASSERT_TRUE(silentList.Running());
    ASSERT_TRUE(stalledStore.Running());
    // Far more than the socket buffers hold, so the upload is still sending when the server
    // stops reading.
    const std::string big(64 << 20, 'z');
    struct Case {
        const char* name;
        bool threadControl;
        std::function<int(CTransferClient&)> run;
    };
    const std::vector<Case> cases = {
        {"http answer", false, [&](CTransferClient& c) { std::string out; return c.Get(php->Url("never.php"), out, RetryPolicy::Once); }},
        {"listing", false, [&](CTransferClient& c) { std::string out; return c.List(silentList.Url("www/"), out, -1, HandleUse::Fresh); }},
        {"upload", true, [&](CTransferClient& c) { return c.UploadData(stalledStore.Url("www/big.bin"), big.data(), big.size(), RetryPolicy::Once, HandleUse::Fresh); }},
        {"form post", true, [&](CTransferClient& c) { CFormData f; f.AddField("x", "1", 1); std::string out; return c.PostForm(php->Url("never.php"), f, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlagControl control;
        std::promise<int> result;
        std::thread worker([&] {
            CTransferControl::Scope scope(c.threadControl ? &control : nullptr);
            CTransferClient client;
            if (!c.threadControl)
                client.SetControl(&control);
            result.set_value(c.run(client));
        });
        std::future<int> done = result.get_future();
        // The request is under way and really waits for the server (a minute at most: under
        // ThreadSanitizer on a loaded machine the connection and login alone took over ten
        // seconds).
        for (int i = 0; i < 6000 && control.begun.load() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(control.begun.load(), 1);
        EXPECT_EQ(done.wait_for(500ms), std::future_status::timeout);
        const auto stopped = std::chrono::steady_clock::now();
        control.stop = true;
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
        // Ended by the stop, long before any of the request's own bounds (the code below says
        // which ended it); the transfer library looks at the stop at least once a second.
        EXPECT_LT(Since(stopped), 5s);
        EXPECT_EQ(done.get(), kTransferAbortedByCallback);
        worker.join();
        EXPECT_EQ(control.ended.load(), 1);
    }
}

TEST_F(TransferStop, AnUploadTheServerStopsReadingEndsAtTheStallLimit)
{
    rig::FakeFtp fake(SilentOn("STOR", "STALL"));
    ASSERT_TRUE(fake.Running());
    const std::string big(64 << 20, 'z');
    CTransferClient client;
    client.SetStallTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.UploadData(fake.Url("www/big.bin"), big.data(), big.size(), RetryPolicy::Once, HandleUse::Fresh), kTransferTimedOut);
    EXPECT_GE(Since(start), 2s);
    EXPECT_LT(Since(start), 60s);  // the limit and libcurl's speed window, never for ever
}

TEST_F(TransferStop, SilentPostsEndAtTheSilenceLimitAndSlowOnesFinish)
{
    CTransferClient client;
    client.SetPostSilenceTimeout(1);
    CFormData form;
    form.AddField("x", "1", 1);
    std::string out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.PostForm(php->Url("never.php"), form, out), kTransferTimedOut);
    EXPECT_LT(Since(start), 20s);  // long before the ceiling of 600 s

    start = std::chrono::steady_clock::now();
    ASSERT_EQ(client.PostForm(php->Url("trickle.php"), form, out), kTransferOk) << client.GetResultText();
    EXPECT_EQ(out, "xxxxxxxxxx");
    EXPECT_GE(Since(start), 2s);  // it took longer than the silence limit, and was not cut
}

// A server that reads slowly: after the last byte has been handed over, the reply comes only
// once the socket buffers have drained, long after the two seconds the client waits for a reply
// to a command. The upload still moves, so it is not cut.
TEST(TransferSlowServer, ASlowButMovingUploadOutlastsTheReplyWait)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    rig::VsftpdOptions options;
    options.localMaxRate = 256 * 1024;
    rig::Vsftpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    CTransferClient client;
    client.SetResponseTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.UploadData(ftp.Url("www/slow.bin"), data.data(), data.size(), RetryPolicy::Once, HandleUse::Fresh), kTransferOk)
        << client.GetResultText();
    EXPECT_GE(Since(start), 3s);  // it really was slow
    EXPECT_TRUE(rig::ReadFile(ftp.HomePath("www/slow.bin")) == data);
}
