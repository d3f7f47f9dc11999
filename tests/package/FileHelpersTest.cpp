// The package code's file helpers, with Windows forms and POSIX absolute paths.
#include "LocatorFixtures.h"

#include "package/FileHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

using fixtures::TempDir;

TEST(FileHelpers, FolderOfPathAndRelativePaths)
{
    struct Case {
        const char* path;
        const char* folder;
        bool relative;
    };
    const Case cases[] = {
        {"C:\\Apps\\setup\\setup.exe", "C:/Apps/setup", false},
        {"setup.exe", ".", true},
        {"\\setup.exe", "", false},
        {"a\\b/c.txt", "./a/b", true},
        {"C:", "", false},
        {"", "", true},
        {"/opt/inst/driver", "/opt/inst", false},
        {"/driver", "", false},
        {"bin/driver", "./bin", true},
        {"c:/x", "c:", false},
        {"x", ".", true},
        {"ab:", ".", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(IsRelativePath(c.path), c.relative) << c.path;
    }
}

TEST(FileHelpers, DriverPathIsOneProcessWideText)
{
    GetDriverPath() = "/opt/x/driver";
    EXPECT_EQ(&GetDriverPath(), &GetDriverPath());
    EXPECT_EQ(GetDriverPath(), "/opt/x/driver");
}

TEST(FileHelpers, MakeFoldersBelowBase)
{
    TempDir dir;
    const std::string base = dir.Path() + "/";
    ASSERT_TRUE(MakeFolders(base + "locale-files/en/docs/a.txt", base));
    EXPECT_TRUE(std::filesystem::is_directory(base + "locale-files/en/docs"));
    EXPECT_FALSE(std::filesystem::exists(base + "locale-files/en/docs/a.txt"));
    // Existing folders are accepted; backslashes separate too; a base without its slash works.
    EXPECT_TRUE(MakeFolders(base + "locale-files\\en\\img\\b.png", base));
    EXPECT_TRUE(std::filesystem::is_directory(base + "locale-files/en/img"));
    EXPECT_TRUE(MakeFolders(base + "top/c.txt", dir.Path()));
    EXPECT_TRUE(std::filesystem::is_directory(base + "top"));
    // A folder entry ("x/y/") makes its own folder.
    EXPECT_TRUE(MakeFolders(base + "x/y/", base));
    EXPECT_TRUE(std::filesystem::is_directory(base + "x/y"));
    // A plain file name below base makes nothing.
    EXPECT_TRUE(MakeFolders(base + "file.txt", base));
    EXPECT_FALSE(std::filesystem::exists(base + "file.txt"));

    // A file in the way fails that folder.
    std::filesystem::create_directories(base + "p");
    fixtures::WriteFile(base + "p/blocker", "");
    EXPECT_FALSE(MakeFolders(base + "p/blocker/deeper/f.txt", base));
    EXPECT_FALSE(std::filesystem::exists(base + "p/blocker/deeper"));
    // The first failure stops; the folders made before it stay.
    EXPECT_FALSE(MakeFolders(base + "made/" + std::string(300, 'n') + "/after/f.txt", base));
    EXPECT_TRUE(std::filesystem::is_directory(base + "made"));

    // A path that climbs out of base makes nothing.
    EXPECT_FALSE(MakeFolders(base + "../escaped/f.txt", base));
    EXPECT_FALSE(MakeFolders(base + "in/../../escaped/f.txt", base));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/../escaped"));
}

TEST(FileHelpers, ReadTextFileStopsEachPieceAtItsFirstNul)
{
    TempDir dir;
    std::string out = "untouched";
    EXPECT_FALSE(ReadTextFile(dir / "missing", &out));
    EXPECT_EQ(out, "untouched");

    fixtures::WriteFile(dir / "nul", std::string("ab\0cd", 5));
    ASSERT_TRUE(ReadTextFile(dir / "nul", &out));
    EXPECT_EQ(out, "ab");

    // Pieces are 8192 bytes: a NUL in the first piece cuts only that piece.
    std::string bytes(8192 * 2 + 10, 'x');
    bytes[100] = '\0';
    ASSERT_TRUE(ReadTextFile((fixtures::WriteFile(dir / "big", bytes), dir / "big"), &out));
    EXPECT_EQ(out, std::string(100, 'x') + std::string(8192 + 10, 'x'));

    // Exactly one full piece: nothing lost at the piece's end.
    fixtures::WriteFile(dir / "full", std::string(8192, 'y'));
    ASSERT_TRUE(ReadTextFile(dir / "full", &out));
    EXPECT_EQ(out, std::string(8192, 'y'));

    fixtures::WriteFile(dir / "empty", "");
    ASSERT_TRUE(ReadTextFile(dir / "empty", &out));
    EXPECT_EQ(out, "");
}

TEST(FileHelpers, FileExistsOnlyForRegularFiles)
{
    TempDir dir;
    fixtures::WriteFile(dir / "f", "x");
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(FileExists(""));
}

// A file put in place by rename: the run sees its own whole file under its own name before the
// shared name shows it; a name as long as the file system takes works; a failure leaves nothing.
TEST(FileHelpers, ReplaceFilePutsAWholeFileInPlace)
{
    TempDir dir;
    std::vector<std::string> seen;
    const std::string path = dir / "shared.txt";
    fixtures::WriteFile(path, "earlier");
    ASSERT_TRUE(ReplaceFile(path, "whole", 0640, [&](const std::string& own) {
        seen.push_back(fixtures::ReadFile(own));
        seen.push_back(fixtures::ReadFile(path));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"whole", "earlier"}));
    EXPECT_EQ(fixtures::ReadFile(path), "whole");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::string longest = dir / std::string(static_cast<size_t>(MaxNameLength(dir.Path())), 'l');
    EXPECT_TRUE(ReplaceFile(longest, "long", 0644));
    EXPECT_EQ(fixtures::ReadFile(longest), "long");

    errno = 0;
    EXPECT_FALSE(ReplaceFile(dir / "missing/x.txt", "x", 0644));
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(ReplaceFile(dir / "folder", "x", 0644));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", std::string(static_cast<size_t>(MaxNameLength(dir.Path())), 'l'),
                                               "shared.txt"}));
}

}  // namespace
