// The bounded run of a fuzz target inside the test suite: every seed, then a fixed number of
// mutations of them (bit flips, byte changes, cuts, inserted and repeated runs, splices of two
// seeds), from a fixed random seed so a failure repeats. Not a search for new coverage, only a
// check that the parser stays sound on inputs near real ones; fuzz/run.sh does the search.
//
//     fuzz_NAME [--runs N] [--seed S]     (defaults: 3000 runs, seed 1)
//     fuzz_NAME --write-seeds FOLDER
#include "fuzz/Fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr size_t kMaxInput = 1 << 20;

std::string Mutate(const std::vector<std::string>& seeds, std::mt19937& rng)
{
    std::string s = seeds[rng() % seeds.size()];
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        const size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 7) {
        case 0:
            if (!s.empty())
                s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            if (!s.empty())
                s[at] = static_cast<char>(rng() & 0xff);
            break;
        case 2:
            s.resize(at);
            break;
        case 3:
            s.erase(at, rng() % 64);
            break;
        case 4:
            s.insert(at, std::string(rng() % 32, static_cast<char>(rng() & 0xff)));
            break;
        case 5:
            if (!s.empty() && s.size() < kMaxInput / 2)
                s.insert(at, s.substr(rng() % s.size(), rng() % 600));
            break;
        default: {
            const std::string& other = seeds[rng() % seeds.size()];
            s = s.substr(0, at) + other.substr(other.empty() ? 0 : rng() % other.size());
            break;
        }
        }
    }
    if (s.size() > kMaxInput)
        s.resize(kMaxInput);
    return s;
}

void Run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 3000;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc)
            return fuzz::WriteSeeds(argv[i + 1]) ? 0 : 1;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = static_cast<unsigned>(std::atol(argv[++i]));
    }
    const std::vector<std::string> seeds = FuzzSeeds();
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 1;
    }
    for (const std::string& s : seeds)
        Run(s);
    std::mt19937 rng(seed);
    for (long i = 0; i < runs; ++i)
        Run(Mutate(seeds, rng));
    std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), runs);
    return 0;
}
