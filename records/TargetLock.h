#pragma once
// One run per install target at a time: an advisory lock on a file of the target in the user's
// settings folder. The lock belongs to the open file, so it goes with the process that holds it
// however that process ends, and a crashed driver never blocks the next run.
#include <string>

#include "records/TargetSettings.h"

class CTargetLock {
public:
    CTargetLock() = default;
    ~CTargetLock();
    CTargetLock(const CTargetLock&) = delete;
    CTargetLock& operator=(const CTargetLock&) = delete;

    // Takes the lock of the target without waiting; true when this object holds it (also when
    // it held it already). A lock held for another target is let go first.
    // When it fails, GetError says why: 0 when another process holds the lock, else the errno
    // of the folder or file that could not be made.
    bool Acquire(const TargetSettings& target);
    int GetError() const { return error; }
    void Release();
    bool IsHeld() const { return fd != -1; }
    const std::string& GetHeldPath() const { return heldPath; }

    // The lock file of a target, and the folder the run records of targets live in.
    static std::string LockFileFor(const TargetSettings& target);
    static std::string RecordsFolder();
    // Makes sure the records folder is a real folder of this user's: created with mode 0700
    // when missing; an existing one must be a folder itself (lstat: a symbolic link is refused,
    // never followed) owned by this user, and is made 0700 when it is more open. Returns an
    // open descriptor of it (O_DIRECTORY, O_NOFOLLOW) for the caller to open its files at, or
    // -1 with error set: ENOTDIR for a link or anything else that is not a folder, EPERM for
    // a folder of another user, else the errno of the failed call.
    static int OpenRecordsFolder(int* error);

private:
    int fd = -1;
    int error = 0;
    std::string heldPath;
};
