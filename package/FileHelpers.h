#pragma once
// File-system helpers shared by the package code. Paths accept "/" and "\\" as separators;
// a leading "/" or "\\" or a drive letter ("C:") makes a path absolute.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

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

// What a run makes beside the driver under a name of its own before it puts the result in place
// by rename: prefix + the six characters mkstemp or mkdtemp put for "XXXXXX". A run that was
// killed meanwhile leaves it behind; one of this user's that has not changed for an hour is such a
// leftover (a run takes well under a second over it), and goes. Only the kind asked for is removed:
// a link of such a name, or anything else, is left alone and never followed. Returns the paths
// removed.
enum class LeftoverKind { File, Folder };
std::vector<std::string> RemoveLeftovers(const std::string& folder, const std::vector<std::string>& prefixes,
                                         LeftoverKind kind);

// Writes bytes as the file at path, put in place by rename: a reader of path sees the earlier
// file or this one whole, never a mix of two runs' writes, and a link at path is replaced, never
// followed. The file is written exclusively under a name of its own beside path (".NAME.XXXXXX",
// NAME cut where the whole would pass the file system's longest name; that name's leftovers go
// first, as RemoveLeftovers says) and gets mode once whole. beforeRename,
// when set, is handed that name of the run's own once the file is whole, so the run can use what
// it wrote before any other run can replace it. False with errno set when the file cannot be
// written or put in place; nothing of it is left then.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 const std::function<void(const std::string& ownPath)>& beforeRename = {});

// The longest name of one folder entry that the file system of folder takes (NAME_MAX where it
// does not say).
long MaxNameLength(const std::string& folder);
// The first component of the relative path that is longer than maxLength, or "" when none is.
std::string FirstNameLongerThan(const std::string& relative, long maxLength);
