/*
 * Saves deployment targets for a product into a configuration file under the user's home folder,
 * then reads, restores and deletes them, checking both the returned values and the raw file.
 * MakePackage supplies the product and Remote a target; a FakeEngine hands that target and its
 * step flags to Save and takes them back from Restore. The fixture points HOME at a fresh folder
 * before each test body, because the file lies below it, so its tests share no stored state.
 * Reading and deleting also run with a null engine. The MD5 and name-escaping tests need no
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/init.h>

#include "package/Package.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"

namespace {

// The configuration class asks the application object for standard folders; a console
// application object is enough.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
// Registering during static initialisation puts the environment in place before main runs the
// tests, so no own main is needed. Google Test takes ownership of the object, so nothing here may
// delete it.
[[maybe_unused]] ::testing::Environment* const wxEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);


// Stands in for the engine: a current target and five step flags.
struct FakeEngine : CProductSettingsHost {
    TargetSnapshot current;
    // Valid indexes are 0 to 4; the accessors below do no range check. Step 1 is the one the
    // settings never store.
    bool steps[5] = {false, false, false, false, false};
    bool passive = true;
    // Counts calls of SetTargetSettings, so a test can tell a refused Restore, which leaves 0,
    // from one that handed a target over.
    int restored = 0;

    void SetPassiveMode(bool value) override { passive = value; }
    bool IsPassiveMode() const override { return passive; }
    TargetSnapshot GetTargetSnapshot() const override { return current; }
    bool GetStepFlag(int index) const override { return steps[index]; }
    void SetStepFlag(int index, bool value) override { steps[index] = value; }
    void SetTargetSettings(const TargetSettings& target) override
    {
        // As the engine does: locations and flags, never a login or the work folder.
        const TargetSnapshot& f = target.Fields();
        // Passwords, httpUser and serverWorkFolder are not copied, so the fake keeps whatever it
        // held for them before.
        current.ftpFolder = f.ftpFolder;
        current.ftpUser = f.ftpUser;
        current.ftpHost = f.ftpHost;
        current.ftpPort = f.ftpPort;
        current.packageFolder = f.packageFolder;
        current.httpURL = f.httpURL;
        current.localFolder = f.localFolder;
        current.remote = f.remote;
        current.useWebServer = f.useWebServer;
        ++restored;
    }
};

// The two passwords are words that occur nowhere else, so searching the file for them proves
// whether they were written. Port 2121 differs from the usual FTP port 21, so a value lost on the
// way cannot pass as a default.
TargetSnapshot Remote(const char* folder)
{
    TargetSnapshot s;
    s.remote = true;
    s.useWebServer = true;
    s.ftpHost = "ftp.example.com";
    s.ftpUser = "bob";
    s.ftpPassword = "FTPSECRET";
    s.ftpFolder = folder;
    s.ftpPort = 2121;
    s.httpURL = "http://www.example.com/";
    s.httpUser = "webuser";
    s.httpPassword = "HTTPSECRET";
    s.packageFolder = "app";
    s.serverWorkFolder = "app/twk-work-dir-5";
    return s;
}

CPackage MakePackage(int id, const char* name)
{
    CPackage p;
    p.packageId = id;
    p.name = name;
    p.productVersion = "2.1";
    p.packagerVersion = "7.0 beta";
    return p;
}

class ProductSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // writable buffer.
        home = "/tmp/product-home-XXXXXX";
        ASSERT_NE(mkdtemp(home.data()), nullptr);
        const char* old = getenv("HOME");
        // getenv returns null when the variable is unset, and a std::string must not be built from
        // null.
        oldHome = old ? old : "";
        // This has to come before any call of GetFilePath or any settings object, or the test
        // would work on the real user's file.
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", oldHome.c_str(), 1);
        std::string cmd = "rm -rf '" + home + "'";
        (void)std::system(cmd.c_str());
    }
    // Reads the bytes straight from disk, past CProductSettings, so a test sees what was really
    // written. A file that cannot be opened gives an empty string.
    std::string File() const
    {
        std::ifstream in(ToUtf8(CProductSettings::GetFilePath()), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string home;
    std::string oldHome;
};

}  // namespace

// The lengths 55, 56, 63 and 64 sit at the padding edges. MD5 adds one marker byte and an
// eight-byte length: 55 + 1 + 8 fills one 64-byte block exactly, while 56 bytes already need a
// second block.
TEST(Md5, Rfc1321Vectors)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(63, 'x'), "7dc2ca208106a2f703567bdff99d8981"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const auto& [text, hex] : cases) {
        unsigned char d[16];
        md5_digest(text.data(), static_cast<int>(text.size()), d);
        EXPECT_EQ(ToUtf8(DigestToLowerHex(d)), hex) << text.size();
    }
    unsigned char d[16];
    // A null pointer is accepted with length 0 and gives the digest of the empty text.
    md5_digest(nullptr, 0, d);
    EXPECT_EQ(ToUtf8(DigestToLowerHex(d)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(ProductSettingsTest, NothingRecordedAtFirst)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    CProductSettings settings(&engine, &package);
    EXPECT_FALSE(settings.HasTargets());
    wxArrayString ids;
    // An entry put in beforehand shows that a failing GetTargetIds neither clears nor extends the
    // caller's array.
    ids.Add("untouched");
    EXPECT_FALSE(settings.GetTargetIds(&ids));
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_FALSE(settings.Restore("4712B8F44C9D6FB041E2779AD244D6FE"));
    EXPECT_EQ(engine.restored, 0);
}

TEST_F(ProductSettingsTest, SaveWritesNoPasswordAndReadsBack)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    engine.current = Remote("/www");
    engine.steps[0] = true;
    engine.steps[1] = true;
    engine.steps[3] = true;
    {
        // The writing object is gone before the checks start, so the values read further down come
        // from the file and not from this object's memory.
        CProductSettings settings(&engine, &package);
        EXPECT_TRUE(settings.Save());
    }
    const std::string text = File();
    EXPECT_EQ(text.find("FTPSECRET"), std::string::npos);
    EXPECT_EQ(text.find("HTTPSECRET"), std::string::npos);
    EXPECT_EQ(text.find("webuser"), std::string::npos);
    // Two versions are stored: the packager's, 7.0 beta, checked here, and the product's, 2.1,
    // which ReadProductVersion returns below.
    EXPECT_NE(text.find("tarnwick_version=7.0 beta"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(ToUtf8(CProductSettings::GetFilePath()).c_str(), &st), 0);
    // Group and others must have no permission bits at all on the file.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // rfind with start 0 can only match at the beginning, so this checks that the path starts with
    // the test's home folder.
    EXPECT_EQ(ToUtf8(CProductSettings::GetFilePath()).rfind(home, 0), 0u);

    CProductSettings settings(nullptr, &package);
    EXPECT_TRUE(settings.HasTargets());
    wxArrayString ids;
    ASSERT_TRUE(settings.GetTargetIds(&ids));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], TargetSettings(engine.current).GetTargetId());
    TargetSettings target;
    ASSERT_TRUE(settings.ReadTarget(ids[0], &target));
    EXPECT_EQ(settings.ReadProductVersion(), "2.1");
    EXPECT_EQ(target.GetFTPFolder(), "/www");
    EXPECT_EQ(target.GetFTPPort(), 2121);
    EXPECT_TRUE(target.GetFTPPassword().empty());
    // Index 1 starts out true although the other flags start false. ReadSteps fills in the four
    // stored steps and must leave this one as the caller set it, even though the engine had it on
    // when saving.
    bool steps[5] = {false, true, false, false, false};
    ASSERT_TRUE(settings.ReadSteps(ids[0], steps));
    EXPECT_TRUE(steps[0]);
    EXPECT_TRUE(steps[1]);  // never stored, left alone
    EXPECT_FALSE(steps[2]);
    EXPECT_TRUE(steps[3]);
    EXPECT_FALSE(steps[4]);
}

TEST_F(ProductSettingsTest, TwoTargetsTwoGroupsSameTargetReusesItsGroup)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    engine.current = Remote("/www/one");
    CProductSettings(&engine, &package).Save();
    engine.current = Remote("/www/two");
    CProductSettings(&engine, &package).Save();
    // Same user, host, folder and package folder with another port and password: same group.
    engine.current = Remote("/www/one");
    // The target id does not depend on these two fields, so this save lands in the first group
    // again and overwrites its port, 2121 becoming 21. The count of groups stays at two.
    engine.current.ftpPort = 21;
    engine.current.ftpPassword = "changed";
    engine.steps[4] = true;
    CProductSettings(&engine, &package).Save();

    CProductSettings settings(nullptr, &package);
    wxArrayString ids;
    ASSERT_TRUE(settings.GetTargetIds(&ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    const wxString one = TargetSettings(Remote("/www/one")).GetTargetId();
    TargetSettings target;
    ASSERT_TRUE(settings.ReadTarget(one, &target));
    EXPECT_EQ(target.GetFTPPort(), 21);
    bool steps[5] = {};
    settings.ReadSteps(one, steps);
    EXPECT_TRUE(steps[4]);
}

// The group name joins id and product name with a backslash and escapes the result. Id 1 with the
// name 2\My App gives 1\2\My App, which has to stay distinct from 12\My App of the first package.
TEST_F(ProductSettingsTest, ProductsAreKeptApart)
{
    // Names that would be paths, or climb out of their group, if taken as they stand.
    const std::vector<CPackage> packages = {MakePackage(12, "My App"), MakePackage(12, "My App/../Other"),
                                            MakePackage(12, ".."), MakePackage(13, "My App"),
                                            MakePackage(12, ""), MakePackage(1, "2\\My App")};
    FakeEngine engine;
    for (size_t i = 0; i < packages.size(); ++i) {
        // Each product gets its own folder, /www/0 to /www/5, so a value read back tells whose
        // group it came from. A collision would show as a second id or a wrong number.
        engine.current = Remote(("/www/" + std::to_string(i)).c_str());
        CProductSettings(&engine, &packages[i]).Save();
    }
    for (size_t i = 0; i < packages.size(); ++i) {
        CProductSettings settings(nullptr, &packages[i]);
        wxArrayString ids;
        ASSERT_TRUE(settings.GetTargetIds(&ids)) << i;
        ASSERT_EQ(ids.size(), 1u) << packages[i].name;
        TargetSettings target;
        ASSERT_TRUE(settings.ReadTarget(ids[0], &target));
        EXPECT_EQ(ToUtf8(target.GetFTPFolder()), "/www/" + std::to_string(i));
    }
    // Deleting the only target of a product leaves it with none, and the other five products must
    // still have theirs.
    CProductSettings(nullptr, &packages[0]).DeleteTarget(TargetSettings(Remote("/www/0")).GetTargetId());
    EXPECT_FALSE(CProductSettings(nullptr, &packages[0]).HasTargets());
    for (size_t i = 1; i < packages.size(); ++i)
        EXPECT_TRUE(CProductSettings(nullptr, &packages[i]).HasTargets()) << i;
}

TEST_F(ProductSettingsTest, RestoreRoundTripAndPassiveModeByDefault)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    // wxWidgets configuration classes can expand environment variables when reading a value. HOME
    // is set during the test, so an expansion would change this folder; it must come back letter
    // for letter.
    engine.current = Remote("/www/$HOME/site");
    engine.steps[0] = engine.steps[2] = engine.steps[3] = engine.steps[4] = true;
    engine.passive = false;
    CProductSettings(&engine, &package).Save();
    const wxString id = TargetSettings(engine.current).GetTargetId();

    FakeEngine fresh;
    // Switched on beforehand to show that Restore turns step 1 off, whereas ReadSteps leaves it
    // alone.
    fresh.steps[1] = true;
    ASSERT_TRUE(CProductSettings(&fresh, &package).Restore(id));
    EXPECT_EQ(fresh.restored, 1);
    EXPECT_FALSE(fresh.passive);  // stored: passive mode off
    EXPECT_EQ(fresh.current.ftpFolder, "/www/$HOME/site");
    EXPECT_EQ(fresh.current.ftpPort, 2121);
    EXPECT_TRUE(fresh.current.remote);
    EXPECT_TRUE(fresh.current.useWebServer);
    EXPECT_TRUE(fresh.current.ftpPassword.empty());
    EXPECT_TRUE(fresh.steps[0]);
    EXPECT_FALSE(fresh.steps[1]);
    EXPECT_TRUE(fresh.steps[2] && fresh.steps[3] && fresh.steps[4]);

    // A group written without "FTP passive mode" and with only the first step.
    {
        // Appending keeps the group saved above. The header is written in its escaped form, id,
        // %5C for the backslash and name, followed by the target id.
        std::ofstream out(ToUtf8(CProductSettings::GetFilePath()), std::ios::app);
        out << "[12%5CMy_App/ABC]\nstep: package_uploaded=1\ninstall_type=local\nlocal_dir=/srv/x\n";
    }
    CProductSettings other(&fresh, &package);  // "My_App": another product, untouched
    EXPECT_FALSE(other.Restore("ABC"));
    const CPackage underscored = MakePackage(12, "My_App");
    // Set to false first, so the true expected below can only come from the default that Restore
    // applies when the entry is absent. Steps 2 to 4 are still on from the first restore and must
    // be cleared in the same way.
    fresh.passive = false;
    ASSERT_TRUE(CProductSettings(&fresh, &underscored).Restore("ABC"));
    EXPECT_TRUE(fresh.passive);
    EXPECT_FALSE(fresh.current.remote);
    EXPECT_EQ(fresh.current.localFolder, "/srv/x");
    EXPECT_TRUE(fresh.steps[0]);
    EXPECT_FALSE(fresh.steps[2] || fresh.steps[3] || fresh.steps[4]);
}

TEST_F(ProductSettingsTest, DeleteTargetRemovesOnlyThatGroup)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    engine.current = Remote("/a");
    CProductSettings(&engine, &package).Save();
    engine.current = Remote("/b");
    CProductSettings(&engine, &package).Save();
    const wxString a = TargetSettings(Remote("/a")).GetTargetId();
    const wxString b = TargetSettings(Remote("/b")).GetTargetId();

    CProductSettings(nullptr, &package).DeleteTarget(a);
    CProductSettings settings(nullptr, &package);
    wxArrayString ids;
    ASSERT_TRUE(settings.GetTargetIds(&ids));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], b);
    TargetSettings target;
    EXPECT_FALSE(settings.ReadTarget(a, &target));
    // An id that looks like a path reaches nothing outside the product.
    settings.DeleteTarget("..");
    settings.DeleteTarget("/");
    EXPECT_TRUE(CProductSettings(nullptr, &package).HasTargets());
}

// Both objects exist before either saves. If one wrote back the whole file as it knew it at
// construction, the other's group would vanish.
TEST_F(ProductSettingsTest, TwoObjectsAliveAtOnceKeepEachOthersWrites)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine one;
    one.current = Remote("/one");
    FakeEngine two;
    two.current = Remote("/two");
    CProductSettings first(&one, &package);
    CProductSettings second(&two, &package);
    ASSERT_TRUE(first.Save());
    ASSERT_TRUE(second.Save());
    // No target has this id. Deleting it must remove nothing, and must not write back an older
    // view of the file that lacks the second target.
    first.DeleteTarget("0123456789ABCDEF0123456789ABCDEF");
    wxArrayString ids;
    ASSERT_TRUE(CProductSettings(nullptr, &package).GetTargetIds(&ids));
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(ProductSettingsTest, UnwritableFileIsReportedAndDamagedFileReadsAsDefaults)
{
    const CPackage package = MakePackage(12, "My App");
    FakeEngine engine;
    engine.current = Remote("/www");
    // A folder where the file should be: nothing can be written there.
    ASSERT_EQ(mkdir(ToUtf8(CProductSettings::GetFilePath()).c_str(), 0700), 0);
    EXPECT_FALSE(CProductSettings(&engine, &package).Save());
    EXPECT_FALSE(CProductSettings(&engine, &package).HasTargets());
    ASSERT_EQ(rmdir(ToUtf8(CProductSettings::GetFilePath()).c_str()), 0);

    // Damaged files: truncations of a real one and random bytes. Reads never fail hard.
    ASSERT_TRUE(CProductSettings(&engine, &package).Save());
    const std::string good = File();
    const wxString id = TargetSettings(engine.current).GetTargetId();
    // The fixed seed gives the same damaged files on each run, so a failure can be repeated.
    std::mt19937 rng(108);
    for (int i = 0; i < 60; ++i) {
        // The length runs from 0 to the full size, so an empty file and an undamaged one are both
        // possible. Each third round also replaces about one byte in eight.
        std::string bytes = good.substr(0, rng() % (good.size() + 1));
        if (i % 3 == 0)
            for (char& c : bytes)
                if (rng() % 8 == 0)
                    c = static_cast<char>(rng());
        {
            std::ofstream out(ToUtf8(CProductSettings::GetFilePath()), std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        CProductSettings settings(&engine, &package);
        wxArrayString ids;
        // The results of these calls are ignored on purpose, since damage may or may not hit the
        // entries asked for. The test passes if no call crashes or throws.
        settings.HasTargets();
        settings.GetTargetIds(&ids);
        TargetSettings target;
        settings.ReadTarget(id, &target);
        settings.ReadProductVersion();
        bool steps[5] = {};
        settings.ReadSteps(id, steps);
        settings.Restore(id);
    }
}

// Letters, digits, underscore, hyphen and dot stay as they are, except a dot in first place, so
// two dots become %2E. with the second kept. Other characters are written as % and two upper-case
// hex digits for each UTF-8 byte: the accented e is C3 A9 and gives %C3%A9. The percent sign is
// escaped too, or a name containing %2F could not be told from an escaped slash.
TEST(ProductSettingsNames, GroupNameEscaping)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12\\My App", "12%5CMy%20App"},
        {"a/b", "a%2Fb"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"v1.2_x-y", "v1.2_x-y"},
        {"100%", "100%25"},
        {"Jos\xc3\xa9", "Jos%C3%A9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ToUtf8(CProductSettings::EscapeGroupName(FromUtf8(in))), out) << in;
}
