#include "package/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/FileIo.h"

namespace {

// One zip reader at a time in the process: zziplib's hooks carry no context of their own,
// so the range they confine it to is process-wide and belongs to the open reader.
std::atomic<int> zip_open_count{0};
int64_t zip_region_offset = 0;
int64_t zip_region_length = 0;

int ZipOpen(zzip_char_t* name, int flags, ...)
{
    return ::open(name, flags | O_CLOEXEC);
}

int ZipClose(int fd) { return ::close(fd); }

// Reads stop at the end of the range, so a damaged directory that points past it can
// never make zziplib read the bytes that follow the section.
zzip_ssize_t ZipRead(int fd, void* buf, zzip_size_t len)
{
    const off_t cur = ::lseek(fd, 0, SEEK_CUR);
    if (cur < 0)
        return -1;
    const int64_t rangeEnd = zip_region_offset + zip_region_length;
    if (cur >= rangeEnd || cur < zip_region_offset)
        return 0;
    const int64_t left = rangeEnd - cur;
    if (static_cast<int64_t>(len) > left)
        len = static_cast<zzip_size_t>(left);
    ssize_t n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

// zziplib sees the range as the whole file: offsets in and out are relative to its start.
zzip_off_t ZipSeek(int fd, zzip_off_t offset, int whence)
{
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = zip_region_offset + offset;
        break;
    case SEEK_END:
        target = zip_region_offset + zip_region_length + offset;
        break;
    case SEEK_CUR: {
        const off_t cur = ::lseek(fd, 0, SEEK_CUR);
        if (cur < 0)
            return -1;
        target = cur + offset;
        break;
    }
    default:
        errno = EINVAL;
        return -1;
    }
    if (target < zip_region_offset) {
        errno = EINVAL;
        return -1;
    }
    const off_t r = ::lseek(fd, target, SEEK_SET);
    if (r < 0)
        return -1;
    return r - zip_region_offset;
}

zzip_off_t ZipFileSize(int /*fd*/) { return zip_region_length; }

// No other names are tried when the path does not open (zziplib would add ".zip").
zzip_strings_t kNoExtensions[] = {nullptr};

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }
uint64_t Get64(const unsigned char* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// Reads n bytes at offset (from the range start) of the range; false when they are not all
// there, inside the range.
bool ReadRange(int fd, int64_t offset, size_t n, std::string* out)
{
    if (offset < 0 || offset > zip_region_length || n > static_cast<uint64_t>(zip_region_length - offset))
        return false;
    out->assign(n, '\0');
    return fileio::ReadAt(fd, out->data(), n, zip_region_offset + offset);
}

constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kDirectoryRecord = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kDirectoryRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kZip64Extra = 1;
// General-purpose flag bit 3: the CRC-32 and sizes follow the data, in a data descriptor.
constexpr uint32_t kFlagDataDescriptor = 0x0008;

// The zip64 extra field (id 1) of an extra block, or null; its length in *length.
const unsigned char* FindZip64Extra(const unsigned char* extra, size_t extraLen, size_t* length)
{
    for (size_t e = 0; e + 4 <= extraLen;) {
        const uint32_t id = Get16(extra + e);
        const size_t len = Get16(extra + e + 2);
        if (len > extraLen - e - 4)
            return nullptr;
        if (id == kZip64Extra) {
            *length = len;
            return extra + e + 4;
        }
        e += 4 + len;
    }
    return nullptr;
}

// Reads the central directory of the zip in the range: zziplib keeps the CRC-32 of each entry
// to itself and never checks it. False when the range holds no end record or its directory
// does not lie inside the range.
bool ReadCentralDirectory(int fd, std::vector<zip_directory_record>* out)
{
    const int64_t length = zip_region_length;
    if (length < static_cast<int64_t>(kEndRecordSize))
        return false;
    // The end record sits at the end, after a comment of at most 65535 bytes.
    const int64_t tailSize = std::min<int64_t>(length, kEndRecordSize + 65535);
    std::string tail;
    if (!ReadRange(fd, length - tailSize, static_cast<size_t>(tailSize), &tail))
        return false;
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    int64_t at = -1;
    for (int64_t i = tailSize - static_cast<int64_t>(kEndRecordSize); i >= 0; --i) {
        if (Get32(t + i) == kEndRecord && Get16(t + i + 20) <= tailSize - i - static_cast<int64_t>(kEndRecordSize)) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    const uint64_t dirSize = Get32(t + at + 12);
    const uint64_t dirOffset = Get32(t + at + 16);
    const int64_t endOffset = length - tailSize + at;
    if (dirOffset > static_cast<uint64_t>(endOffset) || dirSize > static_cast<uint64_t>(endOffset) - dirOffset)
        return false;
    std::string dir;
    if (!ReadRange(fd, static_cast<int64_t>(dirOffset), static_cast<size_t>(dirSize), &dir))
        return false;
    const auto* d = reinterpret_cast<const unsigned char*>(dir.data());
    size_t pos = 0;
    while (pos + kDirectoryRecordSize <= dir.size() && Get32(d + pos) == kDirectoryRecord) {
        const size_t nameLen = Get16(d + pos + 28);
        const size_t extraLen = Get16(d + pos + 30);
        const size_t commentLen = Get16(d + pos + 32);
        const size_t recordLen = kDirectoryRecordSize + nameLen + extraLen + commentLen;
        if (recordLen > dir.size() - pos)
            break;
        zip_directory_record record;
        record.method = Get16(d + pos + 10);
        record.crc = Get32(d + pos + 16);
        record.packedSize = Get32(d + pos + 20);
        record.size = Get32(d + pos + 24);
        record.localOffset = Get32(d + pos + 42);
        record.name.assign(dir, pos + kDirectoryRecordSize, nameLen);
        // Made on Unix (the high byte of "version made by" is 3): the upper half of the
        // external attributes holds the file mode.
        const unsigned host = Get16(d + pos + 4) >> 8;
        if (host == 3)
            record.unixMode = Get32(d + pos + 38) >> 16;
        // FAT, HPFS, NTFS and VFAT hosts write "\\" between folders; on every other host it is
        // a character of the name, as it is on this system.
        record.dosNames = host == 0 || host == 6 || host == 10 || host == 14;
        // Sizes and the local header's offset that do not fit 32 bits stand in the zip64 extra
        // field, in this order, each only when its 32-bit field is all ones.
        size_t len = 0;
        if (const unsigned char* z = FindZip64Extra(d + pos + kDirectoryRecordSize + nameLen, extraLen, &len)) {
            size_t f = 0;
            for (uint64_t* field : {&record.size, &record.packedSize, &record.localOffset}) {
                if (*field != 0xffffffffu)
                    continue;
                if (f + 8 > len)
                    break;
                *field = Get64(z + f);
                f += 8;
            }
        }
        out->push_back(std::move(record));
        pos += recordLen;
    }
    return true;
}

}  // namespace

zip_archive_stream::zip_archive_stream(zip_archive* owner, ZZIP_FILE* file, const zip_directory_record& record)
    : owner(owner), file(file), expectedCrc(record.crc), expectedSize(record.size), name(record.name)
{
}

zip_archive_stream::~zip_archive_stream()
{
    if (file)
        zzip_file_close(file);
}

int zip_archive_stream::Read(void* buf, int n)
{
    if (!file || n <= 0 || finished)
        return 0;
    int got = 0;
    auto* out = static_cast<char*>(buf);
    const uint64_t left = expectedSize - delivered;
    const int want = left < static_cast<uint64_t>(n) ? static_cast<int>(left) : n;
    while (got < want) {
        const zzip_ssize_t r = zzip_file_read(file, out + got, static_cast<zzip_size_t>(want - got));
        if (r <= 0)
            break;
        got += static_cast<int>(r);
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(got));
    delivered += static_cast<uint64_t>(got);
    if (got < want || delivered == expectedSize) {
        // The entry's data has ended: it must be all there and match its directory record.
        // The last piece of a mismatching entry is held back, so the entry reads short and no
        // caller takes it for whole.
        finished = true;
        if (delivered != expectedSize) {
            sound = false;
            owner->NoteDamage("entry " + name + " cut short");
        } else if (crc != expectedCrc) {
            sound = false;
            owner->NoteDamage("entry " + name + " does not match its CRC-32");
            return 0;
        }
    }
    return got;
}

bool zip_archive_stream::SkipRest()
{
    char scratch[16384];
    while (Read(scratch, sizeof scratch) > 0) {
    }
    return sound && delivered == expectedSize;
}

zip_archive::zip_archive()
{
    io.fd.open = ZipOpen;
    io.fd.close = ZipClose;
    io.fd.read = ZipRead;
    io.fd.seeks = ZipSeek;
    io.fd.filesize = ZipFileSize;
    io.fd.sys = 1;
    io.fd.type = 0;
    io.fd.write = nullptr;
}

zip_archive::~zip_archive() { zip_archive::Close(); }

int zip_archive::OpenCount() { return zip_open_count.load(); }

bool zip_archive::LocalHeaderAgrees(const DirectoryRecord& record, std::string* problem) const
{
    const std::string entry = "entry " + record.name;
    if (record.localOffset > static_cast<uint64_t>(zip_region_length)) {
        *problem = entry + ": its local header lies outside the archive";
        return false;
    }
    const auto at = static_cast<int64_t>(record.localOffset);
    std::string header;
    if (!ReadRange(fd, at, kLocalHeaderSize, &header) ||
        Get32(reinterpret_cast<const unsigned char*>(header.data())) != kLocalHeader) {
        *problem = entry + ": its local header cannot be read";
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const uint32_t flags = Get16(h + 6);
    const uint32_t method = Get16(h + 8);
    const uint32_t crc = Get32(h + 14);
    uint64_t packedSize = Get32(h + 18);
    uint64_t size = Get32(h + 22);
    const size_t nameLen = Get16(h + 26);
    const size_t extraLen = Get16(h + 28);
    std::string tail;
    if (!ReadRange(fd, at + static_cast<int64_t>(kLocalHeaderSize), nameLen + extraLen, &tail)) {
        *problem = entry + ": its local header cannot be read";
        return false;
    }
    // zziplib opens an entry by the name in the central directory and takes only the local
    // header's lengths from it: a name that differs there would be installed under a name
    // the archive was not made with.
    if (tail.compare(0, nameLen, record.name) != 0) {
        *problem = entry + ": its local header names it " + tail.substr(0, nameLen);
        return false;
    }
    if (method != record.method) {
        *problem = entry + ": its local header gives the compression method " + std::to_string(method) +
                   ", the central directory " + std::to_string(record.method);
        return false;
    }
    // A size whose 32-bit field is all ones stands in the local zip64 field, which holds both
    // sizes, the uncompressed first (a shorter field only those that are all ones, in order).
    size_t len = 0;
    if (const unsigned char* z =
            FindZip64Extra(reinterpret_cast<const unsigned char*>(tail.data()) + nameLen, extraLen, &len)) {
        const bool sizeInField = size == 0xffffffffu;
        if (sizeInField && len >= 8)
            size = Get64(z);
        const size_t packedAt = len >= 16 || sizeInField ? 8 : 0;
        if (packedSize == 0xffffffffu && packedAt + 8 <= len)
            packedSize = Get64(z + packedAt);
    }
    if (!(flags & kFlagDataDescriptor)) {
        const char* differs = crc != record.crc                 ? "CRC-32"
                              : packedSize != record.packedSize ? "compressed size"
                              : size != record.size             ? "size"
                                                                : nullptr;
        if (differs) {
            *problem = entry + ": its local header gives another " + differs + " than the central directory";
            return false;
        }
        return true;
    }
    // Written as a stream: the local fields may be zero (the values follow the data), but any
    // value given must be the central directory's.
    if ((crc != 0 && crc != record.crc) || (packedSize != 0 && packedSize != record.packedSize) ||
        (size != 0 && size != record.size)) {
        *problem = entry + ": its local header gives other values than the central directory";
        return false;
    }
    // The data descriptor after the data: its signature is optional, and its sizes are 8 bytes
    // each in a zip64 archive. Any of these forms that carries the directory's values agrees.
    const int64_t descriptorAt = at + static_cast<int64_t>(kLocalHeaderSize + nameLen + extraLen);
    if (record.packedSize > static_cast<uint64_t>(zip_region_length - descriptorAt)) {
        *problem = entry + ": its data runs past the end of the archive";
        return false;
    }
    const int64_t descriptorStart = descriptorAt + static_cast<int64_t>(record.packedSize);
    const int64_t left = zip_region_length - descriptorStart;
    std::string descriptor;
    if (!ReadRange(fd, descriptorStart, static_cast<size_t>(std::min<int64_t>(left, 24)), &descriptor)) {
        *problem = entry + ": its data descriptor cannot be read";
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(descriptor.data());
    for (const size_t start : {size_t{0}, size_t{4}}) {
        if (start == 4 && (descriptor.size() < 4 || Get32(p) != kDataDescriptor))
            continue;
        for (const size_t width : {size_t{4}, size_t{8}}) {
            if (descriptor.size() < start + 4 + 2 * width)
                continue;
            const unsigned char* q = p + start;
            const uint64_t dPacked = width == 4 ? Get32(q + 4) : Get64(q + 4);
            const uint64_t dSize = width == 4 ? Get32(q + 4 + width) : Get64(q + 4 + width);
            if (Get32(q) == record.crc && dPacked == record.packedSize && dSize == record.size)
                return true;
        }
    }
    *problem = entry + ": its data descriptor does not match the central directory";
    return false;
}

bool zip_archive::OpenSection(const char* path, int position, int size)
{
    if (!path || position < 0 || size < 0)
        return false;
    int expected = 0;
    if (!zip_open_count.compare_exchange_strong(expected, 1))
        return false;
    ResetWalk();
    zip_region_offset = position;
    zip_region_length = size;
    directory.clear();
    nextRecord = 0;
    ended = false;
    zzip_error_t err = ZZIP_NO_ERROR;
    dir = zzip_dir_open_ext_io(path, &err, kNoExtensions, &io);
    openError = dir ? 0 : static_cast<int>(err);
    if (dir) {
        // zziplib has read the directory through the hooks; this reads it again for what
        // zziplib does not check. A directory zziplib took but this cannot read is no sound
        // zip. The file stays open for the local headers.
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !ReadCentralDirectory(fd, &directory)) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
            zzip_dir_close(dir);
            dir = nullptr;
            openError = ZZIP_CORRUPTED;
        }
    }
    if (!dir) {
        zip_open_count.store(0);
        return false;
    }
    return true;
}

bool zip_archive::Close()
{
    delete stream;
    stream = nullptr;
    if (dir) {
        zzip_dir_close(dir);
        dir = nullptr;
        ::close(fd);
        fd = -1;
        zip_open_count.store(0);
    }
    return true;
}

const zip_archive::DirectoryRecord* zip_archive::TakeRecord(const std::string& name)
{
    // zziplib hands the entries out in directory order; a name out of step is looked up.
    size_t at = nextRecord;
    if (at >= directory.size() || directory[at].used || directory[at].name != name) {
        at = 0;
        while (at < directory.size() && (directory[at].used || directory[at].name != name))
            ++at;
        if (at >= directory.size())
            return nullptr;
    }
    directory[at].used = true;
    nextRecord = at + 1;
    return &directory[at];
}

bool zip_archive::NextEntry(archive_entry* out)
{
    if (!dir || !out || ended || Damaged())
        return false;
    delete stream;
    stream = nullptr;
    for (;;) {
        ZZIP_DIRENT d;
        if (!zzip_dir_read(dir, &d)) {
            ended = true;
            // zziplib stops at a directory record it cannot read: every entry the directory
            // lists must have been handed out.
            size_t unread = 0;
            for (const DirectoryRecord& record : directory)
                unread += record.used ? 0 : 1;
            if (unread > 0)
                NoteDamage(std::to_string(unread) + " entries of the central directory cannot be read");
            return false;
        }
        // The name is kept whole: two long names that share a beginning stay apart.
        const std::string name = d.d_name ? d.d_name : "";
        const DirectoryRecord* record = TakeRecord(name);
        if (!record) {
            NoteDamage("entry " + name + " is not in the central directory");
            return false;
        }
        std::string problem;
        if (!LocalHeaderAgrees(*record, &problem)) {
            NoteDamage(problem);
            return false;
        }
        std::string shownName = name;
        if (record->dosNames)
            std::replace(shownName.begin(), shownName.end(), '\\', '/');
        if (!IsAcceptableName(shownName)) {
            NoteRefused(shownName);
            continue;
        }
        const uint32_t type = record->unixMode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            // zip -y stores a symbolic link as an entry whose data is the link's target.
            NoteUnsupported(name + (type == S_IFLNK ? " is a symbolic link" : " is no file nor folder"));
            continue;
        }
        if (!CountEntryBytes(record->size, name))
            return false;
        ZZIP_FILE* file = zzip_file_open(dir, d.d_name, O_RDONLY);
        if (!file) {
            // An unknown compression method or an encrypted entry: its data cannot be had.
            NoteDamage("entry " + name + " cannot be read (compression method " + std::to_string(d.d_compr) + ")");
            return false;
        }
        std::memset(out, 0, sizeof *out);
        std::memcpy(out->name, shownName.data(), shownName.size());
        out->size = static_cast<int32_t>(record->size);
        stream = new zip_archive_stream(this, file, *record);
        return true;
    }
}

bool zip_archive::SkipEntry(const archive_entry& /*entry*/)
{
    // Entries are opened by name, so unread data would need no consuming; it is read all the
    // same, since only its end shows whether it matches its CRC-32.
    return stream ? stream->SkipRest() : !Damaged();
}

archive_stream* zip_archive::GetEntryStream() { return stream; }
