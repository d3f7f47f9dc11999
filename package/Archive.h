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
// Damage is never passed off as a sound archive. A reader reports it through Damaged once it
// has seen it: a bad header, data cut short, a gzip member whose CRC-32 or length does not
// match (the tar.gz reader reads the gzip stream on to its end after the tar's end marker), a
// zip entry whose local header disagrees with its central directory record (name, method,
// CRC-32, sizes: found before the entry is handed out), or whose data does not match them.
// An entry that is neither a file nor a folder (a hard or symbolic link, a device) is never
// handed out either, since installed as an empty file it would pass for what it is not: like
// a refused name it is skipped, logged and counted, and callers that install a package stop
// when the count is not 0, before they write anything. The tar.gz
// walk checks every byte of the archive; a zip entry is checked once its data has been read
// to the end, by the stream or by SkipEntry, so walkers that only count entries skip each.
//
// At most one reader of each kind (zip, tar.gz) is open in the process at a time.
#include <climits>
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

    // Discards what remains unread of the current entry's data, checking it as it goes. True
    // when all of it was there and sound.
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
    // The current entry's stream; null before the first entry and after the walk ended (a zip
    // entry whose data cannot be opened, say with an unsupported compression method, ends the
    // walk as damage).
    virtual archive_stream* GetEntryStream() = 0;

    // Entries refused by NextEntry since the last OpenSection, and the first such name.
    int GetRefusedCount() const { return refusedCount; }
    const std::string& GetFirstRefusedName() const { return firstRefusedName; }

    // Entries that are neither a file nor a folder, skipped by NextEntry since the last
    // OpenSection, and the first of them named with what it is ("app/x is a symbolic link
    // to ../y").
    int GetUnsupportedCount() const { return unsupportedCount; }
    const std::string& GetFirstUnsupported() const { return firstUnsupported; }

    // True once the walk since the last OpenSection has met damage or an entry that cannot be
    // read whole (see the top of this file); what was found, as a log line without its line
    // end. Both stay readable after Close until the next OpenSection.
    bool Damaged() const { return damaged; }
    const std::string& GetDamage() const { return damage; }
    // True when the damage is an entry, or the entries together, past kMaxTotalBytes: a limit
    // of this installer rather than a broken archive, which callers name as such.
    bool TooLarge() const { return tooLarge; }
    // What the entries of one archive may hold together (and one entry alone): 2 GiB - 1.
    static constexpr uint64_t kMaxTotalBytes = INT32_MAX;

    // Where the readers write their log lines (refused entries, damage). Set once by the
    // engine at start-up to the run log; without a sink the lines are dropped.
    using LogSink = std::function<void(const std::string& line)>;
    static void SetLogSink(LogSink sink);
    static void Log(const std::string& line);

    // True when an entry name may be handed to callers (see the top of this file).
    static bool IsAcceptableName(const std::string& name);

protected:
    // Clears the refused entries and the damage: a new walk starts.
    void ResetWalk();
    void NoteRefused(const std::string& name);
    // Counts an entry that is neither a file nor a folder; what names it and says what it is.
    void NoteUnsupported(const std::string& what);
    // Marks the archive damaged; the first damage found is kept and logged.
    void NoteDamage(const std::string& what);
    // Adds an entry's size to the walk's total. The callers keep their totals (progress, the
    // upload queue) in 32 bits, so an entry, or a walk, past 2^31 - 1 bytes is refused as
    // damage rather than left to overflow them: false, and the archive damaged.
    bool CountEntryBytes(uint64_t size, const std::string& name);

private:
    int refusedCount = 0;
    std::string firstRefusedName;
    int unsupportedCount = 0;
    std::string firstUnsupported;
    bool damaged = false;
    bool tooLarge = false;
    std::string damage;
    uint64_t walkBytes = 0;
};

// The archive kinds as the engine numbers them.
enum ArchiveFormat { kArchiveUnknown = 0, kArchiveTarGz = 1, kArchiveZip = 2 };

// A closed reader of the given kind (1 tar.gz, 2 zip); null for any other number.
std::unique_ptr<archive> CreateArchive(int format);
// The kind of the archive in a range of a file, from its first two bytes: 0x1f 0x8b (gzip)
// gives 1, "PK" gives 2, anything else (or a range that cannot be read) 0.
int DetectArchiveFormat(const std::string& path, int position, int size);
