#pragma once
// An X display of the test program's own: an Xvfb server started with -displayfd, so the
// server picks a free display number itself and tells it through a pipe (programs starting
// servers at the same moment never race for a number). Window tests that run side by side
// thus never share a display, and simulated keys reach the program's own window. On request a
// window manager (openbox) runs on it, so windows get the frames a desktop gives them.
//
// The server never resets (-noreset). By default an X server resets when its last client leaves,
// and the reset closes every connection that is still in its set-up: a program that connects
// just as another one ends (drivers started side by side, xdotool calls between them) is then
// cut off ("Unable to initialize GTK+"), or, on a loaded machine, waits for an answer that never
// comes. Every wait here is bounded: the display number, the first answer, the server's end.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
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

    // Starts the server, waits until a client can connect to it, and points DISPLAY at it; false
    // (and no server left) when it could not be started or did not answer within the bound.
    bool Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = SpawnTied({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                         "-nolisten", "tcp", "-noreset"},
                        fds[0]);
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return false;
        }
        // The server writes its number once it listens and has set up its screen; on a loaded
        // machine beside other servers (each number taken costs it a try) that takes seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        std::string number;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                ended = true;
            else if (number.size() < 8)
                number += c;
        }
        ::close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            !Answers(number, deadline)) {
            Stop();
            return false;
        }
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
        End(managerPid);
        End(pid);
    }

private:
    static constexpr int kStartSeconds = 60;

    // Ends a program started here: SIGTERM, and SIGKILL when it has not gone within ten seconds.
    static void End(pid_t& child)
    {
        if (child <= 0)
            return;
        ::kill(child, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(child, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        child = -1;
    }

    // True once the server on display :number answers a client's connection set-up as a client
    // library would send it (the abstract socket first, as on this platform, then the socket
    // file), before the deadline.
    static bool Answers(const std::string& number, std::chrono::steady_clock::time_point deadline)
    {
        const std::string path = "/tmp/.X11-unix/X" + number;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const bool abstract : {true, false}) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0)
                    return false;
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
                const socklen_t size =
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
                bool answered = false;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), size) == 0) {
                    // Byte order 'l', protocol 11.0, no authorization.
                    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
                        pollfd p{fd, POLLIN, 0};
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now());
                        unsigned char status = 0;
                        // The first byte of the answer: 1 is a connection the server took.
                        answered = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) == 1 &&
                                   ::recv(fd, &status, 1, 0) == 1 && status == 1;
                    }
                }
                ::close(fd);
                if (answered)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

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
