#pragma once
// An X display of the test program's own: an Xvfb server started with -displayfd, so the
// server picks a free display number itself and tells it through a pipe (programs starting
// servers at the same moment never race for a number). Window tests that run side by side
// thus never share a display, and simulated keys reach the program's own window. On request a
// window manager (openbox) runs on it, so windows get the frames a desktop gives them.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rig {

class OwnDisplay {
public:
    OwnDisplay() = default;
    ~OwnDisplay() { Stop(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Starts the server and points DISPLAY at it; false when it could not be started.
    bool Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = SpawnTied({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                         "-nolisten", "tcp"},
                        fds[0]);
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    // Starts openbox on the display and waits (at most ten seconds) until it manages windows;
    // false when it could not be started or did not come up.
    bool StartWindowManager()
    {
        managerPid = SpawnTied({"openbox", "--sm-disable"});
        if (managerPid < 0)
            return false;
        // A window manager announces itself on the root window once it has taken the display.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (FILE* p = ::popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r")) {
                char line[256] = {};
                const bool got = std::fgets(line, sizeof line, p) && std::string(line).find("window id") != std::string::npos;
                ::pclose(p);
                if (got)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void Stop()
    {
        if (managerPid > 0) {
            ::kill(managerPid, SIGTERM);
            ::waitpid(managerPid, nullptr, 0);
            managerPid = -1;
        }
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    // Starts a program that dies with this process: a test program that ends without its
    // destructors (a sanitizer's halt, a crash) must not leave a server behind that keeps the
    // test runner's output pipe open until its timeout. closeInChild is an end of a pipe the
    // program must not hold. Returns the child's pid, or -1.
    static pid_t SpawnTied(std::vector<std::string> words, int closeInChild = -1)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child != 0)
            return child;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        if (closeInChild >= 0)
            ::close(closeInChild);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    pid_t pid = -1;
    pid_t managerPid = -1;
};

}  // namespace rig
