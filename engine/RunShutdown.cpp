#include "engine/RunShutdown.h"

#include <cstdio>
#include <cstdlib>
#include <wx/string.h>

#include "package/Package.h"
#include "platform/DialogSeam.h"
#include "transfer/TransferClient.h"

namespace {

// The process ends here without running a destructor: a task thread still uses the engine, the
// package or the transfer library, and each of them would go away under it.
[[noreturn]] void EndProcessNow()
{
    std::fflush(nullptr);
    std::_Exit(255);
}

}  // namespace

CRunShutdown::CRunShutdown(std::unique_ptr<CInstaller>& engine, std::unique_ptr<CPackage>& package,
                           std::chrono::milliseconds bound)
    : engine(engine), package(package), bound(bound)
{
}

CRunShutdown::~CRunShutdown() { Run(); }

void CRunShutdown::Run()
{
    if (done)
        return;
    done = true;
    // A worker waiting for a box would wait for this thread, which now waits for the workers
    // without showing boxes: those waits end first (they answer the box's default).
    dialogs::AbandonWaits();
    if (engine) {
        engine->SetListener(nullptr);
        engine->CancelAllTasks();
        if (!engine->WaitTasksEnded(bound)) {
            engine->Log(wxString::Format("Shutdown: tasks still running after %i ms; the program ends without "
                                         "taking them down.\n",
                                         static_cast<int>(bound.count())));
            EndProcessNow();
        }
    }
    if (transferLibraryUp)
        CTransferClient::GlobalCleanup();
    if (windowsTeardown)
        windowsTeardown();
    engine.reset();
    package.reset();
}
