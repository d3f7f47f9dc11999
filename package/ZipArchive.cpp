#include "package/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIo.h"

namespace {

// One zip reader at a time in the process, as for the tar.gz reader: the callers count on it.
std::atomic<int> zip_open_count{0};

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }
uint64_t Get64(const unsigned char* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kZip64EndLocator = 0x07064b50;
constexpr uint32_t kDirectoryRecord = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64EndLocatorSize = 20;
constexpr size_t kDirectoryRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kZip64Extra = 1;
// General-purpose flag bit 0: the entry is encrypted.
constexpr uint32_t kFlagEncrypted = 0x0001;
// General-purpose flag bit 3: the CRC-32 and sizes follow the data, in a data descriptor.
constexpr uint32_t kFlagDataDescriptor = 0x0008;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 8;
// What one read of the file fetches at least: many small entries (headers and data) per read.
constexpr size_t kWindow = 64 * 1024;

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

}  // namespace

// ---- zip_range_reader ---------------------------------------------------------------------

void zip_range_reader::Reset(int file, int64_t rangeBase, int64_t rangeLength)
{
    fd = file;
    base = rangeBase;
    length = rangeLength;
    bufferAt = 0;
    bufferLength = 0;
    bytesRead = 0;
}

bool zip_range_reader::Get(int64_t offset, size_t n, const unsigned char** out)
{
    if (fd < 0 || offset < 0 || offset > length || n > static_cast<uint64_t>(length - offset))
        return false;
    if (n == 0) {
        static const unsigned char kNothing = 0;
        *out = &kNothing;
        return true;
    }
    if (offset >= bufferAt && static_cast<uint64_t>(offset - bufferAt) + n <= bufferLength) {
        *out = buffer.data() + (offset - bufferAt);
        return true;
    }
    // The biggest request is a directory record (46 bytes and three fields of at most 65535),
    // so the buffer stays within a few hundred KiB whatever the archive says.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kWindow), static_cast<uint64_t>(length - offset)));
    if (buffer.size() < want)
        buffer.resize(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::pread(fd, buffer.data() + got, want - got, static_cast<off_t>(base + offset + static_cast<int64_t>(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    bytesRead += got;
    bufferAt = offset;
    bufferLength = got;
    if (got < n) {
        bufferLength = 0;
        return false;
    }
    *out = buffer.data();
    return true;
}

// ---- zip_archive_stream -------------------------------------------------------------------

zip_archive_stream::zip_archive_stream(zip_archive* owner, const zip_directory_record& record, int64_t dataStart)
    : owner(owner),
      expectedCrc(record.crc),
      expectedSize(record.size),
      packedSize(record.packedSize),
      deflated(record.method == kMethodDeflated),
      name(record.name),
      dataStart(dataStart)
{
    owner->inflater.next_in = nullptr;
    owner->inflater.avail_in = 0;
}

int zip_archive_stream::Fetch(unsigned char* out, int n)
{
    zip_range_reader& reader = owner->dataReader;
    if (!deflated) {
        int got = 0;
        while (got < n && consumed < packedSize) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>({static_cast<uint64_t>(n - got), packedSize - consumed, kWindow}));
            const unsigned char* p = nullptr;
            if (!reader.Get(dataStart + static_cast<int64_t>(consumed), chunk, &p))
                break;
            std::memcpy(out + got, p, chunk);
            consumed += chunk;
            got += static_cast<int>(chunk);
        }
        return got;
    }
    // The input points into the reader's buffer, which no one else reads through while this
    // entry is the current one.
    z_stream& zs = owner->inflater;
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(n);
    while (zs.avail_out > 0 && !inflateEnded) {
        if (zs.avail_in == 0) {
            if (consumed >= packedSize)
                break;  // the packed data is used up: the entry reads short
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(packedSize - consumed, kWindow));
            const unsigned char* p = nullptr;
            if (!reader.Get(dataStart + static_cast<int64_t>(consumed), chunk, &p)) {
                inflateEnded = true;
                break;
            }
            zs.next_in = const_cast<Bytef*>(p);
            zs.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR with input and room left cannot happen; it is taken as damage all the same
        // rather than looped on.
        if (rc == Z_STREAM_END || (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0)))
            inflateEnded = true;
    }
    return n - static_cast<int>(zs.avail_out);
}

int zip_archive_stream::Read(void* buf, int n)
{
    if (n <= 0 || finished)
        return 0;
    auto* out = static_cast<unsigned char*>(buf);
    const uint64_t left = expectedSize - delivered;
    const int want = left < static_cast<uint64_t>(n) ? static_cast<int>(left) : n;
    const int got = want > 0 ? Fetch(out, want) : 0;
    crc = crc32(crc, out, static_cast<uInt>(got));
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

// ---- zip_archive --------------------------------------------------------------------------

zip_archive::zip_archive() = default;

zip_archive::~zip_archive() { zip_archive::Close(); }

int zip_archive::OpenCount() { return zip_open_count.load(); }

bool zip_archive::ReadExact(int64_t offset, size_t n, unsigned char* out)
{
    if (offset < 0 || offset > regionLength || n > static_cast<uint64_t>(regionLength - offset))
        return false;
    tailBytesRead += n;
    return fileio::ReadAt(fd, out, n, regionOffset + offset);
}

bool zip_archive::FindDirectory()
{
    const int64_t length = regionLength;
    openError = kOpenNoEndRecord;
    if (length < static_cast<int64_t>(kEndRecordSize))
        return false;
    // The end record sits at the end, after a comment of at most 65535 bytes.
    const int64_t tailSize = std::min<int64_t>(length, kEndRecordSize + 65535);
    std::vector<unsigned char> tail(static_cast<size_t>(tailSize));
    if (!ReadExact(length - tailSize, tail.size(), tail.data()))
        return false;
    const unsigned char* t = tail.data();
    int64_t at = -1;
    for (int64_t i = tailSize - static_cast<int64_t>(kEndRecordSize); i >= 0; --i) {
        if (Get32(t + i) == kEndRecord && Get16(t + i + 20) <= tailSize - i - static_cast<int64_t>(kEndRecordSize)) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    openError = kOpenBadDirectory;
    const int64_t endOffset = length - tailSize + at;
    directoryEntries = Get16(t + at + 10);
    directorySize = Get32(t + at + 12);
    directoryOffset = Get32(t + at + 16);
    zip64End = false;
    // The directory must end before what follows it: the end record, or the zip64 end record.
    int64_t limit = endOffset;
    // More than 65535 entries (or a directory past 4 GiB) take the zip64 end record, which a
    // locator right before the end record points to.
    unsigned char locator[kZip64EndLocatorSize];
    if (endOffset >= static_cast<int64_t>(kZip64EndLocatorSize) &&
        ReadExact(endOffset - static_cast<int64_t>(kZip64EndLocatorSize), sizeof locator, locator) &&
        Get32(locator) == kZip64EndLocator) {
        const uint64_t recordAt = Get64(locator + 8);
        const auto latest = static_cast<uint64_t>(endOffset - static_cast<int64_t>(kZip64EndLocatorSize + kZip64EndRecordSize));
        if (endOffset < static_cast<int64_t>(kZip64EndLocatorSize + kZip64EndRecordSize) || recordAt > latest)
            return false;
        unsigned char record[kZip64EndRecordSize];
        if (!ReadExact(static_cast<int64_t>(recordAt), sizeof record, record) || Get32(record) != kZip64EndRecord)
            return false;
        directoryEntries = Get64(record + 32);
        directorySize = Get64(record + 40);
        directoryOffset = Get64(record + 48);
        zip64End = true;
        limit = static_cast<int64_t>(recordAt);
    }
    if (directoryOffset > static_cast<uint64_t>(limit) || directorySize > static_cast<uint64_t>(limit) - directoryOffset)
        return false;
    openError = kOpenSucceeded;
    return true;
}

bool zip_archive::ReadRecord(uint64_t* pos, DirectoryRecord* record)
{
    if (*pos >= directorySize || kDirectoryRecordSize > directorySize - *pos)
        return false;
    const auto at = static_cast<int64_t>(directoryOffset + *pos);
    const unsigned char* d = nullptr;
    if (!directoryReader.Get(at, kDirectoryRecordSize, &d) || Get32(d) != kDirectoryRecord)
        return false;
    ++recordReads;
    const size_t nameLen = Get16(d + 28);
    const size_t extraLen = Get16(d + 30);
    const size_t commentLen = Get16(d + 32);
    const uint64_t recordLen = kDirectoryRecordSize + nameLen + extraLen + commentLen;
    if (recordLen > directorySize - *pos)
        return false;
    if (record) {
        record->flags = Get16(d + 8);
        record->method = Get16(d + 10);
        record->crc = Get32(d + 16);
        record->packedSize = Get32(d + 20);
        record->size = Get32(d + 24);
        record->localOffset = Get32(d + 42);
        // Made on Unix (the high byte of "version made by" is 3): the upper half of the
        // external attributes holds the file mode.
        const unsigned host = Get16(d + 4) >> 8;
        record->unixMode = host == 3 ? Get32(d + 38) >> 16 : 0;
        // FAT, HPFS, NTFS and VFAT hosts write "\\" between folders; on every other host it is
        // a character of the name, as it is on this system.
        record->dosNames = host == 0 || host == 6 || host == 10 || host == 14;
        const unsigned char* v = nullptr;  // the name and the extra field; d is spent from here
        if (!directoryReader.Get(at + static_cast<int64_t>(kDirectoryRecordSize), nameLen + extraLen, &v))
            return false;
        record->name.assign(reinterpret_cast<const char*>(v), nameLen);
        // Sizes and the local header's offset that do not fit 32 bits stand in the zip64 extra
        // field, in this order, each only when its 32-bit field is all ones.
        size_t len = 0;
        if (const unsigned char* z = FindZip64Extra(v + nameLen, extraLen, &len)) {
            size_t f = 0;
            for (uint64_t* field : {&record->size, &record->packedSize, &record->localOffset}) {
                if (*field != 0xffffffffu)
                    continue;
                if (f + 8 > len)
                    break;
                *field = Get64(z + f);
                f += 8;
            }
        }
    }
    *pos += recordLen;
    return true;
}

bool zip_archive::LocalHeaderAgrees(const DirectoryRecord& record, int64_t* dataStart, std::string* problem)
{
    const std::string entry = "entry " + record.name;
    if (record.localOffset > static_cast<uint64_t>(regionLength)) {
        *problem = entry + ": its local header lies outside the archive";
        return false;
    }
    const auto at = static_cast<int64_t>(record.localOffset);
    const unsigned char* h = nullptr;
    if (!dataReader.Get(at, kLocalHeaderSize, &h) || Get32(h) != kLocalHeader) {
        *problem = entry + ": its local header cannot be read";
        return false;
    }
    const uint32_t flags = Get16(h + 6);
    const uint32_t method = Get16(h + 8);
    const uint32_t crc = Get32(h + 14);
    uint64_t packedSize = Get32(h + 18);
    uint64_t size = Get32(h + 22);
    const size_t nameLen = Get16(h + 26);
    const size_t extraLen = Get16(h + 28);
    const unsigned char* tail = nullptr;  // h is spent from here
    if (!dataReader.Get(at + static_cast<int64_t>(kLocalHeaderSize), nameLen + extraLen, &tail)) {
        *problem = entry + ": its local header cannot be read";
        return false;
    }
    // The entry is read from where its local header ends, by the name of its directory record:
    // a name that differs there would be installed under a name the archive was not made with.
    if (nameLen != record.name.size() || std::memcmp(tail, record.name.data(), nameLen) != 0) {
        *problem = entry + ": its local header names it " + std::string(reinterpret_cast<const char*>(tail), nameLen);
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
    if (const unsigned char* z = FindZip64Extra(tail + nameLen, extraLen, &len)) {
        const bool sizeInField = size == 0xffffffffu;
        if (sizeInField && len >= 8)
            size = Get64(z);
        const size_t packedAt = len >= 16 || sizeInField ? 8 : 0;
        if (packedSize == 0xffffffffu && packedAt + 8 <= len)
            packedSize = Get64(z + packedAt);
    }
    *dataStart = at + static_cast<int64_t>(kLocalHeaderSize + nameLen + extraLen);
    if (record.packedSize > static_cast<uint64_t>(regionLength - *dataStart)) {
        *problem = entry + ": its data runs past the end of the archive";
        return false;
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
    const int64_t descriptorStart = *dataStart + static_cast<int64_t>(record.packedSize);
    const auto available = static_cast<size_t>(std::min<int64_t>(regionLength - descriptorStart, 24));
    const unsigned char* p = nullptr;
    if (!dataReader.Get(descriptorStart, available, &p)) {
        *problem = entry + ": its data descriptor cannot be read";
        return false;
    }
    for (const size_t start : {size_t{0}, size_t{4}}) {
        if (start == 4 && (available < 4 || Get32(p) != kDataDescriptor))
            continue;
        for (const size_t width : {size_t{4}, size_t{8}}) {
            if (available < start + 4 + 2 * width)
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
    regionOffset = position;
    regionLength = size;
    nextRecord = 0;
    handedOut = 0;
    ended = false;
    tailBytesRead = 0;
    recordReads = 0;
    openError = kOpenNoFile;
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    directoryReader.Reset(fd, position, size);
    dataReader.Reset(fd, position, size);
    bool open = fd >= 0 && FindDirectory();
    if (open) {
        // The directory is checked whole before the walk starts, as a reader that takes it in
        // at once would: every record there and whole, as many as the end record counts (the
        // low 16 bits of it without a zip64 end record, which writers wrap). Nothing is kept
        // of it; the walk reads each record again as it comes to it.
        uint64_t pos = 0, records = 0;
        while (open && pos < directorySize) {
            open = ReadRecord(&pos, nullptr);
            ++records;
        }
        if (open && (zip64End ? records != directoryEntries : (records & 0xffff) != directoryEntries))
            open = false;
        if (!open)
            openError = kOpenBadDirectory;
    }
    if (open) {
        // Raw deflate data, without a zlib header, as zip stores it.
        std::memset(&inflater, 0, sizeof inflater);
        inflaterReady = inflateInit2(&inflater, -MAX_WBITS) == Z_OK;
        open = inflaterReady;
    }
    if (!open) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        directoryReader.Reset(-1, 0, 0);
        dataReader.Reset(-1, 0, 0);
        zip_open_count.store(0);
        return false;
    }
    return true;
}

bool zip_archive::Close()
{
    delete stream;
    stream = nullptr;
    if (inflaterReady) {
        inflateEnd(&inflater);
        inflaterReady = false;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        directoryReader.Reset(-1, 0, 0);
        dataReader.Reset(-1, 0, 0);
        zip_open_count.store(0);
    }
    return true;
}

bool zip_archive::NextEntry(archive_entry* out)
{
    if (fd < 0 || !out || ended || Damaged())
        return false;
    delete stream;
    stream = nullptr;
    for (;;) {
        if (nextRecord >= directorySize) {
            ended = true;
            return false;
        }
        // The file was checked on opening; a record that no longer reads means it changed since.
        if (!ReadRecord(&nextRecord, &current)) {
            ended = true;
            NoteDamage("the central directory cannot be read after its first " + std::to_string(handedOut) + " entries");
            return false;
        }
        ++handedOut;
        const DirectoryRecord& record = current;
        const std::string& name = record.name;
        int64_t dataStart = 0;
        std::string problem;
        if (!LocalHeaderAgrees(record, &dataStart, &problem)) {
            NoteDamage(problem);
            return false;
        }
        std::string shownName = name;
        if (record.dosNames)
            std::replace(shownName.begin(), shownName.end(), '\\', '/');
        if (!IsAcceptableName(shownName)) {
            NoteRefused(shownName);
            continue;
        }
        const uint32_t type = record.unixMode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            // zip -y stores a symbolic link as an entry whose data is the link's target.
            NoteUnsupported(name + (type == S_IFLNK ? " is a symbolic link" : " is no file nor folder"));
            continue;
        }
        if (!CountEntryBytes(record.size, name))
            return false;
        if (record.flags & kFlagEncrypted) {
            NoteDamage("entry " + name + " cannot be read (it is encrypted)");
            return false;
        }
        if (record.method != kMethodStored && record.method != kMethodDeflated) {
            NoteDamage("entry " + name + " cannot be read (compression method " + std::to_string(record.method) + ")");
            return false;
        }
        if (record.method == kMethodStored && record.packedSize != record.size) {
            NoteDamage("entry " + name + " is stored, yet its compressed size is not its size");
            return false;
        }
        if (record.method == kMethodDeflated && inflateReset(&inflater) != Z_OK) {
            NoteDamage("entry " + name + " cannot be read (inflating cannot start)");
            return false;
        }
        std::memset(out, 0, sizeof *out);
        std::memcpy(out->name, shownName.data(), shownName.size());
        out->size = static_cast<int32_t>(record.size);
        stream = new zip_archive_stream(this, record, dataStart);
        return true;
    }
}

bool zip_archive::SkipEntry(const archive_entry& /*entry*/)
{
    // The next entry is read from its own offset, so unread data would need no consuming; it
    // is read all the same, since only its end shows whether it matches its CRC-32.
    return stream ? stream->SkipRest() : !Damaged();
}

archive_stream* zip_archive::GetEntryStream() { return stream; }
