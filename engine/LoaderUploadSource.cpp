/*
 * Feeds an archive entry to an upload piece by piece, checking for a pause or stop before touching
 * the stream.
 */
#include "engine/LoaderUploadSource.h"

#include <algorithm>

#include "engine/PausableThread.h"
#include "package/Archive.h"

CLoaderUploadSource::CLoaderUploadSource(archive_stream* stream, CPauseGate* task) : stream(stream), task(task) {}

size_t CLoaderUploadSource::Read(void* buffer, size_t size, size_t count)
{
    if (task && !task->CheckPoint())
        return kReadAbort;
    if (!stream || !buffer || size == 0 || count == 0)
        return 0;
    // size x count may not fit: compare before multiplying.
    const size_t limit = count > kMaxRead / size ? kMaxRead : std::min(kMaxRead, size * count);
    // With size 2000 and count 1 the division gives 0, so limit is 1024.
    const int got = stream->Read(buffer, static_cast<int>(limit));
    if (got <= 0)
        return 0;
    delivered += got;
    return static_cast<size_t>(got);
}
