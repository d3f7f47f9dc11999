#include "package/TgzArchive.h"

#include "package/GzipReader.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace {

// One tar.gz reader at a time in the process: libtar's open hook gets nothing but the path,
// so the reader being opened is handed to it through process-wide state.
std::atomic<int> tgz_open_count{0};

// A GNU long name or link longer than this is taken as damage: no path is that long, and
// libtar would allocate whatever the header says.
constexpr int64_t kMaxLongNameSize = 65536;

// What libtar's hooks read from. libtar keeps the descriptor as an int, so the hooks get
// a small number that names a slot here.
struct TarSource {
    CGzipReader reader;
    // Header reads go through the hooks; a GNU long-name header is followed by this many
    // blocks of name text, which are not headers.
    int64_t longBlocksLeft = 0;
    // Bytes libtar allocated for the last long name of the current header (it need not
    // hold a NUL).
    size_t longNameCap = 0;
};

constexpr int kSlots = 8;
std::mutex slotLock;
TarSource* slots[kSlots] = {};

TarSource* Lookup(int handle)
{
    std::lock_guard<std::mutex> hold(slotLock);
    return handle >= 0 && handle < kSlots ? slots[handle] : nullptr;
}

// Octal number field of a tar header (leading blanks allowed), or the base-256 form GNU
// tar writes for big values. -1 when the field holds a negative base-256 value.
int64_t ParseNumber(const char* field, size_t len)
{
    const auto* p = reinterpret_cast<const unsigned char*>(field);
    if (len > 0 && (p[0] & 0x80)) {
        if (p[0] & 0x40)
            return -1;
        int64_t v = p[0] & 0x3f;
        for (size_t i = 1; i < len; ++i) {
            if (v > (INT64_MAX >> 8))
                return INT64_MAX;
            v = (v << 8) | p[i];
        }
        return v;
    }
    size_t i = 0;
    while (i < len && p[i] == ' ')
        ++i;
    int64_t v = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v > (INT64_MAX >> 3))
            return INT64_MAX;
        v = v * 8 + (p[i] - '0');
    }
    return v;
}

// The source of the reader being opened. OpenSection opens it before it calls tar_open, so
// a missing file is found before libtar allocates anything (libtar leaks its handle when
// the open hook fails).
int pendingHandle = -1;

int Register(TarSource* source)
{
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (!slots[i]) {
            slots[i] = source;
            return i;
        }
    }
    return -1;
}

int TgzOpen(const char* /*path*/, int flags, ...)
{
    // The readers only read; libtar asks for writing only when it builds an archive.
    if ((flags & O_ACCMODE) != O_RDONLY || pendingHandle < 0) {
        errno = EINVAL;
        return -1;
    }
    const int handle = pendingHandle;
    pendingHandle = -1;
    return handle;
}

int TgzClose(int handle)
{
    TarSource* source = nullptr;
    {
        std::lock_guard<std::mutex> hold(slotLock);
        if (handle >= 0 && handle < kSlots) {
            source = slots[handle];
            slots[handle] = nullptr;
        }
    }
    if (!source) {
        errno = EBADF;
        return -1;
    }
    delete source;
    return 0;
}

// libtar reads only headers (and GNU long-name blocks) through this hook; entry data is
// read by the entry streams straight from the gzip reader.
ssize_t TgzRead(int handle, void* buf, size_t count)
{
    TarSource* source = Lookup(handle);
    if (!source) {
        errno = EBADF;
        return -1;
    }
    const long n = source->reader.Read(buf, count);
    if (n != T_BLOCKSIZE || count != T_BLOCKSIZE)
        return n;
    if (source->longBlocksLeft > 0) {
        --source->longBlocksLeft;
        return n;
    }
    // Offsets of the type flag and the size field in a 512-byte tar header.
    const char* header = static_cast<const char*>(buf);
    const char typeflag = header[156];
    if (typeflag == GNU_LONGNAME_TYPE || typeflag == GNU_LONGLINK_TYPE) {
        const int64_t size = ParseNumber(header + 124, 12);
        if (size < 0 || size > kMaxLongNameSize) {
            errno = EINVAL;
            return -1;
        }
        source->longBlocksLeft = (size + T_BLOCKSIZE - 1) / T_BLOCKSIZE;
        if (typeflag == GNU_LONGNAME_TYPE)
            source->longNameCap = static_cast<size_t>(source->longBlocksLeft) * T_BLOCKSIZE;
    }
    return n;
}

ssize_t TgzWrite(int /*handle*/, const void* /*buf*/, size_t /*count*/)
{
    errno = EBADF;
    return -1;
}

char PermissionLetter(unsigned mode, unsigned bit, char letter)
{
    return (mode & bit) ? letter : '-';
}

char ExecLetter(unsigned mode, unsigned execBit, unsigned specialBit, char set, char setNoExec)
{
    if (mode & specialBit)
        return (mode & execBit) ? set : setNoExec;
    return (mode & execBit) ? 'x' : '-';
}

std::string FieldText(const char* field, size_t len)
{
    return std::string(field, strnlen(field, len));
}

}  // namespace

// ---------------------------------------------------------------------------------------

tgz_archive_stream::tgz_archive_stream(tgz_archive* owner, const archive_entry& entry)
    : owner(owner), remaining(entry.size > 0 ? entry.size : 0)
{
}

int tgz_archive_stream::Read(void* buf, int n)
{
    if (n <= 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buf);
    int got = 0;
    while (got < n && remaining > 0) {
        if (blockPos < T_BLOCKSIZE) {
            int64_t take = T_BLOCKSIZE - blockPos;
            if (take > n - got)
                take = n - got;
            if (take > remaining)
                take = remaining;
            std::memcpy(out + got, block + blockPos, static_cast<size_t>(take));
            blockPos += static_cast<int>(take);
            remaining -= take;
            got += static_cast<int>(take);
            continue;
        }
        if (broken)
            break;
        const int64_t want = remaining < n - got ? remaining : n - got;
        if (want >= T_BLOCKSIZE) {
            // Whole blocks go straight to the caller; only the entry's last block, with the
            // tar padding after the data, passes through the block buffer.
            const size_t whole = static_cast<size_t>(want / T_BLOCKSIZE) * T_BLOCKSIZE;
            const long r = owner->ReadBlocks(out + got, whole);
            if (r > 0) {
                got += static_cast<int>(r);
                remaining -= r;
            }
            if (r < static_cast<long>(whole)) {
                broken = true;
                break;
            }
            continue;
        }
        const long r = owner->ReadBlocks(block, T_BLOCKSIZE);
        if (r < T_BLOCKSIZE) {
            broken = true;
            break;
        }
        blockPos = 0;
    }
    return got;
}

bool tgz_archive_stream::SkipRest()
{
    unsigned char scratch[16384];
    while (remaining > 0) {
        if (Read(scratch, sizeof scratch) == 0)
            break;
    }
    return remaining == 0;
}

// ---------------------------------------------------------------------------------------

tgz_archive::tgz_archive()
{
    type.openfunc = TgzOpen;
    type.closefunc = TgzClose;
    type.readfunc = TgzRead;
    type.writefunc = TgzWrite;
}

tgz_archive::~tgz_archive() { tgz_archive::Close(); }

int tgz_archive::OpenCount() { return tgz_open_count.load(); }

std::string tgz_archive::ModeText(unsigned mode)
{
    char type;
    switch (mode & S_IFMT) {
    case S_IFDIR: type = 'd'; break;
    case S_IFLNK: type = 'l'; break;
    case S_IFCHR: type = 'c'; break;
    case S_IFBLK: type = 'b'; break;
    case S_IFIFO: type = 'p'; break;
    case S_IFSOCK: type = 's'; break;
    case S_IFREG: type = '-'; break;
    default: type = '?'; break;
    }
    std::string text(1, type);
    text += PermissionLetter(mode, S_IRUSR, 'r');
    text += PermissionLetter(mode, S_IWUSR, 'w');
    text += ExecLetter(mode, S_IXUSR, S_ISUID, 's', 'S');
    text += PermissionLetter(mode, S_IRGRP, 'r');
    text += PermissionLetter(mode, S_IWGRP, 'w');
    text += ExecLetter(mode, S_IXGRP, S_ISGID, 's', 'S');
    text += PermissionLetter(mode, S_IROTH, 'r');
    text += PermissionLetter(mode, S_IWOTH, 'w');
    text += ExecLetter(mode, S_IXOTH, S_ISVTX, 't', 'T');
    text += ' ';
    return text;
}

bool tgz_archive::OpenSection(const char* path, int position, int size)
{
    if (!path || position < 0 || size < 0)
        return false;
    int expected = 0;
    if (!tgz_open_count.compare_exchange_strong(expected, 1))
        return false;
    ResetRefused();
    damaged = false;
    auto* source = new TarSource;
    int opened = -1;
    if (source->reader.Open(path, position, size))
        opened = Register(source);
    if (opened < 0) {
        delete source;
        tgz_open_count.store(0);
        return false;
    }
    pendingHandle = opened;
    if (tar_open(&tar, path, &type, O_RDONLY, 0644, 0) != 0) {
        pendingHandle = -1;
        TgzClose(opened);
        tar = nullptr;
        tgz_open_count.store(0);
        return false;
    }
    handle = tar_fd(tar);
    return true;
}

bool tgz_archive::Close()
{
    delete stream;
    stream = nullptr;
    if (tar) {
        std::free(tar->th_buf.gnu_longname);
        std::free(tar->th_buf.gnu_longlink);
        tar->th_buf.gnu_longname = nullptr;
        tar->th_buf.gnu_longlink = nullptr;
        tar_close(tar);
        tar = nullptr;
        handle = -1;
        tgz_open_count.store(0);
    }
    return true;
}

long tgz_archive::ReadBlocks(void* buf, size_t count)
{
    TarSource* source = Lookup(handle);
    if (!source)
        return 0;
    const long n = source->reader.Read(buf, count);
    if (n < static_cast<long>(count)) {
        if (!damaged)
            Log("Archive data cut short" +
                (source->reader.Failed() ? " (" + source->reader.GetError() + ")" : std::string()) + "\n");
        damaged = true;
    }
    return n < 0 ? 0 : n;
}

bool tgz_archive::ReadHeader()
{
    TarSource* source = Lookup(handle);
    if (!source)
        return false;
    source->longBlocksLeft = 0;
    source->longNameCap = 0;
    const int rc = th_read(tar);
    if (rc == 0)
        return true;
    if (rc != 1 || source->reader.Failed()) {
        damaged = true;
        Log("Archive header damaged" +
            (source->reader.Failed() ? " (" + source->reader.GetError() + ")" : std::string()) + "\n");
    }
    return false;
}

bool tgz_archive::NextEntry(archive_entry* out)
{
    if (!tar || !out || damaged)
        return false;
    // Whatever the caller left unread of the previous entry comes off first, so the next
    // read starts on a header.
    if (stream) {
        const bool whole = stream->SkipRest();
        delete stream;
        stream = nullptr;
        if (!whole)
            return false;
    }
    for (;;) {
        if (!ReadHeader())
            return false;
        const tar_header& h = tar->th_buf;

        std::string name;
        if (h.gnu_longname) {
            TarSource* source = Lookup(handle);
            const size_t cap = source ? source->longNameCap : 0;
            name.assign(h.gnu_longname, strnlen(h.gnu_longname, cap));
        } else {
            const std::string base = FieldText(h.name, sizeof h.name);
            const std::string prefix = FieldText(h.prefix, sizeof h.prefix);
            // The old GNU format keeps other fields where ustar has its prefix.
            const bool gnuHeader = std::memcmp(h.magic, "ustar  ", 7) == 0;
            name = (!prefix.empty() && !gnuHeader) ? prefix + "/" + base : base;
        }
        std::free(tar->th_buf.gnu_longname);
        std::free(tar->th_buf.gnu_longlink);
        tar->th_buf.gnu_longname = nullptr;
        tar->th_buf.gnu_longlink = nullptr;

        const int64_t size = ParseNumber(h.size, sizeof h.size);
        if (size < 0 || size > INT32_MAX) {
            damaged = true;
            Log("Archive entry too large: " + name + "\n");
            return false;
        }

        unsigned mode = static_cast<unsigned>(ParseNumber(h.mode, sizeof h.mode)) & 07777;
        switch (h.typeflag) {
        case DIRTYPE: mode |= S_IFDIR; break;
        case SYMTYPE: mode |= S_IFLNK; break;
        case CHRTYPE: mode |= S_IFCHR; break;
        case BLKTYPE: mode |= S_IFBLK; break;
        case FIFOTYPE: mode |= S_IFIFO; break;
        default:
            mode |= (!name.empty() && name.back() == '/') ? S_IFDIR : S_IFREG;
            break;
        }
        if ((mode & S_IFMT) == S_IFDIR && !name.empty() && name.back() != '/')
            name += '/';

        archive_entry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.size = static_cast<int32_t>(size);
        auto* s = new tgz_archive_stream(this, entry);

        // Extended headers describe the entry after them; they are no files of their own.
        const bool metadata = h.typeflag == 'x' || h.typeflag == 'g' || h.typeflag == 'V';
        const bool acceptable = !metadata && IsAcceptableName(name);
        if (!acceptable) {
            if (!metadata)
                NoteRefused(name);
            const bool whole = s->SkipRest();
            delete s;
            if (!whole)
                return false;
            continue;
        }

        std::memcpy(entry.name, name.data(), name.size());
        const std::string modeText = ModeText(mode);
        std::memcpy(entry.mode, modeText.data(), modeText.size());
        std::snprintf(entry.octalMode, sizeof entry.octalMode, "%o", mode & 0777);
        delete s;
        *out = entry;
        stream = new tgz_archive_stream(this, entry);
        return true;
    }
}

bool tgz_archive::SkipEntry(const archive_entry& /*entry*/)
{
    // Only what remains of the current entry: a partial read before stays counted.
    return stream ? stream->SkipRest() : true;
}

archive_stream* tgz_archive::GetEntryStream() { return stream; }
