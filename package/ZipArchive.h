#pragma once
// Zip reader over a byte range of a file: zziplib reads the range as a complete zip file
// through file hooks that translate its offsets and never read outside the range. The reader
// reads the central directory itself as well, for what zziplib does not check: each entry's
// local header must agree with its directory record (name, compression method, CRC-32 and
// sizes, or a data descriptor that does), and its data is checked against the CRC-32 and size
// of the record as it ends.
#include "package/Archive.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <zzip/plugin.h>
#include <zzip/zzip.h>

class zip_archive;

// One entry of the central directory, as the entries are checked against it.
struct zip_directory_record {
    std::string name;
    uint32_t crc = 0;
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint64_t localOffset = 0;  // of its local header, from the start of the zip
    uint32_t method = 0;       // compression method
    uint32_t unixMode = 0;  // file type and permissions when made on Unix, else 0
    bool dosNames = false;  // made on DOS, OS/2 or Windows: "\\" in its name separates folders
    bool used = false;  // handed out by the walk
};

class zip_archive_stream : public archive_stream {
public:
    zip_archive_stream(zip_archive* owner, ZZIP_FILE* file, const zip_directory_record& record);
    ~zip_archive_stream() override;
    int Read(void* buf, int n) override;
    // Reads and drops what is left of the entry; true when all of it was there and matched.
    bool SkipRest();

private:
    zip_archive* owner;
    ZZIP_FILE* file;
    uint32_t expectedCrc;
    uint64_t expectedSize;
    std::string name;
    uint32_t crc = 0;
    uint64_t delivered = 0;
    bool finished = false;  // the data has ended and was checked
    bool sound = true;
};

class zip_archive : public archive {
public:
    using DirectoryRecord = zip_directory_record;

    zip_archive();
    ~zip_archive() override;
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    bool SkipEntry(const archive_entry& entry) override;
    bool OpenSection(const char* path, int position, int size) override;
    bool Close() override;
    bool NextEntry(archive_entry* out) override;
    archive_stream* GetEntryStream() override;

    // zziplib's error code of the last OpenSection (0 when it succeeded).
    int GetOpenError() const { return openError; }
    // Number of zip readers open in the process (0 or 1).
    static int OpenCount();

private:
    friend class zip_archive_stream;
    // The directory record of the entry zziplib named; null when the directory has none left.
    const DirectoryRecord* TakeRecord(const std::string& name);
    // Whether the entry's local header (and its data descriptor, when it has one) agrees with
    // its directory record; what differs, when it does not.
    bool LocalHeaderAgrees(const DirectoryRecord& record, std::string* problem) const;

    ZZIP_DIR* dir = nullptr;
    int fd = -1;  // the file, for the reads of the directory and the local headers
    std::vector<DirectoryRecord> directory;
    size_t nextRecord = 0;
    bool ended = false;
    int openError = 0;
    zzip_plugin_io_handlers io{};
    zip_archive_stream* stream = nullptr;
};
