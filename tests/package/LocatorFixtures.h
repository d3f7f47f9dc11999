#pragma once
// Test helpers for the installation executable: a temporary folder removed at the end of the
// test, and the fixture builder (tests/fixtures/make_installer.py) run with given options.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fixtures {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw-test-XXXXXX").string();
        if (char* made = ::mkdtemp(tmpl.data()))
            m_path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the fixture builder: out is the file to write, options its command-line options.
// True when the builder succeeded.
inline bool BuildInstaller(const std::string& out, const std::string& options)
{
    const std::string cmd = "python3 " + Quote(std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py") +
                            " " + Quote(out) + " --build-dir " + Quote(TW_BINARY_DIR) + " " + options +
                            " >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Runs the fixture builder once for several files: each pair is (file to write, options).
inline bool BuildInstallers(const std::vector<std::pair<std::string, std::string>>& builds)
{
    const std::string cmd = "python3 " + Quote(std::string(TW_SOURCE_DIR) + "/tests/fixtures/make_installer.py") +
                            " --batch >/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "w");
    if (!pipe)
        return false;
    for (const auto& [out, options] : builds) {
        const std::string line = Quote(out) + " --build-dir " + Quote(TW_BINARY_DIR) + " " + options + "\n";
        std::fwrite(line.data(), 1, line.size(), pipe);
    }
    return ::pclose(pipe) == 0;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text that deflate cannot shrink much, so damage in the middle of the stream leaves a long
// undamaged start.
inline std::string NoisyText(size_t size, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::string out(size, ' ');
    for (char& c : out)
        c = static_cast<char>('!' + gen() % 90);
    return out;
}

}  // namespace fixtures
