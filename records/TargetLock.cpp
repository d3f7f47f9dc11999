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

bool CTargetLock::Acquire(const TargetSettings& target)
{
    const std::string path = LockFileFor(target);
    if (fd != -1 && path == heldPath)
        return true;
    Release();
    error = 0;
    if (::mkdir(RecordsFolder().c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file == -1) {
        error = errno;
        return false;
    }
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
