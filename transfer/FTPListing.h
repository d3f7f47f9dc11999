#pragma once
// Reads the folders (and links, which may lead to folders) out of an FTP "LIST" reply, and the
// plain files with their sizes for the upload's check of what the server holds. Servers
// write their own formats; four are recognised: EPLF, the UNIX long listing (with the variants
// of Windows, NetWare and Macintosh servers), MultiNet/VMS and MS-DOS/IIS. Dates, sizes and
// identifiers are checked for their shape only. Used by the FTP folder browser and the remote
// setup tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FTPListEntry {
    enum : int { kFolder = 1, kLink = 3 };
    std::string name;  // the server's bytes, blanks at either end included
    int type = kFolder;
};

// One recognised line. name points into the line that was examined.
struct FTPListLine {
    const char* name = nullptr;
    int nameLength = 0;
    bool mayBeFolder = false;  // the entry can be entered (CWD)
    bool mayBeFile = false;    // the entry can be fetched (RETR)
    char typeCharacter = 0;    // 'd', '-' or 'l' for UNIX lines, 0 otherwise
    int64_t size = -1;         // bytes, when the line gives them as digits (not VMS blocks)
};

// A plain file of a listing.
struct FTPListFile {
    std::string name;  // the server's bytes, blanks at either end included
    int64_t size = -1; // bytes; -1 when the line gives none
};

// Appends the folders and links of the reply to out (which is not cleared). Always true.
bool ParseFTPListing(const std::string& reply, std::vector<FTPListEntry>& out);

// Appends the plain files of the reply (no folders, links or devices) to out, which is not
// cleared. Always true.
bool ParseFTPListingFiles(const std::string& reply, std::vector<FTPListFile>& out);

// Calls take for each recognised line of a reply whose name is not empty; the line's name points
// into reply. The line's end (CR) and white space before its first field are not part of it.
void ForEachListLine(const std::string& reply, const std::function<void(const FTPListLine&)>& take);

// 1 when the line is recognised (result filled), 0 when not.
int ParseListLine(FTPListLine& result, const char* line, int length);
