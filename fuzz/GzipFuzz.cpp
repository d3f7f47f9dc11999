// Section-bounded gzip reader: the bytes as a range between other bytes of a file, read to the
// end in pieces of odd sizes; it may never read outside the range.
#include "fuzz/Fuzz.h"
#include "package/GzipReader.h"
#include "package/ArchiveFixtures.h"

#include <cstdlib>

using namespace fixtures;

std::vector<std::string> FuzzSeeds()
{
    const std::string data = RandomBytes(3000, 1) + std::string(5000, 'a');
    return {Gzip(data), Gzip(data.substr(0, 700)) + Gzip("") + Gzip(data.substr(700)), Gzip(data, 0), "plain data"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string before(13, 'B');
    std::string bytes = before;
    bytes.append(reinterpret_cast<const char*>(data), size);
    bytes += Gzip("not mine");
    const std::string path = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "gz");
    CGzipReader reader;
    if (!reader.Open(path.c_str(), static_cast<int64_t>(before.size()), static_cast<int64_t>(size)))
        std::abort();
    char buf[1500];
    size_t piece = 1;
    int64_t total = 0;
    for (long n; (n = reader.Read(buf, piece)) > 0; piece = (piece * 7 + 13) % sizeof buf + 1)
        total += n;
    if (reader.GetConsumed() > static_cast<int64_t>(size))
        std::abort();
    reader.Close();
    return total < 0;
}
