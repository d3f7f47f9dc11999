#include "package/LocalizedFiles.h"

#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/TgzArchive.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kLocaleFolder[] = "locale-files/";
constexpr size_t kLocaleFolderLength = sizeof kLocaleFolder - 1;
constexpr int kPiece = 8192;

static_assert(CLocalizedFiles::kMaxSectionBytes == CPackage::kMaxWrittenBytes,
              "the documents have the cap of the other files written beside the driver");

bool WriteAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

enum class CopyResult { Done, CannotCreate, CannotWrite, Short };

// Copies the entry's data to target, a path inside the folder this extraction made for itself.
CopyResult CopyEntry(archive_stream* stream, const archive_entry& entry, const std::string& target)
{
    // A name the archive holds twice is written again; a link in the way is never followed.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return CopyResult::CannotCreate;
    CopyResult result = CopyResult::Done;
    int64_t copied = 0;
    char buf[kPiece];
    while (stream) {
        const int n = stream->Read(buf, kPiece);
        if (n <= 0)
            break;
        if (!WriteAll(fd, buf, static_cast<size_t>(n))) {
            result = CopyResult::CannotWrite;
            break;
        }
        copied += n;
    }
    if (::close(fd) != 0 && result == CopyResult::Done)
        result = CopyResult::CannotWrite;
    if (result == CopyResult::Done && copied != entry.size)
        result = CopyResult::Short;
    return result;
}

// Removes a folder and everything below it; links inside it are removed, never followed.
void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The folders a run makes beside the driver while it puts the documents in place. A run that
// was killed meanwhile leaves its folder behind; one that has not changed for an hour is such a
// leftover (a run takes well under a second over it) and goes. Only plain folders are removed:
// a link of that name is left alone, never followed.
constexpr const char* kWorkFolderPrefixes[] = {"locale-files.part", "locale-files.old"};
constexpr size_t kWorkFolderSuffixLength = 6;  // what mkdtemp puts in place of its XXXXXX
constexpr std::time_t kLeftoverAge = 60 * 60;

void RemoveLeftoverWorkFolders(const std::string& root)
{
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> leftovers;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        bool ours = false;
        for (const char* prefix : kWorkFolderPrefixes) {
            const size_t length = std::strlen(prefix);
            ours = ours || (name.size() == length + kWorkFolderSuffixLength && name.compare(0, length, prefix) == 0);
        }
        struct stat st{};
        if (ours && ::lstat((root + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            now - st.st_mtime > kLeftoverAge)
            leftovers.push_back(root + name);
    }
    ::closedir(dir);
    for (const std::string& path : leftovers) {
        RemoveTree(path);
        archive::Log("Removed " + path + ", left by a run that did not end\n");
    }
}

// A file or folder that stands in the way because the archive named it twice, as a file and as
// a folder: the section is not what a packaging tool writes.
bool InTheWay(int error) { return error == EEXIST || error == ENOTDIR || error == EISDIR || error == ELOOP; }

}  // namespace

int CountChar(const std::string& text, char c)
{
    int count = 0;
    for (char ch : text)
        if (ch == c)
            ++count;
    return count;
}

CLocalizedFiles::CLocalizedFiles() = default;
CLocalizedFiles::~CLocalizedFiles() = default;

void CLocalizedFiles::SetDefaultLanguage(const std::string& language) { defaultLanguage = language; }

bool CLocalizedFiles::Fail(Problem kind, const std::string& why)
{
    if (problem == Problem::None) {
        problem = kind;
        problemText = why;
        archive::Log("Documents section refused: " + why + "\n");
    }
    return false;
}

bool CLocalizedFiles::Extract(const std::string& installerPath, int position, int size, const std::string& folder)
{
    problem = Problem::None;
    problemText.clear();
    baseFolder.clear();
    languages.clear();
    if (tgz_archive::OpenCount() > 0)
        return Fail(Problem::Damaged, "another tar.gz reader is open");

    std::string root = folder;
    if (root.empty() || !paths::IsSeparator(root.back()))
        root += '/';
    const std::string finalFolder = root + "locale-files";

    tgz_archive reader;
    if (!reader.OpenSection(installerPath.c_str(), position, size))
        return Fail(Problem::Damaged, "it cannot be opened");

    // A folder of this run's own, made exclusively: nothing planted beside the driver can be
    // in it, and nothing of it is seen under "locale-files" before it is whole.
    RemoveLeftoverWorkFolders(root);
    std::string temp = root + "locale-files.partXXXXXX";
    if (!::mkdtemp(temp.data())) {
        const std::string error = std::strerror(errno);
        reader.Close();
        return Fail(Problem::CannotWrite, "cannot make a folder in " + root + ": " + error);
    }
    ::chmod(temp.c_str(), 0755);
    const std::string tempRoot = temp + "/";
    auto abandon = [&](Problem kind, const std::string& why) {
        reader.Close();
        RemoveTree(temp);
        languages.clear();
        return Fail(kind, why);
    };

    int64_t written = 0;
    archive_entry entry;
    while (reader.NextEntry(&entry)) {
        const std::string name = paths::ToForward(entry.name);
        if (name.compare(0, kLocaleFolderLength, kLocaleFolder) != 0) {
            archive::Log("Document entry outside locale-files/ skipped: " + name + "\n");
            continue;
        }
        const std::string below = name.substr(kLocaleFolderLength);
        if (below.empty())
            continue;  // the "locale-files/" folder itself
        const std::string target = tempRoot + below;
        if (!MakeFolders(target, tempRoot)) {
            const int error = errno;
            return abandon(InTheWay(error) ? Problem::Damaged : Problem::CannotWrite,
                           "cannot make the folders of " + name + ": " + std::strerror(error));
        }
        if (name.back() == '/') {
            if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                return abandon(Problem::CannotWrite, "cannot make " + name + ": " + std::strerror(errno));
            if (CountChar(name, '/') == 2) {
                const std::string language = below.substr(0, below.size() - 1);
                if (!language.empty())
                    languages.push_back(language);
            }
            continue;
        }
        // Checked before a byte of the entry is written.
        if (entry.size > kMaxTextSize)
            return abandon(Problem::Damaged, name + " holds " + std::to_string(entry.size) +
                                                 " bytes, more than the " + std::to_string(kMaxTextSize) +
                                                 " a document may hold");
        if (entry.size > kMaxSectionBytes - written)
            return abandon(Problem::Damaged,
                           "the documents hold more than " + std::to_string(kMaxSectionBytes) + " bytes");
        written += entry.size;
        switch (CopyEntry(reader.GetEntryStream(), entry, target)) {
        case CopyResult::Done:
            break;
        case CopyResult::CannotCreate: {
            const int error = errno;
            return abandon(InTheWay(error) ? Problem::Damaged : Problem::CannotWrite,
                           "cannot create " + target + ": " + std::strerror(error));
        }
        case CopyResult::CannotWrite:
            return abandon(Problem::CannotWrite, "cannot write " + target);
        case CopyResult::Short:
            return abandon(Problem::Damaged,
                           reader.Damaged() ? "damaged: " + reader.GetDamage() : "cut short in " + name);
        }
    }
    reader.Close();
    if (reader.Damaged())
        return abandon(Problem::Damaged, "damaged: " + reader.GetDamage());
    // A documents section is written by the packaging tool: a name that would leave the
    // folder, or a link, means it was made by something else.
    if (reader.GetRefusedCount() > 0)
        return abandon(Problem::Damaged, "it holds an entry with an unsafe name");
    if (reader.GetUnsupportedCount() > 0)
        return abandon(Problem::Damaged, "it holds an entry that is neither a file nor a folder: " +
                                             reader.GetFirstUnsupported());

    // Whole and checked: it replaces what an earlier package left. A link or a file at that
    // name is removed itself; a folder is first moved aside into a folder of its own, so the
    // new documents stand in its place before the old ones are removed.
    std::string aside;
    struct stat st{};
    if (::lstat(finalFolder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            aside = root + "locale-files.oldXXXXXX";
            if (!::mkdtemp(aside.data()))
                return abandon(Problem::CannotWrite, "cannot make a folder in " + root + ": " + std::strerror(errno));
            if (::rename(finalFolder.c_str(), (aside + "/locale-files").c_str()) != 0) {
                const std::string error = std::strerror(errno);
                ::rmdir(aside.c_str());
                return abandon(Problem::CannotWrite, "cannot move the earlier " + finalFolder + " aside: " + error);
            }
        } else if (::unlink(finalFolder.c_str()) != 0) {
            return abandon(Problem::CannotWrite, "cannot remove " + finalFolder + ": " + std::strerror(errno));
        }
    }
    if (::rename(temp.c_str(), finalFolder.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        if (!aside.empty())
            RemoveTree(aside);
        return abandon(Problem::CannotWrite, "cannot put the documents in place as " + finalFolder + ": " + error);
    }
    if (!aside.empty())
        RemoveTree(aside);
    baseFolder = finalFolder + "/";
    return true;
}

bool CLocalizedFiles::FindFile(const std::string& name, const std::string& language, std::string* path) const
{
    // The folder and document names come from the package; neither may lead out of the
    // extracted tree.
    if (baseFolder.empty() || !paths::IsSafeRelativePath(name))
        return false;
    auto tryLanguage = [&](const std::string& lang) {
        if (!paths::IsSafeComponent(lang))
            return false;
        *path = baseFolder + lang + "/" + name;
        return FileExists(*path);
    };
    if (tryLanguage(language))
        return true;
    const std::string shortForm = language.substr(0, 2);
    if (tryLanguage(shortForm))
        return true;
    for (const std::string& listed : languages) {
        if (listed.compare(0, 2, shortForm) == 0 && listed.size() >= 2 && tryLanguage(listed))
            return true;
    }
    return false;
}

bool CLocalizedFiles::GetText(const std::string& language, const std::string& name, std::string* text) const
{
    std::string path;
    if (language.empty() || !FindFile(name, language, &path)) {
        if (defaultLanguage.empty() || !FindFile(name, defaultLanguage, &path))
            return false;
    }
    // The extraction never writes a document past the cap; one that grew since is not read
    // into a window either.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_size > kMaxTextSize)
        return false;
    std::string content;
    if (!ReadTextFile(path, &content))
        return false;
    *text = content.substr(0, content.find('\0'));
    return true;
}
