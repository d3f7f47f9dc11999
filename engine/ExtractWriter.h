#pragma once
// The local extraction's writer: a thread of its own that writes the small files the extraction
// has read whole, closes them and marks them done in the run log's registry, while the task
// thread goes on creating the next files. An application of many small files spends most of its
// extraction in the system calls for each file; split over two threads, they overlap.
//
// The task thread opens each file (the decision of what to create, keep or overwrite stays
// there, in archive order) and hands over the open descriptor with its bytes. Handing over
// waits while too much is queued, so the memory held stays small. After the first failure the
// writer closes what remains unwritten and unmarked: the registry keeps those files as not
// done, so a rollback removes them and a resumed extraction writes them again.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRunLog;

// Writes all of data to fd; false on an error (errno set).
bool WriteAll(int fd, const char* data, size_t size);

class CExtractWriter {
public:
    // Files up to this size are read whole and handed over; larger ones are streamed by the
    // task thread itself in pieces.
    static constexpr size_t kWholeFileLimit = 65536;

    explicit CExtractWriter(CRunLog* runLog);
    // Waits for what is queued, as Finish does.
    ~CExtractWriter();
    CExtractWriter(const CExtractWriter&) = delete;
    CExtractWriter& operator=(const CExtractWriter&) = delete;

    // A buffer for the next file's bytes (kept from files already written, so buffers are
    // reused rather than made anew for every file).
    std::vector<char> TakeBuffer();
    // Writes data to fd and closes it; then marks registryIndex done (-1: nothing to mark).
    // Takes fd over in every case. Waits while the queue is full.
    void Write(int fd, std::vector<char> data, int registryIndex, std::string path);
    // True once a write or a close has failed.
    bool Failed() const;
    // Waits until everything handed over is written and closed. False when something failed:
    // the first failure's path and error number.
    bool Finish(std::string* failedPath, int* failedError);

private:
    struct Job {
        int fd = -1;
        std::vector<char> data;
        int registryIndex = -1;
        std::string path;
    };
    void Run();
    // Writes, closes and marks one file (only closes it when skip); the error number, or 0.
    int Perform(const Job& job, bool skip);
    // Keeps the first failure (under the lock when the thread runs).
    void NoteResult(const Job& job, int error);

    CRunLog* runLog;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> queue;
    size_t queuedBytes = 0;
    bool finishing = false;  // no more jobs come; the thread ends once the queue is empty
    // Who sleeps on `changed`: each side wakes the other only when it waits, since a wake-up
    // for every file would cost a system call for every file.
    bool writerWaits = false;
    bool callerWaits = false;
    bool failed = false;
    std::string failedPath;
    int failedError = 0;
    std::vector<std::vector<char>> spare;
    std::thread thread;
};
