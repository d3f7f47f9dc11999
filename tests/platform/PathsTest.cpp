/*
 * Runs the path helpers over tables of literal inputs and expected results, mixing both separators
 * and drive prefixes. The cases are plain text and need no such files to exist; only the last test
 * looks at a real file, the running executable.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Paths, SafeRelativePaths)
{
    struct Case {
        const char* path;
        bool safe;
    };
    // Two dots are refused only as a whole component: "..x/y" and "a/..." pass, while "a/.." fails
    // although it climbs no higher than its start.
    const Case cases[] = {
        {"a/b.txt", true},   {"a//b", true},      {"a\\b", true},    {"..x/y", true},
        {"../x", false},     {"/etc/x", false},   {"\\x", false},    {"C:x", false},
        {"a/../../x", false}, {"a\\..\\x", false}, {"a/..", false},   {"", false},
        {"a\nb", false},     {"a/./b", true},     {"a/...", true},   {"x/\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths::IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(Paths, AbsoluteForwardAndBaseName)
{
    struct Case {
        const char* path;
        bool absolute;
        const char* forward;
        const char* base;
    };
    // A letter and a colon suffice for absolute, so "c:x" is and "1:" is not; the colon ends no
    // component, so the base name stays "c:x".
    const Case cases[] = {
        {"/x", true, "/x", "x"},
        {"/opt/app/driver", true, "/opt/app/driver", "driver"},
        {"C:\\Apps\\setup.exe", true, "C:/Apps/setup.exe", "setup.exe"},
        {"c:x", true, "c:x", "c:x"},
        {"\\server\\share", true, "/server/share", "share"},
        {"x/y", false, "x/y", "y"},
        {"a\\b/c.txt", false, "a/b/c.txt", "c.txt"},
        {"", false, "", ""},
        {"dir/", false, "dir/", ""},
        {"1:", false, "1:", "1:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::IsAbsolute(c.path), c.absolute) << c.path;
        EXPECT_EQ(paths::ToForward(c.path), c.forward) << c.path;
        EXPECT_EQ(paths::BaseName(c.path), c.base) << c.path;
    }
}

TEST(Paths, Join)
{
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    };
    // Separators where the parts meet become one "/", so "a//" and "\\b" give "a/b"; the backslash
    // inside "C:\\x" stays.
    const Case cases[] = {
        {"/a/", "/b", "/a/b"}, {"a", "b", "a/b"},    {"", "b", "b"},       {"a", "", "a"},
        {"/", "b", "/b"},      {"a\\", "b", "a/b"}, {"C:\\x", "y", "C:\\x/y"}, {"a//", "\\b", "a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths::Join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(Paths, SafeComponents)
{
    const std::pair<const char*, bool> cases[] = {
        {"de_CH", true}, {"..", false}, {".", false}, {"a/b", false}, {"a\\b", false},
        {"C:", false},   {"", false},   {"a\tb", false}, {"...", true},
    };
    for (auto [name, safe] : cases)
        EXPECT_EQ(paths::IsSafeComponent(name), safe) << name;
}

TEST(Paths, RunningProgramIsThisTest)
{
    const std::string self = paths::RunningProgramPath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(paths::IsAbsolute(self));
    // Compares the files, not the spelling, so a path through a symbolic link passes too.
    EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));
}
