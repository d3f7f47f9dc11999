// pool-bench: runs the package upload (task 0) or the local extraction (task 1) of an
// installation executable through the engine, as the wizard would, and prints how long the task
// took and the process's peak memory. Used by bench/upload_bench.sh.
//
//   pool-bench upload INSTALLER HOST PORT USER FOLDER CONNECTIONS   (password: BENCH_FTP_PASSWORD)
//   pool-bench extract INSTALLER FOLDER
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <wx/init.h>

#include "engine/Installer.h"
#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/Utf8.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"

namespace {

class Outcome : public CTaskListener {
public:
    bool StageStarted(int) override { return true; }
    bool Progress(int, int64_t, int64_t, int64_t, int64_t, int64_t, const wxString&, int, int) override { return true; }
    bool StepDone(int code, const wxString&) override
    {
        if (code == stepdone::kUploaded || code == stepdone::kExtracted)
            done.store(true);
        return true;
    }
    void Message(int code, const wxString& text, bool, bool, int) override
    {
        std::fprintf(stderr, "message %d: %s\n", code, ToUtf8(text).c_str());
    }
    std::atomic<bool> done{false};
};

int Usage()
{
    std::fprintf(stderr, "usage: pool-bench upload INSTALLER HOST PORT USER FOLDER CONNECTIONS\n"
                         "       pool-bench extract INSTALLER FOLDER\n"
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
    if ((upload && argc != 8) || (!upload && (what != "extract" || argc != 4)))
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
    const auto start = std::chrono::steady_clock::now();
    if (upload) {
        const char* password = std::getenv("BENCH_FTP_PASSWORD");
        engine->SetRemoteInstall(true);
        engine->SetFTPAccount(FromUtf8(argv[3]), FromUtf8(argv[6]), FromUtf8(argv[5]),
                              FromUtf8(password ? password : ""));
        engine->SetFTPPort(std::atoi(argv[4]));
        engine->SetConnectionCount(std::atoi(argv[7]));
        engine->SetSeveralConnections(std::atoi(argv[7]) > 1);
        engine->StartUpload();
    } else {
        engine->SetRemoteInstall(false);
        engine->SetLocalFolder(FromUtf8(argv[3]));
        engine->StartExtract();
    }
    engine->WaitTasksEnded(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine->SetListener(nullptr);
    engine.reset();
    CTransferClient::GlobalCleanup();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_kb=%ld ok=%d\n", seconds, usage.ru_maxrss, outcome.done.load() ? 1 : 0);
    return outcome.done.load() ? 0 : 1;
}
