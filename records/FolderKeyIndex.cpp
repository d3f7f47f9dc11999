#include "records/FolderKeyIndex.h"

#include <algorithm>

namespace {
constexpr uint32_t kFirstCapacity = 8;
}  // namespace

// The tables' slots take seven eighths, the folders' parts the rest. The saved tables are read
// and written whole, a page at a time: a few pages in memory serve.
CFolderKeyIndex::CFolderKeyIndex(size_t memory)
    : maxSlots(std::max<size_t>(kFirstCapacity, memory / 8 * 7 / sizeof(int32_t))), parts(memory / 8),
      saved(0, 0xff)
{
}

void CFolderKeyIndex::Clear()
{
    tables.clear();
    parts.Truncate(0);
    loadedSlots = 0;
    saved.Clear();
}

void CFolderKeyIndex::Evict(uint32_t folder)
{
    Table& t = tables.at(folder);
    Part& p = t.part;
    if (t.dirty) {
        // A table that grew since it was saved needs a new place; the old one is left unused.
        if (p.savedAt == kNotSaved || p.savedCapacity != p.capacity) {
            p.savedAt = saved.Append(t.slots.data(), t.slots.size() * sizeof(int32_t));
            p.savedCapacity = p.capacity;
        } else {
            saved.Write(p.savedAt, t.slots.data(), t.slots.size() * sizeof(int32_t));
        }
    }
    while (parts.Size() <= folder)
        parts.Push(Part());
    parts.Set(folder, p);
    loadedSlots -= t.slots.size();
    tables.erase(folder);
}

void CFolderKeyIndex::MakeRoom(size_t need, uint32_t keep)
{
    if (loadedSlots + need <= maxSlots)
        return;
    // The least recently used tables go together, down to three quarters of the share: one look
    // over the tables in memory serves many folders to come, where evicting one table at a time
    // looked over them all for every folder an upload goes on to.
    std::vector<std::pair<uint64_t, uint32_t>> byUse;
    byUse.reserve(tables.size());
    for (const auto& [folder, t] : tables)
        if (folder != keep)
            byUse.emplace_back(t.lastUse, folder);
    std::sort(byUse.begin(), byUse.end());
    const size_t target = maxSlots - maxSlots / 4;
    for (const auto& [lastUse, folder] : byUse) {
        if (loadedSlots + need <= target)
            break;
        Evict(folder);
    }
}

CFolderKeyIndex::Table* CFolderKeyIndex::TableOf(uint32_t folder, bool make)
{
    if (const auto found = tables.find(folder); found != tables.end()) {
        found->second.lastUse = ++useClock;
        return &found->second;
    }
    const Part p = folder < parts.Size() ? parts.Get(folder) : Part();
    if (p.capacity == 0 && !make)
        return nullptr;
    MakeRoom(p.capacity, folder);
    Table& t = tables[folder];
    t.part = p;
    t.lastUse = ++useClock;
    if (p.capacity != 0) {
        t.slots.resize(p.capacity);
        saved.Read(p.savedAt, t.slots.data(), t.slots.size() * sizeof(int32_t));
        loadedSlots += p.capacity;
    }
    return &t;
}

void CFolderKeyIndex::Grow(uint32_t folder, Table& t, const HashOf& hashOf)
{
    const uint32_t capacity = t.part.capacity ? t.part.capacity * 2 : kFirstCapacity;
    MakeRoom(capacity - t.slots.size(), folder);
    std::vector<int32_t> grown(capacity, -1);
    const size_t mask = capacity - 1;
    for (int32_t entry : t.slots) {
        if (entry < 0)
            continue;
        size_t slot = hashOf(entry) & mask;
        while (grown[slot] >= 0)
            slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    loadedSlots += capacity - t.slots.size();
    t.slots.swap(grown);
    t.part.capacity = capacity;
    t.dirty = true;
}

int32_t CFolderKeyIndex::Find(uint32_t folder, size_t hash, const Matches& matches)
{
    const Table* t = TableOf(folder, false);
    if (!t || t->part.count == 0)
        return -1;
    const size_t mask = t->part.capacity - 1;
    for (size_t slot = hash & mask, probes = 0; probes <= mask; slot = (slot + 1) & mask, ++probes) {
        if (t->slots[slot] < 0)
            return -1;
        if (matches(t->slots[slot]))
            return t->slots[slot];
    }
    return -1;
}

int32_t CFolderKeyIndex::Put(uint32_t folder, size_t hash, int32_t entry, const Matches& matches,
                             const HashOf& hashOf)
{
    Table& t = *TableOf(folder, true);
    if ((static_cast<size_t>(t.part.count) + 1) * 2 > t.part.capacity)
        Grow(folder, t, hashOf);
    t.dirty = true;
    const size_t mask = t.part.capacity - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int32_t at = t.slots[slot];
        if (at < 0) {
            t.slots[slot] = entry;
            ++t.part.count;
            return -1;
        }
        if (matches(at)) {
            t.slots[slot] = entry;
            return at;
        }
    }
}
