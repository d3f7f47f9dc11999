#pragma once
// The upload source of one file of the upload pass. The archive is one forward-only stream, so
// a file's data can be read only in its turn: the pool hands the read token to the files in
// queue order, whichever worker took them. The source waits for its file's turn, takes the
// file's entry from the archive stream and hands its bytes to the transfer client. When the
// file's data has all been read it does the file's bookkeeping (progress bases) and passes the
// token on, so the next file is read while this one waits for the server's reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/TransferInterfaces.h"

class archive;
class archive_stream;
class CFTPThreadPool;

class CFTPUploadReader : public CUploadSource {
public:
    // fileIndex is the file's place among the queue's files, which is its turn for the token.
    CFTPUploadReader(CFTPThreadPool* pool, int workerIndex, int fileIndex, int32_t fileSize, const std::string& path,
                     archive* reader, int registryIndex, bool passOnEnd, int readSize);
    ~CFTPUploadReader() override = default;

    bool HasStarted() override;
    size_t Read(void* buffer, size_t size, size_t count) override;

    // Waits for this file's turn and takes the token; false when the pool stopped first.
    bool TakeToken();

    // Called by the worker after a successful transfer. libcurl asks for no more data once the
    // declared size has gone out, and may not ask at all for an empty file, so the end of the
    // file's data is also reached here. Runs the end-of-data bookkeeping unless it already ran;
    // false when the pool stopped before the token came.
    bool Finish();

    // Files small enough to hold: waits for the token, reads the whole file into memory and stops
    // there; PassOn then does the end-of-data bookkeeping and passes the token, so the next file
    // is read while this one's transfer is still being set up. The transfer is then served from
    // memory. False when the pool stopped before the token came.
    bool Prefetch();
    void PassOn();
    // A file held in memory can be sent again from its first byte (after a lost connection);
    // one streamed from the archive cannot.
    bool CanSendAgain() const { return buffered; }
    void Rewind() { delivered = 0; }

private:
    void OpenStream();
    void EndOfData();

    CFTPThreadPool* const pool;
    const int workerIndex;
    const int fileIndex;
    const int32_t fileSize;
    const std::string path;
    archive* const reader;
    const int registryIndex;
    const bool passOnEnd;
    const int readSize;
    archive_stream* entryStream = nullptr;
    bool buffered = false;
    std::string buffer;
    bool streamOpened = false;
    bool hasToken = false;
    int32_t delivered = 0;
    bool passed = false;
};
