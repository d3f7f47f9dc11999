/*
 * Gives the engine tests a temporary folder, a listener that stores each report a task makes, and
 * a ticket counter that holds a task body until the test lets it go on. The listener's overrides
 * each build a Report and pass it to Add, which appends it under the mutex and wakes waiting
 * tests. Reads and waits take that same mutex, so a test sees whole reports only.
 */
#include "tests/engine/EngineTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <stdlib.h>

namespace enginetest {

DriverFolder::DriverFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-engine-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        root = buf.data();
    std::filesystem::create_directories(root + "/bin");
}

DriverFolder::~DriverFolder()
{
    std::error_code ignored;
    // The root is empty when mkdtemp failed, and then nothing is removed. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!root.empty())
        std::filesystem::remove_all(root, ignored);
}

void RecordingListener::Add(Report r)
{
    std::lock_guard<std::mutex> guard(lock);
    // A late report fails the test but is still stored, since EXPECT does not return.
    EXPECT_FALSE(gone) << "report after the listener was cleared (code " << r.code << ")";
    reports.push_back(std::move(r));
    changed.notify_all();
}

bool RecordingListener::StageStarted(int stage)
{
    Report r{Report::Stage};
    r.code = stage;
    Add(r);
    return true;
}

bool RecordingListener::Progress(const ProgressFigures& f)
{
    Report r{Report::Progress};
    r.code = f.stage;
    // Clone makes a deep copy, so the stored text shares no buffer with the reporting thread's
    // string.
    r.text = f.name.Clone();
    const int64_t v[] = {f.fileDone, f.overallDone, f.fileTotal, f.overallTotal, f.bytesTransferred, f.fileIndex, f.fileCount};
    std::copy(std::begin(v), std::end(v), r.values);
    Add(r);
    return true;
}

bool RecordingListener::StepDone(int code, const wxString& text)
{
    Report r{Report::Done};
    r.code = code;
    r.text = text.Clone();
    Add(r);
    return true;
}

void RecordingListener::Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    Report r{Report::Message};
    r.code = code;
    r.text = text.Clone();
    r.offerReport = offerReport;
    r.allowRetry = allowRetry;
    r.context = context;
    Add(r);
}

std::vector<Report> RecordingListener::Reports() const
{
    std::lock_guard<std::mutex> guard(lock);
    return reports;
}

size_t RecordingListener::Count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return reports.size();
}

bool RecordingListener::WaitFor(const std::function<bool(const std::vector<Report>&)>& pred,
                                std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate runs with the mutex held, so it must not call Reports or Count, which would
    // lock it again. It is tested before the first wait, so earlier reports count too.
    return changed.wait_for(guard, bound, [&] { return pred(reports); });
}

bool RecordingListener::WaitForCount(size_t n, std::chrono::milliseconds bound) const
{
    return WaitFor([n](const std::vector<Report>& r) { return r.size() >= n; }, bound);
}

void RecordingListener::MarkGone()
{
    std::lock_guard<std::mutex> guard(lock);
    gone = true;
}

void Tickets::Give(int n)
{
    std::lock_guard<std::mutex> guard(lock);
    count += n;
    cond.notify_all();
}

bool Tickets::Take(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> guard(lock);
    // Tickets given before the call are kept in the count, so Take then returns without waiting.
    if (!cond.wait_for(guard, bound, [&] { return count > 0; }))
        return false;
    --count;
    return true;
}

}  // namespace enginetest
