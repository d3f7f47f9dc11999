#include "upload/ItemList.h"

namespace {
// The list's share of memory: the items of an application of some 25,000 files fit in it whole.
constexpr size_t kListMemory = 2 * 1024 * 1024;
}  // namespace

CItemList::CItemList() : CItemList(kListMemory) {}

// Records take half, texts the other half.
CItemList::CItemList(size_t memory) : records(memory / 2), texts(memory / 2) {}

void CItemList::SetTargetOfAll(const TargetSettings& target)
{
    std::lock_guard<std::mutex> hold(lock);
    targets.assign(1, target);
    for (size_t i = 0; i < records.Size(); ++i) {
        Record r = records.Get(i);
        r.target = 0;
        records.Set(i, r);
    }
}

void CItemList::Add(const FTPQueueItem& item)
{
    std::lock_guard<std::mutex> hold(lock);
    Record r;
    // A mode text is a few octal digits; anything longer is not one and is kept as empty.
    const size_t modeLength = item.mode.size() <= 255 ? item.mode.size() : 0;
    r.text = texts.Append(item.path.data(), item.path.size());
    texts.Append(item.mode.data(), modeLength);
    r.pathLength = static_cast<uint32_t>(item.path.size());
    r.modeLength = static_cast<uint8_t>(modeLength);
    r.size = item.size;
    r.flags = static_cast<uint8_t>((item.custom ? kCustom : 0) | (item.done ? kDone : 0));
    // The items of a pass share their target's record: compared by it, each target is kept once.
    size_t at = targets.size();
    for (size_t i = targets.size(); i-- > 0;) {
        if (&targets[i].Fields() == &item.target.Fields()) {
            at = i;
            break;
        }
        if (targets.size() - i > 4)
            break;  // a list of many targets (a registry's) is not searched whole for each item
    }
    if (at == targets.size())
        targets.push_back(item.target);
    r.target = static_cast<uint32_t>(at);
    records.Push(r);
}

std::shared_ptr<const CItemList> CItemList::FromQueue(const FTPQueue& items)
{
    auto list = std::make_shared<CItemList>();
    for (const FTPQueueItem& item : items)
        list->Add(item);
    return list;
}

CItemList::Record CItemList::RecordOf(size_t index) const
{
    std::lock_guard<std::mutex> hold(lock);
    return records.Get(index);
}

std::string CItemList::TextOf(uint64_t at, size_t length) const
{
    std::string text(length, '\0');
    std::lock_guard<std::mutex> hold(lock);
    texts.Read(at, text.data(), length);
    return text;
}

std::string CItemList::Path(size_t index) const
{
    const Record r = RecordOf(index);
    return TextOf(r.text, r.pathLength);
}

std::string CItemList::Mode(size_t index) const
{
    const Record r = RecordOf(index);
    return TextOf(r.text + r.pathLength, r.modeLength);
}

int32_t CItemList::SizeOf(size_t index) const { return RecordOf(index).size; }

bool CItemList::IsDone(size_t index) const { return (RecordOf(index).flags & kDone) != 0; }

const TargetSettings& CItemList::TargetOf(size_t index) const { return targets[RecordOf(index).target]; }

FTPQueueItem CItemList::Get(size_t index) const
{
    const Record r = RecordOf(index);
    FTPQueueItem item;
    item.target = targets[r.target];
    // The mode text follows the path: both in one read.
    item.path = TextOf(r.text, r.pathLength + size_t(r.modeLength));
    item.mode = item.path.substr(r.pathLength);
    item.path.resize(r.pathLength);
    item.custom = (r.flags & kCustom) != 0;
    item.size = r.size;
    item.done = (r.flags & kDone) != 0;
    return item;
}
