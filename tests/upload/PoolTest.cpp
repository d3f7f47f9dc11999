// The FTP upload pool against real servers: the tree arrives byte for byte whatever the number
// of connections, folders are made once, a resumed upload skips what is done, the first error is
// reported once and the pass ends through the window's resume and cancel; the permission and
// delete passes; and the planning of their sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <map>
#include <set>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/Archive.h"
#include "records/RunLog.h"
#include "tests/rig/CurlEnvironment.h"
#include "tests/upload/PoolFixtures.h"
#include "upload/UploadSizeCheck.h"
#include "upload/FTPThread.h"
#include "upload/FTPThreadPool.h"
#include "upload/ItemList.h"
#include "transfer/TransferClient.h"

using namespace pooltest;

namespace {

FTPQueueItem Item(const std::string& path, bool done = false)
{
    FTPQueueItem item;
    item.path = path;
    item.done = done;
    return item;
}

std::vector<std::vector<std::string>> SweepPaths(const FTPQueue& items)
{
    std::vector<std::vector<std::string>> out;
    for (const FTPQueue& sweep : CFTPThreadPool::PlanSweeps(items)) {
        out.emplace_back();
        for (const FTPQueueItem& item : sweep)
            out.back().push_back(item.path);
    }
    return out;
}

ServerCaps DefaultCaps()
{
    ServerCaps caps;
    caps.Reset();
    return caps;
}

long FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

const auto* const kCurl = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// One packed tree and an upload of it into a server.
struct Package {
    rig::TempFolder dir{"tw-pool"};
    std::vector<TreeFile> files;
    std::string archivePath;
    int format = kArchiveTarGz;

    Package(const std::vector<TreeFile>& tree, int fmt) : files(tree), format(fmt)
    {
        WriteTree(dir.Path(), "top", files);
        archivePath = dir / (fmt == kArchiveZip ? "app.zip" : "app.tgz");
        EXPECT_TRUE(PackTree(dir.Path(), "top", files, fmt == kArchiveZip ? "zip" : "tgz", archivePath));
    }
};

struct UploadResult {
    bool ok = false;
    int64_t totalBytes = 0;
    int fileCount = 0;
    int64_t overallDone = 0;
    int64_t bytesBase = 0;
    FTPQueue queue;
};

UploadResult RunUpload(const Package& pkg, const TargetSettings& target, const std::string& base, int threads,
                       CRunLog& log, WindowListener& listener, bool deleteFirst = false,
                       CountingSink* externalSink = nullptr, std::function<void(CFTPThreadPool&)> beforeUpload = {})
{
    UploadResult r;
    CountingSink ownSink;
    CountingSink& sink = externalSink ? *externalSink : ownSink;
    auto reader = CreateArchive(pkg.format);
    const int size = static_cast<int>(FileSize(pkg.archivePath));
    EXPECT_TRUE(reader->OpenSection(pkg.archivePath.c_str(), 0, size));
    CFTPThreadPool pool(false, false, DefaultCaps(), &sink, &listener, &log, base);
    listener.SetPool(&pool);
    pool.FillQueue(target, reader.get());
    pool.CopyQueue(r.queue);
    reader->Close();
    EXPECT_TRUE(reader->OpenSection(pkg.archivePath.c_str(), 0, size));
    pool.SetReader(reader.get());
    pool.SetArchiveSection(pkg.archivePath, 0, size);
    r.totalBytes = pool.GetTotalBytes();
    r.fileCount = pool.GetFileCount();
    sink.m_overallTotal = r.totalBytes;
    if (beforeUpload)
        beforeUpload(pool);
    r.ok = pool.Upload(threads, target, CRunLog::kRemote, false, deleteFirst);
    listener.Join();
    listener.SetPool(nullptr);
    reader->Close();
    r.overallDone = sink.m_overallDoneBase;
    r.bytesBase = sink.m_bytesBase;
    return r;
}

int TreeBytes(const std::vector<TreeFile>& files)
{
    int n = 0;
    for (const TreeFile& f : files)
        n += static_cast<int>(f.data.size());
    return n;
}

}  // namespace

// ---- planning -------------------------------------------------------------------------------

TEST(PoolPlan, SweepsGoInnermostFirst)
{
    struct Case {
        std::vector<std::string> items;
        std::vector<std::vector<std::string>> sweeps;
    };
    const std::vector<Case> cases = {
        {{"shop/", "shop/a/", "shop/a/b.txt", "shop/c.txt"}, {{"shop/a/b.txt", "shop/c.txt"}, {"shop/a/"}, {"shop/"}}},
        // Planned by height: a file whose path begins another's goes in the same sweep.
        {{"shop/b", "shop/b.txt"}, {{"shop/b", "shop/b.txt"}}},
        // A folder follows its deepest descendant even when the levels between are not listed.
        {{"shop/", "shop/x/y/z.txt", "shop/q.txt"}, {{"shop/x/y/z.txt", "shop/q.txt"}, {"shop/"}}},
        {{"a/", "a/b/", "a/b/c/", "a/f", "a/b/g"}, {{"a/b/c/", "a/f", "a/b/g"}, {"a/b/"}, {"a/"}}},
        {{"x.txt"}, {{"x.txt"}}},
        {{}, {}},
        // A folder named like the beginning of another folder is not its parent.
        {{"ab/", "a/", "a/x"}, {{"ab/", "a/x"}, {"a/"}}},
    };
    for (const Case& c : cases) {
        FTPQueue items;
        for (const std::string& p : c.items)
            items.push_back(Item(p));
        EXPECT_EQ(SweepPaths(items), c.sweeps) << "first item: " << (c.items.empty() ? "" : c.items[0]);
    }
}

TEST(PoolPlan, TwentyThousandEntriesPlanFast)
{
    FTPQueue items;
    for (int d = 0; d < 200; ++d) {
        const std::string folder = "shop/d" + std::to_string(d) + "/";
        items.push_back(Item(folder));
        for (int f = 0; f < 100; ++f)
            items.push_back(Item(folder + "f" + std::to_string(f) + ".php"));
    }
    items.push_back(Item("shop/"));
    const auto start = std::chrono::steady_clock::now();
    const auto sweeps = CFTPThreadPool::PlanSweepIndices(items);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(sweeps.size(), 3u);
    EXPECT_EQ(sweeps[0].size(), 20000u);
    EXPECT_EQ(sweeps[1].size(), 200u);
    EXPECT_EQ(sweeps[2].size(), 1u);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const double limit = 10.0;  // instrumented builds run many times slower
#else
    const double limit = 1.0;
#endif
    EXPECT_LT(seconds, limit) << "planning took " << seconds << " s";
}

TEST(PoolPlan, EntryPathsTakeThePackageFolder)
{
    struct Case {
        std::string name, base, path;
    };
    const std::vector<Case> cases = {
        {"top/a/b.txt", "shop", "shop/a/b.txt"}, {"top/a/b.txt", "", "a/b.txt"}, {"top/", "shop", "shop/"},
        {"top/", "", ""},                        {"loose.txt", "shop", "loose.txt"},
        // A "\\" is part of a name (a zip made on DOS has had its separators turned into "/").
        {"top\\w\\x.php", "shop", "top\\w\\x.php"}, {"top/back\\slash.txt", "shop", "shop/back\\slash.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFTPThreadPool::MapEntryPath(c.name, c.base), c.path) << c.name << " / " << c.base;
}

TEST(PoolPlan, ReadSizeFollowsTheMeasuredRate)
{
    const std::vector<std::pair<int, int>> cases = {{0, 8192}, {1, 1024}, {12, 1024}, {13, 4096}, {24, 4096}, {25, 8192}, {900, 8192}};
    for (auto [rate, bytes] : cases)
        EXPECT_EQ(CFTPThread::ReadSizeForSpeed(rate), bytes) << rate;
}

TEST(PoolControl, CancelBeforeAnyPassReturnsAndTheUploadThenStartsNothing)
{
    Watchdog dog(20);
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, nullptr, "shop");
    pool.Cancel();
    pool.Cancel();
    EXPECT_TRUE(pool.Pause());
    EXPECT_TRUE(pool.Pause());
    EXPECT_TRUE(pool.Resume());
    EXPECT_FALSE(pool.Upload(3, TargetSettings(), CRunLog::kRemote, false, false));
    EXPECT_FALSE(pool.RunPass(3, {Item("x")}, FTPPassMode::Delete));
}

// ---- upload ---------------------------------------------------------------------------------

class PoolUpload : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PoolUpload, TreeArrivesByteForByte)
{
    const auto [format, threads] = GetParam();
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    Package pkg(StandardTree(), format);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, RigTarget(ftp, "www"), "shop", threads, log, listener);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(listener.Messages().empty());
    EXPECT_EQ(ReadTree(ftp.HomePath("www")), Expected("shop", pkg.files));
    EXPECT_EQ(r.totalBytes, TreeBytes(pkg.files));
    EXPECT_EQ(r.fileCount, 8);
    // Each file's bookkeeping ran exactly once.
    EXPECT_EQ(r.overallDone, r.totalBytes);
    EXPECT_EQ(r.bytesBase, r.totalBytes);

    std::vector<RunLogEntry> entries;
    log.GetItems(CRunLog::kRemote, &entries);
    std::map<std::string, int> folders;
    std::set<std::string> doneFiles;
    for (const RunLogEntry& e : entries) {
        if (e.kind == CRunLog::kFolder)
            ++folders[ToUtf8(e.path)];
        else if (e.done)
            doneFiles.insert(ToUtf8(e.path));
        EXPECT_TRUE(e.done) << ToUtf8(e.path);
    }
    // "www" existed before: it is not ours and not registered.
    const std::map<std::string, int> expectedFolders = {
        {"shop/", 1}, {"shop/a/", 1}, {"shop/a/b/", 1}, {"shop/a/b/c/", 1}};
    EXPECT_EQ(folders, expectedFolders);
    EXPECT_EQ(doneFiles.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndConnections, PoolUpload,
                         ::testing::Combine(::testing::Values(int(kArchiveTarGz), int(kArchiveZip)),
                                            ::testing::Values(1, 2, 5, 16)));

TEST(PoolUploadFake, EachFolderIsMadeOnceAcrossWorkers)
{
    Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 5, log, listener);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(fake.Count("MKD"), 4);
    EXPECT_EQ(fake.Count("STOR"), 8);
    EXPECT_EQ(fake.FileContents("/home/web/shop/a/b/c/large.bin"), pkg.files[7].data);
    EXPECT_TRUE(fake.HasFile("/home/web/shop/empty.txt"));
    EXPECT_LE(fake.Count("USER"), 5);
}

// A folder inside one this pass made cannot be there yet: it is made without being looked for
// first; only the levels whose parent was there before are looked for, in the parent's one
// listing (here the target folder's), never by changing into them: a link would be followed.
TEST(PoolUploadFake, AFolderInsideOneThePassMadeIsMadeWithoutALookFirst)
{
    Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 3, log, listener);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(fake.Count("MKD"), 4);
    std::set<std::string> made;
    std::map<std::string, int> looksBefore;
    for (const rig::FakeCommand& c : fake.Commands()) {
        if (c.verb == "MKD")
            made.insert(c.argument);
        if (c.verb != "CWD")
            continue;
        for (const std::string folder : {"shop/", "shop/a/", "shop/a/b/", "shop/a/b/c/"}) {
            // The look may come before the login folder is known, as a path relative to it.
            const std::string relative = folder.substr(0, folder.size() - 1);
            const std::string name = "/" + relative;
            const bool into = c.argument == relative ||
                              (c.argument.size() >= name.size() &&
                               c.argument.compare(c.argument.size() - name.size(), name.size(), name) == 0);
            if (into && !made.count(folder))
                ++looksBefore[folder];
        }
    }
    EXPECT_TRUE(looksBefore.empty());
    const std::vector<rig::FakeCommand> commands = fake.Commands();
    const auto firstMake = std::find_if(commands.begin(), commands.end(), [](const rig::FakeCommand& c) { return c.verb == "MKD"; });
    EXPECT_TRUE(std::any_of(commands.begin(), firstMake, [](const rig::FakeCommand& c) { return c.verb == "LIST"; }));
    EXPECT_EQ(fake.FileContents("/home/web/shop/a/b/c/large.bin"), pkg.files[7].data);
}

// The list keeps every field of an item, whatever its path or mode, and each target once.
TEST(ItemList, EveryItemComesBackAsItWasAdded)
{
    TargetSnapshot a;
    a.ftpHost = "a.example";
    TargetSnapshot b;
    b.ftpHost = "b.example";
    const TargetSettings ta(a), tb(b);
    FTPQueue items;
    for (int i = 0; i < 3000; ++i) {
        FTPQueueItem item;
        item.target = i % 500 == 499 ? tb : ta;
        item.path = i % 7 == 0 ? "shop/f" + std::to_string(i) + "/" : "shop/a b/" + std::string(i % 40, 'x') + ".php";
        item.mode = i % 5 == 0 ? "" : i % 3 ? "644" : "1755";
        item.custom = i % 11 == 0;
        item.size = i * 37;
        item.done = i % 13 == 0;
        items.push_back(item);
    }
    // All in memory, and with 32 KB of it, most of the list in its file.
    auto small = std::make_shared<CItemList>(32 * 1024);
    for (const FTPQueueItem& item : items)
        small->Add(item);
    for (const std::shared_ptr<const CItemList>& list : {CItemList::FromQueue(items), std::shared_ptr<const CItemList>(small)}) {
        ASSERT_EQ(list->Size(), items.size());
        // Read from the end first, so pages come back in another order than they were written.
        for (size_t i = items.size(); i-- > 0;) {
            const FTPQueueItem got = list->Get(i);
            ASSERT_EQ(got.path, items[i].path);
            EXPECT_EQ(list->Path(i), items[i].path);
            EXPECT_EQ(got.mode, items[i].mode);
            EXPECT_EQ(list->Mode(i), items[i].mode);
            EXPECT_EQ(got.custom, items[i].custom);
            EXPECT_EQ(got.size, items[i].size);
            EXPECT_EQ(list->SizeOf(i), items[i].size);
            EXPECT_EQ(got.done, items[i].done);
            EXPECT_EQ(list->IsDone(i), items[i].done);
            EXPECT_EQ(ToUtf8(got.target.GetFTPHost()), ToUtf8(items[i].target.GetFTPHost()));
        }
    }
}

TEST(PoolUploadFake, ASlowAnswerForOneFileHoldsUpNoOtherWorker)
{
    Watchdog dog(60);
    rig::TempFolder temp;
    const std::string gate = temp / "gate";
    rig::FakeFtpOptions options;
    // The server takes the first file's data at once but holds its answer back.
    options.rules.push_back(rig::FakeRule("STOR", "HOLD " + gate, "", 0, 1));
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    Package pkg(ManyFiles(40, 3000), kArchiveTarGz);
    std::atomic<bool> allArrived{false};
    std::thread release([&] {
        // The other workers go on with the rest of the queue meanwhile: every file arrives
        // before the answer is let go.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!allArrived.load() && std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (size_t i = 1; i < pkg.files.size() && all; ++i)
                all = fake.FileContents("/home/web/shop/" + pkg.files[i].path) == pkg.files[i].data;
            allArrived.store(all);
            if (!all)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        rig::WriteFile(gate, "");
    });
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 3, log, listener);
    release.join();
    EXPECT_TRUE(allArrived.load());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.overallDone, r.totalBytes);
}

// The server's own reply line is named in the report, as a box shows it: without the CR of its
// line end. A 421 ending a transfer (which the window's back-off looks for) and a 451.
TEST(PoolUploadFake, TheServersReplyIsNamedInTheReportWithoutItsCR)
{
    struct Case {
        std::string reply, file, path, shown;
        int connections;
    };
    const std::vector<Case> cases = {
        {"421 Data timeout. Reconnect. Sorry.", "streamed.bin", "shop/a/b/streamed.bin",
         "421 Data timeout. Reconnect. Sorry.\n", 2},
        {"451 Transfer aborted", "index.php", "shop/index.php", "451 Transfer aborted\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Watchdog dog(60);
        rig::FakeFtpOptions options;
        options.rules = {rig::FakeRule("STOR", "AFTER " + c.reply, c.file)};
        rig::FakeFtp fake(options);
        ASSERT_TRUE(fake.Running());
        Package pkg(StandardTree(), kArchiveTarGz);
        CRunLog log;
        WindowListener listener;
        const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", c.connections, log, listener);
        EXPECT_FALSE(r.ok);
        const auto messages = listener.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, msgcode::kUploadPassFailed);
        EXPECT_EQ(messages[0].second,
                  "An error was encountered while uploading files to the FTP server.\n\n" + c.shown);
        // The file the server did not accept is never marked uploaded.
        EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, c.path));
    }
}

// A file the server did not take whole is never marked uploaded: a data connection dropped in
// the middle, and a control connection closed before the final reply.
TEST(PoolUploadFake, AFailedTransferIsNeverMarkedDone)
{
    for (const char* fault : {"CUT 70000", "AFTER DROP"}) {
        SCOPED_TRACE(fault);
        Watchdog dog(60);
        rig::FakeFtpOptions options;
        options.rules = {rig::FakeRule("STOR", fault, "streamed.bin")};
        rig::FakeFtp fake(options);
        ASSERT_TRUE(fake.Running());
        Package pkg(StandardTree(), kArchiveTarGz);
        CRunLog log;
        WindowListener listener;
        const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 2, log, listener);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(listener.Messages().size(), 1u);
        EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "shop/a/b/streamed.bin"));
        std::vector<RunLogEntry> entries;
        log.GetItems(CRunLog::kRemote, &entries);
        for (const RunLogEntry& e : entries)
            if (e.done && e.kind == CRunLog::kFile) {
                const std::string path = ToUtf8(e.path);
                EXPECT_TRUE(fake.HasFile("/home/web/" + path)) << path << " marked done but not there";
            }
    }
}

// ---- the size check ---------------------------------------------------------------------------

namespace {

// How many STOR commands named each file (by the last part of its argument).
std::map<std::string, int> StoresByName(const rig::FakeFtp& fake)
{
    std::map<std::string, int> out;
    for (const rig::FakeCommand& c : fake.Commands("STOR"))
        ++out[c.argument.substr(c.argument.rfind('/') + 1)];
    return out;
}

std::string LogText(const CRunLog& log)
{
    wxString text;
    log.ReadAll(&text);
    return ToUtf8(text);
}

}  // namespace

// A server that keeps a file short and still answers 226: the file is found by the listing of
// its folder (one per folder, no SIZE), sent again and then whole; so is a file an earlier
// attempt marked sent that is not there at all.
TEST(PoolUploadFake, AFileKeptShortIsSentAgainAfterOneListingPerFolder)
{
    Watchdog dog(60);
    rig::FakeFtpOptions options;
    options.rules = {rig::FakeRule("STOR", "SHORT 100", "under.bin", 0, 1),
                     rig::FakeRule("STOR", "SHORT 0", "index.php", 0, 1),
                     rig::FakeRule("STOR", "SHORT 1000", "streamed.bin", 0, 1)};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveTarGz);
    const TargetSettings target = FakeTarget(fake, "");
    rig::TempFolder logDir;
    CRunLog log;
    ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
    log.MarkItemDone(log.AddItem(CRunLog::kRemote, CRunLog::kFile, wxString("shop/a/readme.txt"), &target, 6));
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, target, "shop", 3, log, listener);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(listener.Messages().empty());
    for (const TreeFile& f : pkg.files) {
        if (f.path.back() != '/') {
            EXPECT_EQ(fake.FileContents("/home/web/shop/" + f.path), f.data) << f.path;
        }
    }
    const std::map<std::string, int> stores = StoresByName(fake);
    EXPECT_EQ(stores.at("under.bin"), 2);
    EXPECT_EQ(stores.at("index.php"), 2);
    EXPECT_EQ(stores.at("streamed.bin"), 2);
    EXPECT_EQ(stores.at("readme.txt"), 1);
    EXPECT_EQ(stores.at("exact.bin"), 1);
    // The target folder's own listing, which tells that the package folder is not there (with
    // dot files, then plain, as it lists nothing); then the four folders that hold files, and
    // the three whose files were sent again; SIZE only for the one file a listing did not show.
    EXPECT_EQ(fake.Count("LIST"), 2 + 4 + 3);
    ASSERT_EQ(fake.Count("SIZE"), 1);
    EXPECT_EQ(fake.Commands("SIZE")[0].argument, "readme.txt");
    const std::vector<rig::FakeCommand> lists = fake.Commands("LIST");
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(lists[i].argument, i == 1 ? "" : "-a") << i;
    const std::string text = LogText(log);
    EXPECT_NE(text.find("Size check: shop/a/under.bin holds 100 of 16383 bytes on the FTP server; it is sent again\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Size check: shop/a/readme.txt is missing on the FTP server (6 bytes sent); it is sent again\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Size check: shop/index.php is whole on the FTP server now\n"), std::string::npos) << text;
    for (const char* p : {"shop/a/under.bin", "shop/index.php", "shop/a/b/streamed.bin", "shop/a/readme.txt"})
        EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, p)) << p;
}

// A file the server keeps short however often it is sent fails the upload, with its name, and
// is not marked sent, so a retry sends it and a rollback removes it.
TEST(PoolUploadFake, AFileThatStaysShortFailsTheUploadWithItsName)
{
    Watchdog dog(60);
    rig::FakeFtpOptions options;
    options.rules = {rig::FakeRule("STOR", "SHORT 2", "readme.txt")};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveZip);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 2, log, listener);
    EXPECT_FALSE(r.ok);
    const auto messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, msgcode::kUploadPassFailed);
    EXPECT_EQ(messages[0].second,
              "An error was encountered while uploading files to the FTP server.\n\n"
              "The file shop/a/readme.txt is incomplete on the FTP server: it holds 2 of the 6 bytes sent.\n");
    EXPECT_EQ(StoresByName(fake).at("readme.txt"), 3);
    EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, "shop/a/readme.txt"));
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, "shop/a/under.bin"));
}

// The rig's real servers behind a proxy that ends chosen data connections early and cleanly: the
// server keeps each of those files short and answers 226, the client sees a transfer that went
// well. Every file cut is found by the size check and sent again, and the tree on the server is
// the package. A dot file is among them, which servers leave out of plain listings.
class PoolUploadCut : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(PoolUploadCut, EveryFileCutIsSentAgainAndTheServerHoldsThePackage)
{
    const auto [server, connections] = GetParam();
    if (server == "vsftpd") {
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    Watchdog dog(120);
    std::unique_ptr<rig::Vsftpd> vsftpd;
    std::unique_ptr<rig::PureFtpd> pureFtpd;
    rig::FtpServerHome* ftp = nullptr;
    if (server == "vsftpd")
        ftp = (vsftpd = std::make_unique<rig::Vsftpd>()).get();
    else
        ftp = (pureFtpd = std::make_unique<rig::PureFtpd>()).get();
    ASSERT_TRUE(ftp->Running()) << ftp->Error();
    ASSERT_TRUE(ftp->PutFolder("www"));
    std::vector<TreeFile> tree = StandardTree();
    tree.push_back({"a/.htaccess", "Deny from all\n" + std::string(4000, '#'), 0644});
    for (int i = 0; i < 12; ++i)
        tree.push_back({"a/b/more" + std::to_string(i) + ".php", Bytes(3000 + 977 * i, 40 + i), 0644});
    Package pkg(tree, kArchiveTarGz);
    rig::CutProxyOptions cuts;
    // Files read whole before they are sent, one streamed from the archive, and two cuts at
    // offsets of the whole upload, wherever they fall.
    cuts.cuts = {{"under.bin", 9000}, {".htaccess", 100}, {"large.bin", 70000}, {"streamed.bin", 200000},
                 {"more7.php", 1}};
    cuts.cutTotals = {300000, 700000};
    rig::CutProxy proxy(ftp->Port(), cuts);
    ASSERT_TRUE(proxy.Running());
    TargetSettings target = RigTarget(*ftp, "www");
    TargetSnapshot fields = target.Fields();
    fields.ftpPort = proxy.Port();
    target = TargetSettings(fields);
    rig::TempFolder logDir;
    CRunLog log;
    ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, target, "shop", connections, log, listener);
    EXPECT_TRUE(r.ok);
    for (const auto& m : listener.Messages())
        ADD_FAILURE() << m.second;
    EXPECT_EQ(ReadTree(ftp->HomePath("www")), Expected("shop", pkg.files));
    const std::vector<rig::CutEvent> events = proxy.Cuts();
    EXPECT_GE(events.size(), cuts.cuts.size());
    const std::string text = LogText(log);
    for (const rig::CutEvent& e : events) {
        const std::string name = e.argument.substr(e.argument.rfind('/') + 1);
        EXPECT_NE(text.find("/" + name + " holds " + std::to_string(e.kept) + " of "), std::string::npos)
            << name << " cut at " << e.kept << "\n" << text;
    }
    EXPECT_EQ(text.find("Error in"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Servers, PoolUploadCut,
                         ::testing::Combine(::testing::Values(std::string("pure-ftpd"), std::string("vsftpd")),
                                            ::testing::Values(1, 5)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(PoolUploadFake, DeleteFirstTakesA550AsNothingToDelete)
{
    Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveZip);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", 2, log, listener, true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(listener.Messages().empty());
    EXPECT_EQ(fake.Count("DELE"), 8);
    EXPECT_EQ(fake.Count("STOR"), 8);
}

// Large files after large files, against a server that sends slowly and drops a data
// connection left idle for two seconds: each file's data connection opens only once its own
// data can flow, so every file arrives whatever the number of connections.
TEST(PoolUploadVsftpd, LargeFilesAfterLargeFilesBeatAnIdleDataTimeout)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    Watchdog dog(240);
    const std::vector<TreeFile> tree = {
        {"big.bin", Bytes(6 << 20, 7), 0644},
        {"mid.bin", Bytes(1 << 20, 8), 0644},
        {"small.txt", "the last one\n", 0644},
    };
    Package pkg(tree, kArchiveTarGz);
    for (const int connections : {1, 2, 5}) {
        SCOPED_TRACE(connections);
        rig::VsftpdOptions options;
        options.dataConnectionTimeout = 2;
        options.localMaxRate = 2 << 20;
        rig::Vsftpd ftp(options);
        ASSERT_TRUE(ftp.Running()) << ftp.Error();
        ASSERT_TRUE(ftp.PutFolder("www"));
        CRunLog log;
        WindowListener listener;
        const UploadResult r = RunUpload(pkg, RigTarget(ftp, "www"), "shop", connections, log, listener);
        EXPECT_TRUE(r.ok);
        for (const auto& m : listener.Messages())
            ADD_FAILURE() << m.second;
        EXPECT_EQ(ReadTree(ftp.HomePath("www")), Expected("shop", pkg.files));
    }
}

TEST(PoolUpload, ResumedUploadSkipsFilesMarkedDone)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    const TargetSettings target = RigTarget(ftp, "");
    CRunLog log;
    // An earlier attempt sent these two; they are on the server, dated long ago, so a second
    // send would show.
    const std::vector<std::pair<std::string, const TreeFile*>> sent = {{"shop/index.php", &pkg.files[4]},
                                                                         {"shop/a/b/c/large.bin", &pkg.files[7]}};
    for (const auto& [p, file] : sent) {
        log.MarkItemDone(log.AddItem(CRunLog::kRemote, CRunLog::kFile, wxString(p), &target, 0));
        for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
            ASSERT_TRUE(ftp.PutFolder(p.substr(0, slash)));
        ASSERT_TRUE(ftp.PutFile(p, file->data));
        ASSERT_EQ(rig::RunCommand({"touch", "-d", "2001-01-01", ftp.HomePath(p)}), 0);
    }
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, target, "shop", 3, log, listener);
    EXPECT_TRUE(r.ok);
    for (const auto& [p, file] : sent) {
        struct stat st{};
        ASSERT_EQ(stat(ftp.HomePath(p).c_str(), &st), 0);
        EXPECT_LT(st.st_mtime, 1000000000 + 24 * 3600 * 365) << p << " was sent again";
        EXPECT_EQ(rig::ReadFile(ftp.HomePath(p)), file->data);
    }
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("shop/a/b/exact.bin")), pkg.files[6].data);
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("shop/a/b/c/empty2.txt")), "");
    const int skipped = 1024 + 200 * 1024 + 7;
    EXPECT_EQ(r.overallDone, r.totalBytes);
    EXPECT_EQ(r.bytesBase, r.totalBytes - skipped);
}

TEST(PoolUpload, ReadOnlyFolderGivesOneReportAndTheCancelledPassReturnsFalse)
{
    Watchdog dog(60);
    rig::PureFtpdOptions options;
    options.readOnlyFolder = "ro";
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    CRunLog log;
    rig::TempFolder logDir;
    ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, RigTarget(ftp, "ro"), "", 5, log, listener);
    EXPECT_FALSE(r.ok);
    const auto messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, msgcode::kUploadPassFailed);
    EXPECT_NE(messages[0].second.find("An error was encountered while uploading files to the FTP server.\n\n"),
              std::string::npos);
    wxString text;
    ASSERT_TRUE(log.ReadAll(&text));
    EXPECT_NE(ToUtf8(text).find("Error in CFTPThread::Entry: "), std::string::npos);
    // The password never reaches the log.
    EXPECT_EQ(ToUtf8(text).find(ftp.Password()), std::string::npos);
}


TEST(PoolUpload, PerAddressLimitGivesTheServers421)
{
    Watchdog dog(90);
    rig::PureFtpdOptions options;
    options.perIpLimit = 2;
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    // Two sessions of the same address are open before the upload begins, so every connection
    // of the pass is one too many (the server counts its sessions as they log in, and connections
    // opened in the same instant could all slip under the limit).
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        const int fd = rig::HoldFtpSession(ftp.Port(), ftp.User(), ftp.Password());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    Package pkg(ManyFiles(30, 512), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, RigTarget(ftp, ""), "shop", 5, log, listener);
    for (int fd : held)
        ::close(fd);
    EXPECT_FALSE(r.ok);
    const auto messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, msgcode::kUploadPassFailed);
    EXPECT_NE(messages[0].second.find("421"), std::string::npos) << messages[0].second;
}

TEST(PoolUpload, CancelInTheMiddleReturnsWithinSeconds)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(ManyFiles(400, 3000), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    CountingSink sink;
    std::thread canceller;
    std::atomic<bool> started{false};
    std::chrono::steady_clock::time_point cancelAt;
    const UploadResult r = RunUpload(pkg, RigTarget(ftp, ""), "shop", 5, log, listener, false, &sink,
                                     [&](CFTPThreadPool& pool) {
                                         sink.onReport = [&, p = &pool] {
                                             if (sink.reports.load() >= 5 && !started.exchange(true)) {
                                                 cancelAt = std::chrono::steady_clock::now();
                                                 canceller = std::thread([p] { p->Cancel(); });
                                             }
                                         };
                                     });
    const auto returnedAt = std::chrono::steady_clock::now();
    if (canceller.joinable())
        canceller.join();
    ASSERT_TRUE(started.load());
    EXPECT_FALSE(r.ok);
    EXPECT_LT(std::chrono::duration<double>(returnedAt - cancelAt).count(), 5.0);
    EXPECT_TRUE(listener.Messages().empty());
}

// A cancelled upload resumed with the same registry delivers every file byte for byte.
TEST(PoolUpload, CancelThenResumeDeliversEveryFileWhole)
{
    Watchdog dog(90);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    std::vector<TreeFile> tree = ManyFiles(150, 3000);
    tree.push_back({"d/big.bin", Bytes(700 * 1024, 77), 0644});
    Package pkg(tree, kArchiveTarGz);
    CRunLog log;
    {
        WindowListener listener;
        CountingSink sink;
        std::thread canceller;
        std::atomic<bool> started{false};
        const UploadResult r = RunUpload(pkg, RigTarget(ftp, ""), "shop", 5, log, listener, false, &sink,
                                         [&](CFTPThreadPool& pool) {
                                             sink.onReport = [&, p = &pool] {
                                                 if (sink.reports.load() >= 40 && !started.exchange(true))
                                                     canceller = std::thread([p] { p->Cancel(); });
                                             };
                                         });
        if (canceller.joinable())
            canceller.join();
        ASSERT_TRUE(started.load());
        EXPECT_FALSE(r.ok);
    }
    WindowListener listener;
    const UploadResult again = RunUpload(pkg, RigTarget(ftp, ""), "shop", 5, log, listener);
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(ReadTree(ftp.HomePath("")) == Expected("shop", pkg.files)) << "a file is missing or differs";
}

// ---- permission pass ------------------------------------------------------------------------

namespace {

struct PermissionRun {
    bool ok = false;
    std::vector<std::pair<int, std::string>> messages;
};

PermissionRun RunPermissions(const rig::PureFtpd& ftp, const Package& pkg, bool useServerPermissions,
                             const ServerCaps& caps)
{
    CRunLog log;
    rig::TempFolder logDir;
    log.Open((logDir / "run.txt").c_str());
    WindowListener listener;
    const UploadResult up = RunUpload(pkg, RigTarget(ftp, ""), "shop", 3, log, listener);
    EXPECT_TRUE(up.ok);
    CFTPThreadPool pool(useServerPermissions, false, caps, nullptr, &listener, &log, "shop");
    listener.SetPool(&pool);
    PermissionRun r;
    // pure-ftpd takes quotes as part of the name; the setup tests find that out in a real run.
    CTransferClient::SetChmodQuoting(false);
    r.ok = pool.RunPass(3, up.queue, FTPPassMode::Permissions);
    CTransferClient::SetChmodQuoting(true);
    listener.Join();
    r.messages = listener.Messages();
    if (::testing::Test::HasFailure()) {
        wxString text;
        log.ReadAll(&text);
        ADD_FAILURE() << ToUtf8(text);
    }
    return r;
}

}  // namespace

TEST(PoolPermissions, ModesOnDiskMatchTheArchive)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    CFTPThreadPool::DefaultFileMode = "644";
    CFTPThreadPool::DefaultFolderMode = "755";
    const PermissionRun r = RunPermissions(ftp, pkg, false, DefaultCaps());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.empty());
    for (const TreeFile& f : pkg.files)
        EXPECT_EQ(rig::FileMode(ftp.HomePath("shop/" + f.path)), f.mode) << f.path;
    CFTPThreadPool::DefaultFileMode.clear();
    CFTPThreadPool::DefaultFolderMode.clear();
}

TEST(PoolPermissions, ServerPermissionsSetOnlyThePackageFolder)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    ServerCaps caps = DefaultCaps();
    ServerCaps::SetText(caps.folderMode, "750");
    const PermissionRun r = RunPermissions(ftp, pkg, true, caps);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(rig::FileMode(ftp.HomePath("shop")), 0750);
    // Left to the server: not the archive's 0600.
    EXPECT_NE(rig::FileMode(ftp.HomePath("shop/a/under.bin")), 0600);
}

TEST(PoolPermissions, FirstRefusalGivesOne241)
{
    Watchdog dog(60);
    rig::PureFtpdOptions options;
    options.noChmod = true;
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    const PermissionRun r = RunPermissions(ftp, pkg, false, DefaultCaps());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].first, msgcode::kPermissionPassFailed);
}

// A server that limits the sessions from one address frees a place only once it has seen off the
// earlier ones: a permission pass that finds every place taken tries again after a pause and
// completes once they have gone.
TEST(PoolPermissions, EveryPlaceTakenAtFirstIsTriedAgainAndCompletes)
{
    Watchdog dog(60);
    rig::PureFtpdOptions options;
    options.perIpLimit = 2;
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(StandardTree(), kArchiveTarGz);
    CFTPThreadPool::DefaultFileMode = "644";
    CFTPThreadPool::DefaultFolderMode = "755";
    CRunLog log;
    WindowListener listener;
    const UploadResult up = RunUpload(pkg, RigTarget(ftp, ""), "shop", 2, log, listener);
    ASSERT_TRUE(up.ok);
    // Both places, taken as soon as the server has seen off the upload's own sessions.
    std::vector<int> held;
    for (int attempt = 0; attempt < 100 && held.size() < 2; ++attempt) {
        const int fd = rig::HoldFtpSession(ftp.Port(), ftp.User(), ftp.Password());
        if (fd >= 0)
            held.push_back(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(held.size(), 2u);
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int fd : held)
            ::close(fd);
    });
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, &listener, &log, "shop");
    listener.SetPool(&pool);
    CTransferClient::SetChmodQuoting(false);
    const bool ok = pool.RunPass(2, up.queue, FTPPassMode::Permissions);
    CTransferClient::SetChmodQuoting(true);
    release.join();
    listener.Join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(listener.Messages().empty());
    for (const TreeFile& f : pkg.files)
        EXPECT_EQ(rig::FileMode(ftp.HomePath("shop/" + f.path)), f.mode) << f.path;
}

TEST(PoolPermissions, ZipEntriesWithoutModeAreLeftAlone)
{
    Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    Package pkg(StandardTree(), kArchiveZip);
    CRunLog log;
    WindowListener listener;
    const UploadResult up = RunUpload(pkg, FakeTarget(fake, ""), "shop", 2, log, listener);
    ASSERT_TRUE(up.ok);
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, &listener, &log, "shop");
    EXPECT_TRUE(pool.RunPass(2, up.queue, FTPPassMode::Permissions));
    EXPECT_EQ(fake.Count("SITE"), 0);
}

// ---- delete pass ----------------------------------------------------------------------------

TEST(PoolDelete, RemovesWhatTheUploadMadeAndClearsItsMarks)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    Package pkg(StandardTree(), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    const TargetSettings target = RigTarget(ftp, "www");
    ASSERT_TRUE(RunUpload(pkg, target, "shop", 3, log, listener).ok);

    std::vector<RunLogEntry> entries;
    log.GetItems(CRunLog::kRemote, &entries);
    FTPQueue items;
    for (const RunLogEntry& e : entries) {
        FTPQueueItem item;
        item.target = e.settings;
        item.path = ToUtf8(e.path);
        item.done = e.done != 0;
        items.push_back(item);
        items.push_back(item);  // entries of one path are merged
    }
    // Journalled by an attempt, never sent.
    FTPQueueItem ghost;
    ghost.target = target;
    ghost.path = "shop/a/ghost.txt";
    items.push_back(ghost);

    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, &log, "shop");
    EXPECT_TRUE(pool.RunPass(4, items, FTPPassMode::Delete));
    EXPECT_TRUE(pool.GetUnremovedPaths().empty());
    EXPECT_TRUE(rig::IsFolder(ftp.HomePath("www")));
    EXPECT_FALSE(rig::PathExists(ftp.HomePath("www/shop")));
    for (const RunLogEntry& e : entries)
        EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, e.path)) << ToUtf8(e.path);
}

// A registry and a list mostly in their files (a few pages of each in memory, the tables of most
// folders put away) serve an upload and the delete pass after it as they do in memory: every file
// arrives and is marked done, and the pass removes everything the upload made.
TEST(PoolDelete, AnUploadWhoseRegistryAndListLiveMostlyInTheirFilesIsRemovedWhole)
{
    Watchdog dog(120);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    std::vector<TreeFile> tree;
    for (int folder = 0; folder < 40; ++folder) {
        tree.push_back({"f" + std::to_string(folder) + "/", "", 0755});
        for (int i = 0; i < 40; ++i)
            tree.push_back({"f" + std::to_string(folder) + "/file" + std::to_string(i) + ".php",
                            "<?php // " + std::to_string(folder * 100 + i) + "\n", 0644});
    }
    Package pkg(tree, kArchiveTarGz);
    CRunLog log(64 * 1024);
    WindowListener listener;
    const TargetSettings target = RigTarget(ftp, "www");
    ASSERT_TRUE(RunUpload(pkg, target, "shop", 5, log, listener).ok);
    EXPECT_EQ(ReadTree(ftp.HomePath("www/shop")).size(), 40 + 1600u);  // folders and files

    std::vector<RunLogEntry> entries;
    log.GetItems(CRunLog::kRemote, &entries);
    ASSERT_EQ(entries.size(), 1 + 40 + 1600u);  // the package folder, its folders and files
    auto list = std::make_shared<CItemList>(32 * 1024);
    for (const RunLogEntry& e : entries) {
        EXPECT_TRUE(e.done) << ToUtf8(e.path);
        EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, e.path)) << ToUtf8(e.path);
        FTPQueueItem item;
        item.target = e.settings;
        item.path = ToUtf8(e.path);
        item.done = true;
        list->Add(item);
        list->Add(item);  // entries of one path are merged
    }
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, &log, "shop");
    EXPECT_TRUE(pool.RunPass(5, std::shared_ptr<const CItemList>(list), FTPPassMode::Delete));
    EXPECT_TRUE(pool.GetUnremovedPaths().empty());
    EXPECT_FALSE(rig::PathExists(ftp.HomePath("www/shop")));
    for (const RunLogEntry& e : entries)
        EXPECT_FALSE(log.IsItemDone(CRunLog::kRemote, e.path)) << ToUtf8(e.path);
}

// Under a connection limit (the fake server turns a connection away with a 421 while two others
// are open), the workers that are refused leave their items to the two that got in, and the pass
// removes everything; when no login works, nothing is claimed and the server's text is kept.
TEST(PoolDelete, AConnectionLimitStillRemovesEverythingAndNoLoginFailsWithTheServersText)
{
    Watchdog dog(120);
    rig::FakeFtpOptions options;
    options.openLimit = 2;
    options.folders = {"/home/web/shop/d"};
    FTPQueue items;
    for (int i = 0; i < 60; ++i)
        options.files.emplace_back("/home/web/shop/d/f" + std::to_string(i) + ".txt", "x");
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    const TargetSettings target = FakeTarget(fake, "");
    for (const auto& [path, data] : options.files) {
        FTPQueueItem item;
        item.target = target;
        item.path = path.substr(std::string("/home/web/").size());
        item.done = true;
        items.push_back(item);
    }
    for (const char* folder : {"shop/d/", "shop/"}) {
        FTPQueueItem item;
        item.target = target;
        item.path = folder;
        item.done = true;
        items.push_back(item);
    }
    CRunLog log;

    {
        FTPQueue refused = items;
        for (FTPQueueItem& item : refused)
            item.target = FakeTarget(fake, "", "u", "not-the-password");
        CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, &log, "shop");
        EXPECT_FALSE(pool.RunPass(4, refused, FTPPassMode::Delete));
        EXPECT_FALSE(pool.IsStopped());
        EXPECT_EQ(pool.GetUnremovedPaths().size(), refused.size());
        EXPECT_FALSE(pool.GetConnectionFailure().empty());
        EXPECT_TRUE(fake.HasFile("/home/web/shop/d/f0.txt"));
    }

    rig::FakeFtp limited(options);
    ASSERT_TRUE(limited.Running());
    for (FTPQueueItem& item : items)
        item.target = FakeTarget(limited, "");
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, &log, "shop");
    EXPECT_TRUE(pool.RunPass(4, items, FTPPassMode::Delete));
    EXPECT_TRUE(pool.GetUnremovedPaths().empty());
    EXPECT_FALSE(limited.HasFolder("/home/web/shop"));
    // A worker turned away is named by the server's 421 (on a slow machine the first two may
    // be done before the others even connect, so none need be).
    if (!pool.GetConnectionFailure().empty()) {
        EXPECT_NE(pool.GetConnectionFailure().find("421"), std::string::npos) << pool.GetConnectionFailure();
    }
    EXPECT_EQ(limited.Count("DELE"), 60);
}

TEST(PoolDelete, RefusedDoneItemsStayListed)
{
    Watchdog dog(60);
    rig::FakeFtp fake;
    ASSERT_TRUE(fake.Running());
    CRunLog log;
    const TargetSettings target = FakeTarget(fake, "");
    FTPQueue items;
    for (const char* p : {"shop/", "shop/gone.txt"}) {
        FTPQueueItem item;
        item.target = target;
        item.path = p;
        item.done = true;
        items.push_back(item);
        log.MarkItemDone(log.AddItem(CRunLog::kRemote, CRunLog::kFile, wxString(p), &target, 0));
    }
    CDeleteCounter counter;
    CFTPThreadPool pool(false, false, DefaultCaps(), nullptr, nullptr, &log, "shop");
    pool.SetDeleteProgressSink(&counter);
    pool.SetTotals(0, 1);
    EXPECT_FALSE(pool.RunPass(2, items, FTPPassMode::Delete));  // not everything is gone
    EXPECT_FALSE(pool.IsStopped());
    const std::vector<std::string> expected = {"shop/gone.txt", "shop/"};
    EXPECT_EQ(pool.GetUnremovedPaths(), expected);
    EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, "shop/gone.txt"));
    EXPECT_EQ(counter.calls.load(), 0);
}

TEST(PoolControl, PauseHoldsThePassAndResumeLetsItFinish)
{
    Watchdog dog(60);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    Package pkg(ManyFiles(60, 5000), kArchiveTarGz);
    CRunLog log;
    WindowListener listener;
    CountingSink sink;
    std::thread window;
    std::atomic<bool> paused{false};
    std::atomic<int> reportsWhilePaused{-1};
    const UploadResult r = RunUpload(pkg, RigTarget(ftp, ""), "shop", 3, log, listener, false, &sink,
                                     [&](CFTPThreadPool& pool) {
                                         sink.onReport = [&, p = &pool] {
                                             if (sink.reports.load() < 3 || paused.exchange(true))
                                                 return;
                                             window = std::thread([&, p] {
                                                 p->Pause();
                                                 p->Pause();  // a second pause does not block
                                                 const int before = sink.reports.load();
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                                 reportsWhilePaused = sink.reports.load() - before;
                                                 p->Resume();
                                             });
                                         };
                                     });
    if (window.joinable())
        window.join();
    EXPECT_TRUE(r.ok);
    ASSERT_TRUE(paused.load());
    // At most the reports already under way when the pause came.
    EXPECT_LE(reportsWhilePaused.load(), 3);
    EXPECT_EQ(ReadTree(ftp.HomePath("shop")).size(), 61u);
}

// A path given twice is one file on the server, and what it must hold is what was sent last.
TEST(UploadSizeCheck, AFolderIsTakenOnceAllItsFilesAreSentWithTheLastSizeOfEachName)
{
    // The files of a folder need not be next to each other in the list.
    auto list = std::make_shared<CItemList>();
    const std::pair<const char*, int> files[] = {{"shop/a.php", 10}, {"top.php", 5}, {"shop/b.php", 20}, {"shop/a.php", 30}};
    for (const auto& [path, size] : files) {
        FTPQueueItem item = Item(path);
        item.size = size;
        list->Add(item);
    }
    CUploadSizeCheck check;
    check.Clear(list);
    for (uint32_t i = 0; i < list->Size(); ++i)
        check.Expect("ftp://h/", list->Path(i), i);
    check.Settled("top.php");
    CUploadSizeCheck::Folder folder;
    ASSERT_TRUE(check.TakeFolder(folder));
    EXPECT_EQ(folder.path, "");
    check.Settled("shop/a.php");
    check.Settled("shop/b.php");
    check.Settled("shop/a.php");
    ASSERT_TRUE(check.TakeFolder(folder));
    EXPECT_EQ(folder.url, "ftp://h/");
    EXPECT_EQ(folder.path, "shop/");
    std::map<std::string, int64_t> taken(folder.files.begin(), folder.files.end());
    EXPECT_EQ(taken, (std::map<std::string, int64_t>{{"a.php", 30}, {"b.php", 20}}));
    EXPECT_EQ(folder.files.size(), 2u);
    EXPECT_FALSE(check.TakeFolder(folder));
}

// ---- a network that drops connections ----------------------------------------------------------

namespace {

// tests/rig/reset_proxy.py in front of a server: each connection, control or data, is reset both
// ways (TCP RST) at its first chunk with a chance of 1 in chance, drawn from a seeded generator,
// so the k-th connection to draw meets the same fate in every run.
class ResetProxy {
public:
    ResetProxy(int serverPort, int chance, int seed)
    {
        const std::string portFile = temp / "port";
        process.Start({Python(), std::string(TW_SOURCE_DIR) + "/tests/rig/reset_proxy.py", "--server-port",
                       std::to_string(serverPort), "--chance", std::to_string(chance), "--seed", std::to_string(seed),
                       "--port-file", portFile, "--log", temp / "resets.log"},
                      temp / "proxy.log");
        for (int i = 0; i < 400 && port == 0 && process.Running(); ++i) {
            port = std::atoi(rig::ReadFile(portFile).c_str());
            if (port == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    int Port() const { return port; }
    // Each reset so far: "control" or "data", a tab, the last command of its session.
    std::vector<std::string> Resets() const
    {
        std::vector<std::string> out;
        std::istringstream in(rig::ReadFile(temp / "resets.log"));
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 6, "RESET\t") == 0)
                out.push_back(line.substr(6));
        return out;
    }

private:
    rig::TempFolder temp{"tw-reset"};
    rig::Process process;
    int port = 0;
};

// A few hundred small files in nested folders, a dot file, and files streamed from the archive
// (which a lost connection sends again after the pass instead of at once).
std::vector<TreeFile> ModestTree()
{
    std::vector<TreeFile> files;
    for (int d = 0; d < 12; ++d) {
        const std::string folder = "d" + std::to_string(d) + "/";
        files.push_back({folder, "", 0755});
        files.push_back({folder + "s/", "", 0755});
        for (int f = 0; f < 25; ++f) {
            const int n = d * 25 + f;
            files.push_back({(f % 2 ? folder + "s/" : folder) + "f" + std::to_string(f) + ".php",
                             Bytes(200 + 97 * static_cast<size_t>(n % 40), 1000 + n), 0644});
        }
    }
    for (int i = 0; i < 4; ++i)
        files.push_back({"d" + std::to_string(i) + "/big" + std::to_string(i) + ".bin",
                         Bytes(300 * 1024 + static_cast<size_t>(i), 7000 + i), 0644});
    files.push_back({"d1/.htaccess", "Deny from all\n", 0644});
    return files;
}

// The longest time in seconds between two lines of a run log ("[YYYY/MM/DD HH:MM:SS] ...").
int LongestSilence(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    int last = -1;
    int longest = 0;
    while (std::getline(in, line)) {
        int h = 0, m = 0, sec = 0;
        if (line.size() < 21 || line[0] != '[' || std::sscanf(line.c_str() + 12, "%d:%d:%d", &h, &m, &sec) != 3)
            continue;
        const int at = h * 3600 + m * 60 + sec;
        if (last >= 0 && at >= last)
            longest = std::max(longest, at - last);
        last = at;
    }
    return longest;
}

}  // namespace

// Through a network that resets 1 connection in 200, and 1 in 50 (control connections at their
// greeting, data connections as their first bytes pass), the upload finishes with no question
// asked, what the server holds is the package byte for byte, and every file whose transfer was
// reset is named in the run log. Seed 5 resets the 41st and 71st connections of the first kind
// and the 24th, 41st, 42nd, 71st and 100th of the second, wherever they fall.
class PoolUploadResets : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(PoolUploadResets, TheUploadFinishesWholeWithNoQuestion)
{
    const auto [server, chance] = GetParam();
    if (server == "vsftpd") {
        if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    Watchdog dog(240);
    std::unique_ptr<rig::Vsftpd> vsftpd;
    std::unique_ptr<rig::PureFtpd> pureFtpd;
    rig::FtpServerHome* ftp = nullptr;
    if (server == "vsftpd")
        ftp = (vsftpd = std::make_unique<rig::Vsftpd>()).get();
    else
        ftp = (pureFtpd = std::make_unique<rig::PureFtpd>()).get();
    ASSERT_TRUE(ftp->Running()) << ftp->Error();
    ASSERT_TRUE(ftp->PutFolder("www"));
    Package pkg(ModestTree(), kArchiveTarGz);
    ResetProxy proxy(ftp->Port(), chance, 5);
    ASSERT_GT(proxy.Port(), 0);
    TargetSnapshot fields = RigTarget(*ftp, "www").Fields();
    fields.ftpPort = proxy.Port();
    const TargetSettings target(fields);
    rig::TempFolder logDir;
    CRunLog log;
    ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, target, "shop", 5, log, listener);
    EXPECT_TRUE(r.ok);
    for (const auto& m : listener.Messages())
        ADD_FAILURE() << "asked: " << m.second;
    EXPECT_EQ(ReadTree(ftp->HomePath("www")), Expected("shop", pkg.files));
    const std::vector<std::string> resets = proxy.Resets();
    EXPECT_FALSE(resets.empty());
    const std::string text = LogText(log);
    EXPECT_EQ(text.find("Error in"), std::string::npos) << text;
    // The run log never falls silent for long: a reset is noticed and dealt with at once.
    EXPECT_LT(LongestSilence(text), 15) << text;
    for (const std::string& reset : resets) {
        const std::string command = reset.substr(reset.find('\t') + 1);
        if (reset.compare(0, 5, "data\t") != 0 || command.compare(0, 5, "STOR ") != 0)
            continue;
        const std::string argument = command.substr(5);
        const std::string name = argument.substr(argument.rfind('/') + 1);
        EXPECT_NE(text.find("connection was lost at PutFile shop/"), std::string::npos) << text;
        EXPECT_NE(text.find("/" + name + " ("), std::string::npos) << name << " reset\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PoolUploadResets,
                         ::testing::Combine(::testing::Values(std::string("pure-ftpd"), std::string("vsftpd")),
                                            ::testing::Values(200, 50)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param) + "_1_in_" + std::to_string(std::get<1>(info.param));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// One lost connection of each kind, against the scripted server: a file held in memory is sent
// again at once on a new connection, a streamed one after the pass; a server that turns extra
// connections away leaves the pass with the connections it allows. No question is asked, and
// every file is marked uploaded only once the server holds it whole.
TEST(PoolUploadFake, ALostConnectionSendsTheFileAgainWithoutAQuestion)
{
    struct Case {
        const char* what;
        std::vector<rig::FakeRule> rules;
        int openLimit;
        int connections;
        std::string logged;  // a line the run log must hold
    };
    const std::vector<Case> cases = {
        {"held in memory, cut", {rig::FakeRule("STOR", "CUT 500", "index.php", 0, 1)}, 0, 2,
         "connection was lost at PutFile shop/index.php"},
        {"held in memory, control dropped", {rig::FakeRule("STOR", "AFTER DROP", "large.bin", 0, 1)}, 0, 3,
         "connection was lost at PutFile shop/a/b/c/large.bin"},
        {"streamed, cut", {rig::FakeRule("STOR", "CUT 70000", "streamed.bin", 0, 1)}, 0, 2,
         "connection was lost at PutFile shop/a/b/streamed.bin"},
        {"connections turned away", {}, 2, 5, "turned a connection away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watchdog dog(90);
        rig::FakeFtpOptions options;
        options.rules = c.rules;
        options.openLimit = c.openLimit;
        rig::FakeFtp fake(options);
        ASSERT_TRUE(fake.Running());
        Package pkg(StandardTree(), kArchiveTarGz);
        rig::TempFolder logDir;
        CRunLog log;
        ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
        WindowListener listener;
        const UploadResult r = RunUpload(pkg, FakeTarget(fake, ""), "shop", c.connections, log, listener);
        EXPECT_TRUE(r.ok);
        for (const auto& m : listener.Messages())
            ADD_FAILURE() << "asked: " << m.second;
        const std::string text = LogText(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Error in"), std::string::npos) << text;
        for (const TreeFile& f : pkg.files) {
            if (f.path.back() == '/')
                continue;
            EXPECT_EQ(fake.FileContents("/home/web/shop/" + f.path), f.data) << f.path;
            EXPECT_TRUE(log.IsItemDone(CRunLog::kRemote, FromUtf8("shop/" + f.path))) << f.path;
        }
    }
}

// vsftpd that takes three sessions from one address, five connections asked for, and a network
// that resets 1 connection in 50: the connections it turns away leave the pass, a session it
// still counts after a reset is waited for, and the upload finishes whole with no question.
TEST(PoolUploadVsftpd, TooManyConnectionsAndResetsFinishWithFewerConnections)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    Watchdog dog(240);
    rig::VsftpdOptions options;
    options.maxPerIp = 3;
    rig::Vsftpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("www"));
    Package pkg(ModestTree(), kArchiveTarGz);
    ResetProxy proxy(ftp.Port(), 50, 5);
    ASSERT_GT(proxy.Port(), 0);
    TargetSnapshot fields = RigTarget(ftp, "www").Fields();
    fields.ftpPort = proxy.Port();
    rig::TempFolder logDir;
    CRunLog log;
    ASSERT_TRUE(log.Open((logDir / "run.txt").c_str()));
    WindowListener listener;
    const UploadResult r = RunUpload(pkg, TargetSettings(fields), "shop", 5, log, listener);
    EXPECT_TRUE(r.ok);
    for (const auto& m : listener.Messages())
        ADD_FAILURE() << "asked: " << m.second;
    EXPECT_EQ(ReadTree(ftp.HomePath("www")), Expected("shop", pkg.files));
    const std::string text = LogText(log);
    EXPECT_NE(text.find("turned a connection away"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error in"), std::string::npos) << text;
}
