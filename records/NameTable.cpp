#include "records/NameTable.h"

#include <functional>

namespace {
constexpr size_t kFirstSlots = 64;
// A record that cannot be read back reads as all ones: a length no name has. A name that cannot
// be read back reads as zero bytes.
constexpr unsigned char kLostRecord = 0xff;
constexpr uint32_t kLostLength = UINT32_MAX;
}  // namespace

CNameTable::CNameTable(size_t memory) : records(memory / 4, kLostRecord), bytes(memory - memory / 4) {}

uint32_t CNameTable::HashOf(std::string_view name)
{
    const size_t h = std::hash<std::string_view>()(name);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

size_t CNameTable::SlotOf(std::string_view name, uint32_t hash) const
{
    const size_t mask = slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (slots[slot] == 0)
            return slot;
        const Record r = records.Get(slots[slot] - 1);
        if (r.hash != hash || r.length != name.size())
            continue;
        buffer.resize(r.length);
        bytes.Read(r.at, buffer.data(), r.length);
        if (buffer == name)
            return slot;
    }
}

void CNameTable::Grow()
{
    std::vector<uint32_t> grown(slots.empty() ? kFirstSlots : slots.size() * 2, 0);
    const size_t mask = grown.size() - 1;
    // The records are read in order, so a table that outgrew memory is read through once.
    for (size_t id = 0; id < records.Size(); ++id) {
        size_t slot = records.Get(id).hash & mask;
        while (grown[slot] != 0)
            slot = (slot + 1) & mask;
        grown[slot] = static_cast<uint32_t>(id + 1);
    }
    slots.swap(grown);
}

uint32_t CNameTable::Find(std::string_view name) const
{
    if (slots.empty())
        return kNone;
    const uint32_t id = slots[SlotOf(name, HashOf(name))];
    return id == 0 ? kNone : id - 1;
}

uint32_t CNameTable::Intern(std::string_view name)
{
    if ((records.Size() + 1) * 2 > slots.size())
        Grow();
    const uint32_t hash = HashOf(name);
    const size_t slot = SlotOf(name, hash);
    if (slots[slot] != 0)
        return slots[slot] - 1;
    Record r;
    r.at = bytes.Append(name.data(), name.size());
    r.length = static_cast<uint32_t>(name.size());
    r.hash = hash;
    const uint32_t id = static_cast<uint32_t>(records.Size());
    records.Push(r);
    slots[slot] = id + 1;
    return id;
}

bool CNameTable::Name(uint32_t id, std::string& out) const
{
    out.clear();
    if (id >= records.Size())
        return false;
    const Record r = records.Get(id);
    if (r.length == kLostLength || r.at + r.length > bytes.Size())
        return false;
    out.resize(r.length);
    bytes.Read(r.at, out.data(), r.length);
    // A lost page of names reads as zero bytes, which no path holds.
    if (out.find('\0') != std::string::npos) {
        out.clear();
        return false;
    }
    return true;
}

void CNameTable::Clear()
{
    records.Truncate(0);
    bytes.Clear();
    std::vector<uint32_t>().swap(slots);
}
