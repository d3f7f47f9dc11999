#include "package/Package.h"

#include "package/FileHelpers.h"
#include "package/Inflate.h"
#include "package/PackageLocator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kStoreName = "velmora_installer_packager_unpack_tmp";

// The store file of this run's own, beside the shared name: a fresh name made exclusively, for
// this user alone until the store is whole. Null when none could be made.
FILE* CreateOwnStoreFile(const std::string& folder, std::string* path)
{
    *path = folder + "/" + kStoreName + ".XXXXXX";
    const int fd = ::mkostemp(path->data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        ::unlink(path->c_str());
    }
    return f;
}

// The store file as section A inflates into it, up to the cap: the bytes past it are never
// written, and a store that reached it is emptied, so nothing of it is read as a manifest.
class CappedStoreSink : public ByteSink {
public:
    explicit CappedStoreSink(FILE* file) : sink(file), file(file) {}
    void Write(const void* data, int len) override
    {
        if (len <= 0 || over)
            return;
        if (static_cast<int64_t>(len) > CPackage::kMaxStoreSize - written) {
            over = true;
            if (file && std::fflush(file) == 0)
                (void)::ftruncate(::fileno(file), 0);
            return;
        }
        sink.Write(data, len);
        written += len;
    }
    bool Full() const override { return over; }
    bool WriteFailed() const { return !sink.Good(); }

private:
    FileSink sink;
    FILE* file;
    int64_t written = 0;
    bool over = false;
};

}  // namespace

bool CPackage::Unpack(const CPackageLocator& locator, int position, int size)
{
    FILE* installer = std::fopen(locator.GetInstallerPath().c_str(), "rb");
    if (!installer)
        return false;

    const std::string& driver = GetDriverPath();
    // The folder of "/driver" is the root, "": joining "/" still names the root.
    const std::string folder = driver.empty() ? std::string(".") : GetFolderOfPath(driver);
    const std::string shownFolder = folder.empty() ? std::string("/") : folder;
    storePath = folder + "/" + kStoreName;
    // From here on the manifest is read only through this run's own file: another run started
    // from the same folder may put its store under the shared name at any moment.
    unpacked = true;
    storeFile.reset();

    // Offsets that do not fit together (a section that would end before it starts) come from a
    // damaged trailer: no section of it can be trusted.
    if (!locator.SectionsFitTogether())
        MarkCorrupt("the trailer's sections do not fit together");

    for (const std::string& path : RemoveLeftovers(folder.empty() ? "/" : folder, {std::string(kStoreName) + "."},
                                                   LeftoverKind::File))
        Log("Removed " + path + ", left by a run that did not end\n");
    std::string ownPath;
    FILE* store = IsCorrupt() ? nullptr : CreateOwnStoreFile(folder, &ownPath);
    if (!store && !IsCorrupt())
        MarkUnwritable(shownFolder);
    bool written = false;
    if (store) {
        CappedStoreSink sink(store);
        const bool readable = CPackageLocator::IsReadableSection(position, size) &&
                              std::fseek(installer, position, SEEK_SET) == 0;
        SectionSource source(installer, readable ? size : 0);
        // An empty section is an empty manifest; any other must be one zlib stream that ends,
        // with its checksum matching, inside the section.
        const InflateEnd end = InflateToSink(source, sink);
        if (sink.Full())
            MarkCorrupt("the manifest inflates to more than " + std::to_string(kMaxStoreSize) + " bytes");
        else if (readable && size > 0 && end != InflateEnd::Ended)
            MarkCorrupt(end == InflateEnd::CutShort ? "the manifest's zlib stream is cut short"
                                                    : "the manifest's zlib stream is damaged");
        written = !sink.WriteFailed() && std::fflush(store) == 0;
        if (!written && !IsCorrupt())
            MarkUnwritable(shownFolder);
        // The sink closes the file with it; the run keeps one of its own for reading.
        const int own = ::dup(::fileno(store));
        FILE* reading = written && !IsCorrupt() && own >= 0 ? ::fdopen(own, "rb") : nullptr;
        if (reading)
            storeFile.reset(reading, std::fclose);
        else if (own >= 0)
            ::close(own);
    }
    std::fclose(installer);
    if (!storeFile) {
        // Nothing damaged or half written stays beside the driver, where a later run, or a look
        // at the folder, could take it for a manifest.
        if (!ownPath.empty())
            ::unlink(ownPath.c_str());
        return true;
    }
    // Whole and sound: it goes in place under the shared name for whatever reads it there
    // later; a link or a file at that name is replaced, never followed.
    if (::fchmod(::fileno(storeFile.get()), 0644) != 0 || ::rename(ownPath.c_str(), storePath.c_str()) != 0) {
        Log("Cannot put the manifest store in place as " + storePath + ": " + std::strerror(errno) + "\n");
        ::unlink(ownPath.c_str());
    }
    return true;
}
