/*
 * Keeps the list of kept files and folders, each with its own path, its kept path and its target,
 * under one mutex. Additions go to the journal first, when one is set, and to memory only once it
 * has taken them; Restore skips the journal. File records are compact: texts, prefixes and targets
 * lie in shared tables, and FileOf puts a whole entry together again. The indexes hold positions
 * in the record vectors, so a removed entry is marked dead or emptied in place and the others keep
 * their positions. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "records/KeptFiles.h"

#include <algorithm>
#include <cstring>

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/TargetJournal.h"

// The key of a folder in folderIndex; the type in front keeps equal paths of two types apart, as
// in "1:/data" and "2:/data".
std::string CKeptFiles::Key(int targetType, const std::string& path)
{
    return std::to_string(targetType) + ':' + path;
}

// A remote path is journalled as it stands, a local one relative to the target's folder: with
// "/opt/app", "/opt/app/data/x" gives "data/x". The result is empty for a local path that is the
// folder itself or lies outside it, and callers that add an entry refuse it then.
std::string CKeptFiles::JournalPath(const KeptFile& entry, const std::string& path)
{
    if (entry.target.IsRemote())
        return path;
    std::string root = paths::ToForward(ToUtf8(entry.target.GetLocalFolder()));
    // Without the closing "/", "/opt/app2/x" would pass as a path below "/opt/app".
    if (root.empty() || root.back() != '/')
        root += '/';
    const std::string whole = paths::ToForward(path);
    if (whole.size() <= root.size() || whole.compare(0, root.size(), root) != 0)
        return std::string();
    return whole.substr(root.size());
}

// Null turns journalling off: later additions and removals change memory only.
void CKeptFiles::SetJournal(CTargetJournal* targetJournal)
{
    std::lock_guard<std::mutex> hold(lock);
    journal = targetJournal;
}

// On false nothing has changed in memory, so no file counts as kept here that the journal did not
// take.
bool CKeptFiles::AddFile(const KeptFile& file)
{
    std::lock_guard<std::mutex> hold(lock);
    if (journal) {
        const std::string path = JournalPath(file, file.path);
        const std::string kept = JournalPath(file, file.keptPath);
        if (path.empty() || kept.empty() || !journal->Append(JournalOp::Kept, path, kept))
            return false;
    }
    AddFileLocked(file);
    return true;
}

bool CKeptFiles::AddFiles(const std::vector<KeptFile>& batch)
{
    std::lock_guard<std::mutex> hold(lock);
    if (journal) {
        std::vector<JournalEntry> lines;
        lines.reserve(batch.size());
        for (const KeptFile& file : batch) {
            // The whole batch is checked before a line is written: one path that has no journal
            // form refuses all of it, with nothing journalled.
            JournalEntry line{JournalOp::Kept, JournalPath(file, file.path), JournalPath(file, file.keptPath)};
            if (line.path.empty() || line.keptPath.empty())
                return false;
            lines.push_back(std::move(line));
        }
        if (!journal->Append(lines))
            return false;
    }
    for (const KeptFile& file : batch)
        AddFileLocked(file);
    return true;
}

// Puts an entry back without a journal line: the folder branch passes false for it, and
// AddFileLocked does not write to the journal itself.
void CKeptFiles::Restore(const KeptFile& entry, bool folder)
{
    std::lock_guard<std::mutex> hold(lock);
    if (folder) {
        AddFolderLocked(entry, false);
        return;
    }
    AddFileLocked(entry);
}

namespace {

// CRunLog::kRemote and kLocal have an index each; any other type shares the first.
size_t TypeSlot(int targetType)
{
    return targetType == 1 || targetType == 2 ? static_cast<size_t>(targetType) : 0;
}

}  // namespace

const char* CKeptFiles::StoreText(std::string_view a, std::string_view b) { return texts.Store(a, b); }

// The first entry of a path wins; a later one for the same type and path is dropped.
void CKeptFiles::AddFileLocked(const KeptFile& file)
{
    if (FindLocked(file.targetType, file.path))
        return;
    FileRecord record;
    record.targetType = static_cast<uint8_t>(file.targetType);
    record.pathLength = static_cast<uint32_t>(file.path.size());
    record.live = true;
    // "<prefix>" + path, the prefix shared by the files of a run: kept once.
    std::string_view whole;
    // For the path "data/x" kept as "old/data/x" only the prefix "old/" is stored, and the record
    // refers to it. A kept path that does not end in the path is stored whole.
    if (file.keptPath.size() > file.path.size() &&
        file.keptPath.compare(file.keptPath.size() - file.path.size(), file.path.size(), file.path) == 0) {
        const std::string prefix = file.keptPath.substr(0, file.keptPath.size() - file.path.size());
        size_t at = keptPrefixes.size();
        // Only the last four prefixes are compared, which bounds the work per file; an older one
        // that comes back is merely stored a second time.
        for (size_t i = keptPrefixes.size(); i-- > 0 && keptPrefixes.size() - i <= 4;)
            if (keptPrefixes[i] == prefix) {
                at = i;
                break;
            }
        if (at == keptPrefixes.size())
            keptPrefixes.push_back(prefix);
        // Stored one higher than its position, so that 0 can mean "no prefix".
        record.keptPrefix = static_cast<uint32_t>(at + 1);
    } else {
        whole = file.keptPath;
        record.keptLength = static_cast<uint32_t>(whole.size());
    }
    // The two texts lie end to end: FileOf reads the kept path from pathLength bytes after the
    // start.
    record.text = StoreText(file.path, whole);
    size_t target = targets.size();
    // Targets are compared by the address of their fields, not by content: copies that share one
    // fields object share a slot, and again only the last four are looked at.
    for (size_t i = targets.size(); i-- > 0 && targets.size() - i <= 4;)
        if (&targets[i].Fields() == &file.target.Fields()) {
            target = i;
            break;
        }
    if (target == targets.size())
        targets.push_back(file.target);
    record.target = static_cast<uint32_t>(target);
    files.push_back(record);
    // A position and not a pointer, because the vector may move its records as it grows.
    fileIndex[TypeSlot(file.targetType)].emplace(PathOf(files.back()), static_cast<uint32_t>(files.size() - 1));
    ++liveFiles;
}

KeptFile CKeptFiles::FileOf(const FileRecord& record) const
{
    KeptFile file;
    file.targetType = record.targetType;
    file.path.assign(record.text, record.pathLength);
    if (record.keptPrefix != 0)
        file.keptPath = keptPrefixes[record.keptPrefix - 1] + file.path;
    else
        file.keptPath.assign(record.text + record.pathLength, record.keptLength);
    file.target = targets[record.target];
    return file;
}

const CKeptFiles::FileRecord* CKeptFiles::FindLocked(int targetType, std::string_view path) const
{
    const auto& index = fileIndex[TypeSlot(targetType)];
    const auto found = index.find(path);
    if (found == index.end())
        return nullptr;
    const FileRecord& record = files[found->second];
    // Slot 0 serves every type other than 1 and 2, so a path found there may belong to another
    // type.
    return record.live && record.targetType == static_cast<uint8_t>(targetType) ? &record : nullptr;
}

CKeptFiles::FileRecord* CKeptFiles::FindLocked(int targetType, std::string_view path)
{
    // The cast only takes off the const that calling the other overload added; this object is not
    // const here.
    return const_cast<FileRecord*>(static_cast<const CKeptFiles*>(this)->FindLocked(targetType, path));
}

bool CKeptFiles::AddFolder(const KeptFile& folder, bool journalIt)
{
    std::lock_guard<std::mutex> hold(lock);
    return AddFolderLocked(folder, journalIt);
}

// Folders are keyed by their kept path, where files are keyed by their path. One already known
// gives true without a second journal line; false means the journal did not take it and nothing
// changed.
bool CKeptFiles::AddFolderLocked(const KeptFile& folder, bool journalIt)
{
    const std::string key = Key(folder.targetType, folder.keptPath);
    const auto found = folderIndex.find(key);
    if (found != folderIndex.end() && !folders[found->second].keptPath.empty())
        return true;
    if (journalIt && journal) {
        const std::string level = JournalPath(folder, folder.keptPath);
        if (level.empty() || !journal->Append(JournalOp::KeptLevel, level))
            return false;
    }
    folderIndex[key] = folders.size();
    folders.push_back(folder);
    return true;
}

// Takes a file off the list and journals that it is no longer kept; ForgetFile does the same
// without the journal line. An unknown path changes nothing.
void CKeptFiles::NotKept(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    FileRecord* entry = FindLocked(targetType, path);
    if (!entry)
        return;
    if (journal) {
        // Rebuilt whole, because JournalPath needs the entry's target to make the path relative.
        const KeptFile file = FileOf(*entry);
        const std::string relative = JournalPath(file, file.path);
        if (!relative.empty())
            journal->Append(JournalOp::NotKept, relative);
    }
    fileIndex[TypeSlot(targetType)].erase(PathOf(*entry));
    // The record stays in its place, since erasing it would shift every later position that
    // fileIndex holds.
    entry->live = false;
    --liveFiles;
}

bool CKeptFiles::IsKept(int targetType, const std::string& path) const
{
    std::lock_guard<std::mutex> hold(lock);
    return FindLocked(targetType, path) != nullptr;
}

bool CKeptFiles::IsMoved(int targetType, const std::string& path) const
{
    std::lock_guard<std::mutex> hold(lock);
    const FileRecord* entry = FindLocked(targetType, path);
    return entry && entry->moved;
}

// Held in memory only, with no journal line; a path that is not kept is ignored.
void CKeptFiles::MarkMoved(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    if (FileRecord* entry = FindLocked(targetType, path))
        entry->moved = true;
}

// When it returns false, out is left untouched.
bool CKeptFiles::Find(int targetType, const std::string& path, KeptFile* out) const
{
    std::lock_guard<std::mutex> hold(lock);
    const FileRecord* entry = FindLocked(targetType, path);
    if (!entry)
        return false;
    *out = FileOf(*entry);
    return true;
}

// Copies of the live entries in the order they were added, so the caller can go through them
// without the lock.
std::vector<KeptFile> CKeptFiles::GetFiles() const
{
    std::lock_guard<std::mutex> hold(lock);
    std::vector<KeptFile> out;
    out.reserve(liveFiles);
    for (const FileRecord& f : files)
        if (f.live)
            out.push_back(FileOf(f));
    return out;
}

std::vector<KeptFile> CKeptFiles::GetFolders() const
{
    std::lock_guard<std::mutex> hold(lock);
    std::vector<KeptFile> out;
    for (const KeptFile& f : folders)
        if (!f.keptPath.empty())
            out.push_back(f);
    return out;
}

size_t CKeptFiles::GetFileCount() const
{
    std::lock_guard<std::mutex> hold(lock);
    return liveFiles;
}

void CKeptFiles::ForgetFile(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    FileRecord* entry = FindLocked(targetType, path);
    if (!entry)
        return;
    fileIndex[TypeSlot(targetType)].erase(PathOf(*entry));
    entry->live = false;
    --liveFiles;
}

void CKeptFiles::ForgetFolder(int targetType, const std::string& keptPath)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = folderIndex.find(Key(targetType, keptPath));
    if (found == folderIndex.end())
        return;
    // An empty kept path marks the slot as forgotten, and GetFolders passes over it; the slot
    // stays so that the other positions in folderIndex remain right.
    folders[found->second].keptPath.clear();
    folderIndex.erase(found);
}

bool CKeptFiles::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(lock);
    // Asks folderIndex and not folders, which still holds the emptied slots of forgotten folders.
    return liveFiles == 0 && folderIndex.empty();
}

// The records point into texts, so both are emptied under the same lock. The journal stays set and
// gets no line about this.
void CKeptFiles::Clear()
{
    std::lock_guard<std::mutex> hold(lock);
    files.clear();
    for (auto& index : fileIndex)
        index.clear();
    keptPrefixes.clear();
    targets.clear();
    texts.Clear();
    liveFiles = 0;
    folders.clear();
    folderIndex.clear();
    keptFolder.clear();
}

std::string CKeptFiles::GetKeptFolder() const
{
    std::lock_guard<std::mutex> hold(lock);
    // While no file is live the folder reads as empty, but the stored name stays and shows again
    // once a file is added.
    return liveFiles == 0 ? std::string() : keptFolder;
}

void CKeptFiles::SetKeptFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    keptFolder = folder;
}
