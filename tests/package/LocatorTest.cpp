// The trailer check and the unpacking of section A, over installation executables written by
// the fixture builder.
#include "LocatorFixtures.h"

#include "package/FileHelpers.h"
#include "package/Inflate.h"
#include "package/Package.h"
#include "package/PackageLocator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using fixtures::TempDir;

// Unpacking writes the store under this name in the driver's folder. The table checks the path
// against it and deletes the file before each unpack.
constexpr const char* kStoreName = "velmora_installer_packager_unpack_tmp";

// What unpacking section A leaves: the manifest, an empty store, or (for a damaged installer)
// no store at all.
enum class Store { Manifest, Empty, Removed, NotRun };

// A text inside the manifest where a bit is flipped.
constexpr const char* kMark = "MARK-IN-THE-MANIFEST";

// One row of the table: the options shape the executable, the other members say what the locator
// and the unpacking must make of it. An absent size goes unchecked, which keeps "not looked at"
// apart from an expected 0.
struct TrailerCase {
    const char* name;
    std::string options;  // for the fixture builder; @A, @B, @C name the files of sections A, B, C
    bool trailerOk;
    Store store;          // what unpacking section A leaves in the store file
    std::optional<int32_t> sizeA, sizeB, sizeC;  // checked when given
};

class LocatorTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mark sits in the middle, 10000 + 20 + 10000 = 20020 bytes in all. The two seeds
        // differ, so the second half does not repeat the first.
        manifest = fixtures::NoisyText(10000) + kMark + fixtures::NoisyText(10000, 8);
        fixtures::WriteFile(dir / "manifest", manifest);
        fixtures::WriteFile(dir / "b", "BBBB");
        fixtures::WriteFile(dir / "c", "CCC");
        // The unpacking takes its target folder from this global path, so it must point into the
        // temporary folder before a CPackage unpacks. No file named driver is created.
        GetDriverPath() = dir / "driver";
    }
    TempDir dir;
    std::string manifest;
};

TEST_F(LocatorTable, TrailerAndUnpack)
{
    // S in the options is the size of the executable, and the trailer takes its last 16 bytes.
    // Section A runs from t1 to t2, B from t2 to t3, and C from t3 to S-16. So t3 at S gives C a
    // size of (S-16) - S = -16, while S-16 in all four fields leaves three empty sections. A value
    // of S still passes the trailer check and S+1 fails it.
    const TrailerCase cases[] = {
        {"valid", "--section-a @A --section-b @B --section-c @C", true, Store::Manifest, std::nullopt, 4, 3},
        {"all sections empty", "--t0 S-16 --t1 S-16 --t2 S-16 --t3 S-16", true, Store::Empty, 0, 0, 0},
        {"t0 equal to S", "--section-a @A --t0 S", true, Store::Manifest, {}, {}, {}},
        {"t0 S+1", "--section-a @A --t0 S+1", false, Store::NotRun, {}, {}, {}},
        {"t1 S+1", "--section-a @A --t1 S+1", false, Store::NotRun, {}, {}, {}},
        // Sections that end before they start: the trailer passes its own check, the package
        // refuses it.
        {"t2 equal to S: section B negative", "--section-a @A --t2 S", true, Store::Removed, {}, {}, {}},
        {"t3 equal to S: section C negative", "--section-a @A --t3 S", true, Store::Removed, {}, {}, -16},
        {"value too big", "--section-a @A --trailer-value-too-big", false, Store::NotRun, {}, {}, {}},
        {"offsets out of order", "--section-a @A --section-b @B --swap-offsets", true, Store::Removed, {}, {}, {}},
        {"stream ends before section", "--section-a @A --a-extra 300", true, Store::Manifest, {}, {}, {}},
        // A damaged stream, or one whose checksum does not match, leaves nothing to be read.
        {"damaged zlib data", "--section-a @A --damage-a", true, Store::Removed, {}, {}, {}},
        {"one flipped bit in stored blocks", "--section-a @A --a-level 0 --flip-a-text " + std::string(kMark), true,
         Store::Removed, {}, {}, {}},
        {"stream cut short by the section", "--section-a @A --t2 S-100", true, Store::Removed, {}, {}, {}},
        {"t1 one byte late", "--section-a @A --flip-t1 0", true, Store::Removed, {}, {}, {}},
        {"value above 2^31 reads negative", "--section-a @A --t2 0x80000000", true, Store::Removed, -1, {}, {}},
        {"trailer cut short", "--truncate 1", false, Store::NotRun, {}, {}, {}},
    };
    // The rows are turned into options first and built in one batch, so Python starts once for the
    // whole table. builds[i] belongs to cases[i], which the second loop relies on.
    std::vector<std::pair<std::string, std::string>> builds;
    for (const TrailerCase& c : cases) {
        std::string options = c.options;
        for (auto [mark, file] : {std::pair{"@A", "manifest"}, std::pair{"@B", "b"}, std::pair{"@C", "c"}}) {
            // The mark is two characters long and is swapped for the quoted path, so a folder name
            // with spaces stays one argument. A row without the mark, such as "trailer cut short",
            // is left as it is.
            const size_t at = options.find(mark);
            if (at != std::string::npos)
                options.replace(at, 2, fixtures::Quote(dir / file));
        }
        builds.emplace_back(dir / ("setup-" + std::to_string(builds.size()) + ".bin"), options);
    }
    ASSERT_TRUE(fixtures::BuildInstallers(builds));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const TrailerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string exe = builds[i].first;

        CPackageLocator locator(exe);
        ASSERT_EQ(locator.ReadTrailer(), c.trailerOk);
        EXPECT_EQ(locator.GetInstallerPath(), exe);
        if (c.sizeA) {
            EXPECT_EQ(locator.GetSectionASize(), *c.sizeA);
        }
        if (c.sizeB) {
            EXPECT_EQ(locator.GetSectionBSize(), *c.sizeB);
        }
        if (c.sizeC) {
            EXPECT_EQ(locator.GetSectionCSize(), *c.sizeC);
        }
        // Sections never reach past the end of a file whose trailer passed.
        if (c.trailerOk) {
            // The sum is taken in 64 bits, since two large int32_t values would overflow. Pairs
            // that IsReadableSection turns down are skipped, because a passed trailer can still
            // give sizes such as -16.
            const int64_t size = static_cast<int64_t>(std::filesystem::file_size(exe));
            for (auto [pos, len] : {std::pair{locator.GetSectionAPosition(), locator.GetSectionASize()},
                                    std::pair{locator.GetSectionBPosition(), locator.GetSectionBSize()},
                                    std::pair{locator.GetSectionCPosition(), locator.GetSectionCSize()}})
                if (CPackageLocator::IsReadableSection(pos, len)) {
                    EXPECT_LE(int64_t{pos} + len, size);
                }
        }
        if (c.store == Store::NotRun)
            continue;

        // A store left by the previous row could otherwise satisfy the checks below even if this
        // unpack wrote nothing.
        std::filesystem::remove(dir / kStoreName);
        CPackage package;
        package.logLine = [](const std::string&) {};
        // Unpack returns true for a damaged section too; the damage shows in IsCorrupt and in the
        // missing store. A caller that looks at the return value alone would go on with a broken
        // package.
        ASSERT_TRUE(package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
        EXPECT_EQ(package.GetStorePath(), dir / kStoreName);
        EXPECT_EQ(package.IsCorrupt(), c.store == Store::Removed) << package.GetCorruptReason();
        if (c.store == Store::Removed) {
            EXPECT_FALSE(std::filesystem::exists(dir / kStoreName));
            continue;
        }
        ASSERT_TRUE(std::filesystem::is_regular_file(dir / kStoreName));
        const std::string store = fixtures::ReadFile(dir / kStoreName);
        switch (c.store) {
        case Store::Manifest: EXPECT_EQ(store, manifest); break;
        case Store::Empty: EXPECT_EQ(store, ""); break;
        case Store::Removed:
        case Store::NotRun: break;
        }
    }
}

TEST(Locator, ShortAndMissingFilesAreRefused)
{
    TempDir dir;
    // Below 16 bytes there is no room for the trailer, and the sizes must stay 0 instead of
    // holding part of a read.
    for (size_t size : {0u, 1u, 10u, 15u}) {
        fixtures::WriteFile(dir / "short", std::string(size, '\0'));
        CPackageLocator locator(dir / "short");
        EXPECT_FALSE(locator.ReadTrailer()) << size;
        EXPECT_EQ(locator.GetSectionASize(), 0);
        EXPECT_EQ(locator.GetSectionCSize(), 0);
    }
    // Sixteen zero bytes are a trailer: every value is 0, at most S.
    fixtures::WriteFile(dir / "sixteen", std::string(16, '\0'));
    CPackageLocator sixteen(dir / "sixteen");
    EXPECT_TRUE(sixteen.ReadTrailer());
    EXPECT_EQ(sixteen.GetSectionCSize(), 0);

    CPackageLocator missing(dir / "missing");
    EXPECT_FALSE(missing.ReadTrailer());
    // A folder exists and on Linux can even be opened for reading, but it gives no bytes, so it is
    // refused like a missing file.
    CPackageLocator folder(dir.Path());
    EXPECT_FALSE(folder.ReadTrailer());
}

TEST(Locator, FieldsStartAtZeroAndClearArchiveSectionEmptiesB)
{
    TempDir dir;
    CPackageLocator fresh(dir / "x");
    EXPECT_EQ(fresh.GetSectionAPosition(), 0);
    EXPECT_EQ(fresh.GetSectionBSize(), 0);

    fixtures::WriteFile(dir / "b", "archive bytes");
    const std::string exe = dir / "setup.bin";
    // The launcher comes first in the file, so 100 bytes of it put section A at offset 100.
    // Section B is the 13 bytes of "archive bytes".
    ASSERT_TRUE(fixtures::BuildInstaller(exe, "--launcher-size 100 --section-b " + fixtures::Quote(dir / "b")));
    CPackageLocator locator(exe);
    ASSERT_TRUE(locator.ReadTrailer());
    EXPECT_EQ(locator.GetSectionAPosition(), 100);
    EXPECT_EQ(locator.GetSectionBSize(), 13);
    // Taken before the clearing, which must zero B's position and size and leave A's alone.
    const int32_t aPos = locator.GetSectionAPosition(), aSize = locator.GetSectionASize();
    EXPECT_TRUE(locator.ClearArchiveSection());
    EXPECT_EQ(locator.GetSectionBPosition(), 0);
    EXPECT_EQ(locator.GetSectionBSize(), 0);
    EXPECT_EQ(locator.GetSectionAPosition(), aPos);
    EXPECT_EQ(locator.GetSectionASize(), aSize);
}

// The fixture builder's archives: section B as tar.gz or zip, section C as tar.gz, each where
// the trailer says.
TEST(Locator, FixtureArchivesSitWhereTheTrailerSays)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "docs/locale-files/en");
    fixtures::WriteFile(dir / "docs/locale-files/en/readme.txt", "read me");
    const std::string app = fixtures::Quote(std::string(TW_SOURCE_DIR) + "/samples/app");
    const std::string docs = fixtures::Quote(dir / "docs");
    ASSERT_TRUE(fixtures::BuildInstallers({{dir / "tgz.bin", "--app " + app + " --docs " + docs},
                                           {dir / "zip.bin", "--app " + app + " --app-format zip --docs " + docs}}));
    for (auto [file, magic] : {std::pair{"tgz.bin", std::string("\x1f\x8b")}, std::pair{"zip.bin", std::string("PK")}}) {
        SCOPED_TRACE(file);
        CPackageLocator locator(dir / file);
        ASSERT_TRUE(locator.ReadTrailer());
        const std::string bytes = fixtures::ReadFile(dir / file);
        // The size is asserted before the bytes are looked at, since substr throws when the
        // position lies past the end, and two matching bytes alone would say little about an
        // archive.
        ASSERT_GT(locator.GetSectionBSize(), 100);
        EXPECT_EQ(bytes.substr(locator.GetSectionBPosition(), 2), magic);
        ASSERT_GT(locator.GetSectionCSize(), 20);
        EXPECT_EQ(bytes.substr(locator.GetSectionCPosition(), 2), "\x1f\x8b");
        // Section C ends exactly where the 16-byte trailer begins, so nothing lies between them.
        EXPECT_EQ(int64_t{locator.GetSectionCPosition()} + locator.GetSectionCSize() + 16,
                  static_cast<int64_t>(bytes.size()));
    }
}

}  // namespace
