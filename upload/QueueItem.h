#pragma once
// One file or folder of a pass of the FTP upload pool, as a worker takes it from the queue.
#include <cstdint>
#include <string>
#include <vector>

#include "records/TargetSettings.h"

struct FTPQueueItem {
    TargetSettings target;  // its FTP address is the base of every request for the item
    std::string path;       // relative to the target's FTP folder; a folder's ends with "/"
    std::string mode;       // octal permission text ("644"); empty when the archive gives none
    bool custom = false;    // the entry carries the sticky bit: set its mode whatever the defaults
    int32_t size = 0;       // bytes of the file's data; 0 for folders
    // Delete pass: the registry marks the item complete (it reached the server). A refusal to
    // remove an item that never arrived means it is absent, not that it stayed.
    bool done = false;
};

using FTPQueue = std::vector<FTPQueueItem>;
