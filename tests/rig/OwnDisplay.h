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
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> words{"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid = -1;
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
        std::vector<std::string> words{"openbox", "--sm-disable"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&managerPid, "openbox", nullptr, nullptr, argv.data(), environ) != 0) {
            managerPid = -1;
            return false;
        }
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
    pid_t pid = -1;
    pid_t managerPid = -1;
};

}  // namespace rig
