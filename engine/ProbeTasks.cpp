// Server capability probe (task 6): puts the encoded test file and the PHP setup script into the
// work folder and asks the setup script, one HTTP GET per question ("?cmd=" + command), what
// the server's PHP can do. The answers fill a copy of the engine's ServerCaps, which is stored
// back whole when the probe has run to its end.
//
// Addresses written to the run log never carry the web-server login: they are built from a
// copy of the target without it.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

#include <wx/intl.h>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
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

std::string TextContent(const PackageFile& file)
{
    const size_t nul = file.content.find('\0');
    return nul == std::string::npos ? file.content : file.content.substr(0, nul);
}

bool WriteLocalFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0 && written == bytes.size();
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

wxString CInstallThread::MakeCommandURL(const wxString& scriptAddress, const wxString& command)
{
    return scriptAddress + "?cmd=" + command;
}

bool CInstallThread::IsTrueAnswer(const wxString& answer)
{
    return answer == "1" || answer.CmpNoCase("yes") == 0 || answer.CmpNoCase("on") == 0 ||
           answer.CmpNoCase("true") == 0;
}

bool CInstallThread::ReadLoaderVersion(ServerCaps& caps, const std::string& answer)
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

bool CInstallThread::ReadModes(ServerCaps& caps, const std::string& answer, std::string& fileMode,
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

void CInstallThread::ReadUname(ServerCaps& caps, const std::string& uname, const std::string& machineAnswer)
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

void CInstallThread::ReadPHPVersion(ServerCaps& caps, const std::string& answer)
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

// The encoded test file and the setup script go the same way: into the work folder, locally or
// over FTP, and registered for the tidy.
static bool PutHelperFile(CInstallThread& task, CTransferClient& client, const PackageFile& file,
                          const std::string& content)
{
    CInstaller* engine = task.GetEngine();
    if (!paths::IsSafeComponent(file.name)) {
        task.Log("Helper file without a usable name in the package.\n");
        return false;
    }
    // Helper scripts go into the run's work folder only, never into the install folder.
    if (engine->GetWorkDirName().empty()) {
        task.Log("No work folder for the helper files.\n");
        return false;
    }
    const wxString path = engine->GetServerWorkDir(false) + "/" + FromUtf8(file.name);
    // Registered before it is written: a write cut off part way still leaves a file to remove.
    engine->RegisterCreatedFile(path, true);
    if (!engine->IsRemoteInstall()) {
        if (!WriteLocalFile(paths::Join(ToUtf8(engine->GetLocalFolder()), ToUtf8(path)), content))
            return false;
    } else {
        const TargetSettings target = engine->GetTargetSettings();
        task.Log("Uploading encoded file to " + FolderDisplayURL(target) + path + "\n");
        if (client.UploadDataWithRetry(CInstallThread::TargetFolderURL(target) + ToUtf8(path), content.data(), content.size(),
                                       client.KeptHandleIfOpen()) != kTransferOk) {
            task.Log("Failed!\n");
            return false;
        }
    }
    return true;
}

bool CInstallThread::UploadEncodedTestFile(CTransferClient& client)
{
    // Encoded files are binary: all their bytes.
    return PutHelperFile(*this, client, package->encodedTestFile, package->encodedTestFile.content);
}

bool CInstallThread::UploadSetupScript(CTransferClient& client)
{
    return PutHelperFile(*this, client, package->setupScript, TextContent(package->setupScript));
}

bool CInstallThread::ProbeServerCaps(int* lostResult)
{
    if (lostResult)
        *lostResult = kTransferOk;
    const TargetSettings target = engine->GetTargetSettings();
    ServerCaps caps = engine->GetServerCaps();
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
    }

    ReportStage(18);
    const TargetSettings plain = target.WithoutHTTPLogin();
    const wxString workFolder = engine->GetServerWorkDir(true);
    const wxString encodedName = FromUtf8(urltext::EscapePath(package->encodedTestFile.name));
    const wxString versionScript = target.GetHTTPBaseURL() + workFolder + "/" + encodedName;
    const wxString versionScriptForLog = plain.GetHTTPBaseURL() + workFolder + "/" + encodedName;
    const wxString setupScript = target.GetSetupScriptURL();
    const wxString setupScriptForLog = plain.GetSetupScriptURL();
    Log("Encoded PHP script URL : " + versionScriptForLog + "\n");
    Log("Config script URL: " + setupScriptForLog + "\n");

    CTransferClient http;
    // A web server that cannot be reached or stopped answering is not asked the rest: each
    // question would wait out its own bound again.
    int lost = kTransferOk;
    auto get = [&](const wxString& url, std::string& body) {
        if (lost != kTransferOk)
            return lost;
        const int rc = http.Get(ToUtf8(url), body, RetryPolicy::Retry);
        if (rc == kTransferTimedOut || rc == kTransferCouldntConnect || rc == kTransferCouldntResolveHost)
            lost = rc;
        return rc;
    };
    // One question: true when the transfer worked (the HTTP status is not looked at); on a
    // transfer failure the answer is empty and failSuffix, when given, is logged after the
    // setup script's address.
    auto ask = [&](int status, const char* command, const char* failSuffix, std::string& answer) {
        answer.clear();
        // A stopped probe sends nothing more (its requests would end at once anyway).
        if (StopRequested() || lost != kTransferOk)
            return false;
        ReportStage(status);
        std::string body;
        if (get(MakeCommandURL(setupScript, command), body) != kTransferOk) {
            if (failSuffix)
                Log("Error testing server caps - " + setupScriptForLog + failSuffix);
            return false;
        }
        answer = body;
        return true;
    };
    auto logFlag = [&](int id, bool value) { Log(wxString::Format("Server caps id %i : %i\n", id, value ? 1 : 0)); };
    auto flag = [&](int status, const char* command, const char* failSuffix, bool& field) {
        std::string answer;
        ask(status, command, failSuffix, answer);
        field = IsTrueAnswer(Text(answer));
        logFlag(status, field);
    };

    // 19: the encoded test file runs only where the loaders are; it then answers their version.
    {
        ReportStage(19);
        std::string answer;
        if (get(MakeCommandURL(versionScript, "version"), answer) != kTransferOk) {
            Log("Error testing server caps - " + versionScriptForLog + "\n");
            if (lostResult)
                *lostResult = lost;
            return false;
        }
        if (ReadLoaderVersion(caps, answer)) {
            Log("Loaders present - version " + Text(answer) + "\n");
        } else {
            Log("Loaders not present: response: \n\n" + Text(answer) + "\n\n");
        }
    }

    // 20: the system's uname; a "not found" page means the setup script is not where the web
    // address says, and nothing after this could be trusted.
    std::string uname;
    if (!ask(20, "e", "\n", uname)) {
        if (lostResult)
            *lostResult = lost;
        return false;
    }
    if (Contains(uname, "404 Not Found")) {
        Log("PHP setup script not found on the remote server.\n" + MakeCommandURL(setupScriptForLog, "e") + "\n");
        return false;
    }
    ServerCaps::SetText(caps.uname, uname);

    // 48: the modes the FTP server gave the uploaded script and the folder it made, as numbers
    // "file:folder".
    {
        std::string answer;
        ask(48, "testmode", " testmode\n", answer);
        std::string fileMode;
        std::string folderMode;
        if (ReadModes(caps, answer, fileMode, folderMode)) {
            WriteIfRunning([&] {
                CFTPThreadPool::DefaultFileMode = fileMode;
                CFTPThreadPool::DefaultFolderMode = folderMode;
            });
        }
        Log("Uploaded file permission: " + Text(caps.fileMode) + "\n");
        Log("Uploaded folder permission: " + Text(caps.folderMode) + "\n");
    }

    // 21: system name and machine.
    {
        std::string answer;
        ask(21, "e-m", " uname-m\n", answer);
        ReadUname(caps, uname, answer);
        Log("Server UNAME : " + Text(uname) + "\n");
        Log("Server UNAME -m : " + Text(answer) + "\n");
    }

    {
        std::string answer;
        ask(22, "extensions-dir", " ext dir\n", answer);
        ServerCaps::SetText(caps.extensionDir, answer);
        Log(wxString::Format("PHP extensions folder: %s\n", Text(caps.extensionDir)));
    }

    flag(23, "can-write", " canwrite\n", caps.canWrite);

    // 24: only where "SITE chmod" works: make the test script writable for everyone, then ask
    // whether PHP can append to it.
    if (caps.chmodWorks && lost == kTransferOk) {
        ReportStage(24);
        {
            CTransferClient ftp;
            const wxString script = engine->GetServerWorkDir(false) + "/" + FromUtf8(package->testScript.name);
            ftp.SetPermissions(CInstallThread::TargetFolderURL(target), ToUtf8(script), "666", HandleUse::Fresh);
        }
        std::string answer;
        std::string body;
        if (get(MakeCommandURL(setupScript, "can-append"), body) != kTransferOk)
            Log("Error testing server caps - " + setupScriptForLog + " can append\n");
        else
            answer = body;
        caps.canAppend = IsTrueAnswer(Text(answer));
        logFlag(24, caps.canAppend);
    } else {
        caps.canAppend = false;
    }

    {
        std::string answer;
        ask(40, "get-bad-extensions", " bad extensions\n", answer);
        caps.badExtensionDbg = Contains(answer, "dbg");
        caps.badExtensionIxed = Contains(answer, "ixed");
        Log(wxString::Format("Server caps id %i : %si\n", 40, Text(answer)));
    }

    {
        std::string answer;
        ask(25, "server-software", " server soft\n", answer);
        const char* software = Contains(answer, "Apache") ? "Apache" : Contains(answer, "IIS") ? "IIS" : "Unknown";
        ServerCaps::SetText(caps.serverSoftware, software);
        Log(wxString::Format("Server caps id %i : %s\n", 25, software));
    }

    if (caps.loadersPresent) {
        std::string answer;
        ask(32, "loaders-loaded", " loaders loaded\n", answer);
        caps.loadersLoaded = IsTrueAnswer(Text(answer));
    }
    logFlag(32, caps.loadersLoaded);

    // Both asked before either answer is read.
    {
        std::string threadSafe;
        std::string cgi;
        ask(33, "thread-safe", " ts\n", threadSafe);
        ask(34, "cgi", " CGI\n", cgi);
        caps.threadSafe = IsTrueAnswer(Text(threadSafe));
        caps.cgi = IsTrueAnswer(Text(cgi));
        logFlag(33, caps.threadSafe);
        logFlag(34, caps.cgi);
    }

    flag(35, "debug", " debug\n", caps.debug);
    flag(41, "test-dl", " dl\n", caps.dynamicLoading);
    flag(36, "safe-mode", " safemode\n", caps.safeMode);
    flag(49, "extension-dir-exists", " extdir exists\n", caps.extensionDirExists);
    flag(50, "test-url-open", " url open\n", caps.urlOpen);

    {
        std::string answer;
        ask(37, "test-gzip", " gzip\n", answer);
        caps.gzip = IsTrueAnswer(Text(answer));
        if (answer.size() > 10)
            Log("Error testing GZip support : response: \n\n" + Text(answer) + "\n\n");
        logFlag(37, caps.gzip);
    }

    {
        std::string answer;
        ask(38, "test-unzip", " unzip\n", answer);
        caps.unzip = Contains(answer, "UNZIP SUPPORTED");
        logFlag(38, caps.unzip);
    }

    {
        std::string answer;
        ask(39, "php-version", " PHP version\n", answer);
        ReadPHPVersion(caps, answer);
        Log("Version of PHP installed on server : " + Text(answer) + "\n");
    }

    if (StopRequested()) {
        Log("Server probe stopped: its findings are not kept.\n");
        return false;
    }
    if (lost != kTransferOk) {
        Log("Server probe ended: the web server stopped answering. Its findings are not kept.\n");
        if (lostResult)
            *lostResult = lost;
        return false;
    }
    engine->SetServerCaps(caps);
    return true;
}
