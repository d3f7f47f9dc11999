// Manifest loader: the bytes as the unpacked store beside a driver in the scratch folder; Load
// reads every item and writes the plugins and catalogues it names below that folder only.
#include "fuzz/Fuzz.h"
#include "fixtures/ManifestWriter.h"
#include "package/FileHelpers.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"
#include "package/ItemStoreBytes.h"

#include <filesystem>

namespace {

// Raw text: the compiler leaves \x89 as four characters, so WriteFromText receives the backslash
// itself.
const char* kDescription = R"(name "Fuzz App"
product-version 1.0
id 77
licence LICENCE "text:Licence text, long enough to be worth packing. Licence text."
method stored
readme README "text:Read me first."
method zlib
helper test twk-test.php "text:<?php echo 'pong';"
picture 1 1 "text:\x89PNG side picture bytes"
opaque 1028 text:0123456789abcdef0123456789abcdef
config config.php
config-digest 0123456789abcdef0123456789abcdef
permission 777 tmp
language de "text:catalogue de"
plugin tools
plugin-file a.txt "text:plugin file a"
)";

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    // A folder apart from the driver's, so that writing the seed does not touch the store the
    // target reads.
    const std::string folder = fuzz::ScratchFolder() + "/seed";
    std::filesystem::create_directories(folder);
    const manifest::WriteResult written = manifest::WriteFromText(kDescription, folder, folder + "/store");
    std::vector<std::string> seeds;
    // If the description cannot be written, its seed is left out; the empty store below is still
    // returned.
    if (written.ok)
        seeds.push_back(storebytes::ReadFile(folder + "/store"));
    seeds.push_back(storebytes::File("", 0, ""));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once, on the first input, because the driver path has to be in place before the first
    // Load.
    static const bool driverSet = [] {
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/driver");
        GetDriverPath() = fuzz::ScratchFolder() + "/driver/driver";
        return true;
    }();
    (void)driverSet;
    // A new package and file list for each input, so that nothing one Load put in them reaches the
    // next.
    CPackage package;
    package.storePath = fuzz::WriteInput(data, size, "driver/store");
    package.logLine = [](const std::string&) {};
    CLocalizedFiles files;
    package.Load(&files);
    // Load's result is not looked at: refusing damaged bytes is a normal outcome here.
    return 0;
}
