#include "platform/ShellOpen.h"

#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace shell {

static std::mutex g_lock;
static Opener g_opener;

void OpenWithXdg(const std::string& target)
{
    char prog[] = "xdg-open";
    // A relative path that begins with "-" would be read as an option.
    std::string arg = (!target.empty() && target[0] == '-') ? "./" + target : target;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0)
        return;
    // xdg-open may stay until the program it started ends (a browser without a desktop, say):
    // it is reaped off the window thread, so the caller never waits for it and no zombie stays.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void Open(const std::string& target)
{
    Opener opener;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        opener = g_opener;
    }
    if (opener)
        opener(target);
    else
        OpenWithXdg(target);
}

Opener SetOpener(Opener opener)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Opener old = std::move(g_opener);
    g_opener = std::move(opener);
    return old;
}

}  // namespace shell
