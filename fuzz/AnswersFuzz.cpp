// Server answers: what the setup script and the server-to-server transfer send back (file and
// folder modes, loader and PHP versions, the system description, progress marks). Every text
// field must stay terminated inside its size.
#include "fuzz/Fuzz.h"
#include "engine/ProbeTask.h"
#include "engine/ServerTransferProgress.h"
#include "records/ServerCaps.h"

#include <cstdlib>
#include <cstring>

namespace {

template <size_t N>
void CheckTerminated(const char (&field)[N])
{
    if (strnlen(field, N) >= N)
        std::abort();
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    return {"420:493", "0644:0755", "8.2.36", "4.1", "Linux web1 6.1.0-18-amd64 #1 SMP x86_64",
            "Windows NT WEB01 10.0 build 17763 AMD64", "(12/100) (57/100)", "(0x10/010)", "-2147483648:-1"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    ServerCaps caps;
    caps.Reset();
    std::string file;
    std::string folder;
    CProbeTask::ReadModes(caps, input, file, folder);
    CProbeTask::ReadLoaderVersion(caps, input);
    CProbeTask::ReadPHPVersion(caps, input);
    CProbeTask::ReadUname(caps, input, input);
    CheckTerminated(caps.fileMode);
    CheckTerminated(caps.folderMode);
    CheckTerminated(caps.systemName);
    CheckTerminated(caps.uname);
    int64_t done = 0;
    int64_t total = 0;
    CServerTransferProgress::ParseLastMark(input, done, total);
    return 0;
}
