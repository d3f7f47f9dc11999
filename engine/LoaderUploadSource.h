#pragma once
// Streams one entry of the downloaded loader archive to the FTP server during the relay
// install: the transfer client's read callback pulls at most 1024 bytes at a time from the
// entry's data. A stop of the task aborts the upload from inside the read callback, so the
// transfer ends as stopped (result 42) rather than as a failed upload.
//
// Used by the loader task (task 4) on its own thread, one source per uploaded entry.
#include <cstddef>
#include <cstdint>

#include "transfer/TransferInterfaces.h"

class archive_stream;
class CPauseGate;

class CLoaderUploadSource : public CUploadSource {
public:
    // The most bytes one read callback delivers.
    static constexpr size_t kMaxRead = 1024;

    // stream: the entry's data, owned by its archive. task: the checkpoint of the running task
    // (null: never stopped).
    CLoaderUploadSource(archive_stream* stream, CPauseGate* task);

    bool HasStarted() override { return delivered > 0; }
    // kReadAbort when the task's checkpoint says stop (blocks while paused); else at most
    // size x count and at most kMaxRead bytes of the entry, 0 at its end.
    size_t Read(void* buffer, size_t size, size_t count) override;

    int64_t Delivered() const { return delivered; }

private:
    archive_stream* const stream;
    CPauseGate* const task;
    int64_t delivered = 0;
};
