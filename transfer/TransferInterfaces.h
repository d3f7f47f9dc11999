#pragma once
// The two interfaces through which the transfer client streams an upload and reports the
// progress of a transfer. The FTP upload pool and its workers implement both; the engine
// implements the progress sink for its tasks.
#include <cstddef>
#include <cstdint>
#include <string>

// Receives the progress of one transfer, from the thread that runs it. The four counters are
// kept here for the implementations that add up the files of a whole pass.
class CProgressSink {
public:
    CProgressSink() = default;
    CProgressSink(const CProgressSink&) = delete;
    CProgressSink& operator=(const CProgressSink&) = delete;
    virtual ~CProgressSink() = default;

    // Called by the transfer client during a transfer. Returning true asks the transfer to
    // stop; the request then ends with result 42.
    virtual bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                  double uploadNow, const std::string* name, int index,
                                  int count) = 0;
    virtual void Finish() {}
    virtual void Start() {}
    // Which pair of counters the sink reports; the base reports uploads and ignores this.
    virtual void SetDownload(bool download) { (void)download; }

    int64_t m_currentValue = 0;     // bytes of the current file sent so far
    int64_t m_overallDoneBase = 0;  // bytes of the files finished or skipped before the current one
    int64_t m_bytesBase = 0;        // bytes actually sent in this run before the current file
    int64_t m_overallTotal = 0;     // bytes of the whole pass
};

// Delivers the bytes of a streamed upload. A source that has delivered any byte cannot be
// offered again, so the transfer client never retries an upload from a started source.
class CUploadSource {
public:
    // What Read returns to abort the upload (the transfer ends with result 42).
    static constexpr size_t kReadAbort = 0x10000000;

    CUploadSource() = default;
    CUploadSource(const CUploadSource&) = delete;
    CUploadSource& operator=(const CUploadSource&) = delete;
    virtual ~CUploadSource() = default;

    // True once the source has delivered any byte.
    virtual bool HasStarted() = 0;
    // At most size x count bytes into buffer; 0 at the end; kReadAbort to abort.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
};
