#pragma once
// Inflating one zlib stream (RFC 1950) from a byte source into a byte sink. Used to unpack the
// manifest section of the installation executable and by the item store's compressed blocks.
#include <cstdio>

// Delivers bytes in pieces. On entry *count holds how many bytes are wanted, on return how
// many were delivered; 0 means the source is used up.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual void Read(void* buf, int* count) = 0;
};

// Takes bytes in pieces.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, int len) = 0;
    // True once the sink has dropped bytes it was given (it takes no more): inflating stops
    // there, and the stream counts as larger than the sink allows.
    virtual bool Full() const { return false; }
};

// A section of an open file that is already positioned at the section's start. Never delivers
// more than the section's size; a negative size is an empty section. The file is not owned.
class SectionSource : public ByteSource {
public:
    SectionSource(FILE* file, int size);
    void Read(void* buf, int* count) override;
    int Delivered() const { return m_delivered; }

private:
    FILE* m_file;
    int m_size;
    int m_delivered = 0;
};

// Writes to a file, which may be null (then every write does nothing). Owns the file and
// closes it when destroyed.
class FileSink : public ByteSink {
public:
    explicit FileSink(FILE* file) : m_file(file) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Write(const void* data, int len) override;
    // False once a write to the file has failed (disk full, say).
    bool Good() const { return m_good; }

private:
    FILE* m_file;
    bool m_good = true;
};

// How a zlib stream ended.
enum class InflateEnd {
    Ended,     // the stream ended and its Adler-32 matched what it inflated to
    Damaged,   // inflate found bad data (or a checksum that does not match)
    CutShort,  // the source was used up before the stream ended
    SinkFull,  // the stream inflates to more than the sink takes
};

// Inflates one zlib stream read from source into sink. Damaged data yields what was inflated
// before the damage, and the source is read until it is used up (bytes after the end of the
// stream produce no output) or the sink is full. The answer says whether the stream came out
// whole: callers that need the exact bytes take anything but Ended as damage.
InflateEnd InflateToSink(ByteSource& source, ByteSink& sink);
