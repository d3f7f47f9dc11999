/*
 * Independent, stateless helpers that shape folder paths, text and form data, and write or probe
 * local files.
 */
#include "engine/TaskHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "package/Package.h"
#include "platform/Utf8.h"

std::string TargetFolderURL(const TargetSettings& target)
{
    std::string url = ToUtf8(target.GetFTPURL());
    // The test for empty comes first because back() needs a character; an empty URL becomes "/".
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

wxString SystemErrorText(int error) { return FromUtf8(std::strerror(error)); }

bool WriteLocalFile(const std::string& path, const std::string& bytes, int& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = errno;
        return false;
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    error = errno;
    // Buffered bytes may leave the process only in fclose, so a full disk can show first here: its
    // result counts as much as the write's.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        if (error == 0)
            error = EIO;
        return false;
    }
    return true;
}

bool LocalPathExists(const std::string& path)
{
    struct stat st{};
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string PackagePrefix(const wxString& packageFolder)
{
    const std::string folder = ToUtf8(packageFolder);
    return folder.empty() ? std::string() : folder + "/";
}

std::string TextContent(const PackageFile& file)
{
    const size_t nul = file.content.find('\0');
    return nul == std::string::npos ? file.content : file.content.substr(0, nul);
}

std::string FormUrlEncode(const std::string& text)
{
    static const char kKept[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:/.?=_-$(){}~&";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // strchr also matches the terminator of kKept, so NUL is ruled out first and becomes
        // "%00".
        if (c != '\0' && std::strchr(kKept, c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high four bits come first: byte 0xC3 gives "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

wxString FormUrlEncode(const wxString& text) { return FromUtf8(FormUrlEncode(ToUtf8(text))); }
