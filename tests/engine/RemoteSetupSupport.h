#pragma once
// Shared pieces of the remote setup and probe tests: the wx and libcurl set-up, a listener that
// records every report of a task in order and lets the test wait for the end (bounded, so a
// hang fails the test), a package carrying our PHP stand-ins, and an engine whose run log goes
// into a folder of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/init.h>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/Utf8.h"
#include "upload/FTPThreadPool.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"

namespace remotetest {

// wxBase and libcurl, once for the test program, taken down at the end as the program does: the
// library's clean-up waits for detached task threads still inside its thread exit code.
class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(wxInitialize());
        CTransferClient::GlobalInit();
    }
    void TearDown() override
    {
        CTransferClient::GlobalCleanup();
        wxUninitialize();
    }
};

// Every report of a task, as text lines in the order they came: "step 80", "passed",
// "done 1", "failed <reply> <transfer> <message>", "stage 16", "stepdone 7",
// "message 7 <text>".
class Recorder : public CTaskListener, public CCheckListener {
public:
    void CheckStep(int step) override { Add("step " + std::to_string(step)); }
    void CheckDone(bool found) override { Add(std::string("done ") + (found ? "1" : "0"), true); }
    void CheckFailed(int reply, int transfer, const std::string& message) override
    {
        Add("failed " + std::to_string(reply) + " " + std::to_string(transfer) + " " + message, true);
    }
    void FTPCheckPassed() override { Add("passed"); }

    bool StageStarted(int stage) override
    {
        Add("stage " + std::to_string(stage));
        return true;
    }
    bool Progress(const ProgressFigures&) override { return true; }
    bool StepDone(int code, const wxString& text) override
    {
        Add("stepdone " + std::to_string(code) + (text.empty() ? "" : " " + ToUtf8(text)), true);
        return true;
    }
    void Message(int code, const wxString& text, bool, bool, int) override
    {
        Add("message " + std::to_string(code) + " " + ToUtf8(text), true);
    }

    // Waits until a line that ends a task arrived (check done or failed, step done, message);
    // false after the bound.
    bool WaitEnd(std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, bound, [&] { return ends > 0; });
    }
    // Waits for the line that ends task 6 (its step done or its failure message).
    bool WaitTask6(std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, bound, [&] {
            return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("stepdone 7", 0) == 0 || l.rfind("message 7", 0) == 0;
            });
        });
    }
    // Waits until the line arrived; false after the bound.
    bool WaitFor(const std::string& line, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, bound, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    // The lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : Lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    bool Has(const std::string& line) const
    {
        const auto all = Lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        ends = 0;
    }

private:
    void Add(const std::string& line, bool end = false)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        if (end)
            ++ends;
        cond.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> lines;
    int ends = 0;
};

inline std::string ReadSource(const std::string& rel)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A package whose helper files are our PHP stand-ins.
inline void UseStandInScripts(CPackage& package)
{
    package.name = "Sample Shop";
    package.testScript = {"twk-test.php", ReadSource("tests/php/twk-test.php")};
    package.encodedTestFile = {"twk-encoded-test.php", ReadSource("tests/php/twk-encoded-test.php")};
    package.setupScript = {"twk-setup.php", ReadSource("tests/php/twk-setup.php")};
    package.untarHelper = {"twk-untar.php", ReadSource("tests/php/twk-untar.php")};
}

// A folder of the test holding the driver's folder (bin/) and, above it, the run log.
class RunFolder {
public:
    RunFolder()
    {
        char tmpl[] = "/tmp/twk-run-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
        std::filesystem::create_directories(path + "/bin");
        std::filesystem::create_directories(path + "/local");
    }
    ~RunFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string DriverPath() const { return path + "/bin/driver"; }
    std::string LocalFolder() const { return path + "/local"; }
    // Everything the run logs wrote so far.
    std::string LogText() const
    {
        std::string text;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("VelmoraInstallerLog_", 0) == 0) {
                std::ifstream in(e.path(), std::ios::binary);
                std::ostringstream out;
                out << in.rdbuf();
                text += out.str();
            }
        }
        return text;
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

// Runs one task through the engine's starter and waits until it has ended. The bound only
// keeps a hung check from hanging the test: a check with much to do (a sweep of thousands of
// records, under a sanitizer on a loaded machine) gets a larger one.
inline bool RunSetupCheck(CInstaller& engine, Recorder& recorder,
                          std::chrono::seconds bound = std::chrono::seconds(60))
{
    recorder.Clear();
    engine.SetListener(&recorder);
    if (!engine.StartSetupCheck(&recorder))
        return false;
    const bool ended = recorder.WaitEnd(bound);
    return engine.WaitTasksEnded(bound) && ended;
}

inline bool RunHTTPTests(CInstaller& engine, Recorder& recorder)
{
    recorder.Clear();
    engine.SetListener(&recorder);
    if (!engine.StartHTTPTests(&recorder))
        return false;
    const bool ended = recorder.WaitTask6();
    return engine.WaitTasksEnded(std::chrono::seconds(60)) && ended;
}

// The process-wide FTP switches back to their start values (a test program may run several
// tests in one process), with the upload pool's default modes that the probe sets.
inline void ResetTransferSwitches()
{
    CTransferClient::SetActiveMode(false);
    CTransferClient::SetChmodQuoting(true);
    CFTPThreadPool::DefaultFileMode.clear();
    CFTPThreadPool::DefaultFolderMode.clear();
}

}  // namespace remotetest
