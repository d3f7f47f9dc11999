/*
 * Moves whole blocks between memory and a file descriptor at given offsets, and makes temporary
 * files that have no name. The transfers use pread and pwrite, which leave the descriptor's own
 * file position alone.
 */
#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fileio {

bool ReadAt(int fd, void* out, size_t n, int64_t offset)
{
    auto* to = static_cast<char*>(out);
    size_t done = 0;
    while (done < n) {
        // Each round asks for the rest: if 4 of 10 bytes arrive, the next call wants 6 at offset +
        // 4.
        const ssize_t got = ::pread(fd, to + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAt(int fd, const void* data, size_t n, int64_t offset)
{
    const auto* from = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, from + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin forever. Bytes written before a
        // failure stay in the file.
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

int MakeNamelessFile(const std::string& folder, const std::string& namePrefix)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is not supported lead to the named fallback; others,
    // such as a missing folder, return -1.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // No separator is added, so folder must end in "/" for the file to land inside it.
    std::string name = folder + namePrefix + "XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

}  // namespace fileio
