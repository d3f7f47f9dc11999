// Damaged and crafted packages through the engine: one flipped bit near the end of a tar.gz
// section, one in a zip entry's data, one in a zip's central directory (a name, a size, a CRC-32,
// a method) that its local header does not share, a tar with a hard and a symbolic link, a tar whose size
// field starts with a tab, an empty archive and one past the 2 GiB limit are refused by the
// upload and by the local extraction before anything is sent or written, with their own
// report; a damaged documents section makes the package corrupt and leaves nothing of it beside
// the driver, and each package's documents replace the ones an earlier package left there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/PackageWalk.h"
#include "records/RunLog.h"
#include "tests/engine/UploadTaskSupport.h"

using namespace uploadtest;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

struct Damage {
    const char* what;
    std::vector<std::string> flags;  // for the fixture builder
    const char* expected;            // part of the report
    const char* logged = nullptr;    // a line of the run log, when it names the damage
};

// The standard tree, as --app takes it (its top folder inside dir/src), in an installer with
// the damage asked for.
std::string BuildDamaged(Installation& inst, const Damage& d, const std::string& name)
{
    const std::string installer = inst.dir / name;
    std::vector<std::string> argv = {pooltest::Python(),
                                     std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                                     installer,
                                     "--build-dir",
                                     TW_BINARY_DIR,
                                     "--section-a",
                                     inst.dir / "manifest.store",
                                     "--app",
                                     inst.dir / "src",
                                     "--docs",
                                     inst.dir / "docs"};
    argv.insert(argv.end(), d.flags.begin(), d.flags.end());
    std::string out;
    EXPECT_EQ(rig::RunCommand(argv, &out), 0) << out;
    return installer;
}

const std::vector<Damage> kDamages = {
    {"a flipped bit in the gzip trailer", {"--app-format", "tgz", "--flip-b", "6"}, "Unable to"},
    {"a flipped bit in a zip entry", {"--app-format", "zip", "--flip-b-entry", "top/index.php"}, "Unable to"},
    // The local headers keep the true values: the central directory alone disagrees.
    {"a zip entry renamed in the central directory",
     {"--app-format", "zip", "--flip-b-central", "name:top/a/readme.txt"}, "Unable to",
     "Archive damaged: entry top/a-readme.txt: its local header names it top/a/readme.txt\n"},
    {"a zip entry's size in the central directory",
     {"--app-format", "zip", "--flip-b-central", "size:top/a/b/exact.bin"}, "Unable to"},
    {"a zip entry's compressed size in the central directory",
     {"--app-format", "zip", "--flip-b-central", "packed-size:top/a/b/c/large.bin"}, "Unable to"},
    {"a zip entry's CRC-32 in the central directory",
     {"--app-format", "zip", "--flip-b-central", "crc:top/index.php"}, "Unable to"},
    {"a zip entry's method in the central directory",
     {"--app-format", "zip", "--flip-b-central", "method:top/a/under.bin"}, "Unable to"},
    {"links", {"--app-format", "tgz-links"}, "neither files nor folders"},
    {"a tab at the start of a size field", {"--app-damage", "tab-size"}, "Unable to"},
    {"an archive without entries", {"--app-damage", "empty"}, "The package's archive holds no files."},
    {"an entry of 3 GiB", {"--app-damage", "huge"}, "holds more than 2 GiB of files"},
};

}  // namespace

TEST(DamagedPackage, UploadAndExtractionRefuseItBeforeAnythingIsSentOrWritten)
{
    pooltest::Watchdog dog(120);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    int n = 0;
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        const std::string installer = BuildDamaged(inst, d, "damaged" + std::to_string(n++) + ".bin");
        // The first reading is usually made ahead, while the wizard is open; a reading that met
        // damage leaves no result, and the task reads again itself. One that did not (links, no
        // files, too large) hands its findings, and the upload its queue, to the task.
        for (const char* mode : {"upload", "upload read ahead", "extraction", "extraction read ahead"}) {
            SCOPED_TRACE(mode);
            const bool remote = std::string(mode).rfind("upload", 0) == 0;
            rig::FakeFtp fake;
            ASSERT_TRUE(fake.Running());
            CPackageLocator locator(installer);
            ASSERT_TRUE(locator.ReadTrailer());
            CPackage package;
            CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
            ASSERT_NE(engine.GetPackageFormat(), CInstaller::kFormatUnknown);
            const std::string local = inst.Local() + "/" + std::to_string(n) + "-" + mode;
            ASSERT_TRUE(rig::MakeFolders(local));
            engine.SetRemoteInstall(remote);
            engine.SetFTPAccount("127.0.0.1", "", "u", "p");
            engine.SetFTPPort(fake.Port());
            engine.SetLocalFolder(FromUtf8(local));
            auto logged = [&] {
                wxString log;
                EXPECT_TRUE(engine.GetRunLog()->ReadAll(&log));
                return log.Contains(d.logged);
            };
            if (mode == std::string("extraction read ahead") || mode == std::string("upload read ahead")) {
                if (remote)
                    engine.StartUploadWalk();
                else
                    engine.StartPackageWalk();
                PackageWalkSummary ahead;
                const bool kept = engine.PackageWalkResult(nullptr, &ahead);
                EXPECT_FALSE(kept && ahead.damaged);
                // The reading ahead met the damage itself, before the extraction started.
                if (d.logged) {
                    EXPECT_FALSE(kept);
                    EXPECT_TRUE(logged());
                }
            }
            Listener listener;
            engine.SetListener(&listener);
            ASSERT_TRUE(remote ? engine.StartUpload() : engine.StartExtract());
            ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
            engine.SetListener(nullptr);
            EXPECT_TRUE(listener.Lines("done").empty());
            const auto messages = listener.Lines("message");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].code, remote ? msgcode::kPackageOpenFailed : msgcode::kExtractError);
            EXPECT_NE(messages[0].text.find(d.expected), std::string::npos) << messages[0].text;
            EXPECT_EQ(fake.Count("STOR"), 0);
            EXPECT_EQ(fake.Count("MKD"), 0);
            EXPECT_TRUE(pooltest::ReadTree(local).empty());
            std::vector<RunLogEntry> entries;
            engine.GetRunLog()->GetItems(remote ? CRunLog::kRemote : CRunLog::kLocal, &entries);
            for (const RunLogEntry& e : entries)
                EXPECT_FALSE(e.done) << ToUtf8(e.path);
            if (d.logged) {
                EXPECT_TRUE(logged());
            }
        }
    }
}

TEST(DamagedPackage, ADamagedDocumentsSectionMakesThePackageCorruptAndLeavesNothing)
{
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    const std::string installer = BuildDamaged(inst, {"documents", {"--flip-c", "6"}, ""}, "docs-damaged.bin");
    std::filesystem::remove_all(inst.dir / "bin/locale-files");
    CPackageLocator locator(installer);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage package;
    {
        CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
        EXPECT_EQ(engine.GetPackageFormat(), CInstaller::kFormatUnknown);
        wxString log;
        ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
        EXPECT_TRUE(log.Contains("Documents section refused: damaged")) << log;
    }
    EXPECT_TRUE(package.IsCorrupt());
    EXPECT_TRUE(package.GetUnwritableFolder().empty());
    EXPECT_TRUE(package.GetName().empty());
    for (const auto& e : std::filesystem::directory_iterator(inst.dir / "bin"))
        EXPECT_EQ(e.path().filename().string().rfind("locale-files", 0), std::string::npos) << e.path();
}

TEST(DamagedPackage, EachPackageShowsItsOwnDocumentsAndALinkAtTheirFolderIsNotFollowed)
{
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    // Product A has a licence in English; product B has none, only a German readme.
    const std::string a = inst.dir / "docs-a", b = inst.dir / "docs-b";
    ASSERT_TRUE(rig::MakeFolders(a + "/locale-files/en"));
    ASSERT_TRUE(rig::MakeFolders(b + "/locale-files/de"));
    rig::WriteFile(a + "/locale-files/en/licence.txt", "product A's licence");
    rig::WriteFile(b + "/locale-files/de/readme.txt", "product B's readme");
    const std::string outside = inst.dir / "outside";
    ASSERT_TRUE(rig::MakeFolders(outside + "/de"));
    rig::WriteFile(outside + "/de/readme.txt", "not the package's");

    struct Run {
        std::string docs;
        bool plantLink;
    };
    int n = 0;
    for (const Run& run : {Run{a, false}, Run{b, false}, Run{a, true}}) {
        SCOPED_TRACE(n);
        const std::string installer = inst.dir / ("setup-" + std::to_string(n++) + ".bin");
        std::string out;
        ASSERT_EQ(rig::RunCommand({pooltest::Python(), std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                                   installer, "--build-dir", TW_BINARY_DIR, "--section-a", inst.dir / "manifest.store",
                                   "--app", inst.dir / "src", "--docs", run.docs},
                                  &out),
                  0)
            << out;
        const std::string folder = inst.dir / "bin/locale-files";
        if (run.plantLink) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory_symlink(outside, folder);
        }
        CPackageLocator locator(installer);
        ASSERT_TRUE(locator.ReadTrailer());
        CPackage package;
        CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
        ASSERT_FALSE(package.IsCorrupt()) << package.GetCorruptReason();
        EXPECT_EQ(engine.GetPackageFormat(), CInstaller::kFormatTarGz);
        const bool isA = run.docs == a;
        EXPECT_EQ(std::filesystem::exists(folder + "/en/licence.txt"), isA);
        EXPECT_EQ(std::filesystem::exists(folder + "/de/readme.txt"), !isA);
        EXPECT_FALSE(std::filesystem::is_symlink(folder));
        EXPECT_EQ(rig::ReadFile(outside + "/de/readme.txt"), "not the package's");
    }
}
