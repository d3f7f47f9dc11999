#pragma once
// Reads the folders (and links, which may lead to folders) out of an FTP "LIST" reply. Servers
// write their own formats; four are recognised: EPLF, the UNIX long listing (with the variants
// of Windows, NetWare and Macintosh servers), MultiNet/VMS and MS-DOS/IIS. Dates, sizes and
// identifiers are checked for their shape only. Used by the FTP folder browser and the remote
// setup tests.
#include <string>
#include <vector>

struct FTPListEntry {
    enum : int { kFolder = 1, kLink = 3 };
    std::string name;  // without surrounding white space
    int type = kFolder;
};

// One recognised line. name points into the line that was examined.
struct FTPListLine {
    const char* name = nullptr;
    int nameLength = 0;
    bool mayBeFolder = false;  // the entry can be entered (CWD)
    bool mayBeFile = false;    // the entry can be fetched (RETR)
    char typeCharacter = 0;    // 'd', '-' or 'l' for UNIX lines, 0 otherwise
};

// Appends the folders and links of the reply to out (which is not cleared). Always true.
bool ParseFTPListing(const std::string& reply, std::vector<FTPListEntry>& out);

// 1 when the line is recognised (result filled), 0 when not.
int ParseListLine(FTPListLine& result, const char* line, int length);
