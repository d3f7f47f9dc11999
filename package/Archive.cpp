/*
 * Keeps the state a reader gathers during one walk (refused and unsupported entries, damage, total
 * bytes) and the log sink shared by the whole process. ResetWalk clears that state, and the Note
 * methods and CountEntryBytes then add to it: counts keep growing, while only the first name or
 * damage is kept. DetectArchiveFormat returns the numbers that CreateArchive takes, and an unknown
 * format yields a null reader.
 */
#include "package/Archive.h"

#include "package/TgzArchive.h"
#include "package/ZipArchive.h"
#include "platform/Paths.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

archive::LogSink& Sink()
{
    static archive::LogSink sink;
    return sink;
}

// A name as it may appear in a log line: control characters shown as \xNN.
std::string Printable(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable, while a line feed
        // becomes \x0a and cannot start a false log line.
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

void archive::SetLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> hold(SinkLock());
    Sink() = std::move(sink);
}

void archive::Log(const std::string& line)
{
    // Held while the sink runs, so lines from several threads do not mix. A sink must not call Log
    // or SetLogSink itself, as this mutex is not recursive.
    std::lock_guard<std::mutex> hold(SinkLock());
    if (Sink())
        Sink()(line);
}

bool archive::IsAcceptableName(const std::string& name)
{
    // Strictly less, to leave room for the NUL: 1023 characters fit, 1024 do not.
    return name.size() < sizeof(archive_entry::name) && paths::IsSafeRelativePath(name);
}

void archive::ResetWalk()
{
    refusedCount = 0;
    firstRefusedName.clear();
    unsupportedCount = 0;
    firstUnsupported.clear();
    damaged = false;
    tooLarge = false;
    damage.clear();
    walkBytes = 0;
}

bool archive::CountEntryBytes(uint64_t size, const std::string& name)
{
    constexpr uint64_t kMaxBytes = kMaxTotalBytes;
    // Subtracting avoids overflow, and the first test keeps the subtraction from wrapping. With
    // walkBytes at 2147483000, a size of 647 just fits and 648 is refused.
    if (size > kMaxBytes || walkBytes > kMaxBytes - size) {
        // Must come before NoteDamage, which sets damaged and would make this false.
        tooLarge = !damaged;
        NoteDamage(size > kMaxBytes ? "entry too large: " + name
                                    : "the entries hold more than " + std::to_string(kMaxBytes) + " bytes together");
        return false;
    }
    walkBytes += size;
    return true;
}

void archive::NoteUnsupported(const std::string& what)
{
    if (unsupportedCount == 0)
        firstUnsupported = Printable(what);
    ++unsupportedCount;
    Log("Archive entry skipped, it cannot be installed: " + Printable(what) + "\n");
}

void archive::NoteDamage(const std::string& what)
{
    if (damaged)
        return;
    damaged = true;
    damage = Printable(what);
    Log("Archive damaged: " + damage + "\n");
}

void archive::NoteRefused(const std::string& name)
{
    // Kept exactly as it came; only the log line gets the printable form.
    if (refusedCount == 0)
        firstRefusedName = name;
    ++refusedCount;
    Log("Archive entry refused (unsafe name): " + Printable(name) + "\n");
}

std::unique_ptr<archive> CreateArchive(int format)
{
    switch (format) {
    case kArchiveTarGz:
        return std::make_unique<tgz_archive>();
    case kArchiveZip:
        return std::make_unique<zip_archive>();
    default:
        return nullptr;
    }
}

int DetectArchiveFormat(const std::string& path, int position, int size)
{
    if (position < 0 || size < 2)
        return kArchiveUnknown;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kArchiveUnknown;
    unsigned char head[2] = {0, 0};
    const ssize_t n = ::pread(fd, head, 2, position);
    ::close(fd);
    if (n != 2)
        return kArchiveUnknown;
    if (head[0] == 0x1f && head[1] == 0x8b)
        return kArchiveTarGz;
    if (head[0] == 'P' && head[1] == 'K')
        return kArchiveZip;
    return kArchiveUnknown;
}
