#pragma once
// What every fuzz target shares. A target is one source file that defines LLVMFuzzerTestOneInput
// (one input of outside bytes into one parser) and FuzzSeeds (its seed inputs, written by code).
// It is built twice: with libFuzzer under clang's ASan and UBSan by fuzz/run.sh, and, in every
// build of the test suite, with FuzzMain.cpp, which runs the seeds and a bounded number of
// mutations of them so the suite (and its ASan build) keeps each parser exercised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

std::vector<std::string> FuzzSeeds();

namespace fuzz {

// A folder of this process's own below the system's temporary folder, removed at exit.
const std::string& ScratchFolder();
// Writes the bytes to the named file in the scratch folder (a fresh file each time) and
// returns its path.
std::string WriteInput(const uint8_t* data, size_t size, const std::string& name);
// Writes each seed to folder/seed-N; false when a file cannot be written.
bool WriteSeeds(const std::string& folder);

}  // namespace fuzz
