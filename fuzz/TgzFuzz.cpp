// tar.gz reader: the bytes as a section between other bytes of a file, walked to the end with
// every entry's data read. No entry may hand out more than its size.
#include "fuzz/Fuzz.h"
#include "package/TgzArchive.h"
#include "package/ArchiveFixtures.h"

#include <cstdlib>

using namespace fixtures;

std::vector<std::string> FuzzSeeds()
{
    const std::string tar = TarEntry("app/", "", 0755) + TarEntry("app/index.php", "<?php echo 1;\n") +
                            TarEntry("app/" + std::string(120, 'n') + "/long.php", "long") +
                            PaxHeader(PaxRecord("path", "app/caf\xc3\xa9.php") + PaxRecord("size", "3")) +
                            TarHeader("app/caf?.php", 0644, 0, '0') + Padded("abc") +
                            TarHeader("app/link", 0777, 0, '2') + TarHeader("x.php", 0644, 2, '0', "app/lib") +
                            Padded("xx") + TarEnd();
    return {Gzip(tar), tar, Gzip(tar.substr(0, 1536)) + Gzip(tar.substr(1536)), Gzip(TarEnd())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string before(37, 'B');
    std::string bytes = before;
    bytes.append(reinterpret_cast<const char*>(data), size);
    bytes += Gzip(TarEntry("after", "not mine") + TarEnd());
    const std::string path = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "tgz");
    tgz_archive reader;
    if (!reader.OpenSection(path.c_str(), static_cast<int>(before.size()), static_cast<int>(size)))
        std::abort();  // any range opens; damage shows in the walk
    archive_entry entry;
    char buf[4096];
    while (reader.NextEntry(&entry)) {
        int64_t total = 0;
        if (archive_stream* s = reader.GetEntryStream())
            for (int n; (n = s->Read(buf, sizeof buf)) > 0;)
                total += n;
        if (total > entry.size)
            std::abort();
    }
    reader.Close();
    return 0;
}
