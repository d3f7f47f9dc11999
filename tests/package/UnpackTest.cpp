// Unpacking section A into the store file beside the driver, and the inflater it runs on.
#include "LocatorFixtures.h"

#include "package/FileHelpers.h"
#include "package/Inflate.h"
#include "package/Package.h"
#include "package/PackageLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

using fixtures::TempDir;

// Name of the store, looked for in the folder part of whatever GetDriverPath() holds. It has to
// match the name Unpack builds, since the checks below compare whole paths and directory listings
// with it.
constexpr const char* kStoreName = "velmora_installer_packager_unpack_tmp";

// Feeds InflateToSink from memory and limits what one Read may return, so a test decides where the
// input is split.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes, int piece = 1 << 30) : m_bytes(std::move(bytes)), m_piece(piece) {}
    void Read(void* buf, int* count) override
    {
        // The smallest of the request, the piece size and the bytes left wins: asked for 256 with
        // a piece of 7 and 3 bytes left, Read copies 3. Once all is handed out, n is 0, and that
        // zero count is how the reader learns of the end.
        size_t n = std::min<size_t>({static_cast<size_t>(*count), static_cast<size_t>(m_piece), m_bytes.size() - m_pos});
        std::memcpy(buf, m_bytes.data() + m_pos, n);
        m_pos += n;
        *count = static_cast<int>(n);
    }
    // True once the reader has drained the source, and from the start for an empty one. The
    // inflate tests use it to show that input is consumed past the end of the compressed data.
    bool UsedUp() const { return m_pos == m_bytes.size(); }

private:
    std::string m_bytes;
    int m_piece;
    size_t m_pos = 0;
};

class StringSink : public ByteSink {
public:
    void Write(const void* data, int len) override { text.append(static_cast<const char*>(data), len); }
    std::string text;
};

std::string Compress(const std::string& text)
{
    // compressBound gives the worst-case length, so the buffer cannot be too small. compress then
    // overwrites size with the length really written, and the resize drops the unused tail.
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

class Unpack : public ::testing::Test {
protected:
    // GetDriverPath() hands back a reference to state shared by all tests, so each test points it
    // at its own temporary folder first. No file named driver is created; only the path matters.
    void SetUp() override { GetDriverPath() = dir / "driver"; }
    std::string Build(const std::string& manifest, const std::string& extra = "")
    {
        fixtures::WriteFile(dir / "manifest", manifest);
        const std::string exe = dir / "setup.bin";
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failed build the path is still returned, and the caller's ASSERT on ReadTrailer ends the
        // test.
        EXPECT_TRUE(fixtures::BuildInstaller(exe, "--section-a " + fixtures::Quote(dir / "manifest") + " " + extra));
        return exe;
    }
    TempDir dir;
};

TEST_F(Unpack, MissingInstallerLeavesStorePathUnchanged)
{
    CPackageLocator locator(dir / "missing");
    CPackage package;
    package.storePath = "kept";
    // ReadTrailer is not called here, so position and size are plain numbers. Unpack has to fail
    // before it assigns storePath or creates a store.
    EXPECT_FALSE(package.Unpack(locator, 0, 10));
    EXPECT_EQ(package.GetStorePath(), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir / kStoreName));
}

TEST_F(Unpack, StoreFromEarlierRunIsReplaced)
{
    const std::string exe = Build("new manifest");
    // Far longer than the 12 bytes of the new manifest, so overwriting without truncating would
    // leave a tail of x and fail the comparison.
    fixtures::WriteFile(dir / kStoreName, std::string(50000, 'x'));
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    ASSERT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    EXPECT_EQ(fixtures::ReadFile(dir / kStoreName), "new manifest");
}

TEST_F(Unpack, StoreThatIsALinkIsReplacedNotFollowed)
{
    const std::string exe = Build("manifest");
    fixtures::WriteFile(dir / "elsewhere", "keep me");
    // Opening the store name for writing in the usual way would follow this link and overwrite
    // "elsewhere". The checks want that file intact and a regular file in the link's place.
    std::filesystem::create_symlink(dir / "elsewhere", dir / kStoreName);
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    ASSERT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    EXPECT_EQ(fixtures::ReadFile(dir / "elsewhere"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / kStoreName));
    EXPECT_EQ(fixtures::ReadFile(dir / kStoreName), "manifest");
}

TEST_F(Unpack, StoreThatCannotBeCreatedStillSucceeds)
{
    const std::string exe = Build("manifest");
    // The store's folder does not exist, so creating the store must fail. Unpack still returns
    // true and still records the path, so a true result alone does not prove that a store exists.
    GetDriverPath() = dir / "no-such-folder/driver";
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    EXPECT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    EXPECT_EQ(package.GetStorePath(), dir / ("no-such-folder/" + std::string(kStoreName)));
    EXPECT_FALSE(std::filesystem::exists(package.GetStorePath()));
}

TEST_F(Unpack, StoreThatCannotBeReplacedIsNotRead)
{
    // Root may write to a folder of mode 0555, so the failure this test relies on would not
    // happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string exe = Build("manifest");
    std::filesystem::create_directory(dir / "ro");
    // Written before the chmod, since afterwards no entry can be added to the folder, replaced or
    // removed.
    fixtures::WriteFile(dir / ("ro/" + std::string(kStoreName)), "old run");
    ::chmod((dir / "ro").c_str(), 0555);
    GetDriverPath() = dir / "ro/driver";
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    package.logLine = [](const std::string&) {};
    EXPECT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    // The failure is reported through this folder and not through Unpack's result. Load then
    // succeeds with an empty name instead of picking up "old run".
    EXPECT_EQ(package.GetUnwritableFolder(), dir / "ro");
    // The earlier run's store is never read as this run's manifest.
    EXPECT_TRUE(package.Load(nullptr));
    EXPECT_EQ(package.GetName(), "");
    EXPECT_EQ(fixtures::ReadFile(dir / ("ro/" + std::string(kStoreName))), "old run");
    ::chmod((dir / "ro").c_str(), 0755);
}

// What a run killed between making its own store and putting it in place leaves, an hour and
// more ago, goes; one of a run beside this one, just now, stays, as do a link and a folder of
// such a name. The run itself leaves only the store under the shared name.
TEST_F(Unpack, StoresLeftByAKilledRunGoWhenAnHourOld)
{
    const std::string exe = Build("manifest");
    // Leftovers carry the store name, a dot and six characters; the five names made from this
    // prefix differ only in kind and age.
    const std::string prefix = dir / (std::string(kStoreName) + ".");
    fixtures::WriteFile(prefix + "Ab3dEf", "half");
    fixtures::WriteFile(prefix + "New123", "being written");
    std::filesystem::create_directory(prefix + "Dir123");
    fixtures::WriteFile(dir / "elsewhere", "not ours");
    std::filesystem::create_symlink(dir / "elsewhere", prefix + "Link12");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    // The folder is aged along with the file, so its kind and not its age must be what keeps it.
    for (const char* name : {"Ab3dEf", "Dir123"})
        std::filesystem::last_write_time(prefix + name, old);
    // last_write_time would follow the link and age "elsewhere" instead. utimensat with
    // AT_SYMLINK_NOFOLLOW sets the link's own times, 7200 seconds or two hours back.
    const struct timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (prefix + "Link12").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    std::string log;
    package.logLine = [&](const std::string& line) { log += line; };
    ASSERT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order. Comparing the full sorted list shows that Ab3dEf is
    // gone and also that this run left no temporary file of its own.
    std::sort(names.begin(), names.end());
    const std::string store = kStoreName;
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere", "manifest", "setup.bin", store, store + ".Dir123",
                                               store + ".Link12", store + ".New123"}));
    EXPECT_EQ(fixtures::ReadFile(dir / kStoreName), "manifest");
    EXPECT_EQ(fixtures::ReadFile(dir / "elsewhere"), "not ours");
    EXPECT_NE(log.find("Removed " + prefix + "Ab3dEf, left by a run that did not end\n"), std::string::npos) << log;
    struct stat st{};
    ASSERT_EQ(::stat((dir / kStoreName).c_str(), &st), 0);
    // The mask drops the file type bits. The finished store must be readable by everyone and
    // writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Unpack, DriverStartedFromTheCurrentFolder)
{
    const std::string exe = Build("m");
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    // With no slash in the driver path the folder becomes ".", which gives the "./" in the
    // expected store path.
    GetDriverPath() = "driver";
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    CPackage package;
    // EXPECT lets the test go on to restore the working directory; an ASSERT would return early
    // and leave later tests running inside the temporary folder.
    EXPECT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(package.GetStorePath(), "./" + std::string(kStoreName));
    EXPECT_EQ(fixtures::ReadFile(dir / kStoreName), "m");
}

TEST(Inflate, PieceSizesAndTrailingBytes)
{
    // The noisy part yields much compressed input, while the run of z expands from very little, so
    // both input refills and output larger than its input are exercised.
    const std::string text = fixtures::NoisyText(30000, 3) + std::string(30000, 'z');
    const std::string packed = Compress(text);
    for (int piece : {1, 7, 256, 100000}) {
        // The 1000 bytes after the compressed stream must not reach the sink, yet must be read. A
        // piece of 1 splits the header and the stream's end across reads.
        MemorySource source(packed + std::string(1000, '\x5a'), piece);
        StringSink sink;
        InflateToSink(source, sink);
        EXPECT_EQ(sink.text, text) << piece;
        EXPECT_TRUE(source.UsedUp()) << piece;
    }
    MemorySource empty("");
    StringSink sink;
    InflateToSink(empty, sink);
    EXPECT_EQ(sink.text, "");
}

TEST(Inflate, SectionSourceStaysInsideItsSection)
{
    TempDir dir;
    fixtures::WriteFile(dir / "f", "0123456789");
    // Reading starts at offset 2. Size 4 gives "2345", zero and negative sizes give nothing, and
    // 100 stops at the end of the file after 8 bytes.
    for (auto [size, expected] : {std::pair{4, "2345"}, std::pair{0, ""}, std::pair{-5, ""}, std::pair{100, "23456789"}}) {
        FILE* f = std::fopen((dir / "f").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 2, SEEK_SET);
        // The test closes f while source still exists, so SectionSource must neither close the
        // file nor use it in its destructor.
        SectionSource source(f, size);
        std::string got;
        // Three bytes do not divide a section of 4, so a read near the end has to be cut short to
        // stay inside it.
        char buf[3];
        for (;;) {
            int count = sizeof buf;
            source.Read(buf, &count);
            if (count == 0)
                break;
            ASSERT_LE(count, 3);
            got.append(buf, count);
        }
        EXPECT_EQ(got, expected) << size;
        std::fclose(f);
    }
    FileSink nullSink(nullptr);
    nullSink.Write("x", 1);  // does nothing
    EXPECT_TRUE(nullSink.Good());
}

// Cut and mutated installation executables: the trailer check and the unpacking never read
// outside the file or crash (run under ASan/UBSan).
TEST(UnpackFuzz, TruncatedAndMutatedInstallers)
{
    TempDir dir;
    GetDriverPath() = dir / "driver";
    fixtures::WriteFile(dir / "manifest", fixtures::NoisyText(3000, 11));
    fixtures::WriteFile(dir / "b", std::string(200, 'b'));
    const std::string exe = dir / "setup.bin";
    ASSERT_TRUE(fixtures::BuildInstaller(exe, "--launcher-size 16 --section-a " + fixtures::Quote(dir / "manifest") +
                                                  " --section-b " + fixtures::Quote(dir / "b")));
    const std::string good = fixtures::ReadFile(exe);
    const std::string cut = dir / "cut.bin";
    // A rejected trailer is a fine outcome. Once it is accepted, Unpack must return true for each
    // section, even where the damaged bytes no longer inflate.
    auto exercise = [&](const std::string& bytes) {
        fixtures::WriteFile(cut, bytes);
        CPackageLocator locator(cut);
        if (!locator.ReadTrailer())
            return;
        CPackage package;
        for (auto [pos, size] : {std::pair{locator.GetSectionAPosition(), locator.GetSectionASize()},
                                 std::pair{locator.GetSectionBPosition(), locator.GetSectionBSize()},
                                 std::pair{locator.GetSectionCPosition(), locator.GetSectionCSize()}})
            EXPECT_TRUE(package.Unpack(locator, pos, size));
    };
    // Cuts go byte by byte near both ends and by 37 in between. The last long step starts at size
    // - 64 or earlier and lands at size - 27 or earlier, so the final cuts are still tried singly,
    // up to the whole file.
    for (size_t len = 0; len <= good.size(); len += (len < 64 || len > good.size() - 64) ? 1 : 37)
        exercise(good.substr(0, len));
    // The fixed seed makes each run produce the same mutations, so a failure can be repeated.
    std::mt19937 gen(1234);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const int flips = 1 + static_cast<int>(gen() % 8);
        for (int i = 0; i < flips; ++i) {
            // Half the flips land in the trailer, where they change the layout itself.
            const size_t at = (gen() % 2) ? bytes.size() - 1 - gen() % 16 : gen() % bytes.size();
            bytes[at] = static_cast<char>(gen());
        }
        exercise(bytes);
    }
    // Raw garbage through the inflater, in several piece sizes.
    for (int round = 0; round < 200; ++round) {
        std::string bytes(gen() % 2000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(gen());
        // Odd rounds get a valid zlib header: 0x789c is 30876, a multiple of 31 as the format
        // demands. The garbage then reaches the deflate decoder instead of mostly failing at the
        // header.
        if (round % 2 && bytes.size() > 2) {
            bytes[0] = '\x78';
            bytes[1] = '\x9c';
        }
        MemorySource source(bytes, 1 + static_cast<int>(gen() % 300));
        StringSink sink;
        InflateToSink(source, sink);
        // Bad data must not stop the reading early: the source is drained here just as after a
        // good stream.
        EXPECT_TRUE(source.UsedUp());
    }
}

}  // namespace
