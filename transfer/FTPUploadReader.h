#pragma once
// The upload source of one file of the upload pass: it waits for the pool's read token, takes
// the file's entry from the archive stream and hands its bytes to the transfer client. When the
// file's data has all been handed over it does the file's bookkeeping (progress bases) and
// passes the token on, so the next worker can read while this one waits for the server's reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/TransferInterfaces.h"

class archive;
class archive_stream;
class CFTPThreadPool;
class CPoolSignal;

class CFTPUploadReader : public CUploadSource {
public:
    CFTPUploadReader(CFTPThreadPool* pool, int workerIndex, int32_t fileSize, const std::string& path,
                     archive* reader, CPoolSignal* tokenSignal, int registryIndex, bool large, bool passOnEnd,
                     int readSize);
    ~CFTPUploadReader() override = default;

    bool HasStarted() override;
    size_t Read(void* buffer, size_t size, size_t count) override;

    // Called by the worker after a successful transfer. libcurl asks for no more data once the
    // declared size has gone out, and may not ask at all for an empty file, so the end of the
    // file's data is also reached here. Runs the end-of-data bookkeeping unless it already ran;
    // false when the pool stopped before the token came.
    bool Finish();

    // Small files: waits for the token, reads the whole file into memory (under 16 KB) and stops
    // there; PassOn then does the end-of-data bookkeeping and passes the token, so the next
    // worker reads while this one still sets up its transfer. The transfer is then served from
    // memory. False when the pool stopped before the token came.
    bool Prefetch();
    void PassOn();

    bool Passed() const { return passed; }
    int32_t Delivered() const { return delivered; }

private:
    bool TakeToken();
    void OpenStream();
    void MaybeWakeNext();
    void EndOfData();

    CFTPThreadPool* const pool;
    const int workerIndex;
    const int32_t fileSize;
    const std::string path;
    archive* const reader;
    CPoolSignal* const tokenSignal;
    const int registryIndex;
    const bool large;
    const bool passOnEnd;
    const int readSize;
    archive_stream* entryStream = nullptr;
    bool buffered = false;
    std::string buffer;
    bool streamOpened = false;
    bool hasToken = false;
    int32_t delivered = 0;
    bool wokeNext = false;
    bool passed = false;
};
