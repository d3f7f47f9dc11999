#include "records/FolderKeyIndex.h"

#include <algorithm>

namespace {
constexpr uint32_t kFirstCapacity = 8;
}  // namespace

// The saved tables are read and written whole, a page at a time: a few pages in memory serve.
CFolderKeyIndex::CFolderKeyIndex(size_t memory)
    : maxSlots(std::max<size_t>(kFirstCapacity, memory / sizeof(int32_t))), saved(0, 0xff)
{
}

void CFolderKeyIndex::Clear()
{
    parts.clear();
    parts.shrink_to_fit();
    loadedParts.clear();
    loadedSlots = 0;
    saved.Clear();
}

void CFolderKeyIndex::Evict(uint32_t folder)
{
    Part& p = parts[folder];
    if (p.dirty) {
        // A table that grew since it was saved needs a new place; the old one is left unused.
        if (p.savedAt == kNotSaved || p.savedCapacity != p.capacity) {
            p.savedAt = saved.Append(p.slots.data(), p.slots.size() * sizeof(int32_t));
            p.savedCapacity = p.capacity;
        } else {
            saved.Write(p.savedAt, p.slots.data(), p.slots.size() * sizeof(int32_t));
        }
    }
    loadedSlots -= p.slots.size();
    std::vector<int32_t>().swap(p.slots);
    p.dirty = false;
    loadedParts.erase(std::find(loadedParts.begin(), loadedParts.end(), folder));
}

void CFolderKeyIndex::MakeRoom(size_t need, uint32_t keep)
{
    while (loadedSlots + need > maxSlots) {
        uint32_t oldest = UINT32_MAX;
        for (uint32_t folder : loadedParts)
            if (folder != keep && (oldest == UINT32_MAX || parts[folder].lastUse < parts[oldest].lastUse))
                oldest = folder;
        if (oldest == UINT32_MAX)
            return;
        Evict(oldest);
    }
}

int32_t* CFolderKeyIndex::Load(uint32_t folder)
{
    if (folder >= parts.size())
        parts.resize(static_cast<size_t>(folder) + 1);
    Part& p = parts[folder];
    p.lastUse = ++useClock;
    if (p.capacity == 0)
        return nullptr;
    if (p.slots.empty()) {
        MakeRoom(p.capacity, folder);
        p.slots.resize(p.capacity);
        saved.Read(p.savedAt, p.slots.data(), p.slots.size() * sizeof(int32_t));
        p.dirty = false;
        loadedParts.push_back(folder);
        loadedSlots += p.capacity;
    }
    return p.slots.data();
}

void CFolderKeyIndex::Grow(uint32_t folder, const HashOf& hashOf)
{
    const uint32_t capacity = parts[folder].capacity ? parts[folder].capacity * 2 : kFirstCapacity;
    Load(folder);
    MakeRoom(capacity, folder);
    Part& p = parts[folder];
    std::vector<int32_t> grown(capacity, -1);
    const size_t mask = capacity - 1;
    for (int32_t entry : p.slots) {
        if (entry < 0)
            continue;
        size_t slot = hashOf(entry) & mask;
        while (grown[slot] >= 0)
            slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    if (p.slots.empty())
        loadedParts.push_back(folder);  // the folder's first table
    loadedSlots += capacity - p.slots.size();
    p.slots.swap(grown);
    p.capacity = capacity;
    p.dirty = true;
}

int32_t CFolderKeyIndex::Find(uint32_t folder, size_t hash, const Matches& matches)
{
    if (folder >= parts.size() || parts[folder].count == 0)
        return -1;
    const int32_t* slots = Load(folder);
    const size_t mask = parts[folder].capacity - 1;
    for (size_t slot = hash & mask, probes = 0; probes <= mask; slot = (slot + 1) & mask, ++probes) {
        if (slots[slot] < 0)
            return -1;
        if (matches(slots[slot]))
            return slots[slot];
    }
    return -1;
}

int32_t CFolderKeyIndex::Put(uint32_t folder, size_t hash, int32_t entry, const Matches& matches,
                             const HashOf& hashOf)
{
    Load(folder);
    if ((static_cast<size_t>(parts[folder].count) + 1) * 2 > parts[folder].capacity)
        Grow(folder, hashOf);
    Part& p = parts[folder];
    p.dirty = true;
    const size_t mask = p.capacity - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int32_t at = p.slots[slot];
        if (at < 0) {
            p.slots[slot] = entry;
            ++p.count;
            return -1;
        }
        if (matches(at)) {
            p.slots[slot] = entry;
            return at;
        }
    }
}
