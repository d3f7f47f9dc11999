// The start-up as a whole below the windows: the bytes as an installation executable, its
// trailer read and, when accepted, the engine built beside a driver in the scratch folder, which
// unpacks section A, extracts section C and loads the manifest. A package it does not refuse
// has its documents in place; one it refuses leaves no store and no documents of its own.
#include "engine/Installer.h"
#include "fuzz/Fuzz.h"
#include "package/ArchiveFixtures.h"
#include "package/FileHelpers.h"
#include "package/ItemStoreBytes.h"
#include "package/Package.h"
#include "package/PackageLocator.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Installer(const std::string& store, const std::string& docs)
{
    using namespace storebytes;
    const std::string launcher(24, 'L');
    const std::string sectionA = Deflate(store);
    const std::string sectionB = fixtures::Gzip(fixtures::TarEntry("top/index.php", "<?php echo 1;\n") + fixtures::TarEnd());
    const uint32_t a = static_cast<uint32_t>(launcher.size());
    const uint32_t b = a + static_cast<uint32_t>(sectionA.size());
    const uint32_t c = b + static_cast<uint32_t>(sectionB.size());
    const std::string body = launcher + sectionA + sectionB + docs;
    return body + U32(static_cast<uint32_t>(body.size()) + 16) + U32(a) + U32(b) + U32(c);
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    using namespace storebytes;
    const std::string store =
        File("licence", 2, Head(1000, 4) + Text("Name") + Head(1002, 0x05) + BlobValue(0, 7, 7));
    const std::string docs = fixtures::Gzip(fixtures::TarEntry("locale-files/en/", "", 0755) +
                                            fixtures::TarEntry("locale-files/en/licence.txt", "licence") +
                                            fixtures::TarEnd());
    return {Installer(store, docs), Installer(store, ""), Installer(File("", 0, ""), docs), std::string(16, '\0')};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bin = fuzz::ScratchFolder() + "/run/bin";
    static const bool made = [&] {
        fs::create_directories(bin);
        GetDriverPath() = bin + "/driver";
        return true;
    }();
    (void)made;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(bin, ec))
        fs::remove_all(item.path(), ec);
    const std::string path = fuzz::WriteInput(data, size, "setup.exe");
    CPackageLocator locator(path);
    if (!locator.ReadTrailer())
        return 0;
    CPackage package;
    {
        CInstaller engine(&package, &locator, (bin + "/driver").c_str(), path.c_str(), "1", "0", "");
    }
    const bool refused = package.IsCorrupt() || !package.GetUnwritableFolder().empty();
    const bool store = fs::exists(bin + "/velmora_installer_packager_unpack_tmp");
    const bool documents = fs::is_directory(bin + "/locale-files");
    if (!refused && !documents)
        std::abort();
    // Section A or the trailer refused: nothing of the package stands beside the driver.
    if (refused && !locator.SectionsFitTogether() && (store || documents))
        std::abort();
    for (const auto& item : fs::directory_iterator(bin, ec))
        if (item.path().filename().string().rfind("locale-files.", 0) == 0)
            std::abort();  // a folder the extraction works in, left behind
    return 0;
}
