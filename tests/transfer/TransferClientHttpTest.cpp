// HTTP through the transfer client against PHP's built-in server: bodies, error pages, a
// multipart form checked by a script, and requests that stall.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/FormData.h"
#include "transfer/TransferClient.h"

namespace {

// Checks what CTransferClient reports for HTTP requests: the result code, the HTTP status, the
// body and the time taken. The Http fixture writes small PHP scripts into a temporary folder and
// serves them from a server of its own, and its tests send requests there through the fixture's
// client. The other tests need no PHP: they use a port where nothing listens, or slow peers
// queried from parallel threads. The environment is registered during static initialization,
// before main runs, and GoogleTest owns it from then on.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// GoogleTest builds a new fixture for each test, so timeouts set on client do not carry over.
// Members are destroyed in reverse order: the server goes before the folder it serves.
class Http : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig::WriteFile(dir / "ping.php", "<?php echo 'pong';");
        rig::WriteFile(dir / "plain file.txt", "with a blank");
        // Echoes the parts it received, one "name=length:contents" line each.
        rig::WriteFile(dir / "form.php",
                       "<?php header('Content-Type: text/plain');\n"
                       "echo $_SERVER['REQUEST_METHOD'], \"\\n\";\n"
                       "echo strpos($_SERVER['CONTENT_TYPE'], 'multipart/form-data') === 0 ? 'multipart' : 'other', \"\\n\";\n"
                       "foreach ($_POST as $k => $v) echo $k, '=', strlen($v), ':', $v, \"\\n\";\n");
        // Sends one byte and then falls silent, whereas sleep.php sends no output before its
        // pause. Both pause for 20 s, far beyond the 5 s the tests allow, so a client that waited
        // for the script would fail.
        rig::WriteFile(dir / "stall.php", "<?php echo 'a'; flush(); sleep(20); echo 'b';");
        rig::WriteFile(dir / "sleep.php", "<?php sleep(20); echo 'late';");
        php = std::make_unique<rig::PhpServer>(dir.Path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(php->Running());
    }

    rig::TempFolder dir{"tw-http"};
    std::unique_ptr<rig::PhpServer> php;
    CTransferClient client;
};

}  // namespace

TEST_F(Http, GetReturnsTheBody)
{
    std::string out;
    ASSERT_EQ(client.Get(php->Url("ping.php"), out, RetryPolicy::Once), 0) << client.GetResultText();
    EXPECT_EQ(out, "pong");
    EXPECT_EQ(client.GetResponseCode(), 200);
    // The blank goes out as %20. The same string is reused, so the exact match below also shows
    // that Get replaces old contents and does not append.
    ASSERT_EQ(client.Get(php->Url(CTransferClient::EncodeSpaces("plain file.txt")), out, RetryPolicy::Retry), 0);
    EXPECT_EQ(out, "with a blank");
}

TEST_F(Http, NotFoundIsNoFailure)
{
    std::string out = "before";
    // The result covers only the transfer: an error page that arrives whole gives 0, and the
    // caller must read GetResponseCode to see the 404.
    EXPECT_EQ(client.Get(php->Url("missing.php"), out, RetryPolicy::Retry), 0);
    EXPECT_EQ(client.GetResponseCode(), 404);
    EXPECT_NE(out.find("Not Found"), std::string::npos) << out;
}

TEST_F(Http, FormPostArrivesAsMultipartParts)
{
    CFormData form;
    const std::string log = "line one\nline two";
    form.AddField("email", "a@b.example", 11);
    form.AddField("log", log.data(), static_cast<int>(log.size()));
    std::string out;
    ASSERT_EQ(client.PostForm(php->Url("form.php"), form, out), 0) << client.GetResultText();
    EXPECT_EQ(out, "POST\nmultipart\nemail=11:a@b.example\nlog=17:line one\nline two\n");
}

TEST_F(Http, StalledPostEndsAtTheCeiling)
{
    CFormData form;
    form.AddField("x", "1", 1);
    // Limits the post to one second; sleep.php would need 20.
    client.SetPostTimeout(1);
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.PostForm(php->Url("sleep.php"), form, out), kTransferTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Http, StalledGetEndsAtTheStallLimit)
{
    client.SetStallTimeout(1);
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get(php->Url("stall.php"), out, RetryPolicy::Once), kTransferTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpNoServer, RefusedConnectionGivesSeven)
{
    CTransferClient client;
    std::string out;
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(rig::FreePort()) + "/", out, RetryPolicy::Retry),
              kTransferCouldntConnect);
    // The text is chosen by the result code alone, so it speaks of FTP even after an HTTP request.
    EXPECT_EQ(GetTransferErrorText(client.GetLastResult()), "Unable to connect to the FTP server.");
}

// A web server that takes the connection and never answers, and one that sends a byte every 20
// seconds: the request ends at the silence bound, is not tried again, and says that the server
// was reached and went silent.
TEST(HttpSlowServer, SilentAndTricklingServersEndAtTheSilenceBoundWithoutRetry)
{
    struct Outcome {
        int result = -1;
        bool reached = false;
        std::string text;
        std::chrono::steady_clock::duration took{};
    };
    const std::vector<std::string> modes = {"silent", "trickle"};
    std::vector<std::unique_ptr<rig::SlowPeer>> servers;
    // Sized before the threads start, so no element moves while a thread writes to its own.
    std::vector<Outcome> outcomes(modes.size());
    std::vector<std::thread> requests;
    for (size_t i = 0; i < modes.size(); ++i) {
        rig::SlowPeerOptions options;
        options.mode = modes[i];
        servers.push_back(std::make_unique<rig::SlowPeer>(options));
        // All servers are started before the first thread: a failed assertion returns from the
        // test, and destroying a thread that was not joined would end the process.
        ASSERT_TRUE(servers.back()->Running()) << modes[i];
    }
    // Side by side: each waits out the same bound.
    for (size_t i = 0; i < modes.size(); ++i)
        requests.emplace_back([&, i] {
            // Each thread has its own client, and i is captured by value because the loop goes on
            // changing it.
            CTransferClient client;
            std::string out;
            const auto start = std::chrono::steady_clock::now();
            outcomes[i].result = client.Get(servers[i]->Url("twk-test.php?cmd=ping"), out, RetryPolicy::Retry);
            outcomes[i].took = std::chrono::steady_clock::now() - start;
            outcomes[i].reached = client.ReachedServer();
            outcomes[i].text = client.GetResultText();
        });
    // The outcomes may be read only after the joins; until then the threads may still be writing
    // them.
    for (auto& t : requests)
        t.join();
    for (size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(modes[i]);
        EXPECT_EQ(outcomes[i].result, kTransferTimedOut);
        EXPECT_TRUE(outcomes[i].reached);
        // The 30 is written out here, while the limits below follow kHttpSilenceSeconds, so a
        // change of the bound has to be checked against this text too.
        EXPECT_EQ(outcomes[i].text, "The web server did not answer within 30 seconds");
        EXPECT_GE(outcomes[i].took, std::chrono::seconds(CTransferClient::kHttpSilenceSeconds - 1));
        EXPECT_LT(outcomes[i].took, std::chrono::seconds(CTransferClient::kHttpSilenceSeconds + 8));
        // The request allowed retries, so a count of 1 shows that the client itself chose not to
        // ask again.
        EXPECT_EQ(servers[i]->Count(modes[i]), 1);
    }
}

TEST(HttpNoServer, ARefusedConnectionDidNotReachTheServer)
{
    CTransferClient client;
    std::string out;
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(rig::FreePort()) + "/", out, RetryPolicy::Retry),
              kTransferCouldntConnect);
    // Tells a refusal from a server that accepted the connection and went silent; the slow peers
    // above give true.
    EXPECT_FALSE(client.ReachedServer());
}
