// Reads every entry of an archive file with the archive readers and prints the time taken.
// Used by bench/archive_bench.sh; not a test.
//   archive_bench PATH [POSITION SIZE]
#include "package/Archive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

// Times one pass over an archive: the range defaults to the whole file as stat sizes it, the
// format is detected from the bytes in that range, and the data of each entry is read to its end
// and only counted. Exit status 2 means wrong arguments or a failed stat, 1 a range that does not
// open as an archive.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s PATH [POSITION SIZE]\n", argv[0]);
        return 2;
    }
    struct stat st;
    if (::stat(argv[1], &st) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    const int position = argc == 4 ? std::atoi(argv[2]) : 0;
    const int size = argc == 4 ? std::atoi(argv[3]) : static_cast<int>(st.st_size);
    const auto start = std::chrono::steady_clock::now();
    auto reader = CreateArchive(DetectArchiveFormat(argv[1], position, size));
    if (!reader || !reader->OpenSection(argv[1], position, size)) {
        std::fprintf(stderr, "cannot open %s as an archive\n", argv[1]);
        return 1;
    }
    std::vector<char> buf(65536);
    archive_entry entry;
    long entries = 0;
    long long bytes = 0;
    while (reader->NextEntry(&entry)) {
        ++entries;
        if (archive_stream* s = reader->GetEntryStream()) {
            int n;
            while ((n = s->Read(buf.data(), static_cast<int>(buf.size()))) > 0)
                bytes += n;
        }
    }
    // Closed before the clock is read again, so the printed time covers detection, opening,
    // reading and closing.
    reader->Close();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld entries, %lld bytes, %.3f s\n", entries, bytes, seconds);
    return 0;
}
