#pragma once
// The one installation engine of a run. Its constructor does the start-up work on the package
// (settings file, old logs, run log, manifest, documents, log header); afterwards it holds the
// run's state (the install target, step and check flags, the server's capabilities, the paths
// created on the target), starts every long operation as a CInstallThread, lets the window
// thread pause, resume, cancel and answer the newest task, and forwards the workers' reports to
// the one CTaskListener that the active window registered. The tasks see only its CTaskEngine
// side (engine/TaskEngine.h).
//
// Threads: the window thread builds it and calls the setters, starters and task control; task
// threads and FTP pool workers call the report bases, the getters, Log and the created-path
// registration. The listener, the task list, the server capabilities and the created-path lists
// are locked.
//
// The rule that keeps the plain settings sound without locks of their own:
// - the window thread sets engine settings only while no task runs (a page starts its task
//   after it has stored what it read, and reads what a task wrote once the task has reported);
// - a task writes engine state (the web address, the server capabilities, the step and check
//   flags, the package figures, the transfer texts) only before it was stopped: those setters,
//   called on a task's thread, do nothing once the task's cancel has returned. What a request
//   that already finished created is still registered, so a rollback can remove it.
// - a task reports nothing after its stop, and nothing while it is paused; every report waits
//   at a checkpoint of the task first.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/string.h>

#include "engine/TaskEngine.h"
#include "records/KeptFiles.h"
#include "records/ParameterRegistry.h"
#include "records/ServerCaps.h"
#include "records/ProductSettings.h"
#include "records/TargetJournal.h"
#include "engine/TargetChanges.h"
#include "records/TargetLock.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"

class CPackage;
class CPackageLocator;
class CLocalizedFiles;
class CPackageWalk;
struct PackageWalkSummary;
class CRunLog;
class CTransferProgress;
class CInstallThread;
class CTaskControl;
class CWorkFolderRecords;
struct PackageFile;

class CInstaller : public CTaskEngine,
                   public CExtractSink,
                   public CDeleteProgressSink,
                   public CChmodProgressSink,
                   public CProductSettingsHost {
public:
    // Help page numbers: 1 to 10 the wizard's pages, 11 the configuration tool.
    static constexpr int kHelpConfigure = 11;
    // How long the shutdown waits for running tasks to end.
    static constexpr std::chrono::milliseconds kShutdownWait{30000};
    // How long a cancel waits for the task to end (it ends within a second or so in any case;
    // the window thread must not wait longer).
    static constexpr std::chrono::milliseconds kCancelWait{400};

    // A task body run in place of the dispatch of a task code (StartTaskBody).
    using TaskBody = std::function<void(CInstallThread& task)>;

    // driverPath and installerPath may be null (taken as empty); the launcher version texts go
    // into the log header; settingsFile, when not empty, is read and deleted.
    CInstaller(CPackage* package, CPackageLocator* locator, const char* driverPath, const char* installerPath,
               const wxString& launcherMajor, const wxString& launcherMinor, const wxString& settingsFile);
    ~CInstaller() override;
    CInstaller(const CInstaller&) = delete;
    CInstaller& operator=(const CInstaller&) = delete;

    // ---- Task starters (window thread). Each appends the new task to the task list before it
    // runs. False only when the thread could not be created (then it is reported and removed).
    bool StartUpload();
    bool StartExtract();
    bool StartSetupCheck(CCheckListener* listener);
    // Does not wait: the rollback task itself waits (bounded) until every task that runs now
    // has ended, so a cancelled task cannot register files while the rollback runs.
    bool StartRollback(CRollbackListener* listener);
    bool StartLoaderInstall();
    bool StartTidy();
    bool StartHTTPTests(CCheckListener* listener);
    bool StartRetrieveConfigFiles();
    bool StartSaveConfigFiles(const std::vector<wxString>& contents);
    bool StartPostInstallScript();
    // Runs body as a task with the given code (its listeners as for the starters above).
    bool StartTaskBody(int taskCode, TaskBody body, CCheckListener* check = nullptr,
                       CRollbackListener* rollback = nullptr);

    // ---- Task control (window thread).
    bool PauseTask();   // the newest task
    bool ResumeTask();  // the newest task
    // The newest task: stops it and waits at most kCancelWait for it to end.
    bool CancelTask();
    void AnswerQuestion(int answer);        // every task
    void SetSpeedHint(int kilobytesPerSecond);  // every task
    // Cancels every running task (without waiting).
    void CancelAllTasks();
    // Waits until every task in the list now has ended; false (and a log line) when the bound
    // expired first.
    bool WaitTasksEnded(std::chrono::milliseconds bound);
    size_t GetTaskCount() const;
    void AddTask(const std::shared_ptr<CTaskControl>& task);
    void RemoveTask(const CTaskControl* task);

    // ---- Reports.
    // Replaces the listener; once it returns, no report reaches the previous one.
    void SetListener(CTaskListener* listener);
    CTaskListener* GetListener() const;
    bool HasListener() const override;
    // A window that goes away clears every pointer it gave the engine and its tasks.
    void ForgetListener(CTaskListener* listener);
    void ForgetCheckListener(CCheckListener* listener);
    void ForgetRollbackListener(CRollbackListener* listener);
    bool NotifyMessage(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override;
    void NotifyStage(int stage) override;
    void NotifyProgress(const ProgressFigures& figures) override;
    void NotifyStepDone(int code, const wxString& text) override;

    // CExtractSink (task 1).
    void Begin() override;
    bool Progress(const ProgressFigures& figures) override;
    void End() override;
    // CDeleteProgressSink and CChmodProgressSink.
    void StageStarted(int stage) override;
    void Progress(int stage, int64_t done, int64_t total, const wxString& name, int fileIndex,
                  int fileCount) override;
    void Progress(int stage, const wxString& name, int done, int total) override;

    CTransferProgress* GetUploadProgress() const { return uploadProgress.get(); }
    CTransferProgress* GetLoaderProgress() const override { return loaderProgress.get(); }

    // ---- Install target and settings.
    bool SetFTPAccount(const wxString& host, const wxString& folder, const wxString& user, const wxString& password);
    wxString GetFTPHost() const override { return ftpHost; }
    wxString GetFTPUser() const { return ftpUser; }
    wxString GetFTPPassword() const { return ftpPassword; }
    wxString GetFTPFolder() const override { return ftpFolder; }
    int GetFTPPort() const { return ftpPort; }
    void SetFTPPort(int port) { ftpPort = port; }
    void SetHTTPURL(const wxString& url) override;
    wxString GetHTTPURL() const { return httpURL; }
    void SetHTTPLogin(const wxString& user, const wxString& password);
    wxString GetHTTPUser() const { return httpUser; }
    wxString GetHTTPPassword() const { return httpPassword; }
    void SetHTTPEnabled(bool enabled) { webServerInUse = enabled; }
    bool IsHTTPEnabled() const override { return webServerInUse; }
    void SetLocalFolder(const wxString& folder) { localFolder = folder; }
    wxString GetLocalFolder() const override { return localFolder; }
    // Stores the name and logs "Package Folder Name: " + name.
    void SetPackageFolder(const wxString& name);
    wxString GetPackageFolder() const override { return packageFolder; }
    wxString GetDriverPath() const { return driverPath; }
    wxString GetDriverFolder() const { return driverFolder; }
    wxString GetInstallerPath() const { return installerPath; }
    void SetTransferDomain(const wxString& domain) override;
    wxString GetTransferDomain() const { return transferDomain; }
    void SetTransferItemName(const wxString& name) override;
    wxString GetTransferItemName() const { return transferLabel; }
    bool IsRemoteInstall() const override { return remoteInstall; }
    void SetRemoteInstall(bool remote) { remoteInstall = remote; }
    bool UsesSeveralConnections() const override { return severalConnections; }
    void SetSeveralConnections(bool on) { severalConnections = on; }
    int GetConnectionCount() const override { return connectionCount; }
    void SetConnectionCount(int count) { connectionCount = count; }
    // Copies the location fields of a stored target; the FTP password, the HTTP login and the
    // work folder are not taken.
    void SetTargetSettings(const TargetSettings& target);
    // CTargetSource: the current target (with passwords: for the transfers only).
    TargetSnapshot GetTargetSnapshot() const override;
    TargetSettings GetTargetSettings() const { return TargetSettings(GetTargetSnapshot()); }

    // CProductSettingsHost: the process-wide FTP mode of the transfers.
    void SetPassiveMode(bool passive) override;
    bool IsPassiveMode() const override;

    bool GetStepFlag(int index) const override;
    void SetStepFlag(int index, bool value) override;
    bool GetCheckFlag(int index) const override;
    void SetCheckFlag(int index, bool value) override;
    bool GetDeleteBeforeUpload() const override { return deleteBeforeUpload; }
    void SetDeleteBeforeUpload(bool on) override;
    bool GetKeepLinksAside() const override { return keepLinksAside.load(); }
    void SetKeepLinksAside(bool on) override { keepLinksAside = on; }

    int GetPackageFormat() const override { return packageFormat; }
    int64_t GetPackageBytes() const override { return packageBytes; }
    void SetPackageBytes(int64_t bytes) override;
    int GetPackageFiles() const override { return packageFiles; }
    void SetPackageFiles(int files) override;

    // ---- Server capabilities (copies, under a lock).
    ServerCaps GetServerCaps() const override;
    void SetServerCaps(const ServerCaps& caps) override;
    void ResetServerCaps();

    // ---- Paths created on the target. An entry is its path at the place (FTP account and
    // folder, or local folder) of its target: the same path at another place is another entry.
    // Registering a folder again at the same place replaces its entry; a file keeps its first.
    // False when the target's journal could not take the line: the folder must not be made then.
    bool RegisterCreatedFolder(const wxString& path, bool deleteOnTidy) override;
    // The same for a folder outside the current target's folder (a level of the folder itself):
    // path is relative to the given target's folder.
    bool RegisterCreatedFolder(const TargetSettings& target, const wxString& path, bool deleteOnTidy) override;
    bool RegisterCreatedFile(const wxString& path, bool deleteOnTidy) override;
    // The run's work folder: registered (deleted on tidy) and recorded in the stored settings
    // (when the engine has work-folder records) before anything is put into it.
    // False when the stored settings could not take the record: then nothing may be put into
    // the folder, since no later run could find it.
    bool RegisterWorkFolder(const wxString& path) override;
    // The path's entry at the current target's place (else the first with that path).
    bool ForgetCreatedFile(const wxString& path) override;
    bool ForgetCreatedFolder(const wxString& path) override;
    // Exactly that entry (its path at its place); a work folder's record goes with it.
    bool ForgetCreatedPath(const CreatedPath& entry) override;
    std::vector<CreatedPath> GetCreatedFiles() const override;
    std::vector<CreatedPath> GetCreatedFolders() const override;
    // Names the tidy step asks the setup script to delete.
    void AddServerDeletePath(const wxString& name) override;
    std::vector<wxString> GetServerDeleteList() const override;
    // Files that were on the target before the run, moved aside before the run wrote its own.
    CKeptFiles* GetKeptFiles() override { return &CurrentChanges()->Kept(); }
    // Where this run keeps them: the work folder's "kept" folder (relative, like the work folder).
    wxString GetKeptDir() const override;
    // The lock of the current target, taken before the run changes anything there (the folder
    // check, which makes the work folder) and held until the run ends. True when this run holds
    // it; false when another running driver installs into the same target (GetLockError 0) or
    // the lock file could not be made (GetLockError the errno). Locks of targets the run left
    // for another stay held: what it made there is removed later in the run.
    bool LockTarget() override;
    int GetLockError() const override { return lockError.load(); }
    // Lets go of every target's lock and closes its journal (the journals stay for a later run).
    void UnlockTarget();

    // ---- What the run does to each target (engine/TargetChanges.h): one owner per target the
    // run has met, kept until the run ends, so a run that moved on from a target still holds
    // that target's lock and journal until it is put back or let go.
    // The owner of the current target's changes (made when first asked for).
    CTargetChanges* CurrentChanges() override;
    // The owner of the given target's changes, or null when the run has none there.
    CTargetChanges* ChangesAt(const TargetSettings& target) const;
    // The targets whose journal names changes still to be undone, in the order first met;
    // withCurrent false leaves the current target out, withCommitted takes in those whose
    // install was committed but not yet let go (a folder the user moved on from).
    std::vector<CTargetChanges*> ChangesToUndo(bool withCurrent, bool withCommitted) override;

    // ---- The journal of the locked target (records/TargetJournal.h).
    CTargetJournal* GetJournal() override { return &CurrentChanges()->Journal(); }
    // Starts this run's journal of the current target (appending to one taken over). The kept
    // files and every path created at the target are journaled from then on. False, with
    // errno, when the file cannot be made: nothing may then be changed at the target.
    bool OpenJournal() override;
    // Whether the journal is open for the current target.
    bool IsJournalOpen() const override;
    // An earlier run's unfinished journal of the current target becomes this run's: what it
    // created joins the registry, what it kept joins the kept files and its work folders are
    // removed with this run's, so this run's Cancel puts everything back and its commit lets
    // go of it.
    void TakeOverJournal(const JournalContents& earlier) override;
    // Every file of the install is written (and checked): from now on nothing undoes it.
    bool CommitInstall() override;
    // Committed: by this run's journal while it is open, and for the rest of the run once the
    // run's own tidy has finished the journal (so a Cancel after the tidy still takes nothing).
    bool IsInstallCommitted() const override;
    // Finishes the journal once nothing it names is left; a committed run stays committed.
    void FinishJournal() override;
    // Work folders of an earlier run taken over with its journal, relative to the target.
    std::vector<wxString> GetJournalWorkFolders() const override;
    void ForgetJournalWorkFolder(const wxString& path) override;
    // Appends a created path of the target to the journal when the journal is that target's
    // (path relative to the target's folder). False when the journal could not take it.
    bool JournalCreated(const TargetSettings& target, JournalOp op, const std::string& relative);
    // The journal that paths of the target go to, or null when the journal is not that target's:
    // for a task that appends many lines for one target, asked once.
    CTargetJournal* JournalFor(const TargetSettings& target);
    // Set when the user gave up on a failed install: its tidy then leaves the kept files where
    // they are, for a later run to put back or let go of.
    void SetInstallFailed(bool on) { installFailed.store(on); }
    bool IsInstallFailed() const override { return installFailed.load(); }

    // ---- Work folders of this product that outlive a run (recorded in the stored settings).
    // Without records (the default) nothing is recorded; the start-up gives the records of the
    // run's product.
    void SetWorkFolderRecords(std::unique_ptr<CWorkFolderRecords> records);
    CWorkFolderRecords* GetWorkFolderRecords() const override { return workFolderRecords.get(); }
    // A recorded work folder of an earlier run that this run found and could not remove.
    void AddLeftWorkFolder(const TargetSettings& target, const wxString& path) override;
    // Where helper files of this product are still known to lie: the work folders of this run
    // that are still registered (or hold a helper file still registered) and the earlier ones
    // this run could not remove, as the user sees them (no login). Empty when none is left.
    std::vector<wxString> GetLeftWorkFolders() const;
    std::vector<LeftFolderPlace> GetLeftFolderPlaces() const override;
    void SetWorkFolderSurvey(std::vector<WorkFolderContents> survey) override;
    // What the last survey found in the left folders (only those holding something); false
    // when no survey was made.
    bool GetWorkFolderSurvey(std::vector<WorkFolderContents>* out) const;

    // ---- Work folder.
    // A fresh "twk-work-dir-%i" name with an unpredictable positive number.
    void NewWorkDirName();
    wxString GetWorkDirName() const override { return workFolder; }
    void SetWorkDirName(const wxString& name) { workFolder = name; }
    // Package folder (escaped when asked) + "/" + work folder; empty without a work folder.
    wxString GetServerWorkDir(bool escapePackageFolder) const override;
    wxString GetModeTestDir() const override;

    // ---- Texts and documents.
    wxString GetDialogTitle() const override;
    static wxString YesNo(bool value);
    wxString GetLocaleName() const override;
    wxString GetLocalizedText(const PackageFile& file) const;
    wxString GetLicenseText() const;
    wxString GetReadmeText() const;
    wxString GetIntroFileText() const;
    bool ShowIntroFile();
    bool NeedsWebServer() const;
    InstallMode GetInstallMode() const;
    // Stores the mode the intro page chose; the page order reads it back at once.
    void SetInstallMode(InstallMode mode);

    // ---- Services.
    bool ReadSettingsFile(const wxString& path);
    wxString GetHelpURL(int page) const;
    // Bounds of one error report post, in seconds.
    static constexpr int kReportConnectSeconds = 15;
    static constexpr int kReportPostSeconds = 60;
    bool PostErrorReport(const wxString& endpoint, const wxString& message, const wxString& name,
                         const wxString& email, const wxString& telephone);

    // ---- Start-up steps, public for the tests.
    bool PurgeOldLogs(const wxString& folder);
    void DetectPackageFormat();

    // ---- Objects the engine owns or was lent.
    CPackage* GetPackage() const { return package; }
    CPackageLocator* GetLocator() const { return locator; }
    CLocalizedFiles* GetLocalizedFiles() const { return localizedFiles.get(); }
    CParameterRegistry* GetParameterRegistry() const { return parameterRegistry.get(); }
    CRunLog* GetRunLog() const override { return runLog.get(); }
    // The extraction's first reading of the package archive, made ahead (engine/PackageWalk.h).
    CPackageWalk& GetPackageWalk() const override { return *packageWalk; }
    // Starts that reading of section B on its own thread (once per run; nothing for a package
    // of unknown format).
    void StartPackageWalk() override;
    // Its summary, waiting while it runs and keepWaiting (null: always) says so; false when
    // there is no whole reading of section B to take (CPackageWalk::Result).
    bool PackageWalkResult(const std::function<bool()>& keepWaiting, PackageWalkSummary* out) override;
    void StartUploadWalk() override;
    std::shared_ptr<CItemList> TakeUploadItems(const std::function<bool()>& keepWaiting,
                                               PackageWalkSummary* out) override;
    // One run-log write of the text as given ("\n" included).
    void Log(const wxString& text);
    void Log(const char* text);

private:
    // Starts the first reading of the package (queueing the upload's items for uploadFolder).
    void StartWalk(const std::string* uploadFolder);
    // Runs a write of engine state: at once on the window thread; on a task's thread only while
    // that task has not been stopped.
    template <class Write>
    void WriteState(Write write);
    // The report gate of the calling thread's task (true on threads of no task).
    static bool MayReport();
    CInstallThread* NewTask();
    bool LaunchTask(CInstallThread* task, int taskCode);
    std::shared_ptr<CTaskControl> NewestTask() const;
    std::vector<std::shared_ptr<CTaskControl>> TaskSnapshot() const;
    void CreateParameterRegistry();
    void DeleteParameterRegistry();
    void WriteLogHeader(const wxString& launcherMajor, const wxString& launcherMinor);

    mutable std::mutex taskLock;
    std::vector<std::shared_ptr<CTaskControl>> tasks;  // oldest first

    std::unique_ptr<CParameterRegistry> parameterRegistry;
    std::unique_ptr<CLocalizedFiles> localizedFiles;
    // Stopped in the destructor before anything it logs to goes.
    std::unique_ptr<CPackageWalk> packageWalk;
    CPackage* package;
    CPackageLocator* locator;
    // What has been done, per target: a run that moves to another folder or account starts
    // that target from its own state, and finds the first one's again if it moves back.
    mutable std::mutex stepLock;
    std::map<TargetId, std::array<bool, kStepFlagCount>> stepFlags;
    bool remoteInstall = true;
    bool severalConnections = true;
    int connectionCount = 5;
    mutable std::mutex capsLock;
    ServerCaps serverCaps;
    std::array<std::atomic<bool>, kCheckFlagCount> checkFlags{};
    int packageFormat = kFormatUnknown;
    int64_t packageBytes = 0;
    int packageFiles = 0;
    wxString packageFolder;
    wxString driverPath;
    wxString installerPath;
    wxString driverFolder;
    wxString transferDomain;
    wxString transferLabel;
    wxString httpURL = "http://";
    wxString httpUser;
    wxString httpPassword;
    wxString workFolder;
    wxString ftpHost;
    wxString ftpUser;
    wxString ftpPassword;
    wxString ftpFolder;
    int ftpPort = 21;
    wxString localFolder;
    mutable std::mutex createdLock;  // guards the two created-path lists and the delete list
    std::vector<CreatedPath> createdFiles;
    std::vector<CreatedPath> createdFolders;
    std::vector<wxString> serverDeleteList;
    std::vector<CreatedPath> leftWorkFolders;  // earlier runs' work folders that could not be removed
    bool surveyed = false;                      // guarded by createdLock, as the survey is
    std::vector<WorkFolderContents> workFolderSurvey;
    std::unique_ptr<CWorkFolderRecords> workFolderRecords;
    std::unique_ptr<CTransferProgress> uploadProgress;
    std::unique_ptr<CTransferProgress> loaderProgress;
    bool webServerInUse = true;
    bool deleteBeforeUpload = false;
    std::atomic<bool> keepLinksAside{false};

    mutable std::recursive_mutex listenerLock;
    CTaskListener* listener = nullptr;

    std::unique_ptr<CRunLog> runLog;

    // One per target met, never removed before the run ends (the pointers stay valid).
    mutable std::mutex changesLock;
    std::vector<std::unique_ptr<CTargetChanges>> targetChanges;
    std::atomic<int> lockError{0};
    std::atomic<bool> installFailed{false};
};
