// Every test process runs with a home folder of its own: the driver keeps the lock and the
// journal of each install target, and its stored settings, under $HOME, and test processes that
// run side by side install into targets of the same names. A test that sets HOME itself
// (testenv::ScopedEnv) puts this one back when it ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TestHome {
public:
    TestHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-test-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        ::setenv("HOME", folder.c_str(), 1);
    }
    ~TestHome()
    {
        if (folder.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder, ignored);
    }

private:
    std::string folder;
};

const TestHome home;

}  // namespace
