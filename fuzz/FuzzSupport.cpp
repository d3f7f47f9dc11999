#include "fuzz/Fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {

struct Scratch {
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

const std::string& ScratchFolder()
{
    static Scratch scratch;
    return scratch.path;
}

std::string WriteInput(const uint8_t* data, size_t size, const std::string& name)
{
    const std::string path = ScratchFolder() + "/" + name;
    // A new file rather than a truncated one: rewriting a truncated file makes the file
    // system flush it on close, which slows a loop of thousands of inputs.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

bool WriteSeeds(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    int n = 0;
    for (const std::string& seed : FuzzSeeds()) {
        std::ofstream out(folder + "/seed-" + std::to_string(n++), std::ios::binary);
        out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        if (!out)
            return false;
    }
    return true;
}

}  // namespace fuzz

// libFuzzer calls this once before the first input: with FUZZ_WRITE_SEEDS set to a folder the
// target writes its seeds there and ends, so fuzz/run.sh needs no second build for them.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS"); folder && *folder)
        std::exit(fuzz::WriteSeeds(folder) ? 0 : 1);
    return 0;
}
