// Loader installation (task 4). Encoded files of the application run only where PHP has the
// maker's loader extension; when the probe found no suitable loaders, this step fetches the
// loader package for the server's platform from the maker's download service and installs it
// into the loader folder beside the work folder, by one of three methods:
//   server to server: the setup script on the web server fetches and unpacks the package
//     itself, streaming "(done/total)" marks back in the answer of one request;
//   relay: this machine downloads the package and uploads its files over FTP;
//   local: this machine downloads the package and writes its files into the local folder.
//
// What this machine downloads is checked before anything of it is installed: a body shorter
// than the announced size is refused, entry names pass the archive reader's check, only
// regular files and folders below "velmora/" are installed, and the archive lives in a private
// temporary folder that is removed after use.
//
// Download service protocol (HTTP GET, "host" or "host:port" from the settings):
//   /loader-controller-3.php?cmd=test                  "OK" when the host is usable
//   /loader-controller-3.php?cmd=info&<query>          exactly 300 characters, "<size>:..."
//   /loader-controller-3.php?cmd=dl&<query>            the loader archive (tar.gz)
//   <query> = uname=..&php=..&ts=0|1&gzip=1&attempt=N
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <wx/intl.h>

#include "engine/LoaderTask.h"
#include "engine/InstallThread.h"
#include "engine/TaskEngine.h"
#include "engine/ProbeTask.h"
#include "engine/RemoteSetupTask.h"
#include "engine/TaskHelpers.h"
#include "engine/LoaderUploadSource.h"
#include "engine/ServerTransferProgress.h"
#include "engine/ServiceHosts.h"
#include "engine/TransferProgress.h"
#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/TgzArchive.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/ServerCaps.h"
#include "records/TargetSettings.h"
#include "transfer/FTPListing.h"
#include "upload/FTPThreadPool.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"

namespace {

// Internal markers between the transfer operations and TransferLoaders (and, for "SKIP", the
// progress page). Never translated, never shown.
const char kStoppedMarker[] = "CURLE_ABORTED_BY_CALLBACK";
const char kToldMarker[] = "DONE";
const char kSkipMarker[] = "SKIP";

const char kTransferLabel[] = "Loader Package";
const char kServiceScript[] = "/loader-controller-3.php";
const char kLoaderPrefix[] = "velmora/";
const char kHelperPage[] = "velmora-loader-helper.php";
const char kEncodedTestFile[] = "velmora-encoded-file.php";
const char kArchiveName[] = "velmora-loaders.tar.gz";
const char kTempFolderPrefix[] = "twk-loaders-";
constexpr size_t kInfoLength = 300;
// The largest loader archive taken, whatever the service announces: it is held in memory whole
// before it is written out.
constexpr long long kLoaderArchiveCeiling = 40ll << 20;
constexpr int kLocalCopyPiece = 8192;

wxString ServiceURL(const wxString& host, const wxString& query)
{
    return services::LoaderServiceScheme() + "://" + host + kServiceScript + "?" + query;
}

wxString LoaderQuery(const ServerCaps& caps, int attempt)
{
    return "uname=" + FromUtf8(FormUrlEncode(std::string(caps.uname))) +
           "&php=" + FromUtf8(FormUrlEncode(std::string(caps.phpVersionText))) +
           wxString::Format("&ts=%i&gzip=1&attempt=%i", caps.threadSafe ? 1 : 0, attempt);
}

// The package folder with its "/", or nothing when it is empty.
// The encoded test file of the loader package, beside the helper page in the loader folder.
wxString EncodedTestURL(const TargetSettings& target)
{
    wxString url = target.GetLoaderHelperURL();
    url.RemoveLast(std::char_traits<char>::length(kHelperPage));
    return url + kEncodedTestFile;
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The announced archive size of an "info" answer ("%i:"), or -1 when none can be read. Only a
// positive size is taken, as the progress divides by it, and one the archive reader can open
// (its sections are measured in int).
long long AnnouncedSize(const std::string& answer)
{
    const char* start = answer.c_str();
    char* end = nullptr;
    errno = 0;
    const long long size = std::strtoll(start, &end, 0);
    if (end == start || errno == ERANGE || size <= 0 || size > INT_MAX)
        return -1;
    return size;
}

// An answer as it may go into a message: the bytes as text, cut to a readable length.
wxString AnswerText(const std::string& answer)
{
    constexpr size_t kShown = 2000;
    return FromUtf8(answer.size() > kShown ? answer.substr(0, kShown) : answer);
}

// The downloaded archive in its private folder; both are removed when this goes.
class DownloadedArchive {
public:
    explicit DownloadedArchive(const wxString& path) : path(ToUtf8(path)) {}
    ~DownloadedArchive() { Remove(path); }
    DownloadedArchive(const DownloadedArchive&) = delete;
    DownloadedArchive& operator=(const DownloadedArchive&) = delete;

    const std::string& Path() const { return path; }
    int Size() const
    {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec || size > static_cast<std::uintmax_t>(INT_MAX) ? -1 : static_cast<int>(size);
    }

    // Removes the archive and its folder, when the folder is one of ours.
    static void Remove(const std::string& archivePath)
    {
        if (archivePath.empty())
            return;
        std::error_code ec;
        const std::filesystem::path file(archivePath);
        std::filesystem::remove(file, ec);
        const std::filesystem::path folder = file.parent_path();
        if (folder.filename().string().rfind(kTempFolderPrefix, 0) == 0)
            std::filesystem::remove(folder, ec);
    }

private:
    std::string path;
};

// Writes the archive into a fresh private folder of the system's temporary folder; the path,
// or "" when it cannot be written.
std::string WriteDownloadedArchive(const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    std::string pattern = (temp / (std::string(kTempFolderPrefix) + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return std::string();
    const std::string path = std::string(buffer.data()) + "/" + kArchiveName;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) {
        DownloadedArchive::Remove(path);
        return std::string();
    }
    return path;
}

// What an archive entry of the loader package is to the installer.
enum class EntryKind { File, Folder, Skipped };

// Only regular files and folders below the loader folder are installed; the reason for a skip
// goes to the log. The reader has already refused unsafe names (absolute, "..", control
// characters).
EntryKind ClassifyEntry(const archive_entry& entry, std::string& name, std::string& why)
{
    name = paths::ToForward(entry.name);
    if (name.rfind(kLoaderPrefix, 0) != 0 || !paths::IsSafeRelativePath(name)) {
        why = "outside the loader folder";
        return EntryKind::Skipped;
    }
    const char type = entry.mode[0];
    if (type == 'd' || name.back() == '/')
        return EntryKind::Folder;
    if (type != '-' && type != '\0') {
        why = "not a plain file";
        return EntryKind::Skipped;
    }
    return EntryKind::File;
}

// The folders that lead to a path ("a/b/c" gives "a", "a/b"; "a/b/" gives "a", "a/b").
std::vector<std::string> LeadingFolders(const std::string& path)
{
    std::vector<std::string> out;
    for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
        if (pos > 0)
            out.push_back(path.substr(0, pos));
    return out;
}

// Forwards a download's progress to the task's sink and ends the download as soon as it brings
// more than the service announced, so a wrong answer can neither be used nor fill the memory.
class AnnouncedSizeGuard : public CProgressSink {
public:
    AnnouncedSizeGuard(CProgressSink* sink, long long announced) : sink(sink), announced(announced) {}
    bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override
    {
        if (downloadNow > static_cast<double>(announced) ||
            (downloadTotal > 0 && downloadTotal > static_cast<double>(announced))) {
            exceeded = true;
            return true;
        }
        return sink && sink->TransferProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, index, count);
    }
    bool Exceeded() const { return exceeded; }

private:
    CProgressSink* const sink;
    const long long announced;
    bool exceeded = false;
};

// What lies below a folder on the FTP server (paths relative to the target's folder, folders
// ending in "/"), so that what a server-side unpack added can be told from what was there
// before. Bounded: a loader folder holds a few files in a few folders.
std::set<std::string> ListServerTree(CTransferClient& client, const std::string& folderURL, const std::string& root)
{
    constexpr size_t kMaxEntries = 2000;
    constexpr size_t kMaxFolders = 200;
    std::set<std::string> found;
    std::vector<std::string> pending = {root};
    for (size_t next = 0; next < pending.size() && next < kMaxFolders && found.size() < kMaxEntries; ++next) {
        std::string listing;
        if (client.List(folderURL + pending[next], listing, 60, HandleUse::Kept) != kTransferOk)
            continue;
        const std::string folder = pending[next];
        ForEachListLine(listing, [&](const FTPListLine& parsed) {
            const std::string name(parsed.name, static_cast<size_t>(parsed.nameLength));
            if (found.size() >= kMaxEntries || name == "." || name == ".." || name.find('/') != std::string::npos)
                return;
            if (parsed.mayBeFolder && parsed.typeCharacter != 'l') {
                found.insert(folder + name + "/");
                pending.push_back(folder + name + "/");
            } else if (parsed.mayBeFile) {
                found.insert(folder + name);
            }
        });
    }
    return found;
}

}  // namespace

bool CLoaderTask::CheckLoaders()
{
    Log("CheckLoaders\n");
    if (!engine->IsHTTPEnabled()) {
        Log("HTTP not enabled\n");
        return true;
    }
    if (!package || !package->encodedFiles) {
        Log("Auto Loader install disabled\n");
        return true;
    }
    const ServerCaps caps = engine->GetServerCaps();
    const bool recentLoaders = caps.loaderMajor > 2 || (caps.loaderMajor == 2 && caps.loaderMinor >= 4);
    if (caps.loadersPresent && (package->allBinary || recentLoaders)) {
        Log("Suitable Loaders already installed\n");
        return true;
    }
    Log("Suitable Loaders not currently installed: checking caps\n");
    ReportStage(stage::kInstallLoaders);
    Log("Loaders helper script URL:\n" + ctx.Target().WithoutHTTPLogin().GetLoaderHelperURL() + "\n");

    {
        // What happens here does not stop the step: a folder that exists already is fine,
        // and a real failure shows in the transfer that follows.
        CTransferClient client;
        client.Open();
        CRemoteSetupTask(ctx).CreateLoaderFolder(client);
        client.Close();
    }

    const std::vector<wxString> hosts = services::LoaderDownloadHosts();
    for (;;) {
        for (const wxString& host : hosts) {
            if (!BeforePass())
                return false;
            if (TestLoaderService(host))
                return TransferLoaders(host);
        }
        const char* const parts[] = {
            "An Velmora Loader is required to complete installation.\n",
            "A temporary problem has prevented a connection to the Velmora download site.\n\n",
            "Please check your internet connection and try again later.\n",
        };
        wxString text;
        wxString logged;
        for (const char* part : parts) {
            text += wxGetTranslation(part);
            logged += part;
        }
        Log(logged);
        if (AskQuestion(msgcode::kLoaders, text, false) == kAnswerStop)
            return false;
    }
}

bool CLoaderTask::TestLoaderService(const wxString& host)
{
    ReportStage(stage::kConnectLoaderService);
    const wxString url = ServiceURL(host, "cmd=test");
    Log("Testing loader controller script at URL: " + url + "\n");
    CTransferClient http;
    std::string body;
    return http.Get(ToUtf8(url), body, RetryPolicy::Retry) == kTransferOk && body == "OK";
}

bool CLoaderTask::TransferLoaders(const wxString& host)
{
    const ServerCaps caps = engine->GetServerCaps();
    const bool serverToServer = caps.urlOpen && caps.canWrite &&
                                !engine->GetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp) &&
                                !(package && package->removePreviousHtaccess);
    Log("Attempting to transfer Loaders from domain " + host +
        (serverToServer ? " [server --> server]\n" : " [server --> client --> server]\n"));
    engine->SetTransferDomain(host);
    engine->SetTransferItemName(kTransferLabel);
    ReportStage(stage::kLoaderAttempt);

    const bool local = !engine->IsRemoteInstall();
    wxString output;
    wxString error;
    bool ok;
    if (local)
        ok = InstallLoadersLocally(host, 0, output, error);
    else if (serverToServer)
        ok = TransferServerToServer(host, 0, output, error);
    else
        ok = RelayLoaders(host, 0, output, error);

    if (!ok) {
        if (error == kToldMarker)
            return false;
        Log("Loader Transfer Error : " + error + (error.EndsWith("\n") ? "" : "\n"));
        ReportMessage(msgcode::kLoaders, error, true, false, kNoContext);
        return false;
    }
    if (!error.empty())  // stopped by the user
        return false;
    if (local)
        return true;

    Log("Loader transfer successful from domain " + host + "\n");
    bool cancelled = false;
    if (TestInstalledLoaders(cancelled)) {
        Log("Loaders functioning correctly\n");
        return true;
    }
    if (cancelled)
        return false;
    Log("Loaders transferred, but they did not work.\n");
    const wxString rtl = TestRTL();
    Log("Output from RTL tester follows:\n" + rtl + "\n");
    ShowManualInstallMessage();
    return false;
}

bool CLoaderTask::TransferServerToServer(const wxString& host, int attempt, wxString& output, wxString& error)
{
    ReportStage(stage::kServerToServer);
    const TargetSettings target = ctx.Target();
    const wxString packageFolder = engine->GetPackageFolder();
    const wxString command = "transfer-loader&domain=" + host + "&work-dir=" + engine->GetServerWorkDir(true) +
                             wxString::Format("&attempt=%i", attempt) +
                             "&package-folder=" + FormUrlEncode(packageFolder);
    const wxString url = CProbeTask::MakeCommandURL(target.GetSetupScriptURL(), command);
    // Boxes name the script by its address: the command's parameters say nothing to the user.
    const wxString shownURL = services::ServiceAddress(target.WithoutHTTPLogin().GetSetupScriptURL());

    // The setup script keeps the download in its "tmp" folder under the first download host's
    // name; tidy removes it unless the transfer succeeds (the script then removes it itself).
    // The script names it after the host it fetches from; both names are registered when that is
    // not the first host, so the tidy finds it whichever it is.
    const std::vector<wxString> hosts = services::LoaderDownloadHosts();
    std::vector<wxString> tempNames = {(hosts.empty() ? host : hosts.front()) + ".tmp"};
    if (host + ".tmp" != tempNames.front())
        tempNames.push_back(host + ".tmp");
    std::vector<wxString> tempPaths;
    for (const wxString& name : tempNames) {
        tempPaths.push_back(engine->GetServerWorkDir(false) + "/tmp/" + name);
        engine->RegisterCreatedFile(tempPaths.back(), true);
    }

    // What the loader folder holds before the server unpacks into it: only what is new after
    // the transfer is this run's, for a rollback to remove.
    const std::string loaderRoot = PackagePrefix(packageFolder) + kLoaderPrefix;
    CTransferClient ftp;
    ftp.Open();
    const std::set<std::string> before = ListServerTree(ftp, TargetFolderURL(target), loaderRoot);

    CTransferClient client;
    client.Open();
    CServerTransferProgress progress(engine, ctx.Control().get(), &client.GetData(), kTransferLabel);
    for (;;) {
        std::string body;
        const int rc = client.Download(ToUtf8(url), &progress, body, HandleUse::Kept);
        const std::string resultText = client.GetResultText();
        const std::string answer = client.GetData();
        output = FromUtf8(answer);
        Log(wxString::Format("SERVER TO SERVER TRANSFER REPORT, attempt %i::\n", attempt) + output + "\n\n");

        if (rc == kTransferAbortedByCallback) {
            for (const wxString& name : tempNames)
                engine->AddServerDeletePath(name);
            error = kStoppedMarker;
            client.Close();
            return true;
        }
        if (Contains(answer, "TAR ERROR")) {
            const wxString text = _("An unexpected error occured during extraction of the Loaders\non the remote server.\n") +
                                  _("After closing this dialog an alternative method will be tried.\n");
            engine->SetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp, true);
            ReportMessage(msgcode::kLoaders, text, true, false, kNoContext);
            error = kToldMarker;
            client.Close();
            return false;
        }
        wxString question;
        if (rc != kTransferOk) {
            question = _("An error occured in calling the PHP setup script on the remote server:\n") + shownURL +
                       "\n(" + FromUtf8(resultText) + ").\n" + _("Clicking Cancel will use an alternative method.\n");
        } else if (Contains(answer, "INSTALLER-FAIL")) {
            client.Close();
            if (Contains(answer, "LOADERS NOT AVAILABLE")) {
                Log("No Loader available for this platform.\n");
                error = LoaderProblemText();
                return false;
            }
            engine->SetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp, true);
            if (Contains(answer, "OPEN-URL-READ")) {
                Log("Probably failed to detect that fopen is disabled for URLs\n");
                error = kSkipMarker;
                return false;
            }
            error = _("A problem occured during Loader installation.\n") +
                    _("An alternative Loader transfer method will be tried.\n");
            Log("Server to server transfer error. PHP response:\n" + output + "\n");
            return false;
        } else if (Contains(answer, "404 Not Found")) {
            question = _("PHP setup script not found on the remote server.\n") + shownURL + "\n" +
                       _("Clicking Cancel will use an alternative method.\n");
        } else {
            for (const wxString& path : tempPaths)
                engine->ForgetCreatedFile(path);
            client.Close();
            // Parents come before their contents in the listing's order, so a rollback, which
            // removes the newest first, empties each folder before it removes it.
            for (const std::string& path : ListServerTree(ftp, TargetFolderURL(target), loaderRoot)) {
                if (before.count(path))
                    continue;
                if (CFTPThreadPool::IsFolderName(path))
                    engine->RegisterCreatedFolder(FromUtf8(path.substr(0, path.size() - 1)), false);
                else
                    engine->RegisterCreatedFile(FromUtf8(path), false);
            }
            ftp.Close();
            return true;
        }
        engine->SetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp, true);
        if (AskQuestion(msgcode::kLoaders, question, true) == kAnswerStop) {
            error = kToldMarker;
            client.Close();
            return false;
        }
    }
}

bool CLoaderTask::DownloadLoaders(const wxString& host, int attempt, wxString& archivePath, wxString& answer,
                                     wxString& error)
{
    ReportStage(stage::kDownloadLoaders);
    const wxString query = LoaderQuery(engine->GetServerCaps(), attempt);
    const wxString infoURL = ServiceURL(host, "cmd=info&" + query);
    const wxString downloadURL = ServiceURL(host, "cmd=dl&" + query);
    // What the boxes show of the service: its address without the query.
    const wxString serviceAddress = services::ServiceAddress(infoURL);
    if (!BeforePass()) {
        error = kStoppedMarker;
        return true;
    }

    CTransferClient http;
    std::string info;
    const int infoResult = http.Get(ToUtf8(infoURL), info, RetryPolicy::Retry);
    info = http.GetData();
    answer = FromUtf8(info);
    if (infoResult != kTransferOk || info.size() != kInfoLength) {
        if (Contains(info, "LOADERS NOT AVAILABLE")) {
            error = LoaderProblemText();
        } else {
            error = _("Error downloading Loaders from:\n") + serviceAddress + "\n";
            if (infoResult != kTransferOk) {
                const wxString known = GetTransferErrorText(infoResult);
                error += (known.empty() ? FromUtf8(http.GetResultText()) : known) + "\n";
            }
            error += _("Response:\n\n") + AnswerText(info) + "\n\n";
        }
        return false;
    }
    const long long size = AnnouncedSize(info);
    if (size < 0) {
        error = _("Error downloading Loaders from:\n") + serviceAddress + "\n" +
                _("The download service did not announce the size of the Loaders.\n") + _("Response:\n\n") +
                AnswerText(info) + "\n\n";
        return false;
    }
    if (size > kLoaderArchiveCeiling) {
        Log(wxString::Format("Loader download announced at %lld bytes, over the %lld taken\n", size,
                             kLoaderArchiveCeiling));
        error = _("Error downloading Loaders from:\n") + serviceAddress + "\n" +
                wxString::Format(_("The download service answered but announced %lld bytes, more than the %lld "
                                   "bytes a Loader archive may have.\n"),
                                 size, kLoaderArchiveCeiling);
        return false;
    }

    CTransferProgress* sink = engine->GetLoaderProgress();
    sink->SetTask(ctx.Control());
    sink->SetDownload(true);
    sink->m_overallTotal = size;
    sink->m_overallDoneBase = 0;
    sink->m_bytesBase = 0;
    sink->m_currentValue = 0;

    CTransferClient client;
    client.Open();
    client.SetProgressInfo(kTransferLabel, 1, 1);
    // Nothing past the announced size is kept, whatever the service sends.
    client.SetAnswerBound(static_cast<size_t>(size));
    std::string body;
    AnnouncedSizeGuard guard(sink, size);
    const int rc = client.Download(ToUtf8(downloadURL), &guard, body, HandleUse::Kept);
    const std::string resultText = client.GetResultText();
    client.Close();
    if (guard.Exceeded() || rc == kTransferAnswerTooLong ||
        (rc == kTransferOk && static_cast<long long>(body.size()) > size)) {
        // More than the service announced is not the archive it described: nothing of it is used.
        Log(wxString::Format("Loader download longer than announced: more than %lld bytes\n", size));
        error = _("Error downloading Loaders from:\n") + serviceAddress + "\n" +
                wxString::Format(_("The download sent more than the %lld bytes announced.\n"), size);
        return false;
    }
    if (rc == kTransferAbortedByCallback) {
        error = kStoppedMarker;
        return true;
    }
    if (rc != kTransferOk) {
        error = _("Error downloading Loaders from:\n") + serviceAddress + "\n" + FromUtf8(resultText) + "\n";
        return false;
    }
    if (static_cast<long long>(body.size()) < size) {
        Log(wxString::Format("Loader download incomplete: %lu of %lld bytes\n",
                             static_cast<unsigned long>(body.size()), size));
        error = _("Error downloading Loaders from:\n") + serviceAddress + "\n" +
                wxString::Format(_("The download ended after %lu of %lld bytes.\n"),
                                 static_cast<unsigned long>(body.size()), size);
        return false;
    }

    const std::string path = WriteDownloadedArchive(body);
    if (path.empty()) {
        error = _("Unable to create temporary file for Loaders.\n");
        return false;
    }
    archivePath = FromUtf8(path);
    return true;
}

bool CLoaderTask::InstallLoadersLocally(const wxString& host, int attempt, wxString& output, wxString& error)
{
    wxString archivePath;
    const bool downloaded = DownloadLoaders(host, attempt, archivePath, output, error);
    if (!downloaded || !error.empty())
        return downloaded;
    const DownloadedArchive downloadedArchive(archivePath);

    tgz_archive reader;
    if (!reader.OpenSection(downloadedArchive.Path().c_str(), 0, downloadedArchive.Size())) {
        error = _("Unable to open the Loader archive.");
        return false;
    }
    const std::string localFolder = ToUtf8(engine->GetLocalFolder());
    const wxString prefix = FromUtf8(PackagePrefix(engine->GetPackageFolder()));
    const std::string base = paths::Join(localFolder, ToUtf8(prefix));

    std::vector<char> piece(kLocalCopyPiece);
    archive_entry entry;
    bool ok = true;
    while (ok && reader.NextEntry(&entry)) {
        if (!BeforePass()) {
            error = kStoppedMarker;
            break;
        }
        std::string name;
        std::string why;
        const EntryKind kind = ClassifyEntry(entry, name, why);
        if (kind == EntryKind::Skipped) {
            Log("Loader archive entry skipped (" + FromUtf8(why) + "): " + FromUtf8(name) + "\n");
            continue;
        }
        const std::string path = paths::Join(base, name);
        // The folders this install makes are registered for a rollback, those that were there
        // already are not.
        std::vector<std::string> newFolders;
        const bool slash = !name.empty() && name.back() == '/';
        for (const std::string& folder : LeadingFolders(ToUtf8(prefix) + name + (kind == EntryKind::Folder && !slash ? "/" : "")))
            if (!LocalPathExists(paths::Join(localFolder, folder)))
                newFolders.push_back(folder);
        if (!MakeFolders(path, localFolder)) {
            error = _("Unable to write Loader to disk.\n\n");
            ok = false;
            break;
        }
        for (const std::string& folder : newFolders)
            if (LocalPathExists(paths::Join(localFolder, folder)))
                engine->RegisterCreatedFolder(FromUtf8(folder), false);
        if (kind == EntryKind::Folder)
            continue;

        const bool existed = LocalPathExists(path);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            error = _("Unable to write Loader to disk.\n\n");
            ok = false;
            break;
        }
        if (!existed)
            engine->RegisterCreatedFile(prefix + FromUtf8(name), false);
        archive_stream* stream = reader.GetEntryStream();
        int64_t copied = 0;
        bool written = true;
        for (int got; stream && (got = stream->Read(piece.data(), kLocalCopyPiece)) > 0;) {
            if (std::fwrite(piece.data(), 1, static_cast<size_t>(got), f) != static_cast<size_t>(got)) {
                written = false;
                break;
            }
            copied += got;
        }
        written = std::fclose(f) == 0 && written;
        if (!written) {
            error = _("Unable to write Loader to disk.\n\n");
            ok = false;
        } else if (copied != entry.size) {
            error = _("The Loader archive is damaged.\n");
            ok = false;
        }
    }
    if (ok && error.empty() && reader.Damaged()) {
        error = _("The Loader archive is damaged.\n");
        ok = false;
    }
    reader.Close();
    return ok;
}

bool CLoaderTask::RelayLoaders(const wxString& host, int attempt, wxString& output, wxString& error)
{
    const TargetSettings target = ctx.Target();
    if (engine->GetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp)) {
        CTransferClient http;
        std::string body;
        http.Get(ToUtf8(CProbeTask::MakeCommandURL(target.GetSetupScriptURL(), "empty-loaders-dir")), body, RetryPolicy::Retry);
        Log("Deleting old loaders... response:" + FromUtf8(http.GetData()) + "\n");
        engine->SetCheckFlag(CTaskEngine::kCheckServerTransferGaveUp, false);
    }

    wxString archivePath;
    const bool downloaded = DownloadLoaders(host, attempt, archivePath, output, error);
    if (!downloaded || !error.empty())
        return downloaded;
    const DownloadedArchive downloadedArchive(archivePath);

    ReportStage(stage::kUploadLoaders);
    CTransferProgress* sink = engine->GetLoaderProgress();
    sink->SetTask(ctx.Control());
    sink->SetDownload(false);

    // First pass: the bytes to send, for the progress total.
    tgz_archive reader;
    if (!reader.OpenSection(downloadedArchive.Path().c_str(), 0, downloadedArchive.Size())) {
        error = _("Unable to open Loaders temporary file for reading.\n");
        return false;
    }
    int64_t total = 0;
    archive_entry entry;
    while (reader.NextEntry(&entry)) {
        std::string name;
        std::string why;
        if (ClassifyEntry(entry, name, why) == EntryKind::File)
            total += entry.size;
    }
    const bool damaged = reader.Damaged();
    reader.Close();
    if (damaged) {
        error = _("The Loader archive is damaged.\n");
        return false;
    }
    // The progress divides by the total: never by zero, even for an archive of empty files.
    sink->m_overallTotal = total < 1 ? 1 : total;
    sink->m_overallDoneBase = 0;
    sink->m_bytesBase = 0;

    if (!reader.OpenSection(downloadedArchive.Path().c_str(), 0, downloadedArchive.Size())) {
        error = _("Unable to open Loaders temporary file for reading.\n");
        return false;
    }
    const std::string folderURL = TargetFolderURL(target);
    const wxString prefix = FromUtf8(PackagePrefix(engine->GetPackageFolder()));
    CTransferClient client;
    client.Open();
    client.SetProgressInfo(kTransferLabel, 1, 1);
    std::set<std::string> knownFolders;
    // The package folder and the loader folder were made (or found) before the transfer.
    for (const std::string& folder : LeadingFolders(ToUtf8(prefix) + kLoaderPrefix))
        knownFolders.insert(folder);

    // Makes the folders that lead to a path (and, for a folder, the folder), once each.
    auto makeFolders = [&](const std::string& path) {
        std::vector<std::string> folders = LeadingFolders(path);
        for (const std::string& folder : folders) {
            if (!knownFolders.insert(folder).second)
                continue;
            if (client.CheckDir(folderURL, folder, HandleUse::Kept) == kTransferOk)
                continue;
            if (client.MakeDir(folderURL, folder, HandleUse::Kept) == kTransferOk)
                engine->RegisterCreatedFolder(FromUtf8(folder), false);
            else
                Log("Creation failed : " + FromUtf8(folder) + "\n");
        }
    };

    bool ok = true;
    while (reader.NextEntry(&entry)) {
        std::string name;
        std::string why;
        const EntryKind kind = ClassifyEntry(entry, name, why);
        if (kind == EntryKind::Skipped) {
            Log("Loader archive entry skipped (" + FromUtf8(why) + "): " + FromUtf8(name) + "\n");
            continue;
        }
        const std::string path = ToUtf8(prefix) + name;
        makeFolders(path);
        if (kind == EntryKind::Folder)
            continue;

        sink->m_currentValue = 0;
        // A file the delete finds was there before this run: it is replaced, not registered.
        const bool existed = client.DeleteFile(folderURL, path, HandleUse::Kept) == kTransferOk;
        CLoaderUploadSource source(reader.GetEntryStream(), ctx.Control().get());
        const int rc = client.UploadFromSource(folderURL + path, &source, sink, entry.size, HandleUse::Kept);
        if (rc == kTransferOk) {
            if (!existed)
                engine->RegisterCreatedFile(FromUtf8(path), false);
            sink->m_overallDoneBase += sink->m_currentValue;
            sink->m_bytesBase += sink->m_currentValue;
            continue;
        }
        if (rc == kTransferAbortedByCallback) {
            if (!existed)
                engine->RegisterCreatedFile(FromUtf8(path), false);
            error = kStoppedMarker;
            break;
        }
        error = _("An error occured while uploading the Loaders to the server:\n") + FromUtf8(client.GetResultText());
        ok = false;
        break;
    }
    client.Close();
    reader.Close();
    return ok;
}

bool CLoaderTask::TestInstalledLoaders(bool& cancelled)
{
    cancelled = false;
    const TargetSettings target = ctx.Target();
    const wxString url = EncodedTestURL(target) + "?cmd=version";
    const wxString shownURL = EncodedTestURL(target.WithoutHTTPLogin()) + "?cmd=version";
    Log("Encoded PHP script URL : " + shownURL + "\n");
    for (;;) {
        if (!BeforePass()) {
            cancelled = true;
            return false;
        }
        CTransferClient http;
        std::string body;
        const int rc = http.Get(ToUtf8(url), body, RetryPolicy::Retry);
        if (rc != kTransferOk) {
            Log("Error testing encoded script - " + shownURL + "\n");
            const wxString text =
                _("An error occured running a test script on the server:\n") + FromUtf8(http.GetResultText()) + "\n";
            if (AskQuestion(msgcode::kLoaders, text, true) == kAnswerStop) {
                cancelled = true;
                return false;
            }
            continue;
        }
        Log("Testing encoded script. Response: " + FromUtf8(body) + "\n");
        return Contains(body, "success");
    }
}

wxString CLoaderTask::TestRTL()
{
    const TargetSettings target = ctx.Target();
    CTransferClient http;
    std::string body;
    if (http.Get(ToUtf8(CProbeTask::MakeCommandURL(target.GetSetupScriptURL(), "testrtl")), body, RetryPolicy::Retry) != kTransferOk) {
        Log("Error testing rtl: " + FromUtf8(http.GetResultText()) + "\n");
        return wxString();
    }
    return FromUtf8(body);
}

void CLoaderTask::ShowManualInstallMessage()
{
    const wxString name = package ? FromUtf8(package->name) : wxString();
    const wxString text = _("Application files have now been uploaded and installed.\n") +
                          wxGetTranslation("However, an Velmora Loader is needed by " + name + " in order to run.\n") +
                          _("Your server configuration does not permit the automatic installation of this component.\n\n") +
                          _("A page has been uploaded to your server which helps install the Loader.\n") +
                          _("Click OK to view this page in your web browser.\n");
    ReportMessage(msgcode::kLoaders, text, false, false, 1);
}

wxString CLoaderTask::LoaderProblemText()
{
    const ServerCaps caps = engine->GetServerCaps();
    return wxString::Format(_("Unable to locate Loaders compatible with the \n%s server configuration.\n"),
                            FromUtf8(caps.systemName));
}
