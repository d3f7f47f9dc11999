/*
 * Reads a package section through once, adding up sizes, counting files and collecting folders,
 * and hands each entry to an optional callback. CPackageWalk runs that reading on its own thread:
 * Start records the section and launches Run, Run publishes the outcome under lock and signals
 * changed, and Result and TakeUploadItems wait for it. threadLock guards the thread handle and is
 * taken before lock; the walking thread never takes it, so Start and Stop can join while holding
 * it.
 */
#include "engine/PackageWalk.h"

#include <chrono>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "package/Archive.h"
#include "platform/Paths.h"
#include "records/TargetSettings.h"
#include "upload/FTPThreadPool.h"
#include "upload/ItemList.h"

PackageWalkSummary SummaryOf(const archive& reader)
{
    PackageWalkSummary s;
    // Set without asking the reader, so call this for a section that did open.
    s.opened = true;
    s.damaged = reader.Damaged();
    s.tooLarge = reader.TooLarge();
    s.damage = reader.GetDamage();
    s.refusedCount = reader.GetRefusedCount();
    s.firstRefused = reader.GetFirstRefusedName();
    s.unsupportedCount = reader.GetUnsupportedCount();
    s.firstUnsupported = reader.GetFirstUnsupported();
    return s;
}

namespace {

// Collects the folders an archive's entries lie in, relative to the package folder, within the
// bounds. Entries come folder by folder, so most of them only compare with the one before.
class FolderCollector {
public:
    // For "a/b/c.txt" last is 3: the loop adds "a" and "a/b", and bytes grows by 1 and 3. A
    // following "a/b/d.txt" matches previous and returns early.
    void Add(const std::string& entryName)
    {
        const std::string relative = CFTPThreadPool::MapEntryPath(entryName, std::string());
        const size_t last = relative.rfind('/');
        if (last == std::string::npos || last == 0)
            return;
        if (last == previous.size() && relative.compare(0, last, previous) == 0)
            return;
        // Remembered before the safety check, so further entries of a refused folder are dropped
        // by the comparison above.
        previous.assign(relative, 0, last);
        if (!paths::IsSafeRelativePath(previous))
            return;
        for (size_t slash = relative.find('/'); slash != std::string::npos && slash <= last;
             slash = relative.find('/', slash + 1)) {
            if (slash == 0)
                continue;
            if (folders.size() >= kMaxPackageFolders || bytes + slash > kMaxPackageFolderBytes) {
                complete = false;
                return;
            }
            // Parents recur from folder to folder, so a name counts towards the byte bound just
            // once, when it is new.
            if (folders.insert(relative.substr(0, slash)).second)
                bytes += slash;
        }
    }
    void Into(PackageWalkSummary& out)
    {
        out.folders = std::make_shared<const std::vector<std::string>>(folders.begin(), folders.end());
        out.foldersComplete = complete;
    }

private:
    std::set<std::string> folders;
    std::string previous;
    size_t bytes = 0;
    bool complete = true;
};

}  // namespace

bool WalkPackage(archive& reader, const std::string& path, int position, int size,
                 const std::function<bool()>& stop, PackageWalkSummary* out,
                 const std::function<void(const archive_entry&)>& onEntry)
{
    *out = PackageWalkSummary();
    // True here means "not stopped"; the caller tells a section that did not open by opened being
    // false.
    if (!reader.OpenSection(path.c_str(), position, size))
        return true;
    int64_t total = 0;
    int files = 0;
    archive_entry entry{};
    bool stopped = false;
    std::vector<char> scratch(65536);
    FolderCollector folders;
    while (!stopped && reader.NextEntry(&entry)) {
        total += entry.size;
        folders.Add(entry.name);
        if (!CFTPThreadPool::IsFolderName(entry.name))
            ++files;
        if (onEntry)
            onEntry(entry);
        // The data is read here and thrown away, as skipping it would, so that a stop is heard
        // inside a large entry too; the skip then only checks its end.
        if (archive_stream* data = reader.GetEntryStream()) {
            // Stop is asked after each piece of at most 64 KB.
            while (!stopped && data->Read(scratch.data(), static_cast<int>(scratch.size())) > 0)
                stopped = stop && stop();
        }
        // After a stop the rest of the entry is of no interest, so it is not skipped through.
        if (!stopped) {
            reader.SkipEntry(entry);
            stopped = stop && stop();
        }
    }
    reader.Close();
    if (stopped)
        return false;
    *out = SummaryOf(reader);
    // The totals go in after SummaryOf, whose result replaces the whole summary and would reset
    // them to zero.
    out->totalBytes = total;
    out->files = files;
    folders.Into(*out);
    return true;
}

// The thread uses this object's members, and destroying a joinable std::thread ends the program,
// so it is joined first.
CPackageWalk::~CPackageWalk() { Stop(); }

bool CPackageWalk::IsOf(int otherFormat, const std::string& otherPath, int otherPosition, int otherSize) const
{
    return format == otherFormat && path == otherPath && position == otherPosition && size == otherSize;
}

void CPackageWalk::Start(int newFormat, const std::string& newPath, int newPosition, int newSize,
                         const std::string* uploadFolder)
{
    std::lock_guard<std::mutex> holdThread(threadLock);
    {
        std::lock_guard<std::mutex> hold(lock);
        // Without uploadFolder a walk with or without items will do. With one, the walk must queue
        // for that same folder and still run or still hold its items; once they were taken, the
        // section is read again.
        const bool itemsServe = !uploadFolder || (withItems && itemsFolder == *uploadFolder && (running || items));
        if (IsOf(newFormat, newPath, newPosition, newSize) && (running || finished) && itemsServe)
            return;
    }
    // A walk of another section is of no use any more.
    stopRequested.store(true);
    // Joined without holding lock, because Run needs it to finish. A thread that ended by itself
    // is still joinable, and assigning a new one over it would end the program.
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> hold(lock);
    format = newFormat;
    path = newPath;
    position = newPosition;
    size = newSize;
    finished = false;
    summary = PackageWalkSummary();
    withItems = uploadFolder != nullptr;
    itemsFolder = uploadFolder ? *uploadFolder : std::string();
    items.reset();
    // Cleared only after the join; earlier, the old walk could miss its stop.
    stopRequested.store(false);
    running = true;
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to spare: the extraction reads the archive through itself.
        running = false;
    }
}

void CPackageWalk::Run()
{
    std::unique_ptr<archive> reader = CreateArchive(format);
    PackageWalkSummary found;
    // Written by this thread only while the walk runs; handed over under the lock once it ended.
    std::shared_ptr<CItemList> queued;
    std::function<void(const archive_entry&)> queue;
    if (withItems) {
        queued = std::make_shared<CItemList>();
        const TargetSettings none;
        // queued is captured by reference, which holds because the callback is used only inside
        // the WalkPackage call below.
        queue = [&queued, none, folder = itemsFolder](const archive_entry& entry) {
            CFTPThreadPool::QueueEntry(*queued, entry, folder, none);
        };
    }
    const bool whole = reader && WalkPackage(*reader, path, position, size,
                                             [this] { return stopRequested.load(); }, &found, queue);
    // A reading that met damage is not kept: the extraction reads the archive again itself, so
    // a retry after a read error that has passed finds the archive as it is now.
    const bool keep = whole && !found.damaged;
    {
        std::lock_guard<std::mutex> hold(lock);
        running = false;
        finished = keep;
        if (keep) {
            summary = found;
            // A section that did not open still leaves a finished summary, but no items, so Result
            // succeeds where TakeUploadItems gives null.
            if (found.opened)
                items = std::move(queued);
        }
    }
    changed.notify_all();
}

bool CPackageWalk::WaitWhileRunning(std::unique_lock<std::mutex>& hold, const std::function<bool()>& keepWaiting)
{
    while (running) {
        changed.wait_for(hold, std::chrono::milliseconds(50));
        if (!running)
            break;
        // Released while the caller's callback runs, so that Run can publish its result meanwhile.
        // It is taken again before either return, as the callers go on reading guarded fields.
        hold.unlock();
        const bool wait = !keepWaiting || keepWaiting();
        hold.lock();
        if (!wait)
            return false;
    }
    return true;
}

bool CPackageWalk::Result(int wantedFormat, const std::string& wantedPath, int wantedPosition, int wantedSize,
                          const std::function<bool()>& keepWaiting, PackageWalkSummary* out)
{
    std::unique_lock<std::mutex> hold(lock);
    if (!IsOf(wantedFormat, wantedPath, wantedPosition, wantedSize))
        return false;
    if (!WaitWhileRunning(hold, keepWaiting) || !finished)
        return false;
    *out = summary;
    return true;
}

std::shared_ptr<CItemList> CPackageWalk::TakeUploadItems(int wantedFormat, const std::string& wantedPath,
                                                         int wantedPosition, int wantedSize,
                                                         const std::string& uploadFolder,
                                                         const std::function<bool()>& keepWaiting,
                                                         PackageWalkSummary* out)
{
    std::unique_lock<std::mutex> hold(lock);
    if (!IsOf(wantedFormat, wantedPath, wantedPosition, wantedSize) || !withItems || itemsFolder != uploadFolder)
        return nullptr;
    if (!WaitWhileRunning(hold, keepWaiting) || !finished || !items)
        return nullptr;
    *out = summary;
    // Moving leaves the member null: a second taker gets nothing, while Result still serves the
    // summary.
    return std::move(items);
}

void CPackageWalk::Stop()
{
    std::lock_guard<std::mutex> holdThread(threadLock);
    // A walk that hears this ends with finished false; one already past its last check still keeps
    // its summary.
    stopRequested.store(true);
    if (thread.joinable())
        thread.join();
}
