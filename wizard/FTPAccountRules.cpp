/*
 * Turns the outcome of an FTP setup check into text for the user, works out what changed account
 * details make void, and times the wait for the web-address search. The text and detail functions
 * keep no state: DecideChangedDetails compares two FTPDetails snapshots, which DetailsOf can take,
 * and returns flag indices for the caller to clear. CheckTimer is the stateful part. Start puts it
 * in Waiting, then Tick and CheckReported compete to end that wait, and CheckLeft finishes the
 * cancelling path only.
 */
#include "wizard/FTPAccountRules.h"

#include "engine/Installer.h"
#include "engine/RemoteSetupTask.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferResult.h"

#include <wx/intl.h>

namespace wizard {

bool IsClashMessage(const wxString& message) { return message == "CAPS:CLASH"; }

bool IsLinksStopMessage(const wxString& message) { return message == CRemoteSetupTask::kLinksStopMessage; }

wxString CheckFailureText(const wxString& message, int transferCode, const ServerCaps& caps,
                          const wxString& transferErrorText)
{
    // These two are signals rather than diagnoses, so they leave before the marker test, which
    // "CAPS:CLASH" would also pass and then be explained as a server fault.
    if (IsClashMessage(message) || IsLinksStopMessage(message))
        return message;
    if (!message.Contains("CAPS:"))
        return transferErrorText.empty() ? message : transferErrorText;

    // The check puts the server's last reply after the marker.
    const wxString reply = message.Mid(5);
    const wxString tail = "\n\n" + _("Last response from FTP server:\n") + reply;
    // The first unset flag picks the text, so the order of the tests matters: with the folder
    // created but the upload failed, the delete and remove flags are never looked at.
    if (!caps.folderCreated)
        return _("Unable to create a folder on the FTP server.\n") +
               _("Please check the FTP user has write permissions in the target folder.") + tail;
    if (!caps.fileUploaded && transferCode == kTransferCouldntConnect)
        // The folder could be made over the control connection: the data connection failed.
        return _("The connection failed while trying to transfer a file,\nalthough creation of a temporary folder "
                 "was possible.\n\n") +
               _("Please check connection settings.\n\n") +
               _("It is possible a firewall is preventing the FTP connection.");
    if (!caps.fileUploaded)
        return _("This program was unable to upload a file to the FTP server,\nalthough creation of a temporary "
                 "folder was possible.\n") +
               _("Please check permissions on the target FTP server.") + tail;
    if (!caps.fileDeleted)
        return _("Unable to delete a temporary file on the FTP server,\nalthough creation of a temporary "
                 "folder\nand uploading of a test file was possible.\n") +
               _("Please check permissions on the target FTP server.") + tail;
    if (!caps.folderRemoved)
        return _("Unable to delete a temporary folder on the FTP server.\n") +
               _("Please check permissions on the target FTP server.") + tail;
    // All four flags are set, so there is nothing to diagnose and the message goes back as it
    // came, marker included.
    return message;
}

wxString ClashQuestionText(const wxString& packageFolder)
{
    if (!packageFolder.empty())
        return wxGetTranslation("The folder '" + packageFolder + "' already exists on the server.\n") +
               _("Overwrite the previous installation?");
    return _("The upload folder is not empty.\n") + _("Files in the upload folder may be overwritten during installation.\n") +
           _("Continue?");
}

wxString CheckStepStatus(int step)
{
    wxString text;
    switch (step) {
    case checkstep::kNetworkSettings: text = _("Checking network settings"); break;
    case checkstep::kWorkFolder: text = _("Creating work folder"); break;
    case checkstep::kFirstHelperFile: text = _("Uploading utility file 1/2"); break;
    case checkstep::kSecondHelperFile: text = _("Uploading utility file 2/2"); break;
    // The address search can take a while; the line says what is waited for.
    case checkstep::kSearchWebServer: text = _("Looking for the web address of the install folder"); break;
    case checkstep::kCreateFolders: text = _("Checking ability to create folders"); break;
    case checkstep::kUploadFiles: text = _("Checking ability to upload files"); break;
    case checkstep::kDeleteFiles: text = _("Checking ability to delete files"); break;
    case checkstep::kRemoveFolders: text = _("Checking ability to remove folders"); break;
    case checkstep::kOverwriteFiles: text = _("Checking ability to overwrite files"); break;
    case checkstep::kPreviousInstall: text = _("Checking for previous installation"); break;
    default: return wxString();
    }
    return _("Please wait") + ": " + text;
}

wxString NewFTPDetailsLogLine(const TargetSettings& target)
{
    return "New FTP details: " + target.GetFTPDisplayURL() + "\n";
}

FTPDetails DetailsOf(const TargetSettings& target)
{
    FTPDetails d;
    d.port = target.GetFTPPort();
    d.packageFolder = target.GetPackageFolder();
    d.password = target.GetFTPPassword();
    d.host = target.GetFTPHost();
    d.user = target.GetFTPUser();
    d.folder = target.GetFTPFolder();
    return d;
}

ChangedDetailsDecision DecideChangedDetails(const FTPDetails& recorded, const FTPDetails& current,
                                            bool recordedInstall)
{
    ChangedDetailsDecision d;
    // The password counts only for an install that is not recorded: with recordedInstall true, a
    // different password alone leaves changed false and no flag is cleared.
    d.changed = recorded.port != current.port || recorded.packageFolder != current.packageFolder ||
                (!recordedInstall && recorded.password != current.password) || recorded.host != current.host ||
                recorded.user != current.user || recorded.folder != current.folder;
    if (!d.changed)
        return d;
    // Every install step done so far was done for the old target; of the check results only
    // the ones about the target go (web-server search results stay until the next check).
    for (int i = 0; i < CInstaller::kStepFlagCount; ++i)
        d.stepFlagsToClear.push_back(i);
    d.checkFlagsToClear = {CInstaller::kCheckOverwriteAllowed, CInstaller::kCheckFTPPassed,
                           CInstaller::kCheckWebServerTested};
    return d;
}

void CheckTimer::Start(Clock now)
{
    state = State::Waiting;
    due = now + kPeriod;
}

void CheckTimer::Reset()
{
    state = State::Idle;
    due = Clock{0};
}

CheckTimer::Expiry CheckTimer::Tick(Clock now, bool ftpPassed)
{
    // Ended is let through as well, because the page's timer may still be running then and needs
    // one Stop; Idle, Cancelling and TimedOut ignore ticks.
    if (state != State::Waiting && state != State::Ended)
        return Expiry::None;
    if (state == State::Waiting && now < due)
        return Expiry::None;
    if (state == State::Waiting && !ftpPassed) {
        // The new period counts from this tick, not from the old due time: with 5000 ms, a tick at
        // 5200 moves due to 10200.
        due = now + kPeriod;
        return Expiry::Restart;
    }
    if (state == State::Ended) {
        // The timer was still running when the check ended: stop it, nothing more.
        state = State::Idle;
        return Expiry::Stop;
    }
    // From here on IsTimedOut is true, so CheckReported turns away a late result of the cancelled
    // check.
    state = State::Cancelling;
    return Expiry::CancelCheck;
}

bool CheckTimer::CheckReported()
{
    // Whichever of this method and Tick moves the state first wins. A report in time leads to
    // Ended, after which Tick can no longer cancel.
    if (IsTimedOut())
        return false;
    state = State::Ended;
    return true;
}

bool CheckTimer::CheckLeft()
{
    // Only the first call after a cancel returns true, since the state then moves to TimedOut; a
    // repeated call cannot make the page press Next twice.
    if (state != State::Cancelling)
        return false;
    state = State::TimedOut;
    return true;
}

}  // namespace wizard
