#pragma once
// The interfaces through which worker threads report to the windows, and the numeric codes
// that travel through them. A worker never touches a window: it calls one of these, and the
// window-side implementation only queues an event to its own window.
//
// Every operation may be called from any worker thread (a task thread or an FTP pool worker).
// Implementations must not block.
#include <cstdint>
#include <string>
#include <wx/string.h>

// Stage codes (CTaskListener::StageStarted, and the stage of CTaskListener::Progress).
namespace stage {
constexpr int kUploadPackage = 1;        // uploading the package (task 0)
constexpr int kExtractPackage = 2;       // unpacking into the local folder (task 1)
constexpr int kRemoveRemote = 3;         // removing a partial remote installation
constexpr int kRemoveLocal = 4;          // removing a partial local installation
constexpr int kInstallLoaders = 5;       // installing the loaders (task 4)
constexpr int kLoaderAttempt = 15;       // another loader installation attempt begins
// Steps of the server capability probe: 16-25, 32-41, 48-50.
constexpr int kProbeFirst = 16;
constexpr int kProbeLast = 50;
constexpr int kProbeStepCount = 23;      // how many probe steps the web-server page counts
constexpr int kConnectLoaderService = 128;
constexpr int kServerToServer = 129;
constexpr int kDownloadLoaders = 130;
constexpr int kUploadLoaders = 131;
constexpr int kSetPermissions = 160;     // the package's file and folder permissions
}  // namespace stage

// Step-done codes (CTaskListener::StepDone).
namespace stepdone {
constexpr int kUploaded = 1;
constexpr int kExtracted = 2;
constexpr int kLoadersDone = 5;
constexpr int kTidyDone = 6;
// The FTP account page's own rollback ends with the tidy's code: the page listens only while no
// tidy can run, and the progress page, which waits for the tidy, never sees the page's rollback.
constexpr int kAccountRollbackDone = kTidyDone;
constexpr int kHTTPTestDone = 7;
constexpr int kSetupCheckDone = 8;
constexpr int kConfigRetrieved = 9;
constexpr int kConfigSaved = 10;         // text: the post-install script's answer, if it ran
constexpr int kPostInstallDone = 11;     // text: the script's answer
constexpr int kRollbackDone = 12;        // the done flag carries the rollback's result
}  // namespace stepdone

// Message codes (CTaskListener::Message).
namespace msgcode {
// Code 0 carries two failures that never meet: the upload task sends kPackageOpenFailed to the
// progress page, and the setup check's pages (FTP account, local folder) post kCheckFailed to
// themselves from their CCheckListener::CheckFailed.
constexpr int kPackageOpenFailed = 0;
constexpr int kCheckFailed = kPackageOpenFailed;
constexpr int kExtractError = 2;
// One code for the loader step's questions and errors (allowRetry tells them apart), its "SKIP",
// and the post-install script's errors, all handled by the progress page's loader branch.
constexpr int kLoaders = 5;
constexpr int kTempFilesLeft = 6;
constexpr int kHTTPTestFailed = 7;       // text "ACCESS" asks for a web-server login
constexpr int kRetrieveConfigFailed = 9;
constexpr int kSaveConfigFailed = 10;
constexpr int kUploadPassFailed = 240;
constexpr int kPermissionPassFailed = 241;
constexpr int kPasswordForSave = 242;
constexpr int kPasswordForRetrieve = 243;
// The save set a configuration file's text but the server refused its listed mode: context is
// the file's index in the package's list, text the mode. Not a question and not the save's end:
// the configuration tool marks that file's row, and the save's own report follows.
constexpr int kConfigModeRefused = 244;
}  // namespace msgcode

// The context value of a message that carries nothing more.
constexpr int kNoContext = -1;
// The answer to a question that means "stop".
constexpr int kAnswerStop = 2;

// Check-step codes (CCheckListener::CheckStep).
namespace checkstep {
constexpr int kNetworkSettings = 80;
constexpr int kWorkFolder = 81;
constexpr int kFirstHelperFile = 82;
constexpr int kSecondHelperFile = 83;
constexpr int kSearchWebServer = 84;     // sent only when the install uses the web server
constexpr int kCreateFolders = 85;
constexpr int kUploadFiles = 86;
constexpr int kDeleteFiles = 87;
constexpr int kRemoveFolders = 88;
constexpr int kOverwriteFiles = 89;
constexpr int kPreviousInstall = 96;     // looking for a previous installation (the page has a text for it)
}  // namespace checkstep

// One progress report: the stage it belongs to, the bytes of the current file and of the whole
// pass (done and total), the bytes moved so far, the current item's name and its place in the
// pass. Passed whole from the task to the listener and the windows.
struct ProgressFigures {
    int stage = 0;
    int64_t fileDone = 0;
    int64_t overallDone = 0;
    int64_t fileTotal = 0;
    int64_t overallTotal = 0;
    int64_t bytesTransferred = 0;
    wxString name;
    int fileIndex = 0;
    int fileCount = 0;
};

// Receiver of every task's reports: the active page or the configuration tool. The byte figures
// of a progress report are 64-bit, since a pass may move more than 2 GiB.
class CTaskListener {
public:
    virtual ~CTaskListener() = default;
    virtual bool StageStarted(int stage) = 0;
    virtual bool Progress(const ProgressFigures& figures) = 0;
    virtual bool StepDone(int code, const wxString& text) = 0;
    // A message with allowRetry true is a question: the sending task waits for
    // CInstaller::AnswerQuestion (kAnswerStop means stop).
    virtual void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) = 0;
};

// Receiver of the setup check (task 2) and the web-server test (task 6).
class CCheckListener {
public:
    virtual ~CCheckListener() = default;
    virtual void CheckStep(int step) = 0;
    // For task 2: whether the web server's address was found; for task 6: true.
    virtual void CheckDone(bool webServerFound) = 0;
    // message is UTF-8. "CAPS:" + reply: the account works but lacks a capability;
    // "CAPS:CLASH": the target folder already holds a folder named like the package folder.
    virtual void CheckFailed(int replyCode, int transferCode, const std::string& message) = 0;
    virtual void FTPCheckPassed() = 0;
};

// Receiver of the rollback's (task 3) result, called once as the task ends.
class CRollbackListener {
public:
    virtual ~CRollbackListener() = default;
    virtual void RollbackDone(bool ok) = 0;
};

// The engine's report bases: the local extraction (task 1), the delete passes (task 3 and the
// FTP delete pass) and the permission pass (task 0). The engine implements them by forwarding
// to its current CTaskListener.
class CExtractSink {
public:
    virtual ~CExtractSink() = default;
    virtual void Begin() = 0;
    // Reported as the extraction's stage, with the bytes done as the bytes moved (whatever the
    // figures' stage and bytesTransferred say).
    virtual bool Progress(const ProgressFigures& figures) = 0;
    virtual void End() = 0;
};

// done and total are bytes for the local delete (the bytes still registered, the package's bytes)
// and items for the remote one.
class CDeleteProgressSink {
public:
    virtual ~CDeleteProgressSink() = default;
    virtual void StageStarted(int stage) = 0;
    virtual void Progress(int stage, int64_t done, int64_t total, const wxString& name, int fileIndex,
                          int fileCount) = 0;
};

// done and total count the items of the permission pass.
class CChmodProgressSink {
public:
    virtual ~CChmodProgressSink() = default;
    virtual void StageStarted(int stage) = 0;
    virtual void Progress(int stage, const wxString& name, int done, int total) = 0;
};
