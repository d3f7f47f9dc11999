// Item-store reader: the bytes as a store file; every item of the tree is visited and every
// block it refers to is read. An index the reader takes as whole names no block outside the
// store (before the index), and no block reads as more than its stated size.
#include "fuzz/Fuzz.h"
#include "package/ItemStore.h"
#include "package/ItemStoreBytes.h"

#include <cstdlib>
#include <optional>

using namespace storebytes;

namespace {

// indexOffset: where the index starts when the reader took it as whole, else -1.
void Visit(ItemStore& store, const StoreItem& item, int depth, int64_t indexOffset)
{
    const ItemValue& v = item.value;
    (void)v.GetNumber();
    (void)v.GetText();
    if (v.GetType() == ItemValue::kBlob) {
        const BlobRef ref = v.GetBlobRef();
        if (indexOffset >= 0 && ref.size > 0 &&
            (ref.offset < 0 || ref.storedSize < 0 || static_cast<int64_t>(ref.offset) + ref.storedSize > indexOffset))
            std::abort();
        const std::optional<std::string> bytes = store.ReadBlob(ref);
        if (bytes && static_cast<int64_t>(bytes->size()) > ref.size)
            std::abort();
    }
    for (const StoreItem& child : item.children)
        Visit(store, child, depth + 1, indexOffset);
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string packed = Deflate("zlib block content");
    const std::string blocks = "stored" + packed;
    const std::string items = Head(1000, 4) + Text("Name") + Head(1, 1) + U8(0xff) + Head(2, 2) + U16(0x8000) +
                              Head(3, 3) + U32(7) + Head(4, 0x85, 1) + BlobValue(0, 6, 6) + Head(0, 4) + Text("c") +
                              Head(5, 0x25) + BlobValue(6, static_cast<uint32_t>(packed.size()), 18) + Head(6, 0x07);
    return {File(blocks, 7, items), File("", 0, ""), File("", -1, "")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput(data, size, "store");
    ItemStore store(nullptr, ItemStore::kRead);
    if (store.Open(path.c_str())) {
        int64_t indexOffset = -1;
        if (store.IndexProblem().empty()) {
            if (size < 4)
                std::abort();
            indexOffset = static_cast<int64_t>(data[size - 4]) | (static_cast<int64_t>(data[size - 3]) << 8) |
                          (static_cast<int64_t>(data[size - 2]) << 16) | (static_cast<int64_t>(data[size - 1]) << 24);
        }
        for (const StoreItem& item : store.GetItems())
            Visit(store, item, 0, indexOffset);
        (void)store.get_item(1000).get_item(1);
        (void)store.get_value(5);
    }
    store.Close();
    return 0;
}
