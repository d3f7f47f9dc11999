// The web-server page's address rule and its forward decisions as tables, without a display.
#include "wizard/HTTPPageRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace wizard;

TEST(HTTPPageRules, AddressNormalised)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"host/dir", "http://host/dir/"},
        {"  www.example.test/shop  ", "http://www.example.test/shop/"},
        {"HTTP://X", "HTTP://X/"},        // the scheme in capitals is kept
        {"https://x", "https://x/"},
        {"https://x/", "https://x/"},
        // A scheme in the middle is not one of the address's own.
        {"x/?u=http://y", "http://x/?u=http://y/"},
        {"", ""},
        {"   ", ""},
        {"http://", "http://"},           // refused by Next
        {"127.0.0.1:8080", "http://127.0.0.1:8080/"},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(NormaliseWebAddress(typed).utf8_string(), stored) << typed;
}

TEST(HTTPPageRules, ForwardDecisions)
{
    // One row: a label printed on failure, the input state, then the four values expected in the
    // decision.
    struct Case {
        const char* what;
        HTTPForwardState state;
        bool ask;
        bool use;
        bool clear;
        HTTPForward action;
    };
    // Sets needsWebServer in each state built here; rows that need otherwise change their own
    // copy.
    auto state = [](const char* address, const char* previous, bool tested) {
        HTTPForwardState s;
        s.address = address;
        s.previousAddress = previous;
        s.tested = tested;
        s.needsWebServer = true;
        return s;
    };
    HTTPForwardState own = state("http://a/", "http://a/", true);
    own.ownPressAfterTest = true;
    // The address is empty, which alone is refused (row "empty"); the tick takes precedence over
    // that.
    HTTPForwardState notRunning = state("", "", false);
    notRunning.notRunningTicked = true;
    HTTPForwardState notRunningNoNeed = notRunning;
    notRunningNoNeed.needsWebServer = false;
    // The address is untested and differs from the previous one, so only the continued install
    // with both parts done avoids a new test.
    HTTPForwardState continued = state("http://a/", "http://b/", false);
    continued.mode = InstallMode::Continue;
    continued.packageDone = true;
    continued.loadersDone = true;
    HTTPForwardState continuedNoLoaders = continued;
    continuedNoLoaders.loadersDone = false;
    const std::vector<Case> cases = {
        {"own press after the test", own, false, true, false, HTTPForward::GoOn},
        {"new address: tested", state("http://a/", "", false), false, true, true, HTTPForward::StartTest},
        {"tested and unchanged", state("http://a/", "http://a/", true), false, true, false, HTTPForward::GoOn},
        {"one character changed", state("http://ab/", "http://a/", true), false, true, true, HTTPForward::StartTest},
        {"empty", state("", "", false), false, true, false, HTTPForward::RefuseAddress},
        {"only the scheme", state("http://", "", false), false, true, true, HTTPForward::RefuseAddress},
        {"not running, needed", notRunning, true, false, false, HTTPForward::GoOn},
        {"not running, not needed", notRunningNoNeed, false, false, false, HTTPForward::GoOn},
        {"continued with package and loaders", continued, false, true, true, HTTPForward::GoOn},
        {"continued without the loaders", continuedNoLoaders, false, true, true, HTTPForward::StartTest},
    };
    // EXPECT rather than ASSERT, so one wrong field does not hide the others or the later rows.
    for (const Case& c : cases) {
        const HTTPForwardDecision d = DecideHTTPForward(c.state);
        EXPECT_EQ(d.askWithoutWebServer, c.ask) << c.what;
        EXPECT_EQ(d.useWebServer, c.use) << c.what;
        EXPECT_EQ(d.clearTestResults, c.clear) << c.what;
        EXPECT_EQ(d.action, c.action) << c.what;
    }
}

}  // namespace
