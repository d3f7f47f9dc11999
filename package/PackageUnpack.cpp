#include "package/Package.h"

#include "package/FileHelpers.h"
#include "package/Inflate.h"
#include "package/PackageLocator.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kStoreName = "velmora_installer_packager_unpack_tmp";

// Opens a fresh store file. A file left by an earlier run is removed first, so it can never be
// read as this run's manifest; the new file is created exclusively and never through a link.
// Null when no fresh file could be made.
FILE* CreateStoreFile(const std::string& path)
{
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // The old file could not be removed (a folder we may not change); emptying it in
        // place still replaces its contents.
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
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

bool OldStoreRemains(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > 0);
}

}  // namespace

bool CPackage::Unpack(const CPackageLocator& locator, int position, int size)
{
    FILE* installer = std::fopen(locator.GetInstallerPath().c_str(), "rb");
    if (!installer)
        return false;

    const std::string& driver = GetDriverPath();
    // The folder of "/driver" is the root, "": joining "/" still names the root.
    const std::string folder = driver.empty() ? std::string(".") : GetFolderOfPath(driver);
    storePath = folder + "/" + kStoreName;

    // Offsets that do not fit together (a section that would end before it starts) come from a
    // damaged trailer: no section of it can be trusted.
    if (!locator.SectionsFitTogether())
        MarkCorrupt("the trailer's sections do not fit together");

    FILE* store = IsCorrupt() ? nullptr : CreateStoreFile(storePath);
    if (!store && !IsCorrupt()) {
        MarkUnwritable(folder.empty() ? std::string("/") : folder);
        if (OldStoreRemains(storePath)) {
            // Neither removed nor emptied: whatever is there belongs to another run. An empty
            // store path makes the manifest load as empty, as for a store that could not be made.
            storePath.clear();
        }
    }
    if (!IsCorrupt()) {
        CappedStoreSink sink(store);
        const bool readable = CPackageLocator::IsReadableSection(position, size) &&
                              std::fseek(installer, position, SEEK_SET) == 0;
        SectionSource source(installer, readable ? size : 0);
        // An empty section is an empty manifest; any other must be one zlib stream that ends,
        // with its checksum matching, inside the section.
        const InflateEnd end = InflateToSink(source, sink);
        if (store && sink.WriteFailed())
            MarkUnwritable(folder.empty() ? std::string("/") : folder);
        if (sink.Full())
            MarkCorrupt("the manifest inflates to more than " + std::to_string(kMaxStoreSize) + " bytes");
        else if (readable && size > 0 && end != InflateEnd::Ended)
            MarkCorrupt(end == InflateEnd::CutShort ? "the manifest's zlib stream is cut short"
                                                    : "the manifest's zlib stream is damaged");
    }
    std::fclose(installer);
    // Nothing damaged stays beside the driver where a later run, or a look at the folder, could
    // take it for a manifest.
    if (IsCorrupt() && !storePath.empty())
        ::unlink(storePath.c_str());
    return true;
}
