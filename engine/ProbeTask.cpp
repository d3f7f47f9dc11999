// Server capability probe (task 6): puts the encoded test file and the PHP setup script into the
// work folder and asks the setup script, one HTTP GET per question ("?cmd=" + command), what
// the server's PHP can do. The answers fill a copy of the engine's ServerCaps, which is stored
// back whole when the probe has run to its end.
//
// Addresses written to the run log never carry the web-server login: they are built from a
// copy of the target without it.
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

#include <wx/intl.h>

#include "engine/ProbeTask.h"
#include "engine/RemoteSetupTask.h"
#include "engine/TaskEngine.h"
#include "engine/TaskHelpers.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"
#include "records/ServerCaps.h"
#include "records/TargetSettings.h"
#include "upload/FTPThreadPool.h"
#include "transfer/TransferClient.h"

namespace {

wxString FolderDisplayURL(const TargetSettings& target)
{
    wxString url = target.GetFTPDisplayURL();
    if (!url.EndsWith("/"))
        url += "/";
    return url;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

wxString Text(const std::string& bytes)
{
    return FromUtf8(bytes);
}

// Reads integers the way "%i" separated by single characters reads them (leading white space
// skipped, C's base rules: "0x1a" hexadecimal, "0644" octal), with values beyond an int
// clamped rather than undefined. Returns how many numbers were read, as sscanf would.
int ScanInts(const std::string& text, char separator, int* out, int count)
{
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (*p != separator)
                return i;
            ++p;
        }
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 0);
        if (end == p)
            return i;
        out[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        p = end;
    }
    return count;
}

}  // namespace

wxString CProbeTask::MakeCommandURL(const wxString& scriptAddress, const wxString& command)
{
    return scriptAddress + "?cmd=" + command;
}

bool CProbeTask::IsTrueAnswer(const wxString& answer)
{
    return answer == "1" || answer.CmpNoCase("yes") == 0 || answer.CmpNoCase("on") == 0 ||
           answer.CmpNoCase("true") == 0;
}

bool CProbeTask::ReadLoaderVersion(ServerCaps& caps, const std::string& answer)
{
    int version[2] = {0, 0};
    if (ScanInts(answer, '.', version, 2) != 2) {
        caps.loadersPresent = false;
        return false;
    }
    caps.loadersPresent = true;
    caps.loaderMajor = version[0];
    caps.loaderMinor = version[1];
    return true;
}

bool CProbeTask::ReadModes(ServerCaps& caps, const std::string& answer, std::string& fileMode,
                               std::string& folderMode)
{
    // C's base rules, as the answer's format implies: "0644" reads as octal.
    int numbers[2] = {0, 0};
    const int read = ScanInts(answer, ':', numbers, 2);
    const int file = numbers[0];
    const int folder = numbers[1];
    if (read != 2 || file == 0 || folder == 0) {
        caps.fileMode[0] = '\0';
        return false;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(file) & 0777u);
    fileMode = text;
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(folder) & 0777u);
    folderMode = text;
    ServerCaps::SetText(caps.fileMode, fileMode);
    ServerCaps::SetText(caps.folderMode, folderMode);
    return true;
}

void CProbeTask::ReadUname(ServerCaps& caps, const std::string& uname, const std::string& machineAnswer)
{
    // Windows answers its machine to "e-m"; elsewhere the machine is the start of the last word
    // of uname ("x86_64" gives "x86_"). No blank, or a short last word, gives what is there.
    const size_t blank = uname.find(' ');
    ServerCaps::SetText(caps.systemName, blank == std::string::npos ? uname : uname.substr(0, blank));
    if (uname.rfind("Win", 0) == 0) {
        ServerCaps::SetText(caps.machine, machineAnswer);
    } else {
        const size_t last = uname.rfind(' ');
        ServerCaps::SetText(caps.machine, last == std::string::npos ? std::string() : uname.substr(last + 1, 4));
    }
}

void CProbeTask::ReadPHPVersion(ServerCaps& caps, const std::string& answer)
{
    ServerCaps::SetText(caps.phpVersionText, answer);
    int parts[3] = {0, 0, 0};
    const int read = ScanInts(answer, '.', parts, 3);
    if (read >= 1)
        caps.phpMajor = parts[0];
    if (read >= 2)
        caps.phpMinor = parts[1];
    if (read >= 3)
        caps.phpRelease = parts[2];
}

bool CProbeTask::PutHelperFile(CTransferClient& client, const PackageFile& file, const std::string& content)
{
    if (!paths::IsSafeComponent(file.name)) {
        Log("Helper file without a usable name in the package.\n");
        return false;
    }
    // Helper scripts go into the run's work folder only, never into the install folder.
    if (engine->GetWorkDirName().empty()) {
        Log("No work folder for the helper files.\n");
        return false;
    }
    const wxString path = engine->GetServerWorkDir(false) + "/" + FromUtf8(file.name);
    // Registered before it is written: a write cut off part way still leaves a file to remove.
    engine->RegisterCreatedFile(path, true);
    if (!engine->IsRemoteInstall()) {
        int error = 0;
        if (!WriteLocalFile(paths::Join(ToUtf8(engine->GetLocalFolder()), ToUtf8(path)), content, error))
            return false;
    } else {
        const TargetSettings target = ctx.Target();
        Log("Uploading encoded file to " + FolderDisplayURL(target) + path + "\n");
        int64_t held = -1;
        const int rc = client.UploadDataChecked(TargetFolderURL(target) + ToUtf8(path), content.data(),
                                                content.size(), RetryPolicy::Retry, client.KeptHandleIfOpen(), &held);
        if (rc == kTransferStoredShort) {
            // Sent twice and still short: the box names the file (HTTPTestFailureText).
            shortHelper = CRemoteSetupTask::StoredShortText(file.name, held, content.size());
            Log("Failed: " + shortHelper + "\n");
            return false;
        }
        if (rc != kTransferOk) {
            Log("Failed!\n");
            return false;
        }
    }
    return true;
}

bool CProbeTask::UploadEncodedTestFile(CTransferClient& client)
{
    // Encoded files are binary: all their bytes.
    return PutHelperFile(client, package->encodedTestFile, package->encodedTestFile.content);
}

bool CProbeTask::UploadSetupScript(CTransferClient& client)
{
    return PutHelperFile(client, package->setupScript, TextContent(package->setupScript));
}

// One probe's questions to the setup script over one HTTP client, and the findings they fill.
class CProbeTask::Session {
public:
    Session(CProbeTask& task, const TargetSettings& target, ServerCaps& caps) : task(task), target(target), caps(caps)
    {
        const TargetSettings plain = target.WithoutHTTPLogin();
        const wxString workFolder = task.engine->GetServerWorkDir(true);
        const wxString encodedName = FromUtf8(urltext::EscapePath(task.package->encodedTestFile.name));
        versionScript = target.GetHTTPBaseURL() + workFolder + "/" + encodedName;
        versionScriptForLog = plain.GetHTTPBaseURL() + workFolder + "/" + encodedName;
        setupScript = target.GetSetupScriptURL();
        setupScriptForLog = plain.GetSetupScriptURL();
        task.Log("Encoded PHP script URL : " + versionScriptForLog + "\n");
        task.Log("Config script URL: " + setupScriptForLog + "\n");
    }

    // 7 or 28 once the web server could not be reached or stopped answering, else 0.
    int Lost() const { return lost; }

    // 19: the encoded test file runs only where the loaders are; it then answers their version.
    bool AskLoaderVersion()
    {
        task.ReportStage(19);
        std::string answer;
        if (Get(MakeCommandURL(versionScript, "version"), answer) != kTransferOk) {
            task.Log("Error testing server caps - " + versionScriptForLog + "\n");
            return false;
        }
        if (ReadLoaderVersion(caps, answer)) {
            task.Log("Loaders present - version " + Text(answer) + "\n");
        } else {
            task.Log("Loaders not present: response: \n\n" + Text(answer) + "\n\n");
        }
        return true;
    }

    // 20: the system's uname; a "not found" page means the setup script is not where the web
    // address says, and nothing after this could be trusted. notFound tells the two failures
    // apart.
    bool AskUname(bool& notFound)
    {
        notFound = false;
        if (!Ask(20, "e", "\n", uname))
            return false;
        if (Contains(uname, "404 Not Found")) {
            task.Log("PHP setup script not found on the remote server.\n" + MakeCommandURL(setupScriptForLog, "e") +
                     "\n");
            notFound = true;
            return false;
        }
        ServerCaps::SetText(caps.uname, uname);
        return true;
    }

    // 48, 21, 22 and 23: the upload modes, the system, the extensions folder, whether PHP may
    // write.
    void AskModesAndSystem()
    {
        // 48: the modes the FTP server gave the uploaded script and the folder it made, as
        // numbers "file:folder".
        {
            std::string answer;
            Ask(48, "testmode", " testmode\n", answer);
            std::string fileMode;
            std::string folderMode;
            if (ReadModes(caps, answer, fileMode, folderMode)) {
                task.WriteIfRunning([&] {
                    CFTPThreadPool::DefaultFileMode = fileMode;
                    CFTPThreadPool::DefaultFolderMode = folderMode;
                });
            }
            task.Log("Uploaded file permission: " + Text(caps.fileMode) + "\n");
            task.Log("Uploaded folder permission: " + Text(caps.folderMode) + "\n");
        }

        // 21: system name and machine.
        {
            std::string answer;
            Ask(21, "e-m", " uname-m\n", answer);
            ReadUname(caps, uname, answer);
            task.Log("Server UNAME : " + Text(uname) + "\n");
            task.Log("Server UNAME -m : " + Text(answer) + "\n");
        }

        {
            std::string answer;
            Ask(22, "extensions-dir", " ext dir\n", answer);
            ServerCaps::SetText(caps.extensionDir, answer);
            task.Log(wxString::Format("PHP extensions folder: %s\n", Text(caps.extensionDir)));
        }

        Flag(23, "can-write", " canwrite\n", caps.canWrite);
    }

    // 24: only where "SITE chmod" works: make the test script writable for everyone, then ask
    // whether PHP can append to it.
    void AskCanAppend()
    {
        if (!caps.chmodWorks || lost != kTransferOk) {
            caps.canAppend = false;
            return;
        }
        task.ReportStage(24);
        {
            CTransferClient ftp;
            const wxString script = task.engine->GetServerWorkDir(false) + "/" + FromUtf8(task.package->testScript.name);
            ftp.SetPermissions(TargetFolderURL(target), ToUtf8(script), "666", HandleUse::Fresh);
        }
        std::string answer;
        std::string body;
        if (Get(MakeCommandURL(setupScript, "can-append"), body) != kTransferOk)
            task.Log("Error testing server caps - " + setupScriptForLog + " can append\n");
        else
            answer = body;
        caps.canAppend = IsTrueAnswer(Text(answer));
        LogFlag(24, caps.canAppend);
    }

    // 40 and 25: the extensions in the way, the web server's software.
    void AskExtensionsAndSoftware()
    {
        {
            std::string answer;
            Ask(40, "get-bad-extensions", " bad extensions\n", answer);
            caps.badExtensionDbg = Contains(answer, "dbg");
            caps.badExtensionIxed = Contains(answer, "ixed");
            task.Log(wxString::Format("Server caps id %i : %si\n", 40, Text(answer)));
        }

        {
            std::string answer;
            Ask(25, "server-software", " server soft\n", answer);
            const char* software = Contains(answer, "Apache") ? "Apache" : Contains(answer, "IIS") ? "IIS" : "Unknown";
            ServerCaps::SetText(caps.serverSoftware, software);
            task.Log(wxString::Format("Server caps id %i : %s\n", 25, software));
        }
    }

    // 32 to 36, 41, 49 and 50: the flags of PHP's set-up.
    void AskPHPFlags()
    {
        if (caps.loadersPresent) {
            std::string answer;
            Ask(32, "loaders-loaded", " loaders loaded\n", answer);
            caps.loadersLoaded = IsTrueAnswer(Text(answer));
        }
        LogFlag(32, caps.loadersLoaded);

        // Both asked before either answer is read.
        {
            std::string threadSafe;
            std::string cgi;
            Ask(33, "thread-safe", " ts\n", threadSafe);
            Ask(34, "cgi", " CGI\n", cgi);
            caps.threadSafe = IsTrueAnswer(Text(threadSafe));
            caps.cgi = IsTrueAnswer(Text(cgi));
            LogFlag(33, caps.threadSafe);
            LogFlag(34, caps.cgi);
        }

        Flag(35, "debug", " debug\n", caps.debug);
        Flag(41, "test-dl", " dl\n", caps.dynamicLoading);
        Flag(36, "safe-mode", " safemode\n", caps.safeMode);
        Flag(49, "extension-dir-exists", " extdir exists\n", caps.extensionDirExists);
        Flag(50, "test-url-open", " url open\n", caps.urlOpen);
    }

    // 37, 38 and 39: gzip and unzip support, the PHP version.
    void AskArchivesAndVersion()
    {
        {
            std::string answer;
            Ask(37, "test-gzip", " gzip\n", answer);
            caps.gzip = IsTrueAnswer(Text(answer));
            if (answer.size() > 10)
                task.Log("Error testing GZip support : response: \n\n" + Text(answer) + "\n\n");
            LogFlag(37, caps.gzip);
        }

        {
            std::string answer;
            Ask(38, "test-unzip", " unzip\n", answer);
            caps.unzip = Contains(answer, "UNZIP SUPPORTED");
            LogFlag(38, caps.unzip);
        }

        {
            std::string answer;
            Ask(39, "php-version", " PHP version\n", answer);
            ReadPHPVersion(caps, answer);
            task.Log("Version of PHP installed on server : " + Text(answer) + "\n");
        }
    }

private:
    // A web server that cannot be reached or stopped answering is not asked the rest: each
    // question would wait out its own bound again.
    int Get(const wxString& url, std::string& body)
    {
        if (lost != kTransferOk)
            return lost;
        const int rc = http.Get(ToUtf8(url), body, RetryPolicy::Retry);
        // An answer past its bound would come again to the next question.
        if (rc == kTransferTimedOut || rc == kTransferCouldntConnect || rc == kTransferCouldntResolveHost ||
            rc == kTransferAnswerTooLong)
            lost = rc;
        return rc;
    }

    // One question: true when the transfer worked (the HTTP status is not looked at); on a
    // transfer failure the answer is empty and failSuffix, when given, is logged after the
    // setup script's address.
    bool Ask(int status, const char* command, const char* failSuffix, std::string& answer)
    {
        answer.clear();
        // A stopped probe sends nothing more (its requests would end at once anyway).
        if (task.StopRequested() || lost != kTransferOk)
            return false;
        task.ReportStage(status);
        std::string body;
        if (Get(MakeCommandURL(setupScript, command), body) != kTransferOk) {
            if (failSuffix)
                task.Log("Error testing server caps - " + setupScriptForLog + failSuffix);
            return false;
        }
        answer = body;
        return true;
    }

    void LogFlag(int id, bool value) { task.Log(wxString::Format("Server caps id %i : %i\n", id, value ? 1 : 0)); }

    void Flag(int status, const char* command, const char* failSuffix, bool& field)
    {
        std::string answer;
        Ask(status, command, failSuffix, answer);
        field = IsTrueAnswer(Text(answer));
        LogFlag(status, field);
    }

    CProbeTask& task;
    const TargetSettings& target;
    ServerCaps& caps;
    CTransferClient http;
    int lost = kTransferOk;
    wxString versionScript;
    wxString versionScriptForLog;
    wxString setupScript;
    wxString setupScriptForLog;
    std::string uname;
};

bool CProbeTask::UploadProbeFiles()
{
    CTransferClient ftp;
    ftp.Open();
    ReportStage(16);
    if (!UploadEncodedTestFile(ftp)) {
        ftp.Close();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReportStage(17);
    if (!UploadSetupScript(ftp)) {
        ftp.Close();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ftp.Close();
    return true;
}

bool CProbeTask::ProbeServerCaps(int* lostResult)
{
    if (lostResult)
        *lostResult = kTransferOk;
    const TargetSettings target = ctx.Target();
    ServerCaps caps = engine->GetServerCaps();
    if (!UploadProbeFiles()) {
        if (lostResult && !shortHelper.empty())
            *lostResult = kTransferStoredShort;
        return false;
    }

    ReportStage(18);
    Session session(*this, target, caps);
    if (!session.AskLoaderVersion()) {
        if (lostResult)
            *lostResult = session.Lost();
        return false;
    }
    bool notFound = false;
    if (!session.AskUname(notFound)) {
        if (lostResult && !notFound)
            *lostResult = session.Lost();
        return false;
    }
    session.AskModesAndSystem();
    session.AskCanAppend();
    session.AskExtensionsAndSoftware();
    session.AskPHPFlags();
    session.AskArchivesAndVersion();

    if (StopRequested()) {
        Log("Server probe stopped: its findings are not kept.\n");
        return false;
    }
    if (session.Lost() != kTransferOk) {
        Log("Server probe ended: the web server stopped answering. Its findings are not kept.\n");
        if (lostResult)
            *lostResult = session.Lost();
        return false;
    }
    engine->SetServerCaps(caps);
    return true;
}

wxString CProbeTask::HTTPTestFailureText(int responseCode, int transferCode) const
{
    // A connection was made and nothing came back: saying that none could be made would send
    // the user looking for the wrong fault.
    const wxString host = ctx.Target().GetHTTPHost();
    if (transferCode == kTransferTimedOut)
        return wxString::Format(_("The web server at '%s' did not answer within %i seconds.\n"),
                                host, CTransferClient::kHttpSilenceSeconds) +
               _("Please check settings, check whether the server is available,\nand click Next to try again.");
    if (transferCode == kTransferAnswerTooLong)
        return wxString::Format(_("The web server at '%s' answered but its answer was too long for the "
                                  "installer's helper script.\n"),
                                host) +
               _("Please check settings, check whether the server is available,\nand click Next to try again.");
    if (transferCode == kTransferStoredShort && !shortHelper.empty())
        return shortHelper;
    wxString folder = engine->GetPackageFolder();
    if (folder.empty())
        folder = engine->GetServerWorkDir(false);
    if (responseCode >= 500 && responseCode <= 599)
        return wxString::Format(_("A server error (code %i) was encountered\nwhile testing HTTP settings.\n\n"),
                                responseCode) +
               _("Please check settings, then click Next to try again.");
    if (responseCode == 403)
        return wxString::Format(
                   _("The folder '%s' has been created, but access was denied to the folder\nby the web server.\n\n"),
                   folder) +
               _("Please check folder permissions on the target web server,\nthen click Next to retry.");
    if (responseCode == 404)
        return wxString::Format(_("A folder '%s' has been created, but cannot be located\non the web server.\n\n"),
                                folder) +
               _("Please adjust the URL so that it points to the location\nof the package install folder on the "
                 "web, then click \nNext to retry.");
    if (responseCode == 401)
        return "ACCESS";
    // An answer came, but not the one the helper script gives ("pong"): odd bytes, a short or
    // empty page, another program at that address. A connection was made, so saying that none
    // could be would send the user looking for the wrong fault.
    if (transferCode == kTransferOk && responseCode > 0)
        return wxString::Format(_("The web server at '%s' answered but not as the installer's helper script "
                                  "does (HTTP code %i).\n"),
                                host, responseCode) +
               _("Please check settings, check whether the server is available,\nand click Next to try again.");
    return wxString::Format(_("Unable to connect to the host '%s'\n"), ctx.Target().GetHTTPHost()) +
           _("Please check settings, check whether the server is available,\nand click Next to try again.");
}
