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

    const std::string name = UniqueName("present");
    ::sem_unlink(name.c_str());
    sem_t* sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(sem, SEM_FAILED);
    EXPECT_FALSE(launcher::SemaphoreReleased());
    EXPECT_TRUE(launcher::ReleaseSemaphore(name));
    EXPECT_TRUE(launcher::SemaphoreReleased());
    EXPECT_TRUE(launcher::ReleaseSemaphore(name));
    int value = -1;
    ::sem_getvalue(sem, &value);
    EXPECT_EQ(value, 1);
    ::sem_close(sem);
    ::sem_unlink(name.c_str());
}

}  // namespace
