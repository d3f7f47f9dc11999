#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <unordered_map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "records/FolderKeyIndex.h"
#include "records/NameTable.h"
#include "records/PagedStore.h"

namespace {

// Points TMPDIR at a folder of the test's own for its life.
class TempFolder {
public:
    TempFolder()
    {
        path = "/tmp/paged-store-XXXXXX";
        if (!mkdtemp(path.data()))
            path.clear();
        const char* was = std::getenv("TMPDIR");
        hadOld = was != nullptr;
        old = was ? was : "";
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TempFolder()
    {
        if (hadOld)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
        const std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string path;

private:
    bool hadOld = false;
    std::string old;
};

// Appends, overwrites and truncates a store and a plain copy alike, in pieces of odd sizes that
// fall across pages, and checks every byte read back.
void Exercise(CPagedStore& store)
{
    std::vector<unsigned char> plain;
    unsigned seed = 11;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto piece = [&](size_t n) {
        std::vector<unsigned char> bytes(n);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(next(256));
        return bytes;
    };
    auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(store.Size(), plain.size());
        std::vector<unsigned char> got(plain.size());
        // Read back in pieces of their own sizes, and from the end first, so pages are loaded
        // in another order than they were written.
        for (size_t end = got.size(); end > 0;) {
            const size_t n = std::min<size_t>(end, 1 + next(9000));
            store.Read(end - n, got.data() + end - n, n);
            end -= n;
        }
        ASSERT_TRUE(got == plain);
    };

    while (plain.size() < 600 * 1024) {
        const std::vector<unsigned char> bytes = piece(1 + next(700));
        ASSERT_EQ(store.Append(bytes.data(), bytes.size()), plain.size());
        plain.insert(plain.end(), bytes.begin(), bytes.end());
    }
    same("appended");
    for (int i = 0; i < 300; ++i) {
        const size_t n = 1 + next(5000);
        const size_t at = next(static_cast<unsigned>(plain.size() - n));
        const std::vector<unsigned char> bytes = piece(n);
        store.Write(at, bytes.data(), n);
        std::copy(bytes.begin(), bytes.end(), plain.begin() + static_cast<long>(at));
    }
    same("overwritten");
    store.Truncate(plain.size() / 3 + 17);
    plain.resize(plain.size() / 3 + 17);
    for (int i = 0; i < 200; ++i) {
        const std::vector<unsigned char> bytes = piece(1 + next(3000));
        store.Append(bytes.data(), bytes.size());
        plain.insert(plain.end(), bytes.begin(), bytes.end());
    }
    same("truncated and grown again");
}

}  // namespace

TEST(PagedStore, HoldsItsShareInMemoryAndTheRestInANamelessFile)
{
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    CPagedStore store(64 * 1024);
    Exercise(store);
    EXPECT_TRUE(store.Spilled());
    EXPECT_LE(store.ResidentPages(), 64u * 1024 / CPagedStore::kPageSize);
    // The file has no name: nothing is left in the temporary folder, whenever the run ends.
    EXPECT_TRUE(temp.Names().empty());

    CPagedArray<int32_t> numbers(32 * 1024, 0xff);
    for (int32_t i = 0; i < 50000; ++i)
        numbers.Push(-1);
    for (int32_t i = 0; i < 50000; i += 3)
        numbers.Set(static_cast<size_t>(i), i);
    for (int32_t i = 0; i < 50000; ++i)
        ASSERT_EQ(numbers.Get(static_cast<size_t>(i)), i % 3 == 0 ? i : -1) << i;
    EXPECT_TRUE(numbers.Store().Spilled());
}

TEST(PagedStore, KeepsInMemoryWhatItsFileCannotTake)
{
    {
        // A file that stops growing part of the way, as on a full disk: the pages written
        // before still read back, the rest stay in memory.
        TempFolder temp;
        rlimit was{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit small = was;
        small.rlim_cur = 40 * 1024;
        auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        CPagedStore store(32 * 1024);
        Exercise(store);
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(store.Spilled());
        EXPECT_GT(store.ResidentPages(), 32u * 1024 / CPagedStore::kPageSize);
    }
}


// The index answers as a map would while most of its tables, and what it knows of most folders,
// wait in its files, and holds no more of them in memory than its share, save the folder in use.
TEST(FolderKeyIndex, FindsTheNewestEntryOfEachKeyWithFewTablesInMemory)
{
    TempFolder temp;
    CFolderKeyIndex index(16 * 1024);
    // Entry i holds key keys[i] in folder folders[i]; the hash is the key itself, so many
    // keys of a folder meet in one slot and probe past each other.
    std::vector<uint32_t> keys, folders;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> newest;
    auto matches = [&](uint32_t folder, uint32_t key) {
        return [&, folder, key](int32_t e) { return folders[e] == folder && keys[e] == key; };
    };
    auto hashOf = [&](int32_t e) { return static_cast<size_t>(keys[e] % 97); };
    unsigned seed = 5;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto put = [&](uint32_t folder, uint32_t key) {
        const int32_t e = static_cast<int32_t>(keys.size());
        keys.push_back(key);
        folders.push_back(folder);
        const auto found = newest.find({folder, key});
        const int32_t was = index.Put(folder, key % 97, e, matches(folder, key), hashOf);
        ASSERT_EQ(was, found == newest.end() ? -1 : found->second);
        newest[{folder, key}] = e;
        EXPECT_LE(index.LoadedSlots(), 16u * 1024 / sizeof(int32_t) + 2048);
    };
    // Folder by folder, as an upload goes, one of them large; then anywhere. What is known of
    // 2,000 folders outgrows the memory the folders' records may take.
    for (uint32_t folder = 0; folder < 2000; ++folder)
        for (uint32_t k = 0, n = folder == 7 ? 900 : 1 + next(folder < 200 ? 60 : 6); k < n; ++k)
            put(folder, next(1000));
    for (int i = 0; i < 3000; ++i)
        put(next(2000), next(1000));
    for (int i = 0; i < 8000; ++i) {
        const uint32_t folder = next(2010), key = next(1100);
        const auto found = newest.find({folder, key});
        ASSERT_EQ(index.Find(folder, key % 97, matches(folder, key)), found == newest.end() ? -1 : found->second)
            << folder << " " << key;
    }
    EXPECT_TRUE(temp.Names().empty());
}

// Every name keeps the number it first got, found again however often it comes back, while the
// names themselves live mostly in the table's file.
TEST(NameTable, GivesEachNameOneNumberAndFindsItWithTheNamesInTheFile)
{
    TempFolder temp;
    CNameTable table(32 * 1024);
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<std::string> byNumber;
    unsigned seed = 11;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Folder paths of many lengths, a new one mostly, an earlier one now and then, as an upload
    // meets them; names that share long beginnings and ends.
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        if (!byNumber.empty() && next(4) == 0)
            name = byNumber[next(static_cast<unsigned>(byNumber.size()))];
        else
            name = "wp-content/plugins/" + std::string(next(40), 'x') + std::to_string(next(30000)) + "/";
        const auto [at, added] = numbers.try_emplace(name, static_cast<uint32_t>(byNumber.size()));
        if (added)
            byNumber.push_back(name);
        ASSERT_EQ(table.Intern(name), at->second) << name;
    }
    ASSERT_EQ(table.Size(), byNumber.size());
    std::string read;
    for (uint32_t id = 0; id < byNumber.size(); ++id) {
        ASSERT_EQ(table.Find(byNumber[id]), id);
        ASSERT_TRUE(table.Name(id, read));
        ASSERT_EQ(read, byNumber[id]);
    }
    EXPECT_EQ(table.Find("wp-content/plugins/"), CNameTable::kNone);
    EXPECT_EQ(table.Find(""), CNameTable::kNone);
    EXPECT_FALSE(table.Name(static_cast<uint32_t>(byNumber.size()), read));
    EXPECT_TRUE(temp.Names().empty());
    table.Clear();
    EXPECT_EQ(table.Find(byNumber[0]), CNameTable::kNone);
    EXPECT_EQ(table.Intern("b/"), 0u);
}
