// pool-bench: runs the package upload (task 0) or the local extraction (task 1) of an
// installation executable through the engine, as the wizard would, and prints how long the task
// took and the process's peak memory. Used by bench/upload_bench.sh and bench/scale_bench.sh.
//
// A failed pass is answered as the progress page answers it: the pool is resumed and cancelled,
// the upload starts again with half the connections when the server turned connections away,
// and otherwise the task is tried again a bounded number of times before the tool gives up and
// prints what failed. So a wrong password or a server that went away ends the run quickly.
//
//   pool-bench upload INSTALLER HOST PORT USER FOLDER CONNECTIONS [--ahead]   (password: BENCH_FTP_PASSWORD)
//   pool-bench extract INSTALLER FOLDER [--ahead]
//
// With --ahead the first reading of the archive is made before the clock starts, as the wizard
// makes it once the local folder or the FTP account has been checked (for an upload it also
// queues the files), and its own time is printed as walk_seconds: seconds is then what the user
// waits for after Install.
//
// BENCH_WORK_DIR=NAME gives the upload a work folder of that name in the package folder, as the
// wizard's check makes one, so the upload keeps what was on the server: a file of the package
// that is there already is moved into NAME/kept before its own is sent. Run over a folder that
// holds the tree, it measures what keeping every file costs.
//
// For the extraction, BENCH_WORK_DIR=NAME (a work folder's name, twk-work-dir-DIGITS) runs the
// wizard's check of the local folder first, before the clock starts: it locks the target, settles
// what an earlier run left there through its journal, makes the package folder and the work
// folder NAME with the helper files, opens this run's journal and starts the reading ahead. The
// extraction then moves every original it replaces into NAME/kept first, as the wizard's local
// install over an earlier install does. The check's time (with the reading ahead under --ahead)
// is printed as check_seconds; without --ahead the reading ahead is stopped, so the extraction
// reads the archive through itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <wx/init.h>

#include "engine/Installer.h"
#include "engine/PackageWalk.h"
#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/Utf8.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"
#include "wizard/ProgressPageRules.h"

namespace {

// How many times a failed task is started again (as a user who answers "Retry" twice would)
// before the run gives up; the silent retries with fewer connections do not count.
constexpr int kRetries = 2;
// Bound on one attempt, far above any bench run: a pass that neither ends nor reports is
// cancelled rather than waited for.
constexpr auto kAttemptBound = std::chrono::minutes(10);

// What the listener saw of one attempt. Reports come from the task and pool threads; the main
// thread waits for the first that decides the attempt.
class Outcome : public CTaskListener {
public:
    bool StageStarted(int) override { return true; }
    bool Progress(const ProgressFigures&) override { return true; }
    bool StepDone(int code, const wxString&) override
    {
        if (code == stepdone::kUploaded || code == stepdone::kExtracted) {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            changed.notify_all();
        }
        return true;
    }
    void Message(int code, const wxString& text, bool, bool, int) override
    {
        std::fprintf(stderr, "message %d: %s\n", code, ToUtf8(text).c_str());
        std::lock_guard<std::mutex> hold(lock);
        if (!failed) {
            failed = true;
            failureCode = code;
            failureText = text;
        }
        changed.notify_all();
    }

    // Waits until the attempt succeeded, failed, or its task ended (checked through ended,
    // which is polled); false when the bound expired first.
    template <typename Ended>
    bool Wait(Ended ended, std::chrono::steady_clock::duration bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::unique_lock<std::mutex> hold(lock);
        while (!done && !failed) {
            if (ended())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            changed.wait_for(hold, std::chrono::milliseconds(50));
        }
        return true;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        done = failed = false;
        failureCode = 0;
        failureText.clear();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool failed = false;
    int failureCode = 0;
    wxString failureText;
};

// The end of the folder check, as the local folder page waits for it.
class CheckEnd : public CCheckListener {
public:
    void CheckStep(int) override {}
    void CheckDone(bool) override { End(true, std::string()); }
    void CheckFailed(int, int, const std::string& message) override { End(false, message); }
    void FTPCheckPassed() override {}
    // False when the check failed or did not end within the bound; why then says what failed.
    bool Wait(std::chrono::steady_clock::duration bound, std::string* why)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, bound, [this] { return ended; })) {
            *why = "the check did not end";
            return false;
        }
        *why = failure;
        return passed;
    }

private:
    void End(bool ok, const std::string& message)
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        passed = ok;
        failure = message;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    bool passed = false;
    std::string failure;
};

// One line of text for the summary: line ends become " | ", quotes are dropped.
std::string OneLine(const wxString& text)
{
    std::string out;
    for (char c : ToUtf8(text)) {
        if (c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ')
                out += " | ";
        } else if (c != '"') {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '|'))
        out.pop_back();
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: pool-bench upload INSTALLER HOST PORT USER FOLDER CONNECTIONS [--ahead]\n"
                         "       pool-bench extract INSTALLER FOLDER [--ahead]   (work folder: BENCH_WORK_DIR)\n"
                         "the FTP password comes from BENCH_FTP_PASSWORD\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string what = argv[1];
    const bool upload = what == "upload";
    const bool ahead = upload ? argc == 9 && std::string(argv[8]) == "--ahead"
                              : argc == 5 && std::string(argv[4]) == "--ahead";
    if ((upload && argc != 8 && !ahead) || (!upload && (what != "extract" || (argc != 4 && !ahead))))
        return Usage();
    wxInitializer init;
    CTransferClient::GlobalInit();
    const std::string installer = argv[2];
    CPackageLocator locator(installer);
    if (!locator.ReadTrailer()) {
        std::fprintf(stderr, "not an installation executable: %s\n", installer.c_str());
        return 1;
    }
    CPackage package;
    // The run log goes to the folder above the driver's: beside the installation executable.
    const size_t slash = installer.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : installer.substr(0, slash);
    ::mkdir((folder + "/bin").c_str(), 0755);
    const std::string driver = folder + "/bin/driver";
    // As the start-up does: the files unpacked from the package go beside this driver path,
    // not into the current folder.
    GetDriverPath() = driver;
    auto engine = std::make_unique<CInstaller>(&package, &locator, driver.c_str(), installer.c_str(), "1", "0", "");
    if (engine->GetPackageFormat() == CInstaller::kFormatUnknown) {
        std::fprintf(stderr, "the package's archive format is not known\n");
        return 1;
    }
    Outcome outcome;
    engine->SetListener(&outcome);
    int connections = upload ? std::atoi(argv[7]) : 1;
    if (upload) {
        const char* password = std::getenv("BENCH_FTP_PASSWORD");
        engine->SetRemoteInstall(true);
        engine->SetFTPAccount(FromUtf8(argv[3]), FromUtf8(argv[6]), FromUtf8(argv[5]),
                              FromUtf8(password ? password : ""));
        engine->SetFTPPort(std::atoi(argv[4]));
        if (const char* work = std::getenv("BENCH_WORK_DIR"))
            engine->SetWorkDirName(FromUtf8(work));
    } else {
        engine->SetRemoteInstall(false);
        engine->SetLocalFolder(FromUtf8(argv[3]));
    }
    const char* workDir = upload ? nullptr : std::getenv("BENCH_WORK_DIR");
    double walkSeconds = -1;
    double checkSeconds = -1;
    if (workDir) {
        const auto checkStart = std::chrono::steady_clock::now();
        engine->SetWorkDirName(FromUtf8(workDir));
        CheckEnd check;
        std::string why;
        if (!engine->StartSetupCheck(&check) || !check.Wait(kAttemptBound, &why)) {
            std::fprintf(stderr, "the check of the local folder failed: %s\n", OneLine(FromUtf8(why)).c_str());
            return 1;
        }
        engine->WaitTasksEnded(std::chrono::seconds(30));
        if (ahead) {
            PackageWalkSummary summary;
            engine->PackageWalkResult(nullptr, &summary);
        } else {
            engine->GetPackageWalk().Stop();
        }
        checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
    } else if (ahead) {
        const auto walkStart = std::chrono::steady_clock::now();
        if (upload)
            engine->StartUploadWalk();
        else
            engine->StartPackageWalk();
        PackageWalkSummary summary;
        engine->PackageWalkResult(nullptr, &summary);
        walkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();
    }
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    int attempts = 0;
    int retries = 0;
    std::string failure;
    for (;;) {
        ++attempts;
        outcome.Reset();
        if (upload) {
            engine->SetConnectionCount(connections);
            engine->SetSeveralConnections(connections > 1);
            engine->StartUpload();
        } else {
            engine->StartExtract();
        }
        const bool settled = outcome.Wait([&] { return engine->GetTaskCount() == 0; }, kAttemptBound);
        int code = 0;
        wxString text;
        {
            std::lock_guard<std::mutex> hold(outcome.lock);
            ok = outcome.done;
            code = outcome.failureCode;
            text = outcome.failureText;
            if (!settled)
                failure = "no end after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAttemptBound).count()) + " s";
            else if (outcome.failed)
                failure = "code " + std::to_string(code) + ": " + OneLine(text);
            else if (!ok)
                failure = "the task ended without a result";
        }
        // A failed pass holds its pool paused until it is answered: resumed, its workers see
        // the cancel, as on the progress page.
        engine->ResumeTask();
        engine->CancelTask();
        engine->WaitTasksEnded(std::chrono::seconds(30));
        if (ok || !settled)
            break;
        if (upload && (code == msgcode::kUploadPassFailed || code == msgcode::kPermissionPassFailed)) {
            const wizard::PassFailureDecision d = wizard::DecidePassFailure(code, text, connections);
            if (d.retryWithConnections > 0) {
                std::fprintf(stderr, "retrying with %d connections\n", d.retryWithConnections);
                connections = d.retryWithConnections;
                continue;
            }
        }
        if (retries >= kRetries)
            break;
        ++retries;
        std::fprintf(stderr, "retrying (%d of %d)\n", retries, kRetries);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine->SetListener(nullptr);
    engine.reset();
    CTransferClient::GlobalCleanup();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_kb=%ld ok=%d attempts=%d connections=%d", seconds, usage.ru_maxrss, ok ? 1 : 0,
                attempts, connections);
    if (walkSeconds >= 0)
        std::printf(" walk_seconds=%.3f", walkSeconds);
    if (checkSeconds >= 0)
        std::printf(" check_seconds=%.3f", checkSeconds);
    if (!ok)
        std::printf(" failed=\"%s\"", failure.c_str());
    std::printf("\n");
    return ok ? 0 : 1;
}
