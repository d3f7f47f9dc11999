#include "engine/ServiceHosts.h"

#include <cstdlib>

#include "platform/Utf8.h"

namespace services {

namespace {

const char* const kDefaultHelpURL = "http://help.tarnwick.example/twk/index.php";
const char* const kDefaultReportURLs =
    "https://reports.tarnwick.example/mailer.php,https://reports2.tarnwick.example/mailer.php";
const char* const kDefaultLoaderHosts = "loaders.velmora.example,loaders2.velmora.example";

wxString Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return FromUtf8(value && *value ? value : fallback);
}

std::vector<wxString> List(const char* name, const char* fallback)
{
    std::vector<wxString> out;
    wxString item;
    for (wxUniChar c : Setting(name, fallback) + ",") {
        if (c == ',') {
            item.Trim(true).Trim(false);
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

std::vector<wxString> LoaderDownloadHosts() { return List("INSTALLER_LOADER_HOSTS", kDefaultLoaderHosts); }

wxString LoaderServiceScheme()
{
    const wxString value = Setting("INSTALLER_LOADER_HTTPS", "").Trim(true).Trim(false).Lower();
    return value == "1" || value == "yes" || value == "on" || value == "true" ? "https" : "http";
}

wxString WithoutLogin(const wxString& url)
{
    const int scheme = url.Find("://");
    const size_t start = scheme == wxNOT_FOUND ? 0 : static_cast<size_t>(scheme) + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == wxString::npos)
        end = url.length();
    const wxString authority = url.Mid(start, end - start);
    const int at = authority.Find('@', true);
    if (at == wxNOT_FOUND)
        return url;
    return url.Left(start) + authority.Mid(at + 1) + url.Mid(end);
}

std::string EscapeQueryValue(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace services
