#include "records/KeptFiles.h"

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/TargetJournal.h"

std::string CKeptFiles::Key(int targetType, const std::string& path)
{
    return std::to_string(targetType) + ':' + path;
}

std::string CKeptFiles::JournalPath(const KeptFile& entry, const std::string& path)
{
    if (entry.target.IsRemote())
        return path;
    std::string root = paths::ToForward(ToUtf8(entry.target.GetLocalFolder()));
    if (root.empty() || root.back() != '/')
        root += '/';
    const std::string whole = paths::ToForward(path);
    if (whole.size() <= root.size() || whole.compare(0, root.size(), root) != 0)
        return std::string();
    return whole.substr(root.size());
}

void CKeptFiles::SetJournal(CTargetJournal* targetJournal)
{
    std::lock_guard<std::mutex> hold(lock);
    journal = targetJournal;
}

bool CKeptFiles::AddFile(const KeptFile& file)
{
    std::lock_guard<std::mutex> hold(lock);
    if (journal) {
        const std::string path = JournalPath(file, file.path);
        const std::string kept = JournalPath(file, file.keptPath);
        if (path.empty() || kept.empty() || !journal->Append(JournalOp::Kept, path, kept))
            return false;
    }
    const std::string key = Key(file.targetType, file.path);
    const auto found = fileIndex.find(key);
    if (found != fileIndex.end() && !files[found->second].path.empty())
        return true;
    fileIndex[key] = files.size();
    files.push_back(file);
    moved.push_back(false);
    ++liveFiles;
    return true;
}

void CKeptFiles::Restore(const KeptFile& entry, bool folder)
{
    std::lock_guard<std::mutex> hold(lock);
    if (folder) {
        AddFolderLocked(entry, false);
        return;
    }
    const std::string key = Key(entry.targetType, entry.path);
    const auto found = fileIndex.find(key);
    if (found != fileIndex.end() && !files[found->second].path.empty())
        return;
    fileIndex[key] = files.size();
    files.push_back(entry);
    moved.push_back(false);
    ++liveFiles;
}

bool CKeptFiles::AddFolder(const KeptFile& folder, bool journalIt)
{
    std::lock_guard<std::mutex> hold(lock);
    return AddFolderLocked(folder, journalIt);
}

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

void CKeptFiles::NotKept(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = fileIndex.find(Key(targetType, path));
    if (found == fileIndex.end() || files[found->second].path.empty())
        return;
    KeptFile& entry = files[found->second];
    if (journal) {
        const std::string relative = JournalPath(entry, entry.path);
        if (!relative.empty())
            journal->Append(JournalOp::NotKept, relative);
    }
    entry.path.clear();
    fileIndex.erase(found);
    --liveFiles;
}

bool CKeptFiles::IsKept(int targetType, const std::string& path) const
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = fileIndex.find(Key(targetType, path));
    return found != fileIndex.end() && !files[found->second].path.empty();
}

bool CKeptFiles::IsMoved(int targetType, const std::string& path) const
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = fileIndex.find(Key(targetType, path));
    return found != fileIndex.end() && moved[found->second];
}

void CKeptFiles::MarkMoved(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = fileIndex.find(Key(targetType, path));
    if (found != fileIndex.end())
        moved[found->second] = true;
}

bool CKeptFiles::Find(int targetType, const std::string& path, KeptFile* out) const
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = fileIndex.find(Key(targetType, path));
    if (found == fileIndex.end() || files[found->second].path.empty())
        return false;
    *out = files[found->second];
    return true;
}

std::vector<KeptFile> CKeptFiles::GetFiles() const
{
    std::lock_guard<std::mutex> hold(lock);
    std::vector<KeptFile> out;
    out.reserve(liveFiles);
    for (const KeptFile& f : files)
        if (!f.path.empty())
            out.push_back(f);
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
    const auto found = fileIndex.find(Key(targetType, path));
    if (found == fileIndex.end() || files[found->second].path.empty())
        return;
    files[found->second].path.clear();
    fileIndex.erase(found);
    --liveFiles;
}

void CKeptFiles::ForgetFolder(int targetType, const std::string& keptPath)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto found = folderIndex.find(Key(targetType, keptPath));
    if (found == folderIndex.end())
        return;
    folders[found->second].keptPath.clear();
    folderIndex.erase(found);
}

bool CKeptFiles::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(lock);
    return liveFiles == 0 && folderIndex.empty();
}

void CKeptFiles::Clear()
{
    std::lock_guard<std::mutex> hold(lock);
    files.clear();
    moved.clear();
    fileIndex.clear();
    liveFiles = 0;
    folders.clear();
    folderIndex.clear();
    keptFolder.clear();
}

std::string CKeptFiles::GetKeptFolder() const
{
    std::lock_guard<std::mutex> hold(lock);
    return liveFiles == 0 ? std::string() : keptFolder;
}

void CKeptFiles::SetKeptFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    keptFolder = folder;
}
