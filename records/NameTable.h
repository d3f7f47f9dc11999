#pragma once
// Names given numbers 0, 1, 2, ... in the order they are first met: the folders of an upload,
// which the registry, the pool and the size check look up for every file. The names and their
// records live in paged stores (see CPagedStore); in memory stays only the hash table of their
// numbers, a few bytes per name. Not locked: the owner serialises every call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/PagedStore.h"

class CNameTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // memory: how much of the names and their records is held in memory.
    explicit CNameTable(size_t memory);
    CNameTable(const CNameTable&) = delete;
    CNameTable& operator=(const CNameTable&) = delete;

    // The name's number, given it now when the name is new.
    uint32_t Intern(std::string_view name);
    // The name's number, kNone when it has none.
    uint32_t Find(std::string_view name) const;
    // The name of a number given out; false when it cannot be read back (its page was lost).
    // Names hold no zero byte (they are paths).
    bool Name(uint32_t id, std::string& out) const;
    size_t Size() const { return records.Size(); }
    void Clear();

private:
    struct Record {
        uint64_t at = 0;        // where the name starts in bytes
        uint32_t length = 0;
        uint32_t hash = 0;
    };
    static uint32_t HashOf(std::string_view name);
    // The slot holding the name, or the empty slot where it would go.
    size_t SlotOf(std::string_view name, uint32_t hash) const;
    void Grow();

    CPagedArray<Record> records;   // by number; a lost page reads as a record of no name
    CPagedStore bytes;
    std::vector<uint32_t> slots;   // number + 1, 0 for an empty slot; a power of two in size
    mutable std::string buffer;    // a name read back to compare
};
