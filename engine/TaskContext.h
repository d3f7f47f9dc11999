#pragma once
// What a task of the engine may use of it. Every task class (engine/*Task.h) is handed an
// ITaskContext by reference and reaches the run through it only; CInstallThread implements it
// for the task it runs (and the tests hand a running CInstallThread to a task class to run one
// step of it).
//
// CTaskBase is the common part of the task classes: the context, and its calls under the names
// the task bodies use.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/string.h>

#include "platform/DialogSeam.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"

class CTaskEngine;
class CPackage;
class CPackageLocator;
class CProgressSink;
class CFTPThreadPool;
class CTaskControl;
class CTargetJournal;

class ITaskContext {
public:
    virtual ~ITaskContext() = default;

    // The run's state a task reads and writes, as far as tasks need it (engine/TaskEngine.h):
    // the target's place, the step and check flags, the server's capabilities, the created
    // paths, the journal, lock and work folders, the kept files, the package's figures and walk,
    // and the run log. The rest of the engine (starters, task control, window-side settings)
    // stays out of a task's reach.
    virtual CTaskEngine& Engine() const = 0;
    // The current target, as a snapshot taken now.
    virtual TargetSettings Target() const = 0;
    // The journal that paths of the target go to, or null when the run's journal is not that
    // target's.
    virtual CTargetJournal* JournalFor(const TargetSettings& target) = 0;
    // The package and where it was read from (either may be null in tests).
    virtual CPackage* Package() const = 0;
    virtual CPackageLocator* Locator() const = 0;
    // What the starter handed over for this task (null or empty when it handed nothing).
    virtual CProgressSink* ProgressSink() const = 0;
    virtual CExtractSink* ExtractSink() const = 0;
    virtual CDeleteProgressSink* DeleteSink() const = 0;
    virtual CChmodProgressSink* ChmodSink() const = 0;
    virtual const std::vector<wxString>& ConfigContents() const = 0;

    // One run-log write of the text as given ("\n" included).
    virtual void Log(const wxString& text) = 0;

    // Reports to the engine's current listener (nothing when none is registered, nothing while
    // the task is paused or once it is stopped).
    virtual void ReportStage(int stage) = 0;
    virtual void ReportProgress(const ProgressFigures& figures) = 0;
    virtual void ReportStepDone(int code, const wxString& text = wxString()) = 0;
    virtual void ReportMessage(int code, const wxString& text, bool offerReport = false, bool allowRetry = false,
                               int context = kNoContext) = 0;
    // A question (a message with allowRetry true) and its answer; kAnswerStop when the task is
    // stopped while it waits.
    virtual int AskQuestion(int code, const wxString& text, bool offerReport = false, int context = kNoContext) = 0;
    // A message box through the dialog seam; its default answer when the task is stopped.
    virtual dialogs::Answer AskUser(const dialogs::Box& box) = 0;
    // The task's check listener (tasks 2 and 6).
    virtual void CheckStep(int step) = 0;
    virtual void CheckDone(bool webServerFound) = 0;
    virtual void CheckFailed(int replyCode, int transferCode, const std::string& message) = 0;
    virtual void FTPCheckPassed() = 0;

    // Stop and pause. StopRequested does not block; BeforePass is the checkpoint before each
    // pool pass and each transfer (blocks while paused; false: start nothing more).
    virtual bool StopRequested() const = 0;
    virtual bool BeforePass() = 0;
    // Runs write (short; no reports, no waits) only while the task has not been stopped: engine
    // state a task writes goes through here. True when it ran.
    virtual bool WriteIfRunning(const std::function<void()>& write) = 0;
    // The FTP pool pass that runs now: set after BeforePass, cleared once the pass returned.
    virtual void SetActivePool(std::shared_ptr<CFTPThreadPool> pool) = 0;
    virtual void ClearActivePool() = 0;
    // The task's control block, for what transfers outside the task's own thread: the transfer
    // progress objects and the loader upload's source answer to its stop and pause. (Transfer
    // clients made on the task's thread answer to it by themselves.)
    virtual const std::shared_ptr<CTaskControl>& Control() const = 0;

    // The rollback's result, handed to the rollback listener as the task ends.
    virtual void SetRollbackResult(bool ok) = 0;
};

// The common part of the task classes: the context they were given and, for brevity in the
// task bodies, the task's side of the engine and the package reached through it.
class CTaskBase {
public:
    explicit CTaskBase(ITaskContext& context)
        : ctx(context), engine(&context.Engine()), package(context.Package()), locator(context.Locator())
    {
    }
    CTaskBase(const CTaskBase&) = delete;
    CTaskBase& operator=(const CTaskBase&) = delete;

    void Log(const wxString& text) { ctx.Log(text); }
    bool StopRequested() const { return ctx.StopRequested(); }

protected:
    void ReportStage(int stage) { ctx.ReportStage(stage); }
    void ReportStepDone(int code, const wxString& text = wxString()) { ctx.ReportStepDone(code, text); }
    void ReportMessage(int code, const wxString& text, bool offerReport = false, bool allowRetry = false,
                       int context = kNoContext)
    {
        ctx.ReportMessage(code, text, offerReport, allowRetry, context);
    }
    int AskQuestion(int code, const wxString& text, bool offerReport = false, int context = kNoContext)
    {
        return ctx.AskQuestion(code, text, offerReport, context);
    }
    dialogs::Answer AskUser(const dialogs::Box& box) { return ctx.AskUser(box); }
    void CheckStep(int step) { ctx.CheckStep(step); }
    void CheckDone(bool webServerFound) { ctx.CheckDone(webServerFound); }
    void CheckFailed(int replyCode, int transferCode, const std::string& message)
    {
        ctx.CheckFailed(replyCode, transferCode, message);
    }
    void FTPCheckPassed() { ctx.FTPCheckPassed(); }
    bool BeforePass() { return ctx.BeforePass(); }
    bool WriteIfRunning(const std::function<void()>& write) { return ctx.WriteIfRunning(write); }
    void SetActivePool(std::shared_ptr<CFTPThreadPool> pool) { ctx.SetActivePool(std::move(pool)); }
    void ClearActivePool() { ctx.ClearActivePool(); }

    ITaskContext& ctx;
    CTaskEngine* const engine;
    CPackage* const package;
    CPackageLocator* const locator;
};
