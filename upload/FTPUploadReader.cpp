#include "upload/FTPUploadReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "package/Archive.h"
#include "upload/FTPThreadPool.h"

CFTPUploadReader::CFTPUploadReader(CFTPThreadPool* pool, int workerIndex, int fileIndex, int32_t fileSize,
                                   const std::string& path, archive* reader, int registryIndex, bool passOnEnd,
                                   int readSize)
    : pool(pool),
      workerIndex(workerIndex),
      fileIndex(fileIndex),
      fileSize(fileSize),
      path(path),
      reader(reader),
      registryIndex(registryIndex),
      passOnEnd(passOnEnd),
      readSize(std::max(1, readSize))
{
}

bool CFTPUploadReader::HasStarted()
{
    return delivered != 0;
}

bool CFTPUploadReader::TakeToken()
{
    if (hasToken)
        return true;
    if (!pool->TakeToken(workerIndex, fileIndex))
        return false;
    hasToken = true;
    return true;
}

void CFTPUploadReader::OpenStream()
{
    if (streamOpened)
        return;
    entryStream = pool->NextEntryStream();
    streamOpened = true;
}

void CFTPUploadReader::EndOfData()
{
    passed = true;
    pool->AddDone(fileSize, path, registryIndex);
    pool->PassToken(workerIndex);
}

bool CFTPUploadReader::Prefetch()
{
    if (!TakeToken())
        return false;
    OpenStream();
    buffer.resize(static_cast<size_t>(std::max<int32_t>(fileSize, 0)));
    size_t got = 0;
    while (entryStream && got < buffer.size()) {
        const int n = entryStream->Read(&buffer[got], static_cast<int>(buffer.size() - got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A short entry (a damaged archive) sends what is there; the transfer then fails on the
    // size it declared.
    buffer.resize(got);
    buffered = true;
    return true;
}

void CFTPUploadReader::PassOn()
{
    if (!passed)
        EndOfData();
}

size_t CFTPUploadReader::Read(void* out, size_t size, size_t count)
{
    if (buffered) {
        const size_t left = buffer.size() - static_cast<size_t>(delivered);
        const size_t n = std::min(left, size * count);
        std::memcpy(out, buffer.data() + delivered, n);
        delivered += static_cast<int32_t>(n);
        return n;
    }
    void* const buffer = out;
    // A retry of a source that has delivered nothing (an empty file) comes back here after the
    // bookkeeping already ran: there is nothing more to give.
    if (passed)
        return 0;
    if (!TakeToken() || pool->IsStopped()) {
        char line[64];
        std::snprintf(line, sizeof line, "Thread %i is aborting its read op (path ", workerIndex);
        pool->Log(std::string(line) + path + ")\n");
        return kReadAbort;
    }
    OpenStream();
    const size_t left = fileSize > delivered ? static_cast<size_t>(fileSize - delivered) : 0;
    const size_t want = std::min({static_cast<size_t>(readSize), size * count, left});
    int n = 0;
    if (want > 0 && entryStream)
        n = entryStream->Read(buffer, static_cast<int>(want));
    if (n < 0)
        n = 0;
    delivered += n;
    // libcurl asks for nothing more once the declared size has gone out, so the file ends with
    // its last byte, not with a read of 0 (which comes only for a short entry or an empty file).
    if (passOnEnd && (n == 0 || delivered >= fileSize))
        EndOfData();
    return static_cast<size_t>(n);
}

bool CFTPUploadReader::Finish()
{
    if (passed || !passOnEnd)
        return true;
    if (!TakeToken())
        return false;
    OpenStream();
    // The data was never asked for (an empty file): keep the archive stream in step anyway.
    if (delivered < fileSize && reader)
        pool->SkipCurrentEntry();
    EndOfData();
    return true;
}
