#pragma once
// The web-server page's decisions, without windows: the address as it is stored, and what Next
// does with it (go on, refuse the address, or test the web server first).
#include <wx/string.h>
#include "records/ParameterRegistry.h"

namespace wizard {

// The typed address made usable: blanks trimmed, "/" at the end, and "http://" in front unless
// it already begins with "http://" or "https://" (in any case). Empty stays empty.
wxString NormaliseWebAddress(const wxString& typed);

struct HTTPForwardState {
    bool ownPressAfterTest = false;  // Next is disabled: the page's own press after a finished test
    bool notRunningTicked = false;   // "My web server is not running yet"
    bool needsWebServer = false;     // the package needs a web server for some tasks
    wxString address;                // normalised
    wxString previousAddress;        // the engine's address before this one was stored
    InstallMode mode = InstallMode::Fresh;
    bool packageDone = false;        // step flag 0
    bool loadersDone = false;        // step flag 2
    bool tested = false;             // check flag 4: this address was tested
};

// What Next does on the web-server page besides the flags of HTTPForwardDecision.
enum class HTTPForward { GoOn, RefuseAddress, StartTest };

struct HTTPForwardDecision {
    // Ask first whether to go on without the web server the package needs (Cancel keeps the page).
    bool askWithoutWebServer = false;
    bool useWebServer = true;
    // The address changed: the earlier test result and what it led to no longer hold.
    bool clearTestResults = false;
    HTTPForward action = HTTPForward::GoOn;
};

HTTPForwardDecision DecideHTTPForward(const HTTPForwardState& state);

}  // namespace wizard
