#pragma once
// Zip reader over a byte range of a file. It walks the central directory in its order, one
// record at a time, and opens each entry at the local header its record points to: the walk
// costs time linear in the entries and memory that does not grow with them. Every size and
// offset taken from the file is checked against the range before it is used, and no read
// leaves the range. Each entry's local header must agree with its directory record (name,
// compression method, CRC-32 and sizes, or a data descriptor that does), and its data is
// checked against the CRC-32 and size of the record as it ends. Stored and deflated entries
// are read (zlib inflates the latter); any other method, or an encrypted entry, is damage.
#include "package/Archive.h"

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

class zip_archive;

// One entry of the central directory, as the entries are checked against it.
struct zip_directory_record {
    std::string name;
    uint32_t crc = 0;
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint64_t localOffset = 0;  // of its local header, from the start of the zip
    uint32_t method = 0;       // compression method
    uint32_t flags = 0;        // general-purpose flags
    uint32_t unixMode = 0;  // file type and permissions when made on Unix, else 0
    bool dosNames = false;  // made on DOS, OS/2 or Windows: "\\" in its name separates folders
};

// Reads of the archive's byte range through one buffer. The walks of the directory and of the
// entries move forward, so most reads are served from the bytes an earlier read fetched; a read
// that reaches outside the range is refused.
class zip_range_reader {
public:
    void Reset(int fd, int64_t base, int64_t length);
    // Points *out at the n bytes at offset (from the range start): false when they are not all
    // inside the range or cannot be read. The bytes stay valid until the next call.
    bool Get(int64_t offset, size_t n, const unsigned char** out);
    // Bytes read from the file since Reset.
    uint64_t BytesRead() const { return bytesRead; }

private:
    int fd = -1;
    int64_t base = 0;
    int64_t length = 0;
    std::vector<unsigned char> buffer;
    int64_t bufferAt = 0;  // range offset of buffer[0]
    size_t bufferLength = 0;
    uint64_t bytesRead = 0;
};

class zip_archive_stream : public archive_stream {
public:
    // The entry's data: record.packedSize bytes at dataStart of the owner's range.
    zip_archive_stream(zip_archive* owner, const zip_directory_record& record, int64_t dataStart);
    int Read(void* buf, int n) override;
    // Reads and drops what is left of the entry; true when all of it was there and matched.
    bool SkipRest();

private:
    // Fills out with up to n bytes of the entry's data; how many.
    int Fetch(unsigned char* out, int n);

    zip_archive* owner;
    uint32_t expectedCrc;
    uint64_t expectedSize;
    uint64_t packedSize;
    bool deflated;
    std::string name;
    int64_t dataStart;
    uint64_t consumed = 0;  // bytes of the packed data taken from the file
    uint32_t crc = 0;
    uint64_t delivered = 0;
    bool inflateEnded = false;  // the deflate stream ended or failed
    bool finished = false;      // the data has ended and was checked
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

    // Why the last OpenSection failed; kOpenSucceeded when it did not.
    enum OpenError {
        kOpenSucceeded = 0,
        kOpenNoFile = 1,        // the file cannot be opened
        kOpenNoEndRecord = 2,   // no end record of a central directory in the range
        kOpenBadDirectory = 3,  // a central directory that does not lie in the range or does not parse
    };
    int GetOpenError() const { return openError; }
    // Number of zip readers open in the process (0 or 1).
    static int OpenCount();

    // Central directory records parsed since the last OpenSection (each record is parsed
    // twice: once as the directory is checked on opening, once as the walk hands it out),
    // and the bytes read from the file: the measures of a walk's cost.
    uint64_t GetDirectoryRecordReads() const { return recordReads; }
    uint64_t GetBytesRead() const { return directoryReader.BytesRead() + dataReader.BytesRead() + tailBytesRead; }

private:
    friend class zip_archive_stream;
    // Finds the central directory from the end record (and the zip64 end record, when the
    // archive has one): false when there is none inside the range.
    bool FindDirectory();
    // Parses the directory record at directory offset pos into record and moves pos past it;
    // false when no whole record stands there.
    bool ReadRecord(uint64_t* pos, DirectoryRecord* record);
    // Whether the entry's local header (and its data descriptor, when it has one) agrees with
    // its directory record; what differs, when it does not. *dataStart is where its data starts.
    bool LocalHeaderAgrees(const DirectoryRecord& record, int64_t* dataStart, std::string* problem);

    // Reads n bytes at offset of the range, all of them inside it.
    bool ReadExact(int64_t offset, size_t n, unsigned char* out);

    int fd = -1;
    int64_t regionOffset = 0;  // of the range in the file
    int64_t regionLength = 0;
    uint64_t directoryOffset = 0;  // from the range start
    uint64_t directorySize = 0;
    uint64_t directoryEntries = 0;  // the count the end record gives
    bool zip64End = false;          // the count is the zip64 end record's (else 16 bits of it)
    uint64_t nextRecord = 0;        // directory offset of the record the walk reads next
    uint64_t handedOut = 0;         // records the walk has read
    DirectoryRecord current;
    zip_range_reader directoryReader;
    zip_range_reader dataReader;
    uint64_t tailBytesRead = 0;
    uint64_t recordReads = 0;
    z_stream inflater{};
    bool inflaterReady = false;
    bool ended = false;
    int openError = kOpenSucceeded;
    zip_archive_stream* stream = nullptr;
};
