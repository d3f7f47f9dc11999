#pragma once
// The items of a pool pass, held compactly. An upload queues every entry of the application
// before its first file goes out, and the permission pass after it walks the same items, so an
// application of many files must not cost a full FTPQueueItem (a target, two strings) per entry:
// each item is a small fixed record, its path and mode text sit in a byte store, and each
// distinct target is kept once. Records and texts are paged stores: past their share of memory
// they go to a nameless temporary file of the list's own, so an application of any size costs
// the same memory. The list is filled by one thread and only read once it is shared; the upload
// pool and the engine's permission pass share one list, and its readers may be on any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/PagedStore.h"
#include "records/TargetSettings.h"
#include "upload/QueueItem.h"

class CItemList {
public:
    CItemList();
    // memory: how much of the list is held in memory before the rest goes to its file.
    explicit CItemList(size_t memory);
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;

    void Add(const FTPQueueItem& item);
    // Gives every item this one target: a list queued before the target was known (read ahead
    // while the user was still in the wizard) takes the run's before it is shared.
    void SetTargetOfAll(const TargetSettings& target);
    static std::shared_ptr<const CItemList> FromQueue(const FTPQueue& items);

    size_t Size() const { return records.Size(); }
    bool Empty() const { return records.Empty(); }
    // The item as a worker takes it.
    FTPQueueItem Get(size_t index) const;
    std::string Path(size_t index) const;
    std::string Mode(size_t index) const;
    int32_t SizeOf(size_t index) const;
    bool IsDone(size_t index) const;
    const TargetSettings& TargetOf(size_t index) const;

private:
    static constexpr uint8_t kCustom = 1;
    static constexpr uint8_t kDone = 2;
    struct Record {
        uint64_t text = 0;           // where the path starts in texts; the mode text follows it
        uint32_t pathLength = 0;
        uint32_t target = 0;         // index in targets
        int32_t size = 0;
        uint8_t modeLength = 0;
        uint8_t flags = 0;
    };
    Record RecordOf(size_t index) const;
    std::string TextOf(uint64_t at, size_t length) const;

    // Reads load pages: every read of the stores is made under it.
    mutable std::mutex lock;
    CPagedArray<Record> records;
    CPagedStore texts;
    std::vector<TargetSettings> targets;
};
