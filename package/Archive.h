#pragma once
// Readers of an archive that occupies one byte range of a file: section B (the application,
// a tar.gz or a zip) and section C (the per-language documents) of the installation
// executable, or a whole downloaded file (position 0, the file's size). The tasks and the
// FTP upload pool walk the entries with NextEntry and read each entry's data through the
// entry's stream.
//
// Entry names come from outside. NextEntry itself refuses every entry whose name is empty,
// absolute ("/x", "\\x", "C:x"), has a ".." component ("/" and "\\" both separate), holds a
// control character, or does not fit the 1023 characters of archive_entry::name: such an
// entry is skipped with its data, logged, and counted, so every walker sees the same safe
// sequence. The count and the first refused name stay readable after Close until the next
// OpenSection; callers that install files check them after their walk.
//
// At most one reader of each kind (zip, tar.gz) is open in the process at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct archive_entry {
    // Entry name, NUL-terminated; folders end in "/".
    char name[1024];
    // ls-style mode text of a tar entry ("-rw-r--r-- ", "drwxr-xr-x "): a type letter, nine
    // permission letters with s/S and t/T, a trailing blank. Empty for zip entries.
    char mode[12];
    // The permission bits (mode & 0777) in octal ("644", "755"). Empty for zip entries.
    char octalMode[12];
    // Uncompressed size of the entry's data in bytes.
    int32_t size;
};

// The data of the current entry. The archive owns it and deletes it when it moves to the
// next entry, closes, or is destroyed.
class archive_stream {
public:
    virtual ~archive_stream() = default;
    // Places up to n bytes in buf and returns how many; it delivers the full n unless the
    // entry's data ends (or is damaged) first, and 0 at the end. Never negative. A caller
    // that needs the whole entry compares the bytes it got with archive_entry::size.
    virtual int Read(void* buf, int n) = 0;
};

class archive {
public:
    virtual ~archive() = default;

    // Discards what remains unread of the current entry's data. True when all of it was
    // there (zip: nothing needs to be consumed, always true).
    virtual bool SkipEntry(const archive_entry& entry) = 0;
    // Opens the archive of size bytes from position in the file path (UTF-8). False when a
    // reader of the same kind is open already, the range is negative, or the bytes are not
    // an archive of this kind.
    virtual bool OpenSection(const char* path, int position, int size) = 0;
    // Closes the archive and frees the count of its kind; always true.
    virtual bool Close() = 0;
    // Moves to the next acceptable entry, fills out and makes a new stream for its data.
    // False at the end of the archive or on a damaged header.
    virtual bool NextEntry(archive_entry* out) = 0;
    // The current entry's stream; null when a zip entry's data cannot be opened (for
    // example an unsupported compression method).
    virtual archive_stream* GetEntryStream() = 0;

    // Entries refused by NextEntry since the last OpenSection, and the first such name.
    int GetRefusedCount() const { return refusedCount; }
    const std::string& GetFirstRefusedName() const { return firstRefusedName; }

    // Where the readers write their log lines (refused entries, damage). Set once by the
    // engine at start-up to the run log; without a sink the lines are dropped.
    using LogSink = std::function<void(const std::string& line)>;
    static void SetLogSink(LogSink sink);
    static void Log(const std::string& line);

    // True when an entry name may be handed to callers (see the top of this file).
    static bool IsAcceptableName(const std::string& name);

protected:
    void ResetRefused();
    void NoteRefused(const std::string& name);

private:
    int refusedCount = 0;
    std::string firstRefusedName;
};

// The archive kinds as the engine numbers them.
enum ArchiveFormat { kArchiveUnknown = 0, kArchiveTarGz = 1, kArchiveZip = 2 };

// A closed reader of the given kind (1 tar.gz, 2 zip); null for any other number.
std::unique_ptr<archive> CreateArchive(int format);
// The kind of the archive in a range of a file, from its first two bytes: 0x1f 0x8b (gzip)
// gives 1, "PK" gives 2, anything else (or a range that cannot be read) 0.
int DetectArchiveFormat(const std::string& path, int position, int size);
