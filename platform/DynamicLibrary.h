#pragma once
// Loads a plugin library for the rest of the run: quietly (a failure shows nothing) and never
// unloaded.
#include <string>

namespace dynlib {

// True when the library was loaded.
bool LoadForever(const std::string& path);

}  // namespace dynlib
