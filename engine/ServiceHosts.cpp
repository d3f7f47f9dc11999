/*
 * Picks the addresses of the outside services and prepares addresses and query values for use.
 * Each getter goes through Setting, which chooses between the environment and the built-in
 * default; the list getters then split that text through List. Nothing is cached, so a changed
 * variable takes effect at the next call.
 */
#include "engine/ServiceHosts.h"

#include "platform/UrlText.h"

#include <cstdlib>

#include "platform/Utf8.h"

namespace services {

namespace {

const char* const kDefaultHelpURL = "http://help.tarnwick.example/twk/index.php";
const char* const kDefaultReportURLs =
    "https://reports.tarnwick.example/mailer.php,https://reports2.tarnwick.example/mailer.php";
const char* const kDefaultSupportEmail = "support@tarnwick.example";
const char* const kDefaultLoaderHosts = "loaders.velmora.example,loaders2.velmora.example";

wxString Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset and gives the fallback.
    return FromUtf8(value && *value ? value : fallback);
}

std::vector<wxString> List(const char* name, const char* fallback)
{
    std::vector<wxString> out;
    wxString item;
    // The added comma closes the last item, so "a, b" yields both "a" and "b" with no extra step
    // after the loop.
    for (wxUniChar c : Setting(name, fallback) + ",") {
        if (c == ',') {
            item.Trim(true).Trim(false);
            // Blank items are dropped, so a value of only commas gives an empty list, not the
            // defaults.
            if (!item.empty())
                out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}

}  // namespace

wxString HelpBaseURL() { return Setting("INSTALLER_HELP_URL", kDefaultHelpURL); }

std::vector<wxString> ErrorReportEndpoints() { return List("INSTALLER_REPORT_URLS", kDefaultReportURLs); }

wxString SupportEmail() { return Setting("INSTALLER_SUPPORT_EMAIL", kDefaultSupportEmail).Trim(true).Trim(false); }

std::vector<wxString> LoaderDownloadHosts() { return List("INSTALLER_LOADER_HOSTS", kDefaultLoaderHosts); }

wxString LoaderServiceScheme()
{
    // The downloaded loader runs on the user's server and the service's answers carry no
    // digest or signature: a certificate-checked connection is what vouches for them, so plain
    // HTTP is used only when the setting asks for it.
    const wxString value = Setting("INSTALLER_LOADER_HTTPS", "").Trim(true).Trim(false).Lower();
    return value == "0" || value == "no" || value == "off" || value == "false" ? "http" : "https";
}

wxString WithoutLogin(const wxString& url) { return FromUtf8(urltext::WithoutLogin(ToUtf8(url))); }

wxString ServiceAddress(const wxString& url)
{
    const std::string plain = urltext::WithoutLogin(ToUtf8(url));
    // Without "?" or "#" the search gives npos, and substr keeps the whole address.
    return FromUtf8(plain.substr(0, plain.find_first_of("?#")));
}

std::string EscapeQueryValue(const std::string& text) { return urltext::EscapeUnreserved(text); }

}  // namespace services
