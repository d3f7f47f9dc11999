// The launcher's semaphore: opened by name, never created, posted at most once per process.
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* what) { return "/tw-sem-test-" + std::to_string(::getpid()) + "-" + what; }

TEST(Semaphore, PostedOnceAndNeverCreated)
{
    EXPECT_STREQ(launcher::kSemaphoreName, "/tarnwick_semaphore");

    // A name nobody created: the release still says true and creates nothing. Run in a child
    // process, since a process posts only once.
    const std::string absent = UniqueName("absent");
    ::sem_unlink(absent.c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(launcher::ReleaseSemaphore(absent) && launcher::SemaphoreReleased() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(::sem_open(absent.c_str(), 0), SEM_FAILED) << "the release created the semaphore";

    // A semaphore that exists: posted once, however often the release is called. Also in a
    // child process, so the test starts from a process that has posted nothing each time it
    // runs (a program that runs its tests again would otherwise have posted already).
    const std::string name = UniqueName("present");
    ::sem_unlink(name.c_str());
    sem_t* sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(sem, SEM_FAILED);
    const pid_t poster = ::fork();
    ASSERT_GE(poster, 0);
    if (poster == 0) {
        // Exit codes: 0 all well, 2 posted before the release, 3 a release said false, 4 not
        // posted after it.
        int code = 0;
        if (launcher::SemaphoreReleased())
            code = 2;
        else if (!launcher::ReleaseSemaphore(name))
            code = 3;
        else if (!launcher::SemaphoreReleased())
            code = 4;
        else if (!launcher::ReleaseSemaphore(name))
            code = 3;
        ::_exit(code);
    }
    status = 0;
    ASSERT_EQ(::waitpid(poster, &status, 0), poster);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: posted before the release, 3: a release said false, 4: not posted after it";
    int value = -1;
    ::sem_getvalue(sem, &value);
    EXPECT_EQ(value, 1);
    ::sem_close(sem);
    ::sem_unlink(name.c_str());
    // The test process itself posted nothing.
    EXPECT_FALSE(launcher::SemaphoreReleased());
}

}  // namespace
