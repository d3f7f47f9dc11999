#pragma once
// One long operation of the installer (an InstallTaskCode) on a detached worker thread.
//
// What the window thread needs to reach while the task runs (stop flag, pause gate, answers,
// the active FTP pool pass, the "ended" signal and the task's own check and rollback
// listeners) lives in a CTaskControl that the engine's task list and the thread share. The
// thread object itself deletes itself when it ends and is never touched from outside.
//
// Task bodies live in one source file per area (see the marked sections below); each area's
// owner declares its private helpers in its own section. The shared helpers of the first
// section are for every task body.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>
#include <wx/string.h>

#include "engine/PausableThread.h"
#include "platform/DialogSeam.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferControl.h"
#include "transfer/TransferResult.h"

class CInstaller;
class CPackage;
class CPackageLocator;
class CProgressSink;
class CFTPThreadPool;
class CTransferClient;
struct KeptFile;
struct JournalContents;
class archive;
struct CreatedPath;
struct FTPQueueItem;
class CItemList;
struct PackageWalkSummary;
struct ServerCaps;

// The operations a task thread runs.
enum InstallTaskCode {
    TASK_UPLOAD = 0,
    TASK_EXTRACT = 1,
    TASK_SETUP_CHECK = 2,
    TASK_ROLLBACK = 3,
    TASK_LOADERS = 4,
    TASK_TIDY = 5,
    TASK_HTTP_TEST = 6,
    TASK_NOTHING = 7,
    TASK_RETRIEVE_CONFIG = 8,
    TASK_SAVE_CONFIG = 9,
    TASK_POST_INSTALL = 10,
};

// The part of a task that both the window thread and the worker use. Shared between the
// engine's task list and the thread; outlives the thread object.
//
// It is also the control of every transfer the task makes (the task thread names it as its
// thread's control, and the FTP pool passes it on to their workers): a stop ends the transfer
// at once, a pause holds the next request back, and a task that waits inside a transfer
// answers a pause at once. Every report the task sends passes ReportCheckPoint first, so a
// paused task reports nothing until it is resumed and a stopped one reports nothing at all.
class CTaskControl : public CPauseGate, public CTransferControl {
public:
    CTaskControl() = default;

    // Set once by CInstallThread::Start before the thread runs.
    void SetTaskCode(int code) { taskCode.store(code); }
    int GetTaskCode() const { return taskCode.load(); }
    // The task's own thread, named by the thread itself as it starts.
    void BindToThisThread() { taskThread.store(std::this_thread::get_id()); }
    bool OnTaskThread() const { return taskThread.load() == std::this_thread::get_id(); }

    // Window thread: pause, resume and cancel the task; none of them waits long. A pause is
    // handed to the active FTP pool pass when there is one, else it waits (at most
    // CPauseGate::kPauseWait) for the task to stop at a checkpoint or to be somewhere that
    // counts as stopped (a transfer, a question). A cancel sets the task's stop flag, stops the
    // active pool pass without waiting for it, and then waits at most for the bound for the
    // task to end; it returns whether the task ended within it.
    bool PauseTask();
    bool ResumeTask();
    bool CancelTask(std::chrono::milliseconds bound = std::chrono::milliseconds(0));

    // Worker: the gate every report passes. On the task thread a checkpoint (blocks while
    // paused); on a pool worker only the stop flag (the pool holds its own workers). False:
    // the report must not go out.
    bool ReportCheckPoint();
    // Worker: runs write, under the gate's lock, only when the task has not been stopped, so no
    // engine state changes once a cancel has returned. True when it ran. write must be short
    // and must not report, wait or take the gate.
    template <class Write>
    bool WriteIfRunning(Write write)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (StopRequestedLocked())
            return false;
        write();
        return true;
    }

    // CTransferControl, for the task's transfers.
    bool TransferStopRequested() override { return StopRequested(); }
    bool BeforeTransfer() override;
    void TransferBegins() override;
    void TransferEnds() override;

    // Answers: every answer handed to the task is counted, so an answer given while the task
    // was not waiting is consumed by its next question.
    void SetAnswer(int answer);
    // Worker: waits for the next answer; kAnswerStop when the task is stopped meanwhile.
    // Counts as idle for pauses while it waits.
    int WaitAnswer();

    // The measured transfer rate; passed to the active pool, kept for the next one.
    void SetSpeedHint(int kilobytesPerSecond);
    int GetSpeedHint() const { return speedHint.load(); }

    // Worker: the FTP pool pass that is running now. The control shares ownership, so the
    // window thread can call the pool without holding a lock across the call. (A template only
    // so that this header needs no pool header: it is instantiated where the pool is known.)
    template <class Pool>
    void SetActivePool(std::shared_ptr<Pool> pool)
    {
        SetActivePoolWith(std::move(pool), OpsFor<Pool>());
    }
    void ClearActivePool();
    std::shared_ptr<CFTPThreadPool> GetActivePool() const;
    // Cancels the active pool's pass (waits until it has ended) and forgets the pool.
    void CancelActivePool();

    // The task's own listeners. Calls go out under a lock and after a null check, so once a
    // window has cleared its pointer (ForgetListener) no call reaches it any more.
    void SetCheckListener(CCheckListener* listener);
    void SetRollbackListener(CRollbackListener* listener);
    void ForgetCheckListener(CCheckListener* listener);
    void ForgetRollbackListener(CRollbackListener* listener);
    void CheckStep(int step);
    void CheckDone(bool webServerFound);
    void CheckFailed(int replyCode, int transferCode, const std::string& message);
    void FTPCheckPassed();
    void RollbackDone(bool ok);
    bool HasCheckListener() const;

private:
    struct PoolOps {
        void (*pause)(CFTPThreadPool&) = nullptr;
        void (*resume)(CFTPThreadPool&) = nullptr;
        void (*cancel)(CFTPThreadPool&) = nullptr;  // stops the pass and waits for its end
        void (*stop)(CFTPThreadPool&) = nullptr;    // stops the pass without waiting
        void (*speed)(CFTPThreadPool&, int) = nullptr;
    };
    template <class Pool>
    static PoolOps OpsFor()
    {
        PoolOps ops;
        ops.pause = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Pause(); };
        ops.resume = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Resume(); };
        ops.cancel = [](CFTPThreadPool& p) { static_cast<Pool&>(p).Cancel(); };
        ops.stop = [](CFTPThreadPool& p) { static_cast<Pool&>(p).StopFromTask(); };
        ops.speed = [](CFTPThreadPool& p, int kbps) { static_cast<Pool&>(p).SetSpeedHint(kbps); };
        return ops;
    }
    void SetActivePoolWith(std::shared_ptr<CFTPThreadPool> pool, const PoolOps& ops);
    // The active pool and its operations, taken together under the pool lock.
    std::shared_ptr<CFTPThreadPool> TakeActivePool(PoolOps* ops) const;

    std::atomic<int> taskCode{-1};
    std::atomic<int> speedHint{0};
    std::atomic<std::thread::id> taskThread{};

    // Guarded by CPauseGate::mutex.
    int answersPosted = 0;
    int answersTaken = 0;
    int answer = 0;

    mutable std::mutex poolLock;
    std::shared_ptr<CFTPThreadPool> activePool;
    std::shared_ptr<CFTPThreadPool> pausedPool;  // the pool a PauseTask paused, for ResumeTask
    PoolOps poolOps;

    mutable std::recursive_mutex listenerLock;
    CCheckListener* checkListener = nullptr;
    CRollbackListener* rollbackListener = nullptr;
};

class CInstallThread : public CPausableThread {
public:
    // How long a rollback waits for the tasks that ran before it to end.
    static constexpr std::chrono::milliseconds kPredecessorWait{15000};

    CInstallThread(CInstaller* engine, CPackage* package, CPackageLocator* locator);
    ~CInstallThread() override;

    // Stores the task code, creates the native thread and runs it. False when the thread could
    // not be created; the caller then still owns (and deletes) this object.
    bool Start(int taskCode);

    const std::shared_ptr<CTaskControl>& GetControl() const { return control; }
    int GetTaskCode() const { return control->GetTaskCode(); }

    // Window-thread control, forwarded to the control block (usable only while the caller
    // knows the thread object is alive; the engine goes through the control block instead).
    bool Pause() override { return control->PauseTask(); }
    bool Resume() override { return control->ResumeTask(); }
    bool Cancel() { return control->CancelTask(); }  // does not wait: the caller may be the task
    void SetAnswer(int answer) { control->SetAnswer(answer); }
    void SetSpeedHint(int kilobytesPerSecond) { control->SetSpeedHint(kilobytesPerSecond); }

    // What the starters hand over while building the task, before Start.
    void SetProgressSink(CProgressSink* sink) { progressSink = sink; }
    void SetExtractSink(CExtractSink* sink) { extractSink = sink; }
    void SetDeleteSink(CDeleteProgressSink* sink) { deleteSink = sink; }
    void SetChmodSink(CChmodProgressSink* sink) { chmodSink = sink; }
    void SetCheckListener(CCheckListener* listener) { control->SetCheckListener(listener); }
    void SetRollbackListener(CRollbackListener* listener) { control->SetRollbackListener(listener); }
    void SetConfigContents(const std::vector<wxString>& contents);
    // Runs body in place of the task code's dispatch (the task's reports and listeners stay).
    void SetBody(std::function<void(CInstallThread&)> body) { customBody = std::move(body); }

    // ---- Shared helpers for every task body (InstallThread.cpp) ----

    CInstaller* GetEngine() const { return engine; }
    CPackage* GetPackage() const { return package; }
    CPackageLocator* GetLocator() const { return locator; }
    CProgressSink* GetProgressSink() const { return progressSink; }
    CExtractSink* GetExtractSink() const { return extractSink; }
    CDeleteProgressSink* GetDeleteSink() const { return deleteSink; }
    CChmodProgressSink* GetChmodSink() const { return chmodSink; }
    const std::vector<wxString>& GetConfigContents() const { return configContents; }

    // True once the task has been cancelled. Does not block.
    bool StopRequested() const { return control->StopRequested(); }
    // The checkpoint to pass before each pool pass and before each transfer: blocks while the
    // task is paused; false when the task must stop (then start nothing more).
    bool BeforePass() { return CheckPoint(); }

    // One run-log write of the text as given ("\n" included).
    void Log(const wxString& text);

    // Reports to the engine's current listener (nothing when none is registered).
    void ReportStage(int stage);
    void ReportProgress(int stage, int64_t fileDone, int64_t overallDone, int64_t fileTotal, int64_t overallTotal,
                        int64_t bytesTransferred, const wxString& name, int fileIndex, int fileCount);
    void ReportStepDone(int code, const wxString& text = wxString());
    void ReportMessage(int code, const wxString& text, bool offerReport = false, bool allowRetry = false,
                       int context = kNoContext);

    // Sends a question (a message with allowRetry true) and waits for its answer; kAnswerStop
    // when the task is stopped while it waits. Pauses are acknowledged while it waits.
    int AskQuestion(int code, const wxString& text, bool offerReport = false, int context = kNoContext);
    // Waits for the next answer handed to this task (see CTaskControl::WaitAnswer).
    int WaitAnswer() { return control->WaitAnswer(); }

    // Shows a message box through the dialog seam (on the window thread) and waits for it.
    // Pauses are acknowledged while it waits; when the task is stopped meanwhile the wait ends
    // with the box's default answer.
    dialogs::Answer AskUser(const dialogs::Box& box);

    // The FTP pool pass that the task body runs now: set it before the pass (after
    // BeforePass), clear it once the pass has returned. A pool set after a cancel is cancelled
    // at once (its pass then ends as soon as it starts); one set during a pause starts paused.
    template <class Pool>
    void SetActivePool(std::shared_ptr<Pool> pool)
    {
        control->SetActivePool(std::move(pool));
    }
    void ClearActivePool() { control->ClearActivePool(); }
    std::shared_ptr<CFTPThreadPool> GetActivePool() const { return control->GetActivePool(); }

    // The task's check listener (tasks 2 and 6), reached through the control block.
    void CheckStep(int step) { control->CheckStep(step); }
    void CheckDone(bool webServerFound) { control->CheckDone(webServerFound); }
    void CheckFailed(int replyCode, int transferCode, const std::string& message)
    {
        control->CheckFailed(replyCode, transferCode, message);
    }
    void FTPCheckPassed() { control->FTPCheckPassed(); }

    void SetRollbackResult(bool ok) { rollbackResult = ok; }

    // Engine state that a task writes (web address, server capabilities, flags, the package's
    // configuration contents) is written through here: only while the task has not been
    // stopped, so a cancelled task leaves the engine as the cancel found it.
    template <class Write>
    bool WriteIfRunning(Write write)
    {
        return control->WriteIfRunning(write);
    }

    // The rollback: the tasks that were running when it was started; it waits (bounded, on its
    // own thread) until they have ended before it reads what they registered.
    void SetPredecessors(std::vector<std::shared_ptr<CTaskControl>> tasks) { predecessors = std::move(tasks); }

    // The text that task 6 reports when the web-server test fails, by transfer result and HTTP
    // reply code.
    wxString HTTPTestFailureText(int responseCode, int transferCode = kTransferOk) const;

    // ---- Upload and extraction (UploadTasks.cpp) ----
    bool UploadPackage();
    bool UploadFiles(archive* reader, std::shared_ptr<const CItemList>* items);
    bool SetPackagePermissions(const std::shared_ptr<const CItemList>& items);
    bool ExtractPackage(archive* reader);
    // The "settings changed" question of both: when the registry holds entries of targetType
    // made for another target, asks whether to delete them; on Yes the rollback's routines
    // remove them (DeleteEarlierTargetFiles). The entries are dropped whatever the answer.
    void AskAboutEarlierTarget(int targetType, const TargetSettings& current);
    void DeleteEarlierTargetFiles(int targetType);
    // After the first walk of the archive: false (and a report with the code) when the reader
    // refused an entry name, so nothing is sent or written.
    // It also refuses entries that are neither files nor folders (links, devices).
    bool CheckRefusedEntries(const PackageWalkSummary& walk, int messageCode);
    // After the first walk: false when the walk met damage (not reported here: the caller says
    // it cannot read the archive), and false with a report of its own when the package is past
    // the 2 GiB limit, holds refused entries (CheckRefusedEntries) or holds no file at all.
    bool CheckWalk(const PackageWalkSummary& walk, int files, int messageCode);
    // Marks the package folder, when this run made it, for removal by the tidy and the rollback
    // (which remove it only when it is empty): a refused install leaves no empty folder.
    void LetTidyRemovePackageFolder();
    bool CheckUnsupportedEntries(const PackageWalkSummary& walk, int messageCode);
    // False (and a report with the code) when the package folder name would leave the install
    // folder (".." or an absolute name).
    bool CheckPackageFolder(int messageCode);

    // ---- Remote setup tests (RemoteSetupTasks.cpp) ----
    bool TestRemoteSetup();
    // The text for a work folder that could not be recorded in the stored settings.
    static wxString SettingsFailureText();
    bool TestFTPAccount(CTransferClient& client, wxString& reply, bool& capabilityFailure, bool& stopped);
    bool CheckTargetClash(CTransferClient& client);
    bool CreateInstallFolder(CTransferClient& client, wxString& error, wxString& reply);
    bool CreateWorkFolders(CTransferClient& client, wxString& error, wxString& reply);
    int CreateModeTestFolder(CTransferClient& client);
    bool UploadTestScript(CTransferClient& client, wxString& error, bool retry, int& transferCode);
    bool UploadUntarHelper(CTransferClient& client, wxString& error, wxString& detail);
    bool RemoveTmpFolder(CTransferClient& client);
    void CreateLoaderFolder(CTransferClient& client);
    bool IsHostReachable(const wxString& baseAddress);
    bool PingURL(const wxString& scriptAddress, int& transferCode, int& responseCode, bool retry);
    bool PingTestScript(int& transferCode, int& responseCode);
    // The web-address search's rules: the web host an FTP host suggests, and the next shorter
    // folder to try.
    static wxString WebHostFromFTPHost(const wxString& ftpHost);
    static wxString ShortenSearchFolder(const wxString& folder);

    // ---- Server capability probe (ProbeTasks.cpp) ----
    // lostResult, when given, receives 7 or 28 when the probe ended because the web server
    // could not be reached or stopped answering (else 0).
    bool ProbeServerCaps(int* lostResult = nullptr);
    static wxString MakeCommandURL(const wxString& scriptAddress, const wxString& command);
    static bool IsTrueAnswer(const wxString& answer);
    bool UploadEncodedTestFile(CTransferClient& client);
    bool UploadSetupScript(CTransferClient& client);
    // Readings of single answers of the probe (bytes from the server), each writing only its
    // own fields and cutting texts to them.
    // "%i.%i": the loader version; false (loaders not present) otherwise.
    static bool ReadLoaderVersion(ServerCaps& caps, const std::string& answer);
    // "%i:%i" with neither number 0: the file and folder modes as "%03o" texts (handed back for
    // the pool's defaults), true; otherwise the file mode is emptied and false.
    static bool ReadModes(ServerCaps& caps, const std::string& answer, std::string& fileMode, std::string& folderMode);
    // The system name and machine from the "e" answer (and the "e-m" one on Windows).
    static void ReadUname(ServerCaps& caps, const std::string& uname, const std::string& machineAnswer);
    // The version text and the numbers "%i.%i.%i" that could be read.
    static void ReadPHPVersion(ServerCaps& caps, const std::string& answer);

    // ---- Loader installation (LoaderTasks.cpp) ----
    bool CheckLoaders();
    bool TestLoaderService(const wxString& host);
    bool TransferLoaders(const wxString& host);
    bool TransferServerToServer(const wxString& host, int attempt, wxString& output, wxString& error);
    bool DownloadLoaders(const wxString& host, int attempt, wxString& archivePath, wxString& answer,
                         wxString& error);
    bool InstallLoadersLocally(const wxString& host, int attempt, wxString& output, wxString& error);
    bool RelayLoaders(const wxString& host, int attempt, wxString& output, wxString& error);
    bool TestInstalledLoaders(bool& cancelled);
    wxString TestRTL();
    void ShowManualInstallMessage();
    wxString LoaderProblemText();

    // ---- Tidy and rollback (TidyTasks.cpp) ----
    bool Tidy();
    bool DeleteInstalledFiles();
    bool DeleteUploadedFiles(bool& ended);
    bool DeleteLocalFiles();
    bool DeleteServerFiles();
    bool DeleteCreatedPaths(CTransferClient& client, bool all);
    bool RestoreLoaderFolderMode(CTransferClient& client);
    // Removes one created path at its own target; a path that is not there any more counts as
    // removed.
    bool RemoveCreatedPath(CTransferClient& client, const CreatedPath& entry);
    // The created files, then the created folders, that take accepts, each list newest first;
    // what is removed is forgotten. False when one could not be removed.
    bool RemoveCreatedPaths(CTransferClient& client, const std::function<bool(const CreatedPath&)>& take);
    // What this run made at another place than the current target (the folder, the account or
    // the web server changed since the check that made it): removed, newest first, before a
    // check puts anything at the current place. False when something could not be removed (it
    // stays registered for the tidy and the rollback).
    bool RemoveEarlierPlacePaths(CTransferClient& client);
    // The work folders that earlier runs of this product recorded and this run can reach (the
    // current FTP account, or a local folder): each is removed with all it holds and its record
    // goes with it; what cannot be removed stays recorded and is named to the user at the end.
    // The folders of this run are left to its own tidy.
    bool RemoveRecordedWorkFolders(CTransferClient& client);
    // One work folder of an earlier run with all it holds (remote: url is the FTP folder's
    // address with the login; local: the whole path). True when it is gone.
    bool RemoveRemoteWorkFolder(CTransferClient& client, const std::string& url, const std::string& path);
    bool RemoveLocalWorkFolder(const std::string& path);

    // ---- Files that were on the target before the run (TidyTasks.cpp) ----
    // Moves the local file at path (base + relative) into the run's kept folder: 1 moved, 0 left
    // as it is (not a plain file, or already kept), -1 could not be moved (error says why).
    int KeepLocalFile(const std::string& base, const std::string& path, const std::string& relative,
                      wxString& error);
    // A file of one folder of the package found in the way of the extraction.
    struct LocalKeep {
        const std::string* path = nullptr;      // base + relative
        const std::string* relative = nullptr;  // inside the local folder
        const std::string* leaf = nullptr;      // its name in its folder
        unsigned mode = 0;                      // what lstat saw there
        bool moved = false;                     // set: it was moved into the kept folder
    };
    // Moves the plain files among files, all in the folder folderRelative ("" or ending in "/")
    // of base, open as folderFd, into the same folder of the kept folder: one journal write for
    // all of them before the first move. False (error says why) when one could not be moved;
    // those moved before it stay kept.
    bool KeepLocalGroup(const std::string& base, const std::string& folderRelative, int folderFd,
                        std::vector<LocalKeep>& files, wxString& error);
    // Rollback: puts every kept file back under its name and removes the folders made to hold
    // them. A file that cannot go back stays kept, is logged with both places, and makes the
    // result false.
    bool RestoreKeptFiles(CTransferClient& client);
    // Tidy of a finished install: removes what was kept. False when something stayed.
    bool DropKeptFiles(CTransferClient& client);
    // The text for a file that could not be moved aside.
    static wxString KeepFailureText(const std::string& path, const std::string& keptPath, int code);
    // A file at path that an earlier run taken over entered as kept: 0 when that is settled and
    // nothing is to be kept now, 1 when the original is still at its name (to be kept afresh),
    // -1 when that cannot be told (errno says why).
    int SettleEarlierKeep(const std::string& path);
    // Makes the levels of the kept folder that lead to the last "/" of levels (relative to
    // base), each journaled first; 0, or the error.
    int MakeKeptLevels(const std::string& base, const std::string& levels);
    const TargetSettings& KeptTarget();
    // Whether the kept copy is where the record says: 1 there, 0 not there, -1 not known (the
    // server did not answer).
    int KeptCopyState(CTransferClient& client, const KeptFile& file);
    // The end of a tidy or rollback: the journal goes when mayFinish and nothing kept is left,
    // else it stays for the next run.
    void EndJournal(bool mayFinish);
    // The work folders of an earlier run taken over with its journal, once nothing kept lies in
    // them.
    bool RemoveTakenOverWorkFolders(CTransferClient& client);
    // A rollback asked for after the install was committed: the tidy's work, not an undo.
    bool FinishCommittedInstall(CTransferClient& client);
    // Drops the entries whose kept copy is not there (a rename a cancel cut short).
    void ForgetMissingKeptFiles(CTransferClient& client);
    // Removes the empty folders of the kept record; false when one stayed.
    bool RemoveKeptFolders(CTransferClient& client, bool logFailures);

    // ---- The journal an earlier run left at the target (JournalTasks.cpp) ----
    // Before the run changes anything at the current target: takes its lock and resolves the
    // journal an earlier run left there (lets a finished install's replaced files go, asks
    // whether to put an unfinished one back or take it over, moves a damaged one aside), then
    // opens this run's journal. False, after fail was called with the text for the user, when
    // nothing may be changed at the target.
    bool PrepareTargetJournal(CTransferClient& client, const std::function<void(const wxString&)>& fail);
    // The same for an upload or extraction, reporting with the message code.
    bool PrepareJournalForInstall(int messageCode);
    // The text for a journal line that could not be written before a change to path.
    wxString JournalWriteError(const std::string& path);
    // The target as it was before the journal's run: its files and folders removed, its kept
    // originals back under their names, its kept folders and work folders gone.
    bool PutBackJournal(CTransferClient& client, const JournalContents& journal);
    // A committed journal's kept originals, kept folders and work folders removed.
    bool LetGoJournal(CTransferClient& client, const JournalContents& journal);
    bool RemoveJournalKeptFolders(CTransferClient& client, const TargetSettings& target, const JournalContents& journal);
    // One path of a journal (relative to the target), never through a link locally; a path
    // that is not there counts as removed, a folder that holds something else stays.
    bool RemoveJournalPath(CTransferClient& client, const TargetSettings& target, const std::string& relative,
                           bool folder);
    bool RemoveJournalWorkFolder(CTransferClient& client, const TargetSettings& target, const std::string& relative);
    // 1 when the path is there, 0 when it is not, -1 when that cannot be told (no answer, or a
    // level above it that is not a plain folder).
    int JournalPathState(CTransferClient& client, const TargetSettings& target, const std::string& relative);
    bool AskPutBack(const JournalContents& earlier, size_t keptCount);
    wxString TargetLockFailureText();
    wxString JournalFailureText(const std::string& file);
    static wxString RecordsFolderText(const wxString& where, int error);
    // The target's FTP folder address, ending in "/" so that a relative path can follow it.
    static std::string TargetFolderURL(const TargetSettings& target);

    // ---- Configuration files and post-install script (ConfigTasks.cpp) ----
    bool RetrieveConfigFiles();
    bool SaveConfigFiles();
    bool RunPostInstallScript(wxString* answer);

protected:
    void Entry() override;
    void OnExit() override;

private:
    // Runs the task code's branch of the dispatch.
    void RunTask(int taskCode);
    // Waits until the predecessors have ended, at most kPredecessorWait; false (and a log line)
    // when one is still running then or this task was stopped meanwhile.
    bool WaitForPredecessors();
    // Reports that the package's archive is of no format the readers know (task 0 and 1).
    void ReportUnknownFormat(int messageCode);

    CInstaller* const engine;
    CPackage* const package;
    CPackageLocator* const locator;
    CProgressSink* progressSink = nullptr;
    CExtractSink* extractSink = nullptr;
    CDeleteProgressSink* deleteSink = nullptr;
    CChmodProgressSink* chmodSink = nullptr;
    std::vector<wxString> configContents;
    // Levels of the local kept folder this task has seen to be folders (or made): each is
    // looked at once, not again for every file kept below it.
    std::unordered_set<std::string> keptLevels;
    // The target the files this task keeps were on, taken once: every kept file's record shares
    // it, instead of holding a copy of its own.
    std::optional<TargetSettings> keptTarget;
    bool rollbackResult = false;
    std::function<void(CInstallThread&)> customBody;
    std::vector<std::shared_ptr<CTaskControl>> predecessors;
    std::shared_ptr<CTaskControl> control;
};
