#include "engine/JournalPlayback.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

#include "engine/EngineReports.h"
#include "engine/TaskEngine.h"
#include "engine/TaskHelpers.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"
#include "upload/FTPThreadPool.h"

namespace {

constexpr const char* kKeptFolderName = "kept";

std::string ParentOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string LeafOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

bool IsFinalRefusal(int response) { return response >= 500 && response <= 599; }

// Removes a work folder's helper content on a server: its files, and its folders with what they
// hold, two levels deep at most as the helpers make them. A line that lists as a link is removed
// as itself, never entered.
bool RemoveRemoteContent(CTransferClient& client, const std::string& url, const std::string& folder, int depth,
                         const std::string& skip)
{
    std::string listing;
    if (client.ListWithDotFiles(url + folder + "/", listing, 60, HandleUse::Kept) != kTransferOk)
        return false;
    bool result = true;
    ForEachListLine(listing, [&](const FTPListLine& parsed) {
        const std::string name(parsed.name, static_cast<size_t>(parsed.nameLength));
        if (name == "." || name == ".." || name == skip || !paths::IsSafeComponent(name))
            return;
        const std::string path = folder + "/" + name;
        if (parsed.mayBeFolder && parsed.typeCharacter != 'l') {
            result = depth > 0 && RemoveRemoteContent(client, url, path, depth - 1, std::string()) && result;
            result = (client.RemoveDir(url, path, HandleUse::Kept) == kTransferOk) && result;
        } else if (client.DeleteFile(url, path, HandleUse::Kept) != kTransferOk) {
            result = false;
        }
    });
    return result;
}

}  // namespace

CJournalPlayback::CJournalPlayback(ITaskContext& context, CTransferClient& transfer, const TargetSettings& place,
                                   CTargetJournal* targetJournal)
    : CTaskBase(context), client(transfer), target(place), journal(targetJournal), remote(place.IsRemote())
{
    if (remote) {
        url = TargetFolderURL(target);
    } else {
        base = paths::ToForward(ToUtf8(target.GetLocalFolder()));
        if (base.empty() || base.back() != '/')
            base += '/';
    }
}

void CJournalPlayback::Fail(const std::string& path, const wxString& reason)
{
    Log("Could not undo " + FromUtf8(path) + ": " + reason + "\n");
    if (!failed) {
        failedPath = path;
        failedReason = reason;
    }
    failed = true;
}

void CJournalPlayback::Leave(const std::string& path, const wxString& why)
{
    Log("Leaving the folder " + FromUtf8(path) + ": " + why + "\n");
    leftFolders.push_back(path);
}

void CJournalPlayback::Progress(const std::string& path)
{
    ++progressDone;
    if (ctx.DeleteSink())
        ctx.DeleteSink()->Progress(remote ? stage::kRemoveRemote : stage::kRemoveLocal, progressTotal - progressDone,
                                   progressTotal, FromUtf8(LeafOf(path)), progressDone - 1, progressTotal - 1);
}

bool CJournalPlayback::Run(const std::vector<UndoStep>& steps)
{
    progressTotal = static_cast<int>(steps.size());
    if (ctx.DeleteSink())
        ctx.DeleteSink()->StageStarted(remote ? stage::kRemoveRemote : stage::kRemoveLocal);
    size_t i = 0;
    // What the run made goes first, as one batch.
    std::vector<UndoStep> made;
    while (i < steps.size() &&
           (steps[i].action == UndoAction::RemoveFile || steps[i].action == UndoAction::RemoveFolder))
        made.push_back(steps[i++]);
    if (!made.empty())
        RemoveMade(made);
    if (stopped)
        return false;
    for (; i < steps.size(); ++i) {
        if (StopRequested()) {
            stopped = true;
            return false;
        }
        const UndoStep& step = steps[i];
        switch (step.action) {
        case UndoAction::RemoveFile:
        case UndoAction::RemoveFolder:
            // A plan holds them only at its start.
            Fail(step.path, "out of order");
            return false;
        case UndoAction::MarkUndo:
            // Only once nothing of the run's own is left is the mark written: a later playback
            // then starts at the putting back. Without it, the originals still go back where
            // their names are free (a later playback's removal passes over a file whose kept
            // copy is gone), and the next try removes what is left of the run's first.
            if (!failed && journal && !journal->Append(JournalOp::Undo)) {
                Fail(journal->GetFile(), SystemErrorText(errno));
                return false;
            }
            break;
        case UndoAction::PutBack:
            PutBackFile(step);
            break;
        case UndoAction::RemoveKeptCopy:
            RemoveKeptCopy(step);
            break;
        case UndoAction::RemoveKeptLevel:
            // While a kept file stays, its folders stay too.
            if (!failed)
                RemoveKeptLevel(step);
            break;
        case UndoAction::RemoveWorkFolder:
            if (beforeWorkFolders) {
                beforeWorkFolders();
                beforeWorkFolders = nullptr;
            }
            if (!failed)
                RemoveWorkFolder(step);
            break;
        }
        Progress(step.path.empty() ? step.keptPath : step.path);
    }
    return !failed;
}

bool CJournalPlayback::HoldsRefused(const std::string& folder) const
{
    for (const std::string& path : refusedPaths)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
            return true;
    return false;
}

// ---- Levels ----

CJournalPlayback::Level CJournalPlayback::Levels(const std::string& relative, bool self)
{
    return remote ? RemoteLevels(relative, self) : LocalLevels(relative, self);
}

CJournalPlayback::Level CJournalPlayback::LocalLevels(const std::string& relative, bool self)
{
    const std::string upTo = self ? relative + "/" : relative;
    for (size_t slash = upTo.find('/'); slash != std::string::npos; slash = upTo.find('/', slash + 1)) {
        struct stat st{};
        if (::lstat((base + upTo.substr(0, slash)).c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? Level::Missing : Level::Unknown;
        // A link is not walked through; a file in a folder's place holds nothing of ours.
        if (S_ISLNK(st.st_mode))
            return Level::NotPlain;
        if (!S_ISDIR(st.st_mode))
            return Level::Missing;
    }
    return Level::Plain;
}

const std::unordered_map<std::string, char>* CJournalPlayback::RemoteFolder(const std::string& folder)
{
    if (const auto known = listings.find(folder); known != listings.end())
        return &known->second;
    if (unlistable.count(folder))
        return nullptr;
    std::unordered_map<std::string, char> entries;
    if (!ListFolder(folder, entries)) {
        unlistable[folder] = true;
        return nullptr;
    }
    return &(listings[folder] = std::move(entries));
}

bool CJournalPlayback::ListFolder(const std::string& folder, std::unordered_map<std::string, char>& entries)
{
    std::string listing;
    if (client.ListWithDotFiles(folder.empty() ? url : url + folder + "/", listing, 60, HandleUse::Kept) !=
        kTransferOk)
        return false;
    ForEachListLine(listing, [&](const FTPListLine& line) {
        const std::string name(line.name, static_cast<size_t>(line.nameLength));
        entries[name] = line.typeCharacter != 0 ? line.typeCharacter : (line.mayBeFolder ? 'd' : '-');
    });
    return true;
}

CJournalPlayback::Level CJournalPlayback::RemoteLevels(const std::string& relative, bool self)
{
    const std::string upTo = self ? relative + "/" : relative;
    for (size_t slash = upTo.find('/'); slash != std::string::npos; slash = upTo.find('/', slash + 1)) {
        const std::string level = upTo.substr(0, slash);
        const std::unordered_map<std::string, char>* entries = RemoteFolder(ParentOf(level));
        if (!entries)
            return Level::Unknown;
        const auto entry = entries->find(LeafOf(level));
        if (entry == entries->end()) {
            // Not listed: not there, unless the server hides it from its listings (a dot
            // folder on a server that never lists them) and still changes into it.
            if (LeafOf(level).front() == '.' && client.CheckDir(url, level, HandleUse::Kept) == kTransferOk)
                continue;
            return Level::Missing;
        }
        if (entry->second == 'l')
            return Level::NotPlain;
        if (entry->second != 'd')
            return Level::Missing;
    }
    return Level::Plain;
}

int CJournalPlayback::PathState(const std::string& relative)
{
    if (!remote) {
        struct stat st{};
        if (::lstat((base + relative).c_str(), &st) == 0)
            return 1;
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    }
    // RNFR answers whether the name is there without a listing; the pending rename is dropped
    // by the server at the next command. Only a final refusal says it is not there.
    if (client.SendCommands(url, {"RNFR " + relative}, HandleUse::Kept) == kTransferOk)
        return 1;
    return IsFinalRefusal(client.GetResponseCode()) ? 0 : -1;
}

int CJournalPlayback::KeptCopyListed(const std::string& keptPath)
{
    const std::string folder = ParentOf(keptPath);
    auto known = keptListings.find(folder);
    if (known == keptListings.end()) {
        std::unordered_map<std::string, char> entries;
        if (!ListFolder(folder, entries))
            return -1;
        known = keptListings.emplace(folder, std::move(entries)).first;
    }
    return known->second.count(LeafOf(keptPath)) ? 1 : 0;
}

static wxString LevelText(int level)
{
    return level == 2 ? wxString("a level above it is a link")
                      : wxString("the folders above it cannot be seen");
}

CJournalPlayback::Reach CJournalPlayback::ReachOf(const std::string& path)
{
    const Level level = Levels(path);
    if (level == Level::Plain)
        return Reach::Act;
    if (level == Level::Missing)
        return Reach::Gone;
    Fail(path, LevelText(level == Level::NotPlain ? 2 : 1));
    return Reach::Failed;
}

// ---- What the run made ----

int CJournalPlayback::GuardHolds(const UndoStep& step)
{
    if (step.keptPath.empty())
        return 1;
    switch (Levels(step.keptPath)) {
    case Level::Plain:
        break;
    case Level::Missing:
        return 0;
    case Level::NotPlain:
    case Level::Unknown:
        return -1;
    }
    return PathState(step.keptPath);
}

bool CJournalPlayback::RemoveMade(const std::vector<UndoStep>& steps)
{
    if (remote)
        return RemoveMadeRemotely(steps);
    for (const UndoStep& step : steps) {
        if (StopRequested()) {
            stopped = true;
            return false;
        }
        RemoveMadeLocally(step);
        Progress(step.path);
    }
    return !failed;
}

bool CJournalPlayback::RemoveMadeLocally(const UndoStep& step)
{
    const bool folder = step.action == UndoAction::RemoveFolder;
    if (const Reach reach = ReachOf(step.path); reach != Reach::Act)
        return reach == Reach::Gone;
    // A file whose original was kept is the run's only while the kept copy is there: without
    // it, the move never happened and the file at the name is the user's own.
    const int guard = GuardHolds(step);
    if (guard == 0) {
        Log("Not removing " + FromUtf8(step.path) + ": it was never moved aside, so it is the file that was there\n");
        return true;
    }
    if (guard < 0) {
        Fail(step.path, "whether its original was moved aside cannot be seen");
        return false;
    }
    const std::string path = base + step.path;
    // Neither call follows a link in the way, and rmdir removes only an empty folder.
    if ((folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0) {
        ++removed;
        return true;
    }
    const int error = errno;
    if (error == ENOENT)
        return true;
    if (folder && (error == ENOTEMPTY || error == EEXIST || error == ENOTDIR)) {
        // It stays for a file below it that could not be removed, or for what no line names.
        if (!HoldsRefused(step.path))
            Leave(step.path, "it holds files this installer did not make");
        return true;
    }
    Fail(step.path, SystemErrorText(error));
    refusedPaths.push_back(step.path);
    return false;
}

bool CJournalPlayback::RemoveMadeRemotely(const std::vector<UndoStep>& steps)
{
    FTPQueue items;
    for (const UndoStep& step : steps) {
        if (StopRequested()) {
            stopped = true;
            return false;
        }
        if (ReachOf(step.path) != Reach::Act)
            continue;
        const int guard = GuardHolds(step);
        if (guard == 0) {
            Log("Not removing " + FromUtf8(step.path) +
                ": it was never moved aside, so it is the file that was there\n");
            continue;
        }
        if (guard < 0) {
            Fail(step.path, "whether its original was moved aside cannot be seen");
            continue;
        }
        FTPQueueItem item;
        item.target = target;
        item.path = step.action == UndoAction::RemoveFolder ? step.path + "/" : step.path;
        // Every refusal is looked at after the pass: a name the server no longer lists is gone,
        // one it still lists is not, whatever the reply said.
        item.done = true;
        items.push_back(item);
    }
    if (failed || items.empty())
        return !failed;
    Log(wxString::Format("Deleting %i uploaded items\n", static_cast<int>(items.size())));
    CEngineReports reports(engine);
    auto pool = std::make_shared<CFTPThreadPool>(package && package->useServerPermissions,
                                                 package && package->permissionsInOneSweep, engine->GetServerCaps(),
                                                 ctx.ProgressSink(), &reports, engine->GetRunLog(),
                                                 ToUtf8(target.GetPackageFolder()));
    pool->SetDeleteProgressSink(ctx.DeleteSink());
    pool->SetTotals(0, static_cast<int>(items.size()));
    pool->SetTargetType(CRunLog::kRemote);
    if (!BeforePass()) {
        stopped = true;
        return false;
    }
    SetActivePool(pool);
    const int connections = engine->UsesSeveralConnections() ? engine->GetConnectionCount() : 1;
    pool->RunPass(connections > 0 ? connections : 1, items, FTPPassMode::Delete);
    ClearActivePool();
    if (pool->IsStopped()) {
        stopped = true;
        Log("Deletion of uploaded files stopped.\n");
        return false;
    }
    removed += static_cast<int>(items.size());
    // What the pass left is looked at once more on the one client: a folder that still holds
    // something of the user's stays; a file that is gone counts as removed; anything else is
    // tried once more for the server's own reason.
    // Whether a name is still in its folder, from a listing made now.
    // A folder that cannot be listed is looked for in its own parent: one that is gone holds
    // nothing, one that is there but cannot be listed may still hold the name.
    std::function<bool(const std::string&)> listedNow = [&](const std::string& path) {
        const std::string parent = ParentOf(path);
        listings.erase(parent);
        unlistable.erase(parent);
        if (const std::unordered_map<std::string, char>* entries = RemoteFolder(parent))
            return entries->count(LeafOf(path)) > 0;
        return parent.empty() || listedNow(parent);
    };
    std::vector<std::string> leftFiles;
    std::vector<std::string> leftDirs;
    for (const std::string& left : pool->GetUnremovedPaths()) {
        --removed;
        if (!left.empty() && left.back() == '/')
            leftDirs.push_back(left.substr(0, left.size() - 1));
        else
            leftFiles.push_back(left);
    }
    std::vector<std::string>& refused = refusedPaths;
    for (const std::string& path : leftFiles) {
        if (client.DeleteFile(url, path, HandleUse::Kept) == kTransferOk)
            continue;
        const std::string reply = client.GetLastReply();
        if (!listedNow(path))
            continue;
        Fail(path, FromUtf8(reply));
        refused.push_back(path);
    }
    for (const std::string& path : leftDirs) {
        if (client.RemoveDir(url, path, HandleUse::Kept) == kTransferOk)
            continue;
        const std::string reply = client.GetLastReply();
        if (!listedNow(path))
            continue;
        // A folder that still holds a file this undo could not remove stays for that reason;
        // one that holds only what no line names is the user's to keep.
        if (HoldsRefused(path))
            refused.push_back(path);
        else if (client.CheckDir(url, path, HandleUse::Kept) == kTransferOk)
            Leave(path, "it holds files this installer did not make");
        else
            Fail(path, FromUtf8(reply));
    }
    if (const std::string why = pool->GetConnectionFailure(); failed && !why.empty())
        Log("Could not connect to delete the rest of the uploaded items: " + FromUtf8(why) + "\n");
    return !failed;
}

// ---- What was kept ----

bool CJournalPlayback::PutBackFile(const UndoStep& step)
{
    const Level keptLevel = Levels(step.keptPath);
    const Level level = Levels(step.path);
    if (keptLevel == Level::Missing) {
        // No kept copy: it went back in an earlier try, or it was never moved.
        wentBack.push_back(step.path);
        return true;
    }
    if (keptLevel != Level::Plain || level != Level::Plain) {
        Fail(step.path, level == Level::Missing
                            ? wxString("its folder is gone")
                            : LevelText((keptLevel == Level::NotPlain || level == Level::NotPlain) ? 2 : 1));
        return false;
    }
    bool back = false;
    int error = 0;
    if (remote) {
        // RNTO replaces what is at the name: nothing of the user's may be there.
        if (PathState(step.keptPath) == 0) {
            const int listed = KeptCopyListed(step.keptPath);
            if (listed == 0) {
                wentBack.push_back(step.path);
                return true;
            }
            if (listed < 0) {
                Fail(step.path, "its kept copy cannot be seen");
                return false;
            }
        }
        if (PathState(step.path) != 0) {
            Fail(step.path, "something else is in its place");
            return false;
        }
        back = client.SendCommands(url, {"RNFR " + step.keptPath, "RNTO " + step.path}, HandleUse::Kept) ==
               kTransferOk;
    } else {
        // Never over something that is there now: what is in the way is not ours to replace.
        back = ::renameat2(AT_FDCWD, (base + step.keptPath).c_str(), AT_FDCWD, (base + step.path).c_str(),
                           RENAME_NOREPLACE) == 0;
        error = errno;
    }
    if (back) {
        ++putBack;
        wentBack.push_back(step.path);
        if (const auto kept = keptListings.find(ParentOf(step.keptPath)); kept != keptListings.end())
            kept->second.erase(LeafOf(step.keptPath));
        return true;
    }
    if (PathState(step.keptPath) == 0 && (!remote || KeptCopyListed(step.keptPath) == 0)) {
        wentBack.push_back(step.path);
        return true;
    }
    const wxString reason = remote ? FromUtf8(client.GetLastReply())
                                   : error == EEXIST ? wxString("something else is in its place")
                                                     : SystemErrorText(error);
    Fail(step.path, reason + "; the earlier copy stays at " + FromUtf8(step.keptPath));
    Log("The earlier copy of " + FromUtf8(base + step.path) + " stays at " + FromUtf8(base + step.keptPath) + "\n");
    return false;
}

bool CJournalPlayback::RemoveKeptCopy(const UndoStep& step)
{
    if (const Reach reach = ReachOf(step.keptPath); reach != Reach::Act)
        return reach == Reach::Gone;
    if (remote) {
        if (client.DeleteFile(url, step.keptPath, HandleUse::Kept) == kTransferOk || PathState(step.keptPath) == 0) {
            ++removed;
            return true;
        }
        Fail(step.keptPath, FromUtf8(client.GetLastReply()));
        return false;
    }
    if (::unlink((base + step.keptPath).c_str()) == 0 || errno == ENOENT) {
        ++removed;
        return true;
    }
    Fail(step.keptPath, SystemErrorText(errno));
    return false;
}

bool CJournalPlayback::RemoveKeptLevel(const UndoStep& step)
{
    if (const Reach reach = ReachOf(step.path); reach != Reach::Act)
        return reach == Reach::Gone;
    if (remote) {
        if (client.RemoveDir(url, step.path, HandleUse::Kept) == kTransferOk)
            return true;
        if (client.CheckDir(url, step.path, HandleUse::Kept) == kTransferOk)
            Leave(step.path, "it holds files that were kept aside and that no record names");
        return true;
    }
    if (::rmdir((base + step.path).c_str()) == 0 || errno == ENOENT)
        return true;
    if (errno == ENOTEMPTY || errno == EEXIST) {
        Leave(step.path, "it holds files that were kept aside and that no record names");
        return true;
    }
    Fail(step.path, SystemErrorText(errno));
    return false;
}

bool CJournalPlayback::RemoveWorkFolder(const UndoStep& step)
{
    // The work folder's own line in its parent says whether it is a folder: a link in its
    // place is removed as itself, and what it points to is never entered.
    const Level level = Levels(step.path, true);
    if (level == Level::Missing)
        return true;
    if (level == Level::Unknown) {
        Fail(step.path, LevelText(1));
        return false;
    }
    if (level == Level::NotPlain) {
        if (Levels(step.path) != Level::Plain) {
            Fail(step.path, LevelText(2));
            return false;
        }
        const bool gone = remote ? client.DeleteFile(url, step.path, HandleUse::Kept) == kTransferOk
                                 : ::unlink((base + step.path).c_str()) == 0;
        if (!gone) {
            Fail(step.path, remote ? FromUtf8(client.GetLastReply()) : SystemErrorText(errno));
            return false;
        }
        Log("Removed the link at the work folder's name " + FromUtf8(step.path) + "\n");
        return true;
    }
    const std::string kept = step.path + "/" + kKeptFolderName;
    if (remote) {
        RemoveRemoteContent(client, url, step.path, 2, kKeptFolderName);
        // The kept folder goes only when empty: an original whose line was lost stays in it.
        const std::unordered_map<std::string, char>* entries = RemoteFolder(step.path);
        if (entries && entries->count(kKeptFolderName) && client.RemoveDir(url, kept, HandleUse::Kept) != kTransferOk &&
            client.CheckDir(url, kept, HandleUse::Kept) == kTransferOk) {
            Leave(step.path, "its kept folder holds files that no record names");
            return true;
        }
        if (client.RemoveDir(url, step.path, HandleUse::Kept) == kTransferOk || PathState(step.path) == 0)
            return true;
        Fail(step.path, FromUtf8(client.GetLastReply()));
        return false;
    }
    const std::string folder = base + step.path;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail(step.path, SystemErrorText(errno));
        return false;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != kKeptFolderName)
                names.push_back(name);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    for (const std::string& name : names) {
        std::error_code error;
        // remove_all removes a link as itself, never what it points to.
        std::filesystem::remove_all(folder + "/" + name, error);
        if (error) {
            Fail(step.path + "/" + name, FromUtf8(error.message()));
            return false;
        }
    }
    struct stat st{};
    if (::lstat((base + kept).c_str(), &st) == 0) {
        const bool gone = S_ISDIR(st.st_mode) ? ::rmdir((base + kept).c_str()) == 0 : ::unlink((base + kept).c_str()) == 0;
        if (!gone) {
            if (errno == ENOTEMPTY || errno == EEXIST) {
                Leave(step.path, "its kept folder holds files that no record names");
                return true;
            }
            Fail(kept, SystemErrorText(errno));
            return false;
        }
    }
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT)
        return true;
    Fail(step.path, SystemErrorText(errno));
    return false;
}
