#include "records/TargetLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/utils.h>

#include "platform/Utf8.h"

CTargetLock::~CTargetLock() { Release(); }

std::string CTargetLock::RecordsFolder()
{
    // Beside the user's configuration file ($HOME/.Tarnwick), readable by the owner only: the
    // names say which servers the user installs to.
    return ToUtf8(wxGetHomeDir()) + "/.Tarnwick-runs";
}

std::string CTargetLock::LockFileFor(const TargetSettings& target)
{
    return RecordsFolder() + "/" + ToUtf8(target.GetTargetId()) + ".lock";
}

int CTargetLock::OpenRecordsFolder(int* error)
{
    const std::string folder = RecordsFolder();
    *error = 0;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return -1;
    }
    // What stands at the name now is what is checked and used: the descriptor, never the name
    // again, so a link put there after the check is not followed either.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir == -1) {
        // A link at the name (ELOOP), or a file (ENOTDIR): not a folder of the user's.
        *error = errno == ELOOP ? ENOTDIR : errno;
        return -1;
    }
    struct stat st{};
    if (::fstat(dir, &st) != 0) {
        *error = errno;
        ::close(dir);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        ::close(dir);
        return -1;
    }
    // Another user's folder: what it holds could be made or read by that user.
    if (st.st_uid != ::geteuid()) {
        *error = EPERM;
        ::close(dir);
        return -1;
    }
    // The names say which servers the user installs to: for the owner's eyes only.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir, 0700) != 0) {
        *error = errno;
        ::close(dir);
        return -1;
    }
    return dir;
}

bool CTargetLock::Acquire(const TargetSettings& target)
{
    const std::string path = LockFileFor(target);
    if (fd != -1 && path == heldPath)
        return true;
    Release();
    error = 0;
    const int dir = OpenRecordsFolder(&error);
    if (dir == -1)
        return false;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const int file = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file == -1)
        error = errno;
    ::close(dir);
    if (file == -1)
        return false;
    // The file stays: removing it while another run waits to open it would let two runs lock
    // two different files of the same name.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? 0 : errno;
        ::close(file);
        return false;
    }
    fd = file;
    heldPath = path;
    return true;
}

void CTargetLock::Release()
{
    if (fd == -1)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
    heldPath.clear();
}
