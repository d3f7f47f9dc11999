// Remote setup tests (task 2): what the FTP account may do, whether the target already holds an
// earlier install, the server layout of the run (package folder, work folder with its "tmp"
// and "modetestdir", the two helper files), and the search for the web address under which
// the work folder is served. A local install builds the same layout in the local folder.
//
// Every FTP request of the check runs on the task's client with its kept handle, so the
// whole check logs in once. The results go to the page through the task's check listener and
// into the engine's ServerCaps and check flags.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <wx/intl.h>

#include "engine/RemoteSetupTask.h"
#include "engine/FolderLinkSurvey.h"
#include "engine/PackageWalk.h"
#include "engine/TaskEngine.h"
#include "engine/ProbeTask.h"
#include "engine/TaskHelpers.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "records/ServerCaps.h"
#include "records/TargetSettings.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"

namespace {

constexpr const char* kLoaderFolderName = "velmora";
constexpr const char* kReachabilityProbe = "/VELMORA_INSTALLER_URLTEST";

bool IsConnectFailure(int code)
{
    return code == kTransferTimedOut || code == kTransferCouldntConnect;
}

// The server's last reply line without its line end.
wxString LastReply(const CTransferClient& client)
{
    std::string reply = client.GetLastReply();
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return FromUtf8(reply);
}

wxString LocalPath(const wxString& folder, const wxString& rel)
{
    return FromUtf8(paths::Join(ToUtf8(folder), ToUtf8(rel)));
}

// Makes one local folder, announced first: register is called (and must succeed) once the
// folder is known to be missing and before it is made, so that a run killed the moment after
// the mkdir still finds the folder in its journal. 1 made, 0 already there (register is not
// called), -1 failed (error set; what register announced may then not exist, which the tidy and
// the rollback take as removed).
int MakeLocalFolder(const wxString& path, int& error, const std::function<bool()>& announce = nullptr)
{
    const std::string p = ToUtf8(path);
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        error = EEXIST;
        return -1;
    }
    // Something that is no folder, a dangling link say, is in the way: not announced as ours.
    if (::lstat(p.c_str(), &st) == 0) {
        error = EEXIST;
        return -1;
    }
    if (announce && !announce()) {
        error = EIO;
        return -1;
    }
    if (::mkdir(p.c_str(), 0755) == 0)
        return 1;
    error = errno;
    if (error == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return -1;
}

// The keeps the connection flag of a request: the task's client keeps its handle open, but a
// caller may hand in a client without one.
HandleUse Keep(const CTransferClient& client)
{
    return client.KeptHandleIfOpen();
}

// The host of the web server as the FTP host suggests it: a host with "ftp" in it loses
// everything up to that "ftp" and the one character after it ("ftp.example.com" gives
// "example.com").
wxString WebHostFromFTPHost(const wxString& ftpHost)
{
    const int at = ftpHost.Find("ftp");
    if (at == wxNOT_FOUND)
        return ftpHost;
    return ftpHost.Mid(static_cast<size_t>(at) + 4);
}

// The next, shorter folder of the web-address search: the first path level goes
// ("/home/site/www/" gives "/site/www/"); a folder with no level left gives "/".
wxString ShortenFolder(const wxString& folder)
{
    wxString rest = folder.Mid(1);
    const int slash = rest.Find('/');
    if (slash == wxNOT_FOUND)
        return "/";
    return "/" + rest.Mid(static_cast<size_t>(slash) + 1);
}

}  // namespace

wxString CRemoteSetupTask::StoredShortText(const std::string& name, int64_t held, size_t size)
{
    // Some servers answer 226 and keep only part of a file (a full disk, a quota, a proxy that
    // cut the data connection): the helper would then not run, and nothing else would say why.
    return wxString::Format(_("The FTP server answered but kept the helper file '%s' short: it holds %lld of its "
                              "%llu bytes, also after it was sent again.\nPlease check the space left on the "
                              "server, then try again."),
                            FromUtf8(name), static_cast<long long>(held), static_cast<unsigned long long>(size));
}

wxString CRemoteSetupTask::WebHostFromFTPHost(const wxString& ftpHost)
{
    return ::WebHostFromFTPHost(ftpHost);
}

wxString CRemoteSetupTask::ShortenSearchFolder(const wxString& folder)
{
    return ShortenFolder(folder);
}

wxString CRemoteSetupTask::SettingsFailureText()
{
    // Without the record no later run could find the helper files the check puts there.
    return wxString::Format(_("This installer cannot write its settings file:\n%s\n\nWithout it the helper files "
                              "it puts on the server could not be found again, so nothing has been changed."),
                            CProductSettings::GetFilePath());
}

bool CRemoteSetupTask::TestRemoteSetup()
{
    // The check is the run's first touch of the target: nothing there changes before the run
    // holds its lock.
    if (!engine->LockTarget()) {
        CheckFailed(0, 0, ToUtf8(tidy.TargetLockFailureText()));
        return false;
    }
    // What an earlier check of this run made for another folder or account goes first, so
    // nothing of this run is left where the install no longer goes.
    {
        CTransferClient cleanup;
        cleanup.Open();
        tidy.RemoveEarlierPlacePaths(cleanup);
        cleanup.Close();
    }
    CTransferClient client;
    client.Open();
    const bool remote = engine->IsRemoteInstall();
    // An answer about links counts for the check that asked it only.
    engine->SetKeepLinksAside(false);
    // The package's first reading starts now: the question about links where the package has
    // folders needs its folders before anything at the target changes, and the reading goes on
    // beside the account test meanwhile. The upload's reading also queues its files.
    if (remote)
        engine->StartUploadWalk();
    else
        engine->StartPackageWalk();

    if (remote) {
        CheckStep(checkstep::kNetworkSettings);
        wxString reply;
        bool capabilityFailure = false;
        bool stopped = false;
        if (!TestFTPAccount(client, reply, capabilityFailure, stopped)) {
            wxString text = GetTransferErrorText(client.GetLastResult());
            // A helper kept short is named in the upload's own text.
            if (client.GetLastResult() == kTransferStoredShort && !reply.empty())
                text = reply;
            if (text.empty())
                text = FromUtf8(client.GetResultText());
            // The run log names what ended the check, as the box does.
            if (!stopped)
                Log(wxString::Format("FTP account check failed (transfer result %i): ", client.GetLastResult()) +
                    FromUtf8(client.GetResultText()) + "\n");
            if (capabilityFailure)
                text = "CAPS:" + reply;
            if (!stopped)
                CheckFailed(client.GetResponseCode(), client.GetLastResult(), ToUtf8(text));
            client.Close();
            return false;
        }
    }

    // Nothing at the target changes before its lock is held and what an earlier run left
    // unfinished there is resolved.
    bool journalFailed = false;
    if (!tidy.PrepareTargetJournal(client, [&](const wxString& text) {
            journalFailed = true;
            CheckFailed(0, 0, ToUtf8(text));
        })) {
        if (!journalFailed && !StopRequested())
            CheckFailed(0, 0, ToUtf8(_("The check was stopped.")));
        client.Close();
        return false;
    }
    // A server's links were looked for in the account test, before it made its folders there.
    if (!remote && !AskAboutFolderLinks(client, false)) {
        client.Close();
        return false;
    }

    if (!PutHelperFiles(client, remote)) {
        client.Close();
        return false;
    }

    // The account works: earlier runs' work folders on it (or on this machine) can go now.
    tidy.RemoveRecordedWorkFolders(client);
    client.Close();
    FTPCheckPassed();

    if (!remote) {
        // The extraction's first reading of the package can be made now, while the user goes
        // on through the wizard.
        engine->StartPackageWalk();
        CheckDone(false);
        return true;
    }
    // So can the upload's, which also queues its files: the upload then sends from the start.
    engine->StartUploadWalk();
    return SearchWebAddress();
}

bool CRemoteSetupTask::PutHelperFiles(CTransferClient& client, bool remote)
{
    CheckStep(checkstep::kWorkFolder);
    wxString error;
    wxString reply;
    if (!CreateWorkFolders(client, error, reply)) {
        Log(error + "\n");
        Log(reply + "\n");
        CheckFailed(client.GetResponseCode(), client.GetLastResult(), ToUtf8(error));
        return false;
    }

    if (remote)
        CreateModeTestFolder(client);

    CheckStep(checkstep::kFirstHelperFile);
    int transferCode = 0;
    if (!UploadTestScript(client, error, true, transferCode)) {
        Log(error + "\n");
        CheckFailed(client.GetResponseCode(), client.GetLastResult(), ToUtf8(error));
        return false;
    }

    CheckStep(checkstep::kSecondHelperFile);
    wxString detail;
    if (!UploadUntarHelper(client, error, detail)) {
        Log(detail + "\n");
        CheckFailed(client.GetResponseCode(), client.GetLastResult(), ToUtf8(error));
        return false;
    }

    return true;
}

bool CRemoteSetupTask::SearchWebAddress()
{
    // The web-address search. The page bounds it in time and cancels the task when it takes too
    // long, so every step passes a checkpoint.
    CheckStep(checkstep::kSearchWebServer);
    if (!BeforePass()) {
        CheckDone(false);
        return true;
    }

    const wxString webHost = WebHostFromFTPHost(engine->GetFTPHost());
    const wxString candidates[] = {"http://" + webHost, "http://www." + webHost, "http://ns." + webHost};
    wxString base;
    for (const wxString& candidate : candidates) {
        if (IsHostReachable(candidate)) {
            base = candidate;
            break;
        }
        if (!BeforePass()) {
            CheckDone(false);
            return true;
        }
    }
    if (base.empty()) {
        CheckDone(false);
        return true;
    }
    if (!BeforePass()) {
        CheckDone(false);
        return true;
    }

    // The FTP folder as a web path: it starts and ends with "/" so that host, folder and
    // script part join into one address.
    wxString folder = FromBytes(paths::ToForward(ToUtf8(engine->GetFTPFolder())));
    if (!folder.StartsWith("/"))
        folder = "/" + folder;
    if (!folder.EndsWith("/"))
        folder += "/";
    // The work folder's package part is escaped already.
    const wxString scriptPart = engine->GetServerWorkDir(true) + "/" + FromUtf8(urltext::EscapePath(package->testScript.name));

    for (;;) {
        int code = 0;
        int response = 0;
        // Every folder name is escaped for the request ("my site #1" is one name, not a name and
        // a fragment). The stored address keeps the names readable, as a person would type it;
        // only "%" is escaped in it, so that every address built on it reads the same folder.
        const wxString address = base + FromUtf8(urltext::EscapePath(ToUtf8(folder))) + scriptPart;
        if (PingURL(address, code, response, false)) {
            engine->SetHTTPURL(base + FromBytes(urltext::TypedFormOfPath(ToUtf8(folder))));
            CheckDone(true);
            return true;
        }
        if (folder.empty() || folder == "/") {
            CheckDone(false);
            return false;
        }
        folder = ShortenFolder(folder);
        if (!BeforePass()) {
            CheckDone(false);
            return true;
        }
    }
}

bool CRemoteSetupTask::TestFTPAccount(CTransferClient& client, wxString& reply, bool& capabilityFailure,
                                    bool& stopped)
{
    capabilityFailure = false;
    stopped = false;
    const TargetSettings target = ctx.Target();
    const std::string folderURL = TargetFolderURL(target);
    const std::string loginURL = ToUtf8(target.GetFTPLoginURL());

    // The five FTP results of this test. The "SITE chmod" results are written by
    // CreateWorkFolders meanwhile, so each store starts from a fresh copy of the engine's record
    // and changes only these fields.
    ServerCaps results = engine->GetServerCaps();
    auto store = [&] {
        ServerCaps caps = engine->GetServerCaps();
        caps.folderCreated = results.folderCreated;
        caps.fileUploaded = results.fileUploaded;
        caps.folderRemoved = results.folderRemoved;
        caps.fileDeleted = results.fileDeleted;
        caps.overwriteWorks = results.overwriteWorks;
        engine->SetServerCaps(caps);
    };
    auto checkpoint = [&] {
        if (BeforePass())
            return true;
        stopped = true;
        return false;
    };

    if (!engine->GetCheckFlag(CTaskEngine::kCheckOverwriteAllowed)) {
        if (client.CheckDir(loginURL, "/", Keep(client)) != kTransferOk) {
            reply = LastReply(client);
            return false;
        }
        capabilityFailure = true;
        engine->SetDeleteBeforeUpload(false);
        if (!CheckTargetClash(client)) {
            reply = "CLASH";
            Log("Install target clash. Prompting whether to continue.\n");
            engine->SetDeleteBeforeUpload(true);
            return false;
        }
    }
    capabilityFailure = true;
    // After the clash question (an accepted clash runs the check again without it), before the
    // test makes anything on the server.
    if (!AskAboutFolderLinks(client, true)) {
        stopped = true;
        return false;
    }

    if (!checkpoint())
        return false;
    CheckStep(checkstep::kCreateFolders);
    wxString error;
    wxString mkdirReply;
    CreateInstallFolder(client, error, mkdirReply);
    if (!CreateWorkFolders(client, error, mkdirReply)) {
        results.folderCreated = false;
        store();
        reply = mkdirReply;
        Log("FTP Test : mkdir FAILED. Curl Error: " + reply + "\n");
        return false;
    }
    results.folderCreated = true;

    if (!checkpoint())
        return false;
    CheckStep(checkstep::kUploadFiles);
    wxString uploadError;
    int code = 0;
    bool uploaded = false;
    if (!UploadTestScriptInEitherMode(client, uploadError, code, uploaded)) {
        stopped = true;
        return false;
    }
    if (!uploaded) {
        results.fileUploaded = false;
        store();
        reply = uploadError;
        Log("FTP Test : upload file FAILED. CURL error: " + reply + "\n");
        return false;
    }
    results.fileUploaded = true;

    CheckStep(checkstep::kOverwriteFiles);
    if (UploadTestScript(client, uploadError, true, code)) {
        results.overwriteWorks = true;
    } else {
        // Not fatal: the upload then deletes each existing file before it writes it again.
        results.overwriteWorks = false;
        Log("FTP Test : overwrite FAILED\n");
    }

    if (!checkpoint())
        return false;
    CheckStep(checkstep::kDeleteFiles);
    const wxString scriptPath = engine->GetServerWorkDir(false) + "/" + FromUtf8(package->testScript.name);
    if (client.DeleteFile(folderURL, ToUtf8(scriptPath), Keep(client)) != kTransferOk) {
        results.fileDeleted = false;
        store();
        reply = LastReply(client);
        Log("FTP Test : remove file FAILED\n");
        return false;
    }
    results.fileDeleted = true;
    engine->ForgetCreatedFile(scriptPath);

    if (engine->GetDeleteBeforeUpload() && package->removePreviousHtaccess) {
        // The earlier install's rewrite rules could stop the helper scripts from answering.
        Log("Removing previous .htaccess\n");
        const wxString packageFolder = engine->GetPackageFolder();
        const wxString htaccess = packageFolder.empty() ? wxString(".htaccess") : packageFolder + "/.htaccess";
        if (client.DeleteFile(folderURL, ToUtf8(htaccess), Keep(client)) != kTransferOk)
            Log("Unable to remove .htaccess: " + LastReply(client) + "\n");
    }

    CheckStep(checkstep::kRemoveFolders);
    if (!RemoveTmpFolder(client)) {
        results.folderRemoved = false;
        store();
        reply = LastReply(client);
        Log("FTP Test : remove dir FAILED\n");
        return false;
    }
    results.folderRemoved = true;
    store();
    return true;
}

bool CRemoteSetupTask::UploadTestScriptInEitherMode(CTransferClient& client, wxString& uploadError, int& code,
                                                    bool& uploaded)
{
    client.SetConnectTimeout(5);
    CTransferClient::SetActiveMode(false);
    uploaded = UploadTestScript(client, uploadError, false, code);
    if (uploaded || !IsConnectFailure(code))
        return true;
    // A firewall between us and the server often blocks one of the two FTP data-connection
    // modes: try the other one, then both again with a longer connect time-out. The mode that
    // worked stays in force for the rest of the run.
    struct Retry {
        const char* log;
        int connectTimeout;  // 0: unchanged
        bool active;
    };
    const Retry retries[] = {
        {"Unable to connect. Firewall problem? Switching mode\n", 0, true},
        {"Unable to connect. Increasing timeout, switching mode\n", 15, false},
        {"Switching mode again, last try.\n", 0, true},
    };
    for (const Retry& retry : retries) {
        if (!BeforePass())
            return false;
        Log(retry.log);
        if (retry.connectTimeout > 0)
            client.SetConnectTimeout(retry.connectTimeout);
        CTransferClient::SetActiveMode(retry.active);
        uploaded = UploadTestScript(client, uploadError, false, code);
        if (uploaded || !IsConnectFailure(code))
            break;
    }
    if (!uploaded && IsConnectFailure(code))
        Log("Unable to connect in either active or passive mode.\n");
    return true;
}

bool CRemoteSetupTask::AskAboutFolderLinks(CTransferClient& client, bool remote)
{
    engine->SetKeepLinksAside(false);
    const TargetSettings target = ctx.Target();
    const std::string packageFolder = ToUtf8(engine->GetPackageFolder());
    std::string base = paths::ToForward(ToUtf8(target.GetLocalFolder()));
    if (base.empty() || base.back() != '/')
        base += '/';
    // In a package folder that is not there (a fresh install) there is nothing to find, and the
    // package's reading need not be waited for.
    if (!packageFolder.empty()) {
        struct stat st{};
        const bool there = remote ? client.CheckDir(TargetFolderURL(target), packageFolder, Keep(client)) == kTransferOk
                                  : ::lstat((base + packageFolder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!there)
            return true;
    }
    PackageWalkSummary walk;
    if (!engine->PackageWalkResult([this] { return BeforePass(); }, &walk) || !walk.folders) {
        if (StopRequested())
            return false;
        // The extraction and the upload still refuse a link they meet where a folder goes.
        Log("The package's folders are not known: links in the install folder were not looked for.\n");
        return true;
    }
    CFolderLinkSurvey survey(packageFolder, *walk.folders);
    if (remote) {
        if (!survey.SurveyRemote(client, TargetFolderURL(target), [this] { return BeforePass(); }))
            return false;
    } else {
        survey.SurveyLocal(base);
    }
    if (!survey.Complete() || !walk.foldersComplete)
        Log("Not every folder of the package could be looked at for links; a link met later stops the install.\n");
    if (survey.Count() == 0)
        return true;
    Log(survey.LogText());
    dialogs::Box box;
    box.caption = engine->GetDialogTitle();
    box.text = survey.QuestionText();
    box.buttons = dialogs::Buttons::YesNo;
    // Stopping changes nothing: it is what an unanswered box does.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    const dialogs::Answer answer = AskUser(box);
    if (StopRequested())
        return false;
    if (answer != dialogs::Answer::Yes) {
        Log("The user chose to stop at the links where the package has folders.\n");
        CheckFailed(0, 0, kLinksStopMessage);
        return false;
    }
    Log("The links where the package has folders are kept aside as originals.\n");
    engine->SetKeepLinksAside(true);
    return true;
}

bool CRemoteSetupTask::CheckTargetClash(CTransferClient& client)
{
    const TargetSettings target = ctx.Target();
    const std::string folderURL = TargetFolderURL(target);
    const wxString packageFolder = engine->GetPackageFolder();

    if (client.CheckDir(folderURL, ToUtf8(packageFolder), Keep(client)) != kTransferOk)
        return true;

    std::string listing;
    int rc = client.List(folderURL, listing, 30, Keep(client));
    if (IsConnectFailure(rc)) {
        Log("FTP test listing unable to connect. Firewall problem? Switching mode\n");
        CTransferClient::SetActiveMode(true);
        rc = client.List(folderURL, listing, 30, Keep(client));
        if (rc != kTransferOk) {
            Log("FTP test listing: Unable to connect. Increasing timeout, switching mode\n");
            client.SetConnectTimeout(15);
            CTransferClient::SetActiveMode(false);
            rc = client.List(folderURL, listing, 30, Keep(client));
        }
    }
    // A listing that cannot be had does not block the install.
    if (rc != kTransferOk)
        return true;

    std::vector<FTPListEntry> entries;
    if (!ParseFTPListing(listing, entries))
        return true;
    bool clash = false;
    size_t count = 0;
    for (const FTPListEntry& entry : entries) {
        if (entry.name == "." || entry.name == "..")
            continue;
        ++count;
        if (!packageFolder.empty() && FromUtf8(entry.name).CmpNoCase(packageFolder) == 0)
            clash = true;
    }
    if (!packageFolder.empty())
        return !clash;
    return count == 0;
}

bool CRemoteSetupTask::CreateInstallFolder(CTransferClient& client, wxString& error, wxString& reply)
{
    if (!engine->IsRemoteInstall())
        return true;
    const TargetSettings target = ctx.Target();
    Log("Creating install directory " + target.GetFTPDisplayURL() + "\n");
    const std::string loginURL = ToUtf8(target.GetFTPLoginURL());
    std::string folder = paths::ToForward(ToUtf8(engine->GetFTPFolder()));
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // Every level of the folder, from the top: a server that already has them refuses the
    // "MKD", which is fine.
    // A level the "MKD" made is the run's own: a rollback removes it again. It is registered by
    // its name in the folder above it, so no path needs to climb out of a target's folder.
    TargetSnapshot above = target.Fields();
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string path = folder.substr(0, slash);
        if (client.MakeDir(loginURL, path, Keep(client)) == kTransferOk) {
            if (!path.empty()) {
                const size_t cut = path.find_last_of('/');
                above.ftpFolder = cut == std::string::npos ? wxString() : FromUtf8(path.substr(0, cut));
                engine->RegisterCreatedFolder(TargetSettings(above), FromUtf8(path.substr(cut + 1)), false);
            }
        } else {
            Log("Directory creation failed : " + FromUtf8(path) + "\n");
            error = FromUtf8(client.GetResultText());
            reply = LastReply(client);
            Log(reply + "\n");
        }
    }
    return true;
}

bool CRemoteSetupTask::CreateWorkFolders(CTransferClient& client, wxString& error, wxString& reply)
{
    const wxString packageFolder = engine->GetPackageFolder();
    const wxString workFolder = engine->GetServerWorkDir(false);
    const wxString tmpFolder = workFolder + "/tmp";
    Log("Creating package folder at " + packageFolder + "\n");
    Log("Creating work folder at " + workFolder + "\n");
    Log("Creating tmp folder at " + workFolder + "/tmp\n");

    if (!engine->IsRemoteInstall()) {
        const wxString local = engine->GetLocalFolder();
        int err = 0;
        // Each level is registered (journaled, and the work folder recorded) before it is made,
        // as over FTP.
        struct LocalLevel {
            wxString path;
            bool workFolder;
            wxString failure;  // the text before the system's reason when the folder cannot be made
        };
        std::vector<LocalLevel> levels;
        if (!packageFolder.empty())
            levels.push_back({packageFolder, false,
                              _("The following error occured while trying to create the package folder:\n")});
        const wxString tmpFailure = _("The following error occured while trying to create a temporary directory:\n");
        levels.push_back({workFolder, true, tmpFailure});
        levels.push_back({tmpFolder, false, tmpFailure});
        for (const LocalLevel& level : levels) {
            const wxString full = LocalPath(local, level.path);
            wxString announceError;
            auto announce = [&] {
                // The package folder stays after the tidy; the work folder and its tmp go.
                if (level.workFolder ? engine->RegisterWorkFolder(level.path)
                                     : engine->RegisterCreatedFolder(level.path, level.path != packageFolder))
                    return true;
                announceError = level.workFolder ? SettingsFailureText() : tidy.JournalWriteError(ToUtf8(full));
                return false;
            };
            if (MakeLocalFolder(full, err, announce) < 0) {
                error = !announceError.empty() ? announceError : level.failure + SystemErrorText(err);
                return false;
            }
        }
        engine->SetCheckFlag(CTaskEngine::kCheckTmpFolderMade, true);
        return true;
    }

    const std::string folderURL = TargetFolderURL(ctx.Target());
    struct Level {
        wxString path;
        bool deleteOnTidy;
        bool workFolder;
    };
    std::vector<Level> levels;
    if (!packageFolder.empty())
        levels.push_back({packageFolder, false, false});
    levels.push_back({workFolder, true, true});
    levels.push_back({tmpFolder, true, false});
    for (const Level& level : levels) {
        const std::string path = ToUtf8(level.path);
        if (client.CheckDir(folderURL, path, Keep(client)) == kTransferOk) {
            Log("Directory already exists : " + level.path + "\n");
            continue;
        }
        // Registered (and a work folder recorded) before the "MKD" goes out: a cancel that cuts
        // the request off after the server made the folder still finds it.
        if (level.workFolder && !engine->RegisterWorkFolder(level.path)) {
            error = SettingsFailureText();
            return false;
        }
        if (!level.workFolder)
            engine->RegisterCreatedFolder(level.path, level.deleteOnTidy);
        if (client.MakeDir(folderURL, path, Keep(client)) == kTransferOk)
            continue;
        // A refusal made nothing.
        if (client.GetResponseCode() >= 500)
            engine->ForgetCreatedFolder(level.path);
        error = FromUtf8(client.GetResultText());
        reply = LastReply(client);
        Log("Directory creation failed : " + level.path + "\n");
        return false;
    }

    // Which "SITE chmod" form the server takes: some want the path in double quotes, others
    // take the quotes as part of the name. The form that worked stays in force for the run.
    ServerCaps caps = engine->GetServerCaps();
    const std::string tmpPath = ToUtf8(tmpFolder);
    if (!caps.chmodTested) {
        caps.chmodTested = true;
        CTransferClient::SetChmodQuoting(true);
        if (client.SetPermissions(folderURL, tmpPath, "777", Keep(client)) == kTransferOk) {
            caps.chmodQuoted = true;
            caps.chmodWorks = true;
            Log("CHMOD successful - using double quotes for path.\n");
        } else {
            CTransferClient::SetChmodQuoting(false);
            if (client.SetPermissions(folderURL, tmpPath, "777", Keep(client)) == kTransferOk) {
                caps.chmodQuoted = false;
                caps.chmodWorks = true;
                Log("CHMOD successful - not using quotes for path.\n");
            } else {
                caps.chmodWorks = false;
                Log("Unable to set write permission on tmp directory.\n");
            }
        }
    } else if (caps.chmodWorks) {
        // Tested by an earlier check of this run: its form holds.
        CTransferClient::SetChmodQuoting(caps.chmodQuoted);
    }
    // The "tmp" folder is made again after the FTP tests removed it; it needs its mode again.
    if (caps.chmodWorks)
        client.SetPermissions(folderURL, tmpPath, "777", Keep(client));
    engine->SetCheckFlag(CTaskEngine::kCheckTmpFolderMade, true);
    engine->SetServerCaps(caps);
    return true;
}

int CRemoteSetupTask::CreateModeTestFolder(CTransferClient& client)
{
    const std::string folderURL = TargetFolderURL(ctx.Target());
    const wxString path = engine->GetModeTestDir();
    int rc = client.CheckDir(folderURL, ToUtf8(path), Keep(client));
    if (rc == kTransferOk)
        return rc;
    Log("Creating modetest directory at: " + path + "\n");
    engine->RegisterCreatedFolder(path, true);
    rc = client.MakeDir(folderURL, ToUtf8(path), Keep(client));
    if (rc != kTransferOk) {
        if (client.GetResponseCode() >= 500)
            engine->ForgetCreatedFolder(path);
        Log("Test directory creation failed : " + path + "\n");
    }
    return rc;
}

bool CRemoteSetupTask::UploadTestScript(CTransferClient& client, wxString& error, bool retry, int& transferCode)
{
    const PackageFile& script = package->testScript;
    const wxString path = engine->GetServerWorkDir(false) + "/" + FromUtf8(script.name);
    const std::string content = TextContent(script);
    transferCode = kTransferOk;
    if (!paths::IsSafeComponent(script.name)) {
        error = _("The package's test script has no usable file name.");
        transferCode = kTransferFailedInit;
        return false;
    }
    // Helper scripts go into the run's work folder only, never into the install folder.
    if (engine->GetWorkDirName().empty()) {
        error = _("There is no work folder for the helper files.");
        transferCode = kTransferFailedInit;
        return false;
    }
    // Registered before it is written: a write cut off part way still leaves a file to remove.
    engine->RegisterCreatedFile(path, true);

    if (!engine->IsRemoteInstall()) {
        int err = 0;
        if (!WriteLocalFile(ToUtf8(LocalPath(engine->GetLocalFolder(), path)), content, err)) {
            error = _("The following error occured while trying to write a file \nto the installation directory:\n") +
                    SystemErrorText(err);
            return false;
        }
    } else {
        const std::string url = TargetFolderURL(ctx.Target()) + ToUtf8(path);
        int64_t held = -1;
        transferCode =
            client.UploadDataChecked(url, content.data(), content.size(), RetryWhen(retry), Keep(client), &held);
        if (transferCode == kTransferStoredShort) {
            error = StoredShortText(script.name, held, content.size());
            return false;
        }
        if (transferCode != kTransferOk) {
            error = FromUtf8(client.GetResultText());
            return false;
        }
    }
    return true;
}

bool CRemoteSetupTask::UploadUntarHelper(CTransferClient& client, wxString& error, wxString& detail)
{
    const PackageFile& helper = package->untarHelper;
    detail.clear();
    // A package without the helper has nothing to put there.
    if (helper.name.empty())
        return true;
    if (!paths::IsSafeComponent(helper.name)) {
        error = _("The package's untar helper has no usable file name.");
        return false;
    }
    if (engine->GetWorkDirName().empty()) {
        error = _("There is no work folder for the helper files.");
        return false;
    }
    const wxString path = engine->GetServerWorkDir(false) + "/" + FromUtf8(helper.name);
    engine->RegisterCreatedFile(path, true);

    if (!engine->IsRemoteInstall()) {
        int err = 0;
        if (!WriteLocalFile(ToUtf8(LocalPath(engine->GetLocalFolder(), path)), TextContent(helper), err)) {
            error = _("The following error occured while trying to write a file to the installation folder:\n") +
                    SystemErrorText(err);
            detail = "Untar upload error:\n" + SystemErrorText(err);
            return false;
        }
    } else {
        const std::string url = TargetFolderURL(ctx.Target()) + ToUtf8(path);
        int64_t held = -1;
        const int rc = client.UploadDataChecked(url, helper.content.data(), helper.content.size(),
                                                RetryPolicy::Retry, Keep(client), &held);
        if (rc == kTransferStoredShort) {
            error = StoredShortText(helper.name, held, helper.content.size());
            detail = error;
            return false;
        }
        if (rc != kTransferOk) {
            error = FromUtf8(client.GetResultText());
            return false;
        }
    }
    return true;
}

bool CRemoteSetupTask::RemoveTmpFolder(CTransferClient& client)
{
    if (!engine->GetCheckFlag(CTaskEngine::kCheckTmpFolderMade)) {
        Log("No need to delete tmp folder\n");
        return true;
    }
    const wxString tmpFolder = engine->GetServerWorkDir(false) + "/tmp";
    if (engine->IsRemoteInstall()) {
        Log("Deleting tmp folder at " + tmpFolder + "\n");
        if (client.RemoveDir(TargetFolderURL(ctx.Target()), ToUtf8(tmpFolder), Keep(client)) != kTransferOk) {
            Log("Failed!\n");
            return false;
        }
    } else {
        const wxString local = LocalPath(engine->GetLocalFolder(), tmpFolder);
        Log("Deleting work folder at " + local + "\n");
        if (::rmdir(ToUtf8(local).c_str()) != 0)
            return false;
    }
    engine->ForgetCreatedFolder(tmpFolder);
    engine->SetCheckFlag(CTaskEngine::kCheckTmpFolderMade, false);
    return true;
}

void CRemoteSetupTask::CreateLoaderFolder(CTransferClient& client)
{
    const wxString packageFolder = engine->GetPackageFolder();
    const wxString path = packageFolder.empty() ? wxString(kLoaderFolderName) : packageFolder + "/" + kLoaderFolderName;
    Log("Creating loader folder at " + path + "\n");

    if (!engine->IsRemoteInstall()) {
        int err = 0;
        MakeLocalFolder(LocalPath(engine->GetLocalFolder(), path), err,
                        [&] { return engine->RegisterCreatedFolder(path, false); });
        return;
    }

    const std::string folderURL = TargetFolderURL(ctx.Target());
    if (client.CheckDir(folderURL, ToUtf8(path), Keep(client)) == kTransferOk) {
        Log("Directory already exists : " + path + "\n");
    } else {
        // Registered before the "MKD" goes out, as the check's folders are.
        engine->RegisterCreatedFolder(path, false);
        if (client.MakeDir(folderURL, ToUtf8(path), Keep(client)) != kTransferOk) {
            if (client.GetResponseCode() >= 500)
                engine->ForgetCreatedFolder(path);
            Log("Creation failed : " + path + "\n");
        }
    }
    // The server-to-server loader transfer writes into it as the web server's user.
    // A refusal is logged: the transfer that follows then fails for a reason the log names.
    if (engine->GetServerCaps().chmodWorks &&
        client.SetPermissions(folderURL, ToUtf8(path), "777", Keep(client)) != kTransferOk)
        Log("Mode change to 777 refused for " + path + ": " + LastReply(client) + "\n");
}

bool CRemoteSetupTask::IsHostReachable(const wxString& baseAddress)
{
    CTransferClient http;
    std::string out;
    const int rc = http.Get(ToUtf8(baseAddress) + kReachabilityProbe, out, RetryPolicy::Retry);
    // Any answer, an error page included, shows that a web server is there.
    return rc != kTransferCouldntResolveHost && rc != kTransferCouldntConnect && rc != kTransferTimedOut;
}

bool CRemoteSetupTask::PingURL(const wxString& scriptAddress, int& transferCode, int& responseCode, bool retry)
{
    CTransferClient http;
    std::string out;
    transferCode = http.Get(ToUtf8(CProbeTask::MakeCommandURL(scriptAddress, "ping")), out, RetryWhen(retry));
    responseCode = http.GetResponseCode();
    return transferCode == kTransferOk && out == "pong";
}

bool CRemoteSetupTask::PingTestScript(int& transferCode, int& responseCode)
{
    return PingURL(ctx.Target().GetTestScriptURL(), transferCode, responseCode, true);
}
