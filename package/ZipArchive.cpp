#include "package/ZipArchive.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

zip_archive_stream::zip_archive_stream(ZZIP_FILE* file) : file(file) {}

zip_archive_stream::~zip_archive_stream()
{
    if (file)
        zzip_file_close(file);
}

int zip_archive_stream::Read(void* buf, int n)
{
    if (!file || n <= 0)
        return 0;
    int got = 0;
    auto* out = static_cast<char*>(buf);
    while (got < n) {
        const zzip_ssize_t r = zzip_file_read(file, out + got, static_cast<zzip_size_t>(n - got));
        if (r <= 0)
            break;
        got += static_cast<int>(r);
    }
    return got;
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

bool zip_archive::OpenSection(const char* path, int position, int size)
{
    if (!path || position < 0 || size < 0)
        return false;
    int expected = 0;
    if (!zip_open_count.compare_exchange_strong(expected, 1))
        return false;
    ResetRefused();
    zip_region_offset = position;
    zip_region_length = size;
    zzip_error_t err = ZZIP_NO_ERROR;
    dir = zzip_dir_open_ext_io(path, &err, kNoExtensions, &io);
    openError = dir ? 0 : static_cast<int>(err);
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
        zip_open_count.store(0);
    }
    return true;
}

bool zip_archive::NextEntry(archive_entry* out)
{
    if (!dir || !out)
        return false;
    delete stream;
    stream = nullptr;
    for (;;) {
        ZZIP_DIRENT d;
        if (!zzip_dir_read(dir, &d))
            return false;
        // The name is kept whole: two long names that share a beginning stay apart.
        const std::string name = d.d_name ? d.d_name : "";
        if (!IsAcceptableName(name)) {
            NoteRefused(name);
            continue;
        }
        std::memset(out, 0, sizeof *out);
        std::memcpy(out->name, name.data(), name.size());
        out->size = d.st_size;
        ZZIP_FILE* file = zzip_file_open(dir, d.d_name, O_RDONLY);
        if (file)
            stream = new zip_archive_stream(file);
        return true;
    }
}

bool zip_archive::SkipEntry(const archive_entry& /*entry*/)
{
    // Entries are opened by name, so unread data needs no consuming.
    return true;
}

archive_stream* zip_archive::GetEntryStream() { return stream; }
