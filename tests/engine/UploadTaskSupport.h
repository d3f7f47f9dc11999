#pragma once
// An engine over an installation executable built at test time around a packed application
// tree, and a listener that records the task's reports and can act on its progress, for the
// upload (task 0) and extraction (task 1) tests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/init.h>

#include "engine/Installer.h"
#include "fixtures/ManifestWriter.h"
#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/Utf8.h"
#include "tests/upload/PoolFixtures.h"
#include "tests/rig/Rig.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"

namespace uploadtest {

// wxBase and libcurl, once for the test program, taken down at the end as the program does: the
// library's clean-up waits for detached task threads still inside its thread exit code.
class Environment : public ::testing::Environment {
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

struct Line {
    std::string kind;  // "stage", "progress", "done", "message"
    int code = 0;
    std::string text;
    int64_t fileDone = 0, fileTotal = 0, overallDone = 0, overallTotal = 0;
};

class Listener : public CTaskListener {
public:
    bool StageStarted(int stage) override { return Add(Make("stage", stage, "")); }
    bool Progress(const ProgressFigures& f) override
    {
        Line l = Make("progress", f.stage, ToUtf8(f.name));
        l.fileDone = f.fileDone;
        l.fileTotal = f.fileTotal;
        l.overallDone = f.overallDone;
        l.overallTotal = f.overallTotal;
        if (onProgress)
            onProgress(l);
        return Add(l);
    }
    bool StepDone(int code, const wxString& text) override { return Add(Make("done", code, ToUtf8(text))); }
    void Message(int code, const wxString& text, bool, bool, int) override { Add(Make("message", code, ToUtf8(text))); }

    std::vector<Line> Lines(const std::string& kind) const
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Line> out;
        for (const Line& l : lines)
            if (l.kind == kind)
                out.push_back(l);
        return out;
    }
    // Set before the task starts; called on the task's threads.
    std::function<void(const Line&)> onProgress;

private:
    static Line Make(const char* kind, int code, const std::string& text)
    {
        Line l;
        l.kind = kind;
        l.code = code;
        l.text = text;
        return l;
    }
    bool Add(const Line& l)
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(l);
        return true;
    }
    mutable std::mutex lock;
    std::vector<Line> lines;
};

// The run's folders: bin/ for the driver (the run log lands above it), local/ for extraction.
class Installation {
public:
    // Packs the tree (top folder "top") in the format and builds the installation executable.
    Installation(const std::vector<pooltest::TreeFile>& tree, const std::string& format,
                 const std::string& packageFolder = "shop")
    {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "local");
        // The package store goes beside the driver, as at start-up, not into the current folder.
        GetDriverPath() = dir / "bin/driver";
        std::filesystem::create_directories(dir / "docs/locale-files");
        rig::WriteFile(dir / "docs/locale-files/note.txt", "docs\n");
        pooltest::WriteTree(dir / "src", "top", tree);
        const std::string app = dir / (format == "zip" ? "app.zip" : "app.tgz");
        ok = pooltest::PackTree(dir / "src", "top", tree, format, app);
        int bytes = 0;
        for (const auto& f : tree)
            bytes += static_cast<int>(f.data.size());
        const std::string desc = "name Shop\npackage-folder " + packageFolder + "\nentries " +
                                 std::to_string(tree.size() + 1) + "\ntotal-bytes " + std::to_string(bytes) +
                                 "\nlocal-install 1\n";
        ok = ok && manifest::WriteFromText(desc, dir.Path(), dir / "manifest.store").ok;
        installer = dir / "setup.bin";
        std::string out;
        ok = ok && rig::RunCommand({pooltest::Python(), std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py",
                                    installer, "--build-dir", TW_BINARY_DIR, "--section-a", dir / "manifest.store",
                                    "--section-b", app, "--docs", dir / "docs"},
                                   &out) == 0;
        EXPECT_TRUE(ok) << out;
        locator = std::make_unique<CPackageLocator>(installer);
        ok = ok && locator->ReadTrailer();
        NewRun();
    }
    // A fresh engine over the same installation executable, as a later run of the driver has.
    void NewRun()
    {
        engine.reset();
        engine = std::make_unique<CInstaller>(&package, locator.get(), (dir / "bin/driver").c_str(),
                                              installer.c_str(), "1", "0", "");
    }
    ~Installation()
    {
        engine.reset();
    }

    std::string Local() const { return dir / "local"; }

    // Starts a task with the starter and waits (bounded) until it has ended.
    bool Run(Listener& listener, const std::function<bool(CInstaller&)>& start)
    {
        engine->SetListener(&listener);
        if (!start(*engine))
            return false;
        const bool ended = engine->WaitTasksEnded(std::chrono::seconds(60));
        engine->SetListener(nullptr);
        return ended;
    }

    rig::TempFolder dir{"tw-upload-task"};
    bool ok = false;
    std::string installer;
    CPackage package;
    std::unique_ptr<CPackageLocator> locator;
    std::unique_ptr<CInstaller> engine;
};

// Receives the rollback's results in order.
class RollbackResult : public CRollbackListener {
public:
    void RollbackDone(bool ok) override
    {
        std::lock_guard<std::mutex> hold(lock);
        results.push_back(ok);
        changed.notify_all();
    }
    // The result of the n-th rollback (from 1); false with *arrived false after the bound.
    bool Wait(size_t n, bool* arrived)
    {
        std::unique_lock<std::mutex> hold(lock);
        *arrived = changed.wait_for(hold, std::chrono::seconds(60), [&] { return results.size() >= n; });
        return *arrived && results[n - 1];
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> results;
};

// Holds the task at its n-th progress report until the test has cancelled it.
class HoldAt {
public:
    explicit HoldAt(int n) : at(n) {}
    void OnProgress()
    {
        std::unique_lock<std::mutex> hold(lock);
        if (++seen != at)
            return;
        reached = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(20), [&] { return released; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    const int at;
    int seen = 0;
    bool reached = false;
    bool released = false;
};

inline void UseAccount(CInstaller& engine, const rig::FtpServerHome& ftp, const std::string& folder = "")
{
    engine.SetRemoteInstall(true);
    engine.SetFTPAccount("127.0.0.1", FromUtf8(folder), FromUtf8(ftp.User()), FromUtf8(ftp.Password()));
    engine.SetFTPPort(ftp.Port());
}

// Runs the rollback as the n-th one of result and waits for its end; its result.
inline bool Rollback(Installation& inst, Listener& listener, RollbackResult& result, size_t n)
{
    inst.engine->SetListener(&listener);
    EXPECT_TRUE(inst.engine->StartRollback(&result));
    bool arrived = false;
    const bool ok = result.Wait(n, &arrived);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(inst.engine->WaitTasksEnded(std::chrono::seconds(60)));
    inst.engine->SetListener(nullptr);
    return ok;
}

}  // namespace uploadtest
