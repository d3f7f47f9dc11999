/*
 * Tests, joins and normalises path strings, and creates local folders level by level. The string
 * functions never touch the disk and mostly take both "/" and "\" as separators. For local
 * folders, NormaliseLocalFolder turns typed text into a form with single "/" and one at the end,
 * LocalFolderLevels cuts a folder into its successive parents, and MakeLocalFolderLevels creates
 * those in that order.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace paths {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

static bool HasDriveLetter(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsAbsolute(const std::string& path)
{
    return (!path.empty() && IsSeparator(path[0])) || HasDriveLetter(path);
}

std::string ToForward(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string Join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // One separator joins the parts: "/a//" and "//b" give "/a/b". A lone "/" is kept as the root,
    // so "/" and "b" give "/b". An absolute b ends up below a.
    std::string out = a;
    while (out.size() > 1 && IsSeparator(out.back()))
        out.pop_back();
    size_t start = 0;
    while (start < b.size() && IsSeparator(b[start]))
        ++start;
    if (!IsSeparator(out.back()))
        out += '/';
    return out + b.substr(start);
}

std::string BaseName(const std::string& path)
{
    const size_t pos = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty name.
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string RunningProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

static bool HasControl(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool IsSafeComponent(const std::string& name)
{
    // A drive prefix is refused as well, so "C:" or "c:name" does not pass as a name.
    return !name.empty() && name != "." && name != ".." && !HasDriveLetter(name) && !HasControl(name) &&
           name.find_first_of("/\\") == std::string::npos;
}

bool IsSafeRelativePath(const std::string& path)
{
    if (path.empty() || IsAbsolute(path) || HasControl(path))
        return false;
    size_t start = 0;
    // The bound includes path.size(), where a trailing separator leaves one empty last level. Only
    // a level that is exactly ".." is refused: "a/../b" fails, while "a/..b", "a//b" and "a/./b"
    // pass.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// Stricter than IsAbsolute: a leading "\" or a drive letter does not count here.
bool IsAbsoluteLocalFolder(const std::string& folder) { return !folder.empty() && folder[0] == '/'; }

std::string NormaliseLocalFolder(const std::string& typed)
{
    // Blanks and control characters are cut at both ends only; those inside a name stay.
    auto blank = [](unsigned char c) { return c <= 0x20 || c == 0x7f; };
    size_t begin = 0, end = typed.size();
    while (begin < end && blank(static_cast<unsigned char>(typed[begin])))
        ++begin;
    while (end > begin && blank(static_cast<unsigned char>(typed[end - 1])))
        --end;
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        const char c = IsSeparator(typed[i]) ? '/' : typed[i];
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    // " \data\\x " becomes "/data/x/". Text of blanks alone stays empty rather than becoming "/",
    // and a relative folder stays relative.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::vector<std::string> LocalFolderLevels(const std::string& folder)
{
    std::vector<std::string> levels;
    // The search starts at 1 to pass over the root. "/a/b/" gives "/a" and "/a/b", and the second
    // slash of a double one adds no level.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (slash > 0 && folder[slash - 1] != '/')
            levels.push_back(folder.substr(0, slash));
    // Without a trailing "/" the loop misses the last level, so it is added here; "/" alone gives
    // no levels.
    if (!folder.empty() && folder.back() != '/' && folder.size() > 1)
        levels.push_back(folder);
    return levels;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link to a folder counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNonFolder(const std::string& path)
{
    // The trailing "/" of a normalised folder would make stat fail with ENOTDIR on a file.
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    struct stat st{};
    // False when nothing exists there, so this is not the opposite of IsFolder.
    return ::stat(bare.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool MakeLocalFolderLevels(const std::string& folder, std::vector<std::string>* made, std::string* failedLevel,
                           int* error)
{
    for (const std::string& level : LocalFolderLevels(folder)) {
        if (::mkdir(level.c_str(), 0777) == 0) {
            // Holds only levels this call created, parents first; after a failure it still names
            // those made before it.
            if (made)
                made->push_back(level);
            continue;
        }
        // Saved at once, because the stat in IsFolder can overwrite errno.
        int err = errno;
        if (err == EEXIST) {
            if (IsFolder(level))
                continue;
            // A file, or a link to nothing, where a folder should be.
            err = ENOTDIR;
        }
        if (failedLevel)
            *failedLevel = level;
        if (error)
            *error = err;
        return false;
    }
    return true;
}

}  // namespace paths
