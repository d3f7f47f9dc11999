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
#include <utility>

namespace {

// One tar.gz reader at a time in the process: libtar's open hook gets nothing but the path,
// so the reader being opened is handed to it through process-wide state.
std::atomic<int> tgz_open_count{0};

// GNU long names and links, and pax extended headers, are read by the read hook itself and
// never reach libtar: libtar would allocate whatever size such a header states (parsed with a
// scanf that runs past the size field), and its long name need not hold a NUL. These caps are
// far above any real name or header; past them the archive is damaged.
constexpr int64_t kMaxLongNameSize = 65536;
constexpr int64_t kMaxPaxHeaderSize = 1 << 20;

// Offsets in a 512-byte tar header.
constexpr size_t kSizeField = 124;
constexpr size_t kChecksumField = 148;
constexpr size_t kTypeField = 156;

// What a pax extended header ('x' for the next entry, 'g' for every later one) says.
struct PaxValues {
    bool hasPath = false;
    bool hasLinkPath = false;
    bool hasSize = false;
    std::string path;
    std::string linkPath;
    int64_t size = 0;
};

// What libtar's hooks read from. libtar keeps the descriptor as an int, so the hooks get
// a small number that names a slot here.
struct TarSource {
    CGzipReader reader;
    // Set by the headers that came before the current entry's own header.
    bool hasLongName = false;
    bool hasLongLink = false;
    std::string longName;
    std::string longLink;
    PaxValues local;
    PaxValues global;
    // Why the hook refused a header (libtar only sees a failed read).
    std::string problem;

    // Forgets what described the previous entry; global pax values stay.
    void StartHeader()
    {
        hasLongName = hasLongLink = false;
        longName.clear();
        longLink.clear();
        local = PaxValues{};
        problem.clear();
    }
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
// tar writes for big values. Never reads past the field. -1 when the field holds a
// negative base-256 value.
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

// Whether a numeric field of a tar header holds a number as tar writers write one: the base-256
// form, or octal digits after optional leading blanks, ended by a blank or a NUL with nothing
// but blanks and NULs after it. A field with no digit at all is a number (0) only where empty
// is allowed. A tab, a letter or a digit 8 is damage: read leniently, a size that starts with a
// tab gives 0, and the entry's data is then taken for headers.
bool IsNumberField(const char* field, size_t len, bool emptyAllowed)
{
    const auto* p = reinterpret_cast<const unsigned char*>(field);
    if (len > 0 && (p[0] & 0x80))
        return true;
    size_t i = 0;
    while (i < len && p[i] == ' ')
        ++i;
    const size_t digits = i;
    while (i < len && p[i] >= '0' && p[i] <= '7')
        ++i;
    if (i == digits && !emptyAllowed)
        return false;
    for (; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    return true;
}

// Offsets and lengths of the numeric fields of a tar header other than the size and checksum.
constexpr std::pair<size_t, size_t> kOtherNumberFields[] = {{100, 8}, {108, 8}, {116, 8}, {136, 12}};

// Why a header block is not one a tar writer wrote, or "" for a sound one. Every header the
// walk meets passes here, so damage to any of them is found where it is, not taken for the end
// of the archive.
std::string HeaderProblem(const char* header)
{
    if (header[0] == '\0')
        return "a header without a name";  // libtar would take it for the end marker
    if (!IsNumberField(header + kChecksumField, 8, false))
        return "a header whose checksum field is not a number";
    if (!IsNumberField(header + kSizeField, 12, false))
        return "a header whose size field is not a number";
    for (auto [offset, length] : kOtherNumberFields)
        if (!IsNumberField(header + offset, length, true))
            return "a header with a numeric field that is not a number";
    return std::string();
}

bool IsZeroBlock(const char* block)
{
    // A header's first bytes are its name: a zero there is nearly always a zero block.
    return block[0] == '\0' && std::memcmp(block, block + 1, T_BLOCKSIZE - 1) == 0;
}

// The header checksum as libtar checks it: the sum of the header's bytes with the checksum
// field counted as blanks, taken unsigned or (as some old writers did) signed.
bool ChecksumMatches(const char* header)
{
    const int64_t stored = ParseNumber(header + kChecksumField, 8);
    // One plain loop over the block (which the compiler vectorises), then the checksum field
    // taken out again and counted as blanks. The signed sum counts each byte of 0x80 and above
    // 256 lower.
    const auto* bytes = reinterpret_cast<const unsigned char*>(header);
    uint32_t sum = 0;
    uint32_t high = 0;
    for (size_t i = 0; i < T_BLOCKSIZE; ++i) {
        sum += bytes[i];
        high += bytes[i] >> 7;
    }
    for (size_t i = kChecksumField; i < kChecksumField + 8; ++i) {
        sum -= bytes[i];
        high -= bytes[i] >> 7;
    }
    sum += 8 * ' ';
    const int64_t sumUnsigned = sum;
    const int64_t sumSigned = sumUnsigned - 256 * static_cast<int64_t>(high);
    return stored == sumUnsigned || stored == sumSigned;
}

bool IsExtensionHeader(char type)
{
    return type == GNU_LONGNAME_TYPE || type == GNU_LONGLINK_TYPE || type == 'x' || type == 'g';
}

// The records of a pax extended header: "<length> <key>=<value>\n", the length counting the
// whole record. Only path, linkpath and size matter here; an empty value takes a keyword
// back. False when a record is malformed.
bool ParsePax(const std::string& data, PaxValues* values)
{
    size_t pos = 0;
    while (pos < data.size()) {
        // Some writers pad the header's data with NULs.
        if (data[pos] == '\0')
            break;
        size_t p = pos;
        size_t length = 0;
        while (p < data.size() && data[p] >= '0' && data[p] <= '9') {
            length = length * 10 + static_cast<size_t>(data[p] - '0');
            if (length > data.size())
                return false;
            ++p;
        }
        if (p == pos || p >= data.size() || data[p] != ' ' || length < p - pos + 3 || length > data.size() - pos)
            return false;
        const size_t end = pos + length;
        if (data[end - 1] != '\n')
            return false;
        const std::string record = data.substr(p + 1, end - 1 - (p + 1));
        const size_t eq = record.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1);
        if (key == "path") {
            values->hasPath = !value.empty();
            values->path = value;
        } else if (key == "linkpath") {
            values->hasLinkPath = !value.empty();
            values->linkPath = value;
        } else if (key == "size") {
            if (value.empty()) {
                values->hasSize = false;
            } else {
                int64_t size = 0;
                for (char c : value) {
                    if (c < '0' || c > '9' || size > (INT64_MAX - 9) / 10)
                        return false;
                    size = size * 10 + (c - '0');
                }
                values->hasSize = true;
                values->size = size;
            }
        }
        pos = end;
    }
    return true;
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

// Takes in one extension header (its block is in header) with its data.
bool ReadExtension(TarSource* source, const char* header)
{
    const char type = header[kTypeField];
    const bool gnu = type == GNU_LONGNAME_TYPE || type == GNU_LONGLINK_TYPE;
    const int64_t size = ParseNumber(header + kSizeField, 12);
    if (size < 0 || size > (gnu ? kMaxLongNameSize : kMaxPaxHeaderSize)) {
        source->problem = gnu ? "a long name of " + std::to_string(size) + " bytes"
                              : "an extended header of " + std::to_string(size) + " bytes";
        return false;
    }
    std::string data(static_cast<size_t>((size + T_BLOCKSIZE - 1) / T_BLOCKSIZE * T_BLOCKSIZE), '\0');
    if (!data.empty() && source->reader.Read(data.data(), data.size()) != static_cast<long>(data.size())) {
        source->problem = "data cut short in an extended header";
        return false;
    }
    data.resize(static_cast<size_t>(size));
    switch (type) {
    case GNU_LONGNAME_TYPE:
        source->hasLongName = true;
        source->longName = data.substr(0, data.find('\0'));
        return true;
    case GNU_LONGLINK_TYPE:
        source->hasLongLink = true;
        source->longLink = data.substr(0, data.find('\0'));
        return true;
    default:
        if (!ParsePax(data, type == 'x' ? &source->local : &source->global)) {
            source->problem = "a malformed extended header";
            return false;
        }
        return true;
    }
}

// libtar reads only headers through this hook; entry data is read by the entry streams
// straight from the gzip reader. Extension headers are taken in here and the header after
// them handed on, so libtar sees only the entries' own headers.
ssize_t TgzRead(int handle, void* buf, size_t count)
{
    TarSource* source = Lookup(handle);
    if (!source) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const long n = source->reader.Read(buf, count);
        if (n != T_BLOCKSIZE || count != T_BLOCKSIZE)
            return n;
        const char* header = static_cast<const char*>(buf);
        // Zero blocks are the end marker, which libtar counts.
        if (IsZeroBlock(header))
            return n;
        std::string problem = HeaderProblem(header);
        if (problem.empty() && !ChecksumMatches(header))
            problem = "a header whose checksum does not match";
        if (!problem.empty()) {
            source->problem = problem;
            errno = EINVAL;
            return -1;
        }
        if (!IsExtensionHeader(header[kTypeField]))
            return n;
        if (!ReadExtension(source, header)) {
            errno = EINVAL;
            return -1;
        }
    }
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
    ResetWalk();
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
    ended = false;
    return true;
}

bool tgz_archive::Close()
{
    delete stream;
    stream = nullptr;
    if (tar) {
        // Never allocated: extension headers do not reach libtar.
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

namespace {

std::string ReaderError(const CGzipReader& reader)
{
    return reader.Failed() ? " (" + reader.GetError() + ")" : std::string();
}

}  // namespace

long tgz_archive::ReadBlocks(void* buf, size_t count)
{
    TarSource* source = Lookup(handle);
    if (!source)
        return 0;
    const long n = source->reader.Read(buf, count);
    if (n < static_cast<long>(count))
        NoteDamage("data cut short" + ReaderError(source->reader));
    return n < 0 ? 0 : n;
}

bool tgz_archive::ReadHeader()
{
    TarSource* source = Lookup(handle);
    if (!source)
        return false;
    source->StartHeader();
    const int rc = th_read(tar);
    if (rc == 0)
        return true;
    ended = true;
    if (rc != 1 || source->reader.Failed()) {
        NoteDamage(!source->problem.empty() ? source->problem
                                            : "bad header" + ReaderError(source->reader));
        return false;
    }
    // The end marker is not the end of the data: the gzip members go on to their CRC-32 and
    // length, and damage anywhere in them (one flipped bit in the last entry, say) shows only
    // there.
    char scratch[16384];
    while (source->reader.Read(scratch, sizeof scratch) > 0) {
    }
    if (source->reader.Failed())
        NoteDamage("after the last entry" + ReaderError(source->reader));
    return false;
}

namespace {

// What a tar entry is, from its type flag. Hard and symbolic links, devices, FIFOs, sparse
// and multi-volume parts and types unknown here cannot be installed as files.
enum class TarKind { File, Folder, Label, Other };

TarKind KindOf(char typeflag, const std::string& name)
{
    switch (typeflag) {
    case REGTYPE:
    case AREGTYPE:
    case CONTTYPE:
        // Old writers marked folders with a trailing slash only.
        return !name.empty() && name.back() == '/' ? TarKind::Folder : TarKind::File;
    case DIRTYPE:
        return TarKind::Folder;
    case 'V':  // a volume label: describes the archive, no entry of its own
        return TarKind::Label;
    default:
        return TarKind::Other;
    }
}

std::string KindText(char typeflag)
{
    switch (typeflag) {
    case LNKTYPE: return "a hard link";
    case SYMTYPE: return "a symbolic link";
    case CHRTYPE: return "a character device";
    case BLKTYPE: return "a block device";
    case FIFOTYPE: return "a FIFO";
    default: {
        const unsigned char c = static_cast<unsigned char>(typeflag);
        char text[48];
        std::snprintf(text, sizeof text, (c >= 0x20 && c < 0x7f) ? "an entry of type '%c'" : "an entry of type %d",
                      c);
        return text;
    }
    }
}

}  // namespace

bool tgz_archive::NextEntry(archive_entry* out)
{
    if (!tar || !out || Damaged() || ended)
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
        TarSource* source = Lookup(handle);
        if (!source)
            return false;

        // A pax path comes first (the next entry's, then the global one), then a GNU long
        // name, then the ustar prefix and name.
        std::string name;
        if (source->local.hasPath) {
            name = source->local.path;
        } else if (source->global.hasPath) {
            name = source->global.path;
        } else if (source->hasLongName) {
            name = source->longName;
        } else {
            const std::string base = FieldText(h.name, sizeof h.name);
            const std::string prefix = FieldText(h.prefix, sizeof h.prefix);
            // The old GNU format keeps other fields where ustar has its prefix.
            const bool gnuHeader = std::memcmp(h.magic, "ustar  ", 7) == 0;
            name = (!prefix.empty() && !gnuHeader) ? prefix + "/" + base : base;
        }

        const int64_t size = source->local.hasSize    ? source->local.size
                             : source->global.hasSize ? source->global.size
                                                      : ParseNumber(h.size, sizeof h.size);
        if (size < 0) {
            NoteDamage("entry of a negative size: " + name);
            return false;
        }
        if (!CountEntryBytes(static_cast<uint64_t>(size), name))
            return false;

        const TarKind kind = KindOf(h.typeflag, name);
        unsigned mode = static_cast<unsigned>(ParseNumber(h.mode, sizeof h.mode)) & 07777;
        mode |= kind == TarKind::Folder ? S_IFDIR : S_IFREG;
        if (kind == TarKind::Folder && !name.empty() && name.back() != '/')
            name += '/';

        archive_entry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.size = static_cast<int32_t>(size);
        auto* s = new tgz_archive_stream(this, entry);

        const bool acceptable = kind != TarKind::Label && IsAcceptableName(name);
        if (!acceptable && kind != TarKind::Label)
            NoteRefused(name);
        if (acceptable && kind == TarKind::Other) {
            // Installed as an empty file it would pass for what it is not; installed as what
            // it is it could point anywhere.
            const std::string link = source->local.hasLinkPath    ? source->local.linkPath
                                     : source->global.hasLinkPath ? source->global.linkPath
                                     : source->hasLongLink        ? source->longLink
                                                                  : FieldText(h.linkname, sizeof h.linkname);
            std::string what = name + " is " + KindText(h.typeflag);
            if ((h.typeflag == LNKTYPE || h.typeflag == SYMTYPE) && !link.empty())
                what += " to " + link;
            NoteUnsupported(what);
        }
        if (!acceptable || kind == TarKind::Other) {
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
