#pragma once
// One worker of an FTP pool pass (CFTPThreadPool): a thread with its own transfer client on a
// kept handle, so it logs in once for the whole pass. Every worker takes its next item from the
// pool's shared queue as soon as it is free; in the upload pass it reads archive data only while
// it holds the read token, which the pool hands to the files in queue order.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "records/ServerCaps.h"
#include "records/TargetSettings.h"
#include "transfer/TransferInterfaces.h"

class archive;
class CFTPThreadPool;
class CFTPUploadReader;
enum class FTPPassMode : int;
class CTransferClient;
struct FTPQueueItem;

class CFTPThread : public CProgressSink {
public:
    CFTPThread(bool useServerPermissions, CFTPThreadPool* pool, const ServerCaps& caps, archive* reader,
               int index, const std::string& baseFolder, FTPPassMode mode, bool deleteFirst);
    ~CFTPThread() override;
    CFTPThread(const CFTPThread&) = delete;
    CFTPThread& operator=(const CFTPThread&) = delete;

    // Starts the thread; Wait joins it. The pool joins every worker it ran before deleting it.
    bool Run();
    void Wait();

    // The worker's body: opens the kept handle, runs the loop of its mode, closes the handle.
    int Entry();

    // Progress of this worker's own transfers. Stops the transfer when the pool is stopped, waits
    // while it is paused, and forwards the report only while this worker holds the read token,
    // so the window sees the file being read from the archive.
    bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override;
    void Finish() override;
    void Start() override;

    // Delete pass and permission pass loops over the pool's shared queue.
    void DeleteItems(CTransferClient& client);
    bool ChangePermissions(CTransferClient& client);

    // Set while this worker holds the read token: its progress is forwarded only then.
    void SetTokenHolder(bool holds) { tokenHolder.store(holds); }

    // Bytes per archive read for a measured rate in kilobytes per second (0: none yet, read as
    // fast).
    static int ReadSizeForSpeed(int kilobytesPerSecond);

private:
    void UploadLoop(CTransferClient& client);
    // The end of the upload loop: checks folders of the size check until none is left.
    void CheckFolders(CTransferClient& client);
    // Makes the missing parent folders of path (every prefix ending in "/"). False after an
    // error (reported) or when the pool stopped. A level is looked for in the one listing of its
    // parent (taken by the worker that found the parent there): it is never entered to see
    // whether it is a folder, since a link on the server would be followed. A link where the
    // package has a folder is kept aside as an original and the folder made anew when the pool
    // says so (CFTPThreadPool::SetKeepLinksAside), else it stops the upload, named.
    // forKept: the levels hold kept files of target and are entered in their record instead; a
    // link among them always stops the upload.
    bool MakeFolders(CTransferClient& client, const std::string& url, const std::string& path,
                     const TargetSettings& target, bool forKept = false);
    // What stands at name in folder (ending in "/", "" for the target's own), from the folder's
    // listing; the target's own folder is listed once, by the worker that claims it first. False
    // when that listing could not be had (reported).
    bool ShownAt(CTransferClient& client, const std::string& url, const std::string& folder, const std::string& name,
                 int& kind, std::string* linkTarget);
    // Lists a folder found on the server, for the pool; false when it could not be listed
    // (reported).
    bool ListFolder(CTransferClient& client, const std::string& url, const std::string& folder);
    // A level found on the server as a folder: entered as one that was there before, listed,
    // and marked done. False (the level released) when it could not be listed.
    bool TakeExistingFolder(CTransferClient& client, const std::string& url, const std::string& prefix,
                            bool forKept);
    // A level the upload cannot make: reported with the reason, nothing made.
    void ReportFolderRefused(const std::string& prefix, const std::string& why);
    // Moves a file that was on the server before the run out of the package file's way (see
    // CFTPThreadPool::SetKeeping). False when the worker must end: the file is there and could
    // not be moved (reported), or the pool stopped. A file the folder's listing does not show
    // needs nothing; one it shows is moved with its neighbours in the list (KeepRun).
    // position: the item's place in the pass's list (-1: none, moved alone).
    bool KeepExistingFile(CTransferClient& client, const std::string& url, const FTPQueueItem& item,
                          int64_t position);
    // Moves aside, in one request, the files shown in their folder's listing among a run of the
    // folder's files claimed from position on; their journal lines go first, in one write. A file
    // whose rename was not answered stays entered and unsettled, for its own worker to settle.
    bool KeepRun(CTransferClient& client, const std::string& url, const std::string& folder, size_t position);
    // Moves one original aside (or settles an entry an attempt cut off): a file, or a link where
    // the package has a folder.
    bool KeepOne(CTransferClient& client, const std::string& url, const FTPQueueItem& item);
    // After a rename of path to keptPath that failed with result (the request rename, sent to
    // renameUrl): the names on the server say whether it moved, was not there, or was refused
    // (reported); a rename cut off before the server made it is made once more. False when the
    // worker must end.
    bool SettleRename(CTransferClient& client, const std::string& url, const std::string& path,
                      const std::string& keptPath, const std::string& renameUrl,
                      const std::vector<std::string>& rename, int result);
    // A file the registry marks done: its data is read past in the archive stream.
    bool SkipDoneFile(const FTPQueueItem& item, int fileIndex);
    // Returns false when the worker must end.
    bool UploadFile(CTransferClient& client, const std::string& url, const FTPQueueItem& item, int fileIndex,
                    bool large, int64_t position);
    // The journal of the target could not take a line: nothing is made at path.
    void ReportJournalFailure(const std::string& path);

    // The worker's connection. Connect makes sure the kept handle has a working session before
    // the worker takes an item (or goes on with one, holdsItem): a session the server turns
    // away with a 421 is tried again after growing pauses, and a worker holding nothing leaves
    // instead while others are connected, so the pass goes on with the connections the server
    // allows. A session that could not be had for another reason is left to the item's own
    // requests, which report it.
    enum class Link { Up, Retired, Failed, Stopped };
    Link Connect(CTransferClient& client, bool holdsItem);
    // After a request whose connection was lost: a new connection, after a pause, so the
    // request can be made again. False when the result is not a lost connection, when tries
    // (counted by the caller, per request) are used up, or when the pool stopped; the client
    // then holds the failure to report.
    bool Recover(CTransferClient& client, int result, int& tries, const char* step, const std::string& path);
    // A request made again on a fresh connection as long as its connection is what failed.
    template <typename Request>
    int Retrying(CTransferClient& client, const char* step, const std::string& path, Request request);
    // 1 when the server has the name, 0 when it refuses RNFR with a final reply (nothing there),
    // -1 when it cannot be told (no connection). The pending rename is dropped at the next
    // command.
    int NameState(CTransferClient& client, const std::string& url, const std::string& path);
    // A file that cannot be sent again from memory lost its connection: its data is read past in
    // its turn and it is sent again after the pass, from the archive read once more.
    bool SendLater(CTransferClient& client, const std::string& url, const FTPQueueItem& item,
                   CFTPUploadReader& source, int result);
    // What a failed request left on the client, taken before a later request replaces it.
    struct TransferFailure {
        std::string reply;       // CTransferClient::GetLastReply
        std::string resultText;  // CTransferClient::GetResultText
        int responseCode = 0;
    };
    static TransferFailure FailureOf(const CTransferClient& client);
    void ReportTransferError(CTransferClient& client, const char* step, const std::string& path, int result,
                             bool withResponseCode);
    void ReportTransferError(const TransferFailure& failure, const char* step, const std::string& path, int result,
                             bool withResponseCode);

    const int index;
    const std::string baseFolder;
    CFTPThreadPool* const pool;
    archive* const reader;
    std::atomic<bool> tokenHolder{false};
    const FTPPassMode mode;
    const bool deleteFirst;
    const bool useServerPermissions;
    const ServerCaps serverCaps;
    std::thread thread;
    // This worker's kept connection has answered a request since it was made.
    bool connected = false;
    // MakeFolders is making the folders of a file further on: a level another worker is making
    // is left to it rather than waited for.
    bool lookingAhead = false;
};
