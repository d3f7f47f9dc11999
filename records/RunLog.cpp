#include "records/RunLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>

#include "platform/ShellOpen.h"
#include "platform/Utf8.h"

namespace {

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool HasContent(const std::string& text)
{
    for (char c : text)
        if (!IsWhite(c))
            return true;
    return false;
}

// Other runs may log into the same folder, started in the same second (a double click), so a
// name is taken only when it is free: a log is never removed or written over. The wanted name
// first, then "<stem>_2<ext>", "<stem>_3<ext>" and so on.
constexpr int kLogNameTries = 1000;

std::string NumberedName(const std::string& wanted, int number)
{
    if (number <= 1)
        return wanted;
    const size_t slash = wanted.find_last_of('/');
    const size_t dot = wanted.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? wanted.substr(0, dot) : wanted;
    const std::string extension = hasExtension ? wanted.substr(dot) : std::string();
    return stem + "_" + std::to_string(number) + extension;
}

// What holds a name that could not be taken, for the log's first line.
const char* WhatHolds(const std::string& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return "something";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISLNK(st.st_mode))
        return "a link";
    return "another file";
}

// Creates the log file new: exclusively and never through a link, so nothing planted at the
// log's name is written through or removed, and readable by the user only, since the log names
// servers, users and folders. Opened for reading too: the run shows and sends its log through
// this file, whatever may take its name later. created is the name taken.
FILE* CreateLogFile(const std::string& wanted, std::string& created)
{
    for (int number = 1; number <= kLogNameTries; ++number) {
        const std::string name = NumberedName(wanted, number);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* f = ::fdopen(fd, "w+");
        if (!f) {
            ::close(fd);
            ::unlink(name.c_str());
            return nullptr;
        }
        created = name;
        return f;
    }
    return nullptr;
}

}  // namespace

CRunLog::CRunLog() = default;

CRunLog::~CRunLog()
{
    if (file)
        fclose(file);
}

bool CRunLog::Open(const char* newPath)
{
    std::lock_guard<std::mutex> guard(fileLock);
    if (file) {
        fclose(file);
        file = nullptr;
    }
    path.clear();
    if (!newPath || !*newPath)
        return false;
    std::string created;
    file = CreateLogFile(newPath, created);
    if (!file)
        return false;
    path = FromUtf8(created);
    if (created != newPath) {
        // Said in the log itself: it is what the user shows and sends.
        const std::string note = std::string("The log name ") + newPath + " is taken by " + WhatHolds(newPath) +
                                 "; this run logs to " + created + "\n";
        const std::string record = FormatStamp(clock ? clock() : std::time(nullptr)) + note;
        fwrite(record.data(), 1, record.size(), file);
        fflush(file);
    }
    return true;
}

bool CRunLog::Open(const wxString& newPath)
{
    return Open(ToUtf8(newPath).c_str());
}

std::string CRunLog::FormatStamp(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[1024];
    const size_t n = strftime(buffer, sizeof buffer, "[%Y/%m/%d %H:%M:%S] ", &local);
    return std::string(buffer, n);
}

void CRunLog::WriteBytes(const std::string& text)
{
    std::lock_guard<std::mutex> guard(fileLock);
    if (!file)
        return;
    std::string record;
    if (HasContent(text)) {
        const std::time_t now = clock ? clock() : std::time(nullptr);
        record = FormatStamp(now) + text;
    } else {
        record = text;
    }
    // One write and a flush under the lock: records of different threads never interleave,
    // and a crash loses at most the record being written.
    if (!record.empty())
        fwrite(record.data(), 1, record.size(), file);
    fflush(file);
}

void CRunLog::Write(const char* text)
{
    if (text)
        WriteBytes(std::string(text));
}

void CRunLog::Write(const std::string& text)
{
    WriteBytes(text);
}

void CRunLog::Write(const wxString& text)
{
    WriteBytes(ToUtf8(text));
}

void CRunLog::SetClock(Clock newClock)
{
    std::lock_guard<std::mutex> guard(fileLock);
    clock = std::move(newClock);
}

int CRunLog::AddItem(int targetType, int kind, const char* itemPath, const TargetSettings* settings, int size)
{
    return AddItem(targetType, kind, FromUtf8(itemPath), settings, size);
}

int CRunLog::AddItem(int targetType, int kind, const std::string& itemPath, const TargetSettings* settings, int size)
{
    return AddItem(targetType, kind, FromUtf8(itemPath), settings, size);
}

int CRunLog::AddItem(int targetType, int kind, const wxString& itemPath, const TargetSettings* settings, int size)
{
    RunLogEntry entry;
    entry.done = 0;
    entry.kind = kind;
    entry.path = itemPath;
    entry.targetType = targetType;
    entry.size = size;
    if (settings)
        entry.settings = *settings;
    int index;
    {
        std::lock_guard<std::mutex> guard(itemLock);
        entries.push_back(std::move(entry));
        index = static_cast<int>(entries.size() - 1);
        entriesByKey[ItemKey(targetType, itemPath)].push_back(entries.size() - 1);
    }
    Write(itemPath + "\n");
    return index;
}

void CRunLog::MarkItemDone(int index)
{
    std::lock_guard<std::mutex> guard(itemLock);
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return;
    RunLogEntry& e = entries[static_cast<size_t>(index)];
    if (!e.done)
        ++doneByKey[ItemKey(e.targetType, e.path)];
    e.done = 1;
}

bool CRunLog::IsItemDone(int targetType, const wxString& itemPath) const
{
    std::lock_guard<std::mutex> guard(itemLock);
    const auto found = doneByKey.find(ItemKey(targetType, itemPath));
    return found != doneByKey.end() && found->second > 0;
}

bool CRunLog::IsItemDone(int targetType, const char* itemPath) const
{
    return IsItemDone(targetType, FromUtf8(itemPath));
}

bool CRunLog::IsItemDone(int targetType, const std::string& itemPath) const
{
    return IsItemDone(targetType, FromUtf8(itemPath));
}

void CRunLog::ClearItemDone(int targetType, const wxString& itemPath)
{
    std::lock_guard<std::mutex> guard(itemLock);
    const std::string key = ItemKey(targetType, itemPath);
    const auto found = entriesByKey.find(key);
    if (found == entriesByKey.end())
        return;
    for (size_t i : found->second)
        entries[i].done = 0;
    doneByKey.erase(key);
}

std::string CRunLog::ItemKey(int targetType, const wxString& itemPath)
{
    return std::to_string(targetType) + '\n' + ToUtf8(itemPath);
}

void CRunLog::RebuildIndexLocked()
{
    entriesByKey.clear();
    doneByKey.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string key = ItemKey(entries[i].targetType, entries[i].path);
        entriesByKey[key].push_back(i);
        if (entries[i].done)
            ++doneByKey[key];
    }
}

void CRunLog::GetItems(int targetType, std::vector<RunLogEntry>* out) const
{
    if (!out)
        return;
    std::lock_guard<std::mutex> guard(itemLock);
    for (const RunLogEntry& e : entries)
        if (e.targetType == targetType)
            out->push_back(e);
}

bool CRunLog::IsOtherTarget(const RunLogEntry& e, int targetType, const TargetSettings& current)
{
    if (e.targetType != targetType)
        return false;
    const TargetSettings& made = e.settings;
    if (targetType == kRemote)
        return made.GetFTPFolder() != current.GetFTPFolder() || made.GetFTPHost() != current.GetFTPHost() ||
               made.GetFTPPassword() != current.GetFTPPassword() || made.GetFTPUser() != current.GetFTPUser() ||
               made.GetFTPPort() != current.GetFTPPort();
    if (targetType == kLocal)
        return made.GetLocalFolder() != current.GetLocalFolder();
    return false;
}

void CRunLog::FindLocked(int targetType, const TargetSettings& current, std::vector<int>* out) const
{
    for (size_t i = entries.size(); i-- > 0;)
        if (IsOtherTarget(entries[i], targetType, current))
            out->push_back(static_cast<int>(i));
}

void CRunLog::FindItemsForOtherTarget(int targetType, const TargetSettings* current, std::vector<int>* out) const
{
    if (!out)
        return;
    const TargetSettings target = current ? *current : TargetSettings();
    std::lock_guard<std::mutex> guard(itemLock);
    FindLocked(targetType, target, out);
}

bool CRunLog::HasItemsForOtherTarget(int targetType, const TargetSettings* current) const
{
    std::vector<int> found;
    FindItemsForOtherTarget(targetType, current, &found);
    return !found.empty();
}

bool CRunLog::RemoveItemsForOtherTarget(int targetType, const TargetSettings* current)
{
    const TargetSettings target = current ? *current : TargetSettings();
    std::lock_guard<std::mutex> guard(itemLock);
    std::vector<int> found;
    FindLocked(targetType, target, &found);
    // Newest first, so the indices still to erase stay valid.
    for (int index : found)
        entries.erase(entries.begin() + index);
    if (!found.empty())
        RebuildIndexLocked();
    return true;
}

size_t CRunLog::GetItemCount() const
{
    std::lock_guard<std::mutex> guard(itemLock);
    return entries.size();
}

bool CRunLog::ReadOwnFile(std::string& bytes) const
{
    std::lock_guard<std::mutex> guard(fileLock);
    if (!file)
        return false;
    fflush(file);
    // The run's own file, not whatever the path names now: another run may have taken the name.
    const int fd = fileno(file);
    char buffer[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

bool CRunLog::ReadAll(wxString* out) const
{
    if (out)
        out->clear();
    std::string bytes;
    if (!ReadOwnFile(bytes))
        return false;
    if (out)
        *out += FromUtf8(bytes);
    return true;
}

wxString CRunLog::GetPath() const
{
    std::lock_guard<std::mutex> guard(fileLock);
    return path;
}

bool CRunLog::View() const
{
    std::string bytes;
    if (!ReadOwnFile(bytes))
        return false;

    // The copy is created in one step, with a name nobody else can have picked and readable by
    // the owner only: the log may name servers and folders of this user.
    std::string name = ToUtf8(wxFileName::GetTempDir()) + "/run-log-XXXXXX.txt";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return false;
    fchmod(fd, S_IRUSR | S_IWUSR);
    FILE* copy = fdopen(fd, "wb");
    if (!copy) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), copy) == bytes.size();
    if (fclose(copy) != 0)
        ok = false;
    if (!ok) {
        unlink(name.c_str());
        return false;
    }
    // The copy is left for the viewer; it is not deleted afterwards.
    shell::Open(name);
    return true;
}
