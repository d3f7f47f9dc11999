#pragma once
// The run's log file and the registry of folders and files the install created, per target.
// The engine owns the one CRunLog of a run; the window thread, the task threads, the FTP upload
// workers and the folder browser threads all write to it, so every record is written whole under
// a lock, and the registry is locked too. The registry is the run's own: held in memory, and
// past a few megabytes in a nameless temporary file (see CPagedStore), never read by another
// run; it hands out its entries as RunLogEntry copies.
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <wx/string.h>

#include "records/FolderKeyIndex.h"
#include "records/NameTable.h"
#include "records/PagedStore.h"
#include "records/TargetSettings.h"

// One created item of the registry.
class RunLogEntry {
public:
    RunLogEntry() = default;
    RunLogEntry(const RunLogEntry&) = default;
    RunLogEntry& operator=(const RunLogEntry&) = default;
    virtual ~RunLogEntry() = default;

    uint8_t done = 0;       // 0 when entered, 1 once the item is complete
    int32_t kind = 0;       // CRunLog::kFolder or CRunLog::kFile
    wxString path;          // remote path (remote target) or whole local path (local target)
    int32_t targetType = 0; // CRunLog::kRemote or CRunLog::kLocal
    int32_t size = 0;       // bytes, 0 for folders
    TargetSettings settings;  // the install target in force when the item was created
};

class CRunLog {
public:
    // Target types and kinds of registry entries.
    static constexpr int kRemote = 1;
    static constexpr int kLocal = 2;
    static constexpr int kFolder = 0;
    static constexpr int kFile = 1;

    // Gives the time that stamps each record; replaceable so tests can fix it.
    using Clock = std::function<std::time_t()>;

    CRunLog();
    // registryMemory: how much of the registry is held in memory before the rest goes to its file.
    explicit CRunLog(size_t registryMemory);
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;
    virtual ~CRunLog();

    // Closes any open file and creates a new one, readable by the user only. Nothing that holds
    // the name already (another run's log, a link, a folder) is removed or written through: the
    // log then takes the first free "<stem>_N<ext>" (N from 2) and its first record says so. The
    // path is UTF-8. True when a file is open; GetPath then gives the name it took.
    bool Open(const char* path);
    bool Open(const wxString& path);

    // One record: "[%Y/%m/%d %H:%M:%S] " (local time) + the text as given, when the text holds
    // anything but white space; otherwise the text alone. The caller ends its lines with "\n".
    // Written whole and flushed; nothing when no file is open. Safe from any thread.
    void Write(const char* text);
    void Write(const std::string& text);
    void Write(const wxString& text);

    // Registry. AddItem appends an entry (not done, a copy of settings, null meaning a default
    // target), logs the path on a line of its own and returns the entry's index.
    int AddItem(int targetType, int kind, const char* path, const TargetSettings* settings, int size);
    int AddItem(int targetType, int kind, const wxString& path, const TargetSettings* settings, int size);
    // UTF-8 bytes (a std::string would otherwise reach the wxString form in the locale's encoding).
    int AddItem(int targetType, int kind, const std::string& path, const TargetSettings* settings, int size);
    // Several AddItem calls in one, for an extraction that enters its files a group at a time:
    // the entries get consecutive indices from the one returned (-1 for none), and their paths
    // go to the log as one record of a line each.
    int AddItems(int targetType, int kind, const std::vector<std::pair<std::string, int>>& pathsAndSizes,
                 const TargetSettings* settings);
    // Marks an index returned by AddItem; an index out of range is ignored.
    void MarkItemDone(int index);
    // True when any entry of that type with exactly that path is done; entries with that path
    // that are not done (a newer retry, say) are passed over.
    bool IsItemDone(int targetType, const wxString& path) const;
    bool IsItemDone(int targetType, const char* path) const;
    bool IsItemDone(int targetType, const std::string& path) const;
    // True when any entry of that type has exactly that path, done or not: the run made it.
    bool HasItem(int targetType, const std::string& path) const;
    // Clears the done flag of every entry of that type with exactly that path: the item was
    // removed from the target (or found absent), so nothing counts it as installed any more.
    void ClearItemDone(int targetType, const wxString& path);
    // Appends copies of the entries of that type, oldest first.
    void GetItems(int targetType, std::vector<RunLogEntry>* out) const;
    // Appends the indices, newest first, of the entries of that type made for another target:
    // remote entries whose FTP folder, host, password, user or port differ, local entries whose
    // local folder differs.
    void FindItemsForOtherTarget(int targetType, const TargetSettings* current, std::vector<int>* out) const;
    bool HasItemsForOtherTarget(int targetType, const TargetSettings* current) const;
    // Erases those entries; indices returned earlier by AddItem are then stale. Always true.
    bool RemoveItemsForOtherTarget(int targetType, const TargetSettings* current);
    size_t GetItemCount() const;

    // Empties out, then appends the whole of this run's log (as UTF-8 text), read through the
    // file the log writes, whatever the path names now. False when no log is open.
    bool ReadAll(wxString* out) const;
    wxString GetPath() const;
    // Copies this run's log (read as ReadAll reads it) to a new private ".txt" file in the
    // temporary folder and opens the copy with the desktop's associated program. False when no
    // log is open or the copy cannot be made.
    bool View() const;

    // Replaces the clock (an empty one restores the system clock).
    void SetClock(Clock clock);

    // The stamp for a time, as Write puts it before a record.
    static std::string FormatStamp(std::time_t when);

private:
    void WriteBytes(const std::string& text);
    // Each text a record of its own, all of them in one write.
    void WriteRecords(const std::string* texts, size_t count);
    bool ReadOwnFile(std::string& bytes) const;
    void FindLocked(int targetType, const TargetSettings& current, std::vector<int>* out) const;

    mutable std::mutex fileLock;   // guards file, path, clock and the stamp below
    FILE* file = nullptr;
    wxString path;
    Clock clock;
    // The stamp of the last record and its second: records come many to a second, and the
    // local time is worked out once for each.
    std::time_t stampTime = -1;
    std::string stamp;

    // The registry is kept compact, since an upload enters every file of the application: one
    // small record per entry, the folder part of each path stored once for all its entries,
    // the rest of the path in a shared byte store, the target settings once per distinct target,
    // and a hash index from type and path to the newest entry of that key, so the checks an
    // upload makes for every file take constant time however many entries there are. Records,
    // names and index are paged: what an upload of any size holds of them in memory is bounded.
    struct StoredItem {
        uint64_t name = 0;           // where the path after its last "/" starts in names
        uint32_t nameLength = 0;
        uint32_t folder = 0;         // number in folders: the path up to and with its last "/"
        uint32_t settings = 0;       // index in settingsTable
        int32_t size = 0;
        int32_t olderSameKey = -1;   // the next older entry with the same type and path
        uint32_t keyDone = 0;        // entries of this key marked done (kept on the newest only)
        uint8_t done = 0;
        uint8_t kind = 0;
        uint8_t targetType = 0;      // 0 for none: what a record that cannot be read back holds
        uint8_t hashTag = 0;         // a byte of the key's hash, to pass over most other keys unread
    };
    struct PathParts {
        std::string_view folder;
        std::string_view name;
    };
    static PathParts SplitPath(std::string_view path);
    static size_t KeyHash(int targetType, uint32_t folder, std::string_view name);
    static uint8_t HashTag(size_t hash) { return static_cast<uint8_t>(hash >> 56); }
    std::string NameOf(const StoredItem& item) const;
    bool HasKey(const StoredItem& item, int targetType, uint32_t folder, uint8_t tag, std::string_view name) const;
    // The entry's path; false when its folder cannot be read back.
    bool PathOf(const StoredItem& item, std::string& path) const;
    // False when the entry's path cannot be read back.
    bool EntryOf(const StoredItem& item, RunLogEntry& entry) const;
    uint32_t InternSettings(const TargetSettings* settings);
    // The newest entry of a key, -1 when there is none.
    int32_t FindEntry(int targetType, uint32_t folder, std::string_view name) const;
    // The newest entry of a type and path, -1 when there is none.
    int32_t FindNewest(int targetType, std::string_view path) const;
    // Puts an entry (the newest of its key) into the index, ahead of the older ones of its key.
    void MakeNewestOfKey(size_t index);
    void RebuildIndexLocked();
    // Enters one item (under itemLock) and gives its index; the caller writes its line.
    int EnterItemLocked(int targetType, int kind, const std::string& utf8, const TargetSettings* settings, int size);
    static bool IsOtherTarget(int entryType, const TargetSettings& made, int targetType, const TargetSettings& current);

    mutable std::mutex itemLock;   // guards everything below
    CPagedArray<StoredItem> entries;
    CNameTable folders;             // the paths up to and with their last "/", by number
    std::vector<TargetSettings> settingsTable;
    CPagedStore names;              // the items' names, one after another
    // One table per folder, so an upload, which goes through its folders in turn, writes to
    // the few tables in memory and not all over one large table.
    mutable CFolderKeyIndex keyIndex;
    mutable std::string nameBuffer; // a name read back to compare
};
