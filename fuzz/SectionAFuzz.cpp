// Trailer and section A: the bytes as a whole installation executable; its trailer is read and,
// when accepted, section A is unpacked beside a driver in the scratch folder and loaded.
#include "fuzz/Fuzz.h"
#include "package/FileHelpers.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "package/ItemStoreBytes.h"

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

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string store = File("block", 2, Head(1000, 4) + Text("Name") + Head(1002, 0x05) + BlobValue(0, 5, 5));
    return {Installer(store), Installer(File("", 0, "")), std::string(16, '\0')};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool driverSet = [] {
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/driver");
        GetDriverPath() = fuzz::ScratchFolder() + "/driver/driver";
        return true;
    }();
    (void)driverSet;
    const std::string path = fuzz::WriteInput(data, size, "setup.exe");
    CPackageLocator locator(path);
    if (!locator.ReadTrailer())
        return 0;
    CPackage package;
    package.logLine = [](const std::string&) {};
    if (package.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize())) {
        CLocalizedFiles files;
        package.Load(&files);
    }
    return 0;
}
