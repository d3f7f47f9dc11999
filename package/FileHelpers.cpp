/*
 * Helpers that take paths apart, make folders, read and probe files, and replace a file in one
 * step. ReplaceFile builds on several of the others: it sizes its temporary name with
 * MaxNameLength, has RemoveLeftovers clear old files of the same pattern, then writes beside the
 * target and renames over it. The driver path is one string for the whole process, which callers
 * set through the reference GetDriverPath returns.
 */
#include "package/FileHelpers.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

std::string& GetDriverPath()
{
    static std::string driverPath;
    return driverPath;
}

// Judges the text alone, without asking the file system. A leading slash of either kind or a colon
// in second place ("C:x") makes a path absolute; an empty path counts as relative.
bool IsRelativePath(const std::string& path)
{
    if (path.empty())
        return true;
    if (path[0] == '\\' || path[0] == '/')
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false;
    return true;
}

std::string GetFolderOfPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    // The "./" gives a bare name a folder to return: "a.txt" yields "." and "b/a.txt" yields
    // "./b". The result carries no closing slash.
    std::string copy = IsRelativePath(path) ? "./" + path : path;
    copy = paths::ToForward(copy);
    const size_t last = copy.rfind('/');
    return last == std::string::npos ? std::string() : copy.substr(0, last);
}

// Makes the folders between base and the last slash of path, outermost first; what follows that
// slash is taken for a file name. With base "/r", the path "/r/a/b/f.txt" makes /r/a/ and /r/a/b/.
// The path must begin with base, since only base's length is used, and base itself is not made.
bool MakeFolders(const std::string& path, const std::string& base)
{
    const std::string copy = paths::ToForward(path);
    if (copy.size() <= base.size() + 1)
        return true;
    // The part below base must stay below it: a ".." component would make folders elsewhere.
    const std::string below = copy.substr(base.size());
    size_t start = 0;
    // The whole path is checked before the first mkdir, so a refused one leaves no folders behind.
    // Only a component that is exactly ".." is refused; "..x" passes.
    while (start <= below.size()) {
        size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        if (end - start == 2 && below.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }

    size_t pos = copy.find('/', base.size() + 1);
    while (pos != std::string::npos) {
        const std::string folder = copy.substr(0, pos + 1);
        // A folder that is already there is fine, which lets files share parents. After another
        // error, the folders made so far stay.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        pos = copy.find('/', pos + 1);
    }
    return true;
}

bool ReadTextFile(const std::string& path, std::string* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Cleared only once the file is open, so a failed open leaves the caller's text as it was.
    out->clear();
    constexpr size_t kPiece = 8192;
    char buf[kPiece + 1];  // room for the NUL that ends each piece
    for (;;) {
        const size_t n = std::fread(buf, 1, kPiece, f);
        if (n == 0)
            break;
        // Needed by strlen below, which keeps a piece only up to its first NUL; the next piece is
        // still appended after it.
        buf[n] = '\0';
        out->append(buf, std::strlen(buf));
    }
    std::fclose(f);
    return true;
}

bool FileExists(const std::string& path)
{
    // fopen succeeds on a folder here, so the kind of the file is asked first.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool CanCreateFilesIn(const std::string& folder)
{
    // Creating a real file also takes in read-only mounts and full disks, which permission bits do
    // not show. mkstemp writes the final name into probe, and unlink then uses it.
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.write-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

namespace {

constexpr size_t kUniqueSuffixLength = 6;  // what mkstemp and mkdtemp put in place of "XXXXXX"
// In seconds. Younger items are left alone, since a run still at work may own them.
constexpr std::time_t kLeftoverAge = 60 * 60;

std::string WithSeparator(const std::string& folder)
{
    // Adding only "/" to an empty folder would name the root instead of the current folder.
    if (folder.empty())
        return "./";
    return paths::IsSeparator(folder.back()) ? folder : folder + "/";
}

}  // namespace

std::vector<std::string> RemoveLeftovers(const std::string& folder, const std::vector<std::string>& prefixes,
                                         LeftoverKind kind)
{
    const std::string root = WithSeparator(folder);
    // Paths are gathered first and deleted after closedir, so the folder does not change under
    // readdir.
    std::vector<std::string> leftovers;
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return leftovers;
    const std::time_t now = std::time(nullptr);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        bool ours = false;
        for (const std::string& prefix : prefixes)
            ours = ours || (name.size() == prefix.size() + kUniqueSuffixLength && name.compare(0, prefix.size(), prefix) == 0);
        struct stat st{};
        // lstat describes a link itself, so a link is neither folder nor regular file below and
        // stays. The owner and age tests read st, so they must follow the lstat.
        if (!ours || ::lstat((root + name).c_str(), &st) != 0 || st.st_uid != ::getuid() || now - st.st_mtime <= kLeftoverAge)
            continue;
        if (kind == LeftoverKind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
            leftovers.push_back(root + name);
    }
    ::closedir(dir);
    std::vector<std::string> removed;
    for (const std::string& path : leftovers) {
        std::error_code ec;
        // remove_all takes a link it meets for itself, never for what it names.
        const bool gone = kind == LeftoverKind::Folder ? std::filesystem::remove_all(path, ec) > 0 && !ec
                                                       : ::unlink(path.c_str()) == 0;
        // Reports only what this call deleted: remove_all returns 0, and unlink fails, for a path
        // that has already gone.
        if (gone)
            removed.push_back(path);
    }
    return removed;
}

// Readers of path see either the old file or the whole new one, because the bytes go to a
// temporary file in the same folder and rename swaps it in. On failure the old file stays, the
// temporary one is removed, and errno holds the first error.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 const std::function<void(const std::string& ownPath)>& beforeRename)
{
    const std::string forward = paths::ToForward(path);
    const size_t cut = forward.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : forward.substr(0, cut);
    // The name of the run's own is cut where the whole would be longer than the file system
    // takes: the file's own name may use all of it.
    const std::string name = forward.substr(cut == std::string::npos ? 0 : cut + 1);
    // Two dots and six random characters are added to the name. With a limit of 255, room is 247,
    // and 1 + 247 + 1 + 6 makes 255 again.
    const long room = std::max(1L, MaxNameLength(folder) - 2 - static_cast<long>(kUniqueSuffixLength));
    const std::string prefix = "." + name.substr(0, static_cast<size_t>(room)) + ".";
    RemoveLeftovers(folder, {prefix}, LeftoverKind::File);
    std::string own = WithSeparator(folder) + prefix + "XXXXXX";
    const int fd = ::mkostemp(own.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    int error = 0;
    // write may take only part of the bytes, so the loop goes on from done. EINTR leaves error at
    // 0 and tries again; a result of 0 becomes EIO, so the loop cannot spin.
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    // mkostemp makes the file for its owner only; fchmod then sets mode exactly, whatever the
    // umask.
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    // Some file systems report a failed write only at close, so its result counts, but it does not
    // replace an earlier error.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // The callback finds the file complete, closed and with its final mode, while path still names
    // the old one.
    if (error == 0 && beforeRename)
        beforeRename(own);
    if (error == 0 && ::rename(own.c_str(), path.c_str()) != 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(own.c_str());
    // unlink may have changed errno, so the error that stopped the work is put back.
    errno = error;
    return false;
}

long MaxNameLength(const std::string& folder)
{
    const long fromFileSystem = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on failure and where there is no limit; NAME_MAX then stands in.
    return fromFileSystem > 0 ? fromFileSystem : NAME_MAX;
}

std::string FirstNameLongerThan(const std::string& relative, long maxLength)
{
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = relative.size();
        // Lengths are bytes, not characters, so a UTF-8 letter may count more than once. With a
        // limit of 3, "ab/cdef" gives "cdef"; when every name fits, the result is empty.
        if (static_cast<long>(end - start) > maxLength)
            return relative.substr(start, end - start);
        start = end + 1;
    }
    return std::string();
}
