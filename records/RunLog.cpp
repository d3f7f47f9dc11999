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

// Creates the log file new: exclusively and never through a link, so a link planted at the
// log's name cannot make the log overwrite what it points to, and readable by the user only,
// since the log names servers, users and folders. Whatever has the name already (the log of a
// run started in the same second, a link) is removed first, never written through.
FILE* CreateLogFile(const char* path)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (::lstat(path, &st) != 0 || S_ISDIR(st.st_mode) || ::unlink(path) != 0)
            return nullptr;
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "w");
    if (!f)
        ::close(fd);
    return f;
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
    file = CreateLogFile(newPath);
    if (!file)
        return false;
    path = FromUtf8(newPath);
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

bool CRunLog::ReadAll(wxString* out) const
{
    if (out)
        out->clear();
    const std::string where = ToUtf8(GetPath());
    if (where.empty())
        return false;
    FILE* in = fopen(where.c_str(), "rb");
    if (!in)
        return false;
    std::string bytes;
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.append(buffer, n);
    fclose(in);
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
    const std::string where = ToUtf8(GetPath());
    if (where.empty())
        return false;
    FILE* in = fopen(where.c_str(), "rb");
    if (!in)
        return false;

    // The copy is created in one step, with a name nobody else can have picked and readable by
    // the owner only: the log may name servers and folders of this user.
    std::string name = ToUtf8(wxFileName::GetTempDir()) + "/run-log-XXXXXX.txt";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        fclose(in);
        return false;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    FILE* copy = fdopen(fd, "wb");
    if (!copy) {
        close(fd);
        unlink(name.c_str());
        fclose(in);
        return false;
    }
    char buffer[1024];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        if (fwrite(buffer, 1, n, copy) != n) {
            ok = false;
            break;
        }
    fclose(in);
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
