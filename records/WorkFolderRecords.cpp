#include "records/WorkFolderRecords.h"

#include <mutex>
#include <wx/fileconf.h>
#include <wx/log.h>

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"

namespace {

// One lock for every writer of the records in this process: a read, change and write of the
// file from two task threads at once would lose one of the changes.
std::mutex& FileLock()
{
    static std::mutex lock;
    return lock;
}

const char kWorkFolderPrefix[] = "twk-work-dir-";

}  // namespace

const char* const CWorkFolderRecords::kGroupName = "work-folders";

CWorkFolderRecords::CWorkFolderRecords(const CPackage* package) : root(CProductSettings::RootPathOf(package)) {}

CWorkFolderRecords::~CWorkFolderRecords() = default;

wxString CWorkFolderRecords::GroupPath() const { return root + "/" + kGroupName; }

wxString CWorkFolderRecords::RecordName(const TargetSettings& target, const wxString& path)
{
    // The same place and path always give the same name, so a record is never made twice.
    wxString text;
    if (target.IsRemote())
        text = wxString::Format("ftp://%s@%s:%i/%s\n", target.GetFTPUser(), target.GetFTPHost(),
                                static_cast<int>(target.GetFTPPort()), target.GetFTPFolder());
    else
        text = "local:" + target.GetLocalFolder() + "\n";
    const std::string bytes = ToUtf8(text + path);
    unsigned char digest[16];
    TargetDigest(bytes.data(), bytes.size(), digest);
    return DigestToHex(digest);
}

bool CWorkFolderRecords::Add(const TargetSettings& target, const wxString& path)
{
    std::lock_guard<std::mutex> guard(FileLock());
    wxLogNull quiet;
    auto config = CProductSettings::OpenSettingsFile();
    config->SetPath(GroupPath() + "/" + RecordName(target, path));
    config->Write("install_type", wxString(target.IsRemote() ? "remote" : "local"));
    if (target.IsRemote()) {
        config->Write("ftp_host", target.GetFTPHost());
        config->Write("ftp_port", static_cast<long>(target.GetFTPPort()));
        config->Write("ftp_user", target.GetFTPUser());
        config->Write("ftp_dir", target.GetFTPFolder());
    } else {
        config->Write("local_dir", target.GetLocalFolder());
    }
    config->Write("path", path);
    ++fileWrites;
    return config->Flush();
}

bool CWorkFolderRecords::Remove(const TargetSettings& target, const wxString& path)
{
    return Remove(std::vector<WorkFolderRecord>{{target, path, wxString()}});
}

bool CWorkFolderRecords::Remove(const std::vector<WorkFolderRecord>& records)
{
    if (records.empty())
        return true;
    std::lock_guard<std::mutex> guard(FileLock());
    wxLogNull quiet;
    auto config = CProductSettings::OpenSettingsFile();
    bool changed = false;
    for (const WorkFolderRecord& record : records) {
        // The group it was read from, so a record filed under another name (an edited file)
        // is forgotten all the same.
        const wxString name = record.group.empty() || record.group.find('/') != wxString::npos
                                  ? RecordName(record.target, record.path)
                                  : record.group;
        const wxString group = GroupPath() + "/" + name;
        if (config->HasGroup(group)) {
            config->DeleteGroup(group);
            changed = true;
        }
    }
    if (!changed)
        return true;
    // The last record gone, the records' group goes too.
    if (config->HasGroup(GroupPath())) {
        config->SetPath(GroupPath());
        const bool empty = config->GetNumberOfGroups(false) == 0 && config->GetNumberOfEntries(false) == 0;
        config->SetPath("/");
        if (empty)
            config->DeleteGroup(GroupPath());
    }
    ++fileWrites;
    return config->Flush();
}

std::vector<WorkFolderRecord> CWorkFolderRecords::Read() const
{
    std::lock_guard<std::mutex> guard(FileLock());
    wxLogNull quiet;
    auto config = CProductSettings::OpenSettingsFile();
    std::vector<WorkFolderRecord> out;
    if (!config->HasGroup(GroupPath()))
        return out;
    config->SetPath(GroupPath());
    std::vector<wxString> names;
    wxString name;
    long cookie = 0;
    for (bool more = config->GetFirstGroup(name, cookie); more; more = config->GetNextGroup(name, cookie))
        names.push_back(name);
    for (const wxString& group : names) {
        config->SetPath(GroupPath() + "/" + group);
        TargetSnapshot fields;
        TargetSettings::ReadPlace(*config, fields);
        out.push_back({TargetSettings(fields), config->Read("path", wxString()), group});
    }
    return out;
}

bool CWorkFolderRecords::SamePlace(const TargetSettings& a, const TargetSettings& b)
{
    if (a.IsRemote() != b.IsRemote())
        return false;
    if (!a.IsRemote())
        return a.GetLocalFolder() == b.GetLocalFolder();
    return a.GetFTPHost() == b.GetFTPHost() && a.GetFTPPort() == b.GetFTPPort() && a.GetFTPUser() == b.GetFTPUser() &&
           a.GetFTPFolder() == b.GetFTPFolder();
}

bool CWorkFolderRecords::IsWorkFolderPath(const wxString& path)
{
    // A run makes its work folder in the package folder, or in the target's folder when it has
    // no package folder: one level or two, nothing else.
    const std::string bytes = ToUtf8(path);
    if (bytes.empty() || !paths::IsSafeRelativePath(bytes) || bytes.find('\\') != std::string::npos)
        return false;
    const size_t slash = bytes.find('/');
    if (slash != std::string::npos &&
        (bytes.find('/', slash + 1) != std::string::npos || !paths::IsSafeComponent(bytes.substr(0, slash))))
        return false;
    const std::string last = paths::BaseName(bytes);
    const size_t prefix = sizeof kWorkFolderPrefix - 1;
    if (last.size() <= prefix || last.compare(0, prefix, kWorkFolderPrefix) != 0)
        return false;
    for (size_t i = prefix; i < last.size(); ++i)
        if (last[i] < '0' || last[i] > '9')
            return false;
    return true;
}

bool CWorkFolderRecords::IsWorkFolderOf(const wxString& path, const wxString& packageFolder)
{
    const std::string bytes = ToUtf8(path);
    const std::string folder = ToUtf8(packageFolder);
    if (!folder.empty() && (!paths::IsSafeRelativePath(folder) || paths::IsAbsolute(folder) ||
                            folder.find('\\') != std::string::npos || folder.find("//") != std::string::npos ||
                            folder.front() == '/' || folder.back() == '/'))
        return false;
    const std::string parent = folder.empty() ? std::string() : folder + "/";
    if (bytes.size() <= parent.size() || bytes.compare(0, parent.size(), parent) != 0)
        return false;
    const std::string last = bytes.substr(parent.size());
    const size_t prefix = sizeof kWorkFolderPrefix - 1;
    if (last.size() <= prefix || last.compare(0, prefix, kWorkFolderPrefix) != 0)
        return false;
    for (size_t i = prefix; i < last.size(); ++i)
        if (last[i] < '0' || last[i] > '9')
            return false;
    // Every component of the package folder is one a run may have made ("." and ".." are not).
    for (size_t start = 0; start < folder.size();) {
        const size_t cut = folder.find('/', start);
        const std::string component = folder.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!paths::IsSafeComponent(component))
            return false;
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    return true;
}

wxString CWorkFolderRecords::DisplayName(const TargetSettings& target, const wxString& path)
{
    if (!target.IsRemote())
        return FromUtf8(paths::Join(ToUtf8(target.GetLocalFolder()), ToUtf8(path)));
    wxString url = target.GetFTPDisplayURL();
    if (!url.EndsWith("/"))
        url += "/";
    return url + path;
}
