/*
 * Builds package manifests, loads them through CPackage and checks the fields, the files written
 * and the refusals. Most tests use the fixture's Load, which turns a text description into an item
 * store and loads it; stores a description cannot express are put together from raw bytes or with
 * ItemStore's write side. The tests of whole installers add a launcher and a 16-byte trailer, so
 * the data runs from CPackageLocator through Unpack to Load, in that order. Catalogues and plugins
 * land beside the global driver path, which therefore has to be set before a load and restored
 * after the test.
 */
#include "fixtures/ManifestWriter.h"
#include "package/FileHelpers.h"
#include "package/ItemStore.h"
#include "package/LocalizedFiles.h"
#include "package/Package.h"
#include "package/PackageCatalogues.h"
#include "package/PackageLocator.h"
#include "package/ItemStoreBytes.h"
#include "package/MoFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using storebytes::ReadFile;

namespace {

// A driver folder of its own per test: the manifest writes its catalogues and plugins beside
// the driver.
class PackageLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/package-load-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        // Saved before the overwrite so TearDown can put it back; the path is shared by the other
        // tests in the process.
        savedDriver = GetDriverPath();
        // No driver file is created; the path is set for its folder, where the load writes. The
        // store path is set by hand just below, which lets a test load without unpacking first.
        GetDriverPath() = folder + "/driver";
        package.storePath = folder + "/store";
        package.logLine = [this](const std::string& line) { log += line; };
    }
    void TearDown() override
    {
        GetDriverPath() = savedDriver;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Writes the manifest of a description and loads it.
    bool Load(const std::string& description)
    {
        // Relative file: contents in a description are read from the test's folder. The store goes
        // to the path the package reads, so a second call replaces the first manifest.
        const manifest::WriteResult written =
            manifest::WriteFromText(description, folder, package.storePath);
        EXPECT_TRUE(written.ok) << written.error;
        return package.Load(&files);
    }
    bool IsFolder(const std::string& path) const { return fs::is_directory(folder + "/" + path); }

    std::string folder;
    std::string savedDriver;
    std::string log;
    CLocalizedFiles files;
    CPackage package;
};

// A statement may be several lines of a description. The check runs twice, on a package loaded
// from stored blocks and on one from zlib blocks, so it should look at nothing but its argument.
struct KeyCase {
    const char* statement;
    std::function<void(const CPackage&)> check;
};

TEST_F(PackageLoadTest, KeysToGetters)
{
    // Two rows pin down how numbers are read. 0xFFFF in a 16-bit item gives the id text "-1", so
    // the value is taken as signed. 256 in a 32-bit item counts as true although its low byte is
    // zero, so a flag must be tested whole and not cut to 8 bits.
    const std::vector<KeyCase> cases = {
        {"name \"Sample App\"", [](const CPackage& p) { EXPECT_EQ(p.GetName(), "Sample App"); }},
        {"product-version 2.4.1", [](const CPackage& p) { EXPECT_EQ(p.GetProductVersion(), "2.4.1"); }},
        {"packager-version \"5.1 build 9\"",
         [](const CPackage& p) { EXPECT_EQ(p.GetPackagerVersion(), "5.1 build 9"); }},
        {"launch-page admin/index.php", [](const CPackage& p) { EXPECT_EQ(p.GetLaunchPage(), "admin/index.php"); }},
        {"text 1027 spare-a", [](const CPackage& p) { EXPECT_EQ(p.spareText1027, "spare-a"); }},
        {"help-url http://help.example/", [](const CPackage& p) { EXPECT_EQ(p.GetHelpURL(), "http://help.example/"); }},
        {"package-folder sample", [](const CPackage& p) { EXPECT_EQ(p.GetDefaultPackageFolder(), "sample"); }},
        {"text 1050 spare-b", [](const CPackage& p) { EXPECT_EQ(p.spareText1050, "spare-b"); }},
        {"email maker@example.org", [](const CPackage& p) { EXPECT_EQ(p.GetManufacturerEmail(), "maker@example.org"); }},
        {"post-install-script install/post.php",
         [](const CPackage& p) { EXPECT_EQ(p.GetPostInstallScript(), "install/post.php"); }},
        {"default-language de_DE", [](const CPackage& p) { EXPECT_EQ(p.GetDefaultLanguage(), "de_DE"); }},
        {"id 4711", [](const CPackage& p) { EXPECT_EQ(p.GetIdText(), "4711"); }},
        {"u16 1033 0xFFFF", [](const CPackage& p) { EXPECT_EQ(p.GetIdText(), "-1"); }},
        {"entries 12", [](const CPackage& p) { EXPECT_EQ(p.entryCount, 12); }},
        {"total-bytes 34567", [](const CPackage& p) { EXPECT_EQ(p.totalBytes, 34567); }},
        {"encoded-files yes", [](const CPackage& p) { EXPECT_TRUE(p.encodedFiles); }},
        {"all-binary 1", [](const CPackage& p) { EXPECT_TRUE(p.allBinary); }},
        {"upload-as-archive 1", [](const CPackage& p) { EXPECT_TRUE(p.uploadAsArchive); }},
        {"post-install-interactive 1", [](const CPackage& p) { EXPECT_TRUE(p.postInstallInteractive); }},
        {"permissions-warning 1", [](const CPackage& p) { EXPECT_TRUE(p.permissionsWarning); }},
        {"use-server-permissions 1", [](const CPackage& p) { EXPECT_TRUE(p.useServerPermissions); }},
        {"post-install-after-config 1", [](const CPackage& p) { EXPECT_TRUE(p.postInstallAfterConfig); }},
        {"remove-previous-htaccess 1", [](const CPackage& p) { EXPECT_TRUE(p.removePreviousHtaccess); }},
        {"package-folder-changeable 1", [](const CPackage& p) { EXPECT_TRUE(p.packageFolderChangeable); }},
        {"local-install 1", [](const CPackage& p) { EXPECT_TRUE(p.localInstallOffered); }},
        {"local-install 0", [](const CPackage& p) { EXPECT_FALSE(p.localInstallOffered); }},
        {"own-name-on-side-picture 1", [](const CPackage& p) { EXPECT_TRUE(p.ownNameOnSidePicture); }},
        {"permissions-in-one-sweep 1", [](const CPackage& p) { EXPECT_TRUE(p.permissionsInOneSweep); }},
        {"u32 1060 256", [](const CPackage& p) { EXPECT_TRUE(p.permissionsInOneSweep); }},
        {"installation-notes 1", [](const CPackage& p) { EXPECT_TRUE(p.installationNotes); }},
        {"licence LICENCE.txt \"text:free\\0ly\"",
         [](const CPackage& p) {
             EXPECT_EQ(p.licence.name, "LICENCE.txt");
             // The length 7 is given because the text holds a zero byte: 4 + 1 + 2. Without it the
             // expected string would stop at "free".
             EXPECT_EQ(p.licence.content, std::string("free\0ly", 7));
         }},
        {"readme README text:read", [](const CPackage& p) {
             EXPECT_EQ(p.readme.name, "README");
             EXPECT_EQ(p.readme.content, "read");
         }},
        {"intro intro.html \"text:<p>hi</p>\"", [](const CPackage& p) {
             EXPECT_EQ(p.introFile.name, "intro.html");
             EXPECT_EQ(p.introFile.content, "<p>hi</p>");
             EXPECT_FALSE(p.installationNotes);
         }},
        {"helper test twk-test.php text:pong", [](const CPackage& p) {
             EXPECT_EQ(p.testScript.name, "twk-test.php");
             EXPECT_EQ(p.testScript.content, "pong");
         }},
        {"helper encoded-test enc.php text:E", [](const CPackage& p) { EXPECT_EQ(p.encodedTestFile.content, "E"); }},
        {"helper setup twk-setup.php text:S", [](const CPackage& p) { EXPECT_EQ(p.setupScript.name, "twk-setup.php"); }},
        {"helper untar twk-untar.php text:U", [](const CPackage& p) { EXPECT_EQ(p.untarHelper.content, "U"); }},
        {"helper fifth five.php text:5", [](const CPackage& p) { EXPECT_EQ(p.fifthHelper.name, "five.php"); }},
        {"opaque 1028 text:short", [](const CPackage& p) {
             // This value has a fixed width of 32 bytes: the 5 given are padded with 27 zero
             // bytes. The next row cuts 19 bytes to 16, and 1030 keeps the length it was given.
             EXPECT_EQ(p.opaque1028, std::string("short") + std::string(27, '\0'));
         }},
        {"opaque 1029 text:0123456789abcdefXYZ", [](const CPackage& p) { EXPECT_EQ(p.opaque1029, "0123456789abcdef"); }},
        {"opaque 1030 \"text:a\\0b\"", [](const CPackage& p) { EXPECT_EQ(p.opaque1030, std::string("a\0b", 3)); }},
        {"config config.php\nconfig inc/db.php\nconfig-digest 0123\nconfig-permission 666\nconfig-permission 600",
         [](const CPackage& p) {
             ASSERT_EQ(p.configFiles.size(), 2u);
             EXPECT_EQ(p.configFiles[1].name, "inc/db.php");
             EXPECT_TRUE(p.configFiles[1].content.empty());
             // The three lists are independent: two files, one digest and two permissions load
             // without padding or complaint, so an index valid in one may be past the end of
             // another.
             EXPECT_EQ(p.configDigests, std::vector<std::string>{"0123"});
             EXPECT_EQ(p.configPermissions, (std::vector<std::string>{"666", "600"}));
         }},
        {"config a.php\nconfig-digest-of text:\nconfig-digest-of text:abc", [](const CPackage& p) {
             EXPECT_EQ(p.configDigests, (std::vector<std::string>{"d41d8cd98f00b204e9800998ecf8427e",
                                                                  "900150983cd24fb0d6963f7d28e17f72"}));
         }},
        {"permission 777 tmp\npermission 666 \"data/cache file\"", [](const CPackage& p) {
             ASSERT_EQ(p.permissionPairs.size(), 2u);
             EXPECT_EQ(p.permissionPairs[1].first, "666");
             EXPECT_EQ(p.permissionPairs[1].second, "data/cache file");
         }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.statement);
        CPackage fresh;
        fresh.storePath = package.storePath;
        // The leading method line makes the blocks that follow it stored. Without such a line the
        // writer packs them with zlib, which the second half of the loop relies on.
        const manifest::WriteResult written =
            manifest::WriteFromText(std::string("method stored\n") + c.statement, folder, fresh.storePath);
        ASSERT_TRUE(written.ok) << written.error;
        ASSERT_TRUE(fresh.Load(&files));
        c.check(fresh);
        // The same over zlib blocks.
        CPackage zipped;
        zipped.storePath = package.storePath;
        ASSERT_TRUE(manifest::WriteFromText(c.statement, folder, zipped.storePath).ok);
        ASSERT_TRUE(zipped.Load(&files));
        c.check(zipped);
    }
}

TEST_F(PackageLoadTest, DefaultLanguageReachesTheLocalizedFiles)
{
    // The localized documents learn the fallback language from the manifest; a second load with
    // another language shows the hand-over is not a leftover.
    ASSERT_TRUE(Load("default-language fr"));
    EXPECT_EQ(package.GetDefaultLanguage(), "fr");
    EXPECT_EQ(files.GetDefaultLanguage(), "fr");
    ASSERT_TRUE(Load("default-language en"));
    EXPECT_EQ(package.GetDefaultLanguage(), "en");
    EXPECT_EQ(files.GetDefaultLanguage(), "en");
    EXPECT_TRUE(package.Load(nullptr));  // no localized files: nothing to tell
}

TEST_F(PackageLoadTest, EmptyStoreGivesDefaults)
{
    // File takes the block bytes, the item count and the index bytes; this one is a well-formed
    // store with no items.
    ASSERT_TRUE(storebytes::WriteFile(package.storePath, storebytes::File("", 0, "")));
    EXPECT_TRUE(package.Load(&files));
    EXPECT_FALSE(package.localInstallOffered);  // the missing item reads as false
    EXPECT_EQ(package.GetName(), "");
    EXPECT_EQ(package.GetIdText(), "0");
    EXPECT_TRUE(package.pictures.empty());
    EXPECT_EQ(package.GetImage(1).flag, 0);
    EXPECT_TRUE(package.configFiles.empty());
    EXPECT_TRUE(package.languages.empty());
    // Both folders are made even when the manifest has nothing to put in them.
    EXPECT_TRUE(IsFolder("Plugins"));
    EXPECT_TRUE(IsFolder("locale"));
}

TEST_F(PackageLoadTest, MissingStoreGivesDefaults)
{
    package.storePath = folder + "/no-such-store";
    // A store file that is not there counts as an empty one and loads. A store that is there but
    // does not parse is refused, as MalformedItemStoresAreRefused shows.
    EXPECT_TRUE(package.Load(&files));
    EXPECT_FALSE(package.localInstallOffered);
    EXPECT_TRUE(IsFolder("Plugins"));
}

TEST_F(PackageLoadTest, PicturesAreFound)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "side";
    ASSERT_TRUE(storebytes::WriteFile(folder + "/side.png", png));
    // A method statement holds for what comes after it, so the side picture is packed with zlib
    // and the header picture is stored: one load covers both ways.
    ASSERT_TRUE(Load("picture 1 1 file:side.png\nmethod stored\npicture 2 0 text:header"));
    EXPECT_EQ(package.GetImage(1).flag, 1);
    EXPECT_EQ(package.GetImage(1).bytes, png);
    EXPECT_EQ(package.GetImage(2).flag, 0);  // stored, but the package does not supply it
    EXPECT_EQ(package.GetImage(2).bytes, "header");
    // An unknown number gives an empty record, not a failure. Flag 0 alone does not tell it from
    // picture 2, which has bytes but is not supplied.
    EXPECT_EQ(package.GetImage(3).flag, 0);
    EXPECT_TRUE(package.GetImage(3).bytes.empty());
}

TEST_F(PackageLoadTest, SeedItemLeftInFrontHidesThePictures)
{
    // Why the manifest writer replaces the write side's seed: the seed 1280 has no children and,
    // written in front of the real pictures, is the item a lookup finds.
    FILE* f = std::fopen(package.storePath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        // Nothing calls RemoveItems(1280) here, so the seed the write side starts with stays in
        // front of the pictures added below. The inner scope ends the store while f is still open;
        // fclose then flushes the bytes before Load opens the file by name.
        ItemStore store(f, ItemStore::kWrite);
        StoreItem pictures(1280, ItemValue()), side(1, ItemValue());
        side.AddChild(StoreItem(1, ItemValue::Blob(BlobRef{0, 0, 0, 0})));
        side.AddChild(StoreItem(2, ItemValue::U8(1)));
        pictures.AddChild(side);
        store.AddItem(pictures);
    }
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_TRUE(package.Load(&files));
    EXPECT_TRUE(package.pictures.empty());

    ASSERT_TRUE(Load("keep-seed\nname N"));
    ItemStore read(nullptr, ItemStore::kRead);
    ASSERT_TRUE(read.Open(package.storePath.c_str()));
    EXPECT_EQ(read.get_value(1280).GetType(), ItemValue::kU32);

    ASSERT_TRUE(Load("picture 1 1 text:"));
    EXPECT_EQ(package.GetImage(1).flag, 1);  // an empty picture is still a record
}

TEST_F(PackageLoadTest, IntroAddressSetsTheNotesFlag)
{
    // The address wins over an explicit installation-notes 0. The second load shows the flag is
    // worked out afresh, since the same package goes back to false.
    ASSERT_TRUE(Load("intro http://example.org/intro.html text:\ninstallation-notes 0"));
    EXPECT_TRUE(package.installationNotes);
    ASSERT_TRUE(Load("intro intro.html text:x\ninstallation-notes 0"));
    EXPECT_FALSE(package.installationNotes);
}

TEST_F(PackageLoadTest, FewerSecondPermissionTextsReadAsEmpty)
{
    // The description writes the two lists evenly; the store's write side builds uneven ones.
    FILE* f = std::fopen(package.storePath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        ItemStore store(f, ItemStore::kWrite);
        // Takes out the seed item, so the store holds nothing but the two lists.
        store.RemoveItems(1280);
        // 1052 holds the permissions and 1053 the paths, matched entry by entry. The first list
        // sets the number of pairs: 755 goes with cache, and 644, with no partner, gets an empty
        // text.
        StoreItem first(1052, ItemValue()), second(1053, ItemValue());
        first.AddChild(StoreItem(0, ItemValue::Text("755")));
        first.AddChild(StoreItem(1, ItemValue::Text("644")));
        second.AddChild(StoreItem(0, ItemValue::Text("cache")));
        store.AddItem(first);
        store.AddItem(second);
    }
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_TRUE(package.Load(&files));
    ASSERT_EQ(package.permissionPairs.size(), 2u);
    EXPECT_EQ(package.permissionPairs[0], (std::pair<std::string, std::string>{"755", "cache"}));
    EXPECT_EQ(package.permissionPairs[1], (std::pair<std::string, std::string>{"644", ""}));
}

TEST_F(PackageLoadTest, CataloguesAreWrittenBesideTheDriver)
{
    // The empty catalogue for es is skipped: it is missing from languages and no folder is made
    // for it. The one for de is packed with zlib and the one for fr_FR is stored.
    ASSERT_TRUE(Load("language de text:DE-MO\nmethod stored\nlanguage fr_FR text:FR-MO\nlanguage es text:"));
    EXPECT_EQ(package.languages, (std::vector<std::string>{"de", "fr_FR"}));  // es has no catalogue
    EXPECT_EQ(ReadFile(folder + "/locale/de/LC_MESSAGES/driver.mo"), "DE-MO");
    EXPECT_EQ(ReadFile(folder + "/locale/fr_FR/LC_MESSAGES/driver.mo"), "FR-MO");
    EXPECT_FALSE(IsFolder("locale/es"));
}

TEST_F(PackageLoadTest, TraversalNamesAreRefused)
{
    // The names cover the current and parent folder, both kinds of separator, a drive prefix, an
    // empty name, an absolute path and a control byte.
    const std::vector<std::string> bad = {"..", ".", "../escape", "a/b", "a\\b", "C:evil", "",
                                          "/abs", std::string("ctl\x01", 4)};
    std::string description;
    for (const std::string& name : bad) {
        // The name has to survive the description's own escapes: a backslash is doubled and the
        // control byte is spelled \x01, so the parser hands back the raw name.
        std::string quoted;
        for (char c : name)
            quoted += (c == '\\') ? std::string("\\\\") : (c == '\x01') ? std::string("\\x01") : std::string(1, c);
        // Each bad name is tried as a language, as a plugin and as a file inside a good plugin.
        // The ok.txt under a refused plugin must vanish with it, as the file list below shows.
        description += "language \"" + quoted + "\" text:MO\n";
        description += "plugin \"" + quoted + "\"\nplugin-file ok.txt text:x\n";
        description += "plugin good\nplugin-file \"" + quoted + "\" text:bad\n";
    }
    // Sound entries at the end show that a refusal skips one entry and the load carries on.
    description += "language it text:IT\nplugin good\nplugin-file kept.txt text:kept\n";
    ASSERT_TRUE(Load(description));
    EXPECT_EQ(package.languages, std::vector<std::string>{"it"});
    // Nothing was written outside the driver's folder, nor in odd places inside it.
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape"));
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            written.push_back(fs::relative(entry.path(), folder).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Plugins/good/kept.txt", "locale/it/LC_MESSAGES/driver.mo", "store"}));
    EXPECT_NE(log.find("Plugin name refused"), std::string::npos);
    EXPECT_NE(log.find("Plugin file name refused"), std::string::npos);
    EXPECT_NE(log.find("Catalogue language refused: \"ctl?\""), std::string::npos);  // no raw control byte
}

TEST_F(PackageLoadTest, PluginsAreWrittenAndLibrariesLoaded)
{
    const std::string library = TW_BINARY_DIR "/bin/package_load_test_plugin.so";
    ASSERT_TRUE(fs::exists(library)) << library;
    // The upper-case DLL shows that the extension is matched without regard to case. notes.dll.txt
    // has .dll in the middle and must be written without being loaded.
    ASSERT_TRUE(Load("plugin tools\nplugin-file helper.DLL file:" + library +
                     "\nplugin-file notes.dll.txt text:not-a-library\nplugin other\nplugin-file readme.txt text:hello"));
    const std::string written = folder + "/Plugins/tools/helper.DLL";
    EXPECT_EQ(ReadFile(written), ReadFile(library));
    EXPECT_EQ(ReadFile(folder + "/Plugins/tools/notes.dll.txt"), "not-a-library");
    EXPECT_EQ(ReadFile(folder + "/Plugins/other/readme.txt"), "hello");
    // Loaded and still loaded: RTLD_NOLOAD only finds a library that is in the process already.
    void* handle = dlopen(written.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    dlclose(handle);  // drops only the reference taken just now
    EXPECT_EQ(dlopen((folder + "/Plugins/tools/notes.dll.txt").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PackageLoadTest, PluginsFolderThatCannotBeMadeStopsTheLoad)
{
    ASSERT_TRUE(storebytes::WriteFile(folder + "/Plugins", "a file, not a folder"));
    // mkdir reports "exists" for the file; the plugin folder below it cannot be made, so that
    // plugin is abandoned and the load goes on.
    EXPECT_TRUE(Load("plugin p\nplugin-file f text:x\ndefault-language en"));
    EXPECT_EQ(package.GetDefaultLanguage(), "en");

    // A driver folder that does not exist: the plugins folder cannot be made, and the items
    // after the plugins keep their defaults.
    GetDriverPath() = folder + "/missing/driver";
    CPackage other;
    other.storePath = package.storePath;
    other.logLine = [](const std::string&) {};
    ASSERT_TRUE(manifest::WriteFromText("name N\nlanguage de text:x\ndefault-language en\nconfig c.php",
                                        folder, other.storePath).ok);
    // The manifest has no plugin, yet the load fails: the plugins folder is made in any case. The
    // name is read before that step and is kept; the language, the catalogues and the config files
    // come after it.
    EXPECT_FALSE(other.Load(&files));
    EXPECT_EQ(other.GetName(), "N");
    EXPECT_EQ(other.GetDefaultLanguage(), "");
    EXPECT_TRUE(other.languages.empty());
    EXPECT_TRUE(other.configFiles.empty());
}

// The whole road of a manifest: written by the tool, zlib-packed into section A of an
// installation executable, unpacked beside the driver and loaded.
TEST_F(PackageLoadTest, ManifestTravelsThroughSectionA)
{
    const std::string manifestPath = folder + "/manifest";
    ASSERT_TRUE(manifest::WriteFromText("name Travelled\npicture 1 1 text:PNG\nlanguage nl text:NL",
                                        folder, manifestPath).ok);
    const std::string sectionA = storebytes::Deflate(ReadFile(manifestPath));
    const std::string launcher(40, 'L');
    const uint32_t start = static_cast<uint32_t>(launcher.size());
    const uint32_t end = start + static_cast<uint32_t>(sectionA.size());
    // Four 32-bit values make the trailer. Section A runs from the second to the third, here from
    // 40 to end. B runs from end to end and is empty; so is C, which stops where the trailer
    // starts.
    const std::string installer = launcher + sectionA + storebytes::U32(start) + storebytes::U32(start) +
                                  storebytes::U32(end) + storebytes::U32(end);
    const std::string installerPath = folder + "/setup.exe";
    ASSERT_TRUE(storebytes::WriteFile(installerPath, installer));

    CPackageLocator locator(installerPath);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage unpacked;
    // Unpack must come before Load, as it puts in place the manifest that Load reads. Unlike in
    // most tests, storePath is not set by hand.
    ASSERT_TRUE(unpacked.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    ASSERT_TRUE(unpacked.Load(&files));
    EXPECT_EQ(unpacked.GetName(), "Travelled");
    EXPECT_EQ(unpacked.GetImage(1).bytes, "PNG");
    EXPECT_EQ(ReadFile(folder + "/locale/nl/LC_MESSAGES/driver.mo"), "NL");
}

// A store whose index does not parse in full is a corrupt installer, not an empty product: none
// of its items is taken and nothing of it is written beside the driver.
TEST_F(PackageLoadTest, MalformedItemStoresAreRefused)
{
    using namespace storebytes;
    // The faulty stores below all carry this sound item. A loader that kept what it could read in
    // spite of the fault would report the name Malformed, which the loop rules out.
    const std::string name = Head(1000, 4) + Text("Malformed");
    // Each row breaks one size or count. In the block row, offset 1 and 50 stored bytes reach to
    // 51 while the block area "abc" has 3. In the children row, 32767 are promised and a single
    // item follows.
    const struct {
        const char* what;
        std::string store;
    } cases[] = {
        {"a count of 0xFFFFFFFF", File("", -1, name)},
        {"a count of 0x7FFFFFFF", File("", 0x7FFFFFFF, name)},
        {"the index offset past the end", "abc" + U8(0) + U32(1) + name + U32(1000000)},
        {"an item claiming 32767 children", File("", 1, Head(1, 0x81, 32767) + U8(1) + name)},
        {"a text value cut short", File("", 2, name + Head(1001, 4) + U32(100) + "abc")},
        {"a number value cut short", File("", 2, name + Head(1003, 3) + U16(1))},
        {"a block outside the store", File("abc", 2, name + Head(1002, 0x05) + BlobValue(1, 50, 50))},
        {"bytes after the last item", File("", 1, name + "junk")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sectionA = Deflate(c.store);
        const std::string launcher(40, 'L');
        const uint32_t start = static_cast<uint32_t>(launcher.size());
        const uint32_t end = start + static_cast<uint32_t>(sectionA.size());
        const std::string installerPath = folder + "/setup.exe";
        // The first trailer value is end + 16, the size of the whole file, which is the largest
        // the trailer check accepts.
        ASSERT_TRUE(WriteFile(installerPath, launcher + sectionA + U32(end + 16) + U32(start) + U32(end) + U32(end)));
        CPackageLocator locator(installerPath);
        ASSERT_TRUE(locator.ReadTrailer());
        CPackage unpacked;
        std::string lines;
        unpacked.logLine = [&lines](const std::string& line) { lines += line; };
        // Unpacking checks the compressed stream and not the items inside it, so it succeeds, and
        // the package is not corrupt until Load parses the index.
        ASSERT_TRUE(unpacked.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
        EXPECT_FALSE(unpacked.IsCorrupt()) << "section A itself inflates whole";
        EXPECT_FALSE(unpacked.Load(&files));
        EXPECT_TRUE(unpacked.IsCorrupt());
        EXPECT_NE(unpacked.GetCorruptReason().find("item store does not parse"), std::string::npos)
            << unpacked.GetCorruptReason();
        EXPECT_NE(lines.find("Installer corrupt: "), std::string::npos) << lines;
        EXPECT_EQ(unpacked.GetName(), "");
        // The index is parsed before the driver's folder is touched, so not even the two empty
        // folders appear.
        EXPECT_FALSE(IsFolder("Plugins"));
        EXPECT_FALSE(IsFolder("locale"));
    }
    // The same bytes whole load, so each case above is refused for its one fault.
    const std::string sound = File("abc", 2, name + Head(1002, 0x05) + BlobValue(0, 3, 3));
    ASSERT_TRUE(WriteFile(package.storePath, sound));
    EXPECT_TRUE(package.Load(&files));
    EXPECT_EQ(package.GetName(), "Malformed");
}

// A crafted manifest cannot make the start-up hold or write gigabytes: past a cap the package
// is corrupt and nothing more is written beside the driver.
TEST_F(PackageLoadTest, CapsMakeThePackageCorruptAndStopTheWriting)
{
    using namespace storebytes;
    // One small zlib block that inflates to 1 MiB; every reference may name it.
    const std::string block = Deflate(std::string(1 << 20, 'z'));
    const uint32_t stored = static_cast<uint32_t>(block.size());
    // These references all point at offset 0, so the file holds one small block while the amount
    // to inflate grows with each use. 0x80 is added to the second argument of Head when children
    // follow.
    auto blob = [&](uint32_t key, uint32_t size, int16_t children = 0) {
        return Head(key, children ? 0xA5 : 0x25, children) + BlobValue(0, stored, size);
    };

    // Many items: past ItemStore::kMaxItems.
    std::string many;
    // One item more than the cap, none with a value or a block, so the count alone can be the
    // cause of the refusal.
    for (uint32_t i = 0; i < ItemStore::kMaxItems + 1; ++i)
        many += Head(5000 + i, 0);
    // Plugin files of 1 MiB each: past the bytes written beside the driver.
    std::string pluginFiles;
    // The cap shifted right by 20 is its size in whole MiB, and each file is 1 MiB, so the list
    // runs several files past it.
    const int fileCount = static_cast<int>(CPackage::kMaxWrittenBytes >> 20) + 6;
    for (int i = 0; i < fileCount; ++i)
        pluginFiles += blob(static_cast<uint32_t>(i), 1 << 20, 1) + Head(0, 4) + Text("f" + std::to_string(i) + ".bin");
    // 1067 is the plugin list. Its one plugin, keyed 0, has two children: 1 holds the name p and 2
    // holds the files, each a block with its file name in child 0.
    const std::string plugins = Head(1067, 0x80, 1) + Head(0, 0x80, 2) + Head(1, 4) + Text("p") +
                                Head(2, 0x80, static_cast<int16_t>(fileCount)) + pluginFiles;
    // Pictures, helpers and opaque values of 16 MiB each, all from one block that inflates to
    // that: past the bytes of all blocks. (Documents that size are refused by a cap of their own.)
    const std::string big = Deflate(std::string(16 << 20, 'z'));
    auto bigBlob = [&](uint32_t key) {
        return Head(key, 0x25) + BlobValue(stored, static_cast<uint32_t>(big.size()), 16 << 20);
    };
    // Two pictures under 1280, each with its block in child 1 and the flag 1 in child 2. They are
    // two of the ten 16 MiB references in this store, 160 MiB in all from one block.
    std::string documents = Head(1280, 0x80, 2);
    for (uint32_t number : {1u, 2u})
        documents += Head(number, 0x80, 2) + bigBlob(1) + Head(2, 1) + U8(1);
    // The item count has to match the index, or the store would be refused for that instead. It
    // starts at 1 for the pictures and grows by 5 helpers and 3 opaque values to 9; the plugin
    // list added in the table makes 10.
    int documentCount = 1;
    for (uint32_t key : {1004u, 1005u, 1009u, 1013u, 1017u}) {
        documents += Head(key, 0x80, 1) + bigBlob(1);
        ++documentCount;
    }
    for (uint32_t key : {1028u, 1029u, 1030u}) {
        documents += bigBlob(key);
        ++documentCount;
    }

    const struct {
        const char* what;
        std::string store;
        const char* reason;
    } cases[] = {
        {"items", File(block, static_cast<int32_t>(ItemStore::kMaxItems + 1), many), "holds more than"},
        {"written", File(block, 1, plugins), "writes more than"},
        {"blocks", File(block + big, documentCount + 1, documents + Head(1067, 0x80, 0)), "blocks hold more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // What the row before wrote must go, or it would be added to this row's total.
        fs::remove_all(folder + "/Plugins", ignored);
        fs::remove_all(folder + "/locale", ignored);
        ASSERT_TRUE(WriteFile(package.storePath, c.store));
        CPackage loaded;
        loaded.storePath = package.storePath;
        std::string lines;
        loaded.logLine = [&](const std::string& line) { lines += line; };
        EXPECT_FALSE(loaded.Load(&files));
        EXPECT_TRUE(loaded.IsCorrupt());
        EXPECT_NE(loaded.GetCorruptReason().find(c.reason), std::string::npos) << loaded.GetCorruptReason();
        EXPECT_NE(lines.find("Installer corrupt: " + loaded.GetCorruptReason() + "\n"), std::string::npos);
        // Nothing past the cap was written, and no catalogue after it.
        uintmax_t written = 0;
        // The walk throws on a folder that does not exist, and a row may be refused before Plugins
        // is made.
        if (fs::exists(folder + "/Plugins"))
            for (const auto& f : fs::recursive_directory_iterator(folder + "/Plugins"))
                written += f.is_regular_file() ? f.file_size() : 0;
        // The bound holds for what is on disk, so the cap has to be checked before a file is
        // written and not after.
        EXPECT_LE(written, static_cast<uintmax_t>(CPackage::kMaxWrittenBytes));
        EXPECT_FALSE(fs::exists(folder + "/locale"));
        // Loading again writes nothing at all.
        fs::remove_all(folder + "/Plugins", ignored);
        // The package stays corrupt once found so: a second Load fails before it makes even the
        // Plugins folder.
        EXPECT_FALSE(loaded.Load(&files));
        EXPECT_FALSE(fs::exists(folder + "/Plugins"));
    }
}

// A small section A that inflates past the store's cap leaves no store and a corrupt package.
TEST_F(PackageLoadTest, SectionAPastTheStoreCapIsCorrupt)
{
    using namespace storebytes;
    // A run of zeros packs to a small fraction of its length, so the section is small while its
    // content is 4096 bytes over the cap.
    const std::string sectionA = Deflate(std::string(static_cast<size_t>(CPackage::kMaxStoreSize) + 4096, '\0'));
    const std::string launcher(40, 'L');
    const uint32_t start = static_cast<uint32_t>(launcher.size());
    const uint32_t end = start + static_cast<uint32_t>(sectionA.size());
    const std::string installerPath = folder + "/setup.exe";
    ASSERT_TRUE(WriteFile(installerPath, launcher + sectionA + U32(start) + U32(start) + U32(end) + U32(end)));
    CPackageLocator locator(installerPath);
    ASSERT_TRUE(locator.ReadTrailer());
    CPackage unpacked;
    unpacked.logLine = [](const std::string&) {};
    // As with damaged data, Unpack returns true and the fault shows in IsCorrupt. No store file
    // stays behind, and Load then refuses without making the Plugins folder.
    EXPECT_TRUE(unpacked.Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    EXPECT_TRUE(unpacked.IsCorrupt());
    EXPECT_FALSE(fs::exists(unpacked.GetStorePath()));
    EXPECT_FALSE(unpacked.Load(&files));
    EXPECT_FALSE(fs::exists(folder + "/Plugins"));
}

TEST_F(PackageLoadTest, WriterReportsBadDescriptions)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"frobnicate 1", "line 1: unknown statement"},
        {"name", "line 1: \"name\" takes 1 argument(s)"},
        {"# comment\nid twelve", "line 2: not a number"},
        {"licence L \"text:open", "line 1: unclosed quote"},
        {"licence L data", "line 1: content must start with file: or text:"},
        {"plugin-file a text:b", "line 1: plugin-file before any plugin"},
    };
    for (const auto& [text, error] : cases) {
        const manifest::WriteResult r = manifest::WriteFromText(text, folder, folder + "/bad");
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error.rfind(error, 0), 0u) << r.error;
        EXPECT_FALSE(fs::exists(folder + "/bad"));
    }
    const manifest::WriteResult missing =
        manifest::WriteFromText("name N\nhelper test t.php file:absent.php", folder, folder + "/ok");
    // A content file that does not exist is a warning and not an error, so a caller that looks at
    // ok alone will not notice it.
    EXPECT_TRUE(missing.ok);
    ASSERT_EQ(missing.warnings.size(), 1u);
}

}  // namespace

namespace {

// An installation executable of its own for a manifest description: a launcher, section A, and
// empty sections B and C.
std::string InstallerOf(const std::string& description, const std::string& folder, const std::string& name)
{
    // The store is a step on the way and is deleted again once packed, so the folder keeps just
    // the finished .bin file. Two installers in one folder need different names.
    const std::string store = folder + "/" + name + ".store";
    EXPECT_TRUE(manifest::WriteFromText(description, folder, store).ok);
    const std::string sectionA = storebytes::Deflate(ReadFile(store));
    std::filesystem::remove(store);
    const std::string launcher(40, 'L');
    const uint32_t start = static_cast<uint32_t>(launcher.size());
    const uint32_t end = start + static_cast<uint32_t>(sectionA.size());
    const std::string path = folder + "/" + name + ".bin";
    EXPECT_TRUE(storebytes::WriteFile(path, launcher + sectionA + storebytes::U32(start) + storebytes::U32(start) +
                                                 storebytes::U32(end) + storebytes::U32(end)));
    return path;
}

}  // namespace

// Two runs started from one driver folder on two installers, in the order that lost the first
// run its package: both unpack before either loads. Each reads the manifest, the plugins and the
// translations of its own installer; the shared names hold whole files of the one that wrote
// last, and nothing of either run's own files is left beside them.
TEST_F(PackageLoadTest, TwoRunsFromOneFolderEachReadTheirOwnPackage)
{
    const char* const names[] = {"Alpha Shop", "Beta Forum"};
    // The installers and their sources live in a folder of their own, so the final listing can
    // leave them out and show just what the runs wrote.
    const std::string builds = folder + "/builds";
    fs::create_directory(builds);
    CPackage runs[2];
    std::string logs[2];
    for (int i = 0; i < 2; ++i) {
        // Both catalogues translate the same key, " Setup" with its leading space, to a text that
        // names their own product. A mix-up between the runs therefore shows in the translation.
        ASSERT_TRUE(storebytes::WriteFile(builds + "/run" + std::to_string(i) + ".mo",
                                          fixtures::MoCatalogue({{" Setup", std::string(" Setup of ") + names[i]}})));
        const std::string exe = InstallerOf(std::string("name \"") + names[i] + "\"\nlanguage de file:run" +
                                                std::to_string(i) + ".mo\nplugin tools\nplugin-file notes.txt \"text:" +
                                                names[i] + "\"\n",
                                            builds, "setup" + std::to_string(i));
        CPackageLocator locator(exe);
        ASSERT_TRUE(locator.ReadTrailer());
        // i is captured by value because the function can be called again from Load, after this
        // loop has ended.
        runs[i].logLine = [&logs, i](const std::string& line) { logs[i] += line; };
        ASSERT_TRUE(runs[i].Unpack(locator, locator.GetSectionAPosition(), locator.GetSectionASize()));
    }
    // Both runs name the same store, and the second unpack has put its own content there. Run 0
    // must still load Alpha Shop below.
    ASSERT_EQ(runs[0].GetStorePath(), runs[1].GetStorePath());
    for (CPackage& run : runs)
        ASSERT_TRUE(run.Load(nullptr));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(runs[i].GetName(), names[i]) << logs[i];
        // A wxTranslations object for each run keeps the catalogues apart and leaves the program's
        // global one alone.
        wxTranslations translations;
        auto* loader = new CPackageCatalogues(runs[i].GetCatalogues(), "driver");
        translations.SetLoader(loader);  // owned by the translations from here on
        EXPECT_EQ(loader->GetAvailableTranslations("driver"), wxArrayString(1, "de"));
        EXPECT_EQ(loader->LoadCatalog("driver", "fr"), nullptr);
        // The language has to be set before AddCatalog, which loads the catalogue for the language
        // in force at that moment.
        translations.SetLanguage("de");
        ASSERT_TRUE(translations.AddCatalog("driver"));
        const wxString* setup = translations.GetTranslatedString(" Setup", "driver");
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(*setup, wxString(" Setup of ") + names[i]);
    }
    // The shared names: the last run's whole files, and no file of a run's own beside them.
    CPackage later;
    // This package does not unpack. It opens the shared name directly and so shows whose file is
    // there: Beta Forum's, from the run that wrote last.
    later.storePath = runs[0].GetStorePath();
    later.logLine = [](const std::string&) {};
    EXPECT_EQ(ReadFile(folder + "/Plugins/tools/notes.txt"), names[1]);
    EXPECT_NE(ReadFile(folder + "/locale/de/LC_MESSAGES/driver.mo").find("Setup of Beta Forum"), std::string::npos);
    ASSERT_TRUE(later.Load(nullptr));
    EXPECT_EQ(later.GetName(), names[1]);
    std::vector<std::string> written;
    // The builds folder is left out by its path. A temporary or private file of either run would
    // turn up here as an extra entry.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().parent_path() != builds)
            written.push_back(fs::relative(entry.path(), folder).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Plugins/tools/notes.txt", "locale/de/LC_MESSAGES/driver.mo",
                                                 "velmora_installer_packager_unpack_tmp"}));
}

// Plugin files and catalogues are put in place by rename: a link planted at their names is
// replaced, and what it points to is left as it was.
TEST_F(PackageLoadTest, LinksAtPluginAndCatalogueNamesAreReplacedNeverFollowed)
{
    ASSERT_TRUE(storebytes::WriteFile(folder + "/outside", "keep me"));
    // The folders are made beforehand so the links are in place when the load comes to write.
    fs::create_directories(folder + "/Plugins/tools");
    fs::create_directories(folder + "/locale/de/LC_MESSAGES");
    fs::create_symlink(folder + "/outside", folder + "/Plugins/tools/notes.txt");
    fs::create_symlink(folder + "/outside", folder + "/locale/de/LC_MESSAGES/driver.mo");
    ASSERT_TRUE(Load("plugin tools\nplugin-file notes.txt text:notes\nlanguage de text:DE-MO"));
    // Opening the name for writing would have followed the link and overwritten this file. A
    // rename replaces the link itself.
    EXPECT_EQ(ReadFile(folder + "/outside"), "keep me");
    EXPECT_FALSE(fs::is_symlink(folder + "/Plugins/tools/notes.txt"));
    EXPECT_EQ(ReadFile(folder + "/Plugins/tools/notes.txt"), "notes");
    EXPECT_FALSE(fs::is_symlink(folder + "/locale/de/LC_MESSAGES/driver.mo"));
    EXPECT_EQ(ReadFile(folder + "/locale/de/LC_MESSAGES/driver.mo"), "DE-MO");
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/Plugins/tools/notes.txt").c_str(), &st), 0);
    // The mask drops the file type bits. The mode must be exactly 0644: the owner may write and
    // the rest may read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
