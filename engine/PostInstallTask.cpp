// Tasks 9 and 10 run the package's non-interactive post-install script on the web server (an
// interactive one is opened in the user's browser by the windows).
#include <string>
#include <wx/intl.h>

#include "engine/PostInstallTask.h"
#include "engine/TaskEngine.h"
#include "engine/ServiceHosts.h"
#include "engine/TaskHelpers.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"
#include "records/TargetSettings.h"
#include "transfer/TransferClient.h"

// Builds the script's address from the target's base URL, the package folder and the script path,
// fetches it with one GET call and hands back the body. True means the install may go on, not that
// a script ran: the interactive and no-web-server exits also give true but leave
// kStepPostInstallRun alone. The caller's answer is written only after a successful request.
bool CPostInstallTask::RunPostInstallScript(wxString* answer)
{
    const TargetSettings target = ctx.Target();
    const std::string script = package ? package->postInstallScript : std::string();
    const bool interactive = package && package->postInstallInteractive;
    const bool webServer = engine->IsHTTPEnabled();
    // Having no script counts as the step being done, so the flag is set here too.
    if (script.empty()) {
        engine->SetStepFlag(CTaskEngine::kStepPostInstallRun, true);
        return true;
    }
    // An interactive script is opened in the user's browser by the windows, never requested here.
    if (interactive || !webServer)
        return true;

    std::string address = ToUtf8(target.GetHTTPBaseURL());
    if (!address.empty() && address.back() != '/')
        address += '/';
    address += urltext::EscapePath(paths::ToForward(PackagePrefix(engine->GetPackageFolder()) + script));
    const std::string locale = ToUtf8(engine->GetLocaleName());
    if (!locale.empty())
        address += "?locale=" + services::EscapeQueryValue(locale);
    // The request itself keeps any login in the address; only the logged copy drops it.
    Log("Executing non-interactive post-install script at " + services::WithoutLogin(FromUtf8(address)) + "\n");

    CTransferClient http;
    std::string body;
    const int result = http.Get(address, body, RetryPolicy::Retry);
    wxString failure;
    // A completed transfer can still carry an error page, so the HTTP code is checked separately:
    // 404 fails, 302 passes.
    if (result != kTransferOk)
        failure = FromUtf8(http.GetResultText());
    else if (http.GetResponseCode() >= 400)
        failure = wxString::Format(_("The web server answered with code %i."), http.GetResponseCode());
    if (!failure.empty()) {
        const wxString text = _("Unable to execute post-install script:\n") + failure;
        Log(text + "\n");
        ReportMessage(msgcode::kLoaders, text);
        return false;
    }
    if (answer)
        *answer = FromUtf8(body);
    // Reached only on success, so a failed request leaves the flag as it was.
    engine->SetStepFlag(CTaskEngine::kStepPostInstallRun, true);
    return true;
}
