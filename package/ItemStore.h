#pragma once
// The item store: the file format of the package manifest. A tree of keyed, typed items whose
// index sits at the end of the file; larger data (documents, pictures, scripts, plugin files,
// catalogues) lives in blocks before the index, stored or zlib-compressed, and is reached through
// blob references. The driver reads stores (CPackage::Load); the write side exists for the
// packaging tool and the test fixtures.
//
// The reader trusts nothing in the file: every count, length and offset is checked against the
// file, an index that does not parse in full is reported as damaged (the items read before the
// damage are kept, for what a caller may still want to show), and blocks are bounded by the
// store (stored bytes) and by a fixed limit (inflated bytes).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Where a block lies and how it is kept. A reference that reads as nothing has size -1.
struct BlobRef {
    int32_t offset = -1;
    int32_t storedSize = -1;  // bytes of the block in the file
    int32_t size = -1;        // bytes of the block once read (inflated for method 1)
    int method = 0;           // 0 stored, 1 zlib (RFC 1950); 2 and 3 are unknown and read as empty
};

// One typed value of an item.
class ItemValue {
public:
    enum Type : int { kEmpty = 0, kU8 = 1, kU16 = 2, kU32 = 3, kText = 4, kBlob = 5 };

    ItemValue() = default;
    static ItemValue U8(uint8_t value);
    static ItemValue U16(uint16_t value);
    static ItemValue U32(uint32_t value);
    static ItemValue Text(std::string bytes);
    static ItemValue Blob(const BlobRef& ref);

    int GetType() const { return type; }
    // Types 1 and 2 read as signed 8- and 16-bit numbers, type 3 as a 32-bit number, others 0.
    int32_t GetNumber() const;
    // A text value up to its first NUL; "" for other types.
    std::string GetText() const;
    // Every stored byte of a text value, NULs included; "" for other types.
    const std::string& GetRawText() const { return text; }
    // The reference of a blob value; for other types one that reads as nothing.
    BlobRef GetBlobRef() const;

private:
    uint32_t number = 0;
    std::string text;
    BlobRef blob;
    int type = kEmpty;
};

// One item of the tree. The child list is empty for an item without children; lookups on such
// an item never raise, even when asked to.
struct StoreItem {
    uint32_t key = 0;
    ItemValue value;
    std::vector<StoreItem> children;

    StoreItem() = default;
    StoreItem(uint32_t itemKey, ItemValue itemValue) : key(itemKey), value(std::move(itemValue)) {}

    // The first child with the key; the shared empty item when there is none, or the exception
    // "get_item:: not found" (a const char*) when asked for and the item has children.
    const StoreItem& get_item(uint32_t itemKey, bool throwIfMissing = false) const;
    // The value of the first child with the key; the shared empty value, or "get_value:: not found".
    const ItemValue& get_value(uint32_t itemKey, bool throwIfMissing = false) const;
    int ChildCount() const { return static_cast<int>(children.size()); }

    // Write side: appends a child (a copy of the whole subtree).
    StoreItem& AddChild(const StoreItem& child);
    // Writes the item and its subtree in the index encoding; false on a failed write or a tree
    // the encoding cannot hold (more than 32767 children).
    bool Write(FILE* file) const;
};

class ItemStore {
public:
    enum Mode : int { kWrite = 0, kRead = 1 };
    // Children deeper than this are refused by the reader; real manifests use three levels.
    static constexpr int kMaxDepth = 32;
    // Blocks larger than this (once read) are refused.
    static constexpr int32_t kMaxBlobSize = 256 * 1024 * 1024;
    // Caps far above any real manifest (a few hundred items, a few megabytes of documents,
    // pictures, scripts, plugins and catalogues), so that a crafted store cannot make the
    // start-up hold gigabytes: the items of the index at all levels, and the bytes all blocks
    // read from one store may hold together (every reference may name the same small block
    // that inflates to its stated size). Past either the store is over its limits.
    static constexpr size_t kMaxItems = 65536;
    static constexpr int64_t kMaxBlobBytes = 128 * 1024 * 1024;

    // With a file, the store works on it and never closes it; with null, Open opens (and Close
    // closes) the store's own file. A write-mode store starts with the item 1280 = u32 0, which
    // a writer replaces or removes before the index is written.
    ItemStore(FILE* file, int mode);
    ~ItemStore();
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    // Opens the path for reading and loads the index; true when the file opened.
    bool Open(const char* path);
    // Flushes a writing store, closes the file when the store opened it itself, and forgets it.
    void Close();
    // Reads the index of the current file into the top-level items. True only when the index
    // parses in full: a count that is not negative and that the bytes hold, every item, child
    // count and length inside the index, every block an item names inside the store (before the
    // index), and no byte left between the last item and the offset field. False otherwise;
    // the items read before the damage are kept, and IndexProblem says why.
    bool LoadIndex();
    // Why the last LoadIndex refused the index ("" when it was whole).
    const std::string& IndexProblem() const { return indexProblem; }
    // Whether the last LoadIndex found a file of no bytes at all (an empty section A): no
    // index, which the manifest reads as empty rather than as damage.
    bool EmptyFile() const { return emptyFile; }

    const StoreItem& get_item(uint32_t key, bool throwIfMissing = false) const;
    const ItemValue& get_value(uint32_t key, bool throwIfMissing = false) const;
    const std::vector<StoreItem>& GetItems() const { return items; }

    // The bytes of a block: at most ref.size, as many as the file (method 0) or the inflated
    // stream (method 1) supplies; empty for an unknown method. Nothing when the size is 0 or
    // less, the block lies outside the file, its size is above kMaxBlobSize, or no file is open.
    // A block that is not read whole marks the store damaged (Damaged).
    std::optional<std::string> ReadBlob(const BlobRef& ref);
    // True once the index held more than kMaxItems items (the store is then empty) or the
    // blocks read asked for more than kMaxBlobBytes together (the block that would pass the
    // cap, and every later one, reads as nothing).
    bool OverLimit() const { return overLimit; }
    // True once a block read since Open lay outside the file, was larger than kMaxBlobSize, or
    // did not come out as exactly its stated size (a zlib block must also end with its Adler-32
    // matching; a stored one must be stored at its size).
    bool Damaged() const { return damaged; }

    // Write side.
    void AddItem(const StoreItem& item);
    // Replaces the first top-level item with the item's key, or appends it when there is none.
    void SetItem(const StoreItem& item);
    // Removes every top-level item with the key.
    void RemoveItems(uint32_t key);
    FILE* GetFile() const { return file; }
    // Writes the index at the file's current position (the data blocks come before it). Done
    // once: the destructor of a write-mode store writes it only when this was not called.
    bool WriteIndex();

private:
    int mode;
    std::string path;
    bool ownsFile;
    FILE* file;
    bool indexWritten = false;
    std::vector<StoreItem> items;
    bool overLimit = false;
    bool damaged = false;
    bool emptyFile = false;
    std::string indexProblem;
    int64_t blobBytes = 0;  // stated sizes of the blocks read so far
};

// Reads one block from a file lent to it; used by ItemStore::ReadBlob.
class BlobReader {
public:
    // size is what the block holds once read (never more is produced), method as in BlobRef.
    BlobReader(int method, int32_t size) : method(method), size(size) {}
    void Attach(FILE* blockFile) { file = blockFile; }
    FILE* Detach();
    // Reads storedSize bytes from the file's current position and appends the block's bytes to
    // out; returns how many were appended. Nothing with no file or an unknown method.
    size_t Read(std::string* out, int32_t storedSize);
    // Whether the last Read gave exactly size bytes from a sound block (an unknown method
    // counts as whole: it reads as nothing by design).
    bool Whole() const { return whole; }

private:
    int method;
    int32_t size;
    FILE* file = nullptr;
    bool whole = false;
};
