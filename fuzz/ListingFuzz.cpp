// FTP directory-listing parser: the bytes as a server's LIST reply.
#include "fuzz/Fuzz.h"
#include "transfer/FTPListing.h"

std::vector<std::string> FuzzSeeds()
{
    // The seeds cover a Unix-style list with a folder, a file dated by year and a link, then a
    // DOS-style list, a bare total line and an empty reply.
    return {"drwxr-xr-x   2 user group     4096 Mar  3 13:05 public_html\r\n"
            "-rw-r--r--   1 user group      123 Jan  1  2011 index.php\r\n"
            "lrwxrwxrwx   1 user group        7 Jan  1 10:00 link -> target\r\n",
            "03-03-11  01:05PM       <DIR>          folder\r\n03-03-11  01:05PM                  123 file.txt\r\n",
            "total 0\n", ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built with its length, so a NUL byte does not end the reply early.
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::vector<FTPListEntry> entries;
    ParseFTPListing(reply, entries);
    std::vector<FTPListFile> files;
    ParseFTPListingFiles(reply, files);
    return 0;
}
