#pragma once
// The first of the local extraction's two readings of the package archive: the totals, and the
// check that every entry is sound and may be installed before anything is written. An archive
// can only be read forward, and a tar.gz must be inflated whole to find its headers, so this
// reading costs as much time as inflating the package.
//
// The engine makes it ahead, on a thread of its own, once the local folder has been checked:
// the user is still in the wizard then, and the extraction that follows finds the reading done
// and goes straight to writing. An extraction with no reading ahead (an install continued
// without the check, say) makes it itself with WalkPackage. Only one archive reader of a kind
// may be open at a time, so every task that opens one first waits for the walk or stops it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class archive;
class CItemList;
struct archive_entry;

// What one reading through the archive found.
struct PackageWalkSummary {
    bool opened = false;     // the section opened as an archive of its kind
    int64_t totalBytes = 0;  // the entries' sizes, folders included
    int files = 0;           // the entries that are not folders
    // The reader's findings (archive::Damaged and the rest).
    bool damaged = false;
    bool tooLarge = false;
    std::string damage;
    int refusedCount = 0;
    std::string firstRefused;
    int unsupportedCount = 0;
    std::string firstUnsupported;
    // The package's folders below its package folder ("a", "a/b"), each once, sorted: what the
    // folder check looks for links at. Only folders are kept, and only up to a bound: with
    // foldersComplete false some were left out (the extraction still refuses a link it meets).
    std::shared_ptr<const std::vector<std::string>> folders;
    bool foldersComplete = false;
};

// At most this many of the package's folders are kept by a walk, and this many bytes of their
// names: enough for any real application, bounded for one that is not.
constexpr size_t kMaxPackageFolders = 50000;
constexpr size_t kMaxPackageFolderBytes = 4 << 20;

// The findings a reader holds after a walk; the totals are left at zero.
PackageWalkSummary SummaryOf(const archive& reader);

// Reads the section (size bytes from position in the file path) through once with reader and
// closes it again. stop is asked between entries; false when it said stop before the end.
// onEntry, when set, is given each entry as it is read.
bool WalkPackage(archive& reader, const std::string& path, int position, int size,
                 const std::function<bool()>& stop, PackageWalkSummary* out,
                 const std::function<void(const archive_entry&)>& onEntry = nullptr);

class CPackageWalk {
public:
    CPackageWalk() = default;
    // Stops a walk that runs.
    ~CPackageWalk();
    CPackageWalk(const CPackageWalk&) = delete;
    CPackageWalk& operator=(const CPackageWalk&) = delete;

    // Starts reading that section through on a thread of its own, unless a walk of it runs or
    // has ended already. format is the engine's package format (1 tar.gz, 2 zip). With
    // uploadFolder, the walk also queues the upload's items into that package folder (an upload
    // then needs no reading of its own before its first file goes out); a walk without them, or
    // for another folder, is started again.
    void Start(int format, const std::string& path, int position, int size,
               const std::string* uploadFolder = nullptr);
    // The summary of a walk of that very section. Waits while the walk runs, asking keepWaiting
    // every 50 ms; false when it said no, or when there is no such walk (never started, stopped,
    // met damage, or of another section).
    bool Result(int format, const std::string& path, int position, int size,
                const std::function<bool()>& keepWaiting, PackageWalkSummary* out);
    // The upload's items queued by a walk of that very section for that package folder, with
    // its summary, waiting as Result does; handed over once (null when there are none: no such
    // walk, stopped, met damage, could not open the section, or handed over already). Their
    // target is to be set by the taker.
    std::shared_ptr<CItemList> TakeUploadItems(int format, const std::string& path, int position, int size,
                                               const std::string& uploadFolder,
                                               const std::function<bool()>& keepWaiting, PackageWalkSummary* out);
    // Stops a walk that runs and waits for its thread, so the archive readers are free again.
    // The summary of a walk that had ended stays.
    void Stop();

private:
    void Run();
    // Whether the walk's section is that one (under the lock).
    bool IsOf(int otherFormat, const std::string& otherPath, int otherPosition, int otherSize) const;
    // Waits while the walk runs, as Result does (under the lock); false when keepWaiting said no.
    bool WaitWhileRunning(std::unique_lock<std::mutex>& hold, const std::function<bool()>& keepWaiting);

    std::mutex threadLock;  // guards thread: starts and stops come from any thread
    std::thread thread;
    std::mutex lock;        // guards what follows, but for the flag
    std::condition_variable changed;
    std::atomic<bool> stopRequested{false};
    bool running = false;
    bool finished = false;  // the summary is whole
    int format = 0;
    std::string path;
    int position = 0;
    int size = 0;
    PackageWalkSummary summary;
    bool withItems = false;    // the walk queues the upload's items
    std::string itemsFolder;   // into this package folder
    std::shared_ptr<CItemList> items;
};
