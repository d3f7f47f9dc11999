// Documents section: the bytes as section C between other bytes of a file, extracted beside a
// driver in the scratch folder. Whatever the bytes, the extraction either puts a whole
// "locale-files" in place or leaves nothing of the section beside the driver, never writes past
// its caps, and never follows a link planted at "locale-files".
#include "fuzz/Fuzz.h"
#include "package/ArchiveFixtures.h"
#include "package/LocalizedFiles.h"
#include "package/TgzArchive.h"

#include <cstdlib>
#include <filesystem>

using namespace fixtures;
namespace fs = std::filesystem;

std::vector<std::string> FuzzSeeds()
{
    const std::string tar = TarEntry("locale-files/", "", 0755) + TarEntry("locale-files/en/", "", 0755) +
                            TarEntry("locale-files/en/licence.txt", "The licence.") +
                            TarEntry("locale-files/de/readme.txt", "Lies mich.") +
                            TarEntry("locale-files/en/docs/guide.txt", std::string(700, 'g')) + TarEnd();
    return {Gzip(tar), tar, Gzip(tar.substr(0, 1536)) + Gzip(tar.substr(1536)), Gzip(TarEnd()), ""};
}

namespace {

// Bytes below a folder, links not followed.
uintmax_t BytesBelow(const std::string& folder)
{
    uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            total += it->file_size(ec);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string driver = fuzz::ScratchFolder() + "/driver/";
    const std::string outside = fuzz::ScratchFolder() + "/outside";
    static const bool made = [&] {
        fs::create_directories(driver);
        fs::create_directories(outside);
        return true;
    }();
    (void)made;
    const std::string before(29, 'B');
    std::string bytes = before;
    bytes.append(reinterpret_cast<const char*>(data), size);
    bytes += std::string(16, 'T');
    const std::string path = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "docs");

    // Every other input finds a link where the documents go.
    std::error_code ec;
    fs::remove_all(driver + "locale-files", ec);
    const bool link = size % 2 == 1;
    if (link)
        fs::create_directory_symlink(outside, driver + "locale-files", ec);

    CLocalizedFiles files;
    const bool ok = files.Extract(path, static_cast<int>(before.size()), static_cast<int>(size), driver);
    if (tgz_archive::OpenCount() != 0)
        std::abort();
    // Nothing ever lands behind the link.
    if (!fs::is_empty(outside, ec))
        std::abort();
    // Beside the driver: the documents when they came out whole, else what was there before.
    for (const auto& item : fs::directory_iterator(driver, ec)) {
        const std::string name = item.path().filename().string();
        if (name != "locale-files")
            std::abort();
    }
    if (ok) {
        if (fs::is_symlink(driver + "locale-files") || !fs::is_directory(driver + "locale-files"))
            std::abort();
        if (BytesBelow(driver + "locale-files") > static_cast<uintmax_t>(CLocalizedFiles::kMaxSectionBytes))
            std::abort();
    } else if (files.GetProblem() == CLocalizedFiles::Problem::None || !files.GetBaseFolder().empty()) {
        std::abort();
    } else if (link != fs::is_symlink(driver + "locale-files")) {
        std::abort();  // a refused section leaves the earlier state alone
    }
    return 0;
}
