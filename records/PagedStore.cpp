#include "records/PagedStore.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <wx/filename.h>

#include "platform/FileIo.h"
#include "platform/Utf8.h"

namespace {

// Below this many pages in memory a store would go to its file on every other call.
constexpr size_t kFewestSlots = 8;

}  // namespace

CPagedStore::CPagedStore(size_t residentBytes, unsigned char unreadable)
    : maxSlots(std::max(kFewestSlots, residentBytes / kPageSize)), unreadable(unreadable)
{
}

CPagedStore::~CPagedStore()
{
    if (fd >= 0)
        ::close(fd);
}

bool CPagedStore::OpenFile() const
{
    if (fd >= 0)
        return true;
    if (fileFailed)
        return false;
    fd = fileio::MakeNamelessFile(ToUtf8(wxFileName::GetTempDir()), "/paged-store-");
    fileFailed = fd < 0;
    return fd >= 0;
}

bool CPagedStore::WritePage(const Slot& slot) const
{
    if (!OpenFile())
        return false;
    if (!fileio::WriteAt(fd, slot.bytes.get(), kPageSize, static_cast<int64_t>(slot.page * kPageSize))) {
        // A full disk or a file size limit: from now on every page stays in memory.
        fileFailed = true;
        return false;
    }
    spilled = true;
    return true;
}

bool CPagedStore::ReadPage(uint64_t page, unsigned char* into) const
{
    return fileio::ReadAt(fd, into, kPageSize, static_cast<int64_t>(page * kPageSize));
}

size_t CPagedStore::NewSlot() const
{
    slots.emplace_back();
    slots.back().bytes = std::make_unique<unsigned char[]>(kPageSize);
    return slots.size() - 1;
}

size_t CPagedStore::FreeSlot() const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].used)
            return i;
    if (slots.size() < maxSlots || fileFailed)
        return NewSlot();
    size_t oldest = 0;
    for (size_t i = 1; i < slots.size(); ++i)
        if (slots[i].lastUse < slots[oldest].lastUse)
            oldest = i;
    Slot& slot = slots[oldest];
    // A page that cannot be written out stays where it is; the store grows by a slot instead.
    if (slot.dirty && !WritePage(slot))
        return NewSlot();
    slotOfPage[slot.page] = -1;
    slot.used = false;
    slot.dirty = false;
    return oldest;
}

unsigned char* CPagedStore::PageFor(uint64_t page, bool forWrite) const
{
    if (!(lastSlot < slots.size() && slots[lastSlot].used && slots[lastSlot].page == page))
        lastSlot = SlotFor(page);
    Slot& slot = slots[lastSlot];
    slot.lastUse = ++useClock;
    slot.dirty = slot.dirty || forWrite;
    return slot.bytes.get();
}

size_t CPagedStore::SlotFor(uint64_t page) const
{
    const bool isNew = page >= slotOfPage.size();
    if (isNew)
        slotOfPage.resize(page + 1, -1);
    if (slotOfPage[page] < 0) {
        const size_t at = FreeSlot();
        Slot& slot = slots[at];
        slot.page = page;
        slot.used = true;
        // A page past what the file holds is new, and starts as zeros.
        slot.dirty = isNew;
        if (isNew) {
            std::memset(slot.bytes.get(), 0, kPageSize);
        } else if (!ReadPage(page, slot.bytes.get())) {
            // Kept in memory as read from now on, so every later read agrees with this one.
            std::memset(slot.bytes.get(), unreadable, kPageSize);
            slot.dirty = true;
        }
        slotOfPage[page] = static_cast<int32_t>(at);
    }
    return static_cast<size_t>(slotOfPage[page]);
}

uint64_t CPagedStore::Append(const void* data, size_t n)
{
    const uint64_t at = size;
    size += n;
    Write(at, data, n);
    return at;
}

void CPagedStore::Read(uint64_t at, void* out, size_t n) const
{
    auto* to = static_cast<unsigned char*>(out);
    while (n > 0) {
        const uint64_t page = at / kPageSize;
        const size_t offset = static_cast<size_t>(at % kPageSize);
        const size_t part = std::min(n, kPageSize - offset);
        std::memcpy(to, PageFor(page, false) + offset, part);
        to += part;
        at += part;
        n -= part;
    }
}

void CPagedStore::Write(uint64_t at, const void* data, size_t n)
{
    const auto* from = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const uint64_t page = at / kPageSize;
        const size_t offset = static_cast<size_t>(at % kPageSize);
        const size_t part = std::min(n, kPageSize - offset);
        std::memcpy(PageFor(page, true) + offset, from, part);
        from += part;
        at += part;
        n -= part;
    }
}

void CPagedStore::Truncate(uint64_t newSize)
{
    if (newSize >= size)
        return;
    size = newSize;
    // Pages wholly past the end go; the one the end falls in is kept.
    const uint64_t pages = (newSize + kPageSize - 1) / kPageSize;
    for (Slot& slot : slots)
        if (slot.used && slot.page >= pages) {
            slot.used = false;
            slot.dirty = false;
        }
    if (slotOfPage.size() > pages)
        slotOfPage.resize(pages);
}

void CPagedStore::Clear()
{
    size = 0;
    slots.clear();
    slots.shrink_to_fit();
    slotOfPage.clear();
    slotOfPage.shrink_to_fit();
    lastSlot = 0;
}

size_t CPagedStore::ResidentPages() const
{
    return static_cast<size_t>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.used; }));
}
