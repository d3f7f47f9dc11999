// The real program, run unattended through the dialog seam's log, with a launcher semaphore
// that the test creates under a name of its own, on an X display of the test program's own
// (keys typed into the wizard must reach this program's driver, not another test's).
#include "package/LocatorFixtures.h"
#include "tests/rig/OwnDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using fixtures::TempDir;

constexpr int kWatchdogSeconds = 30;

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
        std::vector<std::string> words{driver};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }

    // The exit status, or -1000 when the watchdog had to kill the program.
    int Wait(pid_t pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchdogSeconds);
        int status = 0;
        for (;;) {
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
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
            std::system("xdotool search --name '^Installation - ' windowfocus key Escape >/dev/null 2>&1");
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
    fixtures::WriteFile(manifest, "manifest bytes of this run");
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
        EXPECT_EQ(fixtures::ReadFile(store), "manifest bytes of this run");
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
