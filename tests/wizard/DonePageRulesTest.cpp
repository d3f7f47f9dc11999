// The done page's decisions as tables, without a display: the arrival text and boxes for each
// way a run ends, the permission warning, the post-install script's address, the Finish plan,
// and the readme file on a real temporary folder.
#include "wizard/DonePageRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using wizard::DoneArrival;
using wizard::DoneArrivalState;
using wizard::DoneFinishPlan;
using wizard::DoneFinishState;

const wxString kSuccess = "This wizard has successfully completed all installation tasks.";

DoneArrivalState Base()
{
    DoneArrivalState s;
    s.packageName = "Shop";
    s.readmeNameEmpty = false;
    return s;
}

TEST(DonePageRules, ArrivalForEachWayTheRunEnds)
{
    struct Case {
        const char* what;
        DoneArrivalState state;
        wxString message;
        bool showReadme, showTool, enableTool, untickTool;
    };
    DoneArrivalState configure = Base();
    configure.mode = InstallMode::Configure;
    configure.hasConfigFiles = true;
    DoneArrivalState failed = Base();
    failed.failed = true;
    failed.hasConfigFiles = true;
    DoneArrivalState scriptWeb = Base();
    scriptWeb.scriptPath = "setup/start.php";
    scriptWeb.scriptInteractive = true;
    scriptWeb.webServerInUse = true;
    scriptWeb.needsWebServer = true;
    DoneArrivalState scriptNoWeb = scriptWeb;
    scriptNoWeb.webServerInUse = false;
    // In use but not needed: no web server takes part, so the warning stands.
    DoneArrivalState scriptNotNeeded = scriptWeb;
    scriptNotNeeded.needsWebServer = false;
    DoneArrivalState scriptAfterConfig = scriptWeb;
    scriptAfterConfig.scriptAfterConfig = true;
    scriptAfterConfig.hasConfigFiles = true;
    DoneArrivalState scriptNotInteractive = scriptWeb;
    scriptNotInteractive.scriptInteractive = false;
    DoneArrivalState config = Base();
    config.hasConfigFiles = true;
    DoneArrivalState plain = Base();
    DoneArrivalState noReadme = Base();
    noReadme.readmeNameEmpty = true;
    // Helper scripts left on the target: never a success, and the folders to delete are named.
    const std::vector<wxString> left = {"ftp://ftp.example.com:21/www/shop/twk-work-dir-42",
                                        "/srv/site/shop/twk-work-dir-7"};
    auto seenWithHelper = [](const wxString& name) {
        WorkFolderContents c;
        c.name = name;
        c.seen = true;
        c.helpers = {"setup.php"};
        return c;
    };
    DoneArrivalState helpersLeft = scriptWeb;
    helpersLeft.hasConfigFiles = true;
    helpersLeft.leftWorkFolders = left;
    helpersLeft.surveyed = true;
    helpersLeft.leftContents = {seenWithHelper(left[0]), seenWithHelper(left[1])};
    DoneArrivalState failedHelpersLeft = failed;
    failedHelpersLeft.leftWorkFolders = {left[0]};
    failedHelpersLeft.surveyed = true;
    failedHelpersLeft.leftContents = {seenWithHelper(left[0])};
    DoneArrivalState configureHelpersLeft = configure;
    configureHelpersLeft.leftWorkFolders = {left[0]};
    configureHelpersLeft.surveyed = true;
    configureHelpersLeft.leftContents = {seenWithHelper(left[0])};
    const wxString leftText = "The installer could not remove its helper files, which anyone can run over the web.\n"
                              "Please delete this folder by hand:\n";
    const wxString scriptLine = "\nHelper scripts still in it: setup.php\n";

    const wxString configured = kSuccess + "\nThe application must be configured before use.\n\n"
                                           "Click Finish to exit the wizard and configure\nShop.\n";
    const std::vector<Case> cases = {
        {"configure mode", configure, "Please click Finish to exit this wizard and configure the application.\n", false,
         true, false, false},
        {"failed", failed,
         "A problem occured during installation.\n\nYou may run this installer again to complete the tasks.\n", false,
         false, true, true},
        {"interactive script, web server", scriptWeb, kSuccess + "\n\nClick Finish to configure\nShop.\n", true, false,
         true, false},
        {"interactive script, no web server", scriptNoWeb,
         kSuccess + "\n\nYou may need to run this installer again to complete configuration of\nShop using the target "
                    "web server.\n",
         true, false, true, false},
        {"interactive script, web server not needed", scriptNotNeeded,
         kSuccess + "\n\nYou may need to run this installer again to complete configuration of\nShop using the target "
                    "web server.\n",
         true, false, true, false},
        {"script after configuration", scriptAfterConfig, configured, true, true, true, false},
        {"script not interactive", scriptNotInteractive, wizard::DoneDefaultMessage(), true, false, true, false},
        {"configuration files", config, configured, true, true, true, false},
        {"plain success", plain, wizard::DoneDefaultMessage(), true, false, true, false},
        {"no readme", noReadme, wizard::DoneDefaultMessage(), false, false, true, false},
        {"helpers left", helpersLeft,
         "The application's files were installed.\n\n" + leftText + left[0] + scriptLine + left[1] + scriptLine, true,
         true,
         true, false},
        {"failed, helpers left", failedHelpersLeft,
         "A problem occured during installation.\n\nYou may run this installer again to complete the tasks.\n\n" +
             leftText + left[0] + scriptLine,
         false, false, true, true},
        {"configure mode, helpers left", configureHelpersLeft,
         "Please click Finish to exit this wizard and configure the application.\n", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DoneArrival a = wizard::DecideDoneArrival(c.state);
        EXPECT_EQ(a.message, c.message);
        EXPECT_EQ(a.showViewReadme, c.showReadme);
        EXPECT_EQ(a.showRunTool, c.showTool);
        EXPECT_EQ(a.enableRunTool, c.enableTool);
        EXPECT_EQ(a.untickRunTool, c.untickTool);
        EXPECT_TRUE(a.permissionWarning.empty());
        // The heading says whether the install completed.
        EXPECT_EQ(a.title, c.state.failed ? "Installation not completed" : "Install wizard Completed");
        if (!c.state.leftWorkFolders.empty()) {
            EXPECT_EQ(a.message.Find("successfully"), wxNOT_FOUND);
        }
    }
    EXPECT_EQ(wizard::DoneDefaultMessage(), kSuccess + "\n\nClick Finish to exit the wizard.");
}

// What the page says of each left folder follows what a look at it found: helper scripts are
// claimed only where they were seen, and named; a folder of kept files is the user's; a folder
// holding both says which is which; a folder holding nothing is not named.
TEST(DonePageRules, LeftFoldersAreNamedForWhatTheyHold)
{
    const wxString work = "ftp://ftp.example.com:21/www/shop/twk-work-dir-42";
    const wxString helpersHead = "The installer could not remove its helper files, which anyone can run over the web.\n";
    const wxString yours =
        "They are your files: please leave them there. When you run this installer again into the same place, it "
        "offers to put them back as they were; if it goes on instead, cancelling it puts them back and finishing it "
        "removes them.\n";
    const wxString countedKept = "The 3 files that were there before this installation are kept in:\n" + work + "/kept\n" + yours;
    const wxString failedHead =
        "A problem occured during installation.\n\nYou may run this installer again to complete the tasks.\n";
    auto contents = [&](bool seen, std::vector<wxString> helpers, bool kept) {
        WorkFolderContents c;
        c.name = work;
        c.seen = seen;
        c.helpers = std::move(helpers);
        c.keptFiles = kept;
        return c;
    };
    struct Case {
        const char* what;
        WorkFolderContents folder;
        int keptCount;  // the engine's kept files, in work + "/kept"
        wxString message;
        std::vector<wxString> paths;
    };
    const std::vector<Case> cases = {
        {"only helpers", contents(true, {"setup.php", "tmp/test.php"}, false), 0,
         failedHead + "\n" + helpersHead + "Please delete this folder by hand:\n" + work +
             "\nHelper scripts still in it: setup.php, tmp/test.php\n",
         {work}},
        {"only kept files, counted by the engine", contents(true, {}, true), 3, failedHead + "\n" + countedKept,
         {work + "/kept"}},
        {"only kept files of an earlier run", contents(true, {}, true), 0,
         failedHead + "\nFiles that were there before an unfinished installation are kept in:\n" + work + "/kept\n" +
             yours,
         {work + "/kept"}},
        {"both", contents(true, {"setup.php", "tmp/a.php", "tmp/b.php", "twk-test.php"}, true), 3,
         failedHead +
             "\nHelper scripts that anyone can run over the web are left beside your kept files: delete only these, "
             "not the folder (the next run of this installer removes them too):\n" +
             work + "\nsetup.php, tmp/a.php, tmp/b.php, twk-test.php\n\n" + countedKept,
         {work, work + "/kept"}},
        {"neither: an empty kept tree", contents(true, {}, false), 0, failedHead, {}},
        {"could not be looked into", contents(false, {}, false), 3,
         failedHead +
             "\nThe installer could not look into this folder, which may still hold its helper files, which anyone "
             "can run over the web; the next run of this installer removes them:\n" +
             work + "\n\n" + countedKept,
         {work, work + "/kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoneArrivalState s = Base();
        s.failed = true;
        s.leftWorkFolders = {work};
        s.surveyed = true;
        s.leftContents = {c.folder};
        s.keptCount = c.keptCount;
        s.keptFolder = work + "/kept";
        const DoneArrival a = wizard::DecideDoneArrival(s);
        EXPECT_EQ(a.message, c.message);
        EXPECT_EQ(a.paths, c.paths);
    }
    // Without a look (a rollback stopped before it), no folder is claimed to hold helpers.
    DoneArrivalState unsurveyed = Base();
    unsurveyed.failed = true;
    unsurveyed.leftWorkFolders = {work};
    EXPECT_NE(wizard::DecideDoneArrival(unsurveyed).message.Find("could not look into this folder"), wxNOT_FOUND);
    // Many scripts: the first are named, the rest counted.
    DoneArrivalState many = Base();
    many.surveyed = true;
    many.leftContents = {contents(true, {"a", "b", "c", "d", "e", "f", "g", "h"}, false)};
    EXPECT_NE(wizard::DecideDoneArrival(many).message.Find("a, b, c, d, e, f and 2 more\n"), wxNOT_FOUND);
}

TEST(DonePageRules, PermissionWarningForARemoteInstallOntoAServerWithoutChmod)
{
    DoneArrivalState s = Base();
    s.remote = true;
    s.chmodWorks = false;
    s.permissionsWarning = true;
    s.permissionPairs = {{"777", "data"}, {"666", "config.php"}};
    const wxString expected = "The FTP server does not support the setting\nof file or folder permissions.\n\n"
                              "The following permissions can be set manually\nin order to secure this product.\n\n"
                              "Permissions are given in the format of the UNIX\n'chmod' command:\n\n"
                              "777 data\n666 config.php\n";
    EXPECT_EQ(wizard::DecideDoneArrival(s).permissionWarning, expected);
    // Shown for a failed install too, whose files are on the server as well.
    DoneArrivalState failed = s;
    failed.failed = true;
    EXPECT_EQ(wizard::DecideDoneArrival(failed).permissionWarning, expected);

    struct Case {
        const char* what;
        void (*change)(DoneArrivalState&);
    };
    const std::vector<Case> none = {
        {"local", [](DoneArrivalState& x) { x.remote = false; }},
        {"chmod works", [](DoneArrivalState& x) { x.chmodWorks = true; }},
        {"no warning asked", [](DoneArrivalState& x) { x.permissionsWarning = false; }},
        {"no pairs", [](DoneArrivalState& x) { x.permissionPairs.clear(); }},
        {"configure mode", [](DoneArrivalState& x) { x.mode = InstallMode::Configure; }},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.what);
        DoneArrivalState changed = s;
        c.change(changed);
        EXPECT_EQ(wizard::DecideDoneArrival(changed).permissionWarning, "");
    }
}

TEST(DonePageRules, PostInstallScriptAddress)
{
    struct Case {
        wxString url, folder, script, locale, expected;
    };
    const std::vector<Case> cases = {
        {"http://www.example.org/", "shop", "setup/start.php", "de_DE",
         "http://www.example.org/shop/setup/start.php?locale=de_DE"},
        {"http://www.example.org/", "", "start.php", "en", "http://www.example.org/start.php?locale=en"},
        {"http://www.example.org/", "shop", "start.php", "", "http://www.example.org/shop/start.php"},
        // No separator is added between the address and the folder.
        {"http://www.example.org/~me", "shop", "start.php", "", "http://www.example.org/~meshop/start.php"},
        {"http://webuser:s3cret@www.example.org/", "shop", "start.php", "en",
         "http://www.example.org/shop/start.php?locale=en"},
        {"https://u@host:8080/apps/", "shop", "start.php", "", "https://host:8080/apps/shop/start.php"},
        // The language name cannot end its parameter or add another.
        {"http://www.example.org/", "shop", "start.php", "sr&x=1",
         "http://www.example.org/shop/start.php?locale=sr%26x%3D1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.utf8_string());
        EXPECT_EQ(wizard::PostInstallScriptAddress(c.url, c.folder, c.script, c.locale), c.expected);
    }
}

TEST(DonePageRules, FinishPlan)
{
    DoneFinishState base;
    base.hasConfigFiles = true;
    base.runToolTicked = true;
    base.readmeTextEmpty = false;
    base.viewReadmeTicked = true;
    base.scriptPath = "start.php";
    base.scriptInteractive = true;
    base.webServerInUse = true;
    base.needsWebServer = true;

    struct Case {
        const char* what;
        void (*change)(DoneFinishState&);
        DoneFinishPlan expected;  // save, tool, readme, script flag, open script, clear web steps
    };
    const std::vector<Case> cases = {
        {"everything", [](DoneFinishState&) {}, {true, true, true, true, true}},
        {"continue mode", [](DoneFinishState& s) { s.mode = InstallMode::Continue; }, {true, true, true, true, true}},
        {"mode 2: neither the tool nor the script", [](DoneFinishState& s) { s.mode = InstallMode::Uninstall; },
         {true, false, true, true, false}},
        {"configure mode: the tool, not the script", [](DoneFinishState& s) { s.mode = InstallMode::Configure; },
         {true, true, true, true, false}},
        {"failed: only the settings", [](DoneFinishState& s) { s.failed = true; }, {true, false, false, false, false}},
        {"back", [](DoneFinishState& s) { s.forward = false; }, {false, false, false, false, false}},
        {"tool unticked", [](DoneFinishState& s) { s.runToolTicked = false; }, {true, false, true, true, true}},
        {"no configuration files", [](DoneFinishState& s) { s.hasConfigFiles = false; },
         {true, false, true, true, true}},
        {"readme unticked", [](DoneFinishState& s) { s.viewReadmeTicked = false; }, {true, true, false, true, true}},
        {"readme empty", [](DoneFinishState& s) { s.readmeTextEmpty = true; }, {true, true, false, true, true}},
        {"no web server", [](DoneFinishState& s) { s.webServerInUse = false; }, {true, true, true, false, false, true}},
        {"no web server, continued", [](DoneFinishState& s) { s.webServerInUse = false; s.mode = InstallMode::Continue; },
         {true, true, true, false, false, true}},
        {"no web server, configure mode", [](DoneFinishState& s) { s.webServerInUse = false; s.mode = InstallMode::Configure; },
         {true, true, true, false, false, false}},
        {"no web server, failed", [](DoneFinishState& s) { s.webServerInUse = false; s.failed = true; },
         {true, false, false, false, false, false}},
        {"no web server, no script", [](DoneFinishState& s) { s.webServerInUse = false; s.scriptPath.clear(); s.scriptInteractive = false; },
         {true, true, true, false, false, true}},
        {"web server not needed", [](DoneFinishState& s) { s.needsWebServer = false; },
         {true, true, true, false, false}},
        {"no script path: the flag only", [](DoneFinishState& s) { s.scriptPath.clear(); },
         {true, true, true, true, false}},
        {"not interactive", [](DoneFinishState& s) { s.scriptInteractive = false; }, {true, true, true, false, false}},
        {"after configuration", [](DoneFinishState& s) { s.scriptAfterConfig = true; },
         {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoneFinishState s = base;
        c.change(s);
        const DoneFinishPlan p = wizard::PlanDoneFinish(s);
        EXPECT_EQ(p.saveSettings, c.expected.saveSettings);
        EXPECT_EQ(p.requestConfigurationTool, c.expected.requestConfigurationTool);
        EXPECT_EQ(p.writeReadme, c.expected.writeReadme);
        EXPECT_EQ(p.setScriptRunFlag, c.expected.setScriptRunFlag);
        EXPECT_EQ(p.openScript, c.expected.openScript);
        EXPECT_EQ(p.clearWebSteps, c.expected.clearWebSteps);
    }
}

TEST(DonePageRules, FinishRunsConfigurationTool)
{
    struct Case {
        bool forward;
        InstallMode mode;
        bool hasConfig, ticked, expected;
    };
    const std::vector<Case> cases = {
        {true, InstallMode::Fresh, true, true, true},   {true, InstallMode::Continue, true, true, true},   {true, InstallMode::Configure, true, true, true},
        {true, InstallMode::Uninstall, true, true, false},  {false, InstallMode::Fresh, true, true, false}, {true, InstallMode::Fresh, false, true, false},
        {true, InstallMode::Fresh, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::FinishRunsConfigurationTool(c.forward, c.mode, c.hasConfig, c.ticked), c.expected)
            << c.forward << static_cast<int>(c.mode) << c.hasConfig << c.ticked;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ReadmeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/readme-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};

TEST_F(ReadmeFile, WritesTheTextPrivatelyUnderAFreshNameEachTime)
{
    const std::string text = "Read me \xc3\xa9\xe2\x82\xac\nsecond line\n" + std::string(100000, 'x');
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const std::string path = wizard::WriteReadmeFile(folder, text);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(name.rfind("Installer-Readme-", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("Installer-Readme-XXXXXX.txt").size()) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".txt");
        EXPECT_EQ(ReadAll(path), text);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(ReadmeFile, APlantedLinkIsLeftAloneAndItsTargetUntouched)
{
    const std::string target = folder + "/victim.txt";
    std::ofstream(target) << "precious\n";
    const std::string planted = folder + "/Installer-Readme-0.txt";
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);

    const std::string path = wizard::WriteReadmeFile(folder, "the readme\n");
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path, planted);
    EXPECT_EQ(ReadAll(path), "the readme\n");
    EXPECT_EQ(ReadAll(target), "precious\n");
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::read_symlink(planted), fs::path(target));
}

TEST_F(ReadmeFile, AFolderThatCannotTakeIt)
{
    std::string error;
    EXPECT_EQ(wizard::WriteReadmeFile(folder + "/missing", "text", &error), "");
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(DonePageRules, TemporaryFolder)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/var/tmp/mine/", 1);
    EXPECT_EQ(wizard::TemporaryFolder(), "/var/tmp/mine");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(wizard::TemporaryFolder(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(wizard::TemporaryFolder(), "/tmp");
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
