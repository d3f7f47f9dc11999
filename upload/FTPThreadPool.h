#pragma once
// The pool of parallel FTP workers that runs one pass over a list of files and folders: the
// upload of the application archive, the delete pass of a rollback and the permission pass
// after an upload (FTPPassMode). A task thread owns the pool and runs the pass; the
// window thread reaches Pause, Resume, Cancel and SetSpeedHint through that task.
//
// The archive is one forward-only stream, so in the upload pass only the worker holding the read
// token reads from it. Any free worker takes the next item of the queue; the token goes to the
// queue's files in their order, so each file is read as the next entry of the stream, and a
// worker whose server is slow to answer holds up no other. Folders are made once across all
// workers. Every folder made and every
// file sent is entered in the run log's registry, so an interrupted upload resumes where it
// stopped and can be rolled back. The upload counts as done only once a listing of every folder
// shows each file with the bytes sent; a file found short is sent again. The first error of a
// pass is reported once to the listener
// (240 upload, 241 permissions) and holds the pass paused until the window resumes and cancels.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/Archive.h"
#include "records/NameTable.h"
#include "records/ServerCaps.h"
#include "records/TargetSettings.h"
#include "transfer/TransferControl.h"
#include "transfer/TransferInterfaces.h"
#include "upload/ItemList.h"
#include "upload/QueueItem.h"
#include "upload/UploadSizeCheck.h"

class CChmodProgressSink;
class CDeleteProgressSink;
class CFTPThread;
class CFolderListing;
class CKeptFiles;
class CRunLog;
class CTargetJournal;
class CTaskListener;
class CTransferClient;

// The kind of pass a pool runs, which also picks its workers' loop. The values are those the
// pass kinds have always been numbered with; 1 names no pass.
enum class FTPPassMode : int {
    Upload = 0,       // create the missing folders and upload every file of the archive
    Delete = 2,       // remove files, then their folders, innermost first
    Permissions = 3,  // "SITE chmod" every item that needs it
};

// What CFTPThreadPool::ClaimFolder tells the worker that asks for a folder.
enum class FolderClaim {
    MakeIt = 0,     // nobody had claimed it: the caller makes it (or finds it there)
    Exists = 1,     // it is there already; nothing to do
    BeingMade = 2,  // another worker is making it: wait for it
};

// The pool is the transfer control of its workers' clients: its stop, or the stop of the task
// that made it, ends their transfers at once.
class CFTPThreadPool : public CProgressSink, public CTransferControl {
public:
    // The octal modes ("%03o") that the server gives new files and folders, as the server probe
    // found them; empty until then. The permission pass leaves an item alone when its mode equals
    // the default of its kind. Set before a pass starts, never while one runs.
    static std::string DefaultFileMode;
    static std::string DefaultFolderMode;

    CFTPThreadPool(bool useServerPermissions, bool permissionsInOneSweep, const ServerCaps& caps,
                   CProgressSink* progress, CTaskListener* listener, CRunLog* runLog,
                   const std::string& baseFolder);
    // Stops and joins a pass still running.
    ~CFTPThreadPool() override;
    CFTPThreadPool(const CFTPThreadPool&) = delete;
    CFTPThreadPool& operator=(const CFTPThreadPool&) = delete;

    // CTransferControl of the workers' clients.
    bool TransferStopRequested() override;
    // The control of the thread that made the pool (its task), which the workers' threads work
    // for as well: their reports pass its gate.
    CTransferControl* GetOwnerControl() const { return owner; }

    // Forwarded to the task's progress sink.
    bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override;
    void Finish() override;
    void Start() override;

    // Set-up by the owner.
    // Walks the opened archive once and queues every entry, its top folder replaced by the base
    // folder; sets the total bytes and the file count.
    void FillQueue(const TargetSettings& target, archive* reader);
    // Queues an entry as FillQueue does (nothing for a name that maps to none).
    static void QueueEntry(CItemList& list, const archive_entry& entry, const std::string& baseFolder,
                           const TargetSettings& target);
    // Takes over a queue filled by QueueEntry elsewhere (read ahead), with its totals, in place of
    // FillQueue's reading.
    void TakeQueue(std::shared_ptr<CItemList> list, int64_t bytes, int files);
    void CopyQueue(FTPQueue& out);
    // The items FillQueue queued, in archive order, shared: the permission pass after the
    // upload goes over the same list instead of a copy of it.
    std::shared_ptr<const CItemList> GetItems() const;
    // The archive, opened again, from which the upload pass reads.
    void SetReader(archive* reader);
    // Where the reader reads from (the installation executable's section), so that files the
    // server holds short can be read again after the pass. Without it they fail the upload.
    void SetArchiveSection(const std::string& path, int position, int size);
    int64_t GetTotalBytes() const { return totalBytes; }
    int GetFileCount() const { return fileCount; }
    void SetTotals(int64_t bytes, int files);
    void SetDeleteProgressSink(CDeleteProgressSink* sink) { deleteSink = sink; }
    void SetChmodProgressSink(CChmodProgressSink* sink) { chmodSink = sink; }
    // The registry's target type of the items of a delete or permission pass (remote by default).
    void SetTargetType(int type) { targetType = type; }
    // Upload pass: a file already on the server in a folder that was there before the run is
    // moved into keptDir (relative to the target's FTP folder, mirroring the file's path) before
    // the package's file is sent, and entered in kept, so a rollback can put it back. Without
    // this nothing is moved.
    // The journal of the target the upload writes to (null: none).
    void SetJournal(CTargetJournal* targetJournal);
    void SetKeeping(CKeptFiles* kept, const std::string& keptDir);
    CKeptFiles* GetKeptFiles() const { return kept; }
    const std::string& GetKeptDir() const { return keptDir; }
    // A link on the server where the package has a folder: kept aside as an original when on,
    // refused (the upload stops and names it) when off. Never written through either way.
    void SetKeepLinksAside(bool on) { keepLinksAside = on; }
    bool GetKeepLinksAside() const { return keepLinksAside; }
    // A folder the run made before the pass (the package folder, say), ending in "/": found on
    // the server, it still was not there before the run.
    void NoteRunFolder(const std::string& path);
    // A folder found on the server that the run did not make.
    void NoteFolderExisted(const std::string& path);
    bool FolderExisted(const std::string& path);
    // The registry holds the path (made by this run, finished or not).
    bool IsRegistered(const std::string& path);

    // Passes; each blocks its caller until the pass has ended.
    // The upload pass over the queue. False when cancelled, when an error was reported, or at once
    // when a pass is running.
    bool Upload(int threadCount, const TargetSettings& target, int targetType, bool emptyFiles, bool deleteFirst);
    // A delete (2) or permission (3) pass over items. Workers that cannot connect (a connection
    // limit, say) leave their items to the others, and each sweep is run again over what is left
    // while any worker gets on with it. True only when every item was dealt with and, for a
    // delete pass, every item is gone: the rest is listed in GetUnremovedPaths (refused, or left
    // because no worker could connect, GetConnectionFailure then saying why). IsStopped tells a
    // cancel apart.
    bool RunPass(int threadCount, const FTPQueue& items, FTPPassMode mode);
    bool RunPass(int threadCount, const std::shared_ptr<const CItemList>& items, FTPPassMode mode);
    // One sweep of a delete or permission pass over the queue.
    void RunWorkers(int threadCount, FTPPassMode mode);
    // Delete pass: the paths that are still on the server after the pass (refused and done).
    std::vector<std::string> GetUnremovedPaths() const;

    // The sweeps of a delete or permission pass, innermost first: files and empty folders in the
    // first, and each folder one sweep after its deepest descendant in the list; queue order
    // within a sweep.
    static std::vector<FTPQueue> PlanSweeps(const FTPQueue& items);
    // The same as positions in items.
    static std::vector<std::vector<size_t>> PlanSweepIndices(const FTPQueue& items);
    // An archive entry's path on the target: its top folder replaced by the base folder (dropped
    // with its "/" when the base folder is empty); a name without "/" stays as it is. A "\\"
    // is a character of a name (the zip reader has turned a DOS host's separators into "/").
    static std::string MapEntryPath(const std::string& entryName, const std::string& baseFolder);
    // Entries and paths of folders end in a separator.
    static bool IsFolderName(const std::string& name);
    // The FTP address of an item's target folder, ending in "/" so the item's path can follow.
    static std::string FolderURL(const FTPQueueItem& item);

    // Control, from the window thread through the task. Pause never blocks: a second pause while
    // the pool is paused (an error report waiting for the window, say) does nothing, and one
    // Resume frees it. Cancel marks the pass failed, stops every worker, wakes every wait (the
    // pause included) and waits until the pass has ended; on a pool that is not running a pass it
    // returns at once, and a pass started afterwards ends at once. Cancel may be called any
    // number of times.
    bool Pause();
    bool Resume();
    void Cancel();
    void SetSpeedHint(int kilobytesPerSecond) { speedHint.store(kilobytesPerSecond); }

    // Used by the workers.
    // position: where the item stands in the pass's list (an item given back has none: -1).
    bool TakeItem(FTPQueueItem& item, int& fileIndex, int64_t* position = nullptr);
    // A delete or permission worker whose connection failed puts its item back at the front of
    // the queue and leaves; serverText is what the server said.
    void GiveBack(FTPQueueItem item, const std::string& serverText);
    // An item of a delete or permission pass was dealt with (done, absent or refused).
    void NoteItemHandled() { itemsHandled.fetch_add(1); }
    // Why no worker could do the rest of the last delete or permission pass ("" when they could).
    std::string GetConnectionFailure() const;
    FolderClaim ClaimFolder(const std::string& path);
    // made: this pass made the folder (its MKD succeeded), so it held nothing else when made.
    void SetFolderDone(const std::string& path, bool made = false);
    // Whether this pass made the folder: a folder in it that no worker has made yet is not there,
    // and need not be looked for before it is made.
    bool MadeThisPass(const std::string& path);
    // The worker that claimed the folder could not make it: it is unclaimed again.
    void ReleaseFolder(const std::string& path);
    // The one listing of a folder (ending in "/", "" for the target's own) found on the server
    // in this pass, taken by the worker that claimed it before it let the others go on: every
    // worker tells from it what stands at a name there. Null when the folder was not listed.
    void SetListing(const std::string& folder, std::shared_ptr<const CFolderListing> listing);
    std::shared_ptr<const CFolderListing> ListingOf(const std::string& folder);
    // Originals are moved aside in runs: the files of one folder that follow each other in the
    // list get their journal lines in one write and their renames in one request, made by the
    // worker that claimed the run. ClaimKeepRun claims up to max files of folder that no worker
    // has claimed, among those that follow position in the list (position's own first); the
    // claimer settles them (SettleKeepRun) whether or not they moved. WaitKeepSettled waits
    // until no run holds the file at position unsettled; false when the pool stopped first.
    std::vector<size_t> ClaimKeepRun(size_t position, const std::string& folder, size_t max);
    void SettleKeepRun(const std::vector<size_t>& run);
    bool WaitKeepSettled(size_t position);
    // The item at a position of the pass's list.
    FTPQueueItem ItemAt(size_t position) const;
    // For the first item of a folder in the list: the path of the first item after it in
    // another folder ("" for any other item, or when none follows soon).
    std::string NextFolderPath(size_t position) const;
    // Waits until another worker has made the folder; false when the pool stopped first.
    bool WaitFolderDone(const std::string& path);
    // The read token. TakeToken waits until every file before fileIndex (its place among the
    // queue's files) has been read, then makes worker index the token holder; false when the pool
    // stopped first. PassToken hands the token to the next file.
    bool TakeToken(int index, int fileIndex);
    // Waits until every file before fileIndex has been read; false when the pool stopped first.
    bool WaitForTurn(int fileIndex);
    void PassToken(int index);
    void StopAll();
    // Advances the archive to its next file entry and returns that entry's stream (null when the
    // archive ended or the entry's data cannot be read).
    archive_stream* NextEntryStream();
    // Discards what is left of the current entry's data.
    void SkipCurrentEntry();
    // Each appends to the target's journal first (when one is set) and enters the path in the
    // registry: the index, -1 for a file the registry has done already, kJournalFailed when the
    // journal could not take the line (then nothing may be made at the path).
    static constexpr int kJournalFailed = -2;
    int JournalFolder(const std::string& path);
    int JournalFile(const std::string& path, int size);
    void JournalDone(int registryIndex);
    // A file's data has been read from the archive (or read past): its bytes join the progress
    // bases. The registry marks it done only once the server accepted it (JournalDone).
    void AddDone(int size, const std::string& path, int registryIndex);
    bool IsDone(const std::string& path);
    // A delete pass removed the path, or found it absent: the registry no longer marks it done.
    void JournalRemoved(const std::string& path);
    void NoteUnremoved(const std::string& path);
    void Log(const std::string& text);
    bool CheckPause();
    bool IsStopped() const { return stopped.load(); }
    bool IsFailed() const { return failed.load(); }
    int GetSpeedHint() const { return speedHint.load(); }
    // The first error of the pool goes to the listener (code 240 for the upload, 241 for the
    // permission pass) and pauses the pool; later ones are only logged by their workers.
    void ReportError(FTPPassMode mode, int result, const std::string& detail, bool offerReport, bool allowRetry);
    void ReportItemDone(int index, FTPPassMode mode, const std::string& path, int size);
    // A worker's transfer was told to stop by the task's own progress sink: treated as a cancel.
    void StopFromTask();
    // The size check of the upload pass: a file is settled once the server accepted it (or an
    // earlier attempt sent it); workers check the folders once the queue is empty.
    void FileSettled(const std::string& path) { sizeCheck.Settled(path); }
    CUploadSizeCheck& GetSizeCheck() { return sizeCheck; }

    // Lost connections. A file whose transfer lost its connection and cannot be sent again from
    // memory (it was streamed from the archive) is sent again after the pass, with the files the
    // size check found short, and checked again; result and reply say why its send failed.
    void SendLater(const std::string& url, const std::string& path, int64_t size);
    // The FTP address of the pass's target folder, ending in "/": where a worker's connection
    // is tried before it takes an item.
    const std::string& GetTargetURL() const { return targetUrl; }
    // A worker that holds no item and was turned away by the server (a 421 for too many
    // connections) leaves the pass, unless it is the last one: true when it is to leave.
    bool RetireWorker();
    // A worker that holds an item and was turned away asks for one connection fewer: the next
    // worker that comes for an item leaves instead (never the last one).
    void AskFewerConnections();
    // At the top of a worker's loop: true when it is to leave for AskFewerConnections.
    bool ShouldRetire();
    // Waits ms milliseconds, or until the pass stops: false then.
    bool Rest(int ms);
    // The pause before the try-th new connection (from 1) after one was lost, or turned away
    // with a 421: a lost connection is made again at once, a server that turns connections away
    // is given time to see off the sessions it still counts. -1 when the tries are used up.
    static int PauseBeforeTry(int tries, bool turnedAway);

    const std::string& GetBaseFolder() const { return baseFolder; }
    bool UsesServerPermissions() const { return useServerPermissions; }
    const ServerCaps& GetServerCaps() const { return serverCaps; }
    bool WasErrorReported();

private:
    bool BeginPass();
    void EndPass();
    bool QueueEmpty();
    // Items left in the queue; under queueLock.
    size_t QueuedLocked() const;
    // Creates count workers of a mode, runs them and joins them.
    void RunThreads(int count, FTPPassMode mode, bool deleteFirst);
    // After the upload pass: sends again the files the size check found short, and checks them
    // again; a file still short fails the upload (reported with its name). False then, or when
    // the pass stopped.
    bool SendShortFilesAgain();
    // Reads the archive again and sends the files of wanted (path -> the finding) once more.
    // Files whose send lost its connection are left in lost (path -> the result) for a later
    // round; false only when the pass stopped or the package cannot be read again.
    bool SendAgain(CTransferClient& client, const std::map<std::string, CUploadSizeCheck::Finding>& wanted,
                   std::map<std::string, std::pair<int, std::string>>& lost);
    // A new connection for the client after a request lost its own (the tries counted by the
    // caller): false when they are used up or the pass stopped.
    bool Reconnect(CTransferClient& client, int result, int& tries, const std::string& what);
    // Checks the folders of files with the size check, each on a fresh connection as often as
    // its connection is lost; false (reported) when a folder could not be listed.
    bool CheckAgain(CTransferClient& client, const std::vector<CUploadSizeCheck::Finding>& files,
                    std::vector<CUploadSizeCheck::Finding>& still);
    CProgressSink* Sink() const { return progress; }

    const bool useServerPermissions;
    const bool permissionsInOneSweep;
    const ServerCaps serverCaps;
    CProgressSink* const progress;
    CTaskListener* const listener;
    CRunLog* const runLog;
    CTargetJournal* journal = nullptr;  // guarded by journalLock
    const std::string baseFolder;
    CTransferControl* const owner;

    std::mutex errorLock;
    bool errorReported = false;

    std::mutex progressLock;
    int64_t passBytes = 0;
    int passItems = 0;
    int itemsDone = 0;
    int64_t bytesDone = 0;

    std::atomic<bool> stopped{false};
    std::atomic<bool> failed{false};

    // A pass is running between BeginPass and EndPass; Cancel waits for its end.
    std::mutex passLock;
    std::condition_variable passEnded;
    bool passRunning = false;
    int cancelsWaiting = 0;  // Cancel calls waiting for the pass to end

    std::mutex pauseLock;
    std::condition_variable pauseChanged;
    bool paused = false;

    // The queue: the items of the list not taken yet, in its order or (in a sweep) in the order
    // of the sweep's indices, after the items given back by workers that could not connect.
    mutable std::mutex queueLock;
    std::shared_ptr<const CItemList> items;
    std::vector<uint32_t> order;
    bool inOrder = false;   // the queue goes through order, not the whole list
    size_t nextItem = 0;    // position in order, or in the list
    std::vector<bool> doneAlso;  // a delete pass's merged paths: done when another of the path is
    std::deque<FTPQueueItem> givenBack;
    std::string connectionFailure;  // guarded by queueLock
    std::atomic<int> itemsHandled{0};
    int nextFileIndex = 0;

    // The file index whose turn it is to read from the archive.
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int readTurn = 0;

    std::mutex folderLock;
    std::condition_variable folderChanged;
    // What the pool knows of a folder, by its number in folderNames: where it stands in this
    // pass (the low bits, reset when a pass starts) and, for the pool's life, whether it was
    // there before the run or the run made it. An upload meets thousands of folders, so their
    // names are paged and a byte each stays in memory.
    enum FolderFlag : uint8_t {
        kUnseenThisPass = 0,
        kThere = 1,
        kBeingMade = 2,
        kMadeThisPass = 3,
        kPassState = 3,
        kExisted = 4,
        kRunFolder = 8,
    };
    // The folder's flags, the folder entered when it is new; under folderLock.
    uint8_t& FlagsOf(const std::string& path);
    // The folder's flags, 0 when it is not known; under folderLock.
    uint8_t FlagsFound(const std::string& path) const;
    CNameTable folderNames;            // guarded by folderLock
    std::vector<uint8_t> folderFlags;  // by folder number; guarded by folderLock

    // The listings of this pass, by folder; guarded by folderLock.
    std::map<std::string, std::shared_ptr<const CFolderListing>> listings;

    // Where each file of the list stands in this pass's keeping: not claimed, claimed by a run,
    // settled.
    enum KeepState : uint8_t { kKeepFree = 0, kKeepClaimed = 1, kKeepSettled = 2 };
    std::mutex keepLock;
    std::condition_variable keepChanged;
    std::vector<uint8_t> keepStates;  // by list position; guarded by keepLock

    CKeptFiles* kept = nullptr;
    std::string keptDir;
    bool keepLinksAside = false;

    std::mutex journalLock;

    std::atomic<int> speedHint{0};

    // The workers of the running pass, made, run and joined by the thread that runs the pass.
    std::vector<std::unique_ptr<CFTPThread>> workers;

    archive* reader = nullptr;
    archive_entry currentEntry{};
    std::string sectionPath;
    int sectionPosition = 0;
    int sectionSize = 0;
    CUploadSizeCheck sizeCheck;
    std::mutex laterLock;
    std::vector<CUploadSizeCheck::Finding> later;  // guarded by laterLock
    std::string targetUrl;
    std::atomic<int> liveWorkers{0};
    std::atomic<int> retireWanted{0};

    TargetSettings target;
    int targetType = -1;
    int64_t totalBytes = 0;
    int fileCount = 0;

    mutable std::mutex unremovedLock;
    std::vector<std::string> unremoved;

    CDeleteProgressSink* deleteSink = nullptr;
    CChmodProgressSink* chmodSink = nullptr;
};
