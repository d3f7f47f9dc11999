#pragma once
// Bytes that may outgrow what a run should hold in memory: the registry of what an upload made
// holds an entry for every file of the application. They are kept in pages, the most recently
// used of them in memory up to a set amount and the rest in a temporary file of the store's own,
// which has no name (nothing is left behind when the run ends, however it ends) and is readable
// by the user only. When no such file can be made or written (no temporary folder, a full
// disk), the pages simply stay in memory: nothing is lost, the store only grows.
// Not locked: its owner serialises every call, reads included (a read may load a page).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class CPagedStore {
public:
    static constexpr size_t kPageSize = 4096;

    // residentBytes: how much of the store is held in memory before pages go to the file
    // (at least a few pages are always held). unreadable: the byte a page that cannot be read
    // back from the file reads as.
    explicit CPagedStore(size_t residentBytes, unsigned char unreadable = 0);
    CPagedStore(const CPagedStore&) = delete;
    CPagedStore& operator=(const CPagedStore&) = delete;
    ~CPagedStore();

    uint64_t Size() const { return size; }
    // Appends n bytes and gives where they start.
    uint64_t Append(const void* data, size_t n);
    // Copies n bytes from at (at + n within Size()).
    void Read(uint64_t at, void* out, size_t n) const;
    // Overwrites n bytes at at (at + n within Size()).
    void Write(uint64_t at, const void* data, size_t n);
    // Shortens the store to size bytes (no more than Size()).
    void Truncate(uint64_t newSize);
    // Empties the store and gives its memory back; the file, if any, is kept for reuse.
    void Clear();

    // Pages held in memory now, and whether any page went to the file.
    size_t ResidentPages() const;
    bool Spilled() const { return spilled; }

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t page = 0;
        uint64_t lastUse = 0;
        bool dirty = false;
        bool used = false;
    };
    // The page's bytes in memory, loaded (or made, for a page past the end) when it is not.
    unsigned char* PageFor(uint64_t page, bool forWrite) const;
    // The slot holding the page, loaded (or made) when it is not in memory.
    size_t SlotFor(uint64_t page) const;
    // A slot to load a page into: a free one, or the least recently used one, written out first.
    size_t FreeSlot() const;
    size_t NewSlot() const;
    bool WritePage(const Slot& slot) const;
    bool ReadPage(uint64_t page, unsigned char* into) const;
    bool OpenFile() const;

    const size_t maxSlots;
    const unsigned char unreadable;
    uint64_t size = 0;
    mutable std::vector<Slot> slots;
    // For each page of the store: its slot, or -1 when it is in the file only.
    mutable std::vector<int32_t> slotOfPage;
    mutable uint64_t useClock = 0;
    // The slot of the last page asked for: most reads fall in the page of the one before.
    mutable size_t lastSlot = 0;
    mutable int fd = -1;
    mutable bool fileFailed = false;
    mutable bool spilled = false;
};

// An array of plain records over a CPagedStore.
template <typename T>
class CPagedArray {
    static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

public:
    explicit CPagedArray(size_t residentBytes, unsigned char unreadable = 0) : store(residentBytes, unreadable) {}

    size_t Size() const { return static_cast<size_t>(store.Size() / sizeof(T)); }
    bool Empty() const { return store.Size() == 0; }
    T Get(size_t index) const
    {
        T value;
        store.Read(static_cast<uint64_t>(index) * sizeof(T), &value, sizeof(T));
        return value;
    }
    void Set(size_t index, const T& value) { store.Write(static_cast<uint64_t>(index) * sizeof(T), &value, sizeof(T)); }
    void Push(const T& value) { store.Append(&value, sizeof(T)); }
    // Shortens the array to count records.
    void Truncate(size_t count) { store.Truncate(static_cast<uint64_t>(count) * sizeof(T)); }
    const CPagedStore& Store() const { return store; }

private:
    CPagedStore store;
};
