/*
 * Write puts each file into a queue bounded by bytes and count; Run takes it out, calls Perform
 * with the lock released and records the outcome through NoteResult. One mutex guards the queue,
 * the failure fields and the spare buffers, and one condition variable wakes either side. Buffers
 * that have been written return to the caller through TakeBuffer. When no thread could start, or
 * after Finish has joined it, Write does the same steps directly.
 */
#include "engine/ExtractWriter.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "records/RunLog.h"

namespace {
// What may wait to be written: a few megabytes and a bounded number of open descriptors.
constexpr size_t kQueuedBytesLimit = 4 << 20;
constexpr size_t kQueuedFilesLimit = 64;
constexpr size_t kSpareBuffers = 16;
}  // namespace

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal interrupted the call before any byte was taken, so the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
        // offset 4096 with 5904 left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

CExtractWriter::CExtractWriter(CRunLog* log) : runLog(log)
{
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to spare: Write does the work on the caller's thread.
    }
}

CExtractWriter::~CExtractWriter() { Finish(nullptr, nullptr); }

std::vector<char> CExtractWriter::TakeBuffer()
{
    std::lock_guard<std::mutex> hold(lock);
    if (spare.empty())
        return {};
    std::vector<char> buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

void CExtractWriter::Write(int fd, std::vector<char> data, int registryIndex, std::string path)
{
    Job job{fd, std::move(data), registryIndex, std::move(path)};
    if (!thread.joinable()) {
        NoteResult(job, Perform(job, failed));
        return;
    }
    std::unique_lock<std::mutex> hold(lock);
    auto room = [this] {
        // An empty queue admits a job of any size, or an oversized one would wait forever. The new
        // job is not counted, so the total can pass the limit by one file.
        return queue.empty() || (queue.size() < kQueuedFilesLimit && queuedBytes < kQueuedBytesLimit);
    };
    if (!room()) {
        callerWaits = true;
        changed.wait(hold, room);
        callerWaits = false;
    }
    queuedBytes += job.data.size();
    queue.push_back(std::move(job));
    const bool wake = writerWaits;
    hold.unlock();
    if (wake)
        changed.notify_all();
}

bool CExtractWriter::Failed() const
{
    std::lock_guard<std::mutex> hold(lock);
    return failed;
}

bool CExtractWriter::Finish(std::string* path, int* error)
{
    if (thread.joinable()) {
        {
            // Set under the lock, so the writer cannot test the flag, miss the notification and
            // then sleep.
            std::lock_guard<std::mutex> hold(lock);
            finishing = true;
        }
        changed.notify_all();
        thread.join();
    }
    std::lock_guard<std::mutex> hold(lock);
    if (path)
        *path = failedPath;
    if (error)
        *error = failedError;
    return !failed;
}

int CExtractWriter::Perform(const Job& job, bool skip)
{
    // After a failure the rest is only closed: unwritten, never marked done.
    int error = 0;
    if (!skip && !WriteAll(job.fd, job.data.data(), job.data.size()))
        error = errno;
    // The descriptor is closed even when skipping, and an earlier write error is kept over one
    // from close.
    if (::close(job.fd) != 0 && error == 0 && !skip)
        error = errno;
    if (!skip && error == 0 && job.registryIndex >= 0 && runLog)
        runLog->MarkItemDone(job.registryIndex);
    return error;
}

void CExtractWriter::NoteResult(const Job& job, int error)
{
    if (error != 0 && !failed) {
        failed = true;
        failedPath = job.path;
        failedError = error;
    }
}

void CExtractWriter::Run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        if (queue.empty() && !finishing) {
            writerWaits = true;
            changed.wait(hold, [this] { return !queue.empty() || finishing; });
            writerWaits = false;
        }
        // Reached with an empty queue only when finishing, so queued jobs are handled first.
        if (queue.empty())
            return;
        Job job = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= job.data.size();
        const bool skip = failed;
        const bool wake = callerWaits;
        hold.unlock();
        if (wake)
            changed.notify_all();

        const int error = Perform(job, skip);

        hold.lock();
        NoteResult(job, error);
        // Clearing keeps the capacity, so the spares hold at most 16 times 65536 bytes.
        if (spare.size() < kSpareBuffers && job.data.capacity() <= kWholeFileLimit) {
            job.data.clear();
            spare.push_back(std::move(job.data));
        }
    }
}
