#pragma once
// What a task may use of the engine: the run's state that the task classes (engine/*Task.h)
// read and write, and the reports they hand to the listening window. CInstaller implements it;
// a task reaches it through ITaskContext::Engine() and sees nothing else of the engine (its
// starters, task control, window-side settings and documents stay out of reach).
//
// The threading rules are CInstaller's: the getters and the created-path registration may be
// called from any task thread; a task writes engine state only through the context's
// WriteIfRunning or the setters below, which do nothing once the task has been stopped.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <wx/string.h>

#include "engine/WorkFolderSurvey.h"
#include "records/TargetSettings.h"

class CItemList;
class CKeptFiles;
class CPackageWalk;
class CRunLog;
class CTargetJournal;
class CTargetChanges;
class CTransferProgress;
class CWorkFolderRecords;
struct JournalContents;
struct PackageWalkSummary;
struct ProgressFigures;
struct ServerCaps;

// A path the installer created on the target, with the target it was created on.
struct CreatedPath {
    TargetSettings target;   // snapshot of the engine's target at registration
    wxString path;           // relative to the target's FTP folder or local folder
    bool deleteOnTidy = false;
    bool isFolder = false;
    bool workFolder = false;  // a run's work folder: recorded in the stored settings while it exists
};

class CTaskEngine {
public:
    // Step flags (install steps done for the current target).
    static constexpr int kStepPackageDone = 0;
    static constexpr int kStepSkipUpload = 1;
    static constexpr int kStepLoadersDone = 2;
    static constexpr int kStepPostInstallRun = 3;
    static constexpr int kStepConfigured = 4;
    static constexpr int kStepFlagCount = 5;
    // Check flags (results of checks, not stored).
    static constexpr int kCheckOverwriteAllowed = 0;
    static constexpr int kCheckFTPPassed = 1;
    static constexpr int kCheckWebServerFound = 2;
    static constexpr int kCheckTmpFolderMade = 3;
    static constexpr int kCheckWebServerTested = 4;
    static constexpr int kCheckServerTransferGaveUp = 5;
    static constexpr int kCheckFlagCount = 6;
    // Package formats of section B.
    static constexpr int kFormatUnknown = 0;
    static constexpr int kFormatTarGz = 1;
    static constexpr int kFormatZip = 2;

    virtual ~CTaskEngine() = default;

    // ---- The target's place: where the run installs and how it reaches it.
    virtual wxString GetFTPHost() const = 0;
    virtual wxString GetFTPFolder() const = 0;
    virtual wxString GetLocalFolder() const = 0;
    virtual wxString GetPackageFolder() const = 0;
    virtual bool IsRemoteInstall() const = 0;
    virtual bool UsesSeveralConnections() const = 0;
    virtual int GetConnectionCount() const = 0;
    virtual bool IsHTTPEnabled() const = 0;
    virtual void SetHTTPURL(const wxString& url) = 0;

    // ---- Run and step flags (indices kStep* and kCheck*).
    virtual bool GetStepFlag(int index) const = 0;
    virtual void SetStepFlag(int index, bool value) = 0;
    virtual bool GetCheckFlag(int index) const = 0;
    virtual void SetCheckFlag(int index, bool value) = 0;
    virtual bool GetDeleteBeforeUpload() const = 0;
    virtual void SetDeleteBeforeUpload(bool on) = 0;
    // The user's answer to the folder check's question about links where the package has a
    // folder: true keeps each such link aside as an original (moved, never written through,
    // put back by any undo); false stops a writer that meets one. Set by each folder check.
    virtual bool GetKeepLinksAside() const = 0;
    virtual void SetKeepLinksAside(bool on) = 0;
    // Set when the user gave up on a failed install: its tidy leaves the kept files in place.
    virtual bool IsInstallFailed() const = 0;

    // ---- The server's capabilities (copies).
    virtual ServerCaps GetServerCaps() const = 0;
    virtual void SetServerCaps(const ServerCaps& caps) = 0;

    // ---- Paths created on the target, registered before they are made (false: do not make it).
    virtual bool RegisterCreatedFolder(const wxString& path, bool deleteOnTidy) = 0;
    // A folder outside the current target's folder; path relative to the given target's folder.
    virtual bool RegisterCreatedFolder(const TargetSettings& target, const wxString& path, bool deleteOnTidy) = 0;
    virtual bool RegisterCreatedFile(const wxString& path, bool deleteOnTidy) = 0;
    virtual bool RegisterWorkFolder(const wxString& path) = 0;
    virtual bool ForgetCreatedFile(const wxString& path) = 0;
    virtual bool ForgetCreatedFolder(const wxString& path) = 0;
    virtual bool ForgetCreatedPath(const CreatedPath& entry) = 0;
    virtual std::vector<CreatedPath> GetCreatedFiles() const = 0;
    virtual std::vector<CreatedPath> GetCreatedFolders() const = 0;
    // Names the tidy step asks the setup script to delete.
    virtual void AddServerDeletePath(const wxString& name) = 0;
    virtual std::vector<wxString> GetServerDeleteList() const = 0;

    // ---- The target's journal and lock, and the run's work folders.
    virtual CTargetJournal* GetJournal() = 0;
    virtual bool OpenJournal() = 0;
    virtual bool IsJournalOpen() const = 0;
    virtual void TakeOverJournal(const JournalContents& earlier) = 0;
    virtual bool CommitInstall() = 0;
    virtual bool IsInstallCommitted() const = 0;
    virtual void FinishJournal() = 0;
    virtual std::vector<wxString> GetJournalWorkFolders() const = 0;
    virtual void ForgetJournalWorkFolder(const wxString& path) = 0;
    virtual bool LockTarget() = 0;
    virtual int GetLockError() const = 0;
    // The owner of the current target's changes, and the targets whose changes are still to be
    // undone (engine/TargetChanges.h).
    virtual CTargetChanges* CurrentChanges() = 0;
    virtual std::vector<CTargetChanges*> ChangesToUndo(bool withCurrent, bool withCommitted) = 0;
    // The folder the run records of targets live in, as the user sees it.
    static wxString RunRecordsFolder();
    virtual CWorkFolderRecords* GetWorkFolderRecords() const = 0;
    virtual void AddLeftWorkFolder(const TargetSettings& target, const wxString& path) = 0;
    // The folders that may still hold helper files, and what a look at them once the tidy or
    // rollback was over found there (engine/WorkFolderSurvey.h).
    virtual std::vector<LeftFolderPlace> GetLeftFolderPlaces() const = 0;
    virtual void SetWorkFolderSurvey(std::vector<WorkFolderContents> survey) = 0;
    virtual wxString GetWorkDirName() const = 0;
    virtual wxString GetServerWorkDir(bool escapePackageFolder) const = 0;
    virtual wxString GetModeTestDir() const = 0;

    // ---- Files that were on the target before the run, and where this run keeps them.
    virtual CKeptFiles* GetKeptFiles() = 0;
    virtual wxString GetKeptDir() const = 0;

    // ---- The package's figures and the first reading of its archive.
    virtual int GetPackageFormat() const = 0;
    virtual int64_t GetPackageBytes() const = 0;
    virtual void SetPackageBytes(int64_t bytes) = 0;
    virtual int GetPackageFiles() const = 0;
    virtual void SetPackageFiles(int files) = 0;
    virtual CPackageWalk& GetPackageWalk() const = 0;
    virtual void StartPackageWalk() = 0;
    virtual bool PackageWalkResult(const std::function<bool()>& keepWaiting, PackageWalkSummary* out) = 0;
    // The same first reading for an upload: it also queues the upload's items, for the package
    // folder set now, so that the upload starts sending at once.
    virtual void StartUploadWalk() = 0;
    // The items that reading queued for the package folder set now, with its summary (waiting
    // while it runs, asking keepWaiting); null when there are none.
    virtual std::shared_ptr<CItemList> TakeUploadItems(const std::function<bool()>& keepWaiting,
                                                       PackageWalkSummary* out) = 0;

    // ---- Texts and the run log.
    virtual wxString GetDialogTitle() const = 0;
    virtual wxString GetLocaleName() const = 0;
    virtual void SetTransferDomain(const wxString& domain) = 0;
    virtual void SetTransferItemName(const wxString& name) = 0;
    virtual CRunLog* GetRunLog() const = 0;

    // ---- Reports to the listening window, for what runs outside the task's own reports (the
    // FTP pool passes, the loader's transfer progress).
    virtual bool HasListener() const = 0;
    virtual bool NotifyMessage(int code, const wxString& text, bool offerReport, bool allowRetry, int context) = 0;
    virtual void NotifyStage(int stage) = 0;
    virtual void NotifyProgress(const ProgressFigures& figures) = 0;
    virtual void NotifyStepDone(int code, const wxString& text) = 0;
    virtual CTransferProgress* GetLoaderProgress() const = 0;
};
