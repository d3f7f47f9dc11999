// The namespace rig itself: the site's FTP server stores what is uploaded in the home folder,
// the web server runs it from there under the site's host names, and the no-chmod site
// refuses "SITE chmod".
#include "rig/Netns.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than was offered would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Borrows the body, which must outlive the transfer; pos counts the bytes already handed over.
struct Upload {
    const std::string* data;
    size_t pos = 0;
};

// Hands over what fits, and the 0 returned once nothing is left ends the upload: the body "x"
// gives 1, then 0.
size_t Feed(char* buf, size_t size, size_t count, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, u->data->size() - u->pos);
    std::memcpy(buf, u->data->data() + u->pos, n);
    u->pos += n;
    return n;
}

CURLcode Put(const std::string& url, const std::string& body, const char* quote = nullptr, long* reply = nullptr)
{
    CURL* h = curl_easy_init();
    Upload u{&body};
    curl_slist* cmds = quote ? curl_slist_append(nullptr, quote) : nullptr;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, Feed);
    curl_easy_setopt(h, CURLOPT_READDATA, &u);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (cmds) {
        // The command runs after the upload, when the file it names exists. libcurl does not copy
        // the list, so it is freed only after the transfer.
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, cmds);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (reply) {
        // Must be read before the handle is cleaned up; it holds the last code the server sent.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, reply);
    }
    curl_slist_free_all(cmds);
    curl_easy_cleanup(h);
    return rc;
}

// Appends to body, so callers clear it between requests. An HTTP error page also returns CURLE_OK,
// which is why the tests compare the text as well.
CURLcode Get(const std::string& url, std::string& body)
{
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc;
}

class NetnsRig : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = netns::SkipReason(); !why.empty()) {
            // A skip in SetUp keeps the test body from running, so no site is started outside a
            // namespace.
            GTEST_SKIP() << why;
        }
        curl_global_init(CURL_GLOBAL_ALL);
    }
};

TEST_F(NetnsRig, UploadedScriptRunsUnderTheSiteNames)
{
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    const std::string script = "<?php echo 'pong';";
    const std::string login = "ftp://" + site.User() + ":" + site.Password() + "@" + netns::kFtpHost + "/";
    ASSERT_EQ(CURLE_OK, Put(login + "ping.php", script));
    EXPECT_EQ(script, site.Read("ping.php"));
    EXPECT_EQ(0644, site.Mode("ping.php"));

    std::string body;
    ASSERT_EQ(CURLE_OK, Get(std::string("http://") + netns::kWebHost + "/ping.php", body));
    EXPECT_EQ("pong", body);

    // A name the hosts file does not hold is unknown at once.
    body.clear();
    EXPECT_EQ(CURLE_COULDNT_RESOLVE_HOST, Get("http://site.test/ping.php", body));

    // Names added later are seen by the next look-up.
    ASSERT_TRUE(netns::AddHost("dl.loaders.test", "127.0.0.2"));
    netns::PhpServer other;
    ASSERT_TRUE(other.Start("127.0.0.2", 80, site.Home())) << other.Error();
    body.clear();
    ASSERT_EQ(CURLE_OK, Get("http://dl.loaders.test/ping.php", body));
    EXPECT_EQ("pong", body);

    // With the web server stopped nothing answers on port 80.
    site.StopWeb();
    body.clear();
    EXPECT_EQ(CURLE_COULDNT_CONNECT, Get(std::string("http://") + netns::kWebHost + "/ping.php", body));
}

TEST_F(NetnsRig, ChmodFollowsTheSiteOption)
{
    for (const bool chmod : {true, false}) {
        netns::SiteOptions options;
        options.chmod = chmod;
        options.web = false;
        // Declared inside the loop so that its destructor frees port 21 before the next round
        // needs it.
        netns::Site site(options);
        ASSERT_TRUE(site.Start()) << site.Error();
        const std::string login = "ftp://" + site.User() + ":" + site.Password() + "@" + netns::kFtpHost + "/";
        long reply = 0;
        const CURLcode rc = Put(login + "f.txt", "x", "SITE CHMOD 600 f.txt", &reply);
        if (chmod) {
            EXPECT_EQ(CURLE_OK, rc);
            EXPECT_EQ(0600, site.Mode("f.txt"));
        } else {
            // The upload comes before the command, so the refusal fails the call but leaves the
            // file stored with its default mode.
            EXPECT_EQ(CURLE_QUOTE_ERROR, rc);
            EXPECT_EQ(0644, site.Mode("f.txt"));
        }
    }
}

}  // namespace

TWK_NETNS_TEST_MAIN()
