// Task 0 puts the application archive (section B) onto the FTP server through the pool of
// parallel connections, then sets the permissions of what it uploaded; task 1 writes the same
// archive into the local install folder. Both keep the run log's registry of created items, so
// an interrupted install resumes where it stopped and can be rolled back.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <wx/intl.h>

#include "engine/InstallFilesTask.h"
#include "engine/AheadQueue.h"
#include "engine/TaskHelpers.h"
#include "engine/EngineReports.h"
#include "engine/ExtractWriter.h"
#include "engine/PackageWalk.h"
#include "engine/TargetChanges.h"
#include "engine/TaskEngine.h"
#include "records/KeptFiles.h"
#include "package/Archive.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "package/TgzArchive.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "upload/FTPThreadPool.h"
#include "transfer/TransferClient.h"

namespace {


// "path: reason" and a line end: a bare "Permission denied" leaves the user to guess which
// file or folder was refused.
wxString NamedErrorText(const std::string& path, int error)
{
    return FromUtf8(path) + ": " + SystemErrorText(error) + "\n";
}

// A walk that met damage (cut short, a bad header, a CRC-32 that does not match) has not seen
// the package as it was made: installing what it saw would report a partial install as a
// finished one.
bool WalkEndedOnDamage(const archive& reader)
{
    return reader.Damaged();
}

// A folder path's own entry, not what a link at its name leads to: a trailing "/" would make
// lstat follow the link.
std::string EntryOf(const std::string& path)
{
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::lstat(EntryOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the link at path points, or "" when no link is there.
std::string LinkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = ::readlink(EntryOf(path).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The extraction's groups: files of one folder created together. Small, so that what waits in
// memory stays small beside the writer's queue, and a run stopped while it reads has made the
// files it read before the last few.
constexpr size_t kGroupFiles = 8;
constexpr size_t kGroupBytes = 256 << 10;
// In folders that were there before, what is in the way of the next groups is moved aside while
// the group before them is created: at most this many groups wait so, read but not yet created.
constexpr size_t kGroupsAhead = 4;

// A file of the package read (whole, or for a streamed one nothing yet), waiting with the
// others of its folder to be created.
struct PendingFile {
    std::string relative;   // inside the local folder
    std::string path;       // the local folder + relative
    std::string leaf;       // its name in its folder
    std::vector<char> data;
    int64_t size = 0;       // the entry's size
    bool complete = false;  // every byte of the entry was read
};

// The files of one group, with what the look at their folder found: which are created (else
// written over), or why what was in their way could not be moved aside.
struct GroupBatch {
    std::vector<PendingFile> files;
    std::string folder;  // relative, with its "/" ("" for the base)
    std::vector<bool> create;
    bool failed = false;
    wxString failure;
};

// The folder a group of files is created in, open for the calls made relative to it: its path
// is looked up once for the group, not for every call, and a link put at its name after it was
// made is not followed (its own name is opened with O_NOFOLLOW; the local folder itself may be
// reached through links, as the user chose it).
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle() { Close(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens base + relative (relative "" or ending in "/") unless it is open already.
    bool OpenFor(const std::string& base, const std::string& relative)
    {
        if (fd >= 0 && relative == openFor)
            return true;
        Close();
        std::string path = base + relative;
        int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        if (!relative.empty()) {
            path.pop_back();
            flags |= O_NOFOLLOW;
        }
        fd = ::open(path.c_str(), flags);
        if (fd < 0)
            return false;
        openFor = relative;
        return true;
    }
    int Get() const { return fd; }

private:
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fd = -1;
    std::string openFor;
};

}  // namespace

bool CInstallFilesTask::UploadPackage()
{
    Log("Upload Package\n");
    const int entries = package->entryCount;
    const int bytes = package->totalBytes;
    const int average = entries != 0 && bytes != 0 ? bytes / entries : 0;
    Log(wxString::Format("upload_as_archive: %i\n", package->uploadAsArchive ? 1 : 0));
    Log(wxString::Format(average > 20480 ? "Average size: %i: large.\n" : "Average size: %i: small.\n", average));

    bool result = true;
    std::shared_ptr<const CItemList> items;
    switch (engine->GetPackageFormat()) {
    case CTaskEngine::kFormatZip: {
        Log("Upload Package :: Zip Compression - will upload uncompressed\n");
        std::unique_ptr<archive> reader = CreateArchive(kArchiveZip);
        result = UploadFiles(reader.get(), &items);
        break;
    }
    case CTaskEngine::kFormatTarGz: {
        Log("Upload Package :: GZip Compression\n");
        std::unique_ptr<archive> reader = CreateArchive(kArchiveTarGz);
        result = UploadFiles(reader.get(), &items);
        break;
    }
    default:
        // Nothing could be sent: a success here would tell the user the application is there.
        ReportUnknownFormat(msgcode::kPackageOpenFailed);
        return false;
    }
    if (result && engine->GetServerCaps().chmodWorks)
        result = SetPackagePermissions(items);
    return result;
}

void CInstallFilesTask::AskAboutEarlierTarget(int targetType, const TargetSettings& current)
{
    CRunLog* runLog = engine->GetRunLog();
    // What this run changed at another folder or account: its own journal there says what, and
    // the registry's entries of the other target are only what a Continue would have needed.
    std::vector<CTargetChanges*> earlier;
    {
        // A place where this run only checked (its work folder and helpers, which the check at
        // this place already took away) is put back without a question: nothing of an
        // installation is there to ask about.
        CTransferClient client;
        client.Open();
        for (CTargetChanges* changes : engine->ChangesToUndo(false, true)) {
            if (tidy.NamesInstallChanges(*changes))
                earlier.push_back(changes);
            else
                tidy.PlayBack(client, *changes);
        }
        client.Close();
    }
    if (earlier.empty() && !runLog->HasItemsForOtherTarget(targetType, &current))
        return;
    dialogs::Box box;
    box.caption = engine->GetDialogTitle();
    box.text = targetType == CRunLog::kRemote
                   ? _("Settings changed.\nDelete installation files created with previous settings?")
                   : _("Settings changed.\n") + _("Delete installation files created with previous settings?");
    box.buttons = dialogs::Buttons::YesNo;
    // Deleting files is never what an unanswered box does.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    if (AskUser(box) == dialogs::Answer::Yes)
        DeleteEarlierTargetFiles(earlier);
    else if (!earlier.empty())
        Log("The earlier install location is left as it is; its record is kept for a later run.\n");
    runLog->RemoveItemsForOtherTarget(targetType, &current);
}

void CInstallFilesTask::DeleteEarlierTargetFiles(const std::vector<CTargetChanges*>& earlier)
{
    // Each earlier place goes back as it was before this run, by the playback of its own
    // journal: the files this run wrote there go, and what it moved aside there goes back. A
    // place that cannot be put back keeps its record for the next try, and the user is told.
    CTransferClient client;
    client.Open();
    for (CTargetChanges* changes : earlier) {
        if (StopRequested())
            break;
        if (tidy.PlayBack(client, *changes, true))
            continue;
        if (StopRequested())
            break;
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = wxString::Format(_("The files of the earlier install location could not all be put back:\n%s"),
                                    changes->Target().IsRemote() ? changes->Target().GetFTPDisplayURL()
                                                                 : changes->Target().GetLocalFolder()) +
                   "\n\n" + tidy.GetPlaybackFailure();
        box.buttons = dialogs::Buttons::Ok;
        box.icon = dialogs::Icon::Exclamation;
        AskUser(box);
    }
    client.Close();
}

bool CInstallFilesTask::CheckRefusedEntries(const PackageWalkSummary& walk, int messageCode)
{
    if (walk.refusedCount == 0)
        return CheckUnsupportedEntries(walk, messageCode);
    const wxString name = FromUtf8(walk.firstRefused);
    const int count = walk.refusedCount;
    Log((count == 1 ? wxString("Package holds 1 entry with an unsafe name: ")
                    : wxString::Format("Package holds %i entries with unsafe names, the first: ", count)) +
        name + "\n");
    const wxString text = count == 1 ? wxString::Format(_("The package holds an entry whose name would place a file "
                                                          "outside the install folder:\n%s\n\nNothing has been "
                                                          "installed."),
                                                        name)
                                     : wxString::Format(_("The package holds %i entries whose names would place files "
                                                          "outside the install folder, the first of them:\n%s\n\n"
                                                          "Nothing has been installed."),
                                                        count, name);
    ReportMessage(messageCode, text, false, false, kNoContext);
    return false;
}

bool CInstallFilesTask::CheckUnsupportedEntries(const PackageWalkSummary& walk, int messageCode)
{
    // A link or a device cannot be installed as what it is; an empty file in its place would be
    // an install that only looks whole.
    if (walk.unsupportedCount == 0)
        return true;
    const wxString name = FromUtf8(walk.firstUnsupported);
    const int count = walk.unsupportedCount;
    Log((count == 1 ? wxString("Package holds 1 entry that is neither a file nor a folder: ")
                    : wxString::Format("Package holds %i entries that are neither files nor folders, the first: ",
                                       count)) +
        name + "\n");
    const wxString text =
        count == 1 ? wxString::Format(_("The package holds an entry that is neither a file nor a folder (a link, a "
                                        "device):\n%s\n\nNothing has been installed."),
                                      name)
                   : wxString::Format(_("The package holds %i entries that are neither files nor folders (links, "
                                        "devices), the first of them:\n%s\n\nNothing has been installed."),
                                      count, name);
    ReportMessage(messageCode, text, false, false, kNoContext);
    return false;
}

bool CInstallFilesTask::CheckWalk(const PackageWalkSummary& walk, int files, int messageCode)
{
    if (walk.damaged && walk.tooLarge) {
        // A limit of this installer, not a broken download: say which.
        const wxString text = _("The package holds more than 2 GiB of files, more than this installer can "
                                "install.\n\nNothing has been installed.");
        Log("Package refused: " + FromUtf8(walk.damage) + "\n");
        ReportMessage(messageCode, text, false, false, kNoContext);
        LetTidyRemovePackageFolder();
        return false;
    }
    if (walk.damaged) {
        LetTidyRemovePackageFolder();
        return false;  // the caller reports it as an archive it cannot read
    }
    if (!CheckRefusedEntries(walk, messageCode)) {
        LetTidyRemovePackageFolder();
        return false;
    }
    if (files == 0) {
        // Folders alone, or nothing at all: a run that reports success would have installed
        // nothing.
        Log("Package refused: its archive holds no file\n");
        ReportMessage(messageCode, _("The package's archive holds no files.\n\nNothing has been installed."), false,
                      false, kNoContext);
        LetTidyRemovePackageFolder();
        return false;
    }
    return true;
}

bool CInstallFilesTask::PrepareJournalForInstall(int messageCode)
{
    // A run that continues an earlier install without a check locks the target here.
    if (engine->IsJournalOpen())
        return true;
    CTransferClient client;
    client.Open();
    bool reported = false;
    const bool ok = tidy.PrepareTargetJournal(client, [&](const wxString& text) {
        reported = true;
        Log(text + "\n");
        ReportMessage(messageCode, text, false, false, kNoContext);
    });
    client.Close();
    (void)reported;
    return ok;
}

void CInstallFilesTask::LetTidyRemovePackageFolder()
{
    // The remote or local setup made the package folder (and the work folders in it) for an
    // install that will not come: the tidy and the rollback remove it with them, and only when
    // it is empty then.
    const wxString packageFolder = engine->GetPackageFolder();
    if (packageFolder.empty())
        return;
    for (const CreatedPath& folder : engine->GetCreatedFolders())
        if (folder.isFolder && folder.path == packageFolder && !folder.deleteOnTidy)
            engine->RegisterCreatedFolder(packageFolder, true);
}

bool CInstallFilesTask::CheckPackageFolder(int messageCode)
{
    const std::string packageFolder = ToUtf8(engine->GetPackageFolder());
    if (packageFolder.empty() || paths::IsSafeRelativePath(packageFolder))
        return true;
    const wxString text = _("The package folder name is not valid:\n") + FromUtf8(packageFolder);
    Log(text + "\n");
    ReportMessage(messageCode, text, false, false, kNoContext);
    return false;
}

bool CInstallFilesTask::UploadFiles(archive* reader, std::shared_ptr<const CItemList>* items)
{
    if (!reader || !items)
        return false;
    // ".." or an absolute name would put the files outside the install folder: nothing is sent.
    if (!CheckPackageFolder(msgcode::kPackageOpenFailed))
        return false;
    const TargetSettings snapshot = ctx.Target();

    const std::string installer = locator ? locator->GetInstallerPath() : std::string();
    const int position = locator ? locator->GetSectionBPosition() : 0;
    const int size = locator ? locator->GetSectionBSize() : 0;
    auto openFailure = [&] {
        const wxString text = wxString::Format(_("Unable to open package.\nFile: %s\nPosition: %i\nSize: %i"),
                                               FromUtf8(installer), position, size);
        Log("Error uploading package : " + text + "\n");
        ReportMessage(msgcode::kPackageOpenFailed, text, false, false, kNoContext);
        return false;
    };
    CEngineReports reports(engine);
    CRunLog* runLog = engine->GetRunLog();
    auto pool = std::make_shared<CFTPThreadPool>(package->useServerPermissions, package->permissionsInOneSweep,
                                                 engine->GetServerCaps(), ctx.ProgressSink(), &reports, runLog,
                                                 ToUtf8(engine->GetPackageFolder()));
    // The package was usually read through and its files queued ahead, once the account was
    // checked; else it is read through now (the queue) while the target's journal is settled on
    // the server: the reading touches nothing there, and each waits for the other no longer.
    PackageWalkSummary readAhead;
    std::shared_ptr<CItemList> queued = engine->TakeUploadItems([this] { return BeforePass(); }, &readAhead);
    const bool fromAhead = queued != nullptr;
    bool opened = false;
    std::thread walk;
    if (fromAhead) {
        Log(wxString::Format("The package archive was read through ahead: %i files, %lld bytes.\n", readAhead.files,
                             static_cast<long long>(readAhead.totalBytes)));
        queued->SetTargetOfAll(snapshot);
        pool->TakeQueue(std::move(queued), readAhead.totalBytes, readAhead.files);
        opened = true;
    } else {
        if (StopRequested())
            return false;
        engine->GetPackageWalk().Stop();
        opened = locator && reader->OpenSection(installer.c_str(), position, size);
        if (opened) {
            try {
                walk = std::thread([&] { pool->FillQueue(snapshot, reader); });
            } catch (const std::system_error&) {
                pool->FillQueue(snapshot, reader);
            }
        }
    }
    const bool readHere = opened && !fromAhead;
    const bool prepared = PrepareJournalForInstall(msgcode::kPackageOpenFailed);
    if (prepared)
        AskAboutEarlierTarget(CRunLog::kRemote, snapshot);
    else
        pool->StopAll();  // nothing will be sent: the reading ends at its next entry
    SetActivePool(pool);
    if (walk.joinable())
        walk.join();
    if (!prepared || !opened) {
        ClearActivePool();
        if (readHere)
            reader->Close();
        return prepared ? openFailure() : false;
    }
    // Kept only for the permission pass that follows a sound upload; it shares the pool's list,
    // so an application of many files is not held twice while it uploads.
    if (engine->GetServerCaps().chmodWorks)
        *items = pool->GetItems();
    if (readHere)
        reader->Close();
    // Damage, a package past the size limit, names that would land outside the target or no
    // file at all: send nothing.
    const PackageWalkSummary found = readHere ? SummaryOf(*reader) : readAhead;
    if (!CheckWalk(found, pool->GetFileCount(), msgcode::kPackageOpenFailed)) {
        ClearActivePool();
        return found.damaged && !found.tooLarge ? openFailure() : false;
    }
    if (engine->GetStepFlag(CTaskEngine::kStepSkipUpload)) {
        ClearActivePool();
        return true;
    }
    if (!reader->OpenSection(installer.c_str(), position, size)) {
        ClearActivePool();
        return openFailure();
    }
    pool->SetReader(reader);
    pool->SetArchiveSection(installer, position, size);
    // What was on the server before the run is moved aside, not overwritten, so a rollback can
    // put it back.
    const std::string keptDir = ToUtf8(engine->GetKeptDir());
    if (engine->IsJournalOpen())
        pool->SetJournal(engine->GetJournal());
    if (!keptDir.empty()) {
        pool->SetKeeping(engine->GetKeptFiles(), keptDir);
        std::string where = ToUtf8(snapshot.GetFTPDisplayURL());
        if (where.empty() || where.back() != '/')
            where += '/';
        engine->GetKeptFiles()->SetKeptFolder(where + keptDir);
        const TargetId current = snapshot.GetTargetId();
        for (const CreatedPath& made : engine->GetCreatedFolders())
            if (made.target.IsRemote() && made.target.GetTargetId() == current)
                pool->NoteRunFolder(ToUtf8(made.path) + "/");
    }
    if (ctx.ProgressSink()) {
        ctx.ProgressSink()->m_overallTotal = pool->GetTotalBytes();
        ctx.ProgressSink()->m_currentValue = 0;
        ctx.ProgressSink()->m_overallDoneBase = 0;
        ctx.ProgressSink()->m_bytesBase = 0;
    }
    engine->SetPackageBytes(pool->GetTotalBytes());
    engine->SetPackageFiles(pool->GetFileCount());

    const bool deleteFirst = !engine->GetServerCaps().overwriteWorks && engine->GetDeleteBeforeUpload();
    const int connections = engine->UsesSeveralConnections() ? engine->GetConnectionCount() : 1;
    pool->SetKeepLinksAside(engine->GetKeepLinksAside());
    const bool result = pool->Upload(connections, snapshot, CRunLog::kRemote, false, deleteFirst);
    ClearActivePool();
    reader->Close();
    // Every file is sent and its size checked: the install stands.
    if (result && !pool->IsStopped())
        engine->CommitInstall();
    return result;
}

bool CInstallFilesTask::SetPackagePermissions(const std::shared_ptr<const CItemList>& items)
{
    Log("Setting package permissions\n");
    ReportStage(stage::kSetPermissions);
    CEngineReports reports(engine);
    auto pool = std::make_shared<CFTPThreadPool>(package->useServerPermissions, package->permissionsInOneSweep,
                                                 engine->GetServerCaps(), ctx.ProgressSink(), &reports,
                                                 engine->GetRunLog(), ToUtf8(engine->GetPackageFolder()));
    pool->SetChmodProgressSink(ctx.ChmodSink());
    pool->SetTotals(locator ? locator->GetSectionBSize() : 0, engine->GetPackageFiles());
    pool->SetTargetType(CRunLog::kRemote);
    if (!BeforePass())
        return false;
    SetActivePool(pool);
    const int connections = engine->UsesSeveralConnections() ? engine->GetConnectionCount() : 1;
    const bool result = pool->RunPass(connections, items, FTPPassMode::Permissions);
    ClearActivePool();
    return result;
}

// One run of the extraction over the archive's second walk: the state its steps share.
class CInstallFilesTask::Extraction {
public:
    Extraction(CInstallFilesTask& task, archive& reader, const TargetSettings& snapshot, int64_t overallTotal,
               int entryCount)
        : task(task),
          reader(reader),
          snapshot(snapshot),
          engine(task.engine),
          runLog(engine->GetRunLog()),
          extractSink(task.ctx.ExtractSink()),
          writer(runLog),
          journal(task.ctx.JournalFor(snapshot)),
          overallTotal(overallTotal),
          entryCount(entryCount)
    {
        base = paths::ToForward(ToUtf8(engine->GetLocalFolder()));
        if (base.empty() || base.back() != '/')
            base += '/';
        packageFolder = ToUtf8(engine->GetPackageFolder());
    }
    // Nothing is moved aside once the extraction has returned: the rollback may follow.
    ~Extraction() { ahead.Stop(); }

    // Files an earlier attempt at this target created are ours even though they exist now; the
    // ones it finished are skipped. The extraction alone writes the registry while it runs, so
    // one look at it serves the whole walk.
    void TakeEarlierItems()
    {
        std::vector<RunLogEntry> earlier;
        runLog->GetItems(CRunLog::kLocal, &earlier);
        for (const RunLogEntry& e : earlier) {
            ours.insert(ToUtf8(e.path));
            if (e.done)
                doneBefore.insert(ToUtf8(e.path));
        }
    }

    // Every entry of the walk; false once it stopped or a failure was reported.
    bool ExtractEntries()
    {
        archive_entry entry{};
        while (reader.NextEntry(&entry)) {
            if (writer.Failed())
                return Fail(wxString());
            if (!ExtractEntry(entry))
                return false;
        }
        if (!CreateAll(nullptr, nullptr))
            return false;
        if (!writer.Finish(nullptr, nullptr))
            return Fail(wxString());
        return true;
    }

private:
    // What went wrong first is what is reported: a file handed to the writer earlier that could
    // not be written comes before any later failure of this thread.
    bool Fail(wxString text)
    {
        std::string failedPath;
        int error = 0;
        if (!writer.Finish(&failedPath, &error))
            text = writeError + NamedErrorText(failedPath, error);
        task.Log(text);
        task.ReportMessage(msgcode::kExtractError, text, false, false, kNoContext);
        return false;
    }

    // Passes the files in hand on to be created: what is in their way is moved aside beside this
    // thread, a few groups ahead, while this one creates the groups before them. False once a
    // failure was reported.
    bool PassGroup()
    {
        QueueGroup();
        // The groups whose look is done are made now; the others are waited for only once too
        // many are ahead. An install into folders of its own so makes each group at once.
        while (std::unique_ptr<GroupBatch> looked = ahead.TakeDone())
            if (!CreateBatch(std::move(looked), nullptr, nullptr))
                return false;
        while (ahead.Size() > kGroupsAhead)
            if (!CreateBatch(ahead.Take(), nullptr, nullptr))
                return false;
        return true;
    }

    // Creates every group passed on and the files in hand. With streamFd, the last of them holds
    // no data yet: its descriptor and registry index come back instead, for the caller to stream
    // its data into. False once a failure was reported.
    bool CreateAll(int* streamFd, int* streamIndex)
    {
        QueueGroup();
        while (ahead.Size() > 0) {
            const bool last = ahead.Size() == 1;
            if (!CreateBatch(ahead.Take(), last ? streamFd : nullptr, last ? streamIndex : nullptr))
                return false;
        }
        return true;
    }

    // Queues the files in hand, if any, behind the groups passed on before.
    void QueueGroup()
    {
        if (group.empty())
            return;
        auto batch = std::make_unique<GroupBatch>();
        batch->files.swap(group);
        batch->folder = groupFolder;
        batch->create.assign(batch->files.size(), true);
        groupBytes = 0;
        // Nothing of the user's can be in a folder this run made: it needs no look.
        ahead.Push(std::move(batch), madeFolders.count(groupFolder) == 0);
    }

    // The look at one group's folder, on the queue's thread: what is in the way is kept aside,
    // the group's files together.
    void LookAtGroup(GroupBatch& batch)
    {
        std::lock_guard<std::mutex> hold(keepLock);
        if (!lookFolder.OpenFor(base, batch.folder)) {
            batch.failure = writeError + NamedErrorText(batch.files.front().path, errno);
            batch.failed = true;
            return;
        }
        std::vector<size_t> all(batch.files.size());
        for (size_t i = 0; i < batch.files.size(); ++i)
            all[i] = i;
        batch.failed = !KeepWhatIsInTheWayLocked(batch, all, lookFolder.Get(), batch.failure);
    }

    // Creates the files of a batch whose look is done and hands them to the writer (with
    // streamFd, the last one's descriptor comes back instead). False once a failure was reported.
    bool CreateBatch(std::unique_ptr<GroupBatch> batch, int* streamFd, int* streamIndex)
    {
        if (!batch)
            return Fail(wxString());
        if (batch->failed)
            return Fail(batch->failure);
        std::vector<PendingFile>& files = batch->files;
        if (!folder.OpenFor(base, batch->folder))
            return Fail(writeError + NamedErrorText(files.front().path, errno));
        // Journaled before they are made: a run stopped at any moment after leaves no file the
        // journal does not know.
        lines.clear();
        for (size_t i = 0; i < files.size(); ++i)
            if (batch->create[i])
                lines.push_back(JournalEntry{JournalOp::File, files[i].relative, std::string()});
        if (journal && !lines.empty() && !journal->Append(lines))
            return Fail(task.tidy.JournalWriteError(files.front().path));
        std::vector<int> fds;
        std::vector<int> slot(files.size(), -1);
        wxString failure;
        const size_t opened = OpenGroupFiles(*batch, fds, slot, failure);
        const int first = runLog->AddItems(CRunLog::kLocal, CRunLog::kFile, entered, &snapshot);
        for (size_t i = 0; i < opened; ++i) {
            PendingFile& f = files[i];
            const int index = slot[i] < 0 ? -1 : first + slot[i];
            if (streamFd && i + 1 == files.size()) {
                *streamFd = fds[i];
                *streamIndex = index;
            } else {
                // A file whose data was cut short, or that had no stream, stays not done.
                writer.Write(fds[i], std::move(f.data), f.complete ? index : -1, f.path);
            }
        }
        if (opened < files.size())
            return Fail(failure);
        return true;
    }

    // What is in the way of the batch's files at the indices, in its folder open as folderFd: a
    // file of ours from an earlier attempt is written over (create false); the user's plain
    // files are moved aside together (create as they were moved); anything else stays, and the
    // write then refuses it. False (error says why) when a file could not be moved aside. Under
    // keepLock: the queue's thread and this one both keep files.
    bool KeepWhatIsInTheWayLocked(GroupBatch& batch, const std::vector<size_t>& indices, int folderFd,
                                  wxString& error)
    {
        std::vector<CTidyTask::LocalKeep> keeps;
        std::vector<size_t> keepAt;
        const std::vector<PendingFile>& files = batch.files;
        for (const size_t i : indices) {
            struct stat st{};
            if (::fstatat(folderFd, files[i].leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (ours.count(files[i].path)) {
                batch.create[i] = false;
                continue;
            }
            keeps.push_back(CTidyTask::LocalKeep{&files[i].path, &files[i].relative, &files[i].leaf, st.st_mode});
            keepAt.push_back(i);
        }
        if (!keeps.empty() && !task.tidy.KeepLocalGroup(base, batch.folder, folderFd, keeps, error))
            return false;
        for (size_t k = 0; k < keeps.size(); ++k)
            batch.create[keepAt[k]] = keeps[k].moved;
        return true;
    }

    // Opens the batch's files in order, entering those that are ours for the registry; how many
    // were opened (fewer than all after a failure, which failure then says).
    size_t OpenGroupFiles(GroupBatch& batch, std::vector<int>& fds, std::vector<int>& slot, wxString& failure)
    {
        // O_NOFOLLOW: a link in the way is never written through.
        const int exclusive = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        const int over = O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
        const std::vector<PendingFile>& files = batch.files;
        entered.clear();
        size_t opened = 0;
        for (; opened < files.size(); ++opened) {
            const PendingFile& f = files[opened];
            const char* leaf = f.leaf.c_str();
            bool created = batch.create[opened];
            int fd = created ? ::openat(folder.Get(), leaf, exclusive, 0666) : ::openat(folder.Get(), leaf, over);
            if (fd < 0 && created && errno == EEXIST) {
                // Something came to be there after all: seen to as a file in the way is.
                bool kept;
                {
                    std::lock_guard<std::mutex> hold(keepLock);
                    kept = KeepWhatIsInTheWayLocked(batch, {opened}, folder.Get(), failure);
                }
                if (!kept)
                    break;
                created = batch.create[opened];
                if (created && journal && !journal->Append(JournalOp::File, f.relative)) {
                    failure = task.tidy.JournalWriteError(f.path);
                    break;
                }
                fd = created ? ::openat(folder.Get(), leaf, exclusive, 0666) : ::openat(folder.Get(), leaf, over);
            }
            if (fd < 0) {
                failure = writeError + NamedErrorText(f.path, errno);
                break;
            }
            fds.push_back(fd);
            // Only a file we made (now or in an earlier attempt) is ours to remove in a rollback.
            if (created || ours.count(f.path) || engine->GetKeptFiles()->IsKept(CRunLog::kLocal, f.path)) {
                slot[opened] = static_cast<int>(entered.size());
                entered.emplace_back(f.path, static_cast<int>(f.size));
            }
        }
        return opened;
    }

    // Every parent folder of relative (and a folder entry itself), once per run. Entries come
    // folder by folder: those of the folder of the entry before have been seen to already.
    bool MakeFolders(const std::string& relative, bool sameFolder)
    {
        for (size_t slash = sameFolder ? std::string::npos : relative.find('/', 1); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            const std::string prefix = relative.substr(0, slash + 1);
            if (!folders.insert(prefix).second)
                continue;
            const std::string folderPath = base + prefix;
            if (doneBefore.count(folderPath))
                continue;
            if (!task.BeforePass())
                return false;
            // A folder that was there before is not ours: not journaled or registered, never
            // removed. A new one is journaled before it is made. A link where the package has
            // a folder is never written through: what it points to may be anywhere.
            if (IsFolder(folderPath))
                continue;
            if (const std::string link = LinkTarget(folderPath); !link.empty()) {
                if (!CreateAll(nullptr, nullptr))
                    return false;
                if (!MayKeepLinkAside(prefix))
                    return Fail(_("The following error occured when creating a package folder:\n") +
                                FromUtf8(folderPath) + ": " +
                                wxString::Format(_("a link to '%s', which the installer never writes through"),
                                                 FromUtf8(link)) +
                                "\n");
                // The user chose at the folder check to keep such links aside: it goes into the
                // kept folder as itself, and the package's folder is made in its place.
                wxString error;
                if (!KeepLinkAside(prefix, error))
                    return Fail(error);
            }
            if (journal && !journal->Append(JournalOp::Folder, prefix.substr(0, prefix.size() - 1)))
                return Fail(task.tidy.JournalWriteError(folderPath));
            if (::mkdir(folderPath.c_str(), 0777) == 0) {
                madeFolders.insert(prefix);
                runLog->MarkItemDone(runLog->AddItem(CRunLog::kLocal, CRunLog::kFolder, folderPath, &snapshot, 0));
            } else if (errno != EEXIST || !IsFolder(folderPath)) {
                // Something else than a folder of that name is in the way, or we may not write.
                // The groups read before it are made first, in the archive's order, as they
                // would have been without the reading ahead.
                const int error = errno == EEXIST ? ENOTDIR : errno;
                if (!CreateAll(nullptr, nullptr))
                    return false;
                return Fail(_("The following error occured when creating a package folder:\n") +
                            NamedErrorText(folderPath, error));
            }
        }
        return true;
    }

    // Whether a link at the folder level prefix (ending in "/") is kept aside: the user said so
    // at the folder check, and it lies below the package folder. The package folder itself holds
    // the run's work folder and the kept folder, so a link there is never moved into them.
    bool MayKeepLinkAside(const std::string& prefix) const
    {
        if (!engine->GetKeepLinksAside())
            return false;
        return packageFolder.empty() || prefix.size() > packageFolder.size() + 1;
    }

    // Moves the link at the folder level prefix (ending in "/") into the kept folder, journaled
    // first as any original. False (error says why) when it could not be moved.
    bool KeepLinkAside(const std::string& prefix, wxString& error)
    {
        const std::string relative = prefix.substr(0, prefix.size() - 1);
        const size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
        const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
        const std::string path = base + relative;
        std::lock_guard<std::mutex> hold(keepLock);
        FolderHandle parentFolder;
        struct stat st{};
        if (!parentFolder.OpenFor(base, parent) ||
            ::fstatat(parentFolder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = _("The following error occured when creating a package folder:\n") + NamedErrorText(path, errno);
            return false;
        }
        std::vector<CTidyTask::LocalKeep> keeps{CTidyTask::LocalKeep{&path, &relative, &leaf, st.st_mode}};
        keeps[0].link = true;
        if (!task.tidy.KeepLocalGroup(base, parent, parentFolder.Get(), keeps, error))
            return false;
        if (!keeps[0].moved) {
            error = _("The following error occured when creating a package folder:\n") + FromUtf8(path) + ": " +
                    _("the link could not be kept aside") + "\n";
            return false;
        }
        return true;
    }

    // One entry of the walk: its folders, then (for a file) its data. False once it stopped or
    // a failure was reported.
    bool ExtractEntry(archive_entry& entry)
    {
        const std::string relative = CFTPThreadPool::MapEntryPath(entry.name, packageFolder);
        if (relative.empty() || !paths::IsSafeRelativePath(relative)) {
            reader.SkipEntry(entry);
            return true;
        }
        const size_t lastSlash = relative.rfind('/');
        const size_t folderLength = lastSlash == std::string::npos ? 0 : lastSlash + 1;
        const bool sameFolder = lastSlash != std::string::npos && folderLength == previousFolder.size() &&
                                relative.compare(0, folderLength, previousFolder) == 0;
        // The files in hand are passed on before another folder is made.
        if (!group.empty() && (folderLength != groupFolder.size() || relative.compare(0, folderLength, groupFolder) != 0) &&
            !PassGroup())
            return false;
        if (!MakeFolders(relative, sameFolder))
            return false;
        previousFolder.assign(relative, 0, folderLength);
        if (CFTPThreadPool::IsFolderName(relative)) {
            reader.SkipEntry(entry);
            return true;
        }
        const std::string path = base + relative;
        if (doneBefore.count(path)) {
            overallDone += entry.size;
            reader.SkipEntry(entry);
            return true;
        }
        if (!ExtractFile(entry, relative, folderLength, path))
            return false;
        ++fileIndex;
        return true;
    }

    // A file entry: small ones are read whole and join the group, which the writer's thread
    // writes while this one goes on; a large one is made on its own and streamed by this thread.
    bool ExtractFile(archive_entry& entry, const std::string& relative, size_t folderLength, const std::string& path)
    {
        // The figures of the file's progress reports, made once for the file.
        ProgressFigures figures;
        figures.stage = stage::kExtractPackage;
        figures.fileTotal = entry.size;
        figures.overallTotal = overallTotal;
        figures.name = FromBytes(relative.substr(folderLength));
        figures.fileIndex = fileIndex;
        figures.fileCount = entryCount;
        if (group.empty())
            groupFolder = previousFolder;
        PendingFile pending;
        pending.relative = relative;
        pending.path = path;
        pending.leaf = relative.substr(folderLength);
        pending.size = entry.size;
        archive_stream* stream = reader.GetEntryStream();
        const bool whole = entry.size >= 0 && static_cast<size_t>(entry.size) <= CExtractWriter::kWholeFileLimit;
        int fd = -1;
        int registryIndex = -1;
        if (whole) {
            pending.data = writer.TakeBuffer();
            pending.data.reserve(static_cast<size_t>(entry.size));
        } else {
            // Streamed by this thread: made on its own, after the files in hand and the groups
            // passed on.
            if (!PassGroup())
                return false;
            groupFolder = previousFolder;
            group.push_back(std::move(pending));
            if (!CreateAll(&fd, &registryIndex))
                return false;
        }
        int fileDone = 0;
        while (stream) {
            const int n = stream->Read(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0)
                break;
            if (whole) {
                pending.data.insert(pending.data.end(), buffer.data(), buffer.data() + n);
            } else if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
                const int error = errno;
                ::close(fd);
                return Fail(writeError + NamedErrorText(path, error));
            }
            fileDone += n;
            overallDone += n;
            if (!task.BeforePass()) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            if (extractSink) {
                figures.fileDone = fileDone;
                figures.overallDone = overallDone;
                figures.bytesTransferred = overallDone;
                extractSink->Progress(figures);
            }
        }
        const bool cutShort = stream && fileDone != entry.size;
        // A reader that offers no stream leaves an empty file that is not marked done.
        const bool complete = stream != nullptr && !cutShort;
        if (whole) {
            pending.complete = complete;
            groupBytes += pending.data.size();
            group.push_back(std::move(pending));
            // An archive that ends inside an entry: what was read before it is made first.
            if (cutShort ? !CreateAll(nullptr, nullptr)
                         : (group.size() >= kGroupFiles || groupBytes >= kGroupBytes) && !PassGroup())
                return false;
        } else {
            if (::close(fd) != 0)
                return Fail(writeError + NamedErrorText(path, errno));
            if (complete && registryIndex != -1)
                runLog->MarkItemDone(registryIndex);
        }
        if (cutShort) {
            // The archive ended inside this entry: a damaged package, not a finished install.
            task.Log(wxString::Format("Package entry cut short: %i of %i bytes of ", fileDone, entry.size) +
                     FromUtf8(relative) + "\n");
            task.ReportMessage(msgcode::kExtractError, _("Unable to read the package archive."), false, false,
                               kNoContext);
            return false;
        }
        return true;
    }

    CInstallFilesTask& task;
    archive& reader;
    const TargetSettings& snapshot;
    CTaskEngine* const engine;
    CRunLog* const runLog;
    CExtractSink* const extractSink;
    std::string base;
    std::string packageFolder;
    std::set<std::string> ours;
    std::set<std::string> doneBefore;
    // Small files are read whole and written by the writer's thread while this one goes on.
    CExtractWriter writer;
    const wxString writeError = _("The following error occured while trying to write a package file to disk:\n");
    std::set<std::string> folders;
    std::string previousFolder;
    // The files of one folder are created a group at a time: what is in their way is kept aside
    // first, then one journal write announces them all before any of them is made, and one
    // registry record enters those made. The calls name them relative to their folder, opened
    // once for the group.
    CTargetJournal* const journal;
    std::vector<PendingFile> group;
    size_t groupBytes = 0;
    std::string groupFolder;  // the group's folder, relative, with its "/" ("" for the base)
    FolderHandle folder;
    std::vector<JournalEntry> lines;
    std::vector<std::pair<std::string, int>> entered;
    // Folders this run made: nothing of the user's can be in them, so their files are created
    // without a look first. Should something be there all the same (the same name twice in
    // the package, or a file put there while the run goes on), the exclusive create finds it and
    // it is kept aside as any other.
    std::set<std::string> madeFolders;
    const int64_t overallTotal;
    const int entryCount;  // the files: the counter the window shows runs over them only
    int fileIndex = 0;
    int64_t overallDone = 0;
    std::vector<char> buffer = std::vector<char>(8192);
    // The groups passed on, in order, each looked at (its folder open as lookFolder) on the
    // queue's thread while this one creates the groups before it. Keeping a file aside is done
    // by one thread at a time: the look and a file found in the way at its create both keep.
    std::mutex keepLock;
    FolderHandle lookFolder;
    CAheadQueue<GroupBatch> ahead{[this](GroupBatch& batch) { LookAtGroup(batch); }};
};

bool CInstallFilesTask::ExtractPackage(archive* reader)
{
    if (!reader)
        return false;
    const TargetSettings snapshot = ctx.Target();
    if (!PrepareJournalForInstall(msgcode::kExtractError))
        return false;
    AskAboutEarlierTarget(CRunLog::kLocal, snapshot);

    const std::string installer = locator ? locator->GetInstallerPath() : std::string();
    const int position = locator ? locator->GetSectionBPosition() : 0;
    const int size = locator ? locator->GetSectionBSize() : 0;
    auto openFailure = [&] {
        Log("Error in archive::OpenSection \n");
        ReportMessage(msgcode::kExtractError, _("Unable to read the package archive."), false, false, kNoContext);
        return false;
    };
    if (!locator)
        return openFailure();

    // First pass: the totals, and the check that every name is safe before anything is written.
    // It was usually made ahead, while the wizard was still open.
    PackageWalkSummary walk;
    if (engine->PackageWalkResult([this] { return BeforePass(); }, &walk)) {
        Log(wxString::Format("The package archive was read through ahead: %i files, %lld bytes.\n", walk.files,
                             static_cast<long long>(walk.totalBytes)));
    } else {
        if (StopRequested())
            return false;
        engine->GetPackageWalk().Stop();
        if (!WalkPackage(*reader, installer, position, size, [this] { return !BeforePass(); }, &walk))
            return false;
    }
    if (!walk.opened)
        return openFailure();
    engine->SetPackageBytes(walk.totalBytes);
    if (!CheckWalk(walk, walk.files, msgcode::kExtractError))
        return walk.damaged && !walk.tooLarge ? openFailure() : false;
    if (!CheckPackageFolder(msgcode::kExtractError))
        return false;

    if (!reader->OpenSection(installer.c_str(), position, size))
        return openFailure();
    // Second pass: the files written.
    Extraction extraction(*this, *reader, snapshot, walk.totalBytes, walk.files);
    extraction.TakeEarlierItems();
    if (!extraction.ExtractEntries())
        return false;
    if (WalkEndedOnDamage(*reader))
        return openFailure();
    engine->CommitInstall();
    return true;
}

void CInstallFilesTask::ReportUnknownFormat(int messageCode)
{
    Log(wxString::Format("Package format %i unknown: nothing installed.\n", engine->GetPackageFormat()));
    ReportMessage(messageCode, _("The package's archive could not be read: it is neither a tar.gz nor a zip "
                                 "archive.\n\nNothing has been installed."));
}
