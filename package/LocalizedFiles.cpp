#include "package/LocalizedFiles.h"

#include "package/FileHelpers.h"
#include "package/Package.h"
#include "package/TgzArchive.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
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

// Copies the entry's data to target, a path inside the folder this extraction made for itself,
// and appends the same bytes to the run's own copy at *keptSize.
CopyResult CopyEntry(archive_stream* stream, const archive_entry& entry, const std::string& target, int kept,
                     int64_t* keptSize)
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
        if (!WriteAll(fd, buf, static_cast<size_t>(n)) || !WriteAll(kept, buf, static_cast<size_t>(n))) {
            result = CopyResult::CannotWrite;
            break;
        }
        copied += n;
    }
    *keptSize += copied;
    if (::close(fd) != 0 && result == CopyResult::Done)
        result = CopyResult::CannotWrite;
    if (result == CopyResult::Done && copied != entry.size)
        result = CopyResult::Short;
    return result;
}

// A name from the section shown in a log line, cut when it is long.
std::string Shown(const std::string& name)
{
    constexpr size_t kShown = 60;
    return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
}

// Removes a folder and everything below it; links inside it are removed, never followed.
void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The folders a run makes beside the driver while it puts the documents in place.
const std::vector<std::string> kWorkFolderPrefixes = {"locale-files.part", "locale-files.old"};
// Where a run keeps its own copy of the documents, where the file system cannot make a file
// without a name: the name goes again at once.
const char kKeptCopyPrefix[] = ".locale-files.kept";

void RemoveLeftoverWorkFolders(const std::string& root)
{
    for (const std::string& path : RemoveLeftovers(root, kWorkFolderPrefixes, LeftoverKind::Folder))
        archive::Log("Removed " + path + ", left by a run that did not end\n");
    for (const std::string& path : RemoveLeftovers(root, {kKeptCopyPrefix}, LeftoverKind::File))
        archive::Log("Removed " + path + ", left by a run that did not end\n");
}

// A file of this run's own without a name in root (or with one only for a moment), readable
// and writable by this user alone: no other run can see or change it. -1 when none can be made.
int MakeKeptCopy(const std::string& root) { return fileio::MakeNamelessFile(root, kKeptCopyPrefix); }

// The key of a document below "locale-files/": its components joined by "/", with empty and "."
// components left out, so "en//a.txt" and "en/./a.txt" name the file "en/a.txt" names on disk.
std::string DocumentKey(const std::string& path)
{
    const std::string forward = paths::ToForward(path);
    std::string key;
    size_t start = 0;
    while (start <= forward.size()) {
        size_t end = forward.find('/', start);
        if (end == std::string::npos)
            end = forward.size();
        const std::string part = forward.substr(start, end - start);
        if (!part.empty() && part != ".")
            key += (key.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return key;
}

// Errors of making a file or folder of the section that come from the section itself: a file or
// folder in the way because the archive named it twice, as a file and as a folder, or a name
// longer than the file system takes. A packaging tool writes neither.
bool IsSectionsFault(int error)
{
    return error == EEXIST || error == ENOTDIR || error == EISDIR || error == ELOOP || error == ENAMETOOLONG;
}

// Puts the folder temp in place as finalFolder, replacing what stands there: a folder is swapped
// with it in one step (or, where the file system cannot, first moved aside into a folder of its
// own), so the new documents stand in its place before the old ones are removed; a link or a file
// is removed itself, never followed. Another run started from the same folder may put its own in
// place at any moment between these steps: that is tried again, a few times.
bool PutInPlace(const std::string& temp, const std::string& finalFolder, const std::string& root, std::string* error)
{
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st{};
        if (::lstat(finalFolder.c_str(), &st) != 0) {
            if (::rename(temp.c_str(), finalFolder.c_str()) == 0)
                return true;
            if (errno == ENOTEMPTY || errno == EEXIST)
                continue;  // another run's just went in
            *error = "cannot put the documents in place as " + finalFolder + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(finalFolder.c_str()) != 0 && errno != ENOENT) {
                *error = "cannot remove " + finalFolder + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, finalFolder.c_str(), RENAME_EXCHANGE) == 0) {
            RemoveTree(temp);  // what stood there before
            return true;
        }
        if (errno == ENOENT)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            *error = "cannot put the documents in place as " + finalFolder + ": " + std::strerror(errno);
            return false;
        }
        std::string aside = root + "locale-files.oldXXXXXX";
        if (!::mkdtemp(aside.data())) {
            *error = "cannot make a folder in " + root + ": " + std::strerror(errno);
            return false;
        }
        if (::rename(finalFolder.c_str(), (aside + "/locale-files").c_str()) != 0) {
            const int moveError = errno;
            ::rmdir(aside.c_str());
            if (moveError == ENOENT)
                continue;
            *error = "cannot move the earlier " + finalFolder + " aside: " + std::strerror(moveError);
            return false;
        }
        const bool placed = ::rename(temp.c_str(), finalFolder.c_str()) == 0;
        const int placeError = errno;
        RemoveTree(aside);
        if (placed)
            return true;
        if (placeError != ENOTEMPTY && placeError != EEXIST) {
            *error = "cannot put the documents in place as " + finalFolder + ": " + std::strerror(placeError);
            return false;
        }
    }
    *error = "cannot put the documents in place as " + finalFolder + ": other runs kept replacing it";
    return false;
}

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
CLocalizedFiles::~CLocalizedFiles() { DropKeptCopy(); }

void CLocalizedFiles::DropKeptCopy()
{
    if (keptCopy >= 0)
        ::close(keptCopy);
    keptCopy = -1;
    documents.clear();
}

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
    DropKeptCopy();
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
        DropKeptCopy();
        return Fail(kind, why);
    };
    // What this run shows is read from its own copy: once in place under "locale-files", the
    // documents may be replaced there at any moment by another run started from this folder.
    keptCopy = MakeKeptCopy(root);
    if (keptCopy < 0)
        return abandon(Problem::CannotWrite, "cannot make a file in " + root + ": " + std::strerror(errno));
    int64_t keptSize = 0;
    const long maxName = MaxNameLength(temp);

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
        const std::string tooLong = FirstNameLongerThan(below, maxName);
        if (!tooLong.empty())
            return abandon(Problem::Damaged, "the name " + Shown(tooLong) + " in " + Shown(name) + " is longer than the " +
                                                 std::to_string(maxName) + " bytes the file system allows");
        if (!MakeFolders(target, tempRoot)) {
            const int error = errno;
            return abandon(IsSectionsFault(error) ? Problem::Damaged : Problem::CannotWrite,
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
        const int64_t keptAt = keptSize;
        switch (CopyEntry(reader.GetEntryStream(), entry, target, keptCopy, &keptSize)) {
        case CopyResult::Done:
            documents[DocumentKey(below)] = KeptDocument{keptAt, keptSize - keptAt};
            break;
        case CopyResult::CannotCreate: {
            const int error = errno;
            return abandon(IsSectionsFault(error) ? Problem::Damaged : Problem::CannotWrite,
                           "cannot create " + target + ": " + std::strerror(error));
        }
        case CopyResult::CannotWrite:
            return abandon(Problem::CannotWrite, "cannot write " + target + " or this run's copy of it");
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

    // Whole and checked: it replaces what an earlier package, or another run beside this one,
    // left there.
    std::string error;
    if (!PutInPlace(temp, finalFolder, root, &error))
        return abandon(Problem::CannotWrite, error);
    baseFolder = finalFolder + "/";
    return true;
}

const CLocalizedFiles::KeptDocument* CLocalizedFiles::FindDocument(const std::string& name,
                                                                   const std::string& language,
                                                                   std::string* path) const
{
    // The folder and document names come from the package; neither may lead out of the
    // extracted tree.
    if (baseFolder.empty() || !paths::IsSafeRelativePath(name))
        return nullptr;
    auto tryLanguage = [&](const std::string& lang) -> const KeptDocument* {
        if (!paths::IsSafeComponent(lang))
            return nullptr;
        *path = baseFolder + lang + "/" + name;
        const auto found = documents.find(DocumentKey(lang + "/" + name));
        return found == documents.end() ? nullptr : &found->second;
    };
    if (const KeptDocument* found = tryLanguage(language))
        return found;
    const std::string shortForm = language.substr(0, 2);
    if (const KeptDocument* found = tryLanguage(shortForm))
        return found;
    for (const std::string& listed : languages) {
        if (listed.compare(0, 2, shortForm) != 0 || listed.size() < 2)
            continue;
        if (const KeptDocument* found = tryLanguage(listed))
            return found;
    }
    return nullptr;
}

bool CLocalizedFiles::FindFile(const std::string& name, const std::string& language, std::string* path) const
{
    return FindDocument(name, language, path) != nullptr;
}

bool CLocalizedFiles::GetText(const std::string& language, const std::string& name, std::string* text) const
{
    std::string path;
    const KeptDocument* document = language.empty() ? nullptr : FindDocument(name, language, &path);
    if (!document && !defaultLanguage.empty())
        document = FindDocument(name, defaultLanguage, &path);
    if (!document)
        return false;
    // The document as this run extracted it, from its own copy: what stands at the path by now
    // may be another run's.
    std::string content(static_cast<size_t>(document->size), '\0');
    if (!fileio::ReadAt(keptCopy, content.data(), content.size(), document->offset))
        return false;
    *text = content.substr(0, content.find('\0'));
    return true;
}
