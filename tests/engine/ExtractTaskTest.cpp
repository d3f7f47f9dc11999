// Task 1: the package archive written into the local install folder, byte for byte, with every
// folder and file the task created in the run log's registry, and nothing ever written outside
// the install folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>

#include "engine/PackageWalk.h"
#include "package/TgzArchive.h"
#include "platform/DialogSeam.h"
#include "records/RunLog.h"
#include "tests/platform/DialogScript.h"
#include "tests/engine/UploadTaskSupport.h"

using namespace uploadtest;
using pooltest::TreeFile;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

std::map<std::string, RunLogEntry> LocalEntries(CInstaller& engine)
{
    std::vector<RunLogEntry> entries;
    engine.GetRunLog()->GetItems(CRunLog::kLocal, &entries);
    std::map<std::string, RunLogEntry> out;
    for (const RunLogEntry& e : entries)
        out[ToUtf8(e.path)] = e;
    return out;
}

// Builds installer from inst's manifest and documents with section B as the options give it.
bool BuildWithSectionB(const Installation& inst, const std::string& installer, const std::vector<std::string>& sectionB)
{
    std::vector<std::string> argv = {pooltest::Python(), std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                                     installer, "--build-dir", TW_BINARY_DIR, "--section-a", inst.dir / "manifest.store",
                                     "--docs", inst.dir / "docs"};
    argv.insert(argv.end(), sectionB.begin(), sectionB.end());
    return rig::RunCommand(argv) == 0;
}

// An engine over an installer for a local install into inst's local folder.
struct LocalEngine {
    LocalEngine(const Installation& inst, const std::string& installer) : locator(installer)
    {
        ok = locator.ReadTrailer();
        engine = std::make_unique<CInstaller>(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(),
                                              "1", "0", "");
        engine->SetRemoteInstall(false);
        engine->SetLocalFolder(FromUtf8(inst.Local()));
    }
    CPackageLocator locator;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    bool ok = false;

    // Runs the extraction to its end, reporting to listener; ahead: after the first reading of
    // the archive was started ahead, as the local folder's check does.
    bool Extract(Listener& listener, bool ahead = false)
    {
        engine->SetListener(&listener);
        if (ahead)
            engine->StartPackageWalk();
        const bool ended = engine->StartExtract() && engine->WaitTasksEnded(std::chrono::seconds(30));
        engine->SetListener(nullptr);
        return ended;
    }
};

}  // namespace

class ExtractTask : public ::testing::TestWithParam<std::string> {};

TEST_P(ExtractTask, TreeLandsByteForByteAndIsRegistered)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), GetParam());
    ASSERT_TRUE(inst.ok);
    ASSERT_EQ(inst.engine->GetPackageFormat(), GetParam() == "zip" ? 2 : 1);
    // Folders that were there before the install are not the install's.
    ASSERT_TRUE(rig::MakeFolders(inst.Local() + "/shop/a/b"));
    inst.engine->SetRemoteInstall(false);
    inst.engine->SetLocalFolder(FromUtf8(inst.Local()));
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    ASSERT_EQ(listener.Lines("done").size(), 1u);
    EXPECT_EQ(listener.Lines("done")[0].code, stepdone::kExtracted);
    EXPECT_TRUE(listener.Lines("message").empty());
    EXPECT_EQ(pooltest::ReadTree(inst.Local()), pooltest::Expected("shop", pooltest::StandardTree()));

    const auto entries = LocalEntries(*inst.engine);
    const std::string base = inst.Local() + "/";
    EXPECT_EQ(entries.count(base + "shop/"), 0u);
    EXPECT_EQ(entries.count(base + "shop/a/"), 0u);
    EXPECT_EQ(entries.count(base + "shop/a/b/"), 0u);
    ASSERT_EQ(entries.count(base + "shop/a/b/c/"), 1u);
    EXPECT_EQ(entries.at(base + "shop/a/b/c/").kind, CRunLog::kFolder);
    int files = 0;
    for (const auto& [path, e] : entries) {
        EXPECT_EQ(e.targetType, CRunLog::kLocal);
        EXPECT_TRUE(e.done) << path;
        if (e.kind == CRunLog::kFile)
            ++files;
    }
    EXPECT_EQ(files, 8);
    EXPECT_EQ(inst.engine->GetPackageBytes(), 16383 + 16384 + 200 * 1024 + 7 + 1024 + 6 + 300 * 1024 + 11);
    // The progress of the last piece of the large file.
    bool sawLarge = false;
    for (const Line& l : listener.Lines("progress"))
        if (l.text == "large.bin" && l.fileDone == l.fileTotal)
            sawLarge = true;
    EXPECT_TRUE(sawLarge);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExtractTask, ::testing::Values("tgz", "zip"));

TEST(ExtractTaskStop, StopInTheMiddleLeavesThePartialFileRegisteredButNotDone)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetRemoteInstall(false);
    inst.engine->SetLocalFolder(FromUtf8(inst.Local()));
    Listener listener;
    CInstaller* engine = inst.engine.get();
    std::atomic<bool> cancelled{false};
    std::atomic<bool> entered{false};
    std::thread window;
    listener.onProgress = [&](const Line& l) {
        if (l.text != "large.bin" || l.fileDone >= l.fileTotal || cancelled.exchange(true))
            return;
        // The window thread's cancel waits for the task to end, so it comes from a thread of its
        // own; the task goes on once the stop has been asked for.
        window = std::thread([&] {
            entered.store(true);
            engine->CancelTask();
        });
        while (!entered.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    if (window.joinable())
        window.join();
    ASSERT_TRUE(cancelled.load());
    EXPECT_TRUE(listener.Lines("done").empty());
    const std::string large = inst.Local() + "/shop/a/b/c/large.bin";
    ASSERT_TRUE(rig::PathExists(large));
    EXPECT_LT(rig::ReadFile(large).size(), 200u * 1024 + 7);
    const auto entries = LocalEntries(*inst.engine);
    ASSERT_EQ(entries.count(large), 1u);
    EXPECT_FALSE(entries.at(large).done);
}

TEST(ExtractTaskAhead, AReadingStoppedFreesTheReaderAndOneStartedAgainReadsItWhole)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::ManyFiles(2000, 3000), "tgz");
    ASSERT_TRUE(inst.ok);
    CInstaller& engine = *inst.engine;
    CPackageWalk& walk = engine.GetPackageWalk();
    auto result = [&](PackageWalkSummary* out) { return engine.PackageWalkResult(nullptr, out); };
    PackageWalkSummary summary;
    EXPECT_FALSE(result(&summary));  // none started
    engine.StartPackageWalk();
    walk.Stop();
    // Whether or not it had ended, the reader is closed: an upload may open its own.
    EXPECT_EQ(tgz_archive::OpenCount(), 0);
    if (!result(&summary)) {
        engine.StartPackageWalk();
        ASSERT_TRUE(result(&summary));
    }
    EXPECT_TRUE(summary.opened);
    EXPECT_FALSE(summary.damaged);
    EXPECT_EQ(summary.files, 2000);
    EXPECT_EQ(summary.totalBytes, 2000 * 3000);
    // A second start of the same reading changes nothing; the extraction takes it as it is.
    engine.StartPackageWalk();
    engine.SetRemoteInstall(false);
    engine.SetLocalFolder(FromUtf8(inst.Local()));
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    ASSERT_EQ(listener.Lines("done").size(), 1u);
    wxString log;
    ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
    EXPECT_TRUE(log.Contains("The package archive was read through ahead: 2000 files, 6000000 bytes.\n")) << log;
    EXPECT_EQ(pooltest::ReadTree(inst.Local()), pooltest::Expected("shop", pooltest::ManyFiles(2000, 3000)));
}

TEST(ExtractTaskSafety, TraversalEntryStopsBeforeAnythingIsWritten)
{
    pooltest::Watchdog dog(60);
    std::vector<TreeFile> tree = {{"ok.txt", "fine", 0644}, {"x/", "", 0755}, {"x/inner.txt", "x", 0644}};
    Installation inst(tree, "tgz");
    ASSERT_TRUE(inst.ok);
    // Rebuild section B with an entry that climbs out of the install folder.
    const char* script = R"PY(
import sys, tarfile, io
with tarfile.open(sys.argv[1], 'w:gz') as t:
    for name, data in [('top/ok.txt', b'fine'), ('top/../../evil.txt', b'evil'), ('top/x/inner.txt', b'x')]:
        ti = tarfile.TarInfo(name); ti.size = len(data); t.addfile(ti, io.BytesIO(data))
)PY";
    const std::string app = inst.dir / "evil.tgz";
    ASSERT_EQ(rig::RunCommand({pooltest::Python(), "-c", script, app}), 0);
    const std::string installer = inst.dir / "evil.bin";
    ASSERT_TRUE(BuildWithSectionB(inst, installer, {"--section-b", app}));
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read by the extraction");
        LocalEngine run(inst, installer);
        ASSERT_TRUE(run.ok);
        CInstaller& engine = *run.engine;
        Listener listener;
        ASSERT_TRUE(run.Extract(listener, ahead));
        const auto messages = listener.Lines("message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].code, msgcode::kExtractError);
        EXPECT_NE(messages[0].text.find("top/../../evil.txt"), std::string::npos) << messages[0].text;
        // One entry is "an entry", in the report and in the log.
        EXPECT_NE(messages[0].text.find("The package holds an entry whose name"), std::string::npos)
            << messages[0].text;
        wxString log;
        ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
        EXPECT_TRUE(log.Contains("Package holds 1 entry with an unsafe name: top/../../evil.txt\n")) << log;
        EXPECT_EQ(log.Contains("The package archive was read through ahead"), ahead) << log;
        EXPECT_TRUE(listener.Lines("done").empty());
        EXPECT_TRUE(pooltest::ReadTree(inst.Local()).empty());
        EXPECT_FALSE(rig::PathExists(inst.dir / "evil.txt"));
        std::vector<RunLogEntry> entries;
        engine.GetRunLog()->GetItems(CRunLog::kLocal, &entries);
        EXPECT_TRUE(entries.empty());
    }
}

TEST(ExtractTaskSafety, RefusedArchiveLetsTheTidyRemoveTheEmptyPackageFolder)
{
    pooltest::Watchdog dog(60);
    Installation inst({{"ok.txt", "fine", 0644}}, "tgz");
    ASSERT_TRUE(inst.ok);
    const std::string installer = inst.dir / "empty.bin";
    ASSERT_TRUE(BuildWithSectionB(inst, installer, {"--app-damage", "empty"}));
    LocalEngine run(inst, installer);
    ASSERT_TRUE(run.ok);
    CInstaller& engine = *run.engine;
    // The package folder as the local setup makes it: ours, kept by the tidy of an install.
    ASSERT_TRUE(rig::MakeFolders(inst.Local() + "/shop"));
    engine.RegisterCreatedFolder("shop", false);
    Listener listener;
    engine.SetListener(&listener);
    ASSERT_TRUE(engine.StartExtract());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    const auto messages = listener.Lines("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, msgcode::kExtractError);
    EXPECT_NE(messages[0].text.find("The package's archive holds no files."), std::string::npos) << messages[0].text;
    EXPECT_TRUE(listener.Lines("done").empty());
    ASSERT_TRUE(engine.StartTidy());
    ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
    engine.SetListener(nullptr);
    EXPECT_FALSE(rig::PathExists(inst.Local() + "/shop"));
}

TEST(ExtractTaskQuestion, ChangedFolderAsksOnceAndDropsTheEarlierEntries)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetRemoteInstall(false);
    const std::string first = inst.Local() + "/first";
    const std::string second = inst.Local() + "/second";
    ASSERT_TRUE(rig::MakeFolders(first));
    ASSERT_TRUE(rig::MakeFolders(second));
    const std::string boxes = inst.dir / "boxes.json";
    Listener listener;
    {
        dialogtest::ScopedDialogScript script(boxes, "no");
        inst.engine->SetLocalFolder(FromUtf8(first));
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
        EXPECT_FALSE(rig::PathExists(boxes));  // nothing to ask the first time
        inst.engine->SetLocalFolder(FromUtf8(second));
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    }
    const std::string logged = rig::ReadFile(boxes);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_NE(logged.find("Settings changed."), std::string::npos);
    EXPECT_EQ(listener.Lines("done").size(), 2u);
    // The earlier attempt's entries are gone from the registry; its files stay (answer No).
    for (const auto& [path, e] : LocalEntries(*inst.engine))
        EXPECT_EQ(path.rfind(second + "/", 0), 0u) << path;
    EXPECT_TRUE(rig::PathExists(first + "/shop/index.php"));
    EXPECT_TRUE(rig::PathExists(second + "/shop/index.php"));
}

TEST(ExtractTaskResume, SecondRunSkipsWhatIsDone)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "zip");
    ASSERT_TRUE(inst.ok);
    inst.engine->SetRemoteInstall(false);
    inst.engine->SetLocalFolder(FromUtf8(inst.Local()));
    Listener listener;
    ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
    // A file changed after the first run is not written again: it is marked done.
    const std::string index = inst.Local() + "/shop/index.php";
    ASSERT_TRUE(rig::WriteFile(index, "changed"));
    Listener again;
    ASSERT_TRUE(inst.Run(again, [](CInstaller& e) { return e.StartExtract(); }));
    EXPECT_EQ(again.Lines("done").size(), 1u);
    EXPECT_EQ(rig::ReadFile(index), "changed");
    EXPECT_TRUE(again.Lines("progress").empty());
}

TEST(ExtractTaskWriteError, TheReportNamesTheFileOrFolderThatWasRefused)
{
    pooltest::Watchdog dog(60);
    struct Case {
        const char* what;
        std::string inTheWay;  // relative to the install folder
        bool asFolder;         // a folder where a file goes, else a file where a folder goes
        std::string named;     // the path the report names
        std::string reason;
        bool link = false;     // a link to a folder outside where a folder goes
    };
    rig::TempFolder outside("tw-extract-outside");
    const std::vector<Case> cases = {
        {"a file where a folder goes", "shop/a", false, "shop/a/", "Not a directory"},
        {"a folder where a file goes", "shop/index.php", true, "shop/index.php", "Is a directory"},
        {"a link where a folder goes", "shop/a", false, "shop/a/",
         "a link to '" + outside.Path() + "', which the installer never writes through", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst(pooltest::StandardTree(), "zip");
        ASSERT_TRUE(inst.ok);
        const std::string local = inst.Local();
        ASSERT_TRUE(rig::MakeFolders(local + "/shop"));
        if (c.link)
            ASSERT_EQ(0, ::symlink(outside.Path().c_str(), (local + "/" + c.inTheWay).c_str()));
        else if (c.asFolder)
            ASSERT_TRUE(rig::MakeFolders(local + "/" + c.inTheWay));
        else
            ASSERT_TRUE(rig::WriteFile(local + "/" + c.inTheWay, "in the way"));
        inst.engine->SetRemoteInstall(false);
        inst.engine->SetLocalFolder(FromUtf8(local));
        Listener listener;
        ASSERT_TRUE(inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); }));
        const std::vector<Line> messages = listener.Lines("message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(local + "/" + c.named + ": " + c.reason + "\n"), std::string::npos)
            << messages[0].text;
        // Nothing goes through the link.
        EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    }
}

TEST(ExtractTaskWriteError, AFileThatCannotBeWrittenWholeIsNamedAndNotDone)
{
    pooltest::Watchdog dog(60);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    const std::string local = inst.Local();
    inst.engine->SetRemoteInstall(false);
    inst.engine->SetLocalFolder(FromUtf8(local));
    // Files may grow to 10,000 bytes only, as on a disk that fills up: the first file past that
    // is one of those written whole by the writer's thread, and the streamed ones after it fail
    // on this thread too. The report names the first.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Listener listener;
    const bool ran = inst.Run(listener, [](CInstaller& e) { return e.StartExtract(); });
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(listener.Lines("done").empty());
    const std::vector<Line> messages = listener.Lines("message");
    ASSERT_EQ(messages.size(), 1u);
    const std::string under = local + "/shop/a/under.bin";
    EXPECT_NE(messages[0].text.find("write a package file to disk:\n" + under + ": File too large\n"), std::string::npos)
        << messages[0].text;
    const auto entries = LocalEntries(*inst.engine);
    ASSERT_EQ(entries.count(under), 1u);
    EXPECT_FALSE(entries.at(under).done);
    ASSERT_EQ(entries.count(local + "/shop/index.php"), 1u);
    EXPECT_TRUE(entries.at(local + "/shop/index.php").done);
}

TEST(ExtractTaskDamage, CutArchiveEndsWithAReportAndNothingBeyondItsBytes)
{
    pooltest::Watchdog dog(90);
    Installation inst(pooltest::StandardTree(), "tgz");
    ASSERT_TRUE(inst.ok);
    const std::string whole = rig::ReadFile(inst.dir / "app.tgz");
    for (const size_t cut : {whole.size() / 3, whole.size() * 9 / 10, whole.size() - 9}) {
        const std::string app = inst.dir / ("cut" + std::to_string(cut) + ".tgz");
        ASSERT_TRUE(rig::WriteFile(app, whole.substr(0, cut)));
        const std::string installer = inst.dir / ("cut" + std::to_string(cut) + ".bin");
        ASSERT_EQ(rig::RunCommand({pooltest::Python(), std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                                   installer, "--build-dir", TW_BINARY_DIR, "--section-a", inst.dir / "manifest.store",
                                   "--section-b", app, "--docs", inst.dir / "docs"}),
                  0);
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(ahead ? "read ahead" : "read by the extraction");
            CPackageLocator locator(installer);
            ASSERT_TRUE(locator.ReadTrailer());
            CPackage package;
            CInstaller engine(&package, &locator, (inst.dir / "bin/driver").c_str(), installer.c_str(), "1", "0", "");
            const std::string local = inst.Local() + "/" + std::to_string(cut) + (ahead ? "-ahead" : "");
            ASSERT_TRUE(rig::MakeFolders(local));
            engine.SetRemoteInstall(false);
            engine.SetLocalFolder(FromUtf8(local));
            Listener listener;
            engine.SetListener(&listener);
            if (ahead)
                engine.StartPackageWalk();
            ASSERT_TRUE(engine.StartExtract());
            ASSERT_TRUE(engine.WaitTasksEnded(std::chrono::seconds(30)));
            engine.SetListener(nullptr);
            // A damaged package is reported as installed only when every entry came out whole (a cut
            // into the compressed stream's trailer can leave all of the tar data readable).
            const auto expected = pooltest::Expected("shop", pooltest::StandardTree());
            if (!listener.Lines("done").empty()) {
                EXPECT_EQ(pooltest::ReadTree(local), expected) << cut;
            } else {
                ASSERT_EQ(listener.Lines("message").size(), 1u) << cut;
                EXPECT_EQ(listener.Lines("message")[0].code, msgcode::kExtractError);
                // A reading ahead that met damage is not taken: the extraction reads again, so a
                // retry after a passing read error sees the archive as it is then.
                wxString log;
                ASSERT_TRUE(engine.GetRunLog()->ReadAll(&log));
                EXPECT_FALSE(log.Contains("The package archive was read through ahead")) << log;
            }
            for (const auto& [path, data] : pooltest::ReadTree(local)) {
                ASSERT_EQ(expected.count(path), 1u) << path;
                EXPECT_EQ(data, expected.at(path).substr(0, data.size())) << path;
            }
            std::vector<RunLogEntry> entries;
            engine.GetRunLog()->GetItems(CRunLog::kLocal, &entries);
            for (const RunLogEntry& e : entries) {
                if (e.done && e.kind == CRunLog::kFile) {
                    EXPECT_EQ(rig::ReadFile(ToUtf8(e.path)).size(), static_cast<size_t>(e.size)) << ToUtf8(e.path);
                }
            }
        }
    }
}

// A "\" in an archive name: part of the name in a tar entry and in a zip entry made on Unix (both
// legal file names here), a folder separator only in a zip entry made on DOS or Windows.
TEST(ExtractTaskNames, BackslashIsACharacterUnlessTheZipWasMadeOnDos)
{
    struct Case {
        const char* what;
        const char* format;
        int zipHost;  // "version made by" host of the zip entries
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"tar", "tgz", -1, {"shop/dir/back\\slash.txt", "shop/dir/plain.txt"}},
        {"zip made on Unix", "zip", 3, {"shop/dir/back\\slash.txt", "shop/dir/plain.txt"}},
        {"zip made on DOS", "zip", 0, {"shop/dir/back/slash.txt", "shop/dir/plain.txt"}},
        {"zip made on NTFS", "zip", 10, {"shop/dir/back/slash.txt", "shop/dir/plain.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pooltest::Watchdog dog(60);
        Installation inst({{"dir/plain.txt", "p", 0644}}, c.format);
        ASSERT_TRUE(inst.ok);
        const char* script = R"PY(
import sys, tarfile, zipfile, io
path, kind, host = sys.argv[1], sys.argv[2], int(sys.argv[3])
items = [('top/dir/back\\slash.txt', b'bs'), ('top/dir/plain.txt', b'p')]
if kind == 'tgz':
    with tarfile.open(path, 'w:gz') as t:
        for name, data in items:
            ti = tarfile.TarInfo(name); ti.size = len(data); ti.mode = 0o644; t.addfile(ti, io.BytesIO(data))
else:
    with zipfile.ZipFile(path, 'w') as z:
        for name, data in items:
            if host == 0 or host == 10:
                name = name.replace('/', '\\')
            zi = zipfile.ZipInfo(name); zi.create_system = host
            zi.external_attr = (0o100644 << 16) if host == 3 else 0x20
            z.writestr(zi, data)
)PY";
        const std::string app = inst.dir / (std::string("names.") + c.format);
        ASSERT_EQ(rig::RunCommand({pooltest::Python(), "-c", script, app, c.format, std::to_string(c.zipHost)}), 0);
        const std::string installer = inst.dir / "names.bin";
        ASSERT_TRUE(BuildWithSectionB(inst, installer, {"--section-b", app}));
        LocalEngine run(inst, installer);
        ASSERT_TRUE(run.ok);
        CInstaller& engine = *run.engine;
        Listener listener;
        ASSERT_TRUE(run.Extract(listener));
        EXPECT_TRUE(listener.Lines("message").empty());
        ASSERT_EQ(listener.Lines("done").size(), 1u);
        std::vector<std::string> files;
        for (const auto& [path, data] : pooltest::ReadTree(inst.Local()))
            if (path.back() != '/')
                files.push_back(path);
        EXPECT_EQ(files, c.expected);
        const std::string kept = c.zipHost == 0 || c.zipHost == 10 ? "/shop/dir/back/slash.txt" : "/shop/dir/back\\slash.txt";
        EXPECT_EQ(rig::ReadFile(inst.Local() + kept), "bs");
        // The registry names the file as it was written, so a rollback removes that file.
        EXPECT_EQ(LocalEntries(engine).count(inst.Local() + kept), 1u);
    }
}
