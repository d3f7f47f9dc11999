#include "upload/FTPThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <wx/intl.h>

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "upload/ConnectionLoss.h"
#include "upload/FolderListing.h"
#include "upload/FTPThread.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferResult.h"

std::string CFTPThreadPool::DefaultFileMode;
std::string CFTPThreadPool::DefaultFolderMode;

namespace {

// A delete or permission round in which no worker got a connection is tried again this many
// times, after a pause of this many milliseconds.
constexpr int kIdleRoundRetries = 2;
constexpr int kIdleRoundPauseMs = 1000;

// Of the folders' names, this much is held in memory.
constexpr size_t kFolderNameMemory = 256 * 1024;

bool EndsWithSeparator(std::string_view name)
{
    // Archive entries name folders with "/" only: a "\\" is part of a name.
    return !name.empty() && name.back() == '/';
}

// The items a pass goes through: the first item of each path, in list order. doneAlso marks
// those whose path has a later item that is done (empty when no path is given twice), so a pass
// never removes or changes one path twice. The paths are grouped by a hash of each, read in list
// order, and compared only within a group: a list that lives mostly in its file is read through
// once, not in a sort's order.
std::vector<uint32_t> MergeItems(const CItemList& items, std::vector<bool>& doneAlso)
{
    const uint32_t n = static_cast<uint32_t>(items.Size());
    std::vector<std::pair<uint32_t, uint32_t>> byHash(n);
    for (uint32_t i = 0; i < n; ++i)
        byHash[i] = {static_cast<uint32_t>(std::hash<std::string>()(items.Path(i))), i};
    // By hash, then by index: list order within each group.
    std::sort(byHash.begin(), byHash.end());
    std::vector<bool> later(n, false);
    // The first item of each path given twice, with whether any of its items is done.
    std::vector<std::pair<uint32_t, bool>> firsts;
    for (size_t k = 0; k < n;) {
        size_t end = k + 1;
        while (end < n && byHash[end].first == byHash[k].first)
            ++end;
        if (end - k > 1) {
            std::vector<std::pair<std::string, uint32_t>> group;
            for (size_t j = k; j < end; ++j)
                group.emplace_back(items.Path(byHash[j].second), byHash[j].second);
            std::stable_sort(group.begin(), group.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t g = 0; g < group.size();) {
                size_t same = g + 1;
                bool done = items.IsDone(group[g].second);
                for (; same < group.size() && group[same].first == group[g].first; ++same) {
                    later[group[same].second] = true;
                    done = done || items.IsDone(group[same].second);
                }
                if (same - g > 1)
                    firsts.emplace_back(group[g].second, done);
                g = same;
            }
        }
        k = end;
    }
    byHash.clear();
    byHash.shrink_to_fit();
    doneAlso.clear();
    std::vector<uint32_t> merged;
    merged.reserve(n);
    if (firsts.empty()) {
        for (uint32_t i = 0; i < n; ++i)
            merged.push_back(i);
        return merged;
    }
    doneAlso.assign(n, false);
    for (uint32_t i = 0; i < n; ++i)
        if (!later[i])
            doneAlso[i] = items.IsDone(i);
    for (const auto& [first, done] : firsts)
        doneAlso[first] = done;
    for (uint32_t i = 0; i < n; ++i)
        if (!later[i])
            merged.push_back(i);
    return merged;
}

// The sweeps of a delete or permission pass over n items whose paths pathOf gives, as positions
// among them (see CFTPThreadPool::PlanSweepIndices).
template <typename PathOf>
std::vector<std::vector<uint32_t>> PlanSweepsOf(size_t n, PathOf pathOf)
{
    // A folder can be removed once everything below it is gone: its sweep comes one after that
    // of its deepest descendant in the list. Heights are found from the longest paths to the
    // shortest, each item raising its nearest listed ancestor folder.
    std::unordered_map<std::string, uint32_t> folders;
    std::vector<size_t> length(n);
    for (uint32_t i = 0; i < n; ++i) {
        const std::string path(pathOf(i));
        length[i] = path.size();
        if (EndsWithSeparator(path))
            folders.emplace(path, i);
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return length[a] > length[b]; });
    length.clear();
    length.shrink_to_fit();
    std::vector<int> height(n, 0);
    int tallest = 0;
    for (uint32_t i : order) {
        const std::string path(pathOf(i));
        tallest = std::max(tallest, height[i]);
        // The item's own trailing "/" does not name an ancestor.
        size_t end = EndsWithSeparator(path) ? path.size() - 1 : path.size();
        while (end > 0) {
            const size_t slash = path.rfind('/', end - 1);
            if (slash == std::string_view::npos)
                break;
            auto found = folders.find(path.substr(0, slash + 1));
            if (found != folders.end() && found->second != i) {
                height[found->second] = std::max(height[found->second], height[i] + 1);
                break;
            }
            end = slash;
        }
    }
    std::vector<std::vector<uint32_t>> sweeps(n ? static_cast<size_t>(tallest) + 1 : 0);
    for (uint32_t i = 0; i < n; ++i)
        sweeps[static_cast<size_t>(height[i])].push_back(i);
    sweeps.erase(std::remove_if(sweeps.begin(), sweeps.end(), [](const auto& q) { return q.empty(); }),
                 sweeps.end());
    return sweeps;
}

}  // namespace

CFTPThreadPool::CFTPThreadPool(bool useServerPermissions, bool permissionsInOneSweep, const ServerCaps& caps,
                               CProgressSink* progress, CTaskListener* listener, CRunLog* runLog,
                               const std::string& baseFolder)
    : useServerPermissions(useServerPermissions),
      permissionsInOneSweep(permissionsInOneSweep),
      serverCaps(caps),
      progress(progress),
      listener(listener),
      runLog(runLog),
      baseFolder(baseFolder),
      owner(CTransferControl::Current()),
      folderNames(kFolderNameMemory)
{
}

bool CFTPThreadPool::TransferStopRequested()
{
    return stopped.load() || (owner && owner->TransferStopRequested());
}

CFTPThreadPool::~CFTPThreadPool()
{
    // The owner runs its passes on its own thread and deletes the pool after they returned, so
    // no pass can be running here; stopping is only a guard for workers left by a failed start.
    StopAll();
    // A window-thread Cancel that saw the pass end may still be on its way out of the pool.
    std::unique_lock<std::mutex> hold(passLock);
    passEnded.wait(hold, [this] { return cancelsWaiting == 0; });
}

bool CFTPThreadPool::TransferProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                      double uploadNow, const std::string* name, int index, int count)
{
    if (!progress)
        return false;
    return progress->TransferProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, index, count);
}

void CFTPThreadPool::Finish()
{
    if (progress)
        progress->Finish();
}

void CFTPThreadPool::Start()
{
    if (progress)
        progress->Start();
}

std::string CFTPThreadPool::MapEntryPath(const std::string& entryName, const std::string& baseFolder)
{
    const std::string& name = entryName;
    const size_t slash = name.find('/');
    if (slash == std::string::npos)
        return name;
    if (baseFolder.empty())
        return name.substr(slash + 1);
    return baseFolder + name.substr(slash);
}

bool CFTPThreadPool::IsFolderName(const std::string& name)
{
    return EndsWithSeparator(name);
}

std::string CFTPThreadPool::FolderURL(const FTPQueueItem& item)
{
    std::string url = ToUtf8(item.target.GetFTPURL());
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

void CFTPThreadPool::FillQueue(const TargetSettings& target, archive* reader)
{
    // Filled apart and swapped in, so the queue is never held twice.
    auto list = std::make_shared<CItemList>();
    int64_t bytes = 0;
    int files = 0;
    archive_entry entry{};
    while (reader && !stopped.load() && reader->NextEntry(&entry)) {
        bytes += entry.size;
        if (!IsFolderName(entry.name))
            ++files;
        QueueEntry(*list, entry, baseFolder, target);
        reader->SkipEntry(entry);
    }
    TakeQueue(std::move(list), bytes, files);
}

void CFTPThreadPool::QueueEntry(CItemList& list, const archive_entry& entry, const std::string& baseFolder,
                                const TargetSettings& target)
{
    const std::string path = MapEntryPath(entry.name, baseFolder);
    if (path.empty())
        return;
    FTPQueueItem item;
    item.target = target;
    item.path = path;
    item.mode = entry.octalMode;
    item.custom = std::strlen(entry.mode) >= 10 && (entry.mode[9] == 't' || entry.mode[9] == 'T');
    item.size = entry.size;
    list.Add(item);
}

void CFTPThreadPool::TakeQueue(std::shared_ptr<CItemList> list, int64_t bytes, int files)
{
    std::lock_guard<std::mutex> hold(queueLock);
    items = std::move(list);
    order.clear();
    inOrder = false;
    nextItem = 0;
    doneAlso.clear();
    givenBack.clear();
    totalBytes = bytes;
    fileCount = files;
}

void CFTPThreadPool::CopyQueue(FTPQueue& out)
{
    std::lock_guard<std::mutex> hold(queueLock);
    out.assign(givenBack.begin(), givenBack.end());
    const size_t count = inOrder ? order.size() : items ? items->Size() : 0;
    for (size_t at = nextItem; at < count; ++at)
        out.push_back(items->Get(inOrder ? order[at] : at));
}

std::shared_ptr<const CItemList> CFTPThreadPool::GetItems() const
{
    std::lock_guard<std::mutex> hold(queueLock);
    return items;
}

void CFTPThreadPool::SetReader(archive* newReader)
{
    reader = newReader;
}

void CFTPThreadPool::SetArchiveSection(const std::string& path, int position, int size)
{
    sectionPath = path;
    sectionPosition = position;
    sectionSize = size;
}

void CFTPThreadPool::SetTotals(int64_t bytes, int files)
{
    totalBytes = bytes;
    fileCount = files;
}

bool CFTPThreadPool::BeginPass()
{
    std::lock_guard<std::mutex> hold(passLock);
    if (passRunning)
        return false;
    passRunning = true;
    return true;
}

void CFTPThreadPool::EndPass()
{
    {
        std::lock_guard<std::mutex> hold(passLock);
        passRunning = false;
    }
    passEnded.notify_all();
}

bool CFTPThreadPool::Upload(int threadCount, const TargetSettings& newTarget, int newTargetType, bool emptyFiles,
                            bool deleteFirst)
{
    (void)emptyFiles;  // every caller passes false: empty files are uploaded like any other
    if (!BeginPass())
        return false;
    target = newTarget;
    targetType = newTargetType;
    {
        FTPQueueItem item;
        item.target = target;
        targetUrl = FolderURL(item);
    }
    {
        std::lock_guard<std::mutex> hold(laterLock);
        later.clear();
    }
    retireWanted.store(0);
    {
        std::lock_guard<std::mutex> hold(queueLock);
        nextFileIndex = 0;
    }
    {
        std::lock_guard<std::mutex> hold(turnLock);
        readTurn = 0;
    }
    currentEntry = archive_entry{};
    {
        std::lock_guard<std::mutex> hold(folderLock);
        for (uint8_t& flags : folderFlags)
            flags &= static_cast<uint8_t>(~kPassState);
        // What stands on the server is looked at again by each pass.
        listings.clear();
    }
    {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            count = items && !inOrder ? items->Size() : 0;
        }
        std::lock_guard<std::mutex> hold(keepLock);
        keepStates.assign(count, kKeepFree);
    }
    {
        std::lock_guard<std::mutex> hold(queueLock);
        sizeCheck.Clear(items);
        const size_t count = items && !inOrder ? items->Size() : 0;
        const TargetSettings* urlOf = nullptr;
        std::string url;
        for (size_t i = nextItem; i < count; ++i) {
            const std::string path = items->Path(i);
            if (EndsWithSeparator(path))
                continue;
            // The items share their target's record: its address is made once.
            if (urlOf != &items->TargetOf(i)) {
                urlOf = &items->TargetOf(i);
                FTPQueueItem item;
                item.target = *urlOf;
                url = FolderURL(item);
            }
            sizeCheck.Expect(url, path, static_cast<uint32_t>(i));
        }
    }
    // A cancel that came while the owner was still filling the queue: start nothing.
    if (stopped.load()) {
        EndPass();
        return false;
    }
    RunThreads(std::max(1, threadCount), FTPPassMode::Upload, deleteFirst);
    // A file the server accepted may still be short: the pass is done once the server holds
    // every byte.
    const bool whole = failed.load() || WasErrorReported() || stopped.load() || SendShortFilesAgain();
    EndPass();
    // A pass whose error was reported did not do its work, whenever the window's answer comes.
    return whole && !failed.load() && !WasErrorReported();
}

namespace {

// A file's data as the archive stream gives it, for sending a file again.
class CEntrySource : public CUploadSource {
public:
    explicit CEntrySource(archive_stream* stream) : stream(stream) {}
    bool HasStarted() override { return delivered != 0; }
    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (!stream)
            return 0;
        const size_t want = std::min<size_t>(size * count, 1 << 20);
        const int n = stream->Read(buffer, static_cast<int>(want));
        delivered += n > 0 ? n : 0;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

private:
    archive_stream* const stream;
    int64_t delivered = 0;
};

// A file that SendLater named: what the server holds of it is not known.
constexpr int64_t kSendCutOff = -2;

std::string Describe(const CUploadSizeCheck::Finding& f)
{
    if (f.held == kSendCutOff)
        return f.path + " lost its connection while it was sent (" + std::to_string(f.sent) + " bytes)";
    if (f.held < 0)
        return f.path + " is missing on the FTP server (" + std::to_string(f.sent) + " bytes sent)";
    return f.path + " holds " + std::to_string(f.held) + " of " + std::to_string(f.sent) +
           " bytes on the FTP server";
}

}  // namespace

bool CFTPThreadPool::SendShortFilesAgain()
{
    // A cut that hit a file once seldom hits it again; a file short after this many sends is
    // kept short by the server, and the upload fails with its name. A file whose send lost its
    // connection is sent as many times in all as a file of the pass held in memory.
    constexpr int kSendsAgain = 2;
    constexpr int kLostSends = 4;
    std::vector<CUploadSizeCheck::Finding> findings = sizeCheck.TakeFindings();
    char line[160];
    std::snprintf(line, sizeof line, "Size check: %i files in %i folders checked, %i short\n",
                  sizeCheck.FilesChecked(), sizeCheck.FoldersChecked(), static_cast<int>(findings.size()));
    Log(line);
    {
        std::lock_guard<std::mutex> hold(laterLock);
        for (CUploadSizeCheck::Finding& f : later) {
            bool known = false;
            for (const CUploadSizeCheck::Finding& g : findings)
                known = known || g.path == f.path;
            if (!known)
                findings.push_back(std::move(f));
        }
        later.clear();
    }
    if (findings.empty())
        return true;
    // How often each file was found short after a send the server accepted, and how often its
    // send lost its connection.
    std::map<std::string, int> foundShort;
    std::map<std::string, int> sendsLost;
    std::map<std::string, std::pair<int, std::string>> lastLoss;  // path -> result, text to show
    for (const CUploadSizeCheck::Finding& f : findings)
        ++(f.held == kSendCutOff ? sendsLost : foundShort)[f.path];
    CTransferClient client;
    client.SetControl(this);
    client.Open();
    while (!findings.empty()) {
        if (stopped.load())
            return false;
        for (const CUploadSizeCheck::Finding& f : findings) {
            if (f.held == kSendCutOff && sendsLost[f.path] >= kLostSends) {
                JournalRemoved(f.path);
                Log("Error in CFTPThreadPool: " + Describe(f) + ", " + std::to_string(kLostSends) + " times\n");
                const auto loss = lastLoss.find(f.path);
                ReportError(FTPPassMode::Upload, loss == lastLoss.end() ? kTransferSendError : loss->second.first,
                            loss == lastLoss.end() ? std::string() : loss->second.second, false, false);
                return false;
            }
            if (f.held != kSendCutOff && foundShort[f.path] > kSendsAgain) {
                for (const CUploadSizeCheck::Finding& g : findings)
                    JournalRemoved(g.path);
                Log("Error in CFTPThreadPool: " + Describe(f) + " after it was sent again\n");
                const wxString name = FromUtf8(f.path);
                const wxString detail =
                    f.held < 0
                        ? wxString::Format(_("The file %s is missing on the FTP server after it was sent.\n"), name)
                        : wxString::Format(_("The file %s is incomplete on the FTP server: it holds %lld of the "
                                             "%lld bytes sent.\n"),
                                           name, static_cast<long long>(f.held), static_cast<long long>(f.sent));
                ReportError(FTPPassMode::Upload, kTransferUploadFailed, ToUtf8(detail), false, false);
                return false;
            }
        }
        std::map<std::string, CUploadSizeCheck::Finding> wanted;
        for (const CUploadSizeCheck::Finding& f : findings) {
            Log("Size check: " + Describe(f) + "; it is sent again\n");
            // Not installed as long as it is not whole: a retry sends it, a rollback removes it.
            JournalRemoved(f.path);
            wanted[f.path] = f;
        }
        std::map<std::string, std::pair<int, std::string>> lost;
        if (!SendAgain(client, wanted, lost))
            return false;
        // What was sent is checked; what lost its connection again goes to the next round.
        std::vector<CUploadSizeCheck::Finding> sent;
        for (const CUploadSizeCheck::Finding& f : findings)
            if (!lost.count(f.path))
                sent.push_back(f);
        std::vector<CUploadSizeCheck::Finding> still;
        if (!CheckAgain(client, sent, still))
            return false;
        for (const CUploadSizeCheck::Finding& f : sent) {
            bool whole = true;
            for (const CUploadSizeCheck::Finding& s : still)
                whole = whole && s.path != f.path;
            if (whole)
                Log("Size check: " + f.path + " is whole on the FTP server now\n");
        }
        for (const CUploadSizeCheck::Finding& s : still)
            ++foundShort[s.path];
        for (const auto& [path, loss] : lost) {
            CUploadSizeCheck::Finding f = wanted[path];
            f.held = kSendCutOff;
            still.push_back(f);
            ++sendsLost[path];
            lastLoss[path] = loss;
        }
        findings.swap(still);
    }
    client.Close();
    return !stopped.load();
}

bool CFTPThreadPool::CheckAgain(CTransferClient& client, const std::vector<CUploadSizeCheck::Finding>& files,
                                std::vector<CUploadSizeCheck::Finding>& still)
{
    for (const CUploadSizeCheck::Folder& folder : CUploadSizeCheck::FoldersOf(files)) {
        bool looked = false;
        std::vector<CUploadSizeCheck::Finding> found;
        for (int tries = 0;;) {
            found = sizeCheck.Check(client, folder, [this](const std::string& text) { Log(text); }, &looked);
            if (looked || stopped.load() ||
                !Reconnect(client, client.GetLastResult(), tries, "the listing of " + folder.path))
                break;
        }
        if (stopped.load())
            return false;
        if (!looked) {
            const std::string reply = client.GetLastReply();
            Log("Error in CFTPThreadPool: FTPList " + folder.path + "\n" + client.GetResultText() + "\n" +
                "Last response from FTP server: " + reply + "\n");
            ReportError(FTPPassMode::Upload, client.GetLastResult(),
                        client.GetResponseCode() >= 400 ? reply : client.GetResultText(), false, false);
            return false;
        }
        still.insert(still.end(), found.begin(), found.end());
    }
    return true;
}

bool CFTPThreadPool::Reconnect(CTransferClient& client, int result, int& tries, const std::string& what)
{
    if (stopped.load() || !upload::ConnectionWasLost(client, result))
        return false;
    const int pause = PauseBeforeTry(++tries, upload::ConnectionTurnedAway(client, result));
    if (pause < 0)
        return false;
    std::string reply = client.GetLastReply();
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    Log("The connection was lost at " + what + " (" + (reply.empty() ? client.GetResultText() : reply) +
        "); made again on a new connection\n");
    client.Close();
    client.Open();
    return Rest(pause);
}

bool CFTPThreadPool::SendAgain(CTransferClient& client, const std::map<std::string, CUploadSizeCheck::Finding>& wanted,
                               std::map<std::string, std::pair<int, std::string>>& lost)
{
    // The archive is read forward only: its section is opened again and walked to each file.
    if (reader)
        reader->Close();
    if (!reader || sectionPath.empty() || !reader->OpenSection(sectionPath.c_str(), sectionPosition, sectionSize)) {
        const std::string& first = wanted.begin()->first;
        Log("Error in CFTPThreadPool: the package cannot be read again to send " + first + "\n");
        ReportError(FTPPassMode::Upload, kTransferFailedInit,
                    ToUtf8(wxString::Format(_("The file %s is incomplete on the FTP server.\n"), FromUtf8(first))), false,
                    false);
        return false;
    }
    int tries = 0;
    archive_entry entry{};
    while (!stopped.load() && reader->NextEntry(&entry)) {
        const std::string path = MapEntryPath(entry.name, baseFolder);
        const auto found = wanted.find(path);
        if (IsFolderName(entry.name) || found == wanted.end()) {
            reader->SkipEntry(entry);
            continue;
        }
        const int registryIndex = JournalFile(path, entry.size);
        if (registryIndex == kJournalFailed) {
            ReportError(FTPPassMode::Upload, kTransferUploadFailed, ToUtf8(_("The record of this installation could not be written.")),
                        false, false);
            return false;
        }
        CEntrySource source(reader->GetEntryStream());
        client.SetProgressInfo(path, 0, 1);
        const int result = client.UploadFromSource(found->second.url + path, &source, nullptr, entry.size, HandleUse::Kept);
        reader->SkipEntry(entry);
        if (result == kTransferAbortedByCallback && stopped.load())
            return false;
        if (result != kTransferOk && upload::ConnectionWasLost(client, result)) {
            // Streamed from the archive, it cannot be offered again here: the next round sends it.
            const std::string reply = client.GetLastReply();
            lost[path] = {result, client.GetResponseCode() >= 400 || upload::LastReplyCodeOf(client) >= 400
                                      ? reply
                                      : client.GetResultText()};
            if (!Reconnect(client, result, tries, "PutFile " + path) && stopped.load())
                return false;
            continue;
        }
        if (result != kTransferOk) {
            const std::string reply = client.GetLastReply();
            Log("Error in CFTPThreadPool: PutFile " + path + "\n" + client.GetResultText() + "\n" +
                "Last response from FTP server: " + reply + "\n");
            ReportError(FTPPassMode::Upload, result, client.GetResponseCode() >= 400 ? reply : client.GetResultText(), false, false);
            return false;
        }
        tries = 0;
        JournalDone(registryIndex);
    }
    return !stopped.load();
}

void CFTPThreadPool::SendLater(const std::string& url, const std::string& path, int64_t size)
{
    std::lock_guard<std::mutex> hold(laterLock);
    later.push_back({url, path, size, kSendCutOff});
}

int CFTPThreadPool::PauseBeforeTry(int tries, bool turnedAway)
{
    // Milliseconds. A server that counts sessions until it has seen them off gets about 15 s in
    // all before the failure is reported.
    static constexpr int kLostPauses[] = {50, 250, 500, 1000};
    static constexpr int kTurnedAwayPauses[] = {500, 1000, 2000, 4000, 8000};
    if (tries < 1)
        return 0;
    const size_t at = static_cast<size_t>(tries - 1);
    if (turnedAway)
        return at < std::size(kTurnedAwayPauses) ? kTurnedAwayPauses[at] : -1;
    return at < std::size(kLostPauses) ? kLostPauses[at] : -1;
}

bool CFTPThreadPool::Rest(int ms)
{
    std::unique_lock<std::mutex> hold(pauseLock);
    pauseChanged.wait_for(hold, std::chrono::milliseconds(std::max(0, ms)), [this] { return stopped.load(); });
    return !stopped.load();
}

bool CFTPThreadPool::RetireWorker()
{
    for (int live = liveWorkers.load(); live > 1;)
        if (liveWorkers.compare_exchange_weak(live, live - 1))
            return true;
    return false;
}

void CFTPThreadPool::AskFewerConnections()
{
    // One fewer at a time, and never below one: the next worker free to take an item leaves.
    const int live = liveWorkers.load();
    for (int wanted = retireWanted.load(); wanted < live - 1;)
        if (retireWanted.compare_exchange_weak(wanted, wanted + 1))
            break;
}

bool CFTPThreadPool::ShouldRetire()
{
    for (int wanted = retireWanted.load(); wanted > 0;) {
        if (!retireWanted.compare_exchange_weak(wanted, wanted - 1))
            continue;
        if (RetireWorker()) {
            Log("A worker leaves the upload: the FTP server turned a connection away\n");
            return true;
        }
        return false;
    }
    return false;
}

void CFTPThreadPool::RunThreads(int count, FTPPassMode mode, bool deleteFirst)
{
    liveWorkers.store(count);
    for (int i = 0; i < count; ++i)
        workers.push_back(std::make_unique<CFTPThread>(useServerPermissions, this, serverCaps, reader, i, baseFolder,
                                                       mode, deleteFirst));
    for (auto& worker : workers) {
        if (!worker->Run()) {
            Log("Error in CFTPThreadPool: a worker thread could not be started\n");
            failed.store(true);
            StopAll();
        }
    }
    for (auto& worker : workers)
        worker->Wait();
    workers.clear();
}

bool CFTPThreadPool::RunPass(int threadCount, const FTPQueue& passItems, FTPPassMode mode)
{
    return RunPass(threadCount, CItemList::FromQueue(passItems), mode);
}

bool CFTPThreadPool::RunPass(int threadCount, const std::shared_ptr<const CItemList>& list, FTPPassMode mode)
{
    if (mode != FTPPassMode::Delete && mode != FTPPassMode::Permissions)
        return false;
    if (!BeginPass())
        return false;
    if (targetType == -1)
        targetType = CRunLog::kRemote;
    const std::shared_ptr<const CItemList> all = list ? list : std::make_shared<const CItemList>();
    std::vector<bool> mergedDone;
    const std::vector<uint32_t> merged = MergeItems(*all, mergedDone);
    {
        std::lock_guard<std::mutex> hold(progressLock);
        passBytes = 0;
        for (uint32_t i : merged)
            passBytes += all->SizeOf(i);
        passItems = static_cast<int>(merged.size());
        itemsDone = 0;
        bytesDone = 0;
    }
    {
        std::lock_guard<std::mutex> hold(unremovedLock);
        unremoved.clear();
    }
    // Each sweep as indices in the list.
    std::vector<std::vector<uint32_t>> sweeps;
    if (mode == FTPPassMode::Permissions && permissionsInOneSweep) {
        if (!merged.empty())
            sweeps.push_back(merged);
    } else {
        sweeps = PlanSweepsOf(merged.size(), [&](uint32_t k) { return all->Path(merged[k]); });
        for (std::vector<uint32_t>& sweep : sweeps)
            for (uint32_t& k : sweep)
                k = merged[k];
    }
    {
        std::lock_guard<std::mutex> hold(queueLock);
        connectionFailure.clear();
        items = all;
        doneAlso = std::move(mergedDone);
    }
    bool complete = true;
    size_t sweepIndex = 0;
    for (; sweepIndex < sweeps.size(); ++sweepIndex) {
        if (stopped.load())
            break;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            givenBack.clear();
            order.swap(sweeps[sweepIndex]);
            inOrder = true;
            nextItem = 0;
        }
        // Items given back by workers that could not connect are run again as long as the
        // workers that did connect get through some of them. A round in which nobody got in is
        // tried again after a pause, twice: a server that limits the sessions from one address
        // frees a place only once it has seen off the sessions of the pass before (the upload's,
        // say), which takes it a moment after their QUIT.
        int idleRounds = 0;
        for (;;) {
            const int before = itemsHandled.load();
            RunWorkers(threadCount, mode);
            if (stopped.load() || QueueEmpty())
                break;
            if (itemsHandled.load() != before) {
                idleRounds = 0;
                continue;
            }
            if (++idleRounds > kIdleRoundRetries) {
                complete = false;
                break;
            }
            for (int waited = 0; waited < kIdleRoundPauseMs && !stopped.load(); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!complete)
            break;
    }
    {
        std::lock_guard<std::mutex> hold(queueLock);
        if (!complete && !stopped.load()) {
            // Nobody could connect: the rest stays, and the pass says why.
            Log("No connection for the rest of the pass: " + connectionFailure + "\n");
            if (mode == FTPPassMode::Delete) {
                std::lock_guard<std::mutex> holdUnremoved(unremovedLock);
                for (const FTPQueueItem& item : givenBack)
                    unremoved.push_back(item.path);
                for (size_t at = nextItem; at < order.size(); ++at)
                    unremoved.emplace_back(items->Path(order[at]));
                for (size_t later = sweepIndex + 1; later < sweeps.size(); ++later)
                    for (uint32_t i : sweeps[later])
                        unremoved.emplace_back(items->Path(i));
            }
        }
        givenBack.clear();
        order.clear();
        order.shrink_to_fit();
        inOrder = true;
        nextItem = 0;
    }
    if (!complete && !stopped.load() && mode == FTPPassMode::Permissions)
        ReportError(FTPPassMode::Permissions, kTransferCouldntConnect, GetConnectionFailure(), false, false);
    EndPass();
    if (failed.load() || !complete || WasErrorReported())
        return false;
    return mode != FTPPassMode::Delete || GetUnremovedPaths().empty();
}

size_t CFTPThreadPool::QueuedLocked() const
{
    const size_t count = inOrder ? order.size() : items ? items->Size() : 0;
    return givenBack.size() + (count > nextItem ? count - nextItem : 0);
}

bool CFTPThreadPool::QueueEmpty()
{
    std::lock_guard<std::mutex> hold(queueLock);
    return QueuedLocked() == 0;
}

void CFTPThreadPool::GiveBack(FTPQueueItem item, const std::string& serverText)
{
    std::lock_guard<std::mutex> hold(queueLock);
    givenBack.push_front(std::move(item));
    connectionFailure = serverText;
}

std::string CFTPThreadPool::GetConnectionFailure() const
{
    std::lock_guard<std::mutex> hold(queueLock);
    return connectionFailure;
}

std::vector<std::vector<size_t>> CFTPThreadPool::PlanSweepIndices(const FTPQueue& items)
{
    std::vector<std::vector<size_t>> out;
    for (const auto& sweep : PlanSweepsOf(items.size(), [&](uint32_t i) { return std::string_view(items[i].path); }))
        out.emplace_back(sweep.begin(), sweep.end());
    return out;
}

std::vector<FTPQueue> CFTPThreadPool::PlanSweeps(const FTPQueue& items)
{
    std::vector<FTPQueue> out;
    for (const auto& sweep : PlanSweepIndices(items)) {
        out.emplace_back();
        for (size_t i : sweep)
            out.back().push_back(items[i]);
    }
    return out;
}

void CFTPThreadPool::RunWorkers(int threadCount, FTPPassMode mode)
{
    size_t pending;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        pending = QueuedLocked();
    }
    if (pending == 0)
        return;
    // No more connections than items: a worker without an item would log in for nothing.
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(1, threadCount)), pending));
    RunThreads(count, mode, false);
}

std::vector<std::string> CFTPThreadPool::GetUnremovedPaths() const
{
    std::lock_guard<std::mutex> hold(unremovedLock);
    return unremoved;
}

bool CFTPThreadPool::Pause()
{
    std::lock_guard<std::mutex> hold(pauseLock);
    paused = true;
    return true;
}

bool CFTPThreadPool::Resume()
{
    // Notified under the lock: the workers can only go on (and the pass end, and the owner delete
    // the pool) once this call no longer touches the pool.
    std::lock_guard<std::mutex> hold(pauseLock);
    paused = false;
    pauseChanged.notify_all();
    return true;
}

void CFTPThreadPool::Cancel()
{
    failed.store(true);
    StopAll();
    std::unique_lock<std::mutex> hold(passLock);
    ++cancelsWaiting;
    passEnded.wait(hold, [this] { return !passRunning; });
    --cancelsWaiting;
    passEnded.notify_all();
}

void CFTPThreadPool::StopFromTask()
{
    failed.store(true);
    StopAll();
}

bool CFTPThreadPool::CheckPause()
{
    std::unique_lock<std::mutex> hold(pauseLock);
    pauseChanged.wait(hold, [this] { return !paused || stopped.load(); });
    return true;
}

bool CFTPThreadPool::TakeItem(FTPQueueItem& item, int& fileIndex, int64_t* position)
{
    std::lock_guard<std::mutex> hold(queueLock);
    if (position)
        *position = -1;
    if (!givenBack.empty()) {
        item = std::move(givenBack.front());
        givenBack.pop_front();
    } else {
        const size_t count = inOrder ? order.size() : items ? items->Size() : 0;
        if (nextItem >= count)
            return false;
        const size_t at = inOrder ? order[nextItem] : nextItem;
        ++nextItem;
        item = items->Get(at);
        if (!doneAlso.empty() && doneAlso[at])
            item.done = true;
        if (position)
            *position = static_cast<int64_t>(at);
    }
    fileIndex = nextFileIndex;
    if (!IsFolderName(item.path))
        ++nextFileIndex;
    return true;
}

uint8_t& CFTPThreadPool::FlagsOf(const std::string& path)
{
    const uint32_t id = folderNames.Intern(path);
    if (id >= folderFlags.size())
        folderFlags.resize(static_cast<size_t>(id) + 1, 0);
    return folderFlags[id];
}

uint8_t CFTPThreadPool::FlagsFound(const std::string& path) const
{
    const uint32_t id = folderNames.Find(path);
    return id < folderFlags.size() ? folderFlags[id] : 0;
}

FolderClaim CFTPThreadPool::ClaimFolder(const std::string& path)
{
    std::lock_guard<std::mutex> hold(folderLock);
    uint8_t& flags = FlagsOf(path);
    switch (flags & kPassState) {
    case kUnseenThisPass:
        flags = static_cast<uint8_t>((flags & ~kPassState) | kBeingMade);
        return FolderClaim::MakeIt;
    case kBeingMade:
        return FolderClaim::BeingMade;
    default:
        return FolderClaim::Exists;
    }
}

void CFTPThreadPool::SetFolderDone(const std::string& path, bool made)
{
    {
        std::lock_guard<std::mutex> hold(folderLock);
        uint8_t& flags = FlagsOf(path);
        flags = static_cast<uint8_t>((flags & ~kPassState) | (made ? kMadeThisPass : kThere));
    }
    folderChanged.notify_all();
}

void CFTPThreadPool::ReleaseFolder(const std::string& path)
{
    {
        std::lock_guard<std::mutex> hold(folderLock);
        uint8_t& flags = FlagsOf(path);
        if ((flags & kPassState) == kBeingMade)
            flags = static_cast<uint8_t>(flags & ~kPassState);
    }
    folderChanged.notify_all();
}

void CFTPThreadPool::SetListing(const std::string& folder, std::shared_ptr<const CFolderListing> listing)
{
    std::lock_guard<std::mutex> hold(folderLock);
    listings[folder] = std::move(listing);
}

std::shared_ptr<const CFolderListing> CFTPThreadPool::ListingOf(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(folderLock);
    const auto found = listings.find(folder);
    return found == listings.end() ? nullptr : found->second;
}

std::vector<size_t> CFTPThreadPool::ClaimKeepRun(size_t position, const std::string& folder, size_t max)
{
    // A run is looked for only this far past the position: the files of a folder are the
    // list's neighbours, and a worker that helps ahead must not walk the whole list.
    const size_t window = 4 * max;
    std::vector<size_t> run;
    std::shared_ptr<const CItemList> list;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        list = items;
    }
    std::lock_guard<std::mutex> hold(keepLock);
    if (!list)
        return run;
    for (size_t at = position; at < keepStates.size() && at - position < window && run.size() < max; ++at) {
        const std::string path = list->Path(at);
        const size_t slash = path.rfind('/');
        const size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
        if (IsFolderName(path) || folderLength != folder.size() || path.compare(0, folderLength, folder) != 0)
            break;
        if (keepStates[at] != kKeepFree) {
            // A run ends where another worker's begins.
            if (!run.empty())
                break;
            continue;
        }
        keepStates[at] = kKeepClaimed;
        run.push_back(at);
    }
    return run;
}

void CFTPThreadPool::SettleKeepRun(const std::vector<size_t>& run)
{
    {
        std::lock_guard<std::mutex> hold(keepLock);
        for (size_t at : run)
            if (at < keepStates.size())
                keepStates[at] = kKeepSettled;
    }
    keepChanged.notify_all();
}

bool CFTPThreadPool::WaitKeepSettled(size_t position)
{
    std::unique_lock<std::mutex> hold(keepLock);
    keepChanged.wait(hold, [&] {
        return stopped.load() || position >= keepStates.size() || keepStates[position] != kKeepClaimed;
    });
    return !stopped.load();
}

std::string CFTPThreadPool::NextFolderPath(size_t position) const
{
    // Looked for this far at most: a folder of more files than that is reached late anyway.
    constexpr size_t kWindow = 1024;
    std::shared_ptr<const CItemList> list;
    bool ordered = false;
    {
        std::lock_guard<std::mutex> hold(queueLock);
        list = items;
        ordered = inOrder;
    }
    if (!list || ordered || position >= list->Size())
        return std::string();
    const auto folderOf = [](const std::string& path) {
        const size_t slash = IsFolderName(path) ? path.rfind('/', path.size() - 2) : path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    };
    const std::string folder = folderOf(list->Path(position));
    if (position > 0 && folderOf(list->Path(position - 1)) == folder)
        return std::string();
    for (size_t at = position + 1; at < list->Size() && at - position < kWindow; ++at) {
        std::string path = list->Path(at);
        if (folderOf(path) != folder)
            return path;
    }
    return std::string();
}

FTPQueueItem CFTPThreadPool::ItemAt(size_t position) const
{
    std::lock_guard<std::mutex> hold(queueLock);
    return items->Get(position);
}

bool CFTPThreadPool::MadeThisPass(const std::string& path)
{
    std::lock_guard<std::mutex> hold(folderLock);
    return (FlagsFound(path) & kPassState) == kMadeThisPass;
}

bool CFTPThreadPool::WaitFolderDone(const std::string& path)
{
    std::unique_lock<std::mutex> hold(folderLock);
    folderChanged.wait(hold, [&] {
        const uint8_t state = FlagsFound(path) & kPassState;
        return stopped.load() || (state != kUnseenThisPass && state != kBeingMade);
    });
    return !stopped.load();
}

bool CFTPThreadPool::WaitForTurn(int fileIndex)
{
    std::unique_lock<std::mutex> hold(turnLock);
    turnChanged.wait(hold, [&] { return stopped.load() || readTurn >= fileIndex; });
    return !stopped.load();
}

bool CFTPThreadPool::TakeToken(int index, int fileIndex)
{
    if (!WaitForTurn(fileIndex))
        return false;
    // Only the token holder's thread touches the current value.
    if (progress)
        progress->m_currentValue = 0;
    workers[static_cast<size_t>(index)]->SetTokenHolder(true);
    return true;
}

void CFTPThreadPool::PassToken(int index)
{
    workers[static_cast<size_t>(index)]->SetTokenHolder(false);
    {
        std::lock_guard<std::mutex> hold(turnLock);
        ++readTurn;
    }
    turnChanged.notify_all();
}

void CFTPThreadPool::StopAll()
{
    stopped.store(true);
    sizeCheck.Stop();
    // Taking each lock once orders the flag before the wake-ups, so no waiter misses it.
    { std::lock_guard<std::mutex> hold(pauseLock); }
    pauseChanged.notify_all();
    { std::lock_guard<std::mutex> hold(folderLock); }
    folderChanged.notify_all();
    { std::lock_guard<std::mutex> hold(turnLock); }
    turnChanged.notify_all();
    { std::lock_guard<std::mutex> hold(keepLock); }
    keepChanged.notify_all();
}

archive_stream* CFTPThreadPool::NextEntryStream()
{
    if (!reader)
        return nullptr;
    for (;;) {
        if (!reader->NextEntry(&currentEntry)) {
            currentEntry = archive_entry{};
            return nullptr;
        }
        if (!IsFolderName(currentEntry.name))
            return reader->GetEntryStream();
        reader->SkipEntry(currentEntry);
    }
}

void CFTPThreadPool::SkipCurrentEntry()
{
    if (reader)
        reader->SkipEntry(currentEntry);
}

void CFTPThreadPool::SetJournal(CTargetJournal* targetJournal)
{
    std::lock_guard<std::mutex> hold(journalLock);
    journal = targetJournal;
}

int CFTPThreadPool::JournalFolder(const std::string& path)
{
    std::lock_guard<std::mutex> hold(journalLock);
    const std::string folder = IsFolderName(path) ? path.substr(0, path.size() - 1) : path;
    if (journal && !journal->Append(JournalOp::Folder, folder))
        return kJournalFailed;
    if (!runLog)
        return -1;
    return runLog->AddItem(targetType, CRunLog::kFolder, FromBytes(path), &target, 0);
}

int CFTPThreadPool::JournalFile(const std::string& path, int size)
{
    std::lock_guard<std::mutex> hold(journalLock);
    if (runLog && runLog->IsItemDone(targetType, FromBytes(path)))
        return -1;
    if (journal && !journal->Append(JournalOp::File, path))
        return kJournalFailed;
    if (!runLog)
        return -1;
    return runLog->AddItem(targetType, CRunLog::kFile, FromBytes(path), &target, size);
}

void CFTPThreadPool::JournalDone(int registryIndex)
{
    std::lock_guard<std::mutex> hold(journalLock);
    if (runLog && registryIndex != -1)
        runLog->MarkItemDone(registryIndex);
}

void CFTPThreadPool::AddDone(int size, const std::string& path, int registryIndex)
{
    (void)path;
    std::lock_guard<std::mutex> hold(journalLock);
    if (!progress)
        return;
    if (registryIndex != -1)
        progress->m_bytesBase += size;
    progress->m_overallDoneBase += size;
}

void CFTPThreadPool::SetKeeping(CKeptFiles* keptFiles, const std::string& folder)
{
    kept = keptFiles;
    keptDir = folder;
}

void CFTPThreadPool::NoteRunFolder(const std::string& path)
{
    std::lock_guard<std::mutex> hold(folderLock);
    FlagsOf(path) |= kRunFolder;
}

void CFTPThreadPool::NoteFolderExisted(const std::string& path)
{
    // A folder an earlier attempt of this run made is the run's own: what is in it is too.
    if (IsRegistered(path))
        return;
    std::lock_guard<std::mutex> hold(folderLock);
    uint8_t& flags = FlagsOf(path);
    if (!(flags & kRunFolder))
        flags |= kExisted;
}

bool CFTPThreadPool::FolderExisted(const std::string& path)
{
    // The target's own folder is always there before the run.
    if (path.empty())
        return true;
    std::lock_guard<std::mutex> hold(folderLock);
    return (FlagsFound(path) & kExisted) != 0;
}

bool CFTPThreadPool::IsRegistered(const std::string& path)
{
    std::lock_guard<std::mutex> hold(journalLock);
    return runLog && runLog->HasItem(targetType, path);
}

bool CFTPThreadPool::IsDone(const std::string& path)
{
    std::lock_guard<std::mutex> hold(journalLock);
    return runLog && runLog->IsItemDone(targetType, FromBytes(path));
}

void CFTPThreadPool::JournalRemoved(const std::string& path)
{
    std::lock_guard<std::mutex> hold(journalLock);
    if (runLog)
        runLog->ClearItemDone(targetType, FromBytes(path));
}

void CFTPThreadPool::NoteUnremoved(const std::string& path)
{
    std::lock_guard<std::mutex> hold(unremovedLock);
    unremoved.push_back(path);
}

void CFTPThreadPool::Log(const std::string& text)
{
    if (runLog)
        runLog->Write(text);
}

bool CFTPThreadPool::WasErrorReported()
{
    std::lock_guard<std::mutex> hold(errorLock);
    return errorReported;
}

void CFTPThreadPool::ReportError(FTPPassMode mode, int result, const std::string& detail, bool offerReport, bool allowRetry)
{
    std::lock_guard<std::mutex> hold(errorLock);
    if (errorReported)
        return;
    errorReported = true;
    wxString text;
    if (result == kTransferCouldntResolveHost || result == kTransferCouldntConnect)
        text = _("The connection with the FTP server has been lost.\n");
    else
        text = _("An error was encountered while uploading files to the FTP server.\n") + "\n" +
               FromUtf8(ReplyForDisplay(detail));
    if (result == kTransferTimedOut)
        text = _("The FTP connection timed out.");
    // The delete pass reports nothing: it must not be held paused with nobody to resume it.
    if (mode == FTPPassMode::Delete)
        return;
    Pause();
    if (!listener) {
        // Nobody can answer the report: end the pass as the window's cancel would.
        failed.store(true);
        StopAll();
        return;
    }
    listener->Message(mode == FTPPassMode::Upload ? msgcode::kUploadPassFailed : msgcode::kPermissionPassFailed, text,
                      offerReport, allowRetry, kNoContext);
}

void CFTPThreadPool::ReportItemDone(int index, FTPPassMode mode, const std::string& path, int size)
{
    (void)index;
    std::lock_guard<std::mutex> hold(progressLock);
    ++itemsDone;
    bytesDone += size;
    if (mode == FTPPassMode::Delete && deleteSink) {
        std::string name = path;
        if (IsFolderName(name))
            name.pop_back();
        deleteSink->Progress(stage::kRemoveRemote, passItems - itemsDone - 1, fileCount,
                             FromBytes(name.substr(name.rfind('/') + 1)), itemsDone, passItems);
    }
    else if (mode == FTPPassMode::Permissions && chmodSink)
        chmodSink->Progress(stage::kSetPermissions, FromUtf8(path), itemsDone - 1, passItems);
}
