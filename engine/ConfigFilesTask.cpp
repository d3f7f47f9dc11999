// Tasks 8 and 9 read and write the installed application's configuration files where it was
// installed (over FTP, or in the local folder) for the configuration tool (task 9 then runs the
// post-install script, engine/PostInstallTask.cpp).
//
// The package's list of configuration files keeps, per file, the bytes last read or written;
// the tool edits texts made from them (FromUtf8) and hands the edited texts back. A file that
// is not valid UTF-8 was shown one character per byte, and goes back in that same form, so an
// unchanged file is written byte for byte and an edited one keeps its encoding.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/intl.h>

#include "engine/ConfigFilesTask.h"
#include "engine/TaskHelpers.h"
#include "engine/ServiceHosts.h"
#include "engine/TaskEngine.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"
#include "records/TargetSettings.h"
#include "transfer/TransferClient.h"

namespace {

constexpr size_t kReadPiece = 8192;

std::string UpToZero(const std::string& bytes)
{
    const size_t zero = bytes.find('\0');
    return zero == std::string::npos ? bytes : bytes.substr(0, zero);
}

// The configuration file's path below the install folder: the package folder prefix and the
// listed name, "\\" read as "/". False for a name that would leave the install folder.
bool ConfigPath(const std::string& prefix, const std::string& name, std::string& path)
{
    const std::string listed = paths::ToForward(name);
    path = prefix + listed;
    return !paths::IsAbsolute(listed) && paths::IsSafeRelativePath(path);
}

// The transfer's own message for a result, else the transfer library's text.
wxString TransferErrorText(const CTransferClient& client, int result)
{
    const wxString text = GetTransferErrorText(result);
    return text.empty() ? FromUtf8(client.GetResultText()) : text;
}

bool IsUtf8Form(const std::string& bytes) { return bytes.empty() || ToUtf8(FromUtf8(bytes)) == bytes; }

// The bytes to write for an edited text, given the bytes that were read for it.
std::string ConfigBytes(const wxString& text, const std::string& previous)
{
    if (FromUtf8(previous) == text)
        return previous;
    if (!IsUtf8Form(previous)) {
        std::string out;
        out.reserve(text.length());
        bool fits = true;
        for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
            const wxUint32 c = static_cast<wxUint32>((*it).GetValue());
            if (c > 0xFF) {
                fits = false;
                break;
            }
            out += static_cast<char>(c);
        }
        if (fits)
            return out;
    }
    return ToUtf8(text);
}

bool WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool KeepOwner(int fd, const struct stat& st) { return ::fchown(fd, st.st_uid, st.st_gid) == 0; }

// Replaces the file's contents as one step: the new bytes go into a fresh file beside it, which
// takes the old file's permissions and is then renamed over it, so a write that fails half-way
// leaves the old configuration in place. A link is followed to the file it names.
// 0 on success; -1 when the file cannot be opened for writing; otherwise the errno of the write.
int ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string target = path;
    struct stat st{};
    bool existed = ::lstat(path.c_str(), &st) == 0;
    if (existed && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return -1;
        target = resolved;
        std::free(resolved);
        existed = ::stat(target.c_str(), &st) == 0;
    }
    if (existed && !S_ISREG(st.st_mode))
        return -1;
    std::string temp = target + ".twk-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    temp = name.data();
    const mode_t mode = existed ? (st.st_mode & 07777) : 0644;
    // The owner too, where we may; otherwise the file belongs to the user running the installer.
    if (existed)
        KeepOwner(fd, st);
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return error != 0 ? error : EIO;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return error != 0 ? error : EIO;
    }
    return 0;
}

}  // namespace

bool CConfigFilesTask::CheckedConfigPath(const std::string& prefix, const std::string& name, int messageCode,
                                         std::string& path)
{
    if (ConfigPath(prefix, name, path))
        return true;
    const wxString text = _("The configuration file name is not valid:\n") + FromUtf8(name);
    Log(text + "\n");
    ReportMessage(messageCode, text);
    return false;
}

bool CConfigFilesTask::RetrieveConfigFiles()
{
    if (!package)
        return true;
    const std::vector<PackageFile> files = package->configFiles;
    if (files.empty())
        return true;
    const TargetSettings target = ctx.Target();
    const bool remote = engine->IsRemoteInstall();
    const wxString packageFolder = engine->GetPackageFolder();
    const std::string prefix = PackagePrefix(packageFolder);

    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].name.empty())
            continue;
        std::string path;
        if (!CheckedConfigPath(prefix, files[i].name, msgcode::kRetrieveConfigFailed, path))
            return false;
        std::string content;
        if (remote) {
            CTransferClient client;
            client.Open();
            const std::string folderURL = TargetFolderURL(target);
            std::string data;
            const int result = client.Download(folderURL + path, nullptr, data, HandleUse::Kept);
            if (result == kTransferPasswordIncorrect) {
                Log("Retrieving configuration files: FTP login refused.\n");
                ReportMessage(msgcode::kPasswordForRetrieve, wxString());
                client.Close();
                return false;
            }
            if (result != kTransferOk) {
                const wxString remembered = _("An error occured while retrieving the configuration files:\n") +
                                            TransferErrorText(client, result);
                Log("Error retrieving configuration file " + FromUtf8(path) + ": " + TransferErrorText(client, result) +
                    "\n");
                // Which of the three is wrong: the connection, the package folder, or the file.
                wxString text;
                const int rootResult = client.CheckDir(folderURL, "/", HandleUse::Kept);
                if (rootResult != kTransferOk)
                    text = _("An error occured while connecting to the FTP server:\n") +
                           TransferErrorText(client, rootResult);
                else if (!packageFolder.empty() &&
                         client.CheckDir(folderURL, ToUtf8(packageFolder), HandleUse::Kept) != kTransferOk)
                    text = wxString::Format(_("The package folder '%s'\ncould not be found on the FTP server.\n\nIt "
                                              "may be necessary to reinstall the application."),
                                            packageFolder);
                else
                    text = remembered;
                ReportMessage(msgcode::kRetrieveConfigFailed, text);
                client.Close();
                return false;
            }
            content = UpToZero(data);
            client.Close();
        } else {
            const std::string file = paths::Join(paths::ToForward(ToUtf8(target.GetLocalFolder())), path);
            struct stat st{};
            if (::stat(file.c_str(), &st) != 0) {
                const wxString text = _("Configuration file not found at:\n") + FromUtf8(file);
                Log(text + "\n");
                ReportMessage(msgcode::kRetrieveConfigFailed, text);
                return false;
            }
            FILE* in = std::fopen(file.c_str(), "rb");
            bool readOk = in != nullptr;
            std::string data;
            if (in) {
                std::vector<char> piece(kReadPiece);
                size_t n = 0;
                while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0)
                    data.append(piece.data(), n);
                readOk = !std::ferror(in);
                std::fclose(in);
            }
            if (!readOk) {
                const wxString text = _("Unable to open configuration file at:\n") + FromUtf8(file);
                Log(text + "\n");
                ReportMessage(msgcode::kRetrieveConfigFailed, text);
                return false;
            }
            content = UpToZero(data);
        }
        // A retrieval cancelled meanwhile leaves the contents as the cancel found them.
        if (!WriteIfRunning([&] { package->configFiles[i].content = content; }))
            return false;
    }
    return true;
}

bool CConfigFilesTask::SaveConfigFiles()
{
    if (!package)
        return true;
    const std::vector<PackageFile> files = package->configFiles;
    if (files.empty())
        return true;
    const std::vector<wxString>& texts = ctx.ConfigContents();
    if (texts.size() < files.size()) {
        const wxString text = wxString::Format(_("There was an error saving the configuration files:\n%i edited "
                                                 "texts were given for %i configuration files. Nothing was saved."),
                                               static_cast<int>(texts.size()), static_cast<int>(files.size()));
        Log(text + "\n");
        ReportMessage(msgcode::kSaveConfigFailed, text);
        return false;
    }
    const std::vector<std::string>& permissions = package->configPermissions;
    const bool applyPermissions = texts.size() == permissions.size();
    const TargetSettings target = ctx.Target();
    const bool remote = engine->IsRemoteInstall();
    const std::string prefix = PackagePrefix(engine->GetPackageFolder());

    // The save ends at its first failing file, with one report: each report starts a retry
    // question in the configuration tool, and only one save may run at a time. A mode the
    // server refused does not end it: the files are saved, and the refusals are reported
    // together after the last one.
    wxString refusedModes;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].name.empty())
            continue;
        std::string path;
        if (!CheckedConfigPath(prefix, files[i].name, msgcode::kSaveConfigFailed, path))
            return false;
        const std::string bytes = ConfigBytes(texts[i], files[i].content);
        if (remote) {
            CTransferClient client;
            client.Open();
            const std::string folderURL = TargetFolderURL(target);
            const int result = client.UploadDataWithRetry(folderURL + path, bytes.data(), bytes.size(), HandleUse::Kept);
            if (result == kTransferPasswordIncorrect) {
                Log("Saving configuration files: FTP login refused.\n");
                ReportMessage(msgcode::kPasswordForSave, wxString());
                client.Close();
                return false;
            }
            if (result != kTransferOk) {
                const wxString detail = TransferErrorText(client, result);
                Log("Error saving configuration file " + FromUtf8(path) + ": " + detail + "\n");
                ReportMessage(msgcode::kSaveConfigFailed,
                              _("There was an error saving the configuration files:\n") + detail);
                client.Close();
                return false;
            }
            // The product lists the mode because it needs it (a configuration file the web
            // server must write): a refusal is logged and reported, never dropped. The quoting
            // form is learned here when this run has not learned it yet (a Configure run makes
            // no setup check).
            if (applyPermissions && !permissions[i].empty() &&
                client.SetPermissions(folderURL, path, permissions[i], HandleUse::Kept) != kTransferOk) {
                std::string reply = client.GetLastReply();
                while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
                    reply.pop_back();
                const wxString refusal =
                    wxString::Format(_("The configuration file '%s' was saved, but the FTP server refused to set its "
                                       "mode to %s:\n%s"),
                                     FromUtf8(path), FromUtf8(permissions[i]), FromUtf8(reply));
                Log(refusal + "\n");
                refusedModes += (refusedModes.empty() ? "" : "\n\n") + refusal;
                // The file's own row in the tool says so, whatever the save's end.
                ReportMessage(msgcode::kConfigModeRefused, FromUtf8(permissions[i]), false, false,
                              static_cast<int>(i));
            }
            client.Close();
            package->configFiles[i].content = UpToZero(bytes);
        } else {
            const std::string file = paths::Join(paths::ToForward(ToUtf8(target.GetLocalFolder())), path);
            const std::string data = UpToZero(bytes);
            const int error = ReplaceFile(file, data);
            if (error == -1) {
                const wxString text = _("Unable to open configuration file for writing at:\n") + FromUtf8(file);
                Log(text + "\n");
                ReportMessage(msgcode::kSaveConfigFailed, text);
                return false;
            }
            if (error != 0) {
                const wxString text = _("There was an error saving the configuration files:\n") + FromUtf8(file) +
                                      "\n" + FromUtf8(std::strerror(error));
                Log(text + "\n");
                ReportMessage(msgcode::kSaveConfigFailed, text);
                return false;
            }
            package->configFiles[i].content = data;
        }
    }
    if (!refusedModes.empty()) {
        ReportMessage(msgcode::kSaveConfigFailed, refusedModes);
        return false;
    }
    return true;
}
