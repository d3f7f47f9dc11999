#include "platform/ShellOpen.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shell {

static std::mutex g_lock;
static Opener g_opener;

void OpenWithXdg(const std::string& target)
{
    char prog[] = "xdg-open";
    std::string arg = target;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0) {
        // xdg-open hands over to the desktop and returns quickly; reap it so no zombie stays.
        int status = 0;
        waitpid(pid, &status, 0);
    }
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
