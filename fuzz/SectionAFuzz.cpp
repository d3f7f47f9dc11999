// The start-up's read of section A: trailer, inflate, item store and manifest. The first byte of
// an input picks its form: 'I' takes the rest as a whole installation executable; any other
// takes the rest as the bytes of an item store, which the target deflates into section A of an
// installation executable of its own, so that mutations reach the store's parser through the
// whole read rather than dying in the zlib stream. Whatever the bytes, the package is either
// refused (corrupt, or a driver folder it cannot write) or every item it read lies inside the
// store: the index parses in full and every block an item names lies before the index.
#include "fuzz/Fuzz.h"
#include "package/FileHelpers.h"
#include "package/ItemStore.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "package/ItemStoreBytes.h"

#include <cstdlib>
#include <filesystem>

using namespace storebytes;

namespace {

std::string Installer(const std::string& store)
{
    const std::string launcher(24, 'L');
    const std::string sectionA = Deflate(store);
    const uint32_t a = static_cast<uint32_t>(launcher.size());
    const uint32_t b = a + static_cast<uint32_t>(sectionA.size());
    const std::string body = launcher + sectionA + "BB";
    const uint32_t c = static_cast<uint32_t>(body.size());
    return body + U32(c + 16) + U32(a) + U32(b) + U32(c);
}

bool BlockInside(const BlobRef& ref, int64_t indexOffset)
{
    return ref.size <= 0 ||
           (ref.offset >= 0 && ref.storedSize >= 0 && static_cast<int64_t>(ref.offset) + ref.storedSize <= indexOffset);
}

bool ItemInside(const StoreItem& item, int64_t indexOffset, int depth)
{
    if (depth > ItemStore::kMaxDepth)
        return false;
    if (item.value.GetType() == ItemValue::kBlob && !BlockInside(item.value.GetBlobRef(), indexOffset))
        return false;
    for (const StoreItem& child : item.children)
        if (!ItemInside(child, indexOffset, depth + 1))
            return false;
    return true;
}

// The store the package read, read again from the run's own file: whole, and every block it
// names (the catalogues the package wrote among them) inside it.
void CheckAccepted(const CPackage& package)
{
    const CPackage::Catalogues catalogues = package.GetCatalogues();
    FILE* file = catalogues.store.get();
    if (!file)
        return;  // nothing was unpacked: the manifest read as empty
    if (std::fseek(file, 0, SEEK_END) != 0)
        std::abort();
    const long size = std::ftell(file);
    if (size == 0) {
        if (!catalogues.blocks.empty())
            std::abort();
        return;
    }
    unsigned char tail[4];
    if (size < 4 || std::fseek(file, size - 4, SEEK_SET) != 0 || std::fread(tail, 1, 4, file) != 4)
        std::abort();
    const int64_t indexOffset = static_cast<int64_t>(tail[0]) | (static_cast<int64_t>(tail[1]) << 8) |
                                (static_cast<int64_t>(tail[2]) << 16) | (static_cast<int64_t>(tail[3]) << 24);
    if (indexOffset > size - 4)
        std::abort();
    ItemStore store(file, ItemStore::kRead);
    if (!store.LoadIndex())
        std::abort();  // accepted, yet its index does not parse in full
    for (const StoreItem& item : store.GetItems())
        if (!ItemInside(item, indexOffset, 0))
            std::abort();
    for (const auto& [language, ref] : catalogues.blocks)
        if (!BlockInside(ref, indexOffset))
            std::abort();
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string store = File("block", 2, Head(1000, 4) + Text("Name") + Head(1002, 0x05) + BlobValue(0, 5, 5));
    const std::string tree =
        File("ab", 3,
             Head(1000, 4) + Text("Tree") + Head(1001, 0x81, 2) + U8(1) + Head(0, 5) + BlobValue(0, 2, 2) +
                 Head(1, 4) + Text("leaf") + Head(1003, 3) + U32(7));
    return {"I" + Installer(store), "I" + Installer(File("", 0, "")), "I" + std::string(16, '\0'),
            "S" + store, "S" + tree, "S" + File("", 0, "")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool driverSet = [] {
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/driver");
        GetDriverPath() = fuzz::ScratchFolder() + "/driver/driver";
        return true;
    }();
    (void)driverSet;
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string bytes = data[0] == 'I' ? rest : Installer(rest);
    const std::string path =
        fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "setup.exe");
    CPackageLocator locator(path);
    if (!locator.ReadTrailer())
        return 0;
    CPackage package;
    package.logLine = [](const std::string&) {};
    if (!package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()))
        return 0;
    CLocalizedFiles files;
    const bool loaded = package.Load(&files);
    const bool refused = package.IsCorrupt() || !package.GetUnwritableFolder().empty();
    if (loaded && refused)
        std::abort();
    if (!refused)
        CheckAccepted(package);
    return 0;
}
