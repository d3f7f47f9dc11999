// The real program, run unattended through the dialog seam's log, with a launcher semaphore
// that the test creates under a name of its own, on an X display of the test program's own
// (keys typed into the wizard must reach this program's driver, not another test's).
#include "package/ArchiveFixtures.h"
#include "package/ItemStoreBytes.h"
#include "package/LocatorFixtures.h"
#include "package/MoFixture.h"
#include "tests/rig/OwnDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using fixtures::TempDir;

// How long a driver may take before it counts as hung: its GTK start-up alone takes seconds on a
// machine that runs as many busy jobs as it has cores, and several drivers start side by side.
constexpr int kWatchdogSeconds = 90;

class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(display.Start()) << "could not start Xvfb"; }
    void TearDown() override { display.Stop(); }

private:
    rig::OwnDisplay display;
};

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// The scripted answer to the wizard's exit question.
const std::string kAnswerYes = "INSTALLER_DIALOG_ANSWERS=yes";

std::string ExitQuestionLine(const std::string& caption)
{
    return "{\"caption\":\"" + caption +
           "\",\"text\":\"Installation is not complete.\\nIf you quit now, the application will not be "
           "installed.\\n\\nExit this program?\",\"buttons\":[\"yes\",\"no\"],\"answer\":\"yes\"}\n";
}

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string OkBoxLine(const std::string& caption, const std::string& text)
{
    return "{\"caption\":" + Json(caption) + ",\"text\":" + Json(text) + ",\"buttons\":[\"ok\"],\"answer\":\"ok\"}\n";
}

const std::string kWrongArguments = OkBoxLine("Setup", "Please specify the correct startup parameters, and retry.");
const std::string kCorrupt = OkBoxLine("Setup",
                                       "This installer appears to be corrupt.\n\nPlease contact the provider of this "
                                       "product\nto obtain a new copy.\n");
const std::string kMissingPath =
    OkBoxLine("Velmora Tarnwick", "Please specify the path of the installation executable on the command line.");
std::string NotFound(const std::string& path) { return OkBoxLine("Velmora Tarnwick", "Installation file not found at:\n" + path); }

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        semName = "/tw-driver-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        ::sem_unlink(semName.c_str());
        sem = ::sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
        ASSERT_NE(sem, SEM_FAILED) << std::strerror(errno);
        // The driver runs from a folder of its own, so whatever it writes beside itself or in
        // the folder above is seen here and removed with the folder.
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "inst");
        std::filesystem::create_symlink(std::string(TW_BINARY_DIR) + "/bin/driver", dir / "bin/driver");
        driver = dir / "bin/driver";
        dialogLog = dir / "inst/dialogs.jsonl";
    }
    void TearDown() override
    {
        if (sem != SEM_FAILED)
            ::sem_close(sem);
        ::sem_unlink(semName.c_str());
    }

    pid_t Start(const std::vector<std::string>& args) { return Start(args, dialogLog); }
    pid_t Start(const std::vector<std::string>& args, const std::string& log,
                const std::vector<std::string>& extraEnv = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
                return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            });
            if (entry.rfind("INSTALLER_DIALOG_", 0) != 0 && entry.rfind("TARNWICK_", 0) != 0 && !replaced)
                env.push_back(entry);
        }
        env.push_back("INSTALLER_DIALOG_LOG=" + log);
        env.push_back("TARNWICK_SEMAPHORE_NAME=" + semName);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> words = wrapper;
        words.push_back(driver);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const std::string program = wrapper.empty() ? driver : wrapper[0];
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!errorLog.empty())
            ::posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit status, or -1000 when the watchdog had to kill the program; with peakKb, also
    // the most memory the program held (its peak resident size, in kB).
    int Wait(pid_t pid, long* peakKb = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchdogSeconds);
        int status = 0;
        struct rusage usage{};
        for (;;) {
            const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
            if (got == pid) {
                if (peakKb)
                    *peakKb = usage.ru_maxrss;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "driver did not end within " << kWatchdogSeconds << " s";
                return -1000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

    // Presses Escape in the driver's wizard (Cancel) until the driver ends, as a person would
    // at the keyboard; the exit question is answered by the dialog seam. The exit status.
    int CancelWizard(pid_t pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchdogSeconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // The window may exist before it can take keys: press again until the driver goes.
            // Only this driver's own window: others may be up beside it.
            const std::string press = "timeout 10 xdotool search --all --pid " + std::to_string(pid) +
                                      " --name '^Installation - ' windowfocus key Escape >/dev/null 2>&1";
            std::system(press.c_str());
            for (int i = 0; i < 40; ++i) {
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the wizard did not end on Escape within " << kWatchdogSeconds << " s";
        return -1000;
    }

    // The run log: the file in the folder above the driver that holds the log header.
    std::string RunLogText()
    {
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.is_regular_file()) {
                const std::string text = fixtures::ReadFile(e.path().string());
                if (text.find("Stub version:") != std::string::npos)
                    return text;
            }
        return std::string();
    }

    int SemValue()
    {
        int value = -1;
        ::sem_getvalue(sem, &value);
        return value;
    }

    // Waits for the driver to post the semaphore; false after the watchdog time.
    bool WaitForPost()
    {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kWatchdogSeconds;
        while (::sem_timedwait(sem, &until) != 0)
            if (errno != EINTR)
                return false;
        ::sem_post(sem);  // keep the count for the later checks
        return true;
    }

    std::vector<std::string> FolderNames(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string ValidInstaller()
    {
        const std::string exe = dir / "inst/setup.bin";
        EXPECT_TRUE(fixtures::BuildInstaller(exe, ""));
        return exe;
    }

    TempDir dir;
    std::string semName;
    sem_t* sem = SEM_FAILED;
    std::string driver;
    std::string dialogLog;
    // Words run in front of the driver (a program that then starts it), none by default.
    std::vector<std::string> wrapper;
    // Where the driver's standard error goes when set (else where the test program's goes).
    std::string errorLog;
};

TEST_F(Driver, WrongWordCountsShowTheBoxAndLeaveTheSemaphore)
{
    const std::string exe = ValidInstaller();
    const std::vector<std::vector<std::string>> cases = {
        {exe},                              // two words
        {exe, "1"},                         // three
        {exe, "1", "0", "x"},               // five
        {exe, "1", "0", "x", "s", "extra"}, // seven
    };
    // Started side by side, each with a log of its own: GTK's start-up dominates a run.
    std::vector<pid_t> pids;
    for (size_t i = 0; i < cases.size(); ++i)
        pids.push_back(Start(cases[i], dialogLog + std::to_string(i)));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].size() + 1);
        EXPECT_EQ(Wait(pids[i]), 255);
        EXPECT_EQ(fixtures::ReadFile(dialogLog + std::to_string(i)), kWrongArguments);
    }
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(Run({}), 255);  // the program's path alone
    EXPECT_EQ(SemValue(), 0);
}

TEST_F(Driver, MissingFolderAndEmptyPathsReleaseBeforeTheBox)
{
    struct Case {
        std::string path;
        std::string box;
    };
    const std::string missing = dir / "inst/missing.bin";
    const std::string folder = dir / "inst";
    const std::vector<Case> cases = {{missing, NotFound(missing)}, {folder, NotFound(folder)}, {"", kMissingPath}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The dialog log is a pipe nobody reads yet: a box shown before the release would block
        // the driver there, and the semaphore would never be posted.
        std::filesystem::remove(dialogLog);
        ASSERT_EQ(::mkfifo(dialogLog.c_str(), 0600), 0);
        const pid_t pid = Start({c.path, "1", "0"});
        const bool posted = WaitForPost();
        EXPECT_TRUE(posted);
        std::string box;
        {
            const int fd = ::open(dialogLog.c_str(), O_RDONLY | (posted ? 0 : O_NONBLOCK));
            char buf[4096];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                box.append(buf, static_cast<size_t>(n));
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(Wait(pid), 255);
        EXPECT_EQ(box, c.box);
        EXPECT_EQ(SemValue(), 1);
        ::sem_trywait(sem);
    }
}

TEST_F(Driver, CorruptTrailerShowsTheBoxBeforeTheRelease)
{
    const std::string exe = dir / "inst/setup.bin";
    for (const char* damage : {"--trailer-value-too-big", "--t3 S+1"}) {
        SCOPED_TRACE(damage);
        ASSERT_TRUE(fixtures::BuildInstaller(exe, damage));
        std::filesystem::remove(dialogLog);
        const pid_t pid = Start({exe, "1", "0"});
        // The box is written to the log before the post, so once the post is seen the line is there.
        ASSERT_TRUE(WaitForPost());
        EXPECT_EQ(fixtures::ReadFile(dialogLog), kCorrupt);
        EXPECT_EQ(Wait(pid), 255);
        EXPECT_EQ(SemValue(), 1);
        ::sem_trywait(sem);
    }
    // A ten-byte file has no trailer at all.
    fixtures::WriteFile(exe, "0123456789");
    std::filesystem::remove(dialogLog);
    EXPECT_EQ(Run({exe, "1", "0"}), 255);
    EXPECT_EQ(fixtures::ReadFile(dialogLog), kCorrupt);
    EXPECT_EQ(SemValue(), 1);
    // Nothing was built: no run log in the folder above the driver, nothing beside it.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"bin", "inst"}));
    EXPECT_EQ(FolderNames(dir / "bin"), (std::vector<std::string>{"driver"}));
}

TEST_F(Driver, ValidInstallerOpensTheWizardPostsOnceAndEndsOnCancel)
{
    const std::string manifest = dir / "inst/manifest";
    // A store of no items whose data is this run's own text: sound, and told from another's.
    const std::string bytes = storebytes::File("manifest bytes of this run", 0, "");
    fixtures::WriteFile(manifest, bytes);
    const std::string exe = dir / "inst/setup.bin";
    ASSERT_TRUE(fixtures::BuildInstaller(exe, "--section-a " + fixtures::Quote(manifest)));
    const std::string store = dir / "bin/velmora_installer_packager_unpack_tmp";
    for (const auto& args : {std::vector<std::string>{exe, "1", "0"},
                             std::vector<std::string>{exe, "", "x", "ignored", dir / "inst/settings"}}) {
        SCOPED_TRACE(args.size());
        std::filesystem::remove(dialogLog);
        fixtures::WriteFile(store, "left by an earlier run");
        const pid_t pid = Start(args, dialogLog, {kAnswerYes});
        // Posted once the wizard exists, before anything was answered.
        ASSERT_TRUE(WaitForPost());
        EXPECT_FALSE(std::filesystem::exists(dialogLog)) << fixtures::ReadFile(dialogLog);
        // Cancel and Yes: the rollback of nothing, then the usual exit code.
        EXPECT_EQ(CancelWizard(pid), 255);
        EXPECT_EQ(fixtures::ReadFile(dialogLog), ExitQuestionLine(" Setup"));
        EXPECT_EQ(SemValue(), 1);
        ::sem_trywait(sem);
        // Section A was unpacked beside the driver, replacing the earlier run's file.
        EXPECT_EQ(fixtures::ReadFile(store), bytes);
        // The log header carries the launcher's version words, and the wizard's end is logged.
        const std::string log = RunLogText();
        EXPECT_NE(log.find("Stub version:\t\t" + args[1] + "." + args[2]), std::string::npos) << log;
        EXPECT_NE(log.find("Wizard exited.\n"), std::string::npos) << log;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.is_regular_file())
                std::filesystem::remove(e.path());
    }
}

TEST_F(Driver, SystemLocaleTheMachineLacksDoesNotStopTheRun)
{
    // The library's warning about the locale must not become a box of its own that nobody
    // answers: the run ends as usual.
    const std::string exe = ValidInstaller();
    const pid_t pid = Start({exe, "1", "0"}, dialogLog, {"LC_ALL=xx_YY.UTF-8", "LANG=xx_YY.UTF-8", kAnswerYes});
    ASSERT_TRUE(WaitForPost());
    EXPECT_EQ(CancelWizard(pid), 255);
    EXPECT_EQ(SemValue(), 1);
}

}  // namespace

namespace {

std::string CannotWrite(const std::string& folder)
{
    return OkBoxLine("Setup", "This installer cannot write to the folder it was started from:\n" + folder +
                                  "\n\nPlease copy it to a folder you may write to, and start it again.");
}

// A manifest with a licence and a stored setup script whose text marks where to flip a bit.
const char* const kManifest =
    "name Damaged\n"
    "method stored\n"
    "helper setup setup.php \"text:<?php /* SETUP-SCRIPT-BODY */ echo 'version'; ?>\"\n"
    "method zlib\n"
    "licence licence.txt \"text:The licence.\"\n";

}  // namespace

TEST_F(Driver, DamagedOrOutsizedInstallersShowTheCorruptBoxAndLeaveNothingDamaged)
{
    const std::string store = "velmora_installer_packager_unpack_tmp";
    fixtures::WriteFile(dir / "inst/manifest.txt", kManifest);
    fixtures::WriteFile(dir / "inst/big-licence.txt", std::string(32 << 20, 'L'));
    fixtures::WriteFile(dir / "inst/big-manifest.txt",
                        std::string("name Big\nlicence licence.txt file:big-licence.txt\n"));
    std::filesystem::create_directories(dir / "inst/docs/locale-files/en");
    fixtures::WriteFile(dir / "inst/docs/locale-files/en/licence.txt", fixtures::NoisyText(3000));
    const std::string desc = "--manifest-desc " + fixtures::Quote(dir / "inst/manifest.txt");
    const std::string docs = " --docs " + fixtures::Quote(dir / "inst/docs");
    // A document whose name is longer than any file system takes.
    fixtures::WriteFile(dir / "inst/long-name.tgz",
                        fixtures::Gzip(fixtures::TarEntry("locale-files/en/", "") +
                                       fixtures::TarEntry("locale-files/en/" + std::string(300, 'n') + ".txt", "x") +
                                       fixtures::TarEnd()));
    struct Case {
        const char* what;
        std::string options;
        bool storeLeft;  // the manifest itself is sound: its store may stay
        bool docsLeft = false;  // the documents are sound and were put in place before the refusal
    };
    std::vector<Case> cases = {
        {"a flipped bit in a stored helper script", desc + docs + " --a-level 0 --flip-a-text SETUP-SCRIPT-BODY", false},
        {"damaged deflate data in section A", desc + docs + " --damage-a", false},
        {"a flipped t1", desc + docs + " --flip-t1 0", false},
        {"t1 past t2", desc + docs + " --flip-t1 12", false},
        {"a flipped bit in section C", desc + docs + " --flip-c 6", true},
        {"documents of 1 GiB from 1 MB", desc + " --docs-zeros 1:0x40000000", true},
        {"documents past the section's cap", desc + " --docs-zeros 80:0x100000", true},
        {"a 32 MiB licence among the documents", desc + " --docs-zeros 1:0x2000000", true},
        {"a document named with 300 bytes", desc + " --section-c " + fixtures::Quote(dir / "inst/long-name.tgz"), true},
        {"a 32 MiB licence in the manifest",
         "--manifest-desc " + fixtures::Quote(dir / "inst/big-manifest.txt") + docs, true, true},
    };
    // Section A inflates whole, but its item store does not parse in full: no wizard on an
    // empty product. The documents were put in place before the manifest was read.
    using namespace storebytes;
    const std::string named = Head(1000, 4) + Text("Product") + Head(1093, 4) + Text("app");
    const std::pair<const char*, std::string> stores[] = {
        {"an item store counting 0xFFFFFFFF items", File("", -1, named)},
        {"an item store whose index offset lies past its end", U8(0) + U32(2) + named + U32(0x100000)},
        {"an item store with an item claiming 32767 children", File("", 3, named + Head(1, 0x81, 32767) + U8(1))},
        {"an item store with a value cut short", File("", 3, named + Head(1050, 4) + U32(64) + "cut")},
    };
    for (const auto& [what, bytes] : stores) {
        const std::string file = dir / ("inst/store-" + std::to_string(cases.size()));
        fixtures::WriteFile(file, bytes);
        cases.push_back({what, "--section-a " + fixtures::Quote(file) + docs, false, true});
    }
    std::vector<std::pair<std::string, std::string>> builds;
    for (size_t i = 0; i < cases.size(); ++i)
        builds.emplace_back(dir / ("inst/damaged-" + std::to_string(i) + ".bin"), cases[i].options);
    ASSERT_TRUE(fixtures::BuildInstallers(builds));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::filesystem::remove(dialogLog);
        const pid_t pid = Start({builds[i].first, "1", "0"});
        ASSERT_TRUE(WaitForPost());
        long peakKb = 0;
        EXPECT_EQ(Wait(pid, &peakKb), 255);
        EXPECT_EQ(fixtures::ReadFile(dialogLog), kCorrupt);
        EXPECT_EQ(SemValue(), 1);
        ::sem_trywait(sem);
        // The program's own start-up takes about 100 MB here; the package adds little to it.
        EXPECT_LT(peakKb, 160 * 1024);
        // Nothing of the package was written beside the driver but, when the manifest itself was
        // sound, its store; neither documents nor the folders they were written into.
        std::vector<std::string> expected{"driver"};
        if (cases[i].docsLeft)
            expected.push_back("locale-files");
        if (cases[i].storeLeft && std::filesystem::exists(dir / ("bin/" + store)))
            expected.push_back(store);
        EXPECT_EQ(FolderNames(dir / "bin"), expected);
        for (const auto& e : std::filesystem::directory_iterator(dir / "bin"))
            if (e.path().filename() != "driver")
                std::filesystem::remove_all(e.path());
    }
}

TEST_F(Driver, AFolderTheDriverCannotWriteIsNamedInABox)
{
    // The driver's folder read-only for the driver alone: a mount namespace of its own, with the
    // folder bound over itself read-only (permissions would not bind the root user the tests
    // run as).
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace for the test";
    const std::string exe = ValidInstaller();
    const std::string bin = std::filesystem::canonical(dir / "bin").string();
    wrapper = {"unshare", "-m", "sh", "-c",
               "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" && shift && exec \"$@\"",
               "sh", bin};
    ASSERT_EQ(Run({exe, "1", "0"}), 255);
    EXPECT_EQ(fixtures::ReadFile(dialogLog), CannotWrite(bin));
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(FolderNames(dir / "bin"), (std::vector<std::string>{"driver"}));
}

namespace {

// What a command prints (commands here end on their own).
// A display of its own for one round of drivers, the program's display named again after it.
// Xvfb, after serving some hundreds of short-lived clients (each round starts two drivers and
// many xdotool calls), was seen to accept a new client's connection and never answer it: the
// client waited in XOpenDisplay, or GTK could not start.
class RoundDisplay {
public:
    RoundDisplay()
    {
        if (const char* was = std::getenv("DISPLAY"))
            programDisplay = was;
        started = display.Start();
    }
    ~RoundDisplay()
    {
        display.Stop();
        ::setenv("DISPLAY", programDisplay.c_str(), 1);
    }
    bool Started() const { return started; }

private:
    std::string programDisplay;
    rig::OwnDisplay display;
    bool started = false;
};

std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

}  // namespace

// Two drivers started together from one driver folder on two installers of different products,
// twenty times: each run's window, boxes (their caption holds the package's name and its own
// translation of " Setup") and log header name the package of its own installer, though both
// unpack their manifests, catalogues and documents under the same names beside the driver.
TEST_F(Driver, TwoDriversFromOneFolderEachShowTheirOwnPackage)
{
    struct Product {
        std::string name, setup;
        std::string exe, dialogs;
    };
    std::vector<Product> products(2);
    products[0].name = "Alpha Shop";
    products[0].setup = " Setup of Alpha";
    products[1].name = "Beta Forum";
    products[1].setup = " Setup of Beta";
    std::vector<std::pair<std::string, std::string>> builds;
    for (size_t i = 0; i < products.size(); ++i) {
        Product& p = products[i];
        const std::string tag = "p" + std::to_string(i);
        fixtures::WriteFile(dir / ("inst/" + tag + ".mo"), fixtures::MoCatalogue({{" Setup", p.setup}}));
        fixtures::WriteFile(dir / ("inst/" + tag + ".txt"),
                            "name \"" + p.name + "\"\ndefault-language de\nlanguage de file:" + tag +
                                ".mo\nlicence licence.txt \"text:" + p.name + " licence\"\n");
        std::filesystem::create_directories(dir / ("inst/" + tag + "/locale-files/de"));
        fixtures::WriteFile(dir / ("inst/" + tag + "/locale-files/de/licence.txt"), p.name + " localized licence");
        p.exe = dir / ("inst/" + tag + ".bin");
        p.dialogs = dialogLog + "-" + tag;
        builds.emplace_back(p.exe, "--manifest-desc " + fixtures::Quote(dir / ("inst/" + tag + ".txt")) + " --docs " +
                                       fixtures::Quote(dir / ("inst/" + tag)));
    }
    ASSERT_TRUE(fixtures::BuildInstallers(builds));
    // The catalogues are those of the run's language; the machine need not have its locale.
    const std::vector<std::string> german = {kAnswerYes, "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LANGUAGE=de"};

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RoundDisplay display;
        ASSERT_TRUE(display.Started());
        std::vector<pid_t> pids;
        for (size_t i = 0; i < products.size(); ++i) {
            std::filesystem::remove(products[i].dialogs);
            pids.push_back(Start({products[i].exe, "7", std::to_string(i)}, products[i].dialogs, german));
        }
        for (size_t i = 0; i < products.size(); ++i) {
            SCOPED_TRACE(products[i].name);
            const std::string pid = std::to_string(pids[i]);
            // The window of this driver, once it has one.
            std::string title;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchdogSeconds);
            while (title.empty() && std::chrono::steady_clock::now() < deadline) {
                title = CommandOutput("timeout 10 xdotool search --all --pid " + pid +
                                      " --name '^Installation - ' getwindowname %@ 2>/dev/null");
                if (title.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_EQ(title, "Installation - " + products[i].name + "\n");
        }
        for (size_t i = 0; i < products.size(); ++i) {
            SCOPED_TRACE(products[i].name);
            EXPECT_EQ(CancelWizard(pids[i]), 255);
            EXPECT_EQ(fixtures::ReadFile(products[i].dialogs), ExitQuestionLine(products[i].name + products[i].setup));
        }
        // Each log header names the package of its own run (told apart by the launcher's words).
        int headers = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            if (!e.is_regular_file())
                continue;
            const std::string log = fixtures::ReadFile(e.path().string());
            for (size_t i = 0; i < products.size(); ++i)
                if (log.find("Stub version:\t\t7." + std::to_string(i) + "\n") != std::string::npos) {
                    ++headers;
                    EXPECT_NE(log.find("Package name:\t\t" + products[i].name + "\n"), std::string::npos) << log;
                    EXPECT_EQ(log.find(products[1 - i].name), std::string::npos) << log;
                }
            std::filesystem::remove(e.path());
        }
        EXPECT_EQ(headers, 2);
        if (HasFailure())
            break;
    }
    // Nothing of a run's own is left beside the driver: only the shared names.
    EXPECT_EQ(FolderNames(dir / "bin"), (std::vector<std::string>{"Plugins", "driver", "locale", "locale-files",
                                                                  "velmora_installer_packager_unpack_tmp"}));
}

namespace {

// A display number that no server holds on this machine: its abstract socket could be bound
// (and was let go again at once).
std::string FreeDisplayNumber()
{
    for (int n = 600; n < 700; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr),
                                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                          !std::filesystem::exists(name);
        ::close(fd);
        if (free)
            return std::to_string(n);
    }
    return std::string();
}

// A display that takes every connection and never answers: the listening abstract socket of a
// display number, as a server that hangs (or is stopped) looks to a client.
class MuteDisplay {
public:
    MuteDisplay()
    {
        for (int n = 700; n < 800 && number.empty(); ++n) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(addr.sun_path + 1, name.data(), name.size());
            if (!std::filesystem::exists(name) &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                ::listen(fd, 16) == 0)
                number = std::to_string(n);
            else
                ::close(fd);
        }
    }
    ~MuteDisplay()
    {
        if (!number.empty())
            ::close(fd);
    }
    MuteDisplay(const MuteDisplay&) = delete;
    MuteDisplay& operator=(const MuteDisplay&) = delete;

    std::string number;

private:
    int fd = -1;
};

}  // namespace

// A driver whose display is not there, or takes the connection and never answers, ends with the
// usual exit code and says why on standard error; nothing was checked yet, so no box is shown
// and the launcher's semaphore is left alone.
TEST_F(Driver, ADisplayThatIsNotThereOrDoesNotAnswerEndsTheRun)
{
    const std::string exe = ValidInstaller();
    MuteDisplay mute;
    ASSERT_FALSE(mute.number.empty());
    const std::string free = FreeDisplayNumber();
    ASSERT_FALSE(free.empty());
    struct Case {
        std::string display;
        std::string said;
    };
    const std::vector<Case> cases = {
        {":" + free, "Unable to initialize GTK+, is DISPLAY set properly?"},
        {":" + mute.number, "The display \":" + mute.number + "\" did not answer within 3 s; the installer ends.\n"},
    };
    errorLog = dir / "inst/stderr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::filesystem::remove(dialogLog);
        const pid_t pid = Start({exe, "1", "0"}, dialogLog, {"DISPLAY=" + c.display, "TARNWICK_DISPLAY_WAIT_SECONDS=3"});
        EXPECT_EQ(Wait(pid), 255);
        const std::string said = fixtures::ReadFile(errorLog);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(dialogLog));
        EXPECT_EQ(SemValue(), 0);
    }
}

// A display that goes away under a running wizard ends the driver with the usual exit code and a
// line on standard error, not with the toolkit's own code, and never leaves it waiting.
TEST_F(Driver, ADisplayThatGoesAwayEndsTheRunWithTheUsualCode)
{
    const std::string exe = ValidInstaller();
    errorLog = dir / "inst/stderr";
    auto display = std::make_unique<RoundDisplay>();
    ASSERT_TRUE(display->Started());
    const std::string name = std::getenv("DISPLAY");
    const pid_t pid = Start({exe, "1", "0"}, dialogLog, {kAnswerYes});
    const bool posted = WaitForPost();
    display.reset();
    EXPECT_TRUE(posted);
    EXPECT_EQ(Wait(pid), 255);
    const std::string said = fixtures::ReadFile(errorLog);
    EXPECT_NE(said.find("The connection to the display \"" + name + "\" was lost; the installer ends.\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(SemValue(), 1);
}

// The test display is the same server all the program long: one that reset itself whenever its
// last client left would cut off a client connecting at that moment. What a client leaves on
// the root window stays there after it has gone.
TEST(TestDisplay, KeepsWhatTheLastClientLeft)
{
    RoundDisplay display;
    ASSERT_TRUE(display.Started());
    ASSERT_EQ(std::system("timeout 20 xprop -root -f TW_KEPT 8s -set TW_KEPT kept"), 0);
    EXPECT_EQ(CommandOutput("timeout 20 xprop -root TW_KEPT"), "TW_KEPT(STRING) = \"kept\"\n");
}
