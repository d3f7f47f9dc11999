// The engine's services outside the installation itself: the settings file the launcher may
// hand over, the address of the help page and the error report.
#include <cstdio>
#include <cstring>
#include <wx/filefn.h>

#include "engine/Installer.h"
#include "engine/ServiceHosts.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "transfer/FormData.h"
#include "transfer/TransferClient.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Strip(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

const char* HelpKey(int page)
{
    static const char* const keys[] = {"intro", "license", "introfile", "localremote", "loc", "ftp",
                                       "http", "review", "actions", "done", "configure"};
    return page >= 1 && page <= 11 ? keys[page - 1] : nullptr;
}

}  // namespace

bool CInstaller::ReadSettingsFile(const wxString& path)
{
    const std::string file = ToUtf8(path);
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f)
        return false;
    // Pieces of at most 1023 characters, each ending at a line end: a longer line is read as
    // several pieces, each handled as a line of its own.
    char piece[1024];
    while (std::fgets(piece, sizeof piece, f)) {
        const std::string line(piece);
        const size_t blank = line.find(' ');
        if (line.empty() || blank == std::string::npos)
            continue;
        const std::string key = line.substr(0, blank);
        const wxString value = FromUtf8(Strip(line.substr(blank + 1)));
        if (key == "ftp-host")
            ftpHost = value;
        else if (key == "ftp-user")
            ftpUser = value;
        else if (key == "ftp-dir")
            ftpFolder = value;
        else if (key == "http-url")
            httpURL = value;
        else if (key == "local-dir")
            // Kept as the local folder page keeps a typed folder, so both give one target.
            localFolder = FromUtf8(paths::NormaliseLocalFolder(ToUtf8(value)));
    }
    // The file never carries a password, and none set before may survive it.
    ftpPassword.clear();
    std::fclose(f);
    std::remove(file.c_str());
    return true;
}

wxString CInstaller::GetHelpURL(int page) const
{
    wxString base = package ? FromUtf8(package->GetHelpURL()) : wxString();
    if (base.empty())
        base = services::HelpBaseURL();
    const char* key = HelpKey(page);
    if (!key)
        return base;
    std::string version = package ? package->GetPackagerVersion() : std::string();
    version = version.substr(0, version.find(' '));
    wxString url = base + "?page=" + key + "&version=" + FromUtf8(version) + "&type=" +
                   (remoteInstall ? "remote" : "local");
    const wxString locale = GetLocaleName();
    if (!locale.empty())
        url += "&locale=" + locale;
    if (package && !package->introFile.name.empty())
        url += "&introfile=0";
    if (package && !package->licence.name.empty())
        url += "&license=0";
    if (page == 7)
        url += "&ftp_host=" + FromUtf8(CTransferClient::Escape(ToUtf8(ftpHost))) + "&ftp_dir=" +
               FromUtf8(CTransferClient::Escape(ToUtf8(ftpFolder)));
    return url;
}

bool CInstaller::PostErrorReport(const wxString& endpoint, const wxString& message, const wxString& name,
                                 const wxString& email, const wxString& telephone)
{
    wxString log;
    if (!runLog->ReadAll(&log))
        log.clear();
    CFormData form;
    form.AddField("name", ToUtf8(name));
    form.AddField("email", ToUtf8(email));
    form.AddField("tel", ToUtf8(telephone));
    form.AddField("msg", ToUtf8(message));
    form.AddField("log", ToUtf8(log));
    form.AddField("package-name", package ? package->GetName() : std::string());
    form.AddField("manufacturer", "not set");
    form.AddField("manufacturer-email", package ? package->GetManufacturerEmail() : std::string());
    CTransferClient client;
    // The user waits for the report (with the window responsive but disabled): an endpoint that
    // does not answer within a minute has failed, and the next one or the manual way is offered.
    client.SetConnectTimeout(kReportConnectSeconds);
    client.SetPostTimeout(kReportPostSeconds);
    std::string answer;
    const int result = client.PostForm(ToUtf8(endpoint), form, answer);
    const bool ok = result == 0 && answer == "OK";
    // The log says what was seen: an answer past its bound, or one that was not the
    // endpoint's "OK", is no failure to connect.
    const char* outcome = ok                                  ? "sent"
                          : result == kTransferAnswerTooLong ? "failed, the server answered but its answer was too long"
                          : result == kTransferOk            ? "failed, the server answered but not with OK"
                                                             : "failed";
    Log(wxString::Format("Error report to %s: %s (transfer result %i).\n", services::ServiceAddress(endpoint),
                         outcome, result));
    return ok;
}
