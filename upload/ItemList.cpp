#include "upload/ItemList.h"

#include <algorithm>
#include <cstring>

void CItemList::SetTargetOfAll(const TargetSettings& target)
{
    targets.assign(1, target);
    for (Record& r : records)
        r.target = 0;
}

void CItemList::Add(const FTPQueueItem& item)
{
    Record r;
    // A mode text is a few octal digits; anything longer is not one and is kept as empty.
    const std::string_view mode = item.mode.size() <= 255 ? std::string_view(item.mode) : std::string_view();
    r.text = Store(item.path, mode);
    r.pathLength = static_cast<uint32_t>(item.path.size());
    r.modeLength = static_cast<uint8_t>(mode.size());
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
    records.push_back(r);
}

std::shared_ptr<const CItemList> CItemList::FromQueue(const FTPQueue& items)
{
    auto list = std::make_shared<CItemList>();
    for (const FTPQueueItem& item : items)
        list->Add(item);
    return list;
}

const char* CItemList::Store(std::string_view path, std::string_view mode) { return texts.Store(path, mode); }

std::string_view CItemList::Path(size_t index) const
{
    const Record& r = records[index];
    return std::string_view(r.text, r.pathLength);
}

std::string_view CItemList::Mode(size_t index) const
{
    const Record& r = records[index];
    return std::string_view(r.text + r.pathLength, r.modeLength);
}

FTPQueueItem CItemList::Get(size_t index) const
{
    const Record& r = records[index];
    FTPQueueItem item;
    item.target = targets[r.target];
    item.path.assign(r.text, r.pathLength);
    item.mode.assign(r.text + r.pathLength, r.modeLength);
    item.custom = (r.flags & kCustom) != 0;
    item.size = r.size;
    item.done = (r.flags & kDone) != 0;
    return item;
}
