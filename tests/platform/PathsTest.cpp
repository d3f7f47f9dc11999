#include "platform/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, SafeRelativePaths)
{
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"a/b.txt", true},   {"a//b", true},      {"a\\b", true},    {"..x/y", true},
        {"../x", false},     {"/etc/x", false},   {"\\x", false},    {"C:x", false},
        {"a/../../x", false}, {"a\\..\\x", false}, {"a/..", false},   {"", false},
        {"a\nb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths::IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(Paths, JoinAndAbsolute)
{
    EXPECT_EQ(paths::Join("/a/", "/b"), "/a/b");
    EXPECT_EQ(paths::Join("a", "b"), "a/b");
    EXPECT_EQ(paths::Join("", "b"), "b");
    EXPECT_EQ(paths::Join("/", "b"), "/b");
    EXPECT_TRUE(paths::IsAbsolute("/x"));
    EXPECT_TRUE(paths::IsAbsolute("C:\\x"));
    EXPECT_FALSE(paths::IsAbsolute("x/y"));
    EXPECT_EQ(paths::BaseName("a\\b/c.txt"), "c.txt");
    EXPECT_TRUE(paths::IsSafeComponent("de_CH"));
    EXPECT_FALSE(paths::IsSafeComponent(".."));
    EXPECT_FALSE(paths::IsSafeComponent("a/b"));
}
