#pragma once
// Takes a run down, the same way on every way out of the start-up: the normal end, an exception
// that escapes the wizard, a failed wait. It ends the workers' waits for boxes, clears the
// listener, cancels every task and waits for them (bounded); only once every task has ended
// does it clean up the transfer library, take the windows down and destroy the engine and the
// package. When the bound expires first, a task may still be inside the transfer library or the
// engine: the routine logs that and ends the process at once (exit code -1), destroying nothing.
//
// The start-up holds one for the whole run; its destructor runs the routine when the start-up
// did not (an exception unwinding through the start-up function).
#include <chrono>
#include <functional>
#include <memory>

#include "engine/Installer.h"

class CPackage;

class CRunShutdown {
public:
    CRunShutdown(std::unique_ptr<CInstaller>& engine, std::unique_ptr<CPackage>& package,
                 std::chrono::milliseconds bound = CInstaller::kShutdownWait);
    ~CRunShutdown();
    CRunShutdown(const CRunShutdown&) = delete;
    CRunShutdown& operator=(const CRunShutdown&) = delete;

    // The transfer library was initialised: the routine cleans it up.
    void SetTransferLibraryUp() { transferLibraryUp = true; }
    // Destroys the windows that hold pointers into the engine; run after the tasks have ended
    // and before the engine goes.
    void SetWindowsTeardown(std::function<void()> teardown) { windowsTeardown = std::move(teardown); }

    // The routine; later calls do nothing. Returns only when everything was taken down (else
    // the process has ended).
    void Run();

private:
    std::unique_ptr<CInstaller>& engine;
    std::unique_ptr<CPackage>& package;
    const std::chrono::milliseconds bound;
    bool transferLibraryUp = false;
    bool done = false;
    std::function<void()> windowsTeardown;
};
