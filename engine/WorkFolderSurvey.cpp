#include "engine/WorkFolderSurvey.h"

#include "engine/TaskEngine.h"
#include "engine/TaskHelpers.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/WorkFolderRecords.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferResult.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A kept folder mirrors the user's tree; deeper than this, or with more entries than this, it
// is taken to hold files without being walked further (the answer that keeps it named).
constexpr int kKeptDepth = 24;
constexpr int kLocalEntries = 20000;
constexpr int kListSeconds = 20;

// The entries of an open local folder as (name, is a real folder) pairs; a link is never a
// folder here. Closes fd.
std::vector<std::pair<std::string, bool>> LocalEntries(int fd, int& budget)
{
    std::vector<std::pair<std::string, bool>> out;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (--budget < 0)
            break;
        struct stat st{};
        const bool folder = ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        out.emplace_back(name, folder);
    }
    ::closedir(dir);
    return out;
}

int OpenFolderAt(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool LocalHoldsFile(int fd, int depth, int& budget)
{
    const int own = ::dup(fd);
    if (own < 0)
        return true;
    for (const auto& [name, folder] : LocalEntries(own, budget)) {
        if (!folder || depth <= 0)
            return true;
        const int child = OpenFolderAt(fd, name);
        if (child < 0)
            return true;  // a folder that cannot be looked into may hold anything
        const bool holds = LocalHoldsFile(child, depth - 1, budget);
        ::close(child);
        if (holds)
            return true;
    }
    return budget < 0;
}

wxString Shown(const std::string& name) { return FromUtf8(name); }

// Outside a work folder only the helper files the run registered there count, never what else
// the folder holds.
bool IsRegisteredHelper(const LeftFolderPlace& place, const std::string& name, bool folder)
{
    return !folder && std::find(place.names.begin(), place.names.end(), Shown(name)) != place.names.end();
}

}  // namespace

WorkFolderContents CWorkFolderSurvey::Look(const LeftFolderPlace& place)
{
    return place.target.IsRemote() ? LookRemote(place) : LookLocal(place);
}

std::vector<WorkFolderContents> CWorkFolderSurvey::LookAll(const std::vector<LeftFolderPlace>& places)
{
    std::vector<WorkFolderContents> out;
    for (const LeftFolderPlace& place : places) {
        WorkFolderContents contents = Look(place);
        if (!contents.Empty())
            out.push_back(std::move(contents));
    }
    return out;
}

WorkFolderContents CWorkFolderSurvey::LookLocal(const LeftFolderPlace& place)
{
    WorkFolderContents c;
    c.name = CWorkFolderRecords::DisplayName(place.target, place.path);
    const std::string base = paths::ToForward(ToUtf8(place.target.GetLocalFolder()));
    const std::string relative = ToUtf8(place.path);
    if (base.empty() || !paths::IsSafeRelativePath(relative))
        return c;
    // Every level is opened as a real folder below the one before: a link planted on the way
    // is never followed, and the folder then cannot be seen.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        c.seen = errno == ENOENT;
        return c;
    }
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t slash = relative.find('/', start);
        const std::string level = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? relative.size() + 1 : slash + 1;
        if (level.empty())
            continue;
        const int next = OpenFolderAt(fd, level);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            c.seen = error == ENOENT;  // not there: nothing left in it
            return c;
        }
        fd = next;
    }
    c.seen = true;
    int budget = kLocalEntries;
    const int listed = ::dup(fd);
    const auto entries = listed >= 0 ? LocalEntries(listed, budget) : std::vector<std::pair<std::string, bool>>();
    for (const auto& [name, folder] : entries) {
        if (!place.workFolder) {
            if (IsRegisteredHelper(place, name, folder))
                c.helpers.push_back(Shown(name));
            continue;
        }
        if (!folder) {
            c.helpers.push_back(Shown(name));
            continue;
        }
        const int child = OpenFolderAt(fd, name);
        if (child < 0) {
            c.keptFiles = c.keptFiles || name == "kept";
            continue;
        }
        if (name == "kept") {
            c.keptFiles = c.keptFiles || LocalHoldsFile(child, kKeptDepth, budget);
        } else {
            // "tmp" and the mode test folder: the helpers put their files directly in them.
            for (const auto& [inner, innerFolder] : LocalEntries(::dup(child), budget))
                if (!innerFolder)
                    c.helpers.push_back(Shown(name + "/" + inner));
        }
        ::close(child);
    }
    ::close(fd);
    std::sort(c.helpers.begin(), c.helpers.end());
    return c;
}

int CWorkFolderSurvey::ListRemote(const std::string& url, const std::string& folder,
                                  std::vector<std::pair<std::string, bool>>& entries)
{
    entries.clear();
    if (--listingsLeft < 0)
        return -1;
    const std::string address = url + folder + "/";
    std::string listing;
    if (client.ListWithDotFiles(address, listing, kListSeconds, HandleUse::Kept) != kTransferOk) {
        const int response = client.GetResponseCode();
        return response >= 500 && response <= 599 ? 0 : -1;
    }
    ForEachListLine(listing, [&](const FTPListLine& line) {
        const std::string name(line.name, static_cast<size_t>(line.nameLength));
        if (name == "." || name == ".." || !paths::IsSafeComponent(name))
            return;
        entries.emplace_back(name, line.mayBeFolder && line.typeCharacter != 'l');
    });
    return 1;
}

bool CWorkFolderSurvey::RemoteHoldsFile(const std::string& url, const std::string& folder, int depth)
{
    std::vector<std::pair<std::string, bool>> entries;
    if (ListRemote(url, folder, entries) < 0)
        return true;  // cannot be seen to be empty
    for (const auto& [name, isFolder] : entries)
        if (!isFolder || depth <= 0 || RemoteHoldsFile(url, folder + "/" + name, depth - 1))
            return true;
    return false;
}

WorkFolderContents CWorkFolderSurvey::LookRemote(const LeftFolderPlace& place)
{
    WorkFolderContents c;
    c.name = CWorkFolderRecords::DisplayName(place.target, place.path);
    const std::string relative = ToUtf8(place.path);
    if (!paths::IsSafeRelativePath(relative))
        return c;
    const std::string url = TargetFolderURL(place.target);
    // A server that did not answer for one folder is not waited on again for the next.
    for (const TargetSettings& gone : unreachable)
        if (CWorkFolderRecords::SamePlace(gone, place.target))
            return c;
    std::vector<std::pair<std::string, bool>> entries;
    const int listed = ListRemote(url, relative, entries);
    if (listed < 0) {
        if (client.GetResponseCode() < 400)
            unreachable.push_back(place.target);
        return c;
    }
    c.seen = true;
    for (const auto& [name, folder] : entries) {
        if (!place.workFolder) {
            if (IsRegisteredHelper(place, name, folder))
                c.helpers.push_back(Shown(name));
            continue;
        }
        if (!folder) {
            c.helpers.push_back(Shown(name));
        } else if (name == "kept") {
            c.keptFiles = c.keptFiles || RemoteHoldsFile(url, relative + "/kept", kKeptDepth);
        } else {
            std::vector<std::pair<std::string, bool>> inner;
            if (ListRemote(url, relative + "/" + name, inner) < 0) {
                c.helpers.push_back(Shown(name + "/"));  // may hold helpers: named as the folder
                continue;
            }
            for (const auto& [innerName, innerFolder] : inner)
                if (!innerFolder)
                    c.helpers.push_back(Shown(name + "/" + innerName));
        }
    }
    std::sort(c.helpers.begin(), c.helpers.end());
    return c;
}

void SurveyLeftWorkFolders(CTaskEngine& engine, CTransferClient& client)
{
    CWorkFolderSurvey survey(client);
    engine.SetWorkFolderSurvey(survey.LookAll(engine.GetLeftFolderPlaces()));
}
