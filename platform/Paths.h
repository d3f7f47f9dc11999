#pragma once
// Path rules of the driver on this platform: both "/" and "\\" separate, a leading "/" or
// "\\" or a drive letter makes a path absolute, and joins use "/".
#include <string>
#include <vector>

namespace paths {

bool IsSeparator(char c);
// True for "/x", "\\x" and "C:..." forms.
bool IsAbsolute(const std::string& path);
// Every backslash turned into "/".
std::string ToForward(const std::string& path);
// a + "/" + b, with exactly one separator between them; an empty side gives the other.
std::string Join(const std::string& a, const std::string& b);
// The text after the last separator.
std::string BaseName(const std::string& path);
// The absolute path of the running program (/proc/self/exe), or "" when it cannot be read.
std::string RunningProgramPath();
// True when the name is one path component that is safe to create below a folder we own:
// not empty, no separator, not "." or "..", no drive letter, no control character.
bool IsSafeComponent(const std::string& name);
// True when a relative path stays below its base: no absolute form, no ".." component,
// no control character. Empty components are allowed ("a//b").
bool IsSafeRelativePath(const std::string& path);

// ---- Folders on this machine chosen by the user (the local install's folder).
// Absolute only when it starts with "/": a drive form ("C:\\x") or a bare name is not.
bool IsAbsoluteLocalFolder(const std::string& folder);
// The folder as the engine keeps it: blanks and control characters around it trimmed, every
// "\\" read as "/", runs of separators made one, and one "/" at the end; "" stays "".
std::string NormaliseLocalFolder(const std::string& typed);
// The levels of a normalised absolute folder from the first one below "/", top down
// ("/a/b/" gives "/a", "/a/b").
std::vector<std::string> LocalFolderLevels(const std::string& folder);
// Makes the missing levels of a normalised absolute folder, top down. made receives the levels
// that did not exist; on a failure false, with the level that failed and the error number (a
// level that exists but is no folder fails with ENOTDIR). The levels made before it stay.
bool MakeLocalFolderLevels(const std::string& folder, std::vector<std::string>* made, std::string* failedLevel,
                           int* error);
// True when the path names an existing folder (following links).
bool IsFolder(const std::string& path);
// True when the path (with or without a "/" at the end) names something that exists and is no
// folder: a regular file, a device (following links).
bool IsNonFolder(const std::string& path);

}  // namespace paths
