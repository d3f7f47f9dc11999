/*
 * Runs one installation from the engine side: the constructor opens the run log, unpacks the
 * manifest and documents carried in the installer file and settles the defaults for the target.
 * The Start methods each build a CInstallThread, attach the sinks and listeners it needs and put
 * its control block in a task list, through which tasks are paused, cancelled and waited for.
 * Reports from tasks pass the calling task's checkpoint and then reach the one listener under a
 * lock. What a run creates at a target is kept in lists and, while that target's journal is open,
 * in the journal too, so that tidy and rollback can find it. Settings written by tasks pass
 * through WriteState, and the shared lists have locks of their own.
 */
#include "engine/Installer.h"

#include "package/Archive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/intl.h>

#include "engine/InstallThread.h"
#include "engine/PackageWalk.h"
#include "engine/TransferProgress.h"
#include "package/FileHelpers.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/ParameterRegistry.h"
#include "records/RunLog.h"
#include "records/WorkFolderRecords.h"
#include "transfer/TransferClient.h"

namespace {

// The wildcard in PurgeOldLogs is built from this prefix, so kLogNameFormat must begin with it or
// old logs would no longer be found.
const char* const kLogPrefix = "VelmoraInstaller";
// The number is the start time of the run in seconds. PurgeOldLogs reads it back with the same
// format, so after a change here logs with earlier names may fail to parse and are then removed
// whatever their age.
const char* const kLogNameFormat = "VelmoraInstallerLog_%i.txt";

}  // namespace

// Either pointer may be null: the object then has its log, defaults and settings, but no manifest
// is read and the log gets no header. The destructor still writes to the package, so a package
// passed in has to outlive this object.
CInstaller::CInstaller(CPackage* package, CPackageLocator* locator, const char* driverPathArg,
                       const char* installerPathArg, const wxString& launcherMajor, const wxString& launcherMinor,
                       const wxString& settingsFile)
    : package(package), locator(locator)
{
    // 1. Bases, lock, pointers, paths, adapters.
    driverPath = FromUtf8(driverPathArg ? driverPathArg : "");
    // A null argument becomes an empty string here, as for the driver path, since a string cannot
    // be built from a null pointer.
    installerPath = FromUtf8(installerPathArg ? installerPathArg : "");
    uploadProgress = std::make_unique<CTransferProgress>(this, stage::kUploadPackage, false, false);
    loaderProgress = std::make_unique<CTransferProgress>(this, stage::kInstallLoaders, true, true);
    // The log object exists from here on, but it is opened further down, once driverFolder is
    // known.
    runLog = std::make_unique<CRunLog>();
    packageWalk = std::make_unique<CPackageWalk>();
    // 2.
    localizedFiles = std::make_unique<CLocalizedFiles>();
    CreateParameterRegistry();
    // 3. Defaults.
    NewWorkDirName();
    ResetServerCaps();
    // 4. The settings file, before the log opens: nothing of it is logged.
    if (!settingsFile.empty())
        ReadSettingsFile(settingsFile);
    // 5. The driver folder, with one separator at its end. A bare program name means the
    // current folder (not the root).
    const std::string driver = ToUtf8(driverPath);
    // Both separators count. "/opt/setup/driver" gives "/opt/setup/", "/driver" gives "/", and
    // "driver" without a separator gives "./".
    const size_t cut = driver.find_last_of("/\\");
    driverFolder = cut == std::string::npos ? wxString("./") : FromUtf8(driver.substr(0, cut)) + "/";
    // 6, 7. Old logs go, then this run's log opens in the folder above the driver's.
    const wxString logFolder = driverFolder + "../";
    PurgeOldLogs(logFolder);
    runLog->Open(logFolder + wxString::Format(kLogNameFormat, static_cast<int>(std::time(nullptr))));
    // Refused archive entries and skipped manifest names are this run's log lines too; the
    // archive readers report from task threads, which the run log allows.
    CRunLog* log = runLog.get();
    // The two sinks hold a plain pointer to the run log, not a share in it. The destructor
    // therefore clears both while runLog still exists.
    archive::SetLogSink([log](const std::string& line) { log->Write(line); });
    if (package)
        package->logLine = [log](const std::string& line) { log->Write(line); };
    // 8.
    remoteInstall = true;
    packageBytes = 0;
    packageFiles = 0;
    // The members set so far are enough for an engine without a package. The steps below
    // dereference both pointers unchecked.
    if (!package || !locator)
        return;
    // 9. Section A: the manifest store. Without it there is nothing to install.
    if (!package->Unpack(*locator, locator->GetSectionAPosition(), locator->GetSectionASize()))
        locator->ClearArchiveSection();
    // A damaged store, or one past the bounds of any real manifest, is a corrupt installer, and
    // one that cannot be written leaves nothing to read: nothing more of it is read or written.
    if (package->IsCorrupt() || !package->GetUnwritableFolder().empty()) {
        // An Unpack that failed without marking the package corrupt or unwritable does not end up
        // here: its archive section is cleared above, and the documents and manifest are still
        // read.
        locator->ClearArchiveSection();
        return;
    }
    // 10, 11. Section C, and only then the manifest. Documents that did not come out whole
    // refuse the run: a wizard without them would show an empty or an earlier package.
    if (!localizedFiles->Extract(locator->GetInstallerPath(), locator->GetSectionCPosition(),
                                 locator->GetSectionCSize(), ToUtf8(driverFolder))) {
        // Both outcomes are recorded in the package, so a caller can learn from the package alone
        // why the run is refused: an unwritable folder or a corrupt installer.
        if (localizedFiles->GetProblem() == CLocalizedFiles::Problem::CannotWrite)
            package->MarkUnwritable(ToUtf8(driverFolder));
        else
            package->MarkCorrupt("the documents section: " + localizedFiles->GetProblemText());
        locator->ClearArchiveSection();
        return;
    }
    // A failed Load ends the constructor when the package is marked corrupt or a folder could not
    // be written. After another failure the steps below still run, with the values the package
    // has.
    if (!package->Load(localizedFiles.get()) && (package->IsCorrupt() || !package->GetUnwritableFolder().empty())) {
        locator->ClearArchiveSection();
        return;
    }
    // This and the next line read the loaded manifest, so they must follow Load. The manifest's
    // folder name replaces one that was set earlier.
    packageFolder = FromUtf8(package->GetDefaultPackageFolder());
    webServerInUse = NeedsWebServer();
    DetectPackageFormat();
    WriteLogHeader(launcherMajor, launcherMinor);
}

// The order matters: reports are cut off first, then tasks are cancelled and waited for, and after
// that the objects they use are taken down. The members themselves, the run log among them, are
// destroyed after this body.
CInstaller::~CInstaller()
{
    // Nothing may report to a window any more, and no task may outlive the engine it uses.
    SetListener(nullptr);
    // Cancelling comes before waiting, so that the tasks can wind down side by side within the one
    // bound of kShutdownWait.
    CancelAllTasks();
    WaitTasksEnded(kShutdownWait);
    packageWalk->Stop();
    DeleteParameterRegistry();
    localizedFiles.reset();
    // Both sinks write through a plain pointer to runLog. The archive sink is global and the
    // package lives on, so each would be left pointing at a destroyed log.
    archive::SetLogSink(nullptr);
    if (package)
        package->logLine = nullptr;
}

// A null folder starts the walk without an upload folder, while StartUploadWalk passes the current
// package folder.
void CInstaller::StartPackageWalk() { StartWalk(nullptr); }

void CInstaller::StartUploadWalk()
{
    // StartWalk gets a pointer to this local string, which ends with this method, so the walk may
    // use the pointer during the call but must not keep it.
    const std::string folder = ToUtf8(GetPackageFolder());
    StartWalk(&folder);
}

void CInstaller::StartWalk(const std::string* uploadFolder)
{
    // The walk is started for the two recognised archive formats. With another format, or without
    // a locator, the call has no effect and the caller gets no sign of it.
    if (!locator || (packageFormat != kFormatTarGz && packageFormat != kFormatZip))
        return;
    packageWalk->Start(packageFormat, locator->GetInstallerPath(), locator->GetSectionBPosition(),
                       locator->GetSectionBSize(), uploadFolder);
}

std::shared_ptr<CItemList> CInstaller::TakeUploadItems(const std::function<bool()>& keepWaiting,
                                                       PackageWalkSummary* out)
{
    // Null is the answer when there is no installer file to read from; out is then left as the
    // caller set it.
    if (!locator)
        return nullptr;
    // The archive's format and place and the current package folder are passed again here, so they
    // must still be the ones StartUploadWalk used if its walk is to fit this request.
    return packageWalk->TakeUploadItems(packageFormat, locator->GetInstallerPath(), locator->GetSectionBPosition(),
                                        locator->GetSectionBSize(), ToUtf8(GetPackageFolder()), keepWaiting, out);
}

bool CInstaller::PackageWalkResult(const std::function<bool()>& keepWaiting, PackageWalkSummary* out)
{
    // Without a locator the right side is not evaluated: the result is false and out is not
    // touched.
    return locator && packageWalk->Result(packageFormat, locator->GetInstallerPath(), locator->GetSectionBPosition(),
                                          locator->GetSectionBSize(), keepWaiting, out);
}

// Reads the package without a null check, so it may be called only once a package is known to
// exist. The constructor calls it last, after Load has had its chance to fill the values.
void CInstaller::WriteLogHeader(const wxString& launcherMajor, const wxString& launcherMinor)
{
    const CPackage& p = *package;
    auto line = [&](const std::string& text) { runLog->Write(text + "\n"); };
    char info[96];
    // With 32-bit numbers the longest text has 11 + 8 + 11 + 6 = 36 characters, so it fits the
    // buffer with its closing zero.
    std::snprintf(info, sizeof info, "%i items, %i bytes", p.entryCount, p.totalBytes);
    line("Package name:\t\t" + p.GetName());
    line("Tarnwick version:\t" + p.GetPackagerVersion());
    line(std::string("Driver version:\t\t") + "3.0" + "." + "5" + " (SSL support enabled)");
    line("Stub version:\t\t" + ToUtf8(launcherMajor) + "." + ToUtf8(launcherMinor));
    line("Product version:\t" + p.GetProductVersion());
    line("Arch pack folder name:\t" + p.GetDefaultPackageFolder());
    line(std::string("Package info:\t\t") + info);
    line("Encoded files:\t\t" + ToUtf8(YesNo(p.encodedFiles)));
    line("All binary:\t\t" + ToUtf8(YesNo(p.allBinary)));
    line("Upload as archive:\t" + ToUtf8(YesNo(p.uploadAsArchive)));
    line("Enable perms warning:\t" + ToUtf8(YesNo(p.permissionsWarning)));
    line("Use server perms:\t" + ToUtf8(YesNo(p.useServerPermissions)));
    line("ID:\t\t\t" + std::to_string(p.packageId));
    Log("\n\n");
}

void CInstaller::CreateParameterRegistry() { parameterRegistry = std::make_unique<CParameterRegistry>(); }

void CInstaller::DeleteParameterRegistry() { parameterRegistry.reset(); }

// Removes logs whose names carry a time more than a day old, and names with the prefix that do not
// parse. The result tells whether matching files were found, not whether one was deleted; a folder
// that cannot be opened gives false.
bool CInstaller::PurgeOldLogs(const wxString& folder)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    wxDir dir(folder);
    if (!dir.IsOpened())
        return false;
    // The names are gathered before a file is removed, so the folder does not change while wxDir
    // is still listing it.
    std::vector<wxString> names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxString(kLogPrefix) + "*.txt", wxDIR_FILES); more;
         more = dir.GetNext(&name))
        names.push_back(name);
    for (const wxString& found : names) {
        int number = 0;
        const std::string bytes = ToUtf8(found);
        const bool parsed = std::sscanf(bytes.c_str(), kLogNameFormat, &number) == 1;
        // The sum is made in 64 bits, because a number near INT_MAX plus 86400 would overflow an
        // int. A log numbered 1000000 is kept while now is at most 1086400 and removed from
        // 1086401 on.
        if (!parsed || static_cast<int64_t>(number) + 86400 < now)
            wxRemoveFile(folder + found);
    }
    return !names.empty();
}

// Tells the archive format from the first two bytes of section B: 1F 8B starts a gzip stream, "PK"
// a zip file. A section shorter than two bytes, a negative position or a failed read leaves
// packageFormat unchanged, while two other bytes set it to unknown.
void CInstaller::DetectPackageFormat()
{
    if (!locator || locator->GetSectionBSize() < 2 || locator->GetSectionBPosition() < 0)
        return;
    FILE* f = std::fopen(locator->GetInstallerPath().c_str(), "rb");
    if (!f)
        return;
    unsigned char head[2];
    const bool read = std::fseek(f, locator->GetSectionBPosition(), SEEK_SET) == 0 && std::fread(head, 1, 2, f) == 2;
    // Closed before the result is looked at, so the failure exit below does not leave the file
    // open.
    std::fclose(f);
    if (!read)
        return;  // the format stays as it was
    if (head[0] == 0x1F && head[1] == 0x8B)
        packageFormat = kFormatTarGz;
    else if (head[0] == 'P' && head[1] == 'K')
        packageFormat = kFormatZip;
    else
        packageFormat = kFormatUnknown;
}

// ---- Tasks ----

namespace {

// The task the calling thread works for: its own thread, or a worker of one of its pool passes.
CTaskControl* CallingTask() { return dynamic_cast<CTaskControl*>(CTransferControl::Current()); }

}  // namespace

// Runs a change to shared state on behalf of the calling thread. A task's change goes through its
// control block, which is asked to apply it if the task is running; on a thread that works for no
// task it runs at once. The caller is not told whether it ran. The lambdas passed in capture
// locals by reference, so write must not be kept past this call.
template <class Write>
void CInstaller::WriteState(Write write)
{
    if (CTaskControl* task = CallingTask())
        task->WriteIfRunning(write);
    else
        write();
}

// A thread that works for no task may report at once. A task first passes its checkpoint, where it
// waits while paused; false means that the report is to be dropped.
bool CInstaller::MayReport()
{
    CTaskControl* task = CallingTask();
    return !task || task->ReportCheckPoint();
}

// The task comes back as a plain pointer that the caller has to pass on to LaunchTask, which
// either starts it or deletes it.
CInstallThread* CInstaller::NewTask() { return new CInstallThread(this, package, locator); }

// Takes over the task. Once Start has succeeded the pointer is not used here again, because the
// running thread may already have ended; what stays shared is the control block, fetched before
// the start.
bool CInstaller::LaunchTask(CInstallThread* task, int taskCode)
{
    std::shared_ptr<CTaskControl> control = task->GetControl();
    // In the list before it runs, so a task that ends at once finds itself there.
    AddTask(control);
    if (task->Start(taskCode))
        return true;
    // Undoes AddTask. The control is also marked as ended, because another thread may have taken a
    // snapshot meanwhile and be waiting for this task.
    RemoveTask(control.get());
    control->MarkEnded();
    delete task;  // never ran: still ours
    Log(wxString::Format("Could not start task %i: no thread.\n", taskCode));
    return false;
}

// Sinks and progress object are connected before the launch, since the task may report as soon as
// it runs. The one uploadProgress is shared with StartTaskBody and belongs to the task set last.
bool CInstaller::StartUpload()
{
    CInstallThread* task = NewTask();
    task->SetProgressSink(uploadProgress.get());
    uploadProgress->SetTask(task->GetControl());
    task->SetChmodSink(this);
    return LaunchTask(task, TASK_UPLOAD);
}

bool CInstaller::StartExtract()
{
    CInstallThread* task = NewTask();
    task->SetExtractSink(this);
    return LaunchTask(task, TASK_EXTRACT);
}

// The task is given the bare listener pointer, so a listener that goes away earlier than the task
// has to be withdrawn with ForgetCheckListener.
bool CInstaller::StartSetupCheck(CCheckListener* listener)
{
    CInstallThread* task = NewTask();
    task->SetCheckListener(listener);
    return LaunchTask(task, TASK_SETUP_CHECK);
}

bool CInstaller::StartRollback(CRollbackListener* listener)
{
    CInstallThread* task = NewTask();
    // A cancelled task may still be registering files: the rollback must see all of them, so it
    // waits for the tasks that run now before it begins.
    task->SetPredecessors(TaskSnapshot());
    task->SetDeleteSink(this);
    task->SetRollbackListener(listener);
    // LaunchTask adds the rollback to the list after the snapshot above was taken, so the rollback
    // is not among its own predecessors and does not wait for itself.
    return LaunchTask(task, TASK_ROLLBACK);
}

bool CInstaller::StartLoaderInstall()
{
    CInstallThread* task = NewTask();
    task->SetProgressSink(loaderProgress.get());
    loaderProgress->SetTask(task->GetControl());
    return LaunchTask(task, TASK_LOADERS);
}

bool CInstaller::StartTidy() { return LaunchTask(NewTask(), TASK_TIDY); }

bool CInstaller::StartHTTPTests(CCheckListener* listener)
{
    CInstallThread* task = NewTask();
    task->SetCheckListener(listener);
    return LaunchTask(task, TASK_HTTP_TEST);
}

bool CInstaller::StartRetrieveConfigFiles() { return LaunchTask(NewTask(), TASK_RETRIEVE_CONFIG); }

bool CInstaller::StartSaveConfigFiles(const std::vector<wxString>& contents)
{
    CInstallThread* task = NewTask();
    task->SetConfigContents(contents);
    return LaunchTask(task, TASK_SAVE_CONFIG);
}

bool CInstaller::StartPostInstallScript() { return LaunchTask(NewTask(), TASK_POST_INSTALL); }

// Runs a body supplied by the caller under a given task code. Which reports the body will make is
// not known here, so the upload, extract, delete and chmod sinks are all attached.
bool CInstaller::StartTaskBody(int taskCode, TaskBody body, CCheckListener* check, CRollbackListener* rollback)
{
    CInstallThread* task = NewTask();
    task->SetBody(std::move(body));
    task->SetCheckListener(check);
    task->SetRollbackListener(rollback);
    task->SetProgressSink(uploadProgress.get());
    uploadProgress->SetTask(task->GetControl());
    task->SetExtractSink(this);
    task->SetDeleteSink(this);
    task->SetChmodSink(this);
    return LaunchTask(task, taskCode);
}

// New tasks go to the end of the list. NewestTask relies on that order, and through it so do
// pause, resume and cancel.
void CInstaller::AddTask(const std::shared_ptr<CTaskControl>& task)
{
    std::lock_guard<std::mutex> guard(taskLock);
    tasks.push_back(task);
}

// Matches by address. A task that is no longer in the list is passed over silently, so a second
// removal does no harm.
void CInstaller::RemoveTask(const CTaskControl* task)
{
    std::lock_guard<std::mutex> guard(taskLock);
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        if (it->get() == task) {
            tasks.erase(it);
            return;
        }
    }
}

// The result is a shared pointer, so the control block outlives its removal from the list; it is
// null when no task is listed.
std::shared_ptr<CTaskControl> CInstaller::NewestTask() const
{
    std::lock_guard<std::mutex> guard(taskLock);
    return tasks.empty() ? nullptr : tasks.back();
}

// Returns a copy, so callers can talk to the tasks, and even wait for them, without holding
// taskLock. Waiting with the lock held would block a RemoveTask that the wait may depend on.
std::vector<std::shared_ptr<CTaskControl>> CInstaller::TaskSnapshot() const
{
    std::lock_guard<std::mutex> guard(taskLock);
    return tasks;
}

size_t CInstaller::GetTaskCount() const
{
    std::lock_guard<std::mutex> guard(taskLock);
    return tasks.size();
}

// The control block stays alive through the call even when the task ends meanwhile; the
// list lock is not held across it.
bool CInstaller::PauseTask()
{
    if (std::shared_ptr<CTaskControl> task = NewestTask())
        task->PauseTask();
    // True also when no task was there to pause, so the result does not tell whether something was
    // paused.
    return true;
}

bool CInstaller::ResumeTask()
{
    if (std::shared_ptr<CTaskControl> task = NewestTask())
        task->ResumeTask();
    return true;
}

// Acts on the newest task and waits up to kCancelWait for it. A task that takes longer is logged
// and the result is still true, so a caller that needs the task gone has to check that with
// WaitTasksEnded.
bool CInstaller::CancelTask()
{
    if (std::shared_ptr<CTaskControl> task = NewestTask()) {
        if (!task->CancelTask(kCancelWait))
            Log(wxString::Format("Task %i still running %i ms after its cancel.\n", task->GetTaskCode(),
                                 static_cast<int>(kCancelWait.count())));
    }
    return true;
}

void CInstaller::AnswerQuestion(int answer)
{
    // The answer goes to the whole snapshot, because the task that asked need not be the newest
    // one.
    for (const auto& task : TaskSnapshot())
        task->SetAnswer(answer);
}

void CInstaller::SetSpeedHint(int kilobytesPerSecond)
{
    for (const auto& task : TaskSnapshot())
        task->SetSpeedHint(kilobytesPerSecond);
}

void CInstaller::CancelAllTasks()
{
    for (const auto& task : TaskSnapshot()) {
        // A paused task is resumed first, so that it gets to run again and can notice the cancel.
        task->ResumeTask();
        task->CancelTask();
    }
}

// Waits for the tasks listed at the time of the call; one started later is not included. False
// means that at least one was still running when the time was up, and each such task is logged.
bool CInstaller::WaitTasksEnded(std::chrono::milliseconds bound)
{
    // One deadline serves all tasks, on a clock that does not jump with the system time. With a
    // bound of 5000 ms, a first task that needs 3000 leaves 2000 for the second.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool all = true;
    for (const auto& task : TaskSnapshot()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the wait is zero, not negative, so the remaining tasks are still asked
        // whether they have ended.
        if (!task->WaitEnded(left.count() > 0 ? left : std::chrono::milliseconds(0))) {
            all = false;
            Log(wxString::Format("Task %i still running after %i ms.\n", task->GetTaskCode(),
                                 static_cast<int>(bound.count())));
        }
    }
    return all;
}

// ---- Reports ----

void CInstaller::SetListener(CTaskListener* value)
{
    // Reports hold this lock during the listener call, so a change from another thread waits for a
    // running report, and the old listener gets no further ones. The mutex is recursive so that a
    // listener may change or clear itself from within a report.
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    listener = value;
}

CTaskListener* CInstaller::GetListener() const
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    return listener;
}

bool CInstaller::HasListener() const { return GetListener() != nullptr; }

// Clears the listener only if it is still the given one, so a window that goes away late does not
// cut off the window that has replaced it.
void CInstaller::ForgetListener(CTaskListener* value)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (listener == value)
        listener = nullptr;
}

// The listener is kept by the tasks and not by this class, so each listed task is asked to let go
// of it.
void CInstaller::ForgetCheckListener(CCheckListener* value)
{
    for (const auto& task : TaskSnapshot())
        task->ForgetCheckListener(value);
}

void CInstaller::ForgetRollbackListener(CRollbackListener* value)
{
    for (const auto& task : TaskSnapshot())
        task->ForgetRollbackListener(value);
}

// Each report first passes the calling task's checkpoint, without the listener lock (a paused
// task waits there, and the window thread must still be able to swap its listener).
bool CInstaller::NotifyMessage(int code, const wxString& text, bool offerReport, bool allowRetry, int context)
{
    // A report dropped at the checkpoint returns true as well.
    if (!MayReport())
        return true;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (listener)
        listener->Message(code, text, offerReport, allowRetry, context);
    // True even without a listener: the result says nothing about whether the message was shown.
    return true;
}

void CInstaller::NotifyStage(int stageCode)
{
    if (!MayReport())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (listener)
        listener->StageStarted(stageCode);
}

void CInstaller::NotifyProgress(const ProgressFigures& figures)
{
    // The checkpoint comes before the lock here as in the other reports; the other way round, a
    // paused task would hold listenerLock and block SetListener.
    if (!MayReport())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (listener)
        listener->Progress(figures);
}

void CInstaller::NotifyStepDone(int code, const wxString& text)
{
    if (!MayReport())
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock);
    if (listener)
        listener->StepDone(code, text);
}

void CInstaller::Begin() { NotifyStage(stage::kExtractPackage); }

// Forwards extraction figures under the extraction stage, with the overall count as the bytes
// moved. Figures with bytesTransferred 0 and overallDone 4096 go on with 4096 in both. Both paths
// return true.
bool CInstaller::Progress(const ProgressFigures& figures)
{
    // The extraction's figures carry its stage and the bytes moved already: they go on as they
    // are, without a copy per piece read.
    if (figures.stage == stage::kExtractPackage && figures.bytesTransferred == figures.overallDone) {
        NotifyProgress(figures);
        return true;
    }
    ProgressFigures extract = figures;
    extract.stage = stage::kExtractPackage;
    extract.bytesTransferred = figures.overallDone;
    NotifyProgress(extract);
    return true;
}

// The end of the extraction is reported as a finished step, with no text to go with it.
void CInstaller::End() { NotifyStepDone(stepdone::kExtracted, wxString()); }

void CInstaller::StageStarted(int stageCode) { NotifyStage(stageCode); }

void CInstaller::Progress(int stageCode, int64_t done, int64_t total, const wxString& name, int fileIndex,
                          int fileCount)
{
    // The figures are filled by position, so a field added or moved in ProgressFigures shifts the
    // values here and in the overload below. For 300 of 1000 done, 300 goes into both the third
    // and the sixth place and 1000 into the fifth.
    NotifyProgress({stageCode, 0, done, 0, total, done, name, fileIndex, fileCount});
}

void CInstaller::Progress(int stageCode, const wxString& name, int done, int total)
{
    // Counts of items stand in for bytes, so for item 3 of 10 the values 3 and 10 serve both as
    // amounts and as file index and file count.
    NotifyProgress({stageCode, 0, done, 0, total, done, name, done, total});
}

// ---- Settings ----

bool CInstaller::SetFTPAccount(const wxString& host, const wxString& folder, const wxString& user,
                               const wxString& password)
{
    // The port is not among the arguments and keeps its earlier value.
    ftpHost = host;
    ftpFolder = folder;
    ftpUser = user;
    ftpPassword = password;
    return true;
}

void CInstaller::SetHTTPLogin(const wxString& user, const wxString& password)
{
    httpUser = user;
    httpPassword = password;
}

void CInstaller::SetPackageFolder(const wxString& name)
{
    packageFolder = name;
    // The name is also the first part of what GetServerWorkDir returns, so paths fetched before a
    // change no longer agree with those fetched after it.
    Log("Package Folder Name: " + name + "\n");
}

// Takes over the place and the folders, but neither the FTP password nor the HTTP login: those
// keep the values from SetFTPAccount and SetHTTPLogin.
void CInstaller::SetTargetSettings(const TargetSettings& target)
{
    ftpFolder = target.GetFTPFolder();
    ftpUser = target.GetFTPUser();
    ftpHost = target.GetFTPHost();
    ftpPort = target.GetFTPPort();
    packageFolder = target.GetPackageFolder();
    httpURL = target.GetHTTPURL();
    localFolder = target.GetLocalFolder();
    remoteInstall = target.IsRemote();
    webServerInUse = target.UsesWebServer();
}

TargetSnapshot CInstaller::GetTargetSnapshot() const
{
    TargetSnapshot s;
    s.remote = remoteInstall;
    s.useWebServer = webServerInUse;
    s.packageFolder = packageFolder;
    s.ftpHost = ftpHost;
    s.ftpUser = ftpUser;
    s.ftpPassword = ftpPassword;
    s.ftpFolder = ftpFolder;
    s.ftpPort = ftpPort;
    s.httpURL = httpURL;
    s.httpUser = httpUser;
    s.httpPassword = httpPassword;
    s.localFolder = localFolder;
    // The unescaped form, a path for file operations and not a piece of a URL.
    s.serverWorkFolder = GetServerWorkDir(false);
    // Without a package both script names stay as the snapshot's constructor left them.
    if (package) {
        s.testScriptName = FromUtf8(package->testScript.name);
        s.setupScriptName = FromUtf8(package->setupScript.name);
    }
    return s;
}

// Flags are kept per target, so moving to another target and back finds the earlier ones again. An
// index out of range and a target without flags both give false.
bool CInstaller::GetStepFlag(int index) const
{
    if (index < 0 || index >= kStepFlagCount)
        return false;
    const TargetId id = GetTargetSettings().GetTargetId();
    std::lock_guard<std::mutex> guard(stepLock);
    // Looked up with find, so that asking for a flag does not create an entry for the target.
    const auto flags = stepFlags.find(id);
    return flags != stepFlags.end() && flags->second[static_cast<size_t>(index)];
}

void CInstaller::SetStepFlag(int index, bool value)
{
    if (index < 0 || index >= kStepFlagCount)
        return;
    // The target is read before WriteState, so the flag belongs to the target that was current
    // when the call was made. An entry for a new target is created by the assignment below.
    const TargetId id = GetTargetSettings().GetTargetId();
    WriteState([&] {
        std::lock_guard<std::mutex> guard(stepLock);
        stepFlags[id][static_cast<size_t>(index)] = value;
    });
}

// The mode is kept by CTransferClient as a class-wide setting with the opposite sense, so a change
// is not limited to this object.
void CInstaller::SetPassiveMode(bool passive) { CTransferClient::SetActiveMode(!passive); }

bool CInstaller::IsPassiveMode() const { return !CTransferClient::IsActiveMode(); }

bool CInstaller::GetCheckFlag(int index) const
{
    // The range is tested first, so a bad index reads no memory outside the array and simply gives
    // false.
    return index >= 0 && index < kCheckFlagCount && checkFlags[index].load();
}

void CInstaller::SetCheckFlag(int index, bool value)
{
    if (index >= 0 && index < kCheckFlagCount)
        WriteState([&] { checkFlags[index].store(value); });
}

ServerCaps CInstaller::GetServerCaps() const
{
    // A copy is returned, so the caller sees one consistent set of values even if a task replaces
    // them a moment later.
    std::lock_guard<std::mutex> guard(capsLock);
    return serverCaps;
}

void CInstaller::SetServerCaps(const ServerCaps& caps)
{
    WriteState([&] {
        std::lock_guard<std::mutex> guard(capsLock);
        serverCaps = caps;
    });
}

void CInstaller::SetHTTPURL(const wxString& url)
{
    WriteState([&] { httpURL = url; });
}

void CInstaller::SetTransferDomain(const wxString& domain)
{
    WriteState([&] { transferDomain = domain; });
}

void CInstaller::SetTransferItemName(const wxString& name)
{
    WriteState([&] { transferLabel = name; });
}

void CInstaller::SetDeleteBeforeUpload(bool on)
{
    WriteState([&] { deleteBeforeUpload = on; });
}

void CInstaller::SetPackageBytes(int64_t bytes)
{
    WriteState([&] { packageBytes = bytes; });
}

void CInstaller::SetPackageFiles(int files)
{
    WriteState([&] { packageFiles = files; });
}

void CInstaller::ResetServerCaps()
{
    std::lock_guard<std::mutex> guard(capsLock);
    serverCaps.Reset();
}

// ---- Created paths ----

namespace {

// The tidy, folder and work folder flags are left out of the comparison, so registering a path
// again at the same place finds the entry whose flags have to be updated. The same path at another
// place is another entry.
bool SameEntry(const CreatedPath& a, const CreatedPath& b)
{
    return a.path == b.path && CWorkFolderRecords::SamePlace(a.target, b.target);
}

// The target as a record of the stored settings keeps it: its place only, no password.
TargetSettings PlaceOf(const TargetSettings& target)
{
    // Fields that are not copied, such as the package folder and the HTTP address, keep their
    // defaults in the result.
    TargetSnapshot fields;
    fields.remote = target.IsRemote();
    fields.ftpHost = target.GetFTPHost();
    fields.ftpPort = target.GetFTPPort();
    fields.ftpUser = target.GetFTPUser();
    fields.ftpFolder = target.GetFTPFolder();
    fields.localFolder = target.GetLocalFolder();
    return TargetSettings(fields);
}

// The entry of that path at the current place, else the first one with that path.
std::vector<CreatedPath>::iterator FindByPath(std::vector<CreatedPath>& list, const wxString& path,
                                              const TargetSettings& current)
{
    // Suppose "shop/a.php" is registered for places A and then B. With B current the second entry
    // is returned, with a third place current the first one. The iterator holds only as long as
    // the caller keeps the list locked and unchanged.
    auto first = list.end();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->path != path)
            continue;
        if (CWorkFolderRecords::SamePlace(it->target, current))
            return it;
        if (first == list.end())
            first = it;
    }
    return first;
}

}  // namespace

bool CInstaller::RegisterCreatedFolder(const wxString& path, bool deleteOnTidy)
{
    return RegisterCreatedFolder(TargetSettings(GetTargetSnapshot()), path, deleteOnTidy);
}

bool CInstaller::RegisterCreatedFolder(const TargetSettings& target, const wxString& path, bool deleteOnTidy)
{
    CreatedPath entry{target, path, deleteOnTidy, true};
    // Journaled before createdLock is taken, so the file write does not hold up other users of the
    // lists. The path is listed even if this fails, and the result tells the caller about the
    // failure.
    const bool journaled = JournalCreated(target, JournalOp::Folder, ToUtf8(path));
    if (!journaled)
        Log("Could not journal the folder " + path + "\n");
    std::lock_guard<std::mutex> guard(createdLock);
    for (CreatedPath& existing : createdFolders) {
        if (SameEntry(existing, entry)) {
            // An earlier mark as work folder is kept. Without this, registering the folder again
            // would make it a plain one, and ForgetCreatedPath would leave its record in the
            // stored settings.
            entry.workFolder = existing.workFolder;
            existing = entry;
            return journaled;
        }
    }
    createdFolders.push_back(entry);
    return journaled;
}

// The result differs from that of RegisterCreatedFolder: false means that the file was already
// listed, while a failed journal entry is only logged. For a known file the first entry stays,
// along with its tidy flag.
bool CInstaller::RegisterCreatedFile(const wxString& path, bool deleteOnTidy)
{
    CreatedPath entry{TargetSettings(GetTargetSnapshot()), path, deleteOnTidy, false};
    if (!JournalCreated(entry.target, JournalOp::File, ToUtf8(path)))
        Log("Could not journal the file " + path + "\n");
    std::lock_guard<std::mutex> guard(createdLock);
    for (const CreatedPath& existing : createdFiles)
        if (SameEntry(existing, entry))
            return false;
    createdFiles.push_back(entry);
    return true;
}

// Enters the work folder in the journal, the created list and the stored settings, in that order.
// False means that the stored settings could not take it; the list entry remains even then.
bool CInstaller::RegisterWorkFolder(const wxString& path)
{
    CreatedPath entry{TargetSettings(GetTargetSnapshot()), path, true, true};
    entry.workFolder = true;
    if (!JournalCreated(entry.target, JournalOp::WorkFolder, ToUtf8(path)))
        Log("Could not journal the work folder " + path + "\n");
    {
        std::lock_guard<std::mutex> guard(createdLock);
        bool replaced = false;
        for (CreatedPath& existing : createdFolders) {
            if (SameEntry(existing, entry)) {
                // The whole entry is replaced, so a folder registered earlier as a plain one
                // becomes a work folder.
                existing = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            createdFolders.push_back(entry);
    }
    // On disk before the folder is asked for, so not even a run that is killed the moment
    // after can leave it unrecorded.
    if (workFolderRecords) {
        const wxString name = CWorkFolderRecords::DisplayName(entry.target, path);
        if (!workFolderRecords->Add(PlaceOf(entry.target), path)) {
            Log("Could not record work folder " + name + " in the stored settings\n");
            return false;
        }
        Log("Recorded work folder " + name + "\n");
    }
    return true;
}

// Takes the file off the list and leaves the journal as it is. An entry at the current place is
// preferred, otherwise the first one with that path goes.
bool CInstaller::ForgetCreatedFile(const wxString& path)
{
    const TargetSettings current(GetTargetSnapshot());
    std::lock_guard<std::mutex> guard(createdLock);
    const auto it = FindByPath(createdFiles, path, current);
    if (it == createdFiles.end())
        return false;
    createdFiles.erase(it);
    return true;
}

bool CInstaller::ForgetCreatedFolder(const wxString& path)
{
    const TargetSettings current(GetTargetSnapshot());
    CreatedPath found;
    {
        std::lock_guard<std::mutex> guard(createdLock);
        const auto it = FindByPath(createdFolders, path, current);
        if (it == createdFolders.end())
            return false;
        // The entry is copied out and the lock released at the end of this block.
        // ForgetCreatedPath takes the same lock, which is not recursive, so calling it from inside
        // the block would deadlock.
        found = *it;
    }
    return ForgetCreatedPath(found);
}

bool CInstaller::ForgetCreatedPath(const CreatedPath& entry)
{
    bool forgotten = false;
    bool workFolder = false;
    {
        std::lock_guard<std::mutex> guard(createdLock);
        std::vector<CreatedPath>& list = entry.isFolder ? createdFolders : createdFiles;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (SameEntry(*it, entry)) {
                // The flag is read from the listed entry and not from the argument, which may have
                // been built without it.
                workFolder = it->workFolder;
                list.erase(it);
                forgotten = true;
                break;
            }
        }
    }
    // Done after the lock is released, so writing the stored settings does not block the created
    // lists.
    if (workFolder && workFolderRecords) {
        workFolderRecords->Remove(PlaceOf(entry.target), entry.path);
        Log("Work folder " + CWorkFolderRecords::DisplayName(entry.target, entry.path) + " removed\n");
    }
    return forgotten;
}

void CInstaller::SetWorkFolderRecords(std::unique_ptr<CWorkFolderRecords> records)
{
    workFolderRecords = std::move(records);
}

// The same path at the same place is entered once. This list is separate from createdFolders, so
// ForgetCreatedPath does not remove entries from it.
void CInstaller::AddLeftWorkFolder(const TargetSettings& target, const wxString& path)
{
    std::lock_guard<std::mutex> guard(createdLock);
    for (const CreatedPath& known : leftWorkFolders)
        if (known.path == path && CWorkFolderRecords::SamePlace(known.target, target))
            return;
    CreatedPath entry;
    entry.target = target;
    entry.path = path;
    entry.isFolder = true;
    entry.workFolder = true;
    leftWorkFolders.push_back(entry);
}

// Merges three sources into one list without repeats: registered work folders, the folders of
// helper files due for tidying, and the work folders noted as left. The order counts, because the
// first to add a place decides whether it is marked as a work folder.
std::vector<LeftFolderPlace> CInstaller::GetLeftFolderPlaces() const
{
    std::lock_guard<std::mutex> guard(createdLock);
    std::vector<LeftFolderPlace> out;
    std::vector<wxString> names;
    auto add = [&](const TargetSettings& target, const wxString& path, bool workFolder) -> LeftFolderPlace& {
        const wxString name = CWorkFolderRecords::DisplayName(target, path);
        // names and out grow together, so an index found in one is valid for the other. The
        // reference returned holds until the next call of add, which may move the elements.
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return out[i];
        names.push_back(name);
        LeftFolderPlace place;
        place.target = target;
        place.path = path;
        place.workFolder = workFolder;
        out.push_back(place);
        return out.back();
    };
    for (const CreatedPath& folder : createdFolders)
        if (folder.workFolder)
            add(folder.target, folder.path, true);
    // A helper file still there keeps its work folder, registered or not.
    for (const CreatedPath& file : createdFiles) {
        if (!file.deleteOnTidy)
            continue;
        // The work folder the file lies in (its "tmp" is part of it), else its own folder.
        const std::string path = ToUtf8(file.path);
        std::string folder;
        // Tries the leading folders from the shortest on. For "shop/twk-work-dir-7/tmp/a.php" it
        // tests "shop", then "shop/twk-work-dir-7", and stops at the first one recognised. The
        // last part is never tested, as no slash follows it.
        for (size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1)) {
            if (CWorkFolderRecords::IsWorkFolderPath(FromUtf8(path.substr(0, cut)))) {
                folder = path.substr(0, cut);
                break;
            }
        }
        if (!folder.empty()) {
            add(file.target, FromUtf8(folder), true);
        } else if (path.find('/') != std::string::npos) {
            // Beside other files: only the registered helpers in it are the installer's.
            const size_t slash = path.find_last_of('/');
            // A file directly in "shop" leads here: the place is "shop", and "a.php" is added to
            // its names. A path without a slash has no folder to report and is passed over.
            LeftFolderPlace& place = add(file.target, FromUtf8(path.substr(0, slash)), false);
            // If the place is already listed as a work folder, the folder as a whole is the
            // installer's and no single names are needed.
            if (!place.workFolder)
                place.names.push_back(FromUtf8(path.substr(slash + 1)));
        }
    }
    for (const CreatedPath& left : leftWorkFolders)
        add(left.target, left.path, true);
    return out;
}

std::vector<wxString> CInstaller::GetLeftWorkFolders() const
{
    std::vector<wxString> out;
    for (const LeftFolderPlace& place : GetLeftFolderPlaces())
        out.push_back(CWorkFolderRecords::DisplayName(place.target, place.path));
    return out;
}

void CInstaller::SetWorkFolderSurvey(std::vector<WorkFolderContents> survey)
{
    std::lock_guard<std::mutex> guard(createdLock);
    workFolderSurvey = std::move(survey);
    // Set apart from the contents, so that a survey which found nothing can be told from one that
    // has not been made.
    surveyed = true;
}

bool CInstaller::GetWorkFolderSurvey(std::vector<WorkFolderContents>* out) const
{
    std::lock_guard<std::mutex> guard(createdLock);
    // out may be null when only the question whether a survey was made matters. Without a survey
    // the caller gets the initial contents and false.
    if (out)
        *out = workFolderSurvey;
    return surveyed;
}

std::vector<CreatedPath> CInstaller::GetCreatedFiles() const
{
    std::lock_guard<std::mutex> guard(createdLock);
    return createdFiles;
}

std::vector<CreatedPath> CInstaller::GetCreatedFolders() const
{
    std::lock_guard<std::mutex> guard(createdLock);
    return createdFolders;
}

void CInstaller::AddServerDeletePath(const wxString& name)
{
    std::lock_guard<std::mutex> guard(createdLock);
    serverDeleteList.push_back(name);
}

std::vector<wxString> CInstaller::GetServerDeleteList() const
{
    std::lock_guard<std::mutex> guard(createdLock);
    return serverDeleteList;
}

// ---- Work folder ----

void CInstaller::NewWorkDirName()
{
    // The folder holds PHP helper scripts on a public web server: its name must not be
    // guessable from the time of the run.
    std::random_device source;
    // The range starts at 1, so the name has no minus sign, and it consists of letters, digits and
    // hyphens that need no escaping in a URL.
    std::uniform_int_distribution<int> pick(1, INT_MAX);
    workFolder = wxString::Format("twk-work-dir-%i", pick(source));
}

// Joins the package folder and the name of this run: "shop" and "twk-work-dir-42" give
// "shop/twk-work-dir-42", and an empty package folder gives the name alone, without a leading
// slash. Only the package folder is escaped on request.
wxString CInstaller::GetServerWorkDir(bool escapePackageFolder) const
{
    if (workFolder.empty())
        return wxString();
    wxString folder = escapePackageFolder ? FromUtf8(CTransferClient::Escape(ToUtf8(packageFolder))) : packageFolder;
    if (!folder.empty())
        folder += "/";
    return folder + workFolder;
}

wxString CInstaller::GetKeptDir() const
{
    const wxString work = GetServerWorkDir(false);
    // Without a work folder the answer is empty and not "/kept", which would name a folder at the
    // root.
    return work.empty() ? wxString() : work + "/kept";
}

// Finds without creating; null means that no record exists for the target. The pointer is used
// after the lock is gone: growth of the list does not move the objects, but UnlockTarget destroys
// them.
CTargetChanges* CInstaller::ChangesAt(const TargetSettings& target) const
{
    const TargetId id = target.GetTargetId();
    std::lock_guard<std::mutex> guard(changesLock);
    for (const std::unique_ptr<CTargetChanges>& changes : targetChanges)
        if (changes->Id() == id)
            return changes.get();
    return nullptr;
}

CTargetChanges* CInstaller::CurrentChanges()
{
    const TargetSettings target = GetTargetSettings();
    const TargetId id = target.GetTargetId();
    // Search and insertion happen under one lock, so two threads asking at once cannot make two
    // records for the same target.
    std::lock_guard<std::mutex> guard(changesLock);
    for (const std::unique_ptr<CTargetChanges>& changes : targetChanges)
        if (changes->Id() == id) {
            // The record was found by its id, and the login it holds may be older than the current
            // one, so it is refreshed.
            changes->UpdateLogin(target);
            return changes.get();
        }
    targetChanges.push_back(std::make_unique<CTargetChanges>(target));
    return targetChanges.back().get();
}

// Collects the records that have something to undo. With withCurrent false the current target is
// left out, which gives the places the run has moved on from. The pointers are borrowed and end
// with UnlockTarget.
std::vector<CTargetChanges*> CInstaller::ChangesToUndo(bool withCurrent, bool withCommitted)
{
    const TargetId current = GetTargetSettings().GetTargetId();
    std::vector<CTargetChanges*> out;
    std::lock_guard<std::mutex> guard(changesLock);
    for (const std::unique_ptr<CTargetChanges>& changes : targetChanges)
        if (changes->HasChangesToUndo(withCommitted) && (withCurrent || changes->Id() != current))
            out.push_back(changes.get());
    return out;
}

bool CInstaller::LockTarget()
{
    // The pages and the tasks both take it. Each target keeps its own lock: what the run made
    // at a target it moved on from is undone later in the run, and no other run may start
    // there before that.
    CTargetChanges* changes = CurrentChanges();
    const bool locked = changes->Lock();
    lockError = changes->GetLockError();
    return locked;
}

// Destroys the records of all targets, not just the current one. Pointers from ChangesAt,
// CurrentChanges, ChangesToUndo and JournalFor are invalid afterwards, so no task may still be
// using one.
void CInstaller::UnlockTarget()
{
    std::lock_guard<std::mutex> guard(changesLock);
    targetChanges.clear();
}

bool CInstaller::OpenJournal()
{
    CTargetChanges* changes = CurrentChanges();
    // An open journal counts as success, so the call can be repeated without starting it anew.
    if (changes->IsOpen())
        return true;
    const TargetSettings& target = changes->Target();
    const wxString place = target.IsRemote() ? target.GetFTPDisplayURL() : target.GetLocalFolder();
    if (!changes->Open(ToUtf8(place), package ? package->GetName() : std::string(), ToUtf8(GetServerWorkDir(false)))) {
        // Logging may change errno, so the value is saved first and put back below for the caller,
        // who can still find the reason of the failure there.
        const int error = errno;
        Log("Could not open the journal " + FromUtf8(CTargetJournal::FileFor(target)) + ": " +
            FromUtf8(std::strerror(error)) + "\n");
        errno = error;
        return false;
    }
    Log("Journal of this target: " + FromUtf8(changes->Journal().GetFile()) + "\n");
    return true;
}

bool CInstaller::IsJournalOpen() const
{
    const CTargetChanges* changes = ChangesAt(GetTargetSettings());
    return changes && changes->IsOpen();
}

bool CInstaller::JournalCreated(const TargetSettings& target, JournalOp op, const std::string& relative)
{
    CTargetChanges* changes = ChangesAt(target);
    // A target without an open journal has nothing to write, and that is not a failure. True
    // therefore means that no write failed, not that an entry was made.
    if (!changes || !changes->IsOpen())
        return true;
    // Everything a run does to a target lies in its package folder, and the journal holds
    // nothing else (a reader refuses it); what is made outside it stays in the created lists.
    const std::string packageFolder = ToUtf8(target.GetPackageFolder());
    // With the package folder "shop", both "shop" and "shop/a.php" are journaled and "shop2/a.php"
    // is not, thanks to the added slash. The folder is the one of the target passed in, which need
    // not be the current one; if it is empty, all paths go in.
    if (!packageFolder.empty() && relative != packageFolder && relative.rfind(packageFolder + "/", 0) != 0)
        return true;
    return changes->Journal().Append(op, relative);
}

CTargetJournal* CInstaller::JournalFor(const TargetSettings& target)
{
    CTargetChanges* changes = ChangesAt(target);
    // Null unless the journal is open, so a caller need not test for that separately.
    return changes && changes->IsOpen() ? &changes->Journal() : nullptr;
}

// Rebuilds the state of an earlier run from its journal: created items go to the run log, kept
// files to the target's kept list, and work folders are noted for later removal. Local entries are
// turned into full paths on the way.
void CInstaller::TakeOverJournal(const JournalContents& earlier)
{
    CTargetChanges* changes = CurrentChanges();
    const TargetSettings target = changes->Target();
    const int type = target.IsRemote() ? CRunLog::kRemote : CRunLog::kLocal;
    std::string base = paths::ToForward(ToUtf8(target.GetLocalFolder()));
    if (base.empty() || base.back() != '/')
        base += '/';
    // With the local folder "/srv/www", "shop/a.php" becomes "/srv/www/shop/a.php". Remote paths
    // stay relative.
    auto whole = [&](const std::string& relative) { return target.IsRemote() ? relative : base + relative; };
    CKeptFiles& kept = changes->Kept();
    // Emptied first, so that what is restored below is not mixed with entries from before.
    kept.Clear();
    std::string keptFolder;
    const std::vector<std::string> work = earlier.WorkFolders();
    for (const JournalEntry& entry : earlier.entries) {
        switch (entry.op) {
        case JournalOp::Folder:
        case JournalOp::File:
            // Files in its work folders go with the folders.
            if (JournalContents::InFolders(entry.path, work))
                break;
            // Not done: a file the earlier run had begun may be short, so it is written again.
            runLog->AddItem(type, entry.op == JournalOp::Folder ? CRunLog::kFolder : CRunLog::kFile,
                            whole(entry.path), &target, 0);
            break;
        case JournalOp::KeptLevel:
            // A level has no original path to go back to, so that field stays empty, and the last
            // argument sets it apart from the kept files below.
            kept.Restore(KeptFile{type, std::string(), whole(entry.path), target}, true);
            break;
        default:
            break;
        }
    }
    for (const JournalEntry& entry : earlier.KeptFiles()) {
        kept.Restore(KeptFile{type, whole(entry.path), whole(entry.keptPath), target}, false);
        // The first kept file gives the folder for all. In "shop/twk-work-dir-7/kept/a.php" the
        // search stops at 19, and adding 5 for the length of "/kept" cuts after "kept". The name
        // has to agree with the one in GetKeptDir.
        if (keptFolder.empty())
            keptFolder = entry.keptPath.substr(0, entry.keptPath.find("/kept/") + 5);
    }
    if (!keptFolder.empty()) {
        std::string where = target.IsRemote() ? ToUtf8(target.GetFTPDisplayURL()) : base;
        if (where.empty() || where.back() != '/')
            where += '/';
        kept.SetKeptFolder(where + keptFolder);
    }
    std::vector<wxString> folders;
    for (const std::string& folder : work)
        folders.push_back(FromUtf8(folder));
    changes->SetTakenOverWorkFolders(folders);
}

void CInstaller::FinishJournal() { CurrentChanges()->Finish(); }

// Marks the install at the current target as complete. Without a journal this is just noted in
// memory, and a repeated call returns true without a second log line. False means that the journal
// could not be committed.
bool CInstaller::CommitInstall()
{
    CTargetChanges* changes = CurrentChanges();
    if (!changes->IsOpen()) {
        changes->NoteCommittedWithoutJournal();
        return true;
    }
    if (changes->IsCommitted())
        return true;
    if (!changes->Commit())
        return false;
    Log("The install is complete: every file is in place.\n");
    return true;
}

bool CInstaller::IsInstallCommitted() const
{
    const CTargetChanges* changes = ChangesAt(GetTargetSettings());
    return changes && changes->IsCommitted();
}

std::vector<wxString> CInstaller::GetJournalWorkFolders() const
{
    const CTargetChanges* changes = ChangesAt(GetTargetSettings());
    // No record for the target gives an empty list, just as a target with nothing taken over does.
    return changes ? changes->GetTakenOverWorkFolders() : std::vector<wxString>();
}

void CInstaller::ForgetJournalWorkFolder(const wxString& path)
{
    if (CTargetChanges* changes = ChangesAt(GetTargetSettings()))
        changes->ForgetTakenOverWorkFolder(path);
}

wxString CInstaller::GetModeTestDir() const { return GetServerWorkDir(false) + "/modetestdir"; }

// ---- Texts and documents ----

wxString CInstaller::GetDialogTitle() const
{
    return FromUtf8(package ? package->GetName() : std::string()) + _(" Setup");
}

wxString CInstaller::YesNo(bool value) { return value ? "yes" : "no"; }

// A system language that is unknown, or of which wxWidgets has no description, falls back to the
// package's default language. Otherwise the result is a canonical name such as "en_GB".
wxString CInstaller::GetLocaleName() const
{
    const int language = wxLocale::GetSystemLanguage();
    if (language == wxLANGUAGE_UNKNOWN || language == wxLANGUAGE_DEFAULT || !wxLocale::GetLanguageInfo(language))
        return package ? FromUtf8(package->GetDefaultLanguage()) : wxString();
    return wxLocale::GetLanguageCanonicalName(language);
}

// Prefers the extracted document in the system's language and falls back to the copy in the
// manifest. A file without a name means that the package has no such document, so the text is
// empty.
wxString CInstaller::GetLocalizedText(const PackageFile& file) const
{
    if (file.name.empty())
        return wxString();
    std::string text;
    if (localizedFiles && localizedFiles->GetText(ToUtf8(GetLocaleName()), file.name, &text))
        return FromUtf8(text);
    // The manifest's own copy, as text: up to its first NUL.
    return FromUtf8(std::string(file.content.c_str()));
}

wxString CInstaller::GetLicenseText() const { return package ? GetLocalizedText(package->licence) : wxString(); }

wxString CInstaller::GetReadmeText() const { return package ? GetLocalizedText(package->readme) : wxString(); }

wxString CInstaller::GetIntroFileText() const { return package ? GetLocalizedText(package->introFile) : wxString(); }

// Opens the notes in the system's viewer: a web address as it stands, other names after the text
// has been written to a file beside the driver. False means that nothing was opened, either for
// want of notes or because the name or the write failed.
bool CInstaller::ShowIntroFile()
{
    if (!package || package->introFile.name.empty())
        return false;
    const std::string& name = package->introFile.name;
    if (name.find("http://") != std::string::npos) {
        shell::Open(name);
        return true;
    }
    // The name comes from the package: it may only name a file below the driver's folder.
    if (!paths::IsSafeRelativePath(name)) {
        Log("Installation notes: refused file name.\n");
        return false;
    }
    const std::string path = paths::Join(ToUtf8(driverFolder), name);
    // Written under a name of its own and renamed into place: a second run showing its notes
    // at the same moment, or a link left at the name, never gets a mixed or redirected file.
    if (!ReplaceFile(path, ToUtf8(GetIntroFileText()), 0644)) {
        Log("Installation notes: could not write " + FromUtf8(path) + ": " + wxString(std::strerror(errno)) + "\n");
        return false;
    }
    shell::Open(path);
    return true;
}

// A web server is needed if the package has a script to run after the install, a page to launch,
// or encoded files. Without a package the answer is true, the cautious side.
bool CInstaller::NeedsWebServer() const
{
    if (!package)
        return true;
    return !package->GetPostInstallScript().empty() || !package->GetLaunchPage().empty() || package->encodedFiles;
}

// The mode is kept in the parameter registry and not in a member. Without a registry or without
// the parameter it counts as a fresh install.
InstallMode CInstaller::GetInstallMode() const
{
    CParameter* mode = parameterRegistry ? parameterRegistry->Find(kInstallModeParameter) : nullptr;
    return mode ? static_cast<InstallMode>(mode->GetInt(kInstallModeParameter)) : InstallMode::Fresh;
}

void CInstaller::SetInstallMode(InstallMode mode)
{
    // Without the parameter the new mode is not stored, and GetInstallMode goes on answering
    // Fresh.
    if (CParameter* parameter = parameterRegistry ? parameterRegistry->Find(kInstallModeParameter) : nullptr)
        parameter->SetInt(kInstallModeParameter, static_cast<int>(mode));
}

// Needs runLog, which the constructor creates early. The messages in this class bring their own
// newline.
void CInstaller::Log(const wxString& text) { runLog->Write(text); }

void CInstaller::Log(const char* text) { runLog->Write(text); }
