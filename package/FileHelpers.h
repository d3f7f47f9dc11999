#pragma once
// File-system helpers shared by the package code. Paths accept "/" and "\\" as separators;
// a leading "/" or "\\" or a drive letter ("C:") makes a path absolute.
#include <string>

// The process-wide path of the driver program. The start-up stores it before anything else
// of the package code runs (the absolute path of the running program when it was started
// through PATH).
std::string& GetDriverPath();

// The folder part of a path with forward slashes: a relative path gets "./" in front, so
// "setup" gives "."; "/setup" gives "" (the root, to which a "/" is joined); "" gives "".
std::string GetFolderOfPath(const std::string& path);

// Creates the missing folders of a file path below base, a folder that already exists (the
// file name itself is never created). False on the first folder that cannot be made for a
// reason other than that it exists already; folders made before it stay.
bool MakeFolders(const std::string& path, const std::string& base);

// The whole file as text, each 8192-byte piece up to its first NUL byte. False when the file
// cannot be opened; out is then left unchanged.
bool ReadTextFile(const std::string& path, std::string* out);

// True when a regular file exists at the path and can be opened for reading.
bool FileExists(const std::string& path);

// True for an empty path and for every path that is not absolute (see above).
bool IsRelativePath(const std::string& path);

// True when a new file can be created in the folder: a file of a fresh name is made there
// exclusively and removed again at once.
bool CanCreateFilesIn(const std::string& folder);
