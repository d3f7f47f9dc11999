#pragma once
// Path rules of the driver on this platform: both "/" and "\\" separate, a leading "/" or
// "\\" or a drive letter makes a path absolute, and joins use "/".
#include <string>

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

}  // namespace paths
