/*
 * An atomic flag picks the one call that opens and posts the semaphore; it is set first, so a
 * failed open is not tried again.
 */
#include "platform/Semaphore.h"

#include <atomic>
#include <fcntl.h>
#include <semaphore.h>

namespace launcher {

static std::atomic<bool> g_released{false};

bool ReleaseSemaphore(const std::string& name)
{
    if (g_released.exchange(true))
        return true;
    sem_t* sem = sem_open(name.c_str(), 0);  // no O_CREAT: the launcher owns it
    if (sem != SEM_FAILED) {
        sem_post(sem);
        sem_close(sem);
    }
    return true;
}

bool SemaphoreReleased() { return g_released.load(); }

}  // namespace launcher
