/*
 * Tidies a typed web address and decides what Next does with it, without keeping state. The
 * decision needs an address already tidied, since it compares the strings exactly.
 */
#include "wizard/HTTPPageRules.h"

#include "records/TargetSettings.h"

namespace wizard {

wxString NormaliseWebAddress(const wxString& typed)
{
    wxString address = Trim(typed);
    if (address.empty())
        return address;
    if (!address.EndsWith("/"))
        address += "/";
    const wxString lower = address.Lower();
    // Only a scheme at the start counts: "x/?u=http://y" names no scheme of its own.
    if (!lower.StartsWith("http://") && !lower.StartsWith("https://"))
        address = "http://" + address;
    return address;
}

HTTPForwardDecision DecideHTTPForward(const HTTPForwardState& s)
{
    HTTPForwardDecision d;
    if (s.ownPressAfterTest)
        return d;
    d.useWebServer = !s.notRunningTicked;
    d.askWithoutWebServer = !d.useWebServer && s.needsWebServer;
    // Set before the early returns below, so a changed address is reported even when no test
    // follows.
    d.clearTestResults = s.address != s.previousAddress;
    if (s.mode == InstallMode::Continue && s.packageDone && s.loadersDone)
        return d;
    if (!d.useWebServer)
        return d;
    if (s.address.empty() || s.address == "http://") {
        d.action = HTTPForward::RefuseAddress;
        return d;
    }
    if (s.tested && !d.clearTestResults)
        return d;
    d.action = HTTPForward::StartTest;
    return d;
}

}  // namespace wizard
