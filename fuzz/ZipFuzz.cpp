// zip reader: the bytes as a section between other bytes of a file; every entry is read, or
// skipped as a first pass does. No entry may hand out more than its size, and no walk may
// parse more directory records than twice the number that fit the section (each is at least
// 46 bytes): the walk's cost stays linear in the bytes it is given.
#include "fuzz/Fuzz.h"
#include "package/ZipArchive.h"
#include "package/ArchiveFixtures.h"

#include <cstdlib>

using namespace fixtures;

std::vector<std::string> FuzzSeeds()
{
    return {Zip({{"app/", ""}, {"app/index.php", "<?php echo 1;\n"}, {"app/big", std::string(3000, 'b')},
                 {"app/stored.txt", "stored", false}}),
            Zip({{"a", "A"}}), Zip({}),
            // The CRC-32 and sizes after the data, with and without the descriptor's signature,
            // and in a zip64 extra field of the local header.
            Zip({{"app/d.php", std::string(2000, 'd'), true, 3, ZipLocal::kDescriptor},
                 {"app/n.txt", "stored", false, 3, ZipLocal::kDescriptorNoSignature},
                 {"app/w.php", "<?php echo 64;\n", true, 3, ZipLocal::kZip64}}),
            // A zip64 end record, as writers of more than 65535 entries leave.
            ZipWithZip64End(Zip({{"app/", ""}, {"app/a.php", "<?php\n"}, {"app/b", "b", false}}), 3)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string before(41, 'B');
    std::string bytes = before;
    bytes.append(reinterpret_cast<const char*>(data), size);
    bytes += Zip({{"after", "not mine"}});
    const std::string path = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "zip");
    for (const bool skip : {false, true}) {
        zip_archive reader;
        if (!reader.OpenSection(path.c_str(), static_cast<int>(before.size()), static_cast<int>(size)))
            return 0;
        archive_entry entry;
        char buf[4096];
        while (reader.NextEntry(&entry)) {
            if (skip) {
                reader.SkipEntry(entry);
                continue;
            }
            int64_t total = 0;
            if (archive_stream* s = reader.GetEntryStream())
                for (int n; (n = s->Read(buf, sizeof buf)) > 0;)
                    total += n;
            if (total > entry.size)
                std::abort();
        }
        if (reader.GetDirectoryRecordReads() > 2 * (size / 46 + 1))
            std::abort();
        reader.Close();
    }
    return 0;
}
