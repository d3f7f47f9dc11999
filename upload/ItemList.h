#pragma once
// The items of a pool pass, held compactly. An upload queues every entry of the application
// before its first file goes out, and the permission pass after it walks the same items, so an
// application of many files must not cost a full FTPQueueItem (a target, two strings) per entry:
// each item is a small fixed record, its path and mode text sit in blocks of bytes that never
// move, and each distinct target is kept once. The list is filled by one thread and only read
// once it is shared; the upload pool and the engine's permission pass share one list.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "records/TargetSettings.h"
#include "records/TextBlocks.h"
#include "upload/QueueItem.h"

class CItemList {
public:
    CItemList() = default;
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;

    void Add(const FTPQueueItem& item);
    // Gives every item this one target: a list queued before the target was known (read ahead
    // while the user was still in the wizard) takes the run's before it is shared.
    void SetTargetOfAll(const TargetSettings& target);
    static std::shared_ptr<const CItemList> FromQueue(const FTPQueue& items);

    size_t Size() const { return records.size(); }
    bool Empty() const { return records.empty(); }
    // The item as a worker takes it.
    FTPQueueItem Get(size_t index) const;
    // Views into the list's own bytes, valid for the list's life.
    std::string_view Path(size_t index) const;
    std::string_view Mode(size_t index) const;
    int32_t SizeOf(size_t index) const { return records[index].size; }
    bool IsDone(size_t index) const { return (records[index].flags & kDone) != 0; }
    const TargetSettings& TargetOf(size_t index) const { return targets[records[index].target]; }

private:
    static constexpr uint8_t kCustom = 1;
    static constexpr uint8_t kDone = 2;
    struct Record {
        const char* text = nullptr;  // the path, then the mode text
        uint32_t pathLength = 0;
        uint32_t target = 0;         // index in targets
        int32_t size = 0;
        uint8_t modeLength = 0;
        uint8_t flags = 0;
    };
    const char* Store(std::string_view path, std::string_view mode);

    // A deque, not a vector: a large package's list grows without holding two copies at once.
    std::deque<Record> records;
    std::vector<TargetSettings> targets;
    CTextBlocks texts;
};
