#include "records/TargetJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/TargetLock.h"

namespace {

constexpr const char* kMagic = "TWJ1";
constexpr const char* kWorkFolderPrefix = "twk-work-dir-";

// A name may hold any byte but NUL; the fields are separated by tabs and the lines by "\n".
std::string Encode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// False for a "%" not followed by two hexadecimal digits, or an encoded NUL: Encode writes
// neither.
bool Decode(const char* begin, const char* end, std::string* out)
{
    out->clear();
    for (const char* p = begin; p < end; ++p) {
        if (*p != '%') {
            *out += *p;
            continue;
        }
        if (end - p < 3 || HexValue(p[1]) < 0 || HexValue(p[2]) < 0)
            return false;
        const char c = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
        if (c == '\0')
            return false;
        *out += c;
        p += 2;
    }
    return true;
}

bool SplitFields(const char* begin, const char* end, std::vector<std::string>* fields)
{
    fields->clear();
    const char* start = begin;
    for (const char* p = begin;; ++p) {
        if (p == end || *p == '\t') {
            fields->emplace_back();
            if (!Decode(start, p, &fields->back()))
                return false;
            if (p == end)
                return true;
            start = p + 1;
        }
    }
}

bool IsWorkFolderName(const std::string& name)
{
    const size_t prefix = std::char_traits<char>::length(kWorkFolderPrefix);
    if (name.size() <= prefix || name.compare(0, prefix, kWorkFolderPrefix) != 0 || name.size() > prefix + 10)
        return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// A relative path of plain levels: no empty level, no "." or "..", nothing absolute.
bool IsPlainRelative(const std::string& path)
{
    if (!paths::IsSafeRelativePath(path))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string level = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (level.empty() || level == "." || level == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool IsAtOrInside(const std::string& path, const std::string& folder)
{
    return path == folder || IsInside(path, folder);
}

}  // namespace

std::vector<JournalEntry> JournalContents::KeptFiles() const
{
    std::vector<JournalEntry> out;
    for (const JournalEntry& entry : entries) {
        if (entry.op == JournalOp::Kept) {
            out.push_back(entry);
        } else if (entry.op == JournalOp::NotKept) {
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->path == entry.path) {
                    out.erase(std::next(it).base());
                    break;
                }
            }
        }
    }
    return out;
}

std::vector<std::string> JournalContents::WorkFolders() const
{
    std::vector<std::string> out;
    for (const JournalEntry& entry : entries)
        if (entry.op == JournalOp::WorkFolder && std::find(out.begin(), out.end(), entry.path) == out.end())
            out.push_back(entry.path);
    return out;
}

bool JournalContents::InWorkFolder(const std::string& path) const
{
    for (const JournalEntry& entry : entries)
        if (entry.op == JournalOp::WorkFolder && IsAtOrInside(path, entry.path))
            return true;
    return false;
}

bool JournalContents::InFolders(const std::string& path, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
        if (IsAtOrInside(path, folder))
            return true;
    return false;
}

CTargetJournal::~CTargetJournal() { Close(); }

std::string CTargetJournal::FileFor(const TargetSettings& target)
{
    return CTargetLock::RecordsFolder() + "/" + NameFor(target);
}

std::string CTargetJournal::NameFor(const TargetSettings& target)
{
    return ToUtf8(target.GetTargetId()) + ".journal";
}

std::string CTargetJournal::FormatLine(JournalOp op, const std::string& path, const std::string& keptPath)
{
    std::string line(1, static_cast<char>(op));
    if (op != JournalOp::Commit && op != JournalOp::Undo)
        line += '\t' + Encode(path);
    if (op == JournalOp::Kept)
        line += '\t' + Encode(keptPath);
    line += '\n';
    return line;
}

std::string CTargetJournal::FormatHeader(bool remote, const std::string& packageFolder, const std::string& place,
                                         const std::string& product, int64_t started)
{
    return std::string(kMagic) + '\t' + (remote ? "r" : "l") + '\t' + Encode(packageFolder) + '\t' + Encode(place) +
           '\t' + Encode(product) + '\t' + std::to_string(started) + '\n';
}

CTargetJournal::ReadResult CTargetJournal::Read(const std::string& path, JournalContents* out, std::string* why,
                                                bool withMade)
{
    *out = JournalContents();
    auto damaged = [why](const std::string& text) {
        if (why)
            *why = text;
        return ReadResult::Damaged;
    };
    // O_NOFOLLOW: a link planted at the journal's name is not a journal.
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT ? ReadResult::Missing : damaged("it cannot be opened: " + std::string(std::strerror(errno)));
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{file};
    struct stat st{};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode))
        return damaged("it is not a plain file");
    if (st.st_size > kMaxBytes)
        return damaged("it is larger than " + std::to_string(kMaxBytes / (1024 * 1024)) + " MiB");

    // Read a piece at a time: a journal of many files is never held whole beside its entries.
    // What was kept and the work folders are looked up by the lines after them, so they are
    // indexed as they come rather than searched for each line.
    constexpr size_t kPiece = 64 * 1024;
    std::string bytes;
    size_t pos = 0;
    bool ended = false;
    int64_t total = 0;
    auto fill = [&]() {
        bytes.erase(0, pos);
        pos = 0;
        const size_t had = bytes.size();
        bytes.resize(had + kPiece);
        ssize_t n;
        do
            n = ::read(file, &bytes[had], kPiece);
        while (n < 0 && errno == EINTR);
        bytes.resize(had + static_cast<size_t>(n > 0 ? n : 0));
        total += n > 0 ? n : 0;
        // The file may grow while it is read; it is checked against the bound as it is read.
        ended = n <= 0 || total > kMaxBytes;
    };
    std::vector<std::string> workFolders;
    std::unordered_set<std::string> keptOriginals;

    std::vector<std::string> f;
    size_t lineNumber = 0;
    for (;;) {
        size_t end = bytes.find('\n', pos);
        while (end == std::string::npos && !ended) {
            const size_t searched = bytes.size() - pos;
            fill();
            end = bytes.find('\n', searched);
        }
        if (total > kMaxBytes)
            return damaged("it is larger than " + std::to_string(kMaxBytes / (1024 * 1024)) + " MiB");
        if (end == std::string::npos) {
            // Cut short by the end of the file: the run was stopped inside this write, and the
            // change it was to announce never started.
            if (pos < bytes.size())
                out->truncatedTail = true;
            break;
        }
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber);
        if (!SplitFields(bytes.data() + pos, bytes.data() + end, &f))
            return damaged(where + " does not parse");
        pos = end + 1;
        if (lineNumber == 1) {
            if (f.size() != 6 || f[0] != kMagic || (f[1] != "r" && f[1] != "l"))
                return damaged("its first line is not a journal's");
            out->remote = f[1] == "r";
            out->packageFolder = f[2];
            out->place = f[3];
            out->product = f[4];
            char* stop = nullptr;
            errno = 0;
            out->started = std::strtoll(f[5].c_str(), &stop, 10);
            if (f[5].empty() || *stop != '\0' || errno != 0)
                return damaged("its first line is not a journal's");
            if (!out->packageFolder.empty() && !paths::IsSafeComponent(out->packageFolder))
                return damaged("its package folder is not a folder name");
            continue;
        }
        if (f[0].size() != 1)
            return damaged(where + " is of no known kind");
        JournalEntry entry;
        entry.op = static_cast<JournalOp>(f[0][0]);
        switch (entry.op) {
        case JournalOp::Commit:
        case JournalOp::Undo:
            if (f.size() != 1)
                return damaged(where + " does not parse");
            (entry.op == JournalOp::Commit ? out->committed : out->undoBegun) = true;
            continue;
        case JournalOp::Kept:
            if (f.size() != 3)
                return damaged(where + " does not parse");
            entry.keptPath = f[2];
            break;
        case JournalOp::WorkFolder:
        case JournalOp::Folder:
        case JournalOp::File:
        case JournalOp::KeptLevel:
        case JournalOp::NotKept:
            if (f.size() != 2)
                return damaged(where + " does not parse");
            break;
        default:
            return damaged(where + " is of no known kind");
        }
        entry.path = f[1];
        if (!IsPlainRelative(entry.path) || (entry.op == JournalOp::Kept && !IsPlainRelative(entry.keptPath)))
            return damaged(where + " names a path outside the install folder");
        // Everything a run does lies in its package folder.
        if (!IsAtOrInside(entry.path, out->packageFolder) ||
            (entry.op == JournalOp::Kept && !IsInside(entry.keptPath, out->packageFolder)))
            return damaged(where + " names a path outside the package folder");
        auto inWorkFolder = [&](const std::string& p) {
            for (const std::string& work : workFolders)
                if (IsAtOrInside(p, work))
                    return true;
            return false;
        };
        switch (entry.op) {
        case JournalOp::WorkFolder: {
            // A direct child of the package folder, never the package folder itself.
            if (!out->packageFolder.empty() && !IsInside(entry.path, out->packageFolder))
                return damaged(where + " names a work folder that is not one");
            const std::string name = out->packageFolder.empty() ? entry.path : entry.path.substr(out->packageFolder.size() + 1);
            if (!IsWorkFolderName(name))
                return damaged(where + " names a work folder that is not one");
            if (std::find(workFolders.begin(), workFolders.end(), entry.path) == workFolders.end())
                workFolders.push_back(entry.path);
            break;
        }
        case JournalOp::KeptLevel:
        case JournalOp::Kept: {
            // A kept copy lies in the "kept" folder of a work folder this journal made; the
            // original it stands for lies outside every work folder.
            // A level may be the work folder itself, made to hold the kept folder.
            const std::string& kept = entry.op == JournalOp::Kept ? entry.keptPath : entry.path;
            bool inKept = false;
            for (const std::string& work : workFolders)
                inKept = inKept || (entry.op == JournalOp::Kept ? IsInside(kept, work + "/kept") : IsAtOrInside(kept, work));
            if (!inKept)
                return damaged(where + " names a kept copy outside a kept folder");
            if (entry.op == JournalOp::Kept && (inWorkFolder(entry.path) || entry.path == out->packageFolder))
                return damaged(where + " names an original inside a work folder");
            if (entry.op == JournalOp::Kept)
                keptOriginals.insert(entry.path);
            break;
        }
        case JournalOp::NotKept:
            if (!keptOriginals.count(entry.path))
                return damaged(where + " cancels a kept file it does not name");
            break;
        case JournalOp::Folder:
        case JournalOp::File:
            if (!withMade)
                continue;
            break;
        default:
            break;
        }
        out->entries.push_back(std::move(entry));
    }
    if (lineNumber == 0)
        return out->truncatedTail ? damaged("its first line is cut short") : damaged("it is empty");
    return ReadResult::Sound;
}

bool CTargetJournal::Open(const TargetSettings& target, const std::string& place, const std::string& product)
{
    std::lock_guard<std::mutex> hold(lock);
    if (fd != -1)
        ::close(fd);
    fd = -1;
    committed = false;
    file = FileFor(target);
    // Opened at the checked records folder, never through its name: a link put in its place
    // is not followed to write the journal elsewhere.
    int refused = 0;
    const int dir = CTargetLock::OpenRecordsFolder(&refused);
    if (dir == -1) {
        errno = refused;
        return false;
    }
    const std::string name = NameFor(target);
    // O_EXCL tells a new journal from one taken over; neither follows a link at the name.
    int opened = ::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool fresh = opened != -1;
    if (opened == -1 && errno == EEXIST)
        opened = ::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (opened == -1) {
        const int error = errno;
        ::close(dir);
        errno = error;
        return false;
    }
    if (!fresh) {
        // Taken over: a line the earlier run left cut short is ended, so the next line stands
        // on its own. The earlier run's commit still holds.
        JournalContents earlier;
        if (Read(file, &earlier, nullptr) == ReadResult::Sound) {
            committed = earlier.committed;
            if (earlier.truncatedTail && ::write(opened, "\n", 1) != 1) {
                const int error = errno;
                ::close(opened);
                ::close(dir);
                errno = error;
                return false;
            }
        }
    }
    fd = opened;
    if (fresh) {
        const std::string header = FormatHeader(target.IsRemote(), ToUtf8(target.GetPackageFolder()), place, product,
                                                static_cast<int64_t>(std::time(nullptr)));
        if (::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            ::unlinkat(dir, name.c_str(), 0);
            ::close(dir);
            errno = error;
            return false;
        }
    }
    ::close(dir);
    return true;
}

bool CTargetJournal::IsOpen() const
{
    std::lock_guard<std::mutex> hold(lock);
    return fd != -1;
}

std::string CTargetJournal::GetFile() const
{
    std::lock_guard<std::mutex> hold(lock);
    return file;
}

bool CTargetJournal::IsCommitted() const
{
    std::lock_guard<std::mutex> hold(lock);
    return committed;
}

bool CTargetJournal::Append(JournalOp op, const std::string& path, const std::string& keptPath)
{
    const std::string line = FormatLine(op, path, keptPath);
    std::lock_guard<std::mutex> hold(lock);
    if (!WriteLocked(line))
        return false;
    if (op == JournalOp::Commit)
        committed = true;
    return true;
}

bool CTargetJournal::Append(const std::vector<JournalEntry>& lines)
{
    std::string text;
    bool commit = false;
    for (const JournalEntry& entry : lines) {
        text += FormatLine(entry.op, entry.path, entry.keptPath);
        commit = commit || entry.op == JournalOp::Commit;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (text.empty())
        return fd != -1;
    if (!WriteLocked(text))
        return false;
    if (commit)
        committed = true;
    return true;
}

bool CTargetJournal::WriteLocked(const std::string& text)
{
    if (fd == -1)
        return false;
    // One write of whole lines to a file opened for appending: the kernel has them once the
    // call returns, so a process killed after it leaves them in the file.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size())) {
        // A full disk took part of it: it goes again, so the journal stays whole lines. Only this
        // run appends (under the lock), so the file ended n bytes earlier before the write.
        const int error = errno;
        struct stat st{};
        if (n > 0 && ::fstat(fd, &st) == 0 && st.st_size >= n)
            (void)!::ftruncate(fd, st.st_size - n);
        errno = n >= 0 ? ENOSPC : error;
        return false;
    }
    return true;
}

bool CTargetJournal::Sync()
{
    std::lock_guard<std::mutex> hold(lock);
    return fd != -1 && ::fdatasync(fd) == 0;
}

void CTargetJournal::Finish()
{
    std::lock_guard<std::mutex> hold(lock);
    if (fd != -1)
        ::close(fd);
    fd = -1;
    if (!file.empty())
        ::unlink(file.c_str());
    committed = false;
}

void CTargetJournal::Close()
{
    std::lock_guard<std::mutex> hold(lock);
    if (fd != -1)
        ::close(fd);
    fd = -1;
}
