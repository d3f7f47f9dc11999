#include "upload/FTPThread.h"

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wx/intl.h>

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/KeptFiles.h"
#include "records/RunLog.h"
#include "upload/ConnectionLoss.h"
#include "upload/FolderListing.h"
#include "upload/FTPThreadPool.h"
#include "upload/FTPUploadReader.h"
#include "transfer/TransferClient.h"

namespace {

constexpr int kLargeFile = 262144;

// A request whose connection is lost is made again on a new connection this many times; a file
// held in memory is sent this many times in all before its failure is reported.
constexpr int kReconnects = 4;
constexpr int kSendsPerFile = 4;

// The client's waits for a connection and for a reply, set on every worker's client, and the
// shorter ones of the look that tells whether a new session works after one was lost: a server
// that accepts and never greets is found out in seconds, and is reported then (it froze; a
// dropped connection fails fast). A lost connection is made again for this long at most (past a
// 421, whose pauses are counted apart). A worker's first session gets the usual waits: a server
// whose login is slow is not taken for a frozen one.
constexpr int kConnectSeconds = 20;
constexpr int kReplySeconds = 20;
constexpr int kProbeSeconds = 5;
constexpr auto kLostBudget = std::chrono::seconds(8);

// The bound of the listing of a folder found on the server.
constexpr int kListSeconds = 60;
// Originals moved aside in one request at most: eight RNFR/RNTO pairs, so that the pairs of a
// folder go on several connections at once.
constexpr size_t kKeepRun = 8;

// The folder part of a path, ending in "/" ("" for a name at the top).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where a link's target leads when the link stands in folder (ending in "/", relative to the FTP
// folder, as the server resolves it): "" for a target from the root, or one that climbs above
// the FTP folder or holds a name that is not plain.
std::string LinkLeadsTo(const std::string& folder, const std::string& where)
{
    if (where.empty() || where.front() == '/')
        return std::string();
    std::vector<std::string> parts;
    const auto take = [&](const std::string& path) {
        for (size_t start = 0; start <= path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
            } else {
                parts.push_back(part);
            }
        }
        return true;
    };
    if (!take(folder) || !take(where) || parts.empty())
        return std::string();
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return paths::IsSafeRelativePath(out) ? out : std::string();
}

// How many RNFR/RNTO pairs of a request that failed were made, from the verbs it sent: the last
// rename command sent is the one that was refused or went unanswered, so its pair was not.
size_t CompletedRenames(const std::vector<std::string>& verbs)
{
    size_t pairs = 0;
    std::string last;
    for (const std::string& verb : verbs) {
        if (verb != "RNFR" && verb != "RNTO")
            continue;
        if (verb == "RNTO")
            ++pairs;
        last = verb;
    }
    return last == "RNTO" && pairs > 0 ? pairs - 1 : pairs;
}

// A result that says the worker's connection is unusable (no server, a refused login, a 421, a
// time-out, a dropped connection) rather than that the server refused the item. A refused
// change into the target folder counts only before this connection ever worked.
bool IsConnectionFailure(int result, bool connectedBefore)
{
    switch (result) {
    case kTransferCouldntResolveHost:
    case kTransferCouldntConnect:
    case kTransferWeirdServerReply:
    case kTransferPasswordIncorrect:
    case kTransferWeirdUserReply:
    case kTransferTimedOut:
    case kTransferSendError:
    case kTransferRecvError:
        return true;
    case kTransferAccessDenied:
        return !connectedBefore;
    default:
        return false;
    }
}

// What the server said, for the report of a pass that no worker could do.
std::string ConnectionFailureText(const CTransferClient& client)
{
    std::string reply = client.GetLastReply();
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    const std::string text = client.GetResultText();
    return reply.empty() || text.find(reply) != std::string::npos ? text : text + ": " + reply;
}

// Octal permission text of one to four digits.
bool IsModeText(const std::string& mode)
{
    if (mode.empty() || mode.size() > 4)
        return false;
    for (char c : mode)
        if (c < '0' || c > '7')
            return false;
    return true;
}

// Two mode texts name the same permissions ("44" and "044").
bool SameMode(const std::string& a, const std::string& b)
{
    if (!IsModeText(a) || !IsModeText(b))
        return a == b;
    return std::strtol(a.c_str(), nullptr, 8) == std::strtol(b.c_str(), nullptr, 8);
}

}  // namespace

CFTPThread::CFTPThread(bool useServerPermissions, CFTPThreadPool* pool, const ServerCaps& caps, archive* reader,
                       int index, const std::string& baseFolder, FTPPassMode mode, bool deleteFirst)
    : index(index),
      baseFolder(baseFolder),
      pool(pool),
      reader(reader),
      mode(mode),
      deleteFirst(deleteFirst),
      useServerPermissions(useServerPermissions),
      serverCaps(caps)
{
}

CFTPThread::~CFTPThread()
{
    Wait();
}

bool CFTPThread::Run()
{
    try {
        thread = std::thread([this] { Entry(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CFTPThread::Wait()
{
    if (thread.joinable())
        thread.join();
}

int CFTPThread::ReadSizeForSpeed(int kilobytesPerSecond)
{
    // Small reads keep a slow link's progress and stops responsive; until the window has
    // measured a rate (0) nothing says the link is slow, and small reads would cost a fast one
    // a third of its speed.
    if (kilobytesPerSecond <= 0)
        return 8192;
    if (kilobytesPerSecond <= 12)
        return 1024;
    if (kilobytesPerSecond <= 24)
        return 4096;
    return 8192;
}

int CFTPThread::Entry()
{
    // The worker works for the pool's task (its reports pass the task's gate); its requests
    // answer to the pool, which stops them when the pass or the task stops.
    CTransferControl::Scope scope(pool->GetOwnerControl());
    CTransferClient client;
    client.SetControl(pool);
    client.SetConnectTimeout(kConnectSeconds);
    client.SetResponseTimeout(kReplySeconds);
    client.Open();
    switch (mode) {
    case FTPPassMode::Upload:
        UploadLoop(client);
        break;
    case FTPPassMode::Delete:
        DeleteItems(client);
        break;
    case FTPPassMode::Permissions:
        ChangePermissions(client);
        break;
    default:
        break;
    }
    client.Close();
    return 0;
}

bool CFTPThread::TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                                  const std::string* name, int fileIndex, int count)
{
    if (pool->IsStopped())
        return true;
    pool->CheckPause();
    if (pool->IsStopped())
        return true;
    if (!tokenHolder.load())
        return false;
    if (pool->TransferProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, fileIndex, count)) {
        // The task itself asked to stop: nothing will resume this pass, so end it.
        pool->StopFromTask();
        return true;
    }
    return false;
}

void CFTPThread::Finish()
{
    if (tokenHolder.load())
        pool->Finish();
}

void CFTPThread::Start()
{
    if (tokenHolder.load())
        pool->Start();
}

void CFTPThread::UploadLoop(CTransferClient& client)
{
    // The queue is shared: a worker takes its next item as soon as it is free, and finds its
    // files' turns for the read token in their file index.
    FTPQueueItem item;
    int fileIndex = 0;
    int64_t position = -1;
    // A worker takes no item before its connection works: one the server turns away then holds
    // nobody's turn while it waits, and leaves if others are connected.
    switch (Connect(client, false)) {
    case Link::Up:
        break;
    case Link::Failed:
        ReportTransferError(client, "FTPConnect", pool->GetBaseFolder(), client.GetLastResult(), false);
        return;
    default:
        return;
    }
    while (!pool->IsStopped() && !pool->ShouldRetire() && pool->TakeItem(item, fileIndex, &position)) {
        const std::string url = CFTPThreadPool::FolderURL(item);
        if (!MakeFolders(client, url, item.path, item.target))
            return;
        // The first file of a folder: the next folder's levels are made or listed now, while
        // the other workers send this one's files, so that none waits for them there.
        if (position >= 0) {
            const std::string next = pool->NextFolderPath(static_cast<size_t>(position));
            lookingAhead = true;
            const bool ahead = next.empty() || MakeFolders(client, url, next, item.target);
            lookingAhead = false;
            if (!ahead)
                return;
        }
        if (CFTPThreadPool::IsFolderName(item.path))
            continue;
        if (pool->IsDone(item.path)) {
            if (!SkipDoneFile(item, fileIndex))
                return;
        } else if (!UploadFile(client, url, item, fileIndex, item.size >= kLargeFile, position)) {
            return;
        }
        pool->FileSettled(item.path);
    }
    CheckFolders(client);
}

void CFTPThread::CheckFolders(CTransferClient& client)
{
    // Every item has been taken: the folders whose files have all been sent are checked on this
    // connection, while the other workers finish theirs.
    CUploadSizeCheck& check = pool->GetSizeCheck();
    CUploadSizeCheck::Folder folder;
    while (!pool->IsStopped() && check.TakeFolder(folder)) {
        pool->CheckPause();
        // A folder whose listing lost its connection is listed again on a new one: what it
        // holds is never taken as whole unseen.
        bool looked = false;
        std::vector<CUploadSizeCheck::Finding> found;
        for (int tries = 0;;) {
            found = check.Check(client, folder, [this](const std::string& text) { pool->Log(text); }, &looked);
            if (looked || pool->IsStopped() ||
                !Recover(client, client.GetLastResult(), tries, "FTPList", folder.path))
                break;
        }
        if (pool->IsStopped())
            return;
        if (!looked) {
            ReportTransferError(client, "FTPList", folder.path, client.GetLastResult(), true);
            return;
        }
        check.AddFindings(found);
    }
}

CFTPThread::Link CFTPThread::Connect(CTransferClient& client, bool holdsItem)
{
    int turnedAway = 0;
    int lost = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (pool->IsStopped())
            return Link::Stopped;
        if (holdsItem) {
            client.SetConnectTimeout(kProbeSeconds);
            client.SetResponseTimeout(kProbeSeconds);
        }
        const int result = client.SendCommands(pool->GetTargetURL(), {"NOOP"}, HandleUse::Kept);
        client.SetConnectTimeout(kConnectSeconds);
        client.SetResponseTimeout(kReplySeconds);
        if (result == kTransferOk) {
            connected = true;
            return Link::Up;
        }
        if (pool->IsStopped())
            return Link::Stopped;
        const bool away = upload::ConnectionTurnedAway(client, result);
        if (!away && !upload::ConnectionWasLost(client, result))
            return Link::Up;  // a refused login or folder: the item's requests report it
        const std::string reply = ConnectionFailureText(client);
        char line[96];
        if (away && !holdsItem && pool->RetireWorker()) {
            std::snprintf(line, sizeof line, "Thread %i: the FTP server turned a connection away (", index);
            pool->Log(line + reply + "); the upload goes on with one connection fewer\n");
            return Link::Retired;
        }
        if (away && holdsItem)
            pool->AskFewerConnections();
        const int tries = away ? ++turnedAway : ++lost;
        const int pause = CFTPThreadPool::PauseBeforeTry(tries, away);
        if (pause < 0 || (!away && (result == kTransferTimedOut ||
                                    std::chrono::steady_clock::now() - start > kLostBudget)))
            return Link::Failed;
        std::snprintf(line, sizeof line, "Thread %i: no FTP session (", index);
        pool->Log(line + reply + "); trying again in " + std::to_string(pause) + " ms\n");
        client.Close();
        client.Open();
        if (!pool->Rest(pause))
            return Link::Stopped;
    }
}

bool CFTPThread::Recover(CTransferClient& client, int result, int& tries, const char* step, const std::string& path)
{
    if (pool->IsStopped() || !upload::ConnectionWasLost(client, result) || tries >= kReconnects)
        return false;
    ++tries;
    char line[96];
    std::snprintf(line, sizeof line, "Thread %i: the connection was lost at ", index);
    pool->Log(line + std::string(step) + " " + path + " (" + ConnectionFailureText(client) +
              "); made again on a new connection (" + std::to_string(tries) + " of " + std::to_string(kReconnects) +
              ")\n");
    client.Close();
    client.Open();
    connected = false;
    const int pause = CFTPThreadPool::PauseBeforeTry(tries, false);
    if (pause < 0 || !pool->Rest(pause))
        return false;
    return Connect(client, true) == Link::Up;
}

template <typename Request>
int CFTPThread::Retrying(CTransferClient& client, const char* step, const std::string& path, Request request)
{
    int tries = 0;
    for (;;) {
        const int result = request();
        if (result == kTransferOk || !Recover(client, result, tries, step, path))
            return result;
    }
}

bool CFTPThread::TakeExistingFolder(CTransferClient& client, const std::string& url, const std::string& prefix,
                                    bool forKept)
{
    // It was there before: not ours, so it is not registered and no rollback removes it. Its
    // listing tells the levels and files below it.
    if (!forKept)
        pool->NoteFolderExisted(prefix);
    if (!ListFolder(client, url, prefix)) {
        pool->ReleaseFolder(prefix);
        return false;
    }
    pool->SetFolderDone(prefix);
    return true;
}

bool CFTPThread::MakeFolders(CTransferClient& client, const std::string& url, const std::string& path,
                             const TargetSettings& target, bool forKept)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash + 1);
        const FolderClaim claim = pool->ClaimFolder(prefix);
        if (claim == FolderClaim::Exists)
            continue;
        if (claim == FolderClaim::BeingMade) {
            if (lookingAhead)
                return true;
            if (!pool->WaitFolderDone(prefix))
                return false;
            continue;
        }
        if (pool->IsStopped())
            return false;
        // Every level is claimed by one worker, so inside a folder this pass made, a level not
        // made yet is not there: only a level whose parent was there before is looked for, in
        // the parent's listing.
        const std::string parent = FolderOf(prefix.substr(0, prefix.size() - 1));
        const std::string name = prefix.substr(parent.size(), prefix.size() - parent.size() - 1);
        bool knownMissing = !parent.empty() && pool->MadeThisPass(parent);
        bool lookedAt = knownMissing;
        if (!knownMissing) {
            int kind = 0;
            std::string where;
            if (!ShownAt(client, url, parent, name, kind, &where)) {
                pool->ReleaseFolder(prefix);
                return false;
            }
            switch (static_cast<CFolderListing::Kind>(kind)) {
            case CFolderListing::Kind::Folder:
                if (!TakeExistingFolder(client, url, prefix, forKept))
                    return false;
                continue;
            case CFolderListing::Kind::Link: {
                // What a link points to may be anywhere: it is never entered or written through.
                // Kept aside, it goes back at any undo like a file, and the folder is the run's.
                // A link above the kept folder, or among the kept levels, cannot be kept aside:
                // the kept copies would go where it points.
                const std::string level = prefix.substr(0, prefix.size() - 1);
                const std::string& keptDir = pool->GetKeptDir();
                const bool keepable = !forKept && pool->GetKeepLinksAside() && pool->GetKeptFiles() &&
                                      !keptDir.empty() && keptDir.compare(0, prefix.size(), prefix) != 0 &&
                                      keptDir != level;
                if (!keepable) {
                    pool->Log("A link where the package has a folder: " + level + " -> " + where + "\n");
                    ReportFolderRefused(level, ToUtf8(wxString::Format(
                                                   _("a link to '%s', which the installer never writes through"),
                                                   FromBytes(where))));
                    pool->ReleaseFolder(prefix);
                    return false;
                }
                pool->Log("A link where the package has a folder: " + level + " -> " + where +
                          "; it is kept aside and the folder made\n");
                // A server may look a name up through its link before it renames it (vsftpd's
                // RNFR does): a link by a relative name leads elsewhere from the kept folder, and
                // a link that leads nowhere could never be renamed back. Where it will lead, a
                // level of the kept folder is made first, as any kept level, so the undo finds a
                // name it can move and removes the level once the link is back.
                const std::string leads = LinkLeadsTo(FolderOf(keptDir + "/" + level), where);
                if (!leads.empty() && leads.compare(0, keptDir.size() + 1, keptDir + "/") == 0 &&
                    !MakeFolders(client, url, leads + "/", target, true)) {
                    pool->ReleaseFolder(prefix);
                    return false;
                }
                FTPQueueItem link;
                link.target = target;
                link.path = level;
                if (!KeepOne(client, url, link)) {
                    pool->ReleaseFolder(prefix);
                    return false;
                }
                knownMissing = true;
                lookedAt = true;
                break;
            }
            case CFolderListing::Kind::Other:
                ReportFolderRefused(prefix.substr(0, prefix.size() - 1), std::strerror(ENOTDIR));
                pool->ReleaseFolder(prefix);
                return false;
            case CFolderListing::Kind::Absent:
                knownMissing = true;
                lookedAt = true;
                break;
            case CFolderListing::Kind::Unknown:
                break;
            }
        }
        // A dot name that the parent's listing may have left out is looked for by changing into
        // it, as the listing cannot tell.
        const int look = lookedAt ? kTransferOk : Retrying(client, "FTPCheckDir", prefix, [&] {
            return client.CheckDir(url, prefix, HandleUse::Kept, RetryPolicy::Retry);
        });
        if (!lookedAt && look == kTransferOk) {
            if (!TakeExistingFolder(client, url, prefix, forKept))
                return false;
            continue;
        }
        // Only the server's refusal of the folder says that it is not there. A look that was
        // stopped or got no answer says nothing, and the folder is neither entered as the run's
        // nor made: entered, it would be the run's own from then on, so a retry would send over
        // the files in it without keeping them, and the rollback would remove it before it put
        // them back.
        if (pool->IsStopped())
            return false;
        if (!lookedAt && (client.GetLastReplyCode() < 500 || client.GetLastReplyCode() > 599)) {
            ReportTransferError(client, "FTPCheckDir", prefix, look, false);
            pool->ReleaseFolder(prefix);
            return false;
        }
        const int registryIndex = forKept ? -1 : pool->JournalFolder(prefix);
        if (registryIndex == CFTPThreadPool::kJournalFailed) {
            ReportJournalFailure(prefix);
            pool->ReleaseFolder(prefix);
            return false;
        }
        // A level that holds kept files goes to their record, not to the registry, so the delete
        // pass of a rollback never meets it before the files are back. It is recorded before it
        // is made, as the registry's folders are: a cancel can cut the make short after the
        // server made the folder, and the rollback counts a level that is not there as removed.
        if (forKept) {
            KeptFile level;
            level.targetType = CRunLog::kRemote;
            level.keptPath = prefix.substr(0, prefix.size() - 1);
            level.target = target;
            if (!pool->GetKeptFiles()->AddFolder(level)) {
                ReportJournalFailure(prefix);
                pool->ReleaseFolder(prefix);
                return false;
            }
        }
        const int result =
            Retrying(client, "FTPMkDir", prefix, [&] { return client.MakeDir(url, prefix, HandleUse::Kept); });
        if (result != kTransferOk && Retrying(client, "FTPCheckDir", prefix, [&] {
                                         return client.CheckDir(url, prefix, HandleUse::Kept);
                                     }) == kTransferOk) {
            // The folder was not there a moment ago and is there now: the make did it on an
            // attempt whose answer was lost, and tried again. It stays registered as the run's,
            // and holds nothing but what the run puts there.
            pool->SetFolderDone(prefix, true);
            pool->JournalDone(registryIndex);
            continue;
        }
        if (result != kTransferOk) {
            ReportTransferError(client, "FTPMkDir", prefix, result, false);
            pool->ReleaseFolder(prefix);
            return false;
        }
        // Nothing is in a level this pass made, one for kept files as much as one of the
        // package's: its children are made without a look.
        pool->SetFolderDone(prefix, true);
        pool->JournalDone(registryIndex);
    }
    return true;
}

bool CFTPThread::ShownAt(CTransferClient& client, const std::string& url, const std::string& folder,
                         const std::string& name, int& kind, std::string* linkTarget)
{
    std::shared_ptr<const CFolderListing> listing = pool->ListingOf(folder);
    if (!listing && folder.empty()) {
        // The target's own folder is listed once for the pass, by the worker that claims it.
        switch (pool->ClaimFolder(folder)) {
        case FolderClaim::MakeIt:
            if (!ListFolder(client, url, folder)) {
                pool->ReleaseFolder(folder);
                return false;
            }
            pool->SetFolderDone(folder);
            break;
        case FolderClaim::BeingMade:
            if (!pool->WaitFolderDone(folder))
                return false;
            break;
        case FolderClaim::Exists:
            break;
        }
        listing = pool->ListingOf(folder);
    }
    // A folder that was not listed (the run made it on an attempt whose answer was lost) holds
    // nothing of the user's; what is in it is looked for as before.
    kind = static_cast<int>(listing ? listing->KindOf(name, linkTarget) : CFolderListing::Kind::Unknown);
    return true;
}

bool CFTPThread::ListFolder(CTransferClient& client, const std::string& url, const std::string& folder)
{
    std::string listing;
    const int result = Retrying(client, "FTPList", folder, [&] {
        listing.clear();
        return client.ListWithDotFiles(url + folder, listing, kListSeconds, HandleUse::Kept);
    });
    if (result != kTransferOk) {
        if (!pool->IsStopped())
            ReportTransferError(client, "FTPList", folder, result, true);
        return false;
    }
    pool->SetListing(folder, CFolderListing::Parse(listing));
    return true;
}

void CFTPThread::ReportFolderRefused(const std::string& level, const std::string& why)
{
    const std::string text = ToUtf8(_("The following error occured when creating a package folder:\n") +
                                    FromBytes(level) + ": " + FromUtf8(why) + "\n");
    pool->Log(text);
    pool->ReportError(FTPPassMode::Upload, kTransferUploadFailed, text, false, false);
}

int CFTPThread::NameState(CTransferClient& client, const std::string& url, const std::string& path)
{
    if (Retrying(client, "FTPRename", path, [&] { return client.SendCommands(url, {"RNFR " + path}, HandleUse::Kept); }) ==
        kTransferOk)
        return 1;
    const int response = client.GetResponseCode();
    return response >= 500 && response <= 599 ? 0 : -1;
}

bool CFTPThread::KeepExistingFile(CTransferClient& client, const std::string& url, const FTPQueueItem& item,
                                  int64_t position)
{
    CKeptFiles* kept = pool->GetKeptFiles();
    if (!kept || pool->GetKeptDir().empty())
        return true;
    const std::string folder = FolderOf(item.path);
    // In a folder the run made, nothing was there before it; a file the run already began to
    // send is its own (it is journaled only once its original was moved aside).
    if (!pool->FolderExisted(folder) || pool->IsRegistered(item.path))
        return true;
    // Whatever is done about the file is done by the run that claims it, this worker's own or
    // another's, which is waited for: two workers never move one file. Once settled it is this
    // worker's alone.
    if (position >= 0 && (!KeepRun(client, url, folder, static_cast<size_t>(position)) ||
                          !pool->WaitKeepSettled(static_cast<size_t>(position))))
        return false;
    if (kept->IsKept(CRunLog::kRemote, item.path)) {
        // Moved, or entered by an attempt cut off before its move was settled.
        if (kept->IsMoved(CRunLog::kRemote, item.path))
            return true;
        return KeepOne(client, url, item);
    }
    const std::shared_ptr<const CFolderListing> listing = pool->ListingOf(folder);
    const CFolderListing::Kind kind =
        listing ? listing->KindOf(item.path.substr(folder.size())) : CFolderListing::Kind::Unknown;
    // Not in the folder's listing: nothing of the user's is at its name, nothing to keep.
    if (kind == CFolderListing::Kind::Absent)
        return true;
    return KeepOne(client, url, item);
}

bool CFTPThread::KeepRun(CTransferClient& client, const std::string& url, const std::string& folder,
                         size_t position)
{
    CKeptFiles* kept = pool->GetKeptFiles();
    const std::vector<size_t> run = pool->ClaimKeepRun(position, folder, kKeepRun);
    // Settled however this ends: its files' workers then look at them as they stand.
    struct Settle {
        CFTPThreadPool* pool;
        const std::vector<size_t>& run;
        ~Settle() { pool->SettleKeepRun(run); }
    } settle{pool, run};
    const std::shared_ptr<const CFolderListing> listing = pool->ListingOf(folder);
    if (run.empty() || !listing)
        return true;
    std::vector<KeptFile> batch;
    for (size_t at : run) {
        const FTPQueueItem other = pool->ItemAt(at);
        if (pool->IsRegistered(other.path) || kept->IsKept(CRunLog::kRemote, other.path))
            continue;
        // Only what the listing shows is moved here: a rename that finds nothing would end the
        // request, and a name the listing cannot tell is looked at alone.
        const CFolderListing::Kind kind = listing->KindOf(other.path.substr(folder.size()));
        if (kind == CFolderListing::Kind::Absent || kind == CFolderListing::Kind::Unknown)
            continue;
        KeptFile file;
        file.targetType = CRunLog::kRemote;
        file.path = other.path;
        file.keptPath = pool->GetKeptDir() + "/" + other.path;
        file.target = other.target;
        batch.push_back(std::move(file));
    }
    if (batch.empty())
        return true;
    if (!MakeFolders(client, url, batch.front().keptPath, batch.front().target, true))
        return false;
    // Entered before the renames, all in one write: a cancel can cut the answer off after the
    // server has moved a file, and a moved file the record does not know would never go back.
    if (!kept->AddFiles(batch)) {
        ReportJournalFailure(batch.front().path);
        return false;
    }
    // The pairs go in one request from the files' folder, each RNTO right after its RNFR (the
    // server forgets the name from RNFR at any other command). The server answers each command
    // before the next is sent, and the first refusal ends the request.
    const std::string root = client.ServerFolderPath(url);
    const std::string renameUrl = root.empty() ? url : url + folder;
    std::vector<std::string> commands;
    commands.reserve(2 * batch.size());
    for (const KeptFile& file : batch) {
        commands.push_back("RNFR " + (root.empty() ? file.path : file.path.substr(folder.size())));
        commands.push_back("RNTO " + root + file.keptPath);
    }
    const int result = client.SendCommands(renameUrl, commands, HandleUse::Kept);
    // The pairs before the one that failed or went unanswered were made.
    const size_t moved = result == kTransferOk ? batch.size() : CompletedRenames(client.GetSentVerbs());
    std::string lines;
    for (size_t i = 0; i < moved && i < batch.size(); ++i) {
        kept->MarkMoved(CRunLog::kRemote, batch[i].path);
        lines += "Kept " + batch[i].path + " as " + batch[i].keptPath + "\n";
    }
    pool->Log(lines);
    if (moved >= batch.size())
        return true;
    // The pair that was refused or went unanswered is settled now, as a rename of its own
    // would be: a refusal is reported with its cause. The pairs after it were never sent; they
    // stay entered and not moved, and each file's worker settles its own by the names on the
    // server before it sends anything there.
    const KeptFile& failed = batch[moved];
    const std::vector<std::string> rename(commands.begin() + static_cast<std::ptrdiff_t>(2 * moved),
                                          commands.begin() + static_cast<std::ptrdiff_t>(2 * moved + 2));
    return SettleRename(client, url, failed.path, failed.keptPath, renameUrl, rename, result);
}

bool CFTPThread::KeepOne(CTransferClient& client, const std::string& url, const FTPQueueItem& item)
{
    CKeptFiles* kept = pool->GetKeptFiles();
    const std::string folder = FolderOf(item.path);
    KeptFile file;
    const bool known = kept->Find(CRunLog::kRemote, item.path, &file);
    if (known && kept->IsMoved(CRunLog::kRemote, item.path))
        return true;
    if (!known) {
        file.targetType = CRunLog::kRemote;
        file.path = item.path;
        file.keptPath = pool->GetKeptDir() + "/" + item.path;
        file.target = item.target;
        if (!MakeFolders(client, url, file.keptPath, item.target, true))
            return false;
        // Entered before the rename: a cancel can cut the answer off after the server has moved
        // the file, and a moved file the record does not know would never go back.
        if (!kept->AddFile(file)) {
            ReportJournalFailure(item.path);
            return false;
        }
    } else {
        // Entered by an attempt that was cut off before its move was settled (in this run or a
        // run taken over): what the server holds now says whether the file moved.
        const int copy = NameState(client, url, file.keptPath);
        if (copy == 1) {
            kept->MarkMoved(CRunLog::kRemote, item.path);
            return true;
        }
        if (copy < 0) {
            ReportTransferError(client, "FTPRename", item.path, client.GetLastResult(), true);
            return false;
        }
        if (!MakeFolders(client, url, file.keptPath, item.target, true))
            return false;
    }
    // One rename on the server: the bytes never travel. RNFR and RNTO go in one request, as the
    // server forgets the name from RNFR at any other command. Sent from the file's own folder,
    // where its upload follows, with the kept copy's place named from the server's root: the
    // connection changes folder neither for the rename nor for the upload after it.
    const std::string root = client.ServerFolderPath(url);
    const std::string renameUrl = root.empty() ? url : url + folder;
    const std::vector<std::string> rename = {"RNFR " + (root.empty() ? item.path : item.path.substr(folder.size())),
                                             "RNTO " + root + file.keptPath};
    // A rename whose connection was lost is made again; one the server made before its answer
    // was lost then fails, and the names below tell that it moved.
    const int result =
        Retrying(client, "FTPRename", item.path, [&] { return client.SendCommands(renameUrl, rename, HandleUse::Kept); });
    if (result == kTransferOk) {
        kept->MarkMoved(CRunLog::kRemote, item.path);
        pool->Log("Kept " + item.path + " as " + file.keptPath + "\n");
        return true;
    }
    return SettleRename(client, url, item.path, file.keptPath, renameUrl, rename, result);
}

bool CFTPThread::SettleRename(CTransferClient& client, const std::string& url, const std::string& path,
                              const std::string& keptPath, const std::string& renameUrl,
                              const std::vector<std::string>& rename, int result)
{
    CKeptFiles* kept = pool->GetKeptFiles();
    // Stopped: whether it moved is not known; the rollback finds out.
    if (pool->IsStopped())
        return false;
    // Refused, or cut off: the names on the server tell what happened. Until they are known
    // nothing is sent over the original, and the entry stays for the next attempt to settle.
    // The report names why the move failed, not a later RNFR's "350 ... file exists".
    const TransferFailure failure = FailureOf(client);
    const int original = NameState(client, url, path);
    const int copy = original < 0 ? -1 : NameState(client, url, keptPath);
    if (copy == 1) {
        // The server moved it; its answer was lost.
        kept->MarkMoved(CRunLog::kRemote, path);
        pool->Log("Kept " + path + " as " + keptPath + "\n");
        return true;
    }
    if (original == 0 && copy == 0) {
        // Nothing was there: a new file of the package.
        kept->NotKept(CRunLog::kRemote, path);
        return true;
    }
    if (original == 1 && copy == 0 && result == kTransferQuoteError) {
        // The server would not move it: a file that is there must not be overwritten.
        kept->NotKept(CRunLog::kRemote, path);
        ReportTransferError(failure, "FTPRename", path, kTransferQuoteError, true);
        return false;
    }
    if (original == 1 && copy == 0) {
        // The connection went before the move: it is tried once more on this one.
        const int again = client.SendCommands(renameUrl, rename, HandleUse::Kept);
        if (again == kTransferOk) {
            kept->MarkMoved(CRunLog::kRemote, path);
            pool->Log("Kept " + path + " as " + keptPath + "\n");
            return true;
        }
        ReportTransferError(client, "FTPRename", path, again, true);
        return false;
    }
    ReportTransferError(failure, "FTPRename", path, result, true);
    return false;
}

bool CFTPThread::SkipDoneFile(const FTPQueueItem& item, int fileIndex)
{
    if (!pool->TakeToken(index, fileIndex))
        return false;
    pool->NextEntryStream();
    pool->SkipCurrentEntry();
    pool->AddDone(item.size, item.path, -1);
    pool->PassToken(index);
    return true;
}

bool CFTPThread::UploadFile(CTransferClient& client, const std::string& url, const FTPQueueItem& item,
                            int fileIndex, bool large, int64_t position)
{
    if (!KeepExistingFile(client, url, item, position))
        return false;
    if (deleteFirst) {
        const int result =
            Retrying(client, "FTPDelete", item.path, [&] { return client.DeleteFile(url, item.path, HandleUse::Kept); });
        // 550: there is nothing to delete. A file that is there and cannot be replaced makes the
        // STOR below fail, and that is reported.
        if (result != kTransferOk && client.GetLastReplyCode() != 550) {
            ReportTransferError(client, "FTPDelete", item.path, result, true);
            return false;
        }
    }
    const int registryIndex = pool->JournalFile(item.path, item.size);
    if (registryIndex == CFTPThreadPool::kJournalFailed) {
        ReportJournalFailure(item.path);
        return false;
    }
    CFTPUploadReader source(pool, index, fileIndex, item.size, item.path, reader, registryIndex, true,
                            ReadSizeForSpeed(pool->GetSpeedHint()));
    client.SetProgressInfo(item.path, fileIndex, pool->GetFileCount());
    if (!large) {
        // A file small enough to hold is read whole while the token is held, so the token moves
        // on at reading speed instead of waiting for this connection's transfer. Its progress is
        // reported once, by the token holder, as the file is read.
        if (!source.Prefetch())
            return false;
        if (pool->TransferProgress(0, 0, item.size, item.size, &item.path, fileIndex, pool->GetFileCount()))
            pool->StopFromTask();
        source.PassOn();
    } else if (!source.TakeToken()) {
        // A large file is streamed while the token is held, and its transfer starts only once
        // the token is its own: a data connection opened while an earlier file is still being
        // sent would sit idle, and servers drop idle data connections ("421 Data timeout").
        return false;
    }
    int result = client.UploadFromSource(url + item.path, &source, this, item.size, HandleUse::Kept);
    // A file held in memory whose connection was lost is sent again at once on a new one; the
    // others go on meanwhile, as its data left the archive stream before it was sent.
    int tries = 0;
    for (int sends = 1; result != kTransferOk && source.CanSendAgain() && sends < kSendsPerFile; ++sends) {
        if (!Recover(client, result, tries, "PutFile", item.path))
            break;
        source.Rewind();
        result = client.UploadFromSource(url + item.path, &source, this, item.size, HandleUse::Kept);
    }
    if (result == kTransferOk) {
        if (!source.Finish())
            return false;
        // Registered as uploaded only now that the server accepted the whole file.
        pool->JournalDone(registryIndex);
        return true;
    }
    if (result == kTransferAbortedByCallback && pool->IsStopped())
        return true;  // the pass was stopped: not an error; the next wait sees the stop
    if (!source.CanSendAgain() && upload::ConnectionWasLost(client, result) && !pool->IsStopped())
        return SendLater(client, url, item, source, result);
    ReportTransferError(client, "PutFile", item.path, result, true);
    return false;
}

bool CFTPThread::SendLater(CTransferClient& client, const std::string& url, const FTPQueueItem& item,
                           CFTPUploadReader& source, int result)
{
    // What the archive still holds of the file is read past in its turn, so the files after it
    // go on; it stays unmarked in the registry until it is sent again whole.
    if (!source.Finish())
        return false;
    char line[96];
    std::snprintf(line, sizeof line, "Thread %i: the connection was lost at PutFile ", index);
    pool->Log(line + item.path + " (" + ConnectionFailureText(client) + ", result " + std::to_string(result) +
              "); it is sent again after the other files\n");
    pool->SendLater(url, item.path, item.size);
    client.Close();
    client.Open();
    connected = false;
    // The next item starts on a session that works, or the loss is reported now.
    switch (Connect(client, true)) {
    case Link::Up:
        return true;
    case Link::Failed:
        ReportTransferError(client, "FTPConnect", item.path, client.GetLastResult(), false);
        return false;
    default:
        return false;
    }
}

void CFTPThread::ReportJournalFailure(const std::string& path)
{
    const int error = errno;
    pool->Log("Could not journal " + path + ": " + std::strerror(error) + "\n");
    pool->ReportError(FTPPassMode::Upload, kTransferUploadFailed,
                      ToUtf8(_("The record of this installation could not be written:")) + "\n" + std::strerror(error),
                      false, false);
}

CFTPThread::TransferFailure CFTPThread::FailureOf(const CTransferClient& client)
{
    return TransferFailure{client.GetLastReply(), client.GetResultText(), client.GetResponseCode()};
}

void CFTPThread::ReportTransferError(CTransferClient& client, const char* step, const std::string& path,
                                     int result, bool withResponseCode)
{
    ReportTransferError(FailureOf(client), step, path, result, withResponseCode);
}

void CFTPThread::ReportTransferError(const TransferFailure& failure, const char* step, const std::string& path,
                                     int result, bool withResponseCode)
{
    const std::string& reply = failure.reply;
    std::string text = std::string("Error in CFTPThread::Entry: ") + step + " " + path + "\n" +
                       failure.resultText + "\n" + "Last response from FTP server: " + reply + "\n";
    if (withResponseCode) {
        char line[64];
        std::snprintf(line, sizeof line, "FTP response code : %i\n", failure.responseCode);
        text += line;
    }
    pool->Log(text);
    std::string detail = reply;
    // A server that ends the transfer with a 421 (a data timeout, too many connections) is named
    // by its own line, which the window's back-off looks for.
    const bool serviceClosing = reply.compare(0, 3, "421") == 0;
    if (std::string(step) == "PutFile" && failure.responseCode < 400 && !serviceClosing) {
        if (result == kTransferSendError)
            detail = ToUtf8(_("Perhaps the connection has failed, or the FTP server disk is full."));
        else
            detail = failure.resultText;
    }
    pool->ReportError(FTPPassMode::Upload, result, detail, false, false);
}

void CFTPThread::DeleteItems(CTransferClient& client)
{
    FTPQueueItem item;
    int fileIndex = 0;
    bool connected = false;
    while (pool->TakeItem(item, fileIndex)) {
        const std::string url = CFTPThreadPool::FolderURL(item);
        pool->CheckPause();
        if (pool->IsStopped())
            return;
        const bool folder = CFTPThreadPool::IsFolderName(item.path);
        const int result = folder ? client.RemoveDir(url, item.path, HandleUse::Kept) : client.DeleteFile(url, item.path, HandleUse::Kept);
        if (result != kTransferOk && IsConnectionFailure(result, connected) && !pool->IsStopped()) {
            // Under a connection limit the refused workers leave their items to those that got
            // in; the pass tries again while any worker makes progress.
            pool->GiveBack(std::move(item), ConnectionFailureText(client));
            return;
        }
        connected = connected || result == kTransferOk || client.GetLastReplyCode() >= 200;
        // A refusal for an item that never arrived (journalled, never marked done) means that
        // there is nothing to remove.
        const bool absent = result != kTransferOk && !item.done && client.GetLastReplyCode() == 550;
        if (result == kTransferOk || absent) {
            pool->JournalRemoved(item.path);
            pool->ReportItemDone(index, FTPPassMode::Delete, item.path, 0);
        } else {
            pool->NoteUnremoved(item.path);
        }
        pool->NoteItemHandled();
    }
}

bool CFTPThread::ChangePermissions(CTransferClient& client)
{
    FTPQueueItem item;
    int fileIndex = 0;
    bool connected = false;
    while (pool->TakeItem(item, fileIndex)) {
        const std::string url = CFTPThreadPool::FolderURL(item);
        const bool root = item.path == baseFolder + "/";
        const bool folder = CFTPThreadPool::IsFolderName(item.path);
        const std::string defaultMode = item.path.empty()
                                            ? std::string()
                                            : folder ? CFTPThreadPool::DefaultFolderMode
                                                     : CFTPThreadPool::DefaultFileMode;
        if (pool->IsStopped())
            return true;
        std::string mode = item.mode;
        if (root && useServerPermissions)
            mode = serverCaps.folderMode;
        // Entries without a mode (zip) and modes the server gives anyway are left alone.
        const bool skip = !IsModeText(mode) ||
                          (!root && (SameMode(item.mode, defaultMode) || (useServerPermissions && !item.custom)));
        if (skip) {
            pool->ReportItemDone(index, FTPPassMode::Permissions, item.path, 0);
        } else {
            pool->Log(std::string("CHMOD ") + (item.custom ? "(custom) " : "") + mode + " " + item.path + "\n");
            const int result = client.SetPermissions(url, item.path, mode, HandleUse::Kept);
            if (result != kTransferOk && IsConnectionFailure(result, connected) && !pool->IsStopped()) {
                pool->GiveBack(std::move(item), ConnectionFailureText(client));
                return true;
            }
            connected = true;
            if (result != kTransferOk) {
                pool->Log("Error in CFTPThread::ChangePermissions " + item.path + "\n" + client.GetResultText() +
                          "\n" + "Last response from FTP server: " + client.GetLastReply() + "\n");
                pool->ReportError(FTPPassMode::Permissions, result, client.GetLastReply(), false, false);
                // The report holds the pool paused until the window resumes (and cancels) it.
                pool->CheckPause();
                return false;
            }
            pool->ReportItemDone(index, FTPPassMode::Permissions, item.path, 0);
        }
        pool->NoteItemHandled();
        pool->CheckPause();
    }
    return true;
}
