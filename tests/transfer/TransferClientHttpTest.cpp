// HTTP through the transfer client against PHP's built-in server: bodies, error pages, a
// multipart form checked by a script, and requests that stall.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/FormData.h"
#include "transfer/TransferClient.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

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
        rig::WriteFile(dir / "stall.php", "<?php echo 'a'; flush(); sleep(20); echo 'b';");
        rig::WriteFile(dir / "sleep.php", "<?php sleep(20); echo 'late';");
        php = std::make_unique<rig::PhpServer>(dir.Path());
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
    ASSERT_EQ(client.Get(php->Url("ping.php"), out, false), 0) << client.GetResultText();
    EXPECT_EQ(out, "pong");
    EXPECT_EQ(client.GetResponseCode(), 200);
    ASSERT_EQ(client.Get(php->Url(CTransferClient::EncodeSpaces("plain file.txt")), out, true), 0);
    EXPECT_EQ(out, "with a blank");
}

TEST_F(Http, NotFoundIsNoFailure)
{
    std::string out = "before";
    EXPECT_EQ(client.Get(php->Url("missing.php"), out, true), 0);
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
    EXPECT_EQ(client.Get(php->Url("stall.php"), out, false), kTransferTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpNoServer, RefusedConnectionGivesSeven)
{
    CTransferClient client;
    std::string out;
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(rig::FreePort()) + "/", out, true),
              kTransferCouldntConnect);
    EXPECT_EQ(GetTransferErrorText(client.GetLastResult()), "Unable to connect to the FTP server.");
}
