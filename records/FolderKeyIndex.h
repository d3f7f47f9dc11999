#pragma once
// A hash index from keys to the newest of numbered entries, in one small open-addressing table
// per folder. The run log's registry finds the entry of a path through it for every file an
// upload makes. An install goes through its folders one after another, so only the tables of the
// folders in use are held in memory, up to a set amount; the others wait in a paged store (see
// CPagedStore) and come back whole when their folder is used again. The index holds no key: the
// owner tells by callbacks whether an entry holds the key looked for, and gives the hash of an
// entry's key when a table grows. Not locked: the owner serialises every call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "records/PagedStore.h"

class CFolderKeyIndex {
public:
    using Matches = std::function<bool(int32_t entry)>;
    using HashOf = std::function<size_t(int32_t entry)>;

    // memory: how much of the tables and of what is known of each folder is held in memory (a
    // folder in use is held whole however large its table is).
    explicit CFolderKeyIndex(size_t memory);
    CFolderKeyIndex(const CFolderKeyIndex&) = delete;
    CFolderKeyIndex& operator=(const CFolderKeyIndex&) = delete;

    // The newest entry of the key (hash, and the entries matches accepts) in folder; -1 for none.
    int32_t Find(uint32_t folder, size_t hash, const Matches& matches);
    // Makes entry the newest of its key in folder and gives the one it replaces (-1 for none).
    int32_t Put(uint32_t folder, size_t hash, int32_t entry, const Matches& matches, const HashOf& hashOf);
    void Clear();

    // Slots held in memory now (for tests).
    size_t LoadedSlots() const { return loadedSlots; }

private:
    static constexpr uint64_t kNotSaved = UINT64_MAX;
    // What is known of a folder's table, kept in a paged array by folder: a record that cannot
    // be read back reads as a folder without one.
    struct Part {
        uint64_t savedAt = kNotSaved;
        uint32_t savedCapacity = 0;
        uint32_t capacity = 0;       // a power of two, 0 before the folder's first key
        uint32_t count = 0;
    };
    // A table in memory, with its part (which is written back when the table leaves memory).
    struct Table {
        Part part;
        std::vector<int32_t> slots;  // -1 empty
        uint64_t lastUse = 0;
        bool dirty = false;
    };
    // The folder's table, loaded when it is not in memory; null when it has none yet and make is
    // false.
    Table* TableOf(uint32_t folder, bool make);
    // Evicts the least recently used tables other than keep's until need more slots fit.
    void MakeRoom(size_t need, uint32_t keep);
    void Evict(uint32_t folder);
    void Grow(uint32_t folder, Table& table, const HashOf& hashOf);

    const size_t maxSlots;
    CPagedArray<Part> parts;                       // by folder, for the tables not in memory
    std::unordered_map<uint32_t, Table> tables;    // the tables in memory, by folder
    size_t loadedSlots = 0;
    uint64_t useClock = 0;
    CPagedStore saved;                             // the tables not in memory; what cannot be read is empty
};
