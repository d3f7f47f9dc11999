// Truncated and garbled manifests: the reader and the manifest loader must end cleanly, never
// read outside the file and never hang. Meant to run under ASan/UBSan as well.
#include "fixtures/ManifestWriter.h"
#include "package/FileHelpers.h"
#include "package/ItemStore.h"
#include "package/ItemStoreBytes.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Ends the process when the guarded scope outlives its time, so a hang fails the test run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!cv.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: the manifest loop did not end in time\n");
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

const char* kDescription = R"(name "Fuzz App"
product-version 1.0
packager-version "5.0 build 1"
id 77
entries 3
total-bytes 999
local-install 1
encoded-files 1
licence LICENCE "text:Licence text, long enough to be worth packing. Licence text."
method stored
readme README "text:Read me first."
method zlib
intro intro.html "text:<p>Welcome</p>"
helper test twk-test.php "text:<?php echo 'pong';"
method stored
helper setup twk-setup.php "text:<?php // setup"
picture 1 1 "text:\x89PNG side picture bytes"
method zlib
picture 2 1 "text:\x89PNG header picture bytes"
opaque 1028 text:0123456789abcdef0123456789abcdef
opaque 1029 text:0123456789abcdef
config config.php
config-digest 0123456789abcdef0123456789abcdef
config-permission 666
permission 777 tmp
permission 666 data/cache
language de "text:catalogue de"
language fr "text:catalogue fr"
plugin tools
plugin-file a.txt "text:plugin file a"
method stored
plugin-file b.bin "text:plugin file b"
default-language en
)";

// Reads every value of the tree and every block it refers to.
void Walk(ItemStore& store, const StoreItem& item, size_t* blocks)
{
    (void)item.value.GetNumber();
    (void)item.value.GetText();
    if (auto bytes = store.ReadBlob(item.value.GetBlobRef())) {
        EXPECT_LE(bytes->size(), static_cast<size_t>(item.value.GetBlobRef().size));
        ++*blocks;
    }
    for (const StoreItem& child : item.children)
        Walk(store, child, blocks);
}

class ManifestFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/manifest-fuzz-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        savedDriver = GetDriverPath();
        GetDriverPath() = folder + "/driver";
        const std::string original = folder + "/original";
        const manifest::WriteResult written = manifest::WriteFromText(kDescription, folder, original);
        ASSERT_TRUE(written.ok) << written.error;
        bytes = storebytes::ReadFile(original);
        ASSERT_GT(bytes.size(), 8u);
        indexOffset = static_cast<uint8_t>(bytes[bytes.size() - 4]) |
                      static_cast<uint8_t>(bytes[bytes.size() - 3]) << 8 |
                      static_cast<uint8_t>(bytes[bytes.size() - 2]) << 16 |
                      static_cast<uint32_t>(static_cast<uint8_t>(bytes[bytes.size() - 1])) << 24;
        ASSERT_LT(indexOffset, bytes.size());
    }
    void TearDown() override
    {
        GetDriverPath() = savedDriver;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Reads a damaged store both ways; returns how many blocks could be read.
    size_t Exercise(const std::string& damaged)
    {
        const std::string path = folder + "/store";
        EXPECT_TRUE(storebytes::WriteFile(path, damaged));
        size_t blocks = 0;
        {
            ItemStore store(nullptr, ItemStore::kRead);
            store.Open(path.c_str());
            for (const StoreItem& item : store.GetItems())
                Walk(store, item, &blocks);
        }
        CPackage package;
        package.storePath = path;
        package.logLine = [](const std::string&) {};
        CLocalizedFiles files;
        // A block that does not read whole makes the package corrupt; nothing else fails the load.
        const bool loaded = package.Load(&files);
        EXPECT_EQ(loaded, !package.IsCorrupt()) << package.GetCorruptReason();
        return blocks;
    }

    std::string folder;
    std::string savedDriver;
    std::string bytes;
    uint32_t indexOffset = 0;
};

TEST_F(ManifestFuzz, TheIntactManifestReadsWhole)
{
    EXPECT_EQ(Exercise(bytes), 13u);  // every block of the description
    CPackage package;
    package.storePath = folder + "/store";
    ASSERT_TRUE(package.Load(nullptr));
    EXPECT_EQ(package.GetName(), "Fuzz App");
    EXPECT_EQ(package.GetImage(2).flag, 1);
    EXPECT_EQ(package.languages.size(), 2u);
}

TEST_F(ManifestFuzz, Truncations)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // Cut anywhere: the offset field at the end is then made of other bytes (a sample of the
    // lengths; the loop below covers every cut inside the index).
    for (size_t length = 0; length < bytes.size(); length += 5)
        Exercise(bytes.substr(0, length));
    // Cut inside the index but keep a valid offset field, so the reader meets half items.
    const std::string tail = bytes.substr(bytes.size() - 4);
    for (size_t length = indexOffset; length < bytes.size() - 4; ++length)
        Exercise(bytes.substr(0, length) + tail);
}

TEST_F(ManifestFuzz, Garbage)
{
    Watchdog watchdog(std::chrono::seconds(60));
    std::mt19937 random(20261215);
    const size_t indexSize = bytes.size() - indexOffset;
    for (int round = 0; round < 600; ++round) {
        std::string damaged = bytes;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // Mostly the index, where every byte steers the reader; sometimes the blocks.
            const size_t at = (random() % 4 != 0) ? indexOffset + random() % indexSize
                                                  : random() % damaged.size();
            switch (random() % 3) {
            case 0: damaged[at] = static_cast<char>(random()); break;
            case 1: damaged[at] = static_cast<char>(0xFF); break;
            default: damaged[at] = static_cast<char>(0x80 | (random() & 0x1F)); break;
            }
        }
        Exercise(damaged);
    }
    // Pure noise with a plausible offset field.
    for (int round = 0; round < 100; ++round) {
        std::string noise(64 + random() % 512, '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        const uint32_t offset = static_cast<uint32_t>(random() % (noise.size() - 4));
        noise.replace(noise.size() - 4, 4, storebytes::U32(offset));
        Exercise(noise);
    }
}

}  // namespace
