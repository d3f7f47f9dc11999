/*
 * Checks the item store's file format from both sides. The reading tests compose a store from the
 * byte helpers, write it to a temporary path, open it through ItemStore and look at lookups, block
 * reads and the verdict on the index. The writing tests fill a store over an open FILE, let
 * WriteIndex or the destructor lay down the index, then reopen the path with a second store. A
 * writing store must end before its FILE is closed, because its destructor may still write.
 */
#include "package/ItemStore.h"
#include "package/ItemStoreBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace storebytes;

namespace {

// Holds a unique path for one scope and removes the file at the end. The tests declare it before
// the store that reads it, so the store is destroyed first.
class TempFile {
public:
    TempFile()
    {
        // mkstemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/itemstore-XXXXXX";
        const int fd = mkstemp(name);
        // Only the name is needed. The file stays behind empty, which reserves the name until
        // WriteFile reopens it by path.
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// One row of the Corners table: the raw file, the verdict expected from LoadIndex, and a check run
// on a store already opened from those bytes.
struct FormatCase {
    const char* name;
    std::string bytes;
    bool indexWhole;  // what LoadIndex reports
    std::function<void(ItemStore&)> check;
};

// The checks run after this function has returned, so a lambda that needs a local must capture it
// by value, as the block case does with hello.
std::vector<FormatCase> FormatCases()
{
    const std::string hello = "hello, blocks; hello, blocks of the item store, stored and packed";
    const std::string packed = Deflate(hello);
    // Inflate hands out what it decoded before it notices damage, so a cut stream is the damage
    // whose outcome is certain: a prefix of the text. A bad header yields nothing.
    const std::string damaged = packed.substr(0, packed.size() / 2);
    std::string badHeader = packed;
    // The low four bits of a zlib stream's first byte name the method and must be 8 for deflate.
    // Zero fails there, before any output is made.
    badHeader[0] = 0x00;

    // File puts a zero byte and a four-byte count before the items, and ends with the offset of
    // that zero byte. With no blocks and no items that makes 1 + 4 + 4 = 9 bytes, and the offset
    // is 0.
    return {
        {"count zero gives empty lookups", File("", 0, ""), true,
         [](ItemStore& s) {
             EXPECT_TRUE(s.GetItems().empty());
             // A miss without the raise flag is no error: it hands back an empty item whose key is
             // 0.
             EXPECT_EQ(s.get_item(1000).key, 0u);
             EXPECT_TRUE(s.get_item(1000).children.empty());
             EXPECT_EQ(s.get_value(1000).GetType(), 0);
             EXPECT_EQ(s.get_value(1000).GetText(), "");
             EXPECT_EQ(s.get_value(1000).GetNumber(), 0);
             // Size -1 tells "no block reference" apart from a real reference of size 0.
             EXPECT_EQ(s.get_value(1000).GetBlobRef().size, -1);
         }},
        {"a negative count is refused", File("", -1, Head(1, 1) + U8(7)), false,
         [](ItemStore& s) { EXPECT_TRUE(s.GetItems().empty()); }},
        {"duplicate keys: the first wins",
         File("", 3, Head(5, 1) + U8(1) + Head(5, 1) + U8(2) + Head(6, 4) + Text("x")), true,
         [](ItemStore& s) {
             // Key 5 is stored twice, with 1 and then 2, and the lookup gives 1. Key 6 shows that
             // the duplicate does not end the parse.
             EXPECT_EQ(s.get_value(5).GetNumber(), 1);
             EXPECT_EQ(s.get_value(6).GetText(), "x");
         }},
        {"signed 8, 16 and 32 bit numbers",
         File("", 4, Head(1, 1) + U8(0xFF) + Head(2, 2) + U16(0x8000) + Head(3, 3) + U32(0xFFFFFFFF) +
                         Head(4, 1) + U8(0x7F)),
         true,
         [](ItemStore& s) {
             // Stored numbers are little-endian and read as signed at their own width: 0xFF is 255
             // - 256 = -1, and 0x8000 is 32768 - 65536 = -32768. 0x7F stays 127, the largest 8-bit
             // value.
             EXPECT_EQ(s.get_value(1).GetNumber(), -1);
             EXPECT_EQ(s.get_value(2).GetNumber(), -32768);
             EXPECT_EQ(s.get_value(3).GetNumber(), -1);
             EXPECT_EQ(s.get_value(4).GetNumber(), 127);
             EXPECT_EQ(s.get_value(1).GetText(), "");  // a number is no text
         }},
        {"texts: empty, and up to the first NUL",
         File("", 2, Head(1, 4) + Text("") + Head(2, 4) + Text(std::string("ab\0cd", 5))), true,
         [](ItemStore& s) {
             // GetText gives "" for an empty text and for a missing key alike; only the type tells
             // them apart.
             EXPECT_EQ(s.get_value(1).GetType(), ItemValue::kText);
             EXPECT_EQ(s.get_value(1).GetText(), "");
             EXPECT_EQ(s.get_value(2).GetText(), "ab");
             // The raw form keeps the five stored bytes, including the NUL and what follows it.
             EXPECT_EQ(s.get_value(2).GetRawText().size(), 5u);
             EXPECT_EQ(s.get_value(2).GetNumber(), 0);
         }},
        {"0x85 with two children, then 0x25 without a count",
         File("xyz", 2,
              Head(10, 0x85, 2) + BlobValue(0, 0, 0) + Head(0, 1) + U8(3) + Head(1, 1) + U8(4) +
                  Head(11, 0x25) + BlobValue(1, 2, 3)),
         true,
         [](ItemStore& s) {
             // 0x85 is 0x80 (a child count follows the type byte) plus 5 (a block reference). The
             // order is key, type, count, the item's own value, then its children, so the
             // reference stands before child 0.
             const StoreItem& a = s.get_item(10);
             EXPECT_EQ(a.value.GetBlobRef().method, 0);
             ASSERT_EQ(a.ChildCount(), 2);
             EXPECT_EQ(a.get_value(1).GetNumber(), 4);
             const BlobRef b = s.get_value(11).GetBlobRef();
             // Bits 5 and 6 of the type byte carry the method: 0x25 is 0x20 + 5, giving method 1.
             // In the block case below, 0x45 gives 2 and 0x65 gives 3.
             EXPECT_EQ(b.method, 1);
             EXPECT_EQ(b.offset, 1);
             EXPECT_EQ(b.storedSize, 2);
             EXPECT_EQ(b.size, 3);
             EXPECT_TRUE(s.get_item(11).children.empty());
         }},
        {"a type with no value bytes", File("", 3, Head(1, 0x07) + Head(2, 0x00) + Head(3, 1) + U8(9)),
         true,
         [](ItemStore& s) {
             // Type 7 takes up no value bytes and reads back as type 0. Item 3 still holding 9
             // shows that the parser skipped nothing after the two items before it.
             EXPECT_EQ(s.get_value(1).GetType(), 0);
             EXPECT_EQ(s.get_item(2).key, 2u);
             EXPECT_EQ(s.get_value(3).GetNumber(), 9);
         }},
        {"child count -1 and 0 with the flag mean no children",
         File("", 3, Head(1, 0x81, -1) + U8(1) + Head(2, 0x81, 0) + U8(2) + Head(3, 1) + U8(3)), true,
         [](ItemStore& s) {
             // With bit 7 set the two count bytes are present even for -1 or 0. Were they left
             // unread, the values of items 2 and 3 would come out wrong.
             EXPECT_TRUE(s.get_item(1).children.empty());
             EXPECT_TRUE(s.get_item(2).children.empty());
             EXPECT_EQ(s.get_value(2).GetNumber(), 2);
             EXPECT_EQ(s.get_value(3).GetNumber(), 3);
         }},
        {"lookups raise only when asked and the item has children",
         File("", 2, Head(1, 0x81, 1) + U8(0) + Head(0, 4) + Text("child") + Head(2, 1) + U8(0)), true,
         [](ItemStore& s) {
             EXPECT_EQ(s.get_item(1).get_item(0).value.GetText(), "child");
             // Item 2 has no children, so the raise flag has no effect on it, for items and values
             // alike.
             EXPECT_NO_THROW(s.get_item(2).get_item(7, true));
             EXPECT_NO_THROW(s.get_item(2).get_value(7, true));
             // What is thrown is a plain const char*, so a handler for std::exception would miss
             // it. The explicit try also lets the text be compared, which EXPECT_THROW does not
             // do.
             try {
                 s.get_item(1).get_item(7, true);
                 ADD_FAILURE() << "no exception";
             } catch (const char* text) {
                 EXPECT_STREQ(text, "get_item:: not found");
             }
             try {
                 s.get_item(1).get_value(7, true);
                 ADD_FAILURE() << "no exception";
             } catch (const char* text) {
                 EXPECT_STREQ(text, "get_value:: not found");
             }
             try {
                 s.get_value(99, true);
                 ADD_FAILURE() << "no exception";
             } catch (const char* text) {
                 EXPECT_STREQ(text, "get_value:: not found");
             }
             EXPECT_THROW(s.get_item(99, true), const char*);
             EXPECT_EQ(s.get_item(1).get_item(7).key, 0u);
         }},
        {"stored, zlib, unknown and damaged blocks",
         File(hello + packed + damaged + badHeader, 8,
              Head(1, 0x05) + BlobValue(0, static_cast<uint32_t>(hello.size()), static_cast<uint32_t>(hello.size())) +
                  Head(2, 0x25) + BlobValue(static_cast<uint32_t>(hello.size()), static_cast<uint32_t>(packed.size()),
                                            static_cast<uint32_t>(hello.size())) +
                  Head(3, 0x45) + BlobValue(0, 4, 4) + Head(4, 0x65) + BlobValue(0, 4, 4) +
                  Head(5, 0x25) + BlobValue(static_cast<uint32_t>(hello.size() + packed.size()),
                                            static_cast<uint32_t>(damaged.size()), static_cast<uint32_t>(hello.size())) +
                  Head(6, 0x05) + BlobValue(0, static_cast<uint32_t>(hello.size()), 5) +
                  Head(7, 0x25) + BlobValue(static_cast<uint32_t>(hello.size()), static_cast<uint32_t>(packed.size()), 5) +
                  Head(8, 0x25) + BlobValue(static_cast<uint32_t>(hello.size() + packed.size() + damaged.size()),
                                            static_cast<uint32_t>(badHeader.size()), static_cast<uint32_t>(hello.size()))),
         true,
         [hello](ItemStore& s) {
             // The "?" fallback keeps two outcomes apart: a refused block would show as "?", while
             // a block that decodes to nothing shows as "".
             EXPECT_EQ(s.ReadBlob(s.get_value(1).GetBlobRef()).value_or("?"), hello);
             EXPECT_EQ(s.ReadBlob(s.get_value(2).GetBlobRef()).value_or("?"), hello);
             EXPECT_EQ(s.ReadBlob(s.get_value(3).GetBlobRef()).value_or("?"), "");  // method 2
             EXPECT_EQ(s.ReadBlob(s.get_value(4).GetBlobRef()).value_or("?"), "");  // method 3
             // Half of the stream is there, so the result must be a non-empty, proper prefix of
             // the text; its exact length is left to zlib.
             const std::string broken = s.ReadBlob(s.get_value(5).GetBlobRef()).value_or("?");
             EXPECT_GT(broken.size(), 0u);
             EXPECT_LT(broken.size(), hello.size());
             EXPECT_EQ(broken, hello.substr(0, broken.size()));
             // The reference's size caps the result: the whole text is stored, but size 5 yields
             // just "hello". The next line expects the same through inflate.
             EXPECT_EQ(s.ReadBlob(s.get_value(6).GetBlobRef()).value_or("?"), "hello");
             EXPECT_EQ(s.ReadBlob(s.get_value(7).GetBlobRef()).value_or("?"), "hello");
             EXPECT_EQ(s.ReadBlob(s.get_value(8).GetBlobRef()).value_or("?"), "");
         }},
        {"blocks that read as nothing", File("0123456789", 1, Head(1, 0x05) + BlobValue(0, 10, 0)), true,
         [](ItemStore& s) {
             // What LoadIndex lets through never lies outside the store; ReadBlob still checks
             // every reference it is handed.
             auto ref = [](int32_t offset, int32_t stored, int32_t size, int method) {
                 // Builds references by hand, so ReadBlob can be given values that LoadIndex would
                 // have refused.
                 BlobRef r;
                 r.offset = offset;
                 r.storedSize = stored;
                 r.size = size;
                 r.method = method;
                 return r;
             };
             // In turn: size 0, a stored size past the end, a negative offset, a negative stored
             // size, a huge claimed size over four real bytes, and an offset and stored size whose
             // sum, 4294967294, would wrap to -2 in 32 bits.
             const BlobRef refs[] = {ref(0, 10, 0, 0),           ref(5, 100000, 10, 0), ref(-1, 4, 4, 0),
                                     ref(0, -1, 4, 0),           ref(0, 4, 0x7FFFFFFF, 1),
                                     ref(0x7FFFFFFF, 0x7FFFFFFF, 1, 0)};
             for (size_t i = 0; i < std::size(refs); ++i)
                 EXPECT_FALSE(s.ReadBlob(refs[i]).has_value()) << i;
             // The index may hold a reference of size 0, yet it reads as no value, not as an empty
             // string. A missing key's reference, with size -1, ends the same way.
             EXPECT_FALSE(s.ReadBlob(s.get_value(1).GetBlobRef()).has_value());
             EXPECT_FALSE(s.ReadBlob(s.get_value(99).GetBlobRef()).has_value());
         }},
        {"a count beyond the items keeps the whole ones",
         File("", 3, Head(1, 1) + U8(1) + Head(2, 1) + U8(2)), false,
         [](ItemStore& s) {
             // The count says 3 but two items follow. Both stay usable, although LoadIndex reports
             // false.
             EXPECT_EQ(s.GetItems().size(), 2u);
             EXPECT_EQ(s.get_value(2).GetNumber(), 2);
         }},
        {"a text length past the end drops the item",
         File("", 2, Head(1, 1) + U8(1) + Head(2, 4) + U32(1000) + "abc"), false,
         [](ItemStore& s) {
             // The length claims 1000 bytes where three remain. The item is dropped whole, so key
             // 2 behaves like a key that was never stored.
             EXPECT_EQ(s.GetItems().size(), 1u);
             EXPECT_EQ(s.get_value(2).GetType(), 0);
         }},
        {"index offset beyond the file", std::string("\0\1\0\0\0", 5) + U32(1000), false,
         [](ItemStore& s) { EXPECT_TRUE(s.GetItems().empty()); }},
        {"file shorter than its offset field", std::string("\0\0", 2), false,
         [](ItemStore& s) { EXPECT_TRUE(s.GetItems().empty()); }},
        {"empty file", std::string(), false, [](ItemStore& s) { EXPECT_TRUE(s.GetItems().empty()); }},
    };
}

// Open must succeed even for the damaged rows: its result does not tell whether the index parsed,
// which is why LoadIndex's verdict is checked separately.
TEST(ItemStoreFormat, Corners)
{
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        TempFile file;
        ASSERT_TRUE(WriteFile(file.path, c.bytes));
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        c.check(store);
        // LoadIndex over the same file again appends a second copy; check its verdict on a
        // fresh store instead.
        FILE* f = std::fopen(file.path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        {
            // This store borrows the FILE instead of opening a path. The inner scope ends it
            // before fclose, so its destructor still finds the FILE open.
            ItemStore again(f, ItemStore::kRead);
            EXPECT_EQ(again.LoadIndex(), c.indexWhole);
        }
        std::fclose(f);
        store.Close();
    }
}

// Each fault of the index on its own makes LoadIndex refuse it and say why; the same store
// without the fault is whole.
TEST(ItemStoreFormat, IndexesThatDoNotParseInFullAreRefused)
{
    const std::string item = Head(1, 4) + Text("one");
    // The closing offset field is not index data. In "a blob reference cut short" 8 of 12 bytes
    // are given, and the four offset bytes after them would complete it if they counted. For the
    // block past the store, 2 + 3 = 5 exceeds the 4 data bytes.
    const struct {
        const char* what;
        std::string bytes;
        const char* problem;  // a piece of IndexProblem
    } cases[] = {
        {"count 0xFFFFFFFF", File("", -1, item), "negative"},
        {"count 0x7FFFFFFF", File("", 0x7FFFFFFF, item), "cut short"},
        {"count one past the items", File("", 2, item), "cut short"},
        {"index offset past the end", "ab" + U8(0) + U32(1) + item + U32(0x7FFFFFF0), "past the end"},
        {"index offset 0xFFFFFFFF", "ab" + U8(0) + U32(1) + item + U32(0xFFFFFFFF), "past the end"},
        {"32767 children", File("", 1, Head(2, 0x81, 32767) + U8(1) + item), "32767 children"},
        {"more children than follow", File("", 1, Head(2, 0x81, 2) + U8(1) + item), "cut short"},
        {"a text length past the end", File("", 1, Head(1, 4) + U32(0xFFFFFFFF) + "one"), "runs past"},
        {"a u32 cut short", File("", 1, Head(1, 3) + U16(7)), "runs past"},
        {"a blob reference cut short", File("", 1, Head(1, 5) + U32(0) + U32(0)), "runs past"},
        {"a child count cut short", File("", 1, U32(2) + U8(0x81) + U8(1)), "cut short"},
        {"a block past the store", File("abcd", 1, Head(1, 5) + BlobValue(2, 3, 3)), "outside the store"},
        {"a block at a negative offset", File("abcd", 1, Head(1, 5) + BlobValue(0xFFFFFFFF, 1, 1)), "outside"},
        {"a block reaching into the index", File("abcd", 1, Head(1, 0x25) + BlobValue(0, 9, 9)), "outside"},
        {"a child's block outside", File("ab", 1, Head(2, 0x81, 1) + U8(1) + Head(3, 5) + BlobValue(0, 3, 3)),
         "outside"},
        {"bytes after the last item", File("", 1, item + "x"), "follow the last item"},
        {"three bytes", std::string("abc"), "shorter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file;
        ASSERT_TRUE(WriteFile(file.path, c.bytes));
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        // The file opened, yet its index is refused; IndexProblem is where a caller learns that.
        // EmptyFile stays false, as these files do have bytes.
        EXPECT_NE(store.IndexProblem(), "");
        EXPECT_NE(store.IndexProblem().find(c.problem), std::string::npos) << store.IndexProblem();
        EXPECT_FALSE(store.EmptyFile());
    }
    // The limits that must still pass: a block ending exactly at the end of the data (0 + 4 = 4),
    // and a reference of size 0, whose offset and stored size, both -1 here, are not held against
    // the index.
    const struct {
        const char* what;
        std::string bytes;
    } whole[] = {
        {"one item", File("", 1, item)},
        {"a block filling the data", File("abcd", 1, Head(1, 5) + BlobValue(0, 4, 4))},
        {"a block of size 0 anywhere", File("", 1, Head(1, 5) + BlobValue(0xFFFFFFFF, 0xFFFFFFFF, 0))},
        {"children as counted", File("", 1, Head(2, 0x81, 1) + U8(1) + item)},
    };
    for (const auto& c : whole) {
        SCOPED_TRACE(c.what);
        TempFile file;
        ASSERT_TRUE(WriteFile(file.path, c.bytes));
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        EXPECT_EQ(store.IndexProblem(), "");
    }
    // A file of zero bytes opens too and has its own flag, so it can be told from a damaged store.
    TempFile empty;
    ASSERT_TRUE(WriteFile(empty.path, ""));
    ItemStore store(nullptr, ItemStore::kRead);
    ASSERT_TRUE(store.Open(empty.path.c_str()));
    EXPECT_TRUE(store.EmptyFile());
}

TEST(ItemStoreFormat, MissingFileLeavesTheStoreEmpty)
{
    ItemStore store(nullptr, ItemStore::kRead);
    EXPECT_FALSE(store.Open("/nonexistent/item-store"));
    EXPECT_TRUE(store.GetItems().empty());
    EXPECT_EQ(store.get_value(1000).GetText(), "");
    // The reference is plausible in itself, one byte at offset 0, so the refusal comes from there
    // being no open file.
    BlobRef ref;
    ref.offset = 0;
    ref.storedSize = 1;
    ref.size = 1;
    EXPECT_FALSE(store.ReadBlob(ref).has_value());
}

TEST(ItemStoreFormat, DepthOfChildrenIsCapped)
{
    // Children directly follow their parent's value, so nesting is plain concatenation: nested(2)
    // is item 0 holding item 1 holding the leaf 999. The leaf comes on top of the given levels.
    auto nested = [](int levels) {
        std::string items;
        for (int i = 0; i < levels; ++i)
            items += Head(static_cast<uint32_t>(i), 0x81, 1) + U8(1);
        items += Head(999, 1) + U8(1);
        return File("", 1, items);
    };
    TempFile file;
    // kMaxDepth parents plus the leaf are still accepted; this is the deepest store that loads.
    ASSERT_TRUE(WriteFile(file.path, nested(ItemStore::kMaxDepth)));
    {
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        EXPECT_EQ(store.GetItems().size(), 1u);
    }
    ASSERT_TRUE(WriteFile(file.path, nested(ItemStore::kMaxDepth + 1)));
    {
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        // One level more loses the whole top-level item; it is not kept with its deepest part cut
        // off.
        EXPECT_TRUE(store.GetItems().empty());
    }
    // A deep bomb ends without exhausting the stack.
    ASSERT_TRUE(WriteFile(file.path, nested(200000)));
    ItemStore store(nullptr, ItemStore::kRead);
    ASSERT_TRUE(store.Open(file.path.c_str()));
    EXPECT_TRUE(store.GetItems().empty());
}

TEST(ItemStoreFormat, InflateBombStopsAtTheClaimedSize)
{
    // 32 MiB of zeros pack into a small stream, while the item claims 1000 bytes. The claimed
    // size, not the stream, must decide how much comes out.
    const std::string zeros(32 * 1024 * 1024, '\0');
    const std::string packed = Deflate(zeros);
    TempFile file;
    ASSERT_TRUE(WriteFile(file.path, File(packed, 1,
                                          Head(1, 0x25) + BlobValue(0, static_cast<uint32_t>(packed.size()), 1000))));
    ItemStore store(nullptr, ItemStore::kRead);
    ASSERT_TRUE(store.Open(file.path.c_str()));
    EXPECT_EQ(store.ReadBlob(store.get_value(1).GetBlobRef()).value_or("?"), std::string(1000, '\0'));
}

// The write side lays out what the reader expects, with the blocks before the index.
TEST(ItemStoreWrite, RoundTrip)
{
    TempFile file;
    FILE* f = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string doc = "licence text\n";
    const std::string packed = Deflate(doc);
    {
        ItemStore store(f, ItemStore::kWrite);
        // A store opened for writing starts with one seeded item, key 1280.
        ASSERT_EQ(store.GetItems().size(), 1u);
        EXPECT_EQ(store.GetItems()[0].key, 1280u);
        EXPECT_EQ(store.GetItems()[0].value.GetType(), ItemValue::kU32);

        // The blocks go straight to the FILE, before WriteIndex. The references below count from
        // 0, so nothing may be written ahead of them: doc takes bytes 0 to 12 and packed starts at
        // 13.
        ASSERT_EQ(std::fwrite(doc.data(), 1, doc.size(), f), doc.size());
        ASSERT_EQ(std::fwrite(packed.data(), 1, packed.size(), f), packed.size());
        BlobRef plain{0, static_cast<int32_t>(doc.size()), static_cast<int32_t>(doc.size()), 0};
        BlobRef zipped{static_cast<int32_t>(doc.size()), static_cast<int32_t>(packed.size()),
                       static_cast<int32_t>(doc.size()), 1};
        store.AddItem(StoreItem(1000, ItemValue::Text("Name")));
        store.AddItem(StoreItem(1002, ItemValue::Blob(plain)));
        StoreItem list(1031, ItemValue());
        list.AddChild(StoreItem(0, ItemValue::Text("config.php")));
        list.AddChild(StoreItem(1, ItemValue::U8(0xFE)));
        list.AddChild(StoreItem(2, ItemValue::U16(0xFFFE)));
        list.AddChild(StoreItem(3, ItemValue::Blob(zipped)));
        store.AddItem(list);
        StoreItem pictures(1280, ItemValue());
        pictures.AddChild(StoreItem(1, ItemValue()));
        store.SetItem(pictures);  // replaces the seed in place
        // The seed, 1000, 1002 and 1031 make four. SetItem matched key 1280 and left it at
        // position 0, now with a child.
        EXPECT_EQ(store.GetItems().size(), 4u);
        EXPECT_EQ(store.GetItems()[0].ChildCount(), 1);
        EXPECT_TRUE(store.WriteIndex());
    }
    ASSERT_EQ(std::fclose(f), 0);

    ItemStore store(nullptr, ItemStore::kRead);
    ASSERT_TRUE(store.Open(file.path.c_str()));
    EXPECT_EQ(store.GetItems().size(), 4u);  // one index only, although the destructor ran
    EXPECT_EQ(store.get_value(1000).GetText(), "Name");
    EXPECT_EQ(store.ReadBlob(store.get_value(1002).GetBlobRef()).value_or("?"), doc);
    const StoreItem& list = store.get_item(1031);
    ASSERT_EQ(list.ChildCount(), 4);
    EXPECT_EQ(list.get_value(0).GetText(), "config.php");
    // 0xFE comes back as 254 - 256 = -2, and 0xFFFE as 65534 - 65536 = -2: values given unsigned
    // are read signed.
    EXPECT_EQ(list.get_value(1).GetNumber(), -2);
    EXPECT_EQ(list.get_value(2).GetNumber(), -2);
    EXPECT_EQ(list.get_value(3).GetBlobRef().method, 1);
    EXPECT_EQ(store.ReadBlob(list.get_value(3).GetBlobRef()).value_or("?"), doc);
    EXPECT_EQ(store.get_item(1280).ChildCount(), 1);
}

// Nothing here calls WriteIndex, so the index found on reopening came from the destructor. The
// second round removes the seed first and must leave a valid index with no items.
TEST(ItemStoreWrite, SeedIsWrittenByTheDestructorAndCanBeRemoved)
{
    TempFile file;
    for (bool remove : {false, true}) {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        {
            ItemStore store(f, ItemStore::kWrite);
            if (remove)
                store.RemoveItems(1280);
        }
        // Closing comes after the store's scope, since the destructor writes through f.
        ASSERT_EQ(std::fclose(f), 0);
        ItemStore store(nullptr, ItemStore::kRead);
        ASSERT_TRUE(store.Open(file.path.c_str()));
        EXPECT_EQ(store.GetItems().size(), remove ? 0u : 1u);
    }
}

// The child count is a signed 16-bit field, so 32767 is the most it can hold. 32768 would wrap to
// -32768, so Write has to refuse.
TEST(ItemStoreWrite, TooManyChildrenIsRefused)
{
    StoreItem wide(1, ItemValue());
    for (int i = 0; i < 32768; ++i)
        wide.AddChild(StoreItem(static_cast<uint32_t>(i), ItemValue()));
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(wide.Write(f));
    // Dropping one child brings the count to 32767, the largest that fits, and the same item is
    // then written.
    wide.children.pop_back();
    EXPECT_TRUE(wide.Write(f));
    std::fclose(f);
}

}  // namespace
