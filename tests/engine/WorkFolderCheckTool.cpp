// A run that gets as far as the setup check and then stops where it is, for the test of a run
// killed just after its check: it builds the engine over the PHP stand-ins with the product's
// work-folder records, runs the check against a local folder or an FTP account, prints
// "checked <work folder>" and waits to be killed.
//
//   work-folder-check SCRIPTS DRIVER local FOLDER
//   work-folder-check SCRIPTS DRIVER ftp HOST PORT USER FOLDER   (password in TWK_TEST_FTP_PASSWORD)
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <wx/init.h>

#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/Utf8.h"
#include "records/WorkFolderRecords.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferClient.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CheckEnd : public CCheckListener {
public:
    void CheckStep(int) override {}
    void CheckDone(bool) override { End(true); }
    void CheckFailed(int, int, const std::string& message) override
    {
        std::fprintf(stderr, "check failed: %s\n", message.c_str());
        End(false);
    }
    void FTPCheckPassed() override {}
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(60), [this] { return ended; });
        return passed;
    }

private:
    void End(bool ok)
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        passed = ok;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    bool passed = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::string scripts = argv[1];
    const std::string kind = argv[3];
    if (!wxInitialize())
        return 3;
    CTransferClient::GlobalInit();

    CPackage package;
    package.name = "Sample Shop";
    package.testScript = {"twk-test.php", ReadFile(scripts + "/twk-test.php")};
    package.encodedTestFile = {"twk-encoded-test.php", ReadFile(scripts + "/twk-encoded-test.php")};
    package.setupScript = {"twk-setup.php", ReadFile(scripts + "/twk-setup.php")};
    package.untarHelper = {"twk-untar.php", ReadFile(scripts + "/twk-untar.php")};
    auto* engine = new CInstaller(&package, nullptr, argv[2], "", "1", "0", "");
    engine->SetWorkFolderRecords(std::make_unique<CWorkFolderRecords>(&package));
    engine->SetPackageFolder("shop");
    if (kind == "local") {
        engine->SetRemoteInstall(false);
        engine->SetLocalFolder(FromUtf8(argv[4]));
    } else if (kind == "ftp" && argc >= 8) {
        const char* password = std::getenv("TWK_TEST_FTP_PASSWORD");
        engine->SetRemoteInstall(true);
        engine->SetFTPAccount(FromUtf8(argv[4]), FromUtf8(argv[7]), FromUtf8(argv[6]),
                              FromUtf8(password ? password : ""));
        engine->SetFTPPort(std::atoi(argv[5]));
    } else {
        return 2;
    }
    CheckEnd end;
    if (!engine->StartSetupCheck(&end) || !end.Wait())
        return 4;
    engine->WaitTasksEnded(std::chrono::seconds(30));
    std::printf("checked %s\n", ToUtf8(engine->GetServerWorkDir(false)).c_str());
    std::fflush(stdout);
    // The run stops here; only a kill ends it, so nothing it made is tidied.
    for (;;)
        ::pause();
}
