// Task 5 tidies the target after a finished install: it removes what the run put there only
// for its own use (the work folder, its helper files and temporary folders, the server's
// temporary files of the loader transfer) and sets the loader folder back to 755. Task 3 rolls
// a cancelled install back: it removes everything the run created, the uploaded or extracted
// application files included. The upload's and extraction's "settings changed" question uses
// the same removal routines for an earlier target's files.
//
// Where an item lives (FTP account or local folder) is taken from the target recorded with the
// item, so an item made for an earlier account is removed at that account. Folders are only
// ever removed when they are empty: nothing here recurses into a folder.
//
// What a run does with the journal an earlier run left at its target, before it changes anything
// there: a journal whose install was committed has its kept files let go; an unfinished one is
// put back (the target becomes what it was before that run) or taken over, as the user chooses;
// a damaged one is moved aside and never acted on. The plan comes from the journal alone, and
// every path of it is checked to lie inside the target before anything touches it.
#include "engine/TidyTask.h"
#include "engine/TaskHelpers.h"
#include "engine/WorkFolderSurvey.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <vector>
#include <wx/intl.h>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "engine/EngineReports.h"
#include "engine/JournalPlayback.h"
#include "engine/TargetChanges.h"
#include "engine/UndoPlan.h"
#include "engine/ServiceHosts.h"
#include "engine/TaskEngine.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/KeptFiles.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "records/WorkFolderRecords.h"
#include "upload/FTPThreadPool.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"

namespace {

constexpr const char* kLoaderFolderName = "velmora";

// True when a kept file or a folder made for kept files lies inside the created folder.
bool HoldsKeptFiles(const CKeptFiles& kept, const CreatedPath& folder)
{
    const std::string relative = ToUtf8(folder.path) + "/";
    const std::string local = paths::Join(paths::ToForward(ToUtf8(folder.target.GetLocalFolder())), relative);
    const std::string prefix = folder.target.IsRemote() ? relative : local;
    for (const std::vector<KeptFile>& list : {kept.GetFiles(), kept.GetFolders()})
        for (const KeptFile& entry : list)
            if (entry.keptPath.compare(0, prefix.size(), prefix) == 0)
                return true;
    return false;
}

// True for a folder level made for the current target's own folder (the local folder or the
// FTP folder, made on the user's request): it is registered by its name in the folder above it,
// so its place differs, but it belongs to the current target.
bool IsLevelOfFolder(const CreatedPath& entry, const TargetSettings& current)
{
    if (!entry.isFolder || entry.target.IsRemote() != current.IsRemote())
        return false;
    const std::string above = ToUtf8(entry.target.IsRemote() ? entry.target.GetFTPFolder() : entry.target.GetLocalFolder());
    const std::string level = paths::Join(paths::ToForward(above), ToUtf8(entry.path)) + "/";
    std::string folder = paths::ToForward(ToUtf8(current.IsRemote() ? current.GetFTPFolder() : current.GetLocalFolder()));
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder.compare(0, level.size(), level) == 0;
}

// Whether the server says the path is not there: a folder it cannot change into, or a file
// whose time it does not know, each refused with a final 5xx reply. A server that cannot be
// reached says nothing of the kind.
bool IsRemotePathGone(CTransferClient& client, const std::string& url, const std::string& path, bool folder)
{
    const int rc = folder ? client.CheckDir(url, path, HandleUse::Kept) : client.SendCommands(url, {"MDTM " + path}, HandleUse::Kept);
    if (rc == kTransferOk)
        return false;
    const int response = client.GetResponseCode();
    return (rc == kTransferAccessDenied || rc == kTransferQuoteError) && response >= 500 && response <= 599;
}

// Removes a work folder of an earlier run with everything in it: helper files, "tmp" and
// "modetestdir" with whatever the server put there. Links are removed, never followed; the
// depth is bounded, as a work folder holds two levels.
// ---- The journal an earlier run left at the target ----

std::string LocalBase(const TargetSettings& target)
{
    std::string base = paths::ToForward(ToUtf8(target.GetLocalFolder()));
    if (base.empty() || base.back() != '/')
        base += '/';
    return base;
}

// Whether every level of relative above its last lies in base as a real folder, not through a
// link: a link planted in the target would otherwise lead a removal anywhere on the disk.
bool PlainLevels(const std::string& base, const std::string& relative)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        struct stat st{};
        if (::lstat((base + relative.substr(0, slash)).c_str(), &st) != 0)
            return errno == ENOENT;  // nothing below a missing level is there to touch
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Whether relative is, below plain folders of base, a link itself: a link planted at a
// recorded work folder's name is no folder of ours, and only the link goes, never what it
// points to.
bool IsLocalLinkAt(const std::string& base, const std::string& relative)
{
    struct stat st{};
    return PlainLevels(base, relative) && ::lstat((base + relative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool CTidyTask::Tidy()
{
    Log("Starting tidy\n");
    // First, while the setup script is still on the server to be asked.
    DeleteServerFiles();
    CTransferClient client;
    client.Open();
    // Only a finished install lets go of what it replaced; after a failed one the old files
    // stay kept, so that a later run can still put them back.
    const bool failed = engine->IsInstallFailed();
    CTargetChanges* changes = engine->CurrentChanges();
    if (!failed) {
        engine->CommitInstall();
        if (changes->IsOpen() && changes->IsCommitted())
            PlayBack(client, *changes);
    } else {
        ForgetMissingKeptFiles(client);
    }
    const bool removed = DeleteCreatedPaths(client, false);
    RestoreLoaderFolderMode(client);
    // Earlier runs' work folders that no check of this run came to (a continued install).
    RemoveRecordedWorkFolders(client);
    SurveyLeftWorkFolders(*engine, client);
    client.Close();
    if (failed && changes->IsOpen()) {
        changes->KeepForNextRun();
        Log("Journal of this target kept for the next run: " + FromUtf8(changes->Journal().GetFile()) + "\n");
    }
    // A Cancel during the tidy ends its removals early; the rollback that follows finishes them,
    // and only what is still left after that is worth a word to the user.
    if (!removed && !StopRequested()) {
        const wxString text =
            wxString::Format(_("It was not possible to delete some temporary files or folders\nin the server's "
                               "working folder '%s'.\n\n"),
                             engine->GetServerWorkDir(false)) +
            _("You may need to delete these items manually.\n");
        Log("Can't delete temp files.");
        ReportMessage(msgcode::kTempFilesLeft, text, false, false, kNoContext);
    }
    return removed;
}

bool CTidyTask::FinishCommittedInstall(CTransferClient& client)
{
    // Every file of the install is in place: a cancel now ends the run's own clean-up early, it
    // does not take the application away.
    Log("The install is complete: nothing of it is rolled back; the tidy is finished instead.\n");
    bool result = DeleteServerFiles();
    CTargetChanges* changes = engine->CurrentChanges();
    // A let-go the Cancel stopped has closed its journal for the next try: this is that try.
    if (changes->IsOpen() || changes->HasChangesToUndo(true))
        result = PlayBack(client, *changes) && result;
    result = DeleteCreatedPaths(client, false) && result;
    RemoveRecordedWorkFolders(client);
    return result;
}

bool CTidyTask::DeleteInstalledFiles()
{
    CTransferClient client;
    client.Open();
    if (engine->IsInstallCommitted()) {
        const bool result = FinishCommittedInstall(client);
        SurveyLeftWorkFolders(*engine, client);
        client.Close();
        return result;
    }
    if (engine->GetWorkDirName().empty()) {
        client.Close();
        return true;
    }
    bool result = true;
    // The setup script is asked to delete its temporary files once the install's own files are
    // gone and before its work folder goes with it.
    bool serverFilesAsked = false;
    bool serverFiles = true;
    auto askServer = [&] {
        serverFiles = DeleteServerFiles();
        serverFilesAsked = true;
    };
    const TargetId current = ctx.Target().GetTargetId();
    // Every target this run changed, the current one and any it moved on from, goes back by
    // the playback of its own journal: the same steps whoever asked for the rollback, and the
    // same the next run would take.
    for (CTargetChanges* changes : engine->ChangesToUndo(true, false)) {
        result = PlayBack(client, *changes, false,
                          changes->Id() == current ? std::function<void()>(askServer) : std::function<void()>()) &&
                 result;
        if (StopRequested()) {
            // Cancelled: the user asked the rollback itself to stop; the journal is kept.
            Log("Rollback stopped.\n");
            client.Close();
            return true;
        }
    }
    if (!serverFilesAsked)
        askServer();
    result = serverFiles && result;
    // What no journal names: the levels of the folder made on the user's request, and what a
    // check made before its target's journal was opened.
    result = DeleteCreatedPaths(client, true) && result;
    // A run cancelled once the account was known still takes earlier runs' helpers away; what
    // it cannot reach stays recorded, so it does not count against this run's rollback.
    RemoveRecordedWorkFolders(client);
    SurveyLeftWorkFolders(*engine, client);
    client.Close();
    Log(result ? "Rollback complete.\n" : "Rollback could not remove everything.\n");
    return result;
}

bool CTidyTask::PlayBack(CTransferClient& client, CTargetChanges& changes, bool putBack,
                         const std::function<void()>& beforeWorkFolders)
{
    const TargetSettings& target = changes.Target();
    const std::string file = CTargetJournal::FileFor(target);
    JournalContents journal;
    std::string why;
    const CTargetJournal::ReadResult read = CTargetJournal::Read(file, &journal, &why);
    if (read == CTargetJournal::ReadResult::Missing) {
        changes.Finish();
        return true;
    }
    if (read == CTargetJournal::ReadResult::Damaged) {
        // Nothing of it is acted on, and it stays for the user to see.
        KeepRecord(changes, file, FromUtf8("the record is damaged: " + why));
        return false;
    }
    // A put-back that has begun is finished whatever else the journal says: its run's files are
    // gone already, and only the originals can stand in their place.
    const bool letGo = journal.committed && !journal.undoBegun && !putBack;
    const wxString place = FromUtf8(journal.place);
    if (letGo)
        Log("Letting go of what the install into " + place + " replaced\n");
    else
        Log(wxString::Format("Putting back %s: %i files kept, %i entries\n", place,
                             static_cast<int>(journal.KeptFiles().size()), static_cast<int>(journal.entries.size())));
    if (!changes.Reopen()) {
        KeepRecord(changes, file, SystemErrorText(errno));
        return false;
    }
    changes.BeginUndo();
    CJournalPlayback playback(ctx, client, target, &changes.Journal());
    playback.SetBeforeWorkFolders(beforeWorkFolders);
    const bool done = playback.Run(PlanUndo(journal, letGo ? UndoKind::LetGo : UndoKind::PutBack));
    for (const std::string& left : playback.LeftFolders()) {
        leftFolders.push_back(FromUtf8(left));
        // Still the run's own: a later tidy or rollback of this run removes it once it is empty.
        if (left.find("/twk-work-dir-") == std::string::npos)
            engine->RegisterCreatedFolder(target, FromUtf8(left), true);
    }
    // What went back is no longer kept, whatever else the playback could not do.
    const int type = target.IsRemote() ? CRunLog::kRemote : CRunLog::kLocal;
    const std::string base = target.IsRemote() ? std::string() : LocalBase(target);
    for (const std::string& back : playback.WentBack())
        changes.Kept().ForgetFile(type, base + back);
    if (done) {
        changes.Finish();
        Log(wxString::Format(letGo ? "Let go of %i files the install replaced.\n"
                                   : "Put back: %i files removed, %i put back.\n",
                             playback.Removed(), playback.PutBack()) +
            "Journal of this target finished.\n");
        return true;
    }
    if (playback.WasStopped()) {
        changes.KeepForNextRun();
        Log("Journal of this target kept for the next run: " + FromUtf8(file) + "\n");
        return false;
    }
    KeepRecord(changes, playback.FailedPath(), playback.FailedReason());
    return false;
}

bool CTidyTask::NamesInstallChanges(const CTargetChanges& changes)
{
    JournalContents journal;
    std::string why;
    if (CTargetJournal::Read(CTargetJournal::FileFor(changes.Target()), &journal, &why) !=
        CTargetJournal::ReadResult::Sound)
        return true;  // what cannot be read is asked about, never undone unasked
    const std::vector<std::string> work = journal.WorkFolders();
    // The folders a check makes to hold its work folder (the package folder) are the check's.
    auto holdsWorkFolder = [&work](const std::string& folder) {
        for (const std::string& w : work)
            if (w.size() > folder.size() && w.compare(0, folder.size(), folder) == 0 && w[folder.size()] == '/')
                return true;
        return false;
    };
    for (const JournalEntry& entry : journal.entries) {
        if (entry.op == JournalOp::Kept || (entry.op == JournalOp::File && !JournalContents::InFolders(entry.path, work)))
            return true;
        if (entry.op == JournalOp::Folder && !JournalContents::InFolders(entry.path, work) && !holdsWorkFolder(entry.path))
            return true;
    }
    return false;
}

void CTidyTask::KeepRecord(CTargetChanges& changes, const std::string& path, const wxString& reason)
{
    changes.KeepForNextRun();
    const std::string file = CTargetJournal::FileFor(changes.Target());
    Log("Journal of this target kept for the next run: " + FromUtf8(file) + "\n");
    playbackFailure = wxString::Format(_("This could not be undone:\n%s\n%s\n\nNothing more has been changed; the "
                                         "record of it is kept, so the next try goes on where this one stopped."),
                                       FromUtf8(path), reason);
}

bool CTidyTask::DeleteServerFiles()
{
    const std::vector<wxString> names = engine->GetServerDeleteList();
    if (names.empty())
        return true;
    std::string joined;
    wxString listed;
    for (const wxString& name : names) {
        if (!joined.empty()) {
            joined += ':';
            listed += ":";
        }
        joined += services::EscapeQueryValue(ToUtf8(name));
        listed += name;
    }
    Log("Asking the setup script to delete: " + listed + "\n");
    const TargetSettings target = ctx.Target();
    const std::string url = ToUtf8(target.GetSetupScriptURL()) + "?cmd=delete-files&paths=" + joined;
    CTransferClient http;
    std::string answer;
    const int result = http.Get(url, answer, RetryPolicy::Retry);
    if (result != kTransferOk) {
        Log("Error deleting server files: " + FromUtf8(http.GetResultText()) + "\n");
        return false;
    }
    // An error page means the script never saw the command.
    if (http.GetResponseCode() >= 400) {
        Log(wxString::Format("Error deleting server files: HTTP response %i\n", http.GetResponseCode()));
        return false;
    }
    // The script removed these from the work folder's "tmp": a created-file entry for one of them
    // would otherwise be refused as missing and reported as left behind.
    for (const wxString& name : names) {
        for (bool escaped : {true, false}) {
            const wxString work = engine->GetServerWorkDir(escaped);
            if (!work.empty())
                engine->ForgetCreatedFile(work + "/tmp/" + name);
        }
    }
    return true;
}

bool CTidyTask::RemoveCreatedPath(CTransferClient& client, const CreatedPath& entry)
{
    const std::string path = ToUtf8(entry.path);
    // Created paths are relative to their target's folder; anything else is not ours to touch.
    if (path.empty() || !paths::IsSafeRelativePath(path)) {
        Log("Not deleting : " + entry.path + "\n");
        return false;
    }
    if (entry.target.IsRemote()) {
        Log("Deleting : " + entry.path + "\n");
        const std::string url = TargetFolderURL(entry.target);
        const int rc = entry.isFolder ? client.RemoveDir(url, path, HandleUse::Kept) : client.DeleteFile(url, path, HandleUse::Kept);
        if (rc == kTransferOk)
            return true;
        const int response = client.GetResponseCode();
        // A path is registered before the command that makes it is sent, so a command cut off
        // may have made nothing: what the server says is not there is as good as removed.
        if (IsRemotePathGone(client, url, path, entry.isFolder)) {
            Log("Not there any more : " + entry.path + "\n");
            return true;
        }
        Log(wxString::Format("Error deleting %s, FTP response %i\n", entry.path, response));
        return false;
    }
    const std::string full = paths::Join(paths::ToForward(ToUtf8(entry.target.GetLocalFolder())), path);
    Log("Deleting : " + FromUtf8(full) + "\n");
    const int rc = entry.isFolder ? ::rmdir(full.c_str()) : ::unlink(full.c_str());
    if (rc != 0 && errno != ENOENT) {
        const int error = errno;
        Log("Error deleting " + FromUtf8(full) + ": " + SystemErrorText(error) + "\n");
        return false;
    }
    return true;
}

bool CTidyTask::RemoveCreatedPaths(CTransferClient& client, const std::function<bool(const CreatedPath&)>& take)
{
    bool result = true;
    // Files before folders, each list newest first, so a folder is empty when its turn comes.
    const std::vector<CreatedPath> files = engine->GetCreatedFiles();
    const std::vector<CreatedPath> folders = engine->GetCreatedFolders();
    for (const std::vector<CreatedPath>* list : {&files, &folders}) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (!take(*it))
                continue;
            // A folder that still holds kept files stays, and is not counted as left behind: the
            // files are meant to be there until a run puts them back or lets them go.
            // The journal names it, so whichever run puts them back or lets them go removes it.
            if (it->isFolder && HoldsKeptFiles(*engine->GetKeptFiles(), *it))
                continue;
            if (RemoveCreatedPath(client, *it))
                engine->ForgetCreatedPath(*it);
            else
                result = false;
        }
    }
    return result;
}

bool CTidyTask::DeleteCreatedPaths(CTransferClient& client, bool all)
{
    Log("Deleting FTP Created Files\n");
    return RemoveCreatedPaths(client, [all](const CreatedPath& entry) { return all || entry.deleteOnTidy; });
}

bool CTidyTask::RemoveEarlierPlacePaths(CTransferClient& client)
{
    const TargetSettings current = ctx.Target();
    auto earlier = [&current](const CreatedPath& entry) {
        return !CWorkFolderRecords::SamePlace(entry.target, current) && !IsLevelOfFolder(entry, current);
    };
    const std::vector<CreatedPath> files = engine->GetCreatedFiles();
    const std::vector<CreatedPath> folders = engine->GetCreatedFolders();
    if (std::none_of(files.begin(), files.end(), earlier) && std::none_of(folders.begin(), folders.end(), earlier))
        return true;
    Log("Removing what was made for the earlier install location\n");
    const bool result = RemoveCreatedPaths(client, earlier);
    if (!result)
        Log("Some items of the earlier install location could not be removed\n");
    return result;
}

bool CTidyTask::RemoveRecordedWorkFolders(CTransferClient& client)
{
    CWorkFolderRecords* records = engine->GetWorkFolderRecords();
    if (!records)
        return true;
    const TargetSettings current = ctx.Target();
    const wxString packageFolder = engine->GetPackageFolder();
    const std::vector<CreatedPath> ours = engine->GetCreatedFolders();
    const std::vector<wxString> takenOver = engine->GetJournalWorkFolders();
    bool result = true;
    // The records of the folders removed are forgotten together, in one write of the settings
    // file at the end of the sweep: one write per record made a sweep of thousands take hours.
    std::vector<WorkFolderRecord> removed;
    auto forgetRemoved = [&] {
        if (!removed.empty() && !records->Remove(removed))
            Log(wxString::Format("Could not forget %i removed work folders in the stored settings\n",
                                 static_cast<int>(removed.size())));
    };
    for (const WorkFolderRecord& record : records->Read()) {
        const bool ofThisRun = std::any_of(ours.begin(), ours.end(), [&record](const CreatedPath& entry) {
            return entry.path == record.path && CWorkFolderRecords::SamePlace(entry.target, record.target);
        });
        if (ofThisRun)
            continue;
        const wxString name = CWorkFolderRecords::DisplayName(record.target, record.path);
        // Only a folder this installer names its work folders so is ever emptied: the record
        // comes from a file the user can edit.
        if (!CWorkFolderRecords::IsWorkFolderPath(record.path)) {
            Log("Not removing recorded folder " + name + ": not a work folder\n");
            continue;
        }
        // Only at the target this run has locked: another place may be another run's, and what
        // a record names there is left for a run of that place.
        if (!CWorkFolderRecords::SamePlace(record.target, current) || !engine->LockTarget())
            continue;
        // A run makes its work folders as direct children of the package folder: a record that
        // names any other folder of the site is left alone.
        if (!CWorkFolderRecords::IsWorkFolderOf(record.path, packageFolder)) {
            Log("Not removing recorded folder " + name + ": not a work folder of the package folder '" +
                packageFolder + "'\n");
            continue;
        }
        // A work folder of an earlier install this run took over goes with this run's own.
        if (std::find(takenOver.begin(), takenOver.end(), record.path) != takenOver.end())
            continue;
        // Stopped: no rewrite of a large settings file holds up the Cancel. The records of the
        // folders removed so far stay; the next sweep finds nothing there and forgets them.
        if (StopRequested())
            return false;
        const std::string path = ToUtf8(record.path);
        // Files an unfinished install kept are the user's: such a folder is never a leftover.
        // A link at the record's name holds nothing of ours to look into: the removal below
        // takes the link away as itself, as it does over FTP.
        const bool link = !current.IsRemote() && IsLocalLinkAt(LocalBase(current), path);
        const int kept = link ? 0 : JournalPathState(client, current, path + "/kept");
        if (kept != 0) {
            Log("Not removing recorded work folder " + name +
                (kept > 0 ? wxString(": it holds files an unfinished install kept\n")
                          : wxString(": what it holds cannot be seen\n")));
            engine->AddLeftWorkFolder(record.target, record.path);
            continue;
        }
        if (RemoveJournalWorkFolder(client, current, path)) {
            removed.push_back(record);
            Log("Removed leftover work folder " + name + "\n");
        } else {
            engine->AddLeftWorkFolder(record.target, record.path);
            Log("Could not remove leftover work folder " + name + "\n");
            result = false;
        }
    }
    forgetRemoved();
    return result;
}

bool CTidyTask::RestoreLoaderFolderMode(CTransferClient& client)
{
    if (!engine->IsRemoteInstall() || !engine->GetServerCaps().chmodWorks)
        return true;
    const wxString packageFolder = engine->GetPackageFolder();
    const wxString path = packageFolder.empty() ? wxString(kLoaderFolderName) : packageFolder + "/" + kLoaderFolderName;
    client.SetPermissions(TargetFolderURL(ctx.Target()), ToUtf8(path), "755", HandleUse::Kept);
    Log("Set 755 permissions on Loader directory.\n");
    return true;
}

// ---- Files that were on the target before the run ----

wxString CTidyTask::KeepFailureText(const std::string& path, const std::string& keptPath, int code)
{
    return wxString::Format(_("The file '%s', which was there before this installation, could not be moved "
                              "aside to '%s':\n%s\n"),
                            FromUtf8(path), FromUtf8(keptPath), SystemErrorText(code));
}

int CTidyTask::SettleEarlierKeep(const std::string& path)
{
    CKeptFiles* kept = engine->GetKeptFiles();
    KeptFile earlier;
    if (!kept->Find(CRunLog::kLocal, path, &earlier))
        return 1;
    if (kept->IsMoved(CRunLog::kLocal, path))
        return 0;
    // Entered by a run that was stopped before its move was settled (a run taken over): the
    // copy being there says the file moved, and what is at its name now is that run's.
    struct stat copy{};
    if (::lstat(earlier.keptPath.c_str(), &copy) == 0) {
        kept->MarkMoved(CRunLog::kLocal, path);
        return 0;
    }
    if (errno != ENOENT)
        return -1;
    // The move never happened: the file at its name is still the original, kept afresh.
    kept->NotKept(CRunLog::kLocal, path);
    return 1;
}

int CTidyTask::MakeKeptLevels(const std::string& base, const std::string& levels)
{
    // The kept folder mirrors the package's folders; each level made here is removed with it,
    // and is journaled before it is made.
    CKeptFiles* kept = engine->GetKeptFiles();
    for (size_t slash = levels.find('/'); slash != std::string::npos; slash = levels.find('/', slash + 1)) {
        const std::string folder = base + levels.substr(0, slash);
        if (keptLevels.count(folder))
            continue;
        struct stat level{};
        if (::lstat(folder.c_str(), &level) == 0) {
            if (!S_ISDIR(level.st_mode))
                return ENOTDIR;
            keptLevels.insert(folder);
            continue;
        }
        KeptFile entry;
        entry.targetType = CRunLog::kLocal;
        entry.keptPath = folder;
        entry.target = KeptTarget();
        if (!kept->AddFolder(entry))
            return errno;
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        keptLevels.insert(folder);
    }
    return 0;
}

const TargetSettings& CTidyTask::KeptTarget()
{
    // Taken once: every kept file's record shares it.
    if (!keptTarget)
        keptTarget = ctx.Target();
    return *keptTarget;
}

bool CTidyTask::KeepLocalGroup(const std::string& base, const std::string& folderRelative, int folderFd,
                                    std::vector<LocalKeep>& files, wxString& error)
{
    CKeptFiles* kept = engine->GetKeptFiles();
    const std::string keptDir = ToUtf8(engine->GetKeptDir());
    std::vector<KeptFile> batch;
    std::vector<LocalKeep*> moving;
    for (LocalKeep& f : files) {
        f.moved = false;
        if (keptDir.empty() || !(S_ISREG(f.mode) || (f.link && S_ISLNK(f.mode))))
            continue;
        // A name the package holds twice is kept once; the second entry writes over the first.
        if (std::any_of(moving.begin(), moving.end(), [&](const LocalKeep* m) { return *m->path == *f.path; }))
            continue;
        const int settled = SettleEarlierKeep(*f.path);
        if (settled < 0) {
            error = KeepFailureText(*f.path, base + keptDir + "/" + *f.relative, errno);
            return false;
        }
        if (settled == 0)
            continue;
        KeptFile file;
        file.targetType = CRunLog::kLocal;
        file.path = *f.path;
        file.keptPath = base + keptDir + "/" + *f.relative;
        file.target = KeptTarget();
        batch.push_back(std::move(file));
        moving.push_back(&f);
    }
    if (batch.empty())
        return true;
    std::string keptFolder = base + keptDir + "/" + folderRelative;
    keptFolder.pop_back();  // the "/" that ends it
    auto failed = [&](size_t from, int code) {
        error = KeepFailureText(batch[from].path, batch[from].keptPath, code);
        return false;
    };
    if (const int levelError = MakeKeptLevels(base, keptDir + "/" + folderRelative))
        return failed(0, levelError);
    const int keptFd = ::open(keptFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (keptFd < 0)
        return failed(0, errno);
    // All of them are journaled in one write before any is moved: a run stopped between the two
    // leaves entries whose copy is missing, which the next run finds still in place.
    if (!kept->AddFiles(batch)) {
        const int journalError = errno;
        ::close(keptFd);
        return failed(0, journalError);
    }
    wxString lines;
    for (size_t i = 0; i < batch.size(); ++i) {
        const char* leaf = moving[i]->leaf->c_str();
        // One rename on the same file system: the bytes, the mode and the times stay as they were.
        if (::renameat(folderFd, leaf, keptFd, leaf) != 0) {
            const int renameError = errno;
            ::close(keptFd);
            for (size_t j = i; j < batch.size(); ++j)
                kept->NotKept(CRunLog::kLocal, batch[j].path);
            if (!lines.empty())
                Log(lines);
            return failed(i, renameError);
        }
        kept->MarkMoved(CRunLog::kLocal, batch[i].path);
        moving[i]->moved = true;
        lines += "Kept " + FromUtf8(batch[i].path) + " as " + FromUtf8(batch[i].keptPath) + "\n";
    }
    ::close(keptFd);
    kept->SetKeptFolder(base + keptDir);
    Log(lines);
    return true;
}

int CTidyTask::KeptCopyState(CTransferClient& client, const KeptFile& file)
{
    if (file.targetType != CRunLog::kRemote) {
        struct stat st{};
        if (::lstat(file.keptPath.c_str(), &st) == 0)
            return 1;
        return errno == ENOENT ? 0 : -1;
    }
    // RNFR answers whether the name is there without a listing; the pending rename is dropped
    // by the server at the next command. Only a final refusal says the copy is not there.
    return JournalPathState(client, file.target, file.keptPath);
}

void CTidyTask::ForgetMissingKeptFiles(CTransferClient& client)
{
    // A cancel can cut a rename short either side of the server's move: what the window says
    // is kept must be what is there. A server that does not answer says nothing, and the entry
    // stays.
    CKeptFiles* kept = engine->GetKeptFiles();
    for (const KeptFile& file : kept->GetFiles()) {
        if (KeptCopyState(client, file) != 0)
            continue;
        Log("No kept copy of " + FromUtf8(file.path) + " at " + FromUtf8(file.keptPath) + "\n");
        kept->ForgetFile(file.targetType, file.path);
    }
}

// ---- The journal an earlier run left at the target ----

int CTidyTask::JournalPathState(CTransferClient& client, const TargetSettings& target, const std::string& relative)
{
    if (!target.IsRemote()) {
        const std::string base = LocalBase(target);
        if (!PlainLevels(base, relative))
            return -1;
        return LocalPathExists(base + relative) ? 1 : 0;
    }
    const std::string url = TargetFolderURL(target);
    // RNFR answers whether the name is there without a listing; a final refusal says it is not,
    // a server that cannot be reached says nothing.
    if (client.SendCommands(url, {"RNFR " + relative}, HandleUse::Kept) == kTransferOk)
        return 1;
    const int response = client.GetResponseCode();
    return response >= 500 && response <= 599 ? 0 : -1;
}

bool CTidyTask::RemoveJournalWorkFolder(CTransferClient& client, const TargetSettings& target,
                                        const std::string& relative)
{
    // The same removal as a playback's: the folder's own line is looked at first (a link in its
    // place is removed as itself), and nothing below its kept folder goes.
    CJournalPlayback playback(ctx, client, target, nullptr);
    return playback.Run({UndoStep{UndoAction::RemoveWorkFolder, relative, std::string()}}) &&
           playback.LeftFolders().empty();
}

bool CTidyTask::JournalBelongsHere(const JournalContents& journal, std::string* why)
{
    const TargetSettings target = ctx.Target();
    const std::string place = ToUtf8(target.IsRemote() ? target.GetFTPDisplayURL() : target.GetLocalFolder());
    const std::string product = package ? package->GetName() : std::string();
    if (journal.remote != target.IsRemote() || journal.packageFolder != ToUtf8(target.GetPackageFolder()) ||
        journal.place != place || (!product.empty() && journal.product != product)) {
        *why = "it is the record of " + journal.product + " into " + journal.place +
               (journal.packageFolder.empty() ? std::string() : " (folder " + journal.packageFolder + ")") +
               ", not of this place";
        return false;
    }
    return true;
}

bool CTidyTask::PrepareTargetJournal(CTransferClient& client, const std::function<void(const wxString&)>& fail)
{
    if (engine->IsJournalOpen())
        return true;
    const TargetSettings target = ctx.Target();
    if (!engine->LockTarget()) {
        fail(TargetLockFailureText());
        return false;
    }
    CTargetChanges& changes = *engine->CurrentChanges();
    const std::string file = CTargetJournal::FileFor(target);
    JournalContents earlier;
    std::string why;
    // A finished install's journal is needed only for what it kept: the lines of every file it
    // made are read again only for one that did not finish.
    CTargetJournal::ReadResult read = CTargetJournal::Read(file, &earlier, &why, false);
    if (read == CTargetJournal::ReadResult::Sound && !earlier.committed)
        read = CTargetJournal::Read(file, &earlier, &why);
    // A journal at this target's name that names another place or product is damage as well:
    // its lines were never this target's.
    if (read == CTargetJournal::ReadResult::Sound && !JournalBelongsHere(earlier, &why))
        read = CTargetJournal::ReadResult::Damaged;
    if (read == CTargetJournal::ReadResult::Damaged) {
        // Nothing of it is acted on; it is moved aside so this run can keep a journal of its own.
        const std::string aside = file + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
        const bool moved = std::rename(file.c_str(), aside.c_str()) == 0;
        Log("The journal " + FromUtf8(file) + " of an earlier install of this target is damaged (" + FromUtf8(why) +
            "); nothing it names was changed" + (moved ? "; it was moved to " + FromUtf8(aside) : wxString()) + "\n");
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = wxString::Format(_("The record of an earlier installation into this place is damaged and cannot "
                                      "be used:\n%s\n\nNothing it names has been changed. Files that installation "
                                      "kept aside may still be in its work folder."),
                                    FromUtf8(why)) +
                   (moved ? "\n\n" + wxString::Format(_("The record was moved to:\n%s"), FromUtf8(aside)) : wxString());
        box.buttons = dialogs::Buttons::Ok;
        box.icon = dialogs::Icon::Exclamation;
        AskUser(box);
        if (!moved) {
            fail(box.text);
            return false;
        }
    }
    if (read == CTargetJournal::ReadResult::Sound) {
        if (!engine->OpenJournal()) {
            fail(JournalFailureText(file));
            return false;
        }
        const std::vector<JournalEntry> kept = earlier.KeptFiles();
        // Whether anything of that run's install is still there (newest first, up to the first
        // one found): a run that was refused before it wrote, or whose tidy removed what it
        // made, leaves nothing to ask about. Only an unfinished install asks: a finished one's
        // tidy is completed whatever is there, and a target its files have gone from would cost
        // a command per file for nothing.
        // A put-back that had begun finishes as one, whatever the journal says besides.
        if (earlier.undoBegun)
            earlier.committed = false;
        bool madeAnything = !kept.empty() || earlier.undoBegun;
        const std::vector<std::string> work = earlier.WorkFolders();
        for (auto it = earlier.entries.rbegin(); !earlier.committed && !madeAnything && it != earlier.entries.rend();
             ++it)
            madeAnything = (it->op == JournalOp::File || it->op == JournalOp::Folder) &&
                           !JournalContents::InFolders(it->path, work) &&
                           JournalPathState(client, target, it->path) != 0;
        if (earlier.committed) {
            // That install was whole: what it replaced may go, as its own tidy would have done.
            Log("An earlier install of this target finished; its tidy is completed now.\n");
        } else if (!madeAnything) {
            // A check, or a refused install, that left at most its work folder.
            Log("An earlier run of this target left nothing but its work folder; it is removed now.\n");
        } else if (earlier.undoBegun) {
            // Its put-back had begun: only finishing it leaves the target as it was.
            Log("An earlier put-back of this target did not finish; it is finished now.\n");
        } else if (!AskPutBack(earlier, kept.size())) {
            Log(wxString::Format("The earlier install of this target is taken over: %i files it kept\n",
                                 static_cast<int>(kept.size())));
            engine->TakeOverJournal(earlier);
            return true;
        }
        if (!PlayBack(client, changes)) {
            if (!StopRequested())
                fail((earlier.committed || !madeAnything
                          ? _("The files an earlier installation left in this place could not all be removed. "
                              "Nothing of this installation has been changed; please try again.")
                          : _("Not everything of the earlier installation could be put back.")) +
                     "\n\n" + playbackFailure);
            return false;
        }
        if (madeAnything && !earlier.committed)
            Log("The earlier install was put back.\n");
    }
    if (!engine->OpenJournal()) {
        fail(JournalFailureText(file));
        return false;
    }
    return true;
}

bool CTidyTask::AskPutBack(const JournalContents& earlier, size_t keptCount)
{
    const wxString product = FromUtf8(earlier.product);
    const wxString place = FromUtf8(earlier.place);
    wxString text = wxString::Format(_("An earlier installation of %s into\n%s\ndid not finish."), product, place) + "\n\n";
    if (keptCount > 0) {
        // The kept folder the journal names (it is there whatever this run has kept so far).
        const std::string keptPath = earlier.KeptFiles().front().keptPath;
        const size_t kept = keptPath.find("/kept/");
        std::string where = earlier.place;
        if (!where.empty() && where.back() != '/')
            where += '/';
        where += kept == std::string::npos ? keptPath : keptPath.substr(0, kept + 5);
        text += wxString::Format(_("%i files that were there before it are kept in\n%s"), static_cast<int>(keptCount),
                                 FromUtf8(where)) +
                "\n\n";
    }
    text += _("Yes puts everything back now, as it was before that installation.\nNo goes on from it: this "
              "installation puts everything back if it is cancelled, and lets the earlier files go once it has "
              "finished.") +
            "\n\n" + _("Put everything back now?");
    Log("Asking whether to put back the earlier install.\n");
    dialogs::Box box;
    box.caption = engine->GetDialogTitle();
    box.text = text;
    box.buttons = dialogs::Buttons::YesNo;
    // Either answer keeps the user's files; going on is what an unanswered box does.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    const bool yes = AskUser(box) == dialogs::Answer::Yes;
    Log(yes ? "Answer: put back.\n" : "Answer: go on.\n");
    return yes;
}

wxString CTidyTask::TargetLockFailureText()
{
    const int error = engine->GetLockError();
    if (error == 0) {
        Log("Another run is installing into this target.\n");
        return _("Another copy of this installer is installing into the same place.\n\nPlease wait until it has "
                 "finished, then try again.");
    }
    Log("The target's lock could not be made in " + CTaskEngine::RunRecordsFolder() + ": " +
        FromUtf8(std::strerror(error)) + "\n");
    return RecordsFolderText(CTaskEngine::RunRecordsFolder(), error);
}

wxString CTidyTask::JournalFailureText(const std::string& file)
{
    return RecordsFolderText(FromUtf8(file), errno);
}

wxString CTidyTask::RecordsFolderText(const wxString& where, int error)
{
    return wxString::Format(_("This installer cannot write to the folder where it keeps the record of each "
                              "installation:\n%s\n%s\n\nWithout that record nothing could be put back, so nothing "
                              "has been changed."),
                            where, FromUtf8(std::strerror(error)));
}

wxString CTidyTask::JournalWriteError(const std::string& path)
{
    const int error = errno;
    Log("Could not journal " + FromUtf8(path) + ": " + SystemErrorText(error) + "\n");
    return RecordsFolderText(FromUtf8(engine->GetJournal()->GetFile()), error) + "\n\n" + FromUtf8(path) + "\n";
}
