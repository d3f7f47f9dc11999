/*
 * Keeps a tree of keyed, typed items and stores it as data blocks, then an index, then the index's
 * offset in the last four bytes of the file. LoadIndex follows that offset and parses the index
 * recursively with ReadItem; ReadBlob then fetches blocks by the references the items hold. For
 * writing, the items are changed in memory and WriteIndex puts the index at the file's current
 * position, so the blocks have to be in the file before it. StoreItem::Write and ReadItem both
 * spell out the item layout and must change together.
 */
#include "package/ItemStore.h"

#include "package/Inflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Values

ItemValue ItemValue::U8(uint8_t value)
{
    ItemValue v;
    v.type = kU8;
    v.number = value;
    return v;
}

ItemValue ItemValue::U16(uint16_t value)
{
    ItemValue v;
    v.type = kU16;
    v.number = value;
    return v;
}

ItemValue ItemValue::U32(uint32_t value)
{
    ItemValue v;
    v.type = kU32;
    v.number = value;
    return v;
}

ItemValue ItemValue::Text(std::string bytes)
{
    ItemValue v;
    v.type = kText;
    v.text = std::move(bytes);
    return v;
}

ItemValue ItemValue::Blob(const BlobRef& ref)
{
    ItemValue v;
    v.type = kBlob;
    v.blob = ref;
    // The type byte has two bits for the method, so a larger value could not be written back.
    v.blob.method &= 3;
    return v;
}

// Reads the stored bits as signed at the type's own width: U8(200) gives -56 and U16(65535) gives
// -1. Write casts the result back to the same width, which restores the original bits. Types that
// are not numbers give 0.
int32_t ItemValue::GetNumber() const
{
    switch (type) {
    case kU8: return static_cast<int8_t>(static_cast<uint8_t>(number));
    case kU16: return static_cast<int16_t>(static_cast<uint16_t>(number));
    case kU32: return static_cast<int32_t>(number);
    default: return 0;
    }
}

std::string ItemValue::GetText() const
{
    if (type != kText)
        return std::string();
    return std::string(text.c_str());  // up to the first NUL
}

BlobRef ItemValue::GetBlobRef() const
{
    if (type != kBlob)
        return BlobRef();
    return blob;
}

// ---------------------------------------------------------------------------------------------
// Items

static const StoreItem& EmptyChildItem()
{
    // One shared object, so the lookups can return a reference that outlives the call.
    static const StoreItem empty;
    return empty;
}

static const ItemValue& EmptyChildValue()
{
    static const ItemValue empty;
    return empty;
}

// Searches in list order, so with duplicate keys the first one wins. The pointer goes into the
// vector and is good only until the list changes.
static const StoreItem* FindFirst(const std::vector<StoreItem>& list, uint32_t key)
{
    for (const StoreItem& item : list)
        if (item.key == key)
            return &item;
    return nullptr;
}

// An item without children answers with the empty item even when throwIfMissing is set; the flag
// counts only when there are children to search. What is thrown is a string literal, so a handler
// has to catch const char*.
const StoreItem& StoreItem::get_item(uint32_t itemKey, bool throwIfMissing) const
{
    if (children.empty())
        return EmptyChildItem();
    if (const StoreItem* found = FindFirst(children, itemKey))
        return *found;
    if (throwIfMissing)
        throw "get_item:: not found";
    return EmptyChildItem();
}

const ItemValue& StoreItem::get_value(uint32_t itemKey, bool throwIfMissing) const
{
    if (children.empty())
        return EmptyChildValue();
    if (const StoreItem* found = FindFirst(children, itemKey))
        return found->value;
    if (throwIfMissing)
        throw "get_value:: not found";
    return EmptyChildValue();
}

// Stores a copy and returns a reference to that copy, which may dangle after the next AddChild,
// when the vector grows.
StoreItem& StoreItem::AddChild(const StoreItem& child)
{
    children.push_back(child);
    return children.back();
}

// ---------------------------------------------------------------------------------------------
// Writing primitives (little-endian)

static bool WriteBytes(FILE* file, const void* data, size_t len)
{
    // Zero bytes succeed even without a file; anything longer needs one, and a short write counts
    // as failure.
    return len == 0 || (file && std::fwrite(data, 1, len, file) == len);
}

static bool WriteU8(FILE* file, uint8_t value) { return WriteBytes(file, &value, 1); }

static bool WriteU16(FILE* file, uint16_t value)
{
    // The shifts fix the byte order whatever the machine's own is: 0x1234 goes out as 34 12.
    const unsigned char b[2] = {static_cast<unsigned char>(value),
                                static_cast<unsigned char>(value >> 8)};
    return WriteBytes(file, b, 2);
}

static bool WriteU32(FILE* file, uint32_t value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value),
                                static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 24)};
    return WriteBytes(file, b, 4);
}

static bool WriteText(FILE* file, const std::string& text)
{
    // The length field has 32 bits; a longer text is refused before any of it is written.
    if (text.size() > UINT32_MAX)
        return false;
    return WriteU32(file, static_cast<uint32_t>(text.size())) &&
           WriteBytes(file, text.data(), text.size());
}

// An item is its key (4 bytes), the type byte, a child count (2 bytes, only with children), the
// value, then the children in the same form. A kU32 item without children takes 4 + 1 + 4 = 9
// bytes. On false, part of the item may already be in the file.
bool StoreItem::Write(FILE* file) const
{
    // ReadItem takes the count as a signed 16-bit number: 32768 would come back as -32768 and read
    // as no children.
    if (children.size() > static_cast<size_t>(INT16_MAX))
        return false;
    const int type = value.GetType();
    // Bits 0 to 4 hold the type, bits 5 and 6 a blob's method, and bit 7 says that a child count
    // follows. A blob of method 1 with children gets 0xA0 on top of its type.
    uint8_t typeByte = static_cast<uint8_t>(type & 0x1F);
    if (type == ItemValue::kBlob)
        typeByte |= static_cast<uint8_t>((value.GetBlobRef().method & 3) << 5);
    if (!children.empty())
        typeByte |= 0x80;
    if (!WriteU32(file, key) || !WriteU8(file, typeByte))
        return false;
    if (!children.empty() && !WriteU16(file, static_cast<uint16_t>(children.size())))
        return false;
    bool ok = true;
    switch (type) {
    case ItemValue::kU8: ok = WriteU8(file, static_cast<uint8_t>(value.GetNumber())); break;
    case ItemValue::kU16: ok = WriteU16(file, static_cast<uint16_t>(value.GetNumber())); break;
    case ItemValue::kU32: ok = WriteU32(file, static_cast<uint32_t>(value.GetNumber())); break;
    case ItemValue::kText: ok = WriteText(file, value.GetRawText()); break;
    case ItemValue::kBlob: {
        const BlobRef ref = value.GetBlobRef();
        ok = WriteU32(file, static_cast<uint32_t>(ref.offset)) &&
             WriteU32(file, static_cast<uint32_t>(ref.storedSize)) &&
             WriteU32(file, static_cast<uint32_t>(ref.size));
        break;
    }
    default: break;
    }
    if (!ok)
        return false;
    for (const StoreItem& child : children)
        if (!child.Write(file))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading the index: the whole index is read into memory once and parsed from there, so every
// field is checked against the bytes that are really there.

namespace {

// Walks over bytes it does not own, which must outlive it. pos never exceeds size, so size - pos
// cannot wrap, and each read tests what is left before it touches the data.
class IndexCursor {
public:
    IndexCursor(const unsigned char* data, size_t size) : data(data), size(size) {}

    bool ReadU8(uint8_t* out)
    {
        if (size - pos < 1)
            return false;
        *out = data[pos++];
        return true;
    }
    bool ReadU16(uint16_t* out)
    {
        if (size - pos < 2)
            return false;
        *out = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return true;
    }
    bool ReadU32(uint32_t* out)
    {
        if (size - pos < 4)
            return false;
        *out = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
               (static_cast<uint32_t>(data[pos + 2]) << 16) |
               (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return true;
    }
    // A u32 length, then that many bytes; the length must fit in what is left.
    bool ReadText(std::string* out)
    {
        uint32_t length = 0;
        if (!ReadU32(&length) || length > size - pos)
            return false;
        out->assign(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
        return true;
    }
    size_t Left() const { return size - pos; }

private:
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

// Where the blocks may lie: before the index. A reference that names bytes (a size above 0)
// must lie there whole; one of size 0 or less reads as nothing wherever it points.
bool BlobInsideStore(const BlobRef& ref, uint32_t indexOffset)
{
    if (ref.size <= 0)
        return true;
    // Added up in 64 bits, as two large int32_t values would overflow. With the index at 100, an
    // offset of 60 and 40 stored bytes just fit; 41 do not.
    return ref.offset >= 0 && ref.storedSize >= 0 &&
           static_cast<int64_t>(ref.offset) + ref.storedSize <= static_cast<int64_t>(indexOffset);
}

// budget: how many more items the index may hold; 0 left refuses the item. problem: why the
// item could not be read, for the log.
bool ReadItem(IndexCursor& in, int depth, size_t* budget, uint32_t indexOffset, StoreItem* item,
              std::string* problem)
{
    // Top-level items have depth 0. The limit bounds the recursion, and so the stack, whatever the
    // index claims.
    if (depth > ItemStore::kMaxDepth) {
        *problem = "items nested deeper than " + std::to_string(ItemStore::kMaxDepth) + " levels";
        return false;
    }
    if (*budget == 0) {
        *problem = "more than " + std::to_string(ItemStore::kMaxItems) + " items";
        return false;
    }
    // The budget is shared by the whole tree, so items in separate branches count together.
    --*budget;
    uint8_t typeByte = 0;
    if (!in.ReadU32(&item->key) || !in.ReadU8(&typeByte)) {
        *problem = "an item cut short";
        return false;
    }
    int childCount = 0;
    if (typeByte & 0x80) {
        uint16_t raw = 0;
        if (!in.ReadU16(&raw)) {
            *problem = "a child count cut short";
            return false;
        }
        // 0xFFFF, for example, becomes -1, and the loop over the children does not run.
        childCount = static_cast<int16_t>(raw);  // 0 or less: no children
    }
    bool valueRead = true;
    switch (typeByte & 0x1F) {
    case ItemValue::kU8: {
        uint8_t v = 0;
        valueRead = in.ReadU8(&v);
        item->value = ItemValue::U8(v);
        break;
    }
    case ItemValue::kU16: {
        uint16_t v = 0;
        valueRead = in.ReadU16(&v);
        item->value = ItemValue::U16(v);
        break;
    }
    case ItemValue::kU32: {
        uint32_t v = 0;
        valueRead = in.ReadU32(&v);
        item->value = ItemValue::U32(v);
        break;
    }
    case ItemValue::kText: {
        std::string text;
        valueRead = in.ReadText(&text);
        item->value = ItemValue::Text(std::move(text));
        break;
    }
    case ItemValue::kBlob: {
        uint32_t offset = 0, stored = 0, size = 0;
        valueRead = in.ReadU32(&offset) && in.ReadU32(&stored) && in.ReadU32(&size);
        BlobRef ref;
        // Values from 0x80000000 up turn negative here. BlobInsideStore refuses a negative offset
        // or stored size when the reference names bytes.
        ref.offset = static_cast<int32_t>(offset);
        ref.storedSize = static_cast<int32_t>(stored);
        ref.size = static_cast<int32_t>(size);
        ref.method = (typeByte >> 5) & 3;
        if (valueRead && !BlobInsideStore(ref, indexOffset)) {
            *problem = "item " + std::to_string(item->key) + " names a block outside the store";
            return false;
        }
        item->value = ItemValue::Blob(ref);
        break;
    }
    // An unknown type lands here too, so the bytes after it are read as its children or as the
    // next item.
    default: break;  // no value bytes
    }
    if (!valueRead) {
        *problem = "the value of item " + std::to_string(item->key) + " runs past the end of the index";
        return false;
    }
    // Every child takes at least five bytes (key and type byte): a count the rest of the index
    // cannot hold is refused before any child is read.
    if (childCount > 0 && static_cast<size_t>(childCount) * 5 > in.Left()) {
        *problem = "item " + std::to_string(item->key) + " claims " + std::to_string(childCount) +
                   " children the index cannot hold";
        return false;
    }
    // A child is read whole before it is added. On failure the false travels up through the
    // levels, and LoadIndex drops the entire top-level item.
    for (int i = 0; i < childCount; ++i) {
        StoreItem child;
        if (!ReadItem(in, depth + 1, budget, indexOffset, &child, problem))
            return false;
        item->children.push_back(std::move(child));
    }
    return true;
}

// The size of an open file, or -1.
long FileSize(FILE* file)
{
    // Leaves the file positioned at its end, so callers have to seek before they read.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(file);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The store

ItemStore::ItemStore(FILE* givenFile, int storeMode)
    : mode(storeMode), ownsFile(givenFile == nullptr), file(givenFile)
{
    // A store for writing starts out with item 1280 set to 0; SetItem with that key replaces it.
    if (mode == kWrite)
        items.emplace_back(1280, ItemValue::U32(0));
}

ItemStore::~ItemStore()
{
    // The index has to go out before Close lets go of the file. The result is dropped here, so a
    // caller that needs it calls WriteIndex itself; indexWritten then keeps a second index from
    // being appended.
    if (mode == kWrite && !indexWritten)
        WriteIndex();
    Close();
}

// True means only that the file could be opened. What LoadIndex found is left in indexProblem,
// emptyFile and overLimit, and items read before a fault may still be in the list.
bool ItemStore::Open(const char* storePath)
{
    path = storePath ? storePath : "";
    // A file that was given to the constructor is let go without being closed.
    if (file && ownsFile)
        std::fclose(file);
    file = nullptr;
    items.clear();
    overLimit = false;
    damaged = false;
    emptyFile = false;
    indexProblem.clear();
    blobBytes = 0;
    if (path.empty())
        return false;
    file = std::fopen(path.c_str(), "rb");
    ownsFile = true;
    if (!file)
        return false;
    LoadIndex();
    return true;
}

void ItemStore::Close()
{
    if (!file)
        return;
    if (mode == kWrite)
        std::fflush(file);  // a read-mode file has nothing to flush
    // A given file stays the caller's and is left open, which is why the flush above does not rely
    // on fclose.
    if (ownsFile)
        std::fclose(file);
    file = nullptr;
}

// In a store of 118 bytes, the last four, from 114 on, hold the index offset. If that is 100, the
// index is bytes 100 to 113: one skipped byte, a four-byte count of 1 and one childless kU32 item
// of 9 bytes. Items are appended to the list as it stands; Open empties it first.
bool ItemStore::LoadIndex()
{
    indexProblem.clear();
    emptyFile = false;
    auto refuse = [this](const std::string& why) {
        indexProblem = why;
        return false;
    };
    if (!file)
        return refuse("no store file is open");
    const long fileSize = FileSize(file);
    if (fileSize == 0) {
        emptyFile = true;
        return refuse("the store is empty");
    }
    if (fileSize < 4 || std::fseek(file, fileSize - 4, SEEK_SET) != 0)
        return refuse("the store is shorter than its index offset");
    unsigned char tail[4];
    if (std::fread(tail, 1, 4, file) != 4)
        return refuse("the store's index offset cannot be read");
    const uint32_t indexOffset = static_cast<uint32_t>(tail[0]) | (static_cast<uint32_t>(tail[1]) << 8) |
                                 (static_cast<uint32_t>(tail[2]) << 16) |
                                 (static_cast<uint32_t>(tail[3]) << 24);
    // The index runs from its offset up to the trailing offset field.
    const long indexEnd = fileSize - 4;
    // This also keeps the size computed next from going negative. An offset equal to indexEnd
    // passes and gives an empty index, which the item count check refuses.
    if (static_cast<int64_t>(indexOffset) > static_cast<int64_t>(indexEnd))
        return refuse("the index offset " + std::to_string(indexOffset) + " lies past the end of the store (" +
                      std::to_string(fileSize) + " bytes)");
    std::string index(static_cast<size_t>(indexEnd - static_cast<long>(indexOffset)), '\0');
    if (std::fseek(file, static_cast<long>(indexOffset), SEEK_SET) != 0 ||
        std::fread(index.data(), 1, index.size(), file) != index.size())
        return refuse("the index cannot be read");

    IndexCursor in(reinterpret_cast<const unsigned char*>(index.data()), index.size());
    uint8_t ignored = 0;
    uint32_t rawCount = 0;
    if (!in.ReadU8(&ignored) || !in.ReadU32(&rawCount))
        return refuse("the index is shorter than its item count");
    // The writer counts the items it writes: a negative count is damage. A count is never
    // trusted for a reservation: the loop ends at the first item the bytes cannot hold.
    const int32_t count = static_cast<int32_t>(rawCount);
    if (count < 0)
        return refuse("the index's item count " + std::to_string(rawCount) + " is negative");
    size_t budget = kMaxItems;
    for (int32_t i = 0; i < count; ++i) {
        StoreItem item;
        std::string problem;
        // An item joins the list only when all of it could be read. Those before it stay, unless
        // the budget has run out.
        if (!ReadItem(in, 0, &budget, indexOffset, &item, &problem)) {
            if (budget == 0) {
                // Nothing of a store this large is taken.
                overLimit = true;
                items.clear();
            }
            return refuse(problem);
        }
        items.push_back(std::move(item));
    }
    // The index ends where the offset field begins: bytes after the last item are damage too.
    if (in.Left() != 0)
        return refuse(std::to_string(in.Left()) + " bytes follow the last item of the index");
    return true;
}

static const StoreItem& EmptyTopItem()
{
    static const StoreItem empty;
    return empty;
}

static const ItemValue& EmptyTopValue()
{
    static const ItemValue empty;
    return empty;
}

// Unlike StoreItem::get_item, this throws for a missing key even when the list is empty, if
// throwIfMissing is set.
const StoreItem& ItemStore::get_item(uint32_t key, bool throwIfMissing) const
{
    if (const StoreItem* found = FindFirst(items, key))
        return *found;
    if (throwIfMissing)
        throw "get_item:: not found";
    return EmptyTopItem();
}

const ItemValue& ItemStore::get_value(uint32_t key, bool throwIfMissing) const
{
    if (const StoreItem* found = FindFirst(items, key))
        return found->value;
    if (throwIfMissing)
        throw "get_value:: not found";
    return EmptyTopValue();
}

// An empty reference or a missing file gives nullopt and sets no flag. A block that was read but
// is not whole is still returned, with damaged set, so the caller has to look at that flag as well
// as at the result.
std::optional<std::string> ItemStore::ReadBlob(const BlobRef& ref)
{
    if (ref.size <= 0 || !file || overLimit)
        return std::nullopt;
    if (ref.size > kMaxBlobSize) {
        damaged = true;
        return std::nullopt;
    }
    // The total counts requests, so fetching the same block twice counts it twice. Once overLimit
    // is set, later calls end at the first test until Open resets it.
    if (blobBytes + ref.size > kMaxBlobBytes) {
        overLimit = true;
        return std::nullopt;
    }
    blobBytes += ref.size;
    // A block outside the file, or one that does not come out as exactly its stated size, is
    // damage: what it holds (a helper script, a picture) is not what the package was made with.
    if (ref.offset < 0 || ref.storedSize < 0) {
        damaged = true;
        return std::nullopt;
    }
    // The stored size is tested against the real file before BlobReader makes a buffer of that
    // size for a compressed block.
    const long fileSize = FileSize(file);
    if (fileSize < 0 || static_cast<int64_t>(ref.offset) + ref.storedSize > fileSize ||
        std::fseek(file, ref.offset, SEEK_SET) != 0) {
        damaged = true;
        return std::nullopt;
    }
    std::string bytes;
    BlobReader reader(ref.method, ref.size);
    reader.Attach(file);
    reader.Read(&bytes, ref.storedSize);
    reader.Detach();
    if (!reader.Whole())
        damaged = true;
    return bytes;
}

// Appends without looking for the key: a duplicate goes into the index, but lookups find the
// earlier item.
void ItemStore::AddItem(const StoreItem& item) { items.push_back(item); }

// Replaces the first item of that key where it stands, so the order in the index is kept. Further
// duplicates are left as they are.
void ItemStore::SetItem(const StoreItem& item)
{
    for (StoreItem& existing : items) {
        if (existing.key == item.key) {
            existing = item;
            return;
        }
    }
    items.push_back(item);
}

void ItemStore::RemoveItems(uint32_t key)
{
    // remove_if only moves the kept items forward, in their order; erase then cuts off the tail.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [key](const StoreItem& item) { return item.key == key; }),
                items.end());
}

bool ItemStore::WriteIndex()
{
    // Set before anything can fail, so the destructor does not try again and put a second index
    // behind a partial one.
    indexWritten = true;
    if (!file)
        return false;
    const long indexOffset = std::ftell(file);
    // LoadIndex reads the count as signed, so INT32_MAX is its limit, while the offset may use all
    // 32 bits.
    if (indexOffset < 0 || indexOffset > static_cast<long>(UINT32_MAX) ||
        items.size() > static_cast<size_t>(INT32_MAX))
        return false;
    // LoadIndex ignores the value of this first byte but needs it in place ahead of the count.
    if (!WriteU8(file, 0) || !WriteU32(file, static_cast<uint32_t>(items.size())))
        return false;
    for (const StoreItem& item : items)
        if (!item.Write(file))
            return false;
    // LoadIndex looks for the offset in the last four bytes, so nothing may be written after it.
    // The flush brings out write errors that buffering has held back until now.
    return WriteU32(file, static_cast<uint32_t>(indexOffset)) && std::fflush(file) == 0;
}

// ---------------------------------------------------------------------------------------------
// Block reader

namespace {

// Appends inflated bytes up to a limit; a byte past it is dropped and makes the sink full, so a
// small block that inflates to far more than it claims is not inflated to its end.
class LimitedStringSink : public ByteSink {
public:
    LimitedStringSink(std::string* out, size_t limit) : out(out), limit(limit) {}
    void Write(const void* data, int len) override
    {
        if (len <= 0 || over)
            return;
        // With a limit of 10 and 8 bytes held, a piece of 5 adds 2 and sets over. Filling the
        // limit exactly does not, so inflating can still reach the end of the stream. The string
        // must start no longer than the limit, or the subtraction wraps.
        const size_t take = std::min(static_cast<size_t>(len), limit - out->size());
        out->append(static_cast<const char*>(data), take);
        over = take < static_cast<size_t>(len);
    }
    bool Full() const override { return over; }

private:
    std::string* out;
    size_t limit;
    bool over = false;
};

// Hands out a buffer in pieces.
class MemorySource : public ByteSource {
public:
    // Keeps a reference, so the string must outlive the source.
    explicit MemorySource(const std::string& data) : data(data) {}
    void Read(void* buf, int* count) override
    {
        size_t take = *count > 0 ? static_cast<size_t>(*count) : 0;
        take = std::min(take, data.size() - pos);
        std::memcpy(buf, data.data() + pos, take);
        pos += take;
        *count = static_cast<int>(take);
    }

private:
    const std::string& data;
    size_t pos = 0;
};

}  // namespace

// Gives up the file without closing it; a second call returns null.
FILE* BlobReader::Detach()
{
    FILE* was = file;
    file = nullptr;
    return was;
}

// Reads from where the file stands, so the caller seeks to the block first, as ReadBlob does. The
// bytes are appended to out and their number returned. An early return leaves whole as it was.
size_t BlobReader::Read(std::string* out, int32_t storedSize)
{
    if (!file || storedSize < 0 || size <= 0)
        return 0;
    const size_t before = out->size();
    whole = false;
    switch (method) {
    case 0: {
        // At most size bytes are handed out. With a storedSize of 5 and a size of 8, five bytes
        // come out and whole stays false, since the two sizes of an uncompressed block must agree.
        const size_t take = std::min(static_cast<size_t>(storedSize), static_cast<size_t>(size));
        std::string bytes(take, '\0');
        bytes.resize(std::fread(bytes.data(), 1, take, file));
        whole = storedSize == size && bytes.size() == take;
        out->append(bytes);
        break;
    }
    case 1: {
        std::string stored(static_cast<size_t>(storedSize), '\0');
        stored.resize(std::fread(stored.data(), 1, stored.size(), file));
        // Inflated into a string of its own, so the limit counts this block alone and not what out
        // already holds.
        std::string inflated;
        LimitedStringSink sink(&inflated, static_cast<size_t>(size));
        MemorySource source(stored);
        // Ended says that the checksum matched; the length test catches a stream that is intact
        // but shorter than stated.
        whole = InflateToSink(source, sink) == InflateEnd::Ended && inflated.size() == static_cast<size_t>(size);
        out->append(inflated);
        break;
    }
    default:
        whole = true;  // unknown method: nothing, as the format says
        break;
    }
    return out->size() - before;
}
