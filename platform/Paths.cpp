#include "platform/Paths.h"

#include <climits>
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
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string RunningProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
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
    return !name.empty() && name != "." && name != ".." && !HasDriveLetter(name) && !HasControl(name) &&
           name.find_first_of("/\\") == std::string::npos;
}

bool IsSafeRelativePath(const std::string& path)
{
    if (path.empty() || IsAbsolute(path) || HasControl(path))
        return false;
    size_t start = 0;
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

}  // namespace paths
