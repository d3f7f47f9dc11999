#pragma once
// Shared pieces of the engine tests: wxBase set-up, a temporary driver folder, and a listener
// that records every report (thread-safe) and lets a test wait for one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <wx/init.h>
#include <wx/string.h>

#include "transfer/TaskListener.h"

namespace enginetest {

// wxBase for the whole test program (threads, strings, files). It is taken down at the end as
// the program does: a detached task thread that has signalled its end may still be inside the
// library's thread exit code, and the library's clean-up waits for such threads before it
// destroys what they lock (leaving it out lets the process exit under them).
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};

// A fresh folder "<tmp>/tw-engine-XXXXXX" with a "bin" folder below it for the driver, so that
// the run log lands in the fresh folder itself. Removed with everything in it at the end.
class DriverFolder {
public:
    DriverFolder();
    ~DriverFolder();
    const std::string& Root() const { return root; }
    std::string DriverPath() const { return root + "/bin/driver"; }
    std::string Bin() const { return root + "/bin"; }

private:
    std::string root;
};

struct Report {
    enum Kind { Stage, Progress, Done, Message } kind;
    int code = 0;  // stage, step-done or message code
    wxString text;
    bool offerReport = false;
    bool allowRetry = false;
    int context = 0;
    int64_t values[8] = {};  // progress: fileDone, overallDone, fileTotal, overallTotal, bytes, index, count
};

class RecordingListener : public CTaskListener {
public:
    bool StageStarted(int stage) override;
    bool Progress(const ProgressFigures& figures) override;
    bool StepDone(int code, const wxString& text) override;
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override;

    std::vector<Report> Reports() const;
    size_t Count() const;
    // Waits until pred holds for the reports so far; false after the bound.
    bool WaitFor(const std::function<bool(const std::vector<Report>&)>& pred,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    bool WaitForCount(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

    // Fails the test when a report arrives after this was set (the listener is "gone").
    void MarkGone();

private:
    void Add(Report r);
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Report> reports;
    bool gone = false;
};

// A signal a test hands out one at a time to a task body (tickets), with a wait bound.
class Tickets {
public:
    void Give(int n = 1);
    // Takes one ticket; false when none came within the bound.
    bool Take(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    std::mutex lock;
    std::condition_variable cond;
    int count = 0;
};

}  // namespace enginetest
