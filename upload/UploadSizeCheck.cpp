#include "upload/UploadSizeCheck.h"

#include <cstdlib>
#include <string_view>

#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"
#include "upload/ConnectionLoss.h"
#include "upload/ItemList.h"

namespace {

// A listing of one folder of an application is small; a server that takes longer than this for
// one has stopped answering.
constexpr int kListSeconds = 120;

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A later file of the same name replaces the earlier one, as it does on the server: what was
// sent last is what the server must hold.
void KeepLastOfEachName(std::vector<std::pair<std::string, int64_t>>& files)
{
    std::unordered_map<std::string_view, size_t> last;
    last.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        last[files[i].first] = i;
    if (last.size() == files.size())
        return;
    // Decided before anything is moved: the index's keys point into the names.
    std::vector<bool> keep(files.size(), false);
    for (const auto& named : last)
        keep[named.second] = true;
    std::vector<std::pair<std::string, int64_t>> kept;
    kept.reserve(last.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (keep[i])
            kept.push_back(std::move(files[i]));
    files = std::move(kept);
}
}  // namespace

std::string_view CUploadSizeCheck::FolderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

void CUploadSizeCheck::Clear(std::shared_ptr<const CItemList> list)
{
    std::lock_guard<std::mutex> hold(lock);
    items = std::move(list);
    folderNames.Clear();
    std::vector<Pending>().swap(folders);
    runs.Truncate(0);
    urls.clear();
    ready.clear();
    untaken = 0;
    stopped = false;
    findings.clear();
}

void CUploadSizeCheck::Expect(const std::string& url, std::string_view path, uint32_t index)
{
    std::lock_guard<std::mutex> hold(lock);
    const uint32_t id = folderNames.Intern(FolderOf(path));
    if (id == folders.size()) {
        // A pass has one target folder: its address is kept once, not for every folder.
        if (urls.empty() || urls.back() != url)
            urls.push_back(url);
        Pending made;
        made.url = static_cast<uint32_t>(urls.size() - 1);
        made.firstRun = made.lastRun = static_cast<uint32_t>(runs.Size());
        runs.Push(Run{index, 1, kNoRun});
        folders.push_back(made);
        ++untaken;
    } else {
        // Consecutive items of the folder make one run.
        Pending& pending = folders[id];
        Run last = runs.Get(pending.lastRun);
        if (last.count != kNoRun && last.first + last.count == index) {
            ++last.count;
            runs.Set(pending.lastRun, last);
        } else {
            last.next = static_cast<uint32_t>(runs.Size());
            runs.Set(pending.lastRun, last);
            runs.Push(Run{index, 1, kNoRun});
            pending.lastRun = last.next;
        }
    }
    ++folders[id].unsent;
    // A name given twice is settled when the folder is taken: an index by name for every file
    // of an application would cost more than the list itself.
}

void CUploadSizeCheck::Settled(const std::string& path)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        const uint32_t id = folderNames.Find(FolderOf(path));
        if (id >= folders.size() || folders[id].unsent <= 0)
            return;
        if (--folders[id].unsent > 0)
            return;
        ready.push_back(id);
    }
    changed.notify_all();
}

void CUploadSizeCheck::FilesOf(const Pending& folder, Folder& out) const
{
    // A run that cannot be read back ends the folder's files: they go unchecked.
    for (uint32_t at = folder.firstRun; at < runs.Size();) {
        const Run run = runs.Get(at);
        if (run.count == kNoRun)
            break;
        for (uint32_t i = run.first; i < run.first + run.count; ++i) {
            std::string path = items->Path(i);
            if (path.size() > out.path.size() && path.compare(0, out.path.size(), out.path) == 0)
                out.files.emplace_back(path.substr(out.path.size()), items->SizeOf(i));
        }
        if (run.next == kNoRun || run.next <= at)
            break;
        at = run.next;
    }
}

bool CUploadSizeCheck::TakeFolder(Folder& out)
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return stopped || !ready.empty() || untaken == 0; });
        if (stopped || ready.empty())
            return false;
        const uint32_t id = ready.front();
        ready.pop_front();
        --untaken;
        if (untaken == 0)
            changed.notify_all();  // the others waiting have nothing left to take
        out = Folder();
        // A folder whose path cannot be read back goes unchecked, as a file the server cannot
        // size does.
        if (!folderNames.Name(id, out.path))
            continue;
        out.url = urls[folders[id].url];
        FilesOf(folders[id], out);
        KeepLastOfEachName(out.files);
        return true;
    }
}

void CUploadSizeCheck::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopped = true;
    }
    changed.notify_all();
}

void CUploadSizeCheck::AddFindings(const std::vector<Finding>& found)
{
    if (found.empty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    findings.insert(findings.end(), found.begin(), found.end());
}

std::vector<CUploadSizeCheck::Finding> CUploadSizeCheck::TakeFindings()
{
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Finding> out;
    out.swap(findings);
    return out;
}

std::vector<CUploadSizeCheck::Folder> CUploadSizeCheck::FoldersOf(const std::vector<Finding>& files)
{
    std::map<std::pair<std::string, std::string>, Folder> byFolder;
    for (const Finding& f : files) {
        Folder& folder = byFolder[{f.url, std::string(FolderOf(f.path))}];
        folder.url = f.url;
        folder.path = FolderOf(f.path);
        folder.files.emplace_back(NameOf(f.path), f.sent);
    }
    std::vector<Folder> out;
    for (auto& entry : byFolder)
        out.push_back(std::move(entry.second));
    return out;
}

bool CUploadSizeCheck::AskSize(CTransferClient& client, const std::string& url, const std::string& name,
                               int64_t& held)
{
    // Binary first: some servers refuse SIZE in ASCII mode, and the listing before left the
    // connection there.
    const int result = client.SendCommands(url, {"TYPE I", "SIZE " + name}, HandleUse::Kept);
    const std::string reply = client.GetLastReply();
    const int code = ReplyCodeOf(reply);
    if (result == kTransferOk && code == 213) {
        const char* digits = reply.c_str() + 3;
        while (*digits == ' ')
            ++digits;
        char* end = nullptr;
        const long long size = std::strtoll(digits, &end, 10);
        if (end != digits && size >= 0) {
            held = size;
            return true;
        }
        return false;
    }
    if (code == 550 || code == 450) {
        held = -1;
        return true;
    }
    return false;
}

std::vector<CUploadSizeCheck::Finding> CUploadSizeCheck::Check(CTransferClient& client, const Folder& folder,
                                                               const LogLine& log, bool* looked)
{
    std::vector<Finding> out;
    bool lookedHere = false;
    bool& seen = looked ? *looked : lookedHere;
    seen = false;
    const std::string url = folder.url + folder.path;
    std::vector<FTPListFile> listed;
    bool stoppedMidway = false;
    // Servers leave dot files (".htaccess") out of a listing unless asked with "-a". A listing
    // whose connection was lost says nothing of the folder: it is not taken for a refusal of
    // "-a", nor are its files asked for one by one on a connection that is gone.
    if (!plainListing.load()) {
        std::string reply;
        const int result = client.ListAll(url, reply, kListSeconds, HandleUse::Kept);
        stoppedMidway = result == kTransferAbortedByCallback;
        if (upload::ConnectionWasLost(client, result))
            return out;
        if (result == kTransferOk)
            ParseFTPListingFiles(reply, listed);
    }
    if (listed.empty() && !stoppedMidway) {
        std::string reply;
        const int result = client.List(url, reply, kListSeconds, HandleUse::Kept);
        stoppedMidway = result == kTransferAbortedByCallback;
        if (upload::ConnectionWasLost(client, result))
            return out;
        if (result == kTransferOk) {
            ParseFTPListingFiles(reply, listed);
            if (!listed.empty() && !plainListing.exchange(true) && log)
                log("Size check: the FTP server does not list with \"LIST -a\"; folders are listed without it\n");
        }
    }
    if (stoppedMidway)
        return out;
    std::unordered_map<std::string, int64_t> held;
    for (const FTPListFile& file : listed)
        held[file.name] = file.size;
    for (const auto& [name, sent] : folder.files) {
        auto found = held.find(name);
        int64_t size = found == held.end() ? -1 : found->second;
        if (found == held.end() || size < 0) {
            if (!AskSize(client, url, name, size)) {
                if (client.GetLastResult() == kTransferAbortedByCallback ||
                    upload::ConnectionWasLost(client, client.GetLastResult()))
                    return {};
                if (log)
                    log("Size check: the FTP server gives no size for " + folder.path + name +
                        "; it is taken as sent\n");
                continue;
            }
        }
        filesChecked.fetch_add(1);
        if (size != sent)
            out.push_back({folder.url, folder.path + name, sent, size});
    }
    foldersChecked.fetch_add(1);
    seen = true;
    return out;
}
