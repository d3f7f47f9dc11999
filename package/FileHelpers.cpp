#include "package/FileHelpers.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

std::string& GetDriverPath()
{
    static std::string driverPath;
    return driverPath;
}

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
    std::string copy = IsRelativePath(path) ? "./" + path : path;
    copy = paths::ToForward(copy);
    const size_t last = copy.rfind('/');
    return last == std::string::npos ? std::string() : copy.substr(0, last);
}

bool MakeFolders(const std::string& path, const std::string& base)
{
    const std::string copy = paths::ToForward(path);
    if (copy.size() <= base.size() + 1)
        return true;
    // The part below base must stay below it: a ".." component would make folders elsewhere.
    const std::string below = copy.substr(base.size());
    size_t start = 0;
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
    out->clear();
    constexpr size_t kPiece = 8192;
    char buf[kPiece + 1];  // room for the NUL that ends each piece
    for (;;) {
        const size_t n = std::fread(buf, 1, kPiece, f);
        if (n == 0)
            break;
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
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.write-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
