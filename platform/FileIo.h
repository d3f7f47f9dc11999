#pragma once
// Whole reads and writes at an offset, and files of a run's own without a name: what the
// package readers, the documents' kept copy and the paged stores each need of a file descriptor.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fileio {

// Reads exactly n bytes at offset, going on after short reads and interruptions; false on an
// error or when the file ends first.
bool ReadAt(int fd, void* out, size_t n, int64_t offset);
// Writes exactly n bytes at offset; false on an error (a full disk, a file size limit).
bool WriteAt(int fd, const void* data, size_t n, int64_t offset);
// A new file in folder without a name, readable and writable by this user alone, so no other
// run can see or change it and nothing is left when the run ends; on a file system without
// nameless files, one made as folder + namePrefix + "XXXXXX" whose name goes again at once.
// -1 when none can be made.
int MakeNamelessFile(const std::string& folder, const std::string& namePrefix);

}  // namespace fileio
