// The loader step (task 4) against the namespace site, with the stand-in download service on
// two loopback addresses at port 80 (the download hosts' names point at them). The site's work
// folder is laid out as the setup check and the probe leave it; the setup script is our
// stand-in, which fetches from the service itself for the server-to-server method.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ServiceHosts.h"
#include "rig/Netns.h"
#include "rig/Rig.h"
#include "RemoteSetupSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ScopedEnv.h"

using enginetest::Report;
using remotetest::RunFolder;

namespace {

// The registration runs during static initialisation, before the tests start. googletest takes
// ownership of the object, so nothing here deletes it.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new remotetest::Environment);

constexpr const char* kHost1 = "loaders1.velmora.test";
constexpr const char* kHost2 = "loaders2.velmora.test";
// A bound on waiting, not an expected duration: a task that hangs shows up as a failed expectation
// instead of blocking the run.
constexpr auto kTaskBound = std::chrono::seconds(90);

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error. Requests() relies on
// this: a service that was not asked has no log to read, and the tests compare the result with "".
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One stand-in download service: the controller and a loader archive made for the test in a
// folder of its own, served by php -S on address:80.
class LoaderService {
public:
    // A constructor cannot return a failure, so the result of making the archive is kept in built
    // and Start() refuses to serve without it. archiveFlags goes unchanged onto the end of the
    // command line; an empty string adds no argument.
    LoaderService(std::string address, const std::string& archiveFlags = "") : address(std::move(address))
    {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/twk-loader-service-XXXXXX";
        folder = mkdtemp(tmpl) ? tmpl : "";
        fs::copy_file(std::string(TW_SOURCE_DIR) + "/tests/php/loader-service/loader-controller-3.php",
                      folder + "/loader-controller-3.php");
        const std::string command = "python3 '" + std::string(TW_SOURCE_DIR) +
                                    "/tests/php/loader-service/make_loader_archive.py' '" + folder +
                                    "/loaders.tar.gz' " + archiveFlags;
        built = std::system(command.c_str()) == 0;
    }
    ~LoaderService()
    {
        // The server stops before the folder it serves is removed. The error_code overload of
        // remove_all reports a failure through ec, so it does not throw out of the destructor.
        web.Stop();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The server is not launched when the archive was not made. Port 80 is needed because the
    // driver's request addresses name the hosts without a port.
    bool Start() { return built && web.Start(address, 80, folder); }
    // The temporary stream is closed at the end of the statement, so the mode is on disk when this
    // returns. It truncates the file, so a new mode replaces the former one, and it may be called
    // before Start() or between two runs against a running server.
    void SetMode(const std::string& mode) { std::ofstream(folder + "/mode") << mode; }
    // Nothing here empties the log, so after several runs it holds the requests of all of them,
    // and a search in it covers the whole life of this service object.
    std::string Requests() const { return ReadFileText(folder + "/requests.log"); }
    // The size of the packed archive on disk. The server-to-server test expects the progress
    // figures to end at this number, so they count archive bytes and not the bytes of the unpacked
    // files.
    long ArchiveSize() const { return static_cast<long>(fs::file_size(folder + "/loaders.tar.gz")); }

private:
    std::string address;
    std::string folder;
    bool built = false;
    netns::PhpServer web;
};

// Records the reports and runs a hook on each (on the reporting thread).
class Listener : public enginetest::RecordingListener {
public:
    // Empty unless a test sets it. The hook and the test body run on different threads, which is
    // why the flags they share are std::atomic.
    std::function<void(const Report&)> hook;

    bool StageStarted(int stage) override
    {
        // The base class is called before the hook, so a hook that cancels the task still leaves
        // the report that triggered it in the recorded list. The hook gets a Report rebuilt here,
        // in which only the kind and the stage code are filled.
        RecordingListener::StageStarted(stage);
        Report r{Report::Stage, stage, {}};
        Run(r);
        return true;
    }
    bool Progress(const ProgressFigures& f) override
    {
        RecordingListener::Progress(f);
        Report r{Report::Progress, f.stage, {}};
        // Only the overall figures are passed on, done in slot 1 and total in slot 3. These are
        // the slots the tests also read from the recorded reports, so a hook and a later check use
        // the same indexes.
        r.values[1] = f.overallDone;
        r.values[3] = f.overallTotal;
        Run(r);
        return true;
    }

    // Keeps the order of arrival, so back() of the result is the latest report of that kind. The
    // list is the caller's own copy and does not grow when more reports come in.
    std::vector<Report> Of(Report::Kind kind) const
    {
        std::vector<Report> out;
        for (const Report& r : Reports())
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }
    // Done with code 5 is what the tests take as success of the loader step. A failure, a stop and
    // an open question are all recognised by its absence.
    bool LoadersDone() const
    {
        for (const Report& r : Of(Report::Done))
            if (r.code == 5)
                return true;
        return false;
    }
    // Stage codes in order of arrival with repeats kept. The repeats matter: a run that has to go
    // on to the second host is expected to give 5, 128, 128, 15, 129.
    std::vector<int> Stages() const
    {
        std::vector<int> out;
        for (const Report& r : Of(Report::Stage))
            out.push_back(r.code);
        return out;
    }

private:
    void Run(const Report& r)
    {
        // Calling an empty std::function throws std::bad_function_call, and RunLoaders passes an
        // empty one by default.
        if (hook)
            hook(r);
    }
};

class LoaderInstall : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once and the test body is not run, but TearDown still
        // is. The engine has not been made at that point, hence the null check there.
        if (const std::string why = netns::SkipReason(); !why.empty())
            GTEST_SKIP() << why;
        // A static local is initialised once per process, so the names are added a single time
        // although SetUp runs for each test. The stored result is still asserted each time, so a
        // failure to add them fails all the tests and not just the first.
        static const bool hostsAdded = netns::AddHost(kHost1, "127.0.0.2") && netns::AddHost(kHost2, "127.0.0.3");
        ASSERT_TRUE(hostsAdded);
        loaderHosts.Set(std::string(kHost1) + "," + kHost2);
        // The stand-in service speaks plain HTTP; the driver's own default is HTTPS.
        loaderHTTPS.Set("no");
        // The downloaded archive's private folder goes below a folder of this test.
        tempFolder = run.Path() + "/temp";
        // TempFolderEmpty() calls fs::is_empty, which throws for a path that does not exist, so
        // the folder has to be there even in a run that downloads nothing.
        fs::create_directories(tempFolder);
        tmpDir.Set(tempFolder);

        remotetest::ResetTransferSwitches();
        // encodedFiles is switched on right after this because a package without encoded files
        // ends the step before any download, as the first test checks. The other tests need the
        // step to go ahead.
        remotetest::UseStandInScripts(package);
        package.encodedFiles = true;
        // The engine gets a pointer to package, and the first test changes package after this call
        // and expects the engine to follow. package must therefore outlive the engine, which the
        // reset in TearDown and the order of the members both ensure.
        engine = std::make_unique<CInstaller>(&package, nullptr, run.DriverPath().c_str(), "", "1", "0", "");
        engine->SetRemoteInstall(true);
        engine->SetHTTPEnabled(true);
        engine->SetPackageFolder("shop");
        engine->SetLocalFolder(run.LocalFolder());
    }
    void TearDown() override
    {
        // The order matters: the listener is detached first, then the tasks are cancelled, then
        // their end is awaited, and only after that is the engine destroyed. Destroying it earlier
        // could pull it away from under a running task.
        if (engine) {
            engine->SetListener(nullptr);
            engine->CancelAllTasks();
            EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
        }
        engine.reset();
    }

    // The site as the setup check and the probe leave it.
    bool Prepare(netns::Site& site, bool urlOpen, bool canWrite = true)
    {
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns bool. The reason is recorded with ADD_FAILURE instead, and the caller's
        // ASSERT_TRUE on the result ends the test.
        if (!site.Start()) {
            ADD_FAILURE() << site.Error();
            return false;
        }
        engine->SetFTPAccount(netns::kFtpHost, "", site.User(), site.Password());
        engine->SetHTTPURL("http://www.site.test/");
        // caps is a copy, so the changes below count only once SetServerCaps hands it back. Fields
        // not assigned here, such as the loader version, keep the values the engine already had.
        ServerCaps caps = engine->GetServerCaps();
        caps.chmodTested = true;
        caps.chmodWorks = true;
        // This picks the method in these tests: with urlOpen true the site fetches the archive
        // itself (server to server), with false the driver downloads it and relays it.
        caps.urlOpen = urlOpen;
        caps.canWrite = canWrite;
        // The service is told this text in its query. The same value is used by the mismatch test,
        // where the spaces arrive as "+" and "#1" as "%231".
        ServerCaps::SetText(caps.uname, "Linux www 6.1.0-18-amd64 #1 SMP x86_64");
        ServerCaps::SetText(caps.phpVersionText, "8.2.7");
        ServerCaps::SetText(caps.systemName, "Linux");
        engine->SetServerCaps(caps);
        // The tmp folder takes the server's temporary file and the setup script does the fetching
        // for server to server. The script is written only if the folder could be made.
        return site.MakeDir(Work() + "/tmp") &&
               site.WriteFile(Work() + "/" + package.setupScript.name, package.setupScript.content);
    }
    // The path is relative to the site's FTP home. "shop" is the package folder given to the
    // engine in SetUp, so the two must be changed together.
    std::string Work() const { return "shop/" + ToUtf8(engine->GetWorkDirName()); }

    // Runs task 4 to its end with a fresh listener.
    Listener& RunLoaders(const std::function<void(const Report&)>& hook = {})
    {
        // The vector owns the listeners through unique_ptr, so a returned reference stays valid
        // when a later run adds another. A test can thus run the step twice and still read the
        // reports of the first run.
        listeners.push_back(std::make_unique<Listener>());
        Listener& listener = *listeners.back();
        // The hook goes in before the engine learns of the listener, since from then on reports
        // may arrive on another thread.
        listener.hook = hook;
        engine->SetListener(&listener);
        EXPECT_TRUE(engine->StartLoaderInstall());
        // Waiting here also protects the hooks: they refer to local variables of the caller, which
        // must not go out of scope while the task can still report.
        EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
        return listener;
    }

    // Runs task 4 and cancels it (from its own report) at the first mark that shows bytes
    // arriving on the server.
    Listener& RunLoadersStoppedAtTheFirstMark(bool& cancelled)
    {
        CInstaller* const e = engine.get();
        std::atomic<bool> stopped{false};
        // The exchange makes the cancel happen once, even if more marks come in before the task
        // ends. stopped also tells the caller whether the moment was reached at all: a run that
        // ended before any mark leaves it false, and the tests check for that.
        Listener& listener = RunLoaders([&](const Report& r) {
            if (r.kind == Report::Progress && r.code == 5 && r.values[1] > 0 && !stopped.exchange(true))
                e->CancelTask();
        });
        cancelled = stopped.load();
        return listener;
    }

    // Path and flag must both match. The flag is the point of most calls: the server's temporary
    // file is expected with deleteOnTidy true, an installed loader file with false.
    bool HasCreatedFile(const std::string& path, bool deleteOnTidy) const
    {
        for (const CreatedPath& p : engine->GetCreatedFiles())
            if (ToUtf8(p.path) == path && p.deleteOnTidy == deleteOnTidy)
                return true;
        return false;
    }
    // No private download folder is left behind.
    bool TempFolderEmpty() const { return fs::is_empty(tempFolder); }

    // Put back as they were when the fixture ends (declared first, so they go back last).
    testenv::ScopedEnv loaderHosts{"INSTALLER_LOADER_HOSTS"};
    testenv::ScopedEnv loaderHTTPS{"INSTALLER_LOADER_HTTPS"};
    testenv::ScopedEnv tmpDir{"TMPDIR"};
    RunFolder run;
    std::string tempFolder;
    CPackage package;
    std::unique_ptr<CInstaller> engine;
    // Declared last and therefore destroyed first. That is in order because TearDown has by then
    // detached the listener and destroyed the engine.
    std::vector<std::unique_ptr<Listener>> listeners;
};

// The paths are relative to the package folder, so the checks put "shop/" in front. The README
// lies one folder deeper than the rest, so going through the list also covers the making of
// subfolders.
const std::vector<std::string> kLoaderFiles = {
    "velmora/velmora-encoded-file.php",
    "velmora/velmora-loader-helper.php",
    "velmora/velmora_loader_lin_x86-64.so",
    "velmora/docs/README.txt",
};

TEST_F(LoaderInstall, SuitableLoadersOrNoNeedSendNothing)
{
    struct Case {
        const char* what;
        bool present;
        int major;
        int minor;
        bool allBinary;
        bool encodedFiles;
        bool http;
    };
    // Versions 2.4 and 3.0 suffice on their own, while 2.3 does so only with the all-binary flag;
    // without it the next test expects a download. The last two cases have no loaders and need
    // none. The engine and the package are kept between cases, so each row has to give a value for
    // each field.
    const std::vector<Case> cases = {
        {"loaders 2.4", true, 2, 4, false, true, true},
        {"loaders 3.0", true, 3, 0, false, true, true},
        {"loaders 2.3, all binary", true, 2, 3, true, true, true},
        {"no encoded files", false, 0, 0, false, false, true},
        {"web server not in use", false, 0, 0, false, true, false},
    };
    // The services run although nobody should ask them: an unwanted request then leaves a trace in
    // a log, which the checks after the loop read for all cases together.
    LoaderService service1("127.0.0.2");
    LoaderService service2("127.0.0.3");
    ASSERT_TRUE(service1.Start());
    ASSERT_TRUE(service2.Start());
    // No site: the step must end before it reaches the FTP or the web server.
    engine->SetFTPAccount(netns::kFtpHost, "", "nobody", "unused");
    engine->SetHTTPURL("http://www.site.test/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerCaps caps = engine->GetServerCaps();
        caps.loadersPresent = c.present;
        caps.loaderMajor = c.major;
        caps.loaderMinor = c.minor;
        engine->SetServerCaps(caps);
        package.allBinary = c.allBinary;
        package.encodedFiles = c.encodedFiles;
        engine->SetHTTPEnabled(c.http);
        Listener& listener = RunLoaders();
        EXPECT_TRUE(listener.LoadersDone());
        EXPECT_TRUE(listener.Of(Report::Message).empty());
    }
    EXPECT_EQ("", service1.Requests());
    EXPECT_EQ("", service2.Requests());
    EXPECT_EQ(std::string::npos, run.LogText().find("Creating loader folder"));
}

TEST_F(LoaderInstall, ServerToServerReportsTheStreamedMarks)
{
    LoaderService service1("127.0.0.2");
    LoaderService service2("127.0.0.3");
    ASSERT_TRUE(service1.Start());
    ASSERT_TRUE(service2.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    // This comes after Prepare, which sets up the capabilities but leaves the loader fields alone,
    // so the old version is added to what is already there.
    ServerCaps caps = engine->GetServerCaps();
    caps.loadersPresent = true;  // 2.3 is too old without the all-binary flag
    caps.loaderMajor = 2;
    caps.loaderMinor = 3;
    engine->SetServerCaps(caps);

    Listener& listener = RunLoaders();
    EXPECT_TRUE(listener.LoadersDone());
    EXPECT_TRUE(listener.Of(Report::Message).empty());
    for (const std::string& file : kLoaderFiles)
        EXPECT_TRUE(site.Exists("shop/" + file)) << file;
    EXPECT_NE(std::string::npos, site.Read("shop/velmora/velmora-encoded-file.php").find("success"));

    // In the tests 128 comes once for each host tried. The code at the end tells the method: 129
    // here for server to server, 130 in the local run, where the driver downloads for itself.
    const std::vector<int> expectedStages = {5, 128, 15, 129};
    EXPECT_EQ(expectedStages, listener.Stages());
    const std::vector<Report> progress = listener.Of(Report::Progress);
    ASSERT_GT(progress.size(), 1u);  // the marks came as they were made
    const Report& last = progress.back();
    EXPECT_EQ(5, last.code);
    EXPECT_EQ(service1.ArchiveSize(), last.values[1]);
    EXPECT_EQ(service1.ArchiveSize(), last.values[3]);
    EXPECT_EQ("Loader Package", last.text);

    EXPECT_EQ(kHost1, ToUtf8(engine->GetTransferDomain()));
    EXPECT_EQ("Loader Package", ToUtf8(engine->GetTransferItemName()));
    // The server's temporary file is gone with the success, so tidy has nothing to do for it.
    EXPECT_FALSE(HasCreatedFile(Work() + "/tmp/" + kHost1 + ".tmp", true));
    // Checked on the site itself as well as in the engine's records, since either could be right
    // without the other.
    EXPECT_FALSE(site.Exists(Work() + "/tmp/" + std::string(kHost1) + ".tmp"));
    EXPECT_TRUE(engine->GetServerDeleteList().empty());
    EXPECT_NE(std::string::npos, service1.Requests().find("cmd=dl&"));
    EXPECT_NE(std::string::npos, service1.Requests().find("via=server"));
    EXPECT_EQ("", service2.Requests());
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("[server --> server]"));
    EXPECT_NE(std::string::npos, log.find("Loaders functioning correctly\n"));
}

TEST_F(LoaderInstall, SecondHostServesWhenTheFirstIsDown)
{
    LoaderService service2("127.0.0.3");  // nothing listens on 127.0.0.2:80
    ASSERT_TRUE(service2.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));

    Listener& listener = RunLoaders();
    EXPECT_TRUE(listener.LoadersDone());
    EXPECT_EQ(kHost2, ToUtf8(engine->GetTransferDomain()));
    for (const std::string& file : kLoaderFiles)
        EXPECT_TRUE(site.Exists("shop/" + file)) << file;
    EXPECT_NE(std::string::npos, service2.Requests().find("cmd=test"));
    // 128 appears twice, once for the host that refused the connection and once for the one that
    // answered. After that the list is the same as in a run where the first host serves.
    const std::vector<int> expectedStages = {5, 128, 128, 15, 129};
    EXPECT_EQ(expectedStages, listener.Stages());
}

TEST_F(LoaderInstall, NoHostAnsweringAsksAndStopsOnCancel)
{
    netns::Site site;  // no service at all
    ASSERT_TRUE(Prepare(site, true));
    // RunLoaders cannot be used here, because it waits for the end of a task that itself waits for
    // an answer. The test starts the step by hand and answers from its own thread.
    auto listener = std::make_unique<Listener>();
    engine->SetListener(listener.get());
    ASSERT_TRUE(engine->StartLoaderInstall());
    // The predicate sees all reports so far, not just new ones. The second wait therefore asks for
    // two questions; asking for one again would be met at once by the question already answered.
    auto isQuestion = [](const std::vector<Report>& reports, size_t n) {
        size_t count = 0;
        for (const Report& r : reports)
            count += r.kind == Report::Message && r.allowRetry;
        return count >= n;
    };
    ASSERT_TRUE(listener->WaitFor([&](const std::vector<Report>& r) { return isQuestion(r, 1); }, kTaskBound));
    engine->AnswerQuestion(1);  // try both hosts again
    ASSERT_TRUE(listener->WaitFor([&](const std::vector<Report>& r) { return isQuestion(r, 2); }, kTaskBound));
    engine->AnswerQuestion(kAnswerStop);
    EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
    const std::vector<Report> messages = listener->Of(Report::Message);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(5, messages[0].code);
    EXPECT_FALSE(messages[0].offerReport);
    // A find result of 0 means the text starts with this sentence, so what follows it is left
    // open.
    EXPECT_EQ(0, ToUtf8(messages[0].text).find("An Velmora Loader is required to complete installation.\n"));
    EXPECT_FALSE(listener->LoadersDone());
    // The listener is local to this test and is gone before TearDown runs, so it has to be
    // detached here.
    engine->SetListener(nullptr);
}

// A live service on port 80 gives the check its force: a second attempt over plain HTTP would be
// answered and logged. The test asks for both halves, the https address in the run log and an
// empty request log at the service.
TEST_F(LoaderInstall, HTTPSNeverFallsBackToPlainHTTP)
{
    LoaderService service1("127.0.0.2");  // speaks plain HTTP only
    ASSERT_TRUE(service1.Start());
    loaderHTTPS.Set(nullptr);  // the default
    engine->SetRemoteInstall(false);
    engine->SetHTTPURL("http://www.site.test/");
    auto listener = std::make_unique<Listener>();
    engine->SetListener(listener.get());
    ASSERT_TRUE(engine->StartLoaderInstall());
    ASSERT_TRUE(listener->WaitFor(
        [](const std::vector<Report>& reports) {
            return std::any_of(reports.begin(), reports.end(),
                               [](const Report& r) { return r.kind == Report::Message && r.allowRetry; });
        },
        kTaskBound));
    engine->AnswerQuestion(kAnswerStop);
    EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
    loaderHTTPS.Set("no");
    EXPECT_NE(std::string::npos,
              run.LogText().find("Testing loader controller script at URL: "
                                 "https://loaders1.velmora.test/loader-controller-3.php?cmd=test\n"));
    EXPECT_EQ("", service1.Requests());
    EXPECT_FALSE(listener->LoadersDone());
    engine->SetListener(nullptr);
}

TEST_F(LoaderInstall, LoadersNotAvailableNamesTheSystem)
{
    for (const bool serverToServer : {true, false}) {
        SCOPED_TRACE(serverToServer ? "server to server" : "relay");
        LoaderService service1("127.0.0.2");
        service1.SetMode("not-available");
        ASSERT_TRUE(service1.Start());
        netns::Site site;
        ASSERT_TRUE(Prepare(site, serverToServer));
        Listener& listener = RunLoaders();
        EXPECT_FALSE(listener.LoadersDone());
        const std::vector<Report> messages = listener.Of(Report::Message);
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(5, messages[0].code);
        EXPECT_EQ("Unable to locate Loaders compatible with the \nLinux server configuration.\n",
                  ToUtf8(messages[0].text));
        EXPECT_TRUE(messages[0].offerReport);
        EXPECT_FALSE(messages[0].allowRetry);
        EXPECT_FALSE(site.Exists("shop/velmora/velmora-encoded-file.php"));
        EXPECT_TRUE(TempFolderEmpty());
        engine->SetListener(nullptr);
        // The engine lives through both passes, and this flag makes a later run relay even when
        // urlOpen is set. Clearing it lets the next pass start from the method given to Prepare.
        engine->SetCheckFlag(CInstaller::kCheckServerTransferGaveUp, false);
    }
}

TEST_F(LoaderInstall, OpenURLFailureSkipsAndTheRerunRelays)
{
    LoaderService service1("127.0.0.2");
    service1.SetMode("refuse-server");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    // A file that is not part of the archive. It lets the test see that the relay empties the
    // folder first, since merely overwriting files would leave it there.
    ASSERT_TRUE(site.WriteFile("shop/velmora/old-loader.so", "stale"));

    Listener& first = RunLoaders();
    EXPECT_FALSE(first.LoadersDone());
    const std::vector<Report> messages = first.Of(Report::Message);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(5, messages[0].code);
    EXPECT_EQ("SKIP", ToUtf8(messages[0].text));
    // The bare word SKIP and this flag go together: the server-to-server method is given up but
    // the step is not done. The second run finds the flag, relays although urlOpen is still true,
    // and leaves the flag cleared.
    EXPECT_TRUE(engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp));

    // The progress page starts the step again; now it relays.
    Listener& second = RunLoaders();
    EXPECT_TRUE(second.LoadersDone());
    EXPECT_TRUE(second.Of(Report::Message).empty());
    EXPECT_FALSE(engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp));
    EXPECT_FALSE(site.Exists("shop/velmora/old-loader.so"));  // emptied before the relay
    for (const std::string& file : kLoaderFiles) {
        EXPECT_TRUE(site.Exists("shop/" + file)) << file;
        // Registered, but not for deletion on tidy: these files are the result of the installation
        // and must outlast it.
        EXPECT_TRUE(HasCreatedFile("shop/" + file, false)) << file;
    }
    const std::vector<int> stages = second.Stages();
    // 131 belongs to the relay alone in these tests. It comes after the download stage and stands
    // for the upload to the site.
    EXPECT_NE(stages.end(), std::find(stages.begin(), stages.end(), 131));
    const std::vector<Report> progress = second.Of(Report::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().values[1], progress.back().values[3]);  // everything sent
    EXPECT_NE(std::string::npos, run.LogText().find("Deleting old loaders... response:REMOVED"));
    EXPECT_NE(std::string::npos, run.LogText().find("[server --> client --> server]"));
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(LoaderInstall, LocalInstallWritesTheLoaderFolder)
{
    LoaderService service1("127.0.0.2");
    ASSERT_TRUE(service1.Start());
    engine->SetRemoteInstall(false);
    engine->SetHTTPURL("http://www.site.test/");
    // Prepare is not called without a site, so the system name is set here by hand.
    ServerCaps caps = engine->GetServerCaps();
    ServerCaps::SetText(caps.systemName, "Linux");
    engine->SetServerCaps(caps);

    Listener& listener = RunLoaders();
    EXPECT_TRUE(listener.LoadersDone());
    EXPECT_TRUE(listener.Of(Report::Message).empty());
    for (const std::string& file : kLoaderFiles)
        EXPECT_TRUE(fs::is_regular_file(run.LocalFolder() + "/shop/" + file)) << file;
    // Checking the exact size catches a file that was created but cut short in unpacking, which
    // the existence check above would let through.
    EXPECT_EQ(20000u, fs::file_size(run.LocalFolder() + "/shop/velmora/velmora_loader_lin_x86-64.so"));
    EXPECT_TRUE(TempFolderEmpty());
    const std::vector<int> expectedStages = {5, 128, 15, 130};
    EXPECT_EQ(expectedStages, listener.Stages());
}

// Every file and folder below root, as paths relative to it.
std::set<std::string> Tree(const std::string& root)
{
    // Folders get a trailing "/", for example "shop/velmora/", so empty folders count and a folder
    // differs from a file of the same name. A failure to open or walk the tree ends the loop with
    // what was found so far; a missing root gives an empty set. Contents are not compared, only
    // names.
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    return out;
}

// A rollback after the loader step removes what the step made (files and folders) and nothing
// that was there before: locally, by the relay and server to server.
TEST_F(LoaderInstall, RollbackAfterTheLoaderStepLeavesTheFolderAsItWas)
{
    enum class Method { Local, Relay, ServerToServer };
    for (const Method method : {Method::Local, Method::Relay, Method::ServerToServer}) {
        SCOPED_TRACE(method == Method::Local ? "local" : method == Method::Relay ? "relay" : "server to server");
        LoaderService service1("127.0.0.2");
        ASSERT_TRUE(service1.Start());
        netns::Site site;
        std::string root;
        if (method == Method::Local) {
            engine->SetRemoteInstall(false);
            engine->SetHTTPURL("http://www.site.test/");
            ServerCaps caps = engine->GetServerCaps();
            ServerCaps::SetText(caps.systemName, "Linux");
            engine->SetServerCaps(caps);
            root = run.LocalFolder();
            // The folder is rebuilt from nothing, so the starting state is exactly the two files
            // written below.
            fs::remove_all(root);
            fs::create_directories(root + "/shop/velmora");
            rig::WriteFile(root + "/shop/keep.txt", "mine");
            // This name is also in the archive, so the step meets a path that already exists. The
            // rollback has to leave that path in place while it removes the files that are new.
            rig::WriteFile(root + "/shop/velmora/velmora-loader-helper.php", "an older one");
        } else {
            engine->SetRemoteInstall(true);
            ASSERT_TRUE(Prepare(site, method == Method::ServerToServer));
            ASSERT_TRUE(site.WriteFile("shop/keep.txt", "mine"));
            ASSERT_TRUE(site.WriteFile("shop/velmora/velmora-loader-helper.php", "an older one"));
            root = site.Home();
        }
        // Taken after the site has been prepared, so the work folder, its tmp folder and the setup
        // script count as having been there before.
        const std::set<std::string> before = Tree(root);
        Listener& listener = RunLoaders();
        ASSERT_TRUE(listener.LoadersDone());
        // Without this the comparison at the end would also hold for a step that changed nothing.
        ASSERT_NE(Tree(root), before);

        // The promise carries the result from the engine's report to the waiting test. It can be
        // set only once, so a second RollbackDone would throw.
        struct : CRollbackListener {
            std::promise<bool> result;
            void RollbackDone(bool ok) override { result.set_value(ok); }
        } rollback;
        std::future<bool> done = rollback.result.get_future();
        ASSERT_TRUE(engine->StartRollback(&rollback));
        ASSERT_EQ(done.wait_for(kTaskBound), std::future_status::ready);
        EXPECT_TRUE(done.get()) << run.LogText();
        // The result can arrive before the task itself has ended. The rollback listener lives in
        // this loop body, so the task must be over before the pass ends.
        EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
        EXPECT_EQ(Tree(root), before);
        engine->SetListener(nullptr);
    }
}

TEST_F(LoaderInstall, DownloadThatDoesNotMatchItsAnnouncementInstallsNothing)
{
    struct Case {
        const char* mode;
        const char* expected;  // the start of the message
    };
    const std::vector<Case> cases = {
        // The box names the service by its address, without the query of the request.
        {"short", "Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n"},
        {"long", "Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n"},
        {"info-length 299", "Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n"},
        {"info-length 301", "Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n"},
        {"info-unreadable", "Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n"},
    };
    LoaderService service1("127.0.0.2");
    ASSERT_TRUE(service1.Start());
    engine->SetRemoteInstall(false);
    engine->SetHTTPURL("http://www.site.test/");
    // The last check of this test looks for these two values in the query. The escaping matters: a
    // bare "#" would begin the fragment of the address, and the rest of the query would not reach
    // the service.
    ServerCaps caps = engine->GetServerCaps();
    ServerCaps::SetText(caps.uname, "Linux www 6.1.0-18-amd64 #1 SMP x86_64");
    ServerCaps::SetText(caps.phpVersionText, "8.2.7");
    engine->SetServerCaps(caps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The same server keeps running and picks up each mode from the file, so the cases differ
        // only in how the service answers.
        service1.SetMode(c.mode);
        Listener& listener = RunLoaders();
        EXPECT_FALSE(listener.LoadersDone());
        const std::vector<Report> messages = listener.Of(Report::Message);
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(0u, ToUtf8(messages[0].text).find(c.expected)) << ToUtf8(messages[0].text);
        EXPECT_EQ(std::string::npos, ToUtf8(messages[0].text).find("cmd=")) << ToUtf8(messages[0].text);
        if (std::string(c.mode) == "info-unreadable") {
            EXPECT_NE(std::string::npos, ToUtf8(messages[0].text).find("did not announce the size"));
        }
        EXPECT_TRUE(messages[0].offerReport);
        // Each file is looked for, not just the first, because a partly unpacked archive would
        // also count as installed.
        for (const std::string& file : kLoaderFiles)
            EXPECT_FALSE(fs::exists(run.LocalFolder() + "/shop/" + file)) << file;
        EXPECT_TRUE(TempFolderEmpty());
    }
    // The query carries the server's platform, form-URL-encoded.
    EXPECT_NE(std::string::npos,
              service1.Requests().find("uname=Linux+www+6.1.0-18-amd64+%231+SMP+x86_64&php=8.2.7&ts=0&gzip=1&attempt=0"));
}

// Whether something accepts connections at address:port within ten seconds.
bool Listening(const char* address, int port)
{
    // 200 attempts with a pause of 50 ms between them make the ten seconds. A new socket is made
    // for each attempt, because one whose connect failed cannot portably be used again. The
    // successful probe is itself a connection to the peer, closed without sending anything.
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &to.sin_addr);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A service that announces more than any loader archive may have is refused before the
// download, with a box that names the service by its address; one whose download never ends
// past a small announcement ends at the announced size.
TEST_F(LoaderInstall, AnAnnouncementPastTheCeilingIsRefusedAndADownloadEndsAtItsAnnouncement)
{
    struct Case {
        long long announced;
        const char* expected;  // what the message holds after the address
    };
    // 50000000 is above the ceiling of 41943040 (40 times 1024 times 1024), so that case ends on
    // the announcement alone. 1000 is far below it, so the download starts and ends on the first
    // excess over the 1000 bytes.
    const std::vector<Case> cases = {
        {50000000, "The download service answered but announced 50000000 bytes, more than the 41943040 bytes"},
        {1000, "The download sent more than the 1000 bytes announced."},
    };
    engine->SetRemoteInstall(false);
    engine->SetHTTPURL("http://www.site.test/");
    ServerCaps caps = engine->GetServerCaps();
    ServerCaps::SetText(caps.uname, "Linux www 6.1.0-18-amd64 #1 SMP x86_64");
    ServerCaps::SetText(caps.phpVersionText, "8.2.7");
    engine->SetServerCaps(caps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        // No folder of its own: the run's temporary folder must stay empty.
        rig::Process peer;
        ASSERT_TRUE(peer.Start({"python3", std::string(TW_SOURCE_DIR) + "/tests/rig/hostile_peer.py", "announce",
                                "--address", "127.0.0.2", "--port", "80", "--size", std::to_string(c.announced)}));
        // A started process has not necessarily bound its port yet. Going on too early could leave
        // the loader step with no host at all, and it would then ask a question that RunLoaders
        // does not answer.
        ASSERT_TRUE(Listening("127.0.0.2", 80));
        Listener& listener = RunLoaders();
        EXPECT_FALSE(listener.LoadersDone());
        const std::vector<Report> messages = listener.Of(Report::Message);
        ASSERT_EQ(1u, messages.size());
        const std::string text = ToUtf8(messages[0].text);
        EXPECT_EQ(0u, text.find("Error downloading Loaders from:\nhttp://loaders1.velmora.test/loader-controller-3.php\n" +
                                std::string(c.expected)))
            << text;
        for (const std::string& file : kLoaderFiles)
            EXPECT_FALSE(fs::exists(run.LocalFolder() + "/shop/" + file)) << file;
        EXPECT_TRUE(TempFolderEmpty());
        // The next pass binds the same address and port with another size, so this peer has to let
        // go of them first.
        peer.Stop();
    }
}

TEST_F(LoaderInstall, EntriesOutsideTheLoaderFolderAreNeverWritten)
{
    // A leftover /x would make the check at the end of each pass fail for a reason that has
    // nothing to do with the loader step.
    ASSERT_FALSE(fs::exists("/x"));
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "relay");
        LoaderService service1("127.0.0.2", "--unsafe");
        ASSERT_TRUE(service1.Start());
        netns::Site site;
        engine->SetRemoteInstall(!local);
        if (local)
            engine->SetHTTPURL("http://www.site.test/");
        else
            ASSERT_TRUE(Prepare(site, false));
        Listener& listener = RunLoaders();
        // The step is expected to succeed all the same: the entries that lie outside are left out
        // and the proper loader files are installed.
        EXPECT_TRUE(listener.LoadersDone());
        std::vector<std::string> outside = {"x", "shop/x", "shop/outside.txt", "shop/velmora/link", "outside.txt"};
        for (const std::string& file : kLoaderFiles)
            EXPECT_TRUE(local ? fs::exists(run.LocalFolder() + "/shop/" + file) : site.Exists("shop/" + file)) << file;
        for (const std::string& name : outside) {
            // symlink_status looks at the link itself. A plain fs::exists follows it and would
            // report a link with a missing target as absent, so a link that had been written could
            // go unnoticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(run.LocalFolder() + "/" + name))) << name;
            if (!local) {
                EXPECT_FALSE(site.Exists(name)) << name;
            }
        }
        EXPECT_FALSE(fs::exists(run.Path() + "/x"));
        EXPECT_FALSE(fs::exists("/x"));
        engine->SetListener(nullptr);
    }
}

TEST_F(LoaderInstall, StopDuringServerToServerLeavesTheTemporaryFileToTidy)
{
    LoaderService service1("127.0.0.2");
    // The slow mode stretches the transfer so that the cancel, sent at the first mark, arrives
    // with part of the archive still to come.
    service1.SetMode("slow");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    bool cancelled = false;
    Listener& listener = RunLoadersStoppedAtTheFirstMark(cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(listener.LoadersDone());
    EXPECT_TRUE(listener.Of(Report::Message).empty());  // a stop is quiet
    const std::vector<Report> progress = listener.Of(Report::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back().values[1], service1.ArchiveSize());  // stopped halfway
    const std::string tempName = std::string(kHost1) + ".tmp";
    // The two records differ in form: the delete list holds the bare file name, here
    // loaders1.velmora.test.tmp, while the created files hold the path below the FTP home.
    const std::vector<wxString> deleteList = engine->GetServerDeleteList();
    ASSERT_EQ(1u, deleteList.size());
    EXPECT_EQ(tempName, ToUtf8(deleteList[0]));
    EXPECT_TRUE(HasCreatedFile(Work() + "/tmp/" + tempName, true));
    EXPECT_EQ(std::string::npos, run.LogText().find("Loader Transfer Error"));
}

// The same stop while the second host serves: the script's temporary file carries that host's
// name, and the tidy removes it all the same.
TEST_F(LoaderInstall, StopDuringAServerToServerTransferFromTheSecondHostLeavesNothingAfterTheTidy)
{
    LoaderService service2("127.0.0.3");  // nothing listens on 127.0.0.2:80
    service2.SetMode("slow");
    ASSERT_TRUE(service2.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    bool cancelled = false;
    Listener& listener = RunLoadersStoppedAtTheFirstMark(cancelled);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(listener.LoadersDone());
    // The script may still be writing its temporary file when the stop arrives: wait for it.
    const std::string temp = Work() + "/tmp/" + kHost2 + ".tmp";
    // Waits at most 100 times 20 ms, two seconds, and then goes on without failing, because the
    // file may not have been made at all. What counts is that it is gone after the tidy.
    for (int i = 0; i < 100 && !site.Exists(temp); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The tidy gets a listener of its own. The earlier one still holds a hook that refers to local
    // variables of a helper that has returned, so it should not serve another task.
    listeners.push_back(std::make_unique<Listener>());
    engine->SetListener(listeners.back().get());
    ASSERT_TRUE(engine->StartTidy());
    EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
    engine->SetListener(nullptr);
    EXPECT_FALSE(site.Exists(temp)) << run.LogText();
    EXPECT_FALSE(site.Exists(Work() + "/tmp/" + kHost1 + ".tmp"));
}

TEST_F(LoaderInstall, StopDuringTheRelayEndsAsAStop)
{
    LoaderService service1("127.0.0.2");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, false));
    CInstaller* const e = engine.get();
    // The cancel waits for stage 131, so it falls into the upload to the site and not into the
    // download before it. The exchange then lets just the first progress report of the upload
    // cancel.
    std::atomic<bool> uploading{false};
    std::atomic<bool> cancelled{false};
    Listener& listener = RunLoaders([&](const Report& r) {
        if (r.kind == Report::Stage && r.code == 131)
            uploading = true;
        if (r.kind == Report::Progress && uploading && !cancelled.exchange(true))
            e->CancelTask();
    });
    EXPECT_TRUE(cancelled.load());
    EXPECT_FALSE(listener.LoadersDone());
    EXPECT_TRUE(listener.Of(Report::Message).empty());
    const std::string log = run.LogText();
    EXPECT_EQ(std::string::npos, log.find("Loader Transfer Error"));
    // Neither outcome may be logged: a stop is not an error, and the transfer was not completed.
    EXPECT_EQ(std::string::npos, log.find("Loader transfer successful"));
    EXPECT_TRUE(TempFolderEmpty());
}

// The wizard's Cancel during a download: the pause returns at once and holds the task (no
// report meanwhile), the cancel returns at once, and the task ends within a second and a half
// without a report and without leaving its private download folder behind.
TEST_F(LoaderInstall, PauseAndCancelDuringTheDownloadReturnAtOnce)
{
    LoaderService service1("127.0.0.2");
    service1.SetMode("slow");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, false));  // the relay: the driver downloads the loaders itself
    listeners.push_back(std::make_unique<Listener>());
    Listener& listener = *listeners.back();
    std::atomic<bool> downloadStage{false};
    std::atomic<bool> downloading{false};
    // Progress counts only once stage 130 has been seen and bytes have arrived, so the pause below
    // falls into a running download and not into the host test before it.
    listener.hook = [&](const Report& r) {
        if (r.kind == Report::Stage && r.code == 130)
            downloadStage = true;
        if (r.kind == Report::Progress && downloadStage && r.values[1] > 0)
            downloading = true;
    };
    engine->SetListener(&listener);
    ASSERT_TRUE(engine->StartLoaderInstall());
    // Up to 3000 waits of 10 ms, thirty seconds, for the download to begin. The assertion after
    // the loop tells a download that began from a wait that ran out.
    for (int i = 0; i < 3000 && !downloading.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(downloading.load());

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->PauseTask());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // A report that had passed its checkpoint before the pause may still be on its way to the
    // listener (a slow machine, a sanitizer); none passes one after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The baseline for both checks: the count must stay the same through a second of pause and
    // again after the cancel, so no report of any kind gets through in between.
    const size_t reports = listener.Count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(listener.Count(), reports) << "a paused task reported";

    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->CancelTask());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The task is still paused when the cancel comes, so this also shows that a cancel gets a held
    // task to end. The bound is much tighter than kTaskBound because the promptness is what is
    // being tested.
    EXPECT_TRUE(engine->WaitTasksEnded(std::chrono::milliseconds(1500)));
    EXPECT_EQ(listener.Count(), reports) << "a cancelled task reported";
    EXPECT_FALSE(listener.LoadersDone());
    EXPECT_TRUE(TempFolderEmpty());
}

// A web-server login, typed into the address or given apart, reaches the server but never the
// run log (and so never an error report), through the setup check, the probe, the loader step
// and the tidy.
TEST_F(LoaderInstall, NoWebServerPasswordInTheRunLog)
{
    // The two passwords differ, so a failed check at the end tells which way the login took into
    // the log.
    constexpr const char* kTyped = "Typed-Secret-7731";
    constexpr const char* kGiven = "Given-Secret-8842";
    LoaderService service1("127.0.0.2");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(site.Start()) << site.Error();
    engine->SetFTPAccount(netns::kFtpHost, "", site.User(), site.Password());
    engine->SetHTTPURL(std::string("http://webuser:") + kTyped + "@www.site.test/");
    engine->SetHTTPLogin("webuser", kGiven);
    remotetest::Recorder recorder;
    // The setup check and the probe are run for real here instead of being replaced by Prepare,
    // because their own log lines are part of what is searched below.
    ASSERT_TRUE(remotetest::RunSetupCheck(*engine, recorder));
    ASSERT_TRUE(remotetest::RunHTTPTests(*engine, recorder));
    EXPECT_TRUE(recorder.Has("stepdone 7")) << run.LogText();
    Listener& listener = RunLoaders();
    EXPECT_TRUE(listener.LoadersDone());
    listeners.push_back(std::make_unique<Listener>());
    engine->SetListener(listeners.back().get());
    ASSERT_TRUE(engine->StartTidy());
    EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
    engine->SetListener(nullptr);
    // Read only after the tidy, so that one search covers the lines of all the steps.
    const std::string log = run.LogText();
    // Guards the two checks that follow: an empty log, or one without addresses, would pass them
    // without proving anything.
    EXPECT_NE(log.find("www.site.test"), std::string::npos);  // the addresses are there
    EXPECT_EQ(log.find(kTyped), std::string::npos);
    EXPECT_EQ(log.find(kGiven), std::string::npos);
}

TEST_F(LoaderInstall, LoadersThatDoNotRunLeadToTheManualInstallPage)
{
    // The archive arrives and unpacks, but its loaders do not work, so the failure shows only when
    // they are tried on the server. The log lines checked below keep that apart from a failed
    // transfer.
    LoaderService service1("127.0.0.2", "--broken");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    Listener& listener = RunLoaders();
    EXPECT_FALSE(listener.LoadersDone());
    const std::vector<Report> messages = listener.Of(Report::Message);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(5, messages[0].code);
    EXPECT_EQ(1, messages[0].context);  // the window opens the helper page
    EXPECT_FALSE(messages[0].allowRetry);
    EXPECT_NE(std::string::npos, ToUtf8(messages[0].text).find("an Velmora Loader is needed by Sample Shop in order to run.\n"));
    const std::string log = run.LogText();
    EXPECT_NE(std::string::npos, log.find("Loaders transferred, but they did not work.\n"));
    EXPECT_NE(std::string::npos, log.find("Output from RTL tester follows:\nPHP "));
}

TEST_F(LoaderInstall, UnpackFailureOnTheServerGivesUpServerToServer)
{
    LoaderService service1("127.0.0.2");
    service1.SetMode("garbage");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    Listener& listener = RunLoaders();
    EXPECT_FALSE(listener.LoadersDone());
    const std::vector<Report> messages = listener.Of(Report::Message);
    ASSERT_EQ(1u, messages.size());  // the text itself, nothing more
    // The whole text is compared, not just its start, so anything added before or after it would
    // fail the test.
    EXPECT_EQ("An unexpected error occured during extraction of the Loaders\non the remote server.\n"
              "After closing this dialog an alternative method will be tried.\n",
              ToUtf8(messages[0].text));
    EXPECT_TRUE(messages[0].offerReport);
    EXPECT_FALSE(messages[0].allowRetry);
    // With the flag set, a further run of the step would relay instead, which is the alternative
    // method the message speaks of.
    EXPECT_TRUE(engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp));
    // The server's temporary file stays registered for tidy.
    EXPECT_TRUE(HasCreatedFile(Work() + "/tmp/" + kHost1 + ".tmp", true));
}

TEST_F(LoaderInstall, MissingSetupScriptAsksAndCancelGivesUp)
{
    LoaderService service1("127.0.0.2");
    ASSERT_TRUE(service1.Start());
    netns::Site site;
    ASSERT_TRUE(Prepare(site, true));
    // Removed after Prepare, which writes the script and would fail the test if it could not. The
    // site's home is a local folder, so the file can be deleted directly.
    fs::remove(site.Home() + "/" + Work() + "/" + package.setupScript.name);
    engine->SetHTTPLogin("webuser", "Secret-77");  // the stand-in web server does not ask for it
    auto listener = std::make_unique<Listener>();
    engine->SetListener(listener.get());
    ASSERT_TRUE(engine->StartLoaderInstall());
    ASSERT_TRUE(listener->WaitFor(
        [](const std::vector<Report>& reports) {
            return std::any_of(reports.begin(), reports.end(),
                               [](const Report& r) { return r.kind == Report::Message; });
        },
        kTaskBound));
    // Here the stop answer gives up one method and not the installation: the flag checked below is
    // set, and the step ends without its Done report so that it can be run again.
    engine->AnswerQuestion(kAnswerStop);
    EXPECT_TRUE(engine->WaitTasksEnded(kTaskBound));
    const std::vector<Report> messages = listener->Of(Report::Message);
    ASSERT_EQ(1u, messages.size());
    EXPECT_TRUE(messages[0].allowRetry);
    EXPECT_EQ(0u, ToUtf8(messages[0].text).find("PHP setup script not found on the remote server.\n"));
    // Shown without the web-server login, and it ends with the way out.
    EXPECT_NE(std::string::npos, ToUtf8(messages[0].text).find("\nhttp://www.site.test/shop/"));
    EXPECT_EQ(std::string::npos, ToUtf8(messages[0].text).find("Secret-77"));
    EXPECT_EQ(std::string::npos, run.LogText().find("Secret-77"));
    EXPECT_NE(std::string::npos, ToUtf8(messages[0].text).find("Clicking Cancel will use an alternative method.\n"));
    EXPECT_TRUE(engine->GetCheckFlag(CInstaller::kCheckServerTransferGaveUp));
    EXPECT_FALSE(listener->LoadersDone());
    engine->SetListener(nullptr);
}

}  // namespace

TWK_NETNS_TEST_MAIN()
