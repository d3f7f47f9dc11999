#pragma once
// Reads gzip data (RFC 1952) stored in one byte range of a file without ever reading a byte
// outside that range. Several gzip members in a row read as one stream; data that does not
// start with the gzip magic is passed through unchanged (a plain tar in a section reads as
// the same tar). Bytes after the last complete member that do not start a new member are
// ignored, as gzip itself does. The tar.gz reader sits on top of it.
//
// The data is decoded ahead of the reader on a thread of its own, a few pieces at a time, so
// inflating overlaps with whatever the reader does with the data (writing it to disk, sending
// it to a server). One thread at a time may call the reader's functions.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

class CGzipReader {
public:
    CGzipReader();
    ~CGzipReader();
    CGzipReader(const CGzipReader&) = delete;
    CGzipReader& operator=(const CGzipReader&) = delete;

    // Opens path and reads size bytes from position. False when the file cannot be opened
    // or the range is negative.
    bool Open(const char* path, int64_t position, int64_t size);
    bool Close();
    bool IsOpen() const { return fd >= 0; }

    // Places up to count bytes and returns how many: the full count unless the data ends
    // or is damaged first (it reads on across input refills and member boundaries, as a
    // tar reader expects whole 512-byte blocks). 0 at the end; -1 when damage is found
    // before any byte of this call was placed.
    long Read(void* buf, size_t count);

    // True once the reader has met damage (a bad header, a data error, a stream cut short):
    // damage found ahead counts only once the data before it has been read.
    bool Failed() const { return !error.empty(); }
    const std::string& GetError() const { return error; }
    // Bytes of the range taken from the file so far (the decoding ahead included).
    int64_t GetConsumed() const { return consumed.load(); }

private:
    enum class Mode { Undecided, Gzip, Plain, Done };

    // The decoder, run by the read-ahead thread (or by Read itself when no thread could be
    // started). Decode has Read's contract.
    long Decode(unsigned char* out, size_t count);
    // Reads more of the range into the input buffer; false when the range is used up.
    bool Refill();
    // Ensures at least n unconsumed input bytes when the range still holds them.
    void Want(size_t n);
    long ReadGzip(unsigned char* out, size_t count);
    long ReadPlain(unsigned char* out, size_t count);
    void Fail(const std::string& what);
    bool DecodeFailed() const { return !decodeError.empty(); }

    // The read-ahead thread's loop: decodes pieces until the data ends, is damaged, or the
    // reader is closed.
    void DecodeAhead();
    void StopDecoding();

    // Decoder state: set up by Open before the thread starts, then the thread's alone.
    int fd = -1;
    int64_t start = 0;  // range start in the file
    int64_t end = 0;    // range end in the file
    int64_t pos = 0;    // next file offset to read
    Mode mode = Mode::Undecided;
    bool inflateReady = false;
    bool memberOpen = false;
    z_stream zs{};
    unsigned char* in = nullptr;  // input buffer, kInputSize bytes
    std::string decodeError;
    std::atomic<int64_t> consumed{0};

    // Hand-over between the thread and the reader, under lock.
    std::thread decoder;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<unsigned char>> ready;  // decoded pieces, in order
    std::vector<std::vector<unsigned char>> spare;  // drained pieces, for reuse
    bool finished = false;  // the decoder has ended: nothing more comes after ready
    bool stopping = false;  // Close asks the decoder to end
    std::string finalError;  // why the decoder ended, when it met damage

    // The reader's side.
    std::vector<unsigned char> current;  // the piece being read
    size_t currentPos = 0;
    std::string error;
};
