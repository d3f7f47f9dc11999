#pragma once
// What makes an upload pass count as done only when the server holds every byte. A data
// connection can end early and cleanly (the server sees the end of the data at some byte), and
// the server then keeps a short file and still answers 226, so a file the server accepted may
// not be whole. The check keeps, per folder, the files the pass puts there and the bytes sent
// for each; once every file of a folder has been sent, one listing of the folder shows what the
// server holds. The upload pool fills it before its workers start, the workers report each file
// sent and check the folders once the queue is empty, and the pool sends again what came out
// short.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/NameTable.h"
#include "records/PagedStore.h"

class CItemList;
class CTransferClient;

class CUploadSizeCheck {
public:
    // One folder to check.
    struct Folder {
        std::string url;   // the FTP address of the target folder, ending in "/" (it holds the login)
        std::string path;  // the folder below it: "" or a path ending in "/" ("shop/a/")
        std::vector<std::pair<std::string, int64_t>> files;  // name in the folder, bytes sent
    };
    // A file the server does not hold whole.
    struct Finding {
        std::string url;   // as in Folder
        std::string path;  // below the target folder
        int64_t sent = 0;
        int64_t held = -1;  // bytes on the server; -1 when it is not there at all
    };
    using LogLine = std::function<void(const std::string&)>;

    // Forgets everything: a new pass of the files of items starts.
    void Clear(std::shared_ptr<const CItemList> items = nullptr);
    // A file of the pass: the item at index in the pass's list (its path below the target folder
    // at url). A later file of the same path replaces the earlier one, as it does on the server.
    // All files are given before any is sent, in the list's order.
    void Expect(const std::string& url, std::string_view path, uint32_t index);
    // The server accepted the file, or an earlier attempt had sent it.
    void Settled(const std::string& path);
    // The next folder whose files have all been sent; waits while the files of the folders left
    // are still on their way. False once every folder has been taken, or when stopped.
    bool TakeFolder(Folder& out);
    // Ends every wait of TakeFolder.
    void Stop();
    void AddFindings(const std::vector<Finding>& found);
    std::vector<Finding> TakeFindings();
    // Folders and files checked so far.
    int FoldersChecked() const { return foldersChecked.load(); }
    int FilesChecked() const { return filesChecked.load(); }

    // Lists the folder once and compares what the server holds with what was sent. A file the
    // listing does not show with a size (a server that hides dot files, a name it writes
    // otherwise) is asked for by SIZE; a file whose size the server cannot tell at all is taken
    // as whole and logged. Empty when everything is whole (or the pass was stopped). looked,
    // when given, says whether the folder was looked at: false when the connection was lost
    // before every file was seen (nothing is found then, and the folder must be checked again
    // on a new connection) or the pass stopped.
    std::vector<Finding> Check(CTransferClient& client, const Folder& folder, const LogLine& log,
                               bool* looked = nullptr);
    // The folders of a set of files, for checking them again.
    static std::vector<Folder> FoldersOf(const std::vector<Finding>& files);
    // "shop/a/" of "shop/a/b.php", "" of "b.php": a part of path.
    static std::string_view FolderOf(std::string_view path);

private:
    static constexpr size_t kFolderMemory = 128 * 1024;
    static constexpr size_t kRunMemory = 64 * 1024;
    // A folder's files, as runs of consecutive items of the list (an archive names a folder's
    // files together, so most folders have few runs): nothing is held for each file, and of
    // each folder only this record in memory, however many files and folders the upload has.
    // A path may be in it twice until it is taken.
    struct Pending {
        uint32_t url = 0;       // index in urls
        int32_t unsent = 0;
        uint32_t firstRun = 0;  // in runs
        uint32_t lastRun = 0;
    };
    struct Run {
        uint32_t first = 0;     // item
        uint32_t count = 0;
        uint32_t next = 0;      // the folder's next run, kNoRun after its last
    };
    static constexpr uint32_t kNoRun = UINT32_MAX;
    // The folder's files, read back from the list.
    void FilesOf(const Pending& folder, Folder& out) const;
    // The size the server gives by SIZE: true when it told (held -1: no such file).
    bool AskSize(CTransferClient& client, const std::string& url, const std::string& name, int64_t& held);

    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<const CItemList> items;
    std::vector<std::string> urls;
    CNameTable folderNames{kFolderMemory};  // the folders' paths, by number
    std::vector<Pending> folders;           // by folder number
    CPagedArray<Run> runs{kRunMemory, 0xff};  // a run that cannot be read back ends its folder
    std::deque<uint32_t> ready;             // folders whose files have all been sent
    size_t untaken = 0;
    bool stopped = false;
    std::vector<Finding> findings;

    // The server takes "LIST -a" for a name: folders are listed without it.
    std::atomic<bool> plainListing{false};
    std::atomic<int> foldersChecked{0};
    std::atomic<int> filesChecked{0};
};
