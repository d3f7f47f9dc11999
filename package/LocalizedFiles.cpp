#include "package/LocalizedFiles.h"

#include "package/FileHelpers.h"
#include "package/TgzArchive.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLocaleFolder[] = "locale-files/";
constexpr int kPiece = 8192;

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

enum class CopyResult { Done, CannotCreate, Short };

// Copies the entry's data to target through a temporary file beside it, renamed into place
// only when every byte arrived and was written.
CopyResult CopyEntry(archive_stream* stream, const archive_entry& entry, const std::string& target)
{
    std::string temp = target + ".partXXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return CopyResult::CannotCreate;
    ::fchmod(fd, 0644);
    bool ok = true;
    int64_t copied = 0;
    char buf[kPiece];
    while (stream) {
        const int n = stream->Read(buf, kPiece);
        if (n <= 0)
            break;
        if (!WriteAll(fd, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        copied += n;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok && copied == entry.size && ::rename(temp.c_str(), target.c_str()) == 0)
        return CopyResult::Done;
    ::unlink(temp.c_str());
    return CopyResult::Short;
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
CLocalizedFiles::~CLocalizedFiles() = default;

void CLocalizedFiles::SetDefaultLanguage(const std::string& language) { defaultLanguage = language; }

namespace {

// The engine loads the manifest only when the documents came out whole, so an unusable section
// leaves the wizard with nothing to show: the log says why.
bool Unusable(const std::string& why)
{
    archive::Log("Documents section unusable (" + why + "); the package is left empty\n");
    return false;
}

}  // namespace

bool CLocalizedFiles::Extract(const std::string& installerPath, int position, int size, const std::string& folder)
{
    if (tgz_archive::OpenCount() > 0)
        return Unusable("another tar.gz reader is open");
    tgz_archive reader;
    if (!reader.OpenSection(installerPath.c_str(), position, size))
        return Unusable("it cannot be opened");

    std::string root = folder;
    if (root.empty() || !paths::IsSeparator(root.back()))
        root += '/';
    baseFolder = root + kLocaleFolder;
    languages.clear();
    ::mkdir(baseFolder.c_str(), 0777);  // may exist from an earlier run

    archive_entry entry;
    while (reader.NextEntry(&entry)) {
        const std::string name = paths::ToForward(entry.name);
        if (name.compare(0, sizeof kLocaleFolder - 1, kLocaleFolder) != 0) {
            archive::Log("Document entry outside locale-files/ skipped: " + name + "\n");
            continue;
        }
        const std::string target = root + name;
        MakeFolders(target, root);  // a failure shows when the file below cannot be created
        if (name.back() == '/') {
            if (CountChar(name, '/') == 2) {
                const std::string language = name.substr(sizeof kLocaleFolder - 1,
                                                         name.size() - sizeof kLocaleFolder);
                if (!language.empty())
                    languages.push_back(language);
            }
            continue;
        }
        switch (CopyEntry(reader.GetEntryStream(), entry, target)) {
        case CopyResult::Done:
            break;
        case CopyResult::CannotCreate:
            reader.Close();
            return Unusable("cannot create " + target);
        case CopyResult::Short:
            reader.Close();
            // Damage the reader found is named in its own log line.
            return Unusable(reader.Damaged() ? "damaged" : "cannot write " + target);
        }
    }
    reader.Close();
    if (reader.Damaged())
        return Unusable("damaged");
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
    std::string content;
    if (!ReadTextFile(path, &content))
        return false;
    *text = content.substr(0, content.find('\0'));
    return true;
}
