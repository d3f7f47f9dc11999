// The local folder page's rules as tables: the folder as typed and as kept, the package folder
// name, the texts and the step Next takes; and the folder levels made on a real file system.
#include "dialogs/PackageFolderName.h"
#include "platform/Paths.h"
#include "wizard/InstallLocRules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(LocalFolderRules, Normalisation)
{
    struct Case {
        std::string typed, kept;
        bool absolute;
    };
    // Blank input has to stay empty: adding the closing slash to it would turn an untouched field
    // into the root folder. A drive path has its slashes turned like the others, yet counts as not
    // absolute.
    const std::vector<Case> cases = {
        {"", "", false},
        {"   ", "", false},
        {"relative/x", "relative/x/", false},
        {"/a\\b", "/a/b/", true},
        {"/a//b/", "/a/b/", true},
        {"/tmp/x", "/tmp/x/", true},
        {"  /srv/shop \t", "/srv/shop/", true},
        {"\\srv\\shop\\\\", "/srv/shop/", true},
        {"/", "/", true},
        {"C:\\Sites\\shop", "C:/Sites/shop/", false},
        {"D:/Sites", "D:/Sites/", false},
    };
    for (const Case& c : cases) {
        // The rows share the same two checks, so the trace is what tells which typed folder
        // failed.
        SCOPED_TRACE(c.typed);
        const std::string kept = paths::NormaliseLocalFolder(c.typed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(paths::IsAbsoluteLocalFolder(kept), c.absolute);
    }
}

TEST(LocalFolderRules, LevelsFromTheFirstBelowTheRoot)
{
    // The levels come parent first and without a closing slash, so they can be made in list order.
    // The root is left out because it need not be made, and "/" alone therefore gives an empty
    // list.
    EXPECT_EQ(paths::LocalFolderLevels("/a/b/c/"), (std::vector<std::string>{"/a", "/a/b", "/a/b/c"}));
    EXPECT_EQ(paths::LocalFolderLevels("/a/"), (std::vector<std::string>{"/a"}));
    EXPECT_TRUE(paths::LocalFolderLevels("/").empty());
}

TEST(LocalFolderRules, PackageFolderName)
{
    struct Case {
        wxString in;
        bool valid;
        wxString out;
    };
    // One slash or backslash at either end is forgiven and dropped before the name is judged. So
    // "/x" becomes "x", while "//x" still has a slash and is refused, and "/../" comes down to
    // ".." and is refused too. Blanks are cut at the ends but refused inside, and an empty name is
    // valid.
    const std::vector<Case> cases = {
        {"", true, ""},
        {"  x  ", true, "x"},
        {"/x", true, "x"},
        {"x/", true, "x"},
        {"\\x\\", true, "x"},
        {"/", true, ""},
        {"//x", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {"/../", false, ""},
        {"a b", false, ""},
        {"a:b", false, ""},
        {"a\\b", false, ""},
        {"a\"b", false, ""},
        {"a'b", false, ""},
        {"a*b", false, ""},
        {"a<b>", false, ""},
        {"a?b", false, ""},
        {"a|b", false, ""},
        {wxString("a\x01" "b"), false, ""},
        {wxString("a\tb"), false, ""},
        {"shop2", true, "shop2"},
        {"my_folder-1.0", true, "my_folder-1.0"},
        {wxString::FromUTF8("caf\xc3\xa9"), true, wxString::FromUTF8("caf\xc3\xa9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.utf8_string());
        // The validator rewrites its argument with the tidied name, so it works on a copy and the
        // row stays as written.
        wxString name = c.in;
        EXPECT_EQ(ValidatePackageFolderName(name), c.valid);
        // After a refusal the content of the name is left open; the out column of refused rows is
        // not compared.
        if (c.valid) {
            EXPECT_EQ(name, c.out);
        }
    }
}

TEST(LocalFolderRules, FolderTexts)
{
    struct Case {
        bool nameEmpty, defaultEmpty, changeable;
        bool named, hideChange;
    };
    // Whether the texts name a folder depends on the current name alone. Change is hidden when the
    // name is fixed, or when both the name and its default are empty; an emptied name with a
    // default keeps the button, so a name can be given again.
    const std::vector<Case> cases = {
        {false, false, true, true, false},
        {false, true, true, true, false},
        {true, false, true, false, false},
        {true, true, true, false, true},
        {false, false, false, true, true},
        {true, true, false, false, true},
    };
    for (const Case& c : cases) {
        const wizard::FolderTexts t = wizard::DecideFolderTexts(c.nameEmpty, c.defaultEmpty, c.changeable);
        EXPECT_EQ(t.named, c.named);
        EXPECT_EQ(t.hideChange, c.hideChange);
    }
}

TEST(LocalFolderRules, FolderLabelsLocalAndRemote)
{
    struct Case {
        const char* packageFolder;
        bool remote;
        const char* intro;
        const char* label;
    };
    // With a package folder the local and remote texts are the same. Only without one do they
    // differ, as files are saved locally and uploaded remotely.
    const std::vector<Case> cases = {
        {"shop", false, "This installer will create an install folder called 'shop'", "Create install folder in:"},
        {"shop", true, "This installer will create an install folder called 'shop'", "Create install folder in:"},
        {"", false, "This installer will save files and folders into the location specified below.",
         "Save files into folder:"},
        {"", true, "This installer will upload files and folders to the location specified below.",
         "Upload files into folder:"},
    };
    for (const Case& c : cases) {
        const wizard::FolderLabels l = wizard::DecideFolderLabels(c.packageFolder, false, true, c.remote);
        EXPECT_EQ(l.intro.utf8_string(), c.intro) << c.packageFolder << c.remote;
        EXPECT_EQ(l.folderLabel.utf8_string(), c.label) << c.packageFolder << c.remote;
    }
}

TEST(LocalFolderRules, FieldEditableOnAFreshInstallOnly)
{
    // Fresh is the one mode that leaves the folder open to editing; the loop below covers the
    // three others by name.
    EXPECT_TRUE(wizard::FolderFieldEditable(InstallMode::Fresh));
    for (InstallMode mode : {InstallMode::Continue, InstallMode::Uninstall, InstallMode::Configure})
        EXPECT_FALSE(wizard::FolderFieldEditable(mode));
}

TEST(LocalFolderRules, StepOfNext)
{
    using wizard::LocalFolderStep;
    struct Case {
        bool checkPassed;
        std::string folder;
        bool exists;
        LocalFolderStep step;
        bool notAFolder = false;
    };
    // The rows fix the order of the rules. A passed check wins over everything, even an empty
    // folder or a file in its place. Next comes the absolute test, which is why "relative/" is
    // refused although it exists, then a file in the way, and last whether the folder exists.
    const std::vector<Case> cases = {
        {true, "", false, LocalFolderStep::MoveOn},
        {false, "", false, LocalFolderStep::NotAbsolute},
        {false, "relative/", true, LocalFolderStep::NotAbsolute},
        {false, "C:/Sites/", false, LocalFolderStep::NotAbsolute},
        {false, "/srv/shop/", true, LocalFolderStep::StartCheck},
        {false, "/srv/new/", false, LocalFolderStep::AskCreate},
        // A file where the folder should be: said at once, never offered for creation.
        {false, "/srv/notes.txt/", false, LocalFolderStep::NotAFolder, true},
        {true, "/srv/notes.txt/", false, LocalFolderStep::MoveOn, true},
        {false, "notes.txt/", false, LocalFolderStep::NotAbsolute, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(wizard::DecideLocalFolderStep(c.checkPassed, c.folder, c.exists, c.notAFolder), c.step);
    }
}

TEST(LocalFolderRules, PickerStartsOnTheFieldsFolderOrItsNearestExistingLevel)
{
    // The known paths have no closing slash, so a lookup of "/srv/www/shop/" as kept would miss.
    // The slash has to be gone before the question is asked.
    const auto existing = [](const std::string& path) {
        return path == "/" || path == "/srv" || path == "/srv/www" || path == "/srv/www/shop";
    };
    // For "/srv/www/new/deeper/" the two lowest levels are missing, so the picker opens on
    // "/srv/www". An absolute path ends at "/" at worst, while an empty or relative one gives no
    // start at all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/www/shop/", "/srv/www/shop"},
        {"/srv/www/new/deeper/", "/srv/www"},
        {"/opt/missing/", "/"},
        {"", ""},
        {"relative/", ""},
    };
    for (const auto& [folder, start] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(wizard::PickerStartFolder(folder, existing), start);
    }
}

class LocalFolderLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh, so no leftover of an earlier program holds levels already.
        base = (std::filesystem::temp_directory_path() / "tw-levels-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so base holds the real folder
        // afterwards. A failure here is fatal and keeps the test body from running.
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code passed in, a failed removal is reported there instead of thrown, so
        // clean-up cannot break a finished test.
        std::filesystem::remove_all(base, ignored);
    }
    std::string base;
};

TEST_F(LocalFolderLevels, ThreeMissingLevelsAreMadeTopDown)
{
    const std::string folder = paths::NormaliseLocalFolder(base + "/one/two/three");
    std::vector<std::string> made;
    std::string failed;
    int error = 0;
    ASSERT_TRUE(paths::MakeLocalFolderLevels(folder, &made, &failed, &error)) << failed << ": " << error;
    // Only levels created by the call are listed. The base folder is a level of the path as well,
    // but it was there before.
    EXPECT_EQ(made, (std::vector<std::string>{base + "/one", base + "/one/two", base + "/one/two/three"}));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/one/two/three"));
    // Made again: everything is there, nothing is made.
    made.clear();
    // Levels that already exist count as success, so a caller can repeat the call without looking
    // first.
    EXPECT_TRUE(paths::MakeLocalFolderLevels(folder, &made, &failed, &error));
    EXPECT_TRUE(made.empty());
}

TEST_F(LocalFolderLevels, AFileInThePathFailsWithTheSystemsTextAndTheLevelsBeforeItStay)
{
    std::filesystem::create_directories(base + "/one");
    std::ofstream(base + "/one/file") << "not a folder";
    std::vector<std::string> made;
    std::string failed;
    int error = 0;
    // The ".." is kept as a level of its own and not resolved, so "new" really is made on the way
    // to "one/file".
    EXPECT_FALSE(paths::MakeLocalFolderLevels(paths::NormaliseLocalFolder(base + "/new/../one/file/deeper"), &made,
                                              &failed, &error));
    // "new" was made before "one/file" failed, and stays.
    EXPECT_EQ(made, (std::vector<std::string>{base + "/new"}));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/new"));
    EXPECT_EQ(failed, base + "/new/../one/file");
    // A bare mkdir on an existing file would say EEXIST. The error expected here is ENOTDIR, whose
    // text tells the user what is wrong with the path.
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_STREQ(std::strerror(error), "Not a directory");
    EXPECT_FALSE(std::filesystem::exists(base + "/one/file/deeper"));
}

}  // namespace
