#pragma once
// The launcher's named semaphore. The launcher creates it and waits on it; the driver only
// opens it by name (never creates it) and posts it once when its window exists or when it
// gives up. Later calls in the same run do nothing.
#include <string>

namespace launcher {

constexpr const char* kSemaphoreName = "/tarnwick_semaphore";

// Posts the semaphore at most once per process. True whether or not it existed.
bool ReleaseSemaphore(const std::string& name = kSemaphoreName);
// Whether this process has already posted it (for tests of the start-up).
bool SemaphoreReleased();

}  // namespace launcher
