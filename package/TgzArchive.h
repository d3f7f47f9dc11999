#pragma once
// Tar reader over a byte range of a file: libtar reads the headers through file hooks that
// go through the section-bounded gzip reader, so a tar.gz (or a plain tar) in the middle of
// the installation executable reads exactly as the same bytes would in a file of their own.
// Names and sizes come from pax extended headers (path, linkpath, size) and GNU long names
// where the archive has them; a walk that reaches the end-of-archive marker reads the gzip
// stream on to its end, so a bad CRC-32 after the tar data is damage too.
#include "package/Archive.h"

#include <cstdint>
#include <libtar.h>

class CGzipReader;
class tgz_archive;

class tgz_archive_stream : public archive_stream {
public:
    tgz_archive_stream(tgz_archive* owner, const archive_entry& entry);
    int Read(void* buf, int n) override;
    // Reads and drops what is left of the entry; true when all of it was there.
    bool SkipRest();
    int64_t Remaining() const { return remaining; }

private:
    tgz_archive* owner;
    int64_t remaining;            // entry bytes not yet delivered
    unsigned char block[T_BLOCKSIZE] = {};
    int blockPos = T_BLOCKSIZE;   // read position in block; T_BLOCKSIZE = empty
    bool broken = false;          // a block came short: the data ends here
};

class tgz_archive : public archive {
public:
    tgz_archive();
    ~tgz_archive() override;
    tgz_archive(const tgz_archive&) = delete;
    tgz_archive& operator=(const tgz_archive&) = delete;

    bool SkipEntry(const archive_entry& entry) override;
    bool OpenSection(const char* path, int position, int size) override;
    bool Close() override;
    bool NextEntry(archive_entry* out) override;
    archive_stream* GetEntryStream() override;

    // Number of tar.gz readers open in the process (0 or 1).
    static int OpenCount();

    // The ls-style text of a file mode (type letter, nine permission letters, a blank).
    static std::string ModeText(unsigned mode);

private:
    friend class tgz_archive_stream;
    // One 512-byte block of entry data; the count placed (short at the end or on damage).
    long ReadBlocks(void* buf, size_t count);
    // Reads the next entry's header; false at the end (after checking the rest of the gzip
    // stream) or on damage.
    bool ReadHeader();

    TAR* tar = nullptr;
    tartype_t type{};
    int handle = -1;  // our gzip reader as libtar knows it
    tgz_archive_stream* stream = nullptr;
    bool ended = false;  // the walk has reached the end marker or damage
};
