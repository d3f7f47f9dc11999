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
    storePath = (driver.empty() ? std::string(".") : GetFolderOfPath(driver)) + "/" + kStoreName;

    FILE* store = CreateStoreFile(storePath);
    if (!store && OldStoreRemains(storePath)) {
        // Neither removed nor emptied: whatever is there belongs to another run. An empty store
        // path makes the manifest load as empty, as for a store that could not be created.
        storePath.clear();
    }
    {
        CappedStoreSink sink(store);
        // A negative position or size is an empty section: nothing is read.
        const bool readable = CPackageLocator::IsReadableSection(position, size) &&
                              std::fseek(installer, position, SEEK_SET) == 0;
        SectionSource source(installer, readable ? size : 0);
        InflateToSink(source, sink);
        if (sink.Full())
            MarkCorrupt("the manifest inflates to more than " + std::to_string(kMaxStoreSize) + " bytes");
    }
    std::fclose(installer);
    return true;
}
