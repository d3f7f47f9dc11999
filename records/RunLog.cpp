#include "records/RunLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

namespace {
// The registry's share of memory: an upload of some 25,000 files fits in it whole.
constexpr size_t kRegistryMemory = 2 * 1024 * 1024;
}  // namespace

CRunLog::CRunLog() : CRunLog(kRegistryMemory) {}

// Records take half, the index a quarter, names and folders the rest. A record that cannot be
// read back reads as no entry at all.
CRunLog::CRunLog(size_t registryMemory)
    : entries(registryMemory / 2), folders(registryMemory / 16), names(registryMemory * 3 / 16),
      keyIndex(registryMemory / 4)
{
}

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
    WriteRecords(&text, 1);
}

void CRunLog::WriteRecords(const std::string* texts, size_t count)
{
    std::lock_guard<std::mutex> guard(fileLock);
    if (!file)
        return;
    std::string records;
    for (size_t i = 0; i < count; ++i) {
        const std::string& text = texts[i];
        if (HasContent(text)) {
            const std::time_t now = clock ? clock() : std::time(nullptr);
            if (now != stampTime) {
                stamp = FormatStamp(now);
                stampTime = now;
            }
            records.reserve(records.size() + stamp.size() + text.size());
            records += stamp;
        }
        records += text;
    }
    // One write and a flush under the lock: records of different threads never interleave,
    // and a crash loses at most the records being written.
    if (!records.empty())
        fwrite(records.data(), 1, records.size(), file);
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
    stampTime = -1;
}

int CRunLog::AddItem(int targetType, int kind, const char* itemPath, const TargetSettings* settings, int size)
{
    return AddItem(targetType, kind, std::string(itemPath ? itemPath : ""), settings, size);
}

int CRunLog::AddItem(int targetType, int kind, const wxString& itemPath, const TargetSettings* settings, int size)
{
    return AddItem(targetType, kind, ToUtf8(itemPath), settings, size);
}

// The paths are kept as the bytes they name (ToUtf8 of FromBytes gives them back unchanged),
// so bytes are entered as they come, with no round trip through the GUI library's strings.
int CRunLog::AddItem(int targetType, int kind, const std::string& utf8, const TargetSettings* settings, int size)
{
    int index;
    {
        std::lock_guard<std::mutex> guard(itemLock);
        index = EnterItemLocked(targetType, kind, utf8, settings, size);
    }
    WriteBytes(utf8 + "\n");
    return index;
}

int CRunLog::EnterItemLocked(int targetType, int kind, const std::string& utf8, const TargetSettings* settings,
                             int size)
{
    const PathParts parts = SplitPath(utf8);
    StoredItem item;
    item.folder = folders.Intern(parts.folder);
    item.name = names.Append(parts.name.data(), parts.name.size());
    item.nameLength = static_cast<uint32_t>(parts.name.size());
    item.hashTag = HashTag(KeyHash(targetType, item.folder, parts.name));
    item.settings = InternSettings(settings);
    item.size = size;
    item.kind = static_cast<uint8_t>(kind);
    item.targetType = static_cast<uint8_t>(targetType);
    entries.Push(item);
    MakeNewestOfKey(entries.Size() - 1);
    return static_cast<int>(entries.Size() - 1);
}

int CRunLog::AddItems(int targetType, int kind, const std::vector<std::pair<std::string, int>>& pathsAndSizes,
                      const TargetSettings* settings)
{
    if (pathsAndSizes.empty())
        return -1;
    int first;
    std::vector<std::string> lines;
    lines.reserve(pathsAndSizes.size());
    {
        std::lock_guard<std::mutex> guard(itemLock);
        first = static_cast<int>(entries.Size());
        for (const auto& [utf8, size] : pathsAndSizes) {
            EnterItemLocked(targetType, kind, utf8, settings, size);
            lines.push_back(utf8 + "\n");
        }
    }
    WriteRecords(lines.data(), lines.size());
    return first;
}

void CRunLog::MarkItemDone(int index)
{
    std::lock_guard<std::mutex> guard(itemLock);
    if (index < 0 || static_cast<size_t>(index) >= entries.Size())
        return;
    StoredItem e = entries.Get(static_cast<size_t>(index));
    if (e.done || e.targetType == 0)
        return;
    e.done = 1;
    entries.Set(static_cast<size_t>(index), e);
    const int32_t newest = FindEntry(e.targetType, e.folder, NameOf(e));
    if (newest < 0)
        return;  // the index could not be read back
    StoredItem n = entries.Get(static_cast<size_t>(newest));
    ++n.keyDone;
    entries.Set(static_cast<size_t>(newest), n);
}

bool CRunLog::IsItemDone(int targetType, const wxString& itemPath) const
{
    const std::string utf8 = ToUtf8(itemPath);
    std::lock_guard<std::mutex> guard(itemLock);
    const int32_t newest = FindNewest(targetType, utf8);
    return newest >= 0 && entries.Get(static_cast<size_t>(newest)).keyDone > 0;
}

bool CRunLog::HasItem(int targetType, const std::string& itemPath) const
{
    std::lock_guard<std::mutex> guard(itemLock);
    return FindNewest(targetType, itemPath) >= 0;
}

bool CRunLog::IsItemDone(int targetType, const char* itemPath) const
{
    return IsItemDone(targetType, FromBytes(itemPath));
}

bool CRunLog::IsItemDone(int targetType, const std::string& itemPath) const
{
    return IsItemDone(targetType, FromBytes(itemPath));
}

void CRunLog::ClearItemDone(int targetType, const wxString& itemPath)
{
    std::lock_guard<std::mutex> guard(itemLock);
    const int32_t newest = FindNewest(targetType, ToUtf8(itemPath));
    if (newest < 0)
        return;
    for (int32_t i = newest; i >= 0 && static_cast<size_t>(i) < entries.Size();) {
        StoredItem e = entries.Get(static_cast<size_t>(i));
        if (e.targetType == 0)
            break;  // a record that could not be read back ends the chain
        e.done = 0;
        e.keyDone = 0;
        entries.Set(static_cast<size_t>(i), e);
        i = e.olderSameKey;
    }
}

CRunLog::PathParts CRunLog::SplitPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string_view(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

size_t CRunLog::KeyHash(int targetType, uint32_t folder, std::string_view name)
{
    size_t h = std::hash<std::string_view>()(name);
    h ^= (static_cast<size_t>(folder) * 0x9E3779B97F4A7C15ull) + static_cast<size_t>(targetType);
    return h * 0xff51afd7ed558ccdull;
}

std::string CRunLog::NameOf(const StoredItem& item) const
{
    std::string name(item.nameLength, '\0');
    names.Read(item.name, name.data(), name.size());
    return name;
}

bool CRunLog::HasKey(const StoredItem& item, int targetType, uint32_t folder, uint8_t tag,
                     std::string_view name) const
{
    if (item.targetType != targetType || item.folder != folder || item.hashTag != tag ||
        item.nameLength != name.size())
        return false;
    nameBuffer.resize(name.size());
    names.Read(item.name, nameBuffer.data(), nameBuffer.size());
    return std::string_view(nameBuffer) == name;
}

int32_t CRunLog::FindEntry(int targetType, uint32_t folder, std::string_view name) const
{
    const size_t hash = KeyHash(targetType, folder, name);
    const uint8_t tag = HashTag(hash);
    return keyIndex.Find(folder, hash, [&](int32_t i) {
        return static_cast<size_t>(i) < entries.Size() &&
               HasKey(entries.Get(static_cast<size_t>(i)), targetType, folder, tag, name);
    });
}

int32_t CRunLog::FindNewest(int targetType, std::string_view path) const
{
    const PathParts parts = SplitPath(path);
    const uint32_t folder = folders.Find(parts.folder);
    if (folder == CNameTable::kNone)
        return -1;
    return FindEntry(targetType, folder, parts.name);
}

uint32_t CRunLog::InternSettings(const TargetSettings* settings)
{
    const TargetSettings given = settings ? *settings : TargetSettings();
    // The callers enter the items of a pass with one target: the same shared record as the
    // entry before.
    if (!settingsTable.empty() && &settingsTable.back().Fields() == &given.Fields())
        return static_cast<uint32_t>(settingsTable.size() - 1);
    settingsTable.push_back(given);
    return static_cast<uint32_t>(settingsTable.size() - 1);
}

bool CRunLog::PathOf(const StoredItem& item, std::string& path) const
{
    if (!folders.Name(item.folder, path))
        return false;
    path += NameOf(item);
    return true;
}

bool CRunLog::EntryOf(const StoredItem& item, RunLogEntry& entry) const
{
    std::string path;
    if (!PathOf(item, path))
        return false;
    entry = RunLogEntry();
    entry.done = item.done;
    entry.kind = item.kind;
    entry.path = FromUtf8(path);
    entry.targetType = item.targetType;
    entry.size = item.size;
    entry.settings = settingsTable[item.settings];
    return true;
}

void CRunLog::RebuildIndexLocked()
{
    // Done counts are rebuilt from the entries' own flags.
    for (size_t i = 0; i < entries.Size(); ++i) {
        StoredItem e = entries.Get(i);
        e.olderSameKey = -1;
        e.keyDone = 0;
        entries.Set(i, e);
    }
    keyIndex.Clear();
    for (size_t i = 0; i < entries.Size(); ++i) {
        MakeNewestOfKey(i);
        StoredItem e = entries.Get(i);
        if (e.done) {
            ++e.keyDone;
            entries.Set(i, e);
        }
    }
}

void CRunLog::MakeNewestOfKey(size_t index)
{
    StoredItem e = entries.Get(index);
    if (e.targetType == 0)
        return;
    const std::string name = NameOf(e);
    const size_t hash = KeyHash(e.targetType, e.folder, name);
    const int32_t was = keyIndex.Put(
        e.folder, hash, static_cast<int32_t>(index),
        [&](int32_t i) {
            return static_cast<size_t>(i) < entries.Size() &&
                   HasKey(entries.Get(static_cast<size_t>(i)), e.targetType, e.folder, e.hashTag, name);
        },
        [&](int32_t i) {
            const StoredItem other = entries.Get(static_cast<size_t>(i));
            return KeyHash(other.targetType, other.folder, NameOf(other));
        });
    if (was >= 0 && static_cast<size_t>(was) < entries.Size()) {
        // The newest entry of a key carries the key's done count.
        StoredItem older = entries.Get(static_cast<size_t>(was));
        e.olderSameKey = was;
        e.keyDone = older.keyDone;
        older.keyDone = 0;
        entries.Set(static_cast<size_t>(was), older);
        entries.Set(index, e);
    }
}

void CRunLog::GetItems(int targetType, std::vector<RunLogEntry>* out) const
{
    if (!out)
        return;
    std::lock_guard<std::mutex> guard(itemLock);
    for (size_t i = 0; i < entries.Size(); ++i) {
        const StoredItem e = entries.Get(i);
        // An entry whose folder cannot be read back is passed over like a lost record: a rollback
        // must not take its name for a file at the top of the target.
        RunLogEntry entry;
        if (e.targetType == targetType && EntryOf(e, entry))
            out->push_back(std::move(entry));
    }
}

bool CRunLog::IsOtherTarget(int entryType, const TargetSettings& made, int targetType, const TargetSettings& current)
{
    if (entryType != targetType)
        return false;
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
    // Each distinct target is compared once, not once per entry.
    std::vector<char> other(settingsTable.size(), 0);
    for (size_t i = 0; i < settingsTable.size(); ++i)
        other[i] = IsOtherTarget(targetType, settingsTable[i], targetType, current) ? 1 : 0;
    for (size_t i = entries.Size(); i-- > 0;) {
        const StoredItem e = entries.Get(i);
        if (e.targetType == targetType && e.settings < other.size() && other[e.settings])
            out->push_back(static_cast<int>(i));
    }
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
    if (found.empty())
        return true;
    // The others keep their order; their folder and name bytes stay where they are.
    std::vector<char> drop(entries.Size(), 0);
    for (int index : found)
        drop[static_cast<size_t>(index)] = 1;
    size_t kept = 0;
    for (size_t i = 0; i < entries.Size(); ++i)
        if (!drop[i])
            entries.Set(kept++, entries.Get(i));
    entries.Truncate(kept);
    RebuildIndexLocked();
    return true;
}

size_t CRunLog::GetItemCount() const
{
    std::lock_guard<std::mutex> guard(itemLock);
    return entries.Size();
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
