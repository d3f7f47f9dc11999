#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <wx/init.h>
#include <wx/fileconf.h>

#include "platform/Utf8.h"
#include "records/TargetSettings.h"

namespace {

// The configuration class asks the application object for standard folders; a console
// application object is enough.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
[[maybe_unused]] ::testing::Environment* const wxEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);


std::string Hex(const unsigned char d[16])
{
    return ToUtf8(DigestToHex(d));
}

std::string Digest(const std::string& text)
{
    unsigned char d[16];
    TargetDigest(text.data(), text.size(), d);
    return Hex(d);
}

// A second, deliberately plain MD4: pads the whole message first, then runs the RFC's
// rounds. With bigEndianWords false it is RFC 1320's MD4, which the RFC's own vectors check;
// with true it reads the words the way target identifiers need.
std::string ReferenceMd4(const std::string& message, bool bigEndianWords)
{
    std::vector<unsigned char> m(message.begin(), message.end());
    m.push_back(0x80);
    while (m.size() % 64 != 56)
        m.push_back(0);
    const uint64_t bits = uint64_t(message.size()) * 8;
    for (int i = 0; i < 8; ++i)
        m.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    auto rotl = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
    uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            const unsigned char* p = &m[off + 4 * i];
            x[i] = bigEndianWords ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                                  : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
#define R1(a, b, c, d, k, s) a = rotl(a + ((b & c) | (~b & d)) + x[k], s)
#define R2(a, b, c, d, k, s) a = rotl(a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5A827999u, s)
#define R3(a, b, c, d, k, s) a = rotl(a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1u, s)
        for (int k = 0; k < 16; k += 4) {
            R1(a, b, c, d, k, 3); R1(d, a, b, c, k + 1, 7); R1(c, d, a, b, k + 2, 11); R1(b, c, d, a, k + 3, 19);
        }
        for (int k = 0; k < 4; ++k) {
            R2(a, b, c, d, k, 3); R2(d, a, b, c, k + 4, 5); R2(c, d, a, b, k + 8, 9); R2(b, c, d, a, k + 12, 13);
        }
        for (int k : {0, 2, 1, 3}) {
            R3(a, b, c, d, k, 3); R3(d, a, b, c, k + 8, 9); R3(c, d, a, b, k + 4, 11); R3(b, c, d, a, k + 12, 15);
        }
#undef R1
#undef R2
#undef R3
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    }
    unsigned char out[16];
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            out[4 * w + i] = static_cast<unsigned char>(h[w] >> (8 * i));
    return Hex(out);
}

TargetSnapshot Remote()
{
    TargetSnapshot s;
    s.remote = true;
    s.useWebServer = true;
    s.packageFolder = "app";
    s.ftpHost = "ftp.example.com";
    s.ftpUser = "bob smith";
    s.ftpPassword = "p@ss:w/rd";
    s.ftpFolder = "/www/site";
    s.ftpPort = 21;
    s.httpURL = "http://www.example.com/my site/";
    s.localFolder = "/home/bob/site";
    s.serverWorkFolder = "app/twk-work-dir-1";
    s.testScriptName = "tw-test.php";
    s.setupScriptName = "tw-setup.php";
    return s;
}

std::string TempDir()
{
    std::string dir = (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "records-XXXXXX";
    if (!mkdtemp(dir.data()))
        ADD_FAILURE() << "mkdtemp failed";
    return dir;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST(TargetId, KnownVectors)
{
    EXPECT_EQ(Digest("abc"), "4712B8F44C9D6FB041E2779AD244D6FE");
    EXPECT_EQ(Digest(""), "533BB7E5866E52F63B9ACCB31401D77F");
}

TEST(TargetId, ReferenceIsStandardMd4WithLittleEndianWords)
{
    // RFC 1320's own vectors prove the reference's rounds; only the word order then differs.
    EXPECT_EQ(ReferenceMd4("", false), "31D6CFE0D16AE931B73C59D7E0C089C0");
    EXPECT_EQ(ReferenceMd4("abc", false), "A448017AAF21D8525FC10AE87AA6729D");
    EXPECT_EQ(ReferenceMd4("message digest", false), "D9130A8164549FE818874806E1C7014B");
    EXPECT_EQ(ReferenceMd4("abc", true), "4712B8F44C9D6FB041E2779AD244D6FE");
}

TEST(TargetId, EveryPaddingLengthMatchesTheReference)
{
    // 55, 56-63, 64, 119, 120... cover one and two final blocks and whole blocks.
    std::string text;
    for (int n = 0; n <= 200; ++n) {
        EXPECT_EQ(Digest(text), ReferenceMd4(text, true)) << "length " << n;
        text += static_cast<char>('a' + n % 26);
    }
    const std::string bytes("\x00\xff\x80\x7f", 4);
    EXPECT_EQ(Digest(bytes), ReferenceMd4(bytes, true));
}

TEST(TargetId, RemoteIdDigestsTheLocationOnly)
{
    TargetSnapshot s = Remote();
    const TargetSettings target(s);
    EXPECT_EQ(ToUtf8(target.GetTargetId()), Digest("ftp://bob smith@ftp.example.com//www/site/app"));
    EXPECT_EQ(target.GetTargetId().length(), 32u);

    s.ftpPort = 2121;
    s.ftpPassword = "other";
    s.httpURL = "http://elsewhere/";
    s.localFolder = "/elsewhere";
    EXPECT_EQ(TargetSettings(s).GetTargetId(), target.GetTargetId());

    s = Remote();
    s.ftpFolder = "/www/other";
    EXPECT_NE(TargetSettings(s).GetTargetId(), target.GetTargetId());
}

TEST(TargetId, LocalIdDigestsFolderAndPackageFolderAsUtf8)
{
    TargetSnapshot s = Remote();
    s.remote = false;
    s.localFolder = wxString::FromUTF8("/home/jos\xc3\xa9/site");
    EXPECT_EQ(ToUtf8(TargetSettings(s).GetTargetId()), Digest("/home/jos\xc3\xa9/site/app"));
    s.ftpHost = "changed";
    EXPECT_EQ(ToUtf8(TargetSettings(s).GetTargetId()), Digest("/home/jos\xc3\xa9/site/app"));
}

TEST(TargetSettings, DefaultRecordHasDefinedFields)
{
    const TargetSettings t;
    const TargetSnapshot& f = t.Fields();
    EXPECT_FALSE(f.remote);
    EXPECT_FALSE(f.useWebServer);
    EXPECT_EQ(f.ftpPort, 21);
    for (const wxString* text : {&f.packageFolder, &f.ftpHost, &f.ftpUser, &f.ftpPassword, &f.ftpFolder,
                                 &f.httpURL, &f.httpUser, &f.httpPassword, &f.localFolder,
                                 &f.serverWorkFolder, &f.testScriptName, &f.setupScriptName})
        EXPECT_TRUE(text->empty());
    EXPECT_EQ(ToUtf8(t.GetTargetId()), Digest("/"));
    EXPECT_EQ(ToUtf8(TargetSettings(static_cast<const CTargetSource*>(nullptr)).GetFTPDisplayURL()), "ftp://:21/");
}

TEST(TargetSettings, SnapshotComesFromTheEngineAndCopiesWhole)
{
    struct Engine : CTargetSource {
        TargetSnapshot GetTargetSnapshot() const override { return Remote(); }
    } engine;
    const TargetSettings t(&engine);
    TargetSettings copy;
    copy = t;
    EXPECT_EQ(copy.GetFTPURL(), t.GetFTPURL());
    EXPECT_EQ(copy.GetSetupScriptURL(), t.GetSetupScriptURL());
    EXPECT_EQ(copy.GetLocalFolder(), "/home/bob/site");
    EXPECT_EQ(copy.GetPackageFolder(), "app");
    EXPECT_EQ(copy.GetServerWorkFolder(), "app/twk-work-dir-1");
}

TEST(TargetSettings, AddressBuilders)
{
    struct Case {
        const char* what;
        std::function<void(TargetSnapshot&)> change;
        const char* host;
        const char* login;
        const char* ftp;
        const char* display;
        const char* base;
        const char* httpHost;
        const char* test;
        const char* loader;
    };
    const std::vector<Case> cases = {
        {"plain", [](TargetSnapshot&) {},
         "ftp://ftp.example.com",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "http://www.example.com/my%20site/", "www.example.com",
         "http://www.example.com/my%20site/app/twk-work-dir-1/tw-test.php",
         "http://www.example.com/my%20site/app/velmora/velmora-loader-helper.php"},
        {"port 2121, user '.', no password",
         [](TargetSnapshot& s) { s.ftpPort = 2121; s.ftpUser = "."; s.ftpPassword = ""; s.ftpFolder = "www"; },
         "ftp://ftp.example.com",
         "ftp://%2E:@ftp.example.com:2121",
         "ftp://%2E:@ftp.example.com:2121/www",
         "ftp://ftp.example.com:2121/www",
         "http://www.example.com/my%20site/", "www.example.com",
         "http://www.example.com/my%20site/app/twk-work-dir-1/tw-test.php",
         "http://www.example.com/my%20site/app/velmora/velmora-loader-helper.php"},
        {"web login, blank in user and path, empty package folder",
         [](TargetSnapshot& s) {
             s.httpUser = "web user"; s.httpPassword = "s3cret!"; s.httpURL = "https://h.example:8080/a b/";
             s.packageFolder = ""; s.serverWorkFolder = "twk-work-dir-1";
         },
         "ftp://ftp.example.com",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "https://web%20user:s3cret%21@h.example:8080/a%20b/", "h.example:8080",
         "https://web%20user:s3cret%21@h.example:8080/a%20b/twk-work-dir-1/tw-test.php",
         "https://web%20user:s3cret%21@h.example:8080/a%20b/velmora/velmora-loader-helper.php"},
        {"address without scheme, with web login",
         [](TargetSnapshot& s) { s.httpUser = "u"; s.httpURL = "www.example.com/x/"; },
         "ftp://ftp.example.com",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "", "", "app/twk-work-dir-1/tw-test.php", "app/velmora/velmora-loader-helper.php"},
        {"address without scheme, no login",
         [](TargetSnapshot& s) { s.httpURL = "www.example.com/x/"; },
         "ftp://ftp.example.com",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "www.example.com/x/", "", "www.example.com/x/app/twk-work-dir-1/tw-test.php",
         "www.example.com/x/app/velmora/velmora-loader-helper.php"},
        {"nothing after the scheme, with web login",
         [](TargetSnapshot& s) { s.httpUser = "u"; s.httpURL = "http://"; },
         "ftp://ftp.example.com",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://bob%20smith:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "", "", "app/twk-work-dir-1/tw-test.php", "app/velmora/velmora-loader-helper.php"},
        {"host without path, letters beyond ASCII, blank in package folder",
         [](TargetSnapshot& s) {
             s.httpURL = "http://host"; s.ftpUser = wxString::FromUTF8("jos\xc3\xa9"); s.packageFolder = "my app";
             s.serverWorkFolder = "my app/twk-work-dir-1";
         },
         "ftp://ftp.example.com",
         "ftp://jos%C3%A9:p%40ss%3Aw%2Frd@ftp.example.com:21",
         "ftp://jos%C3%A9:p%40ss%3Aw%2Frd@ftp.example.com:21//www/site",
         "ftp://ftp.example.com:21//www/site",
         "http://host", "host", "http://hostmy%20app/twk-work-dir-1/tw-test.php",
         "http://hostmy%20app/velmora/velmora-loader-helper.php"},
    };
    for (const Case& c : cases) {
        TargetSnapshot s = Remote();
        c.change(s);
        const TargetSettings t(s);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToUtf8(t.GetFTPHostURL()), c.host);
        EXPECT_EQ(ToUtf8(t.GetFTPLoginURL()), c.login);
        EXPECT_EQ(ToUtf8(t.GetFTPURL()), c.ftp);
        EXPECT_EQ(ToUtf8(t.GetFTPDisplayURL()), c.display);
        EXPECT_EQ(ToUtf8(t.GetHTTPBaseURL()), c.base);
        EXPECT_EQ(ToUtf8(t.GetHTTPHost()), c.httpHost);
        EXPECT_EQ(ToUtf8(t.GetTestScriptURL()), c.test);
        EXPECT_EQ(ToUtf8(t.GetLoaderHelperURL()), c.loader);
        // The setup script's address is the test script's with the other name.
        std::string setup = c.test;
        setup.replace(setup.rfind("tw-test.php"), 11, "tw-setup.php");
        EXPECT_EQ(ToUtf8(t.GetSetupScriptURL()), setup);
    }
}

TEST(TargetSettings, HostLeavesOutALoginTypedIntoTheAddress)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:secret@host.example/app/", "host.example"},
        {"http://a@b@host:8080", "host:8080"},
        {"http://host/x@y/", "host"},
        {"https://host", "host"},
    };
    for (const auto& [url, host] : cases) {
        TargetSnapshot s;
        s.httpURL = url;
        EXPECT_EQ(ToUtf8(TargetSettings(s).GetHTTPHost()), host) << url;
    }
}

TEST(TargetSettings, ShownAddressesNeverCarryThePassword)
{
    // Random fields, a password that appears nowhere else: the display and host forms must
    // never hold it, escaped or not. Also exercises the builders on odd bytes (run under ASan).
    std::mt19937 rng(6);
    static const char kPlain[] = "aZ09 ./:@%\\\t\n\x01\x7f";
    const std::string alphabet = std::string(kPlain, sizeof kPlain - 1) + "\xc3\xa9";
    auto random = [&](size_t max) {
        std::string out;
        const size_t n = rng() % (max + 1);
        for (size_t i = 0; i < n; ++i)
            out += alphabet[rng() % alphabet.size()];
        return FromUtf8(out);
    };
    for (int i = 0; i < 2000; ++i) {
        TargetSnapshot s;
        s.remote = rng() % 2;
        s.ftpHost = random(12);
        s.ftpUser = random(8);
        s.ftpFolder = random(12);
        s.ftpPort = static_cast<int32_t>(rng());
        s.ftpPassword = "SECRETPW";
        s.httpURL = random(20);
        s.httpUser = random(4);
        s.httpPassword = "HTTPSECRET";
        s.packageFolder = random(6);
        const TargetSettings t(s);
        EXPECT_EQ(t.GetFTPDisplayURL().Find("SECRETPW"), wxNOT_FOUND);
        EXPECT_EQ(t.GetFTPHostURL().Find("SECRETPW"), wxNOT_FOUND);
        EXPECT_EQ(t.GetHTTPHost().Find("HTTPSECRET"), wxNOT_FOUND);
        EXPECT_EQ(t.GetTargetId().length(), 32u);
        (void)t.GetLoaderHelperURL();
        (void)t.GetSetupScriptURL();
        (void)Trim(s.httpURL);
    }
}

TEST(TargetSettings, SaveLoadRoundTripWithoutPasswords)
{
    const std::string dir = TempDir();
    const std::string file = dir + "/settings.ini";
    TargetSnapshot s = Remote();
    s.httpUser = "webuser";
    s.httpPassword = "HTTPSECRET";
    s.ftpPassword = "FTPSECRET";
    s.ftpPort = 2121;
    s.ftpFolder = "/www/$HOME/ 100% ";
    {
        wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
        config.SetExpandEnvVars(false);
        config.SetPath("/target");
        EXPECT_TRUE(TargetSettings(s).Save(&config));
    }
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("FTPSECRET"), std::string::npos);
    EXPECT_EQ(text.find("HTTPSECRET"), std::string::npos);
    EXPECT_EQ(text.find("webuser"), std::string::npos);
    EXPECT_EQ(text.find("twk-work-dir"), std::string::npos);
    EXPECT_NE(text.find("install_type=remote"), std::string::npos);

    wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
    config.SetExpandEnvVars(false);
    config.SetPath("/target");
    TargetSnapshot before;
    before.ftpPassword = "kept";
    before.httpUser = "kept user";
    before.serverWorkFolder = "kept/work";
    before.setupScriptName = "kept.php";
    TargetSettings loaded(before);
    EXPECT_TRUE(loaded.Load(&config));
    EXPECT_TRUE(loaded.IsRemote());
    EXPECT_TRUE(loaded.UsesWebServer());
    EXPECT_EQ(loaded.GetFTPHost(), s.ftpHost);
    EXPECT_EQ(loaded.GetFTPUser(), s.ftpUser);
    EXPECT_EQ(loaded.GetFTPFolder(), s.ftpFolder);
    EXPECT_EQ(loaded.GetFTPPort(), 2121);
    EXPECT_EQ(loaded.GetPackageFolder(), s.packageFolder);
    EXPECT_EQ(loaded.GetHTTPURL(), s.httpURL);
    EXPECT_EQ(loaded.GetLocalFolder(), s.localFolder);
    EXPECT_EQ(loaded.GetTargetId(), TargetSettings(s).GetTargetId());
    // What is never stored stays as it was.
    EXPECT_EQ(loaded.GetFTPPassword(), "kept");
    EXPECT_EQ(loaded.GetHTTPUser(), "kept user");
    EXPECT_EQ(loaded.GetServerWorkFolder(), "kept/work");
    EXPECT_EQ(loaded.GetSetupScriptName(), "kept.php");
}

// A login typed into the web address is a password as well: the address is stored without it,
// and a target loaded from the stored group carries none, so the site asks for it again.
TEST(TargetSettings, ALoginTypedIntoTheAddressIsNotStored)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://webrel:TYPEDSECRET@www.example.com/site/", "http://www.example.com/site/"},
        {"https://webrel:TYPED@SECRET@www.example.com:8443/a/", "https://www.example.com:8443/a/"},
        {"http://TYPEDSECRET@www.example.com/", "http://www.example.com/"},
        {"http://www.example.com/a@b/", "http://www.example.com/a@b/"},
    };
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        const std::string dir = TempDir();
        const std::string file = dir + "/settings.ini";
        TargetSnapshot s = Remote();
        s.httpURL = wxString::FromUTF8(typed);
        s.useWebServer = true;
        {
            wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
            config.SetPath("/target");
            EXPECT_TRUE(TargetSettings(s).Save(&config));
        }
        const std::string text = ReadFile(file);
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        EXPECT_EQ(text.find("webrel"), std::string::npos) << text;
        wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
        config.SetPath("/target");
        TargetSettings loaded;
        EXPECT_TRUE(loaded.Load(&config));
        EXPECT_EQ(loaded.GetHTTPURL().utf8_string(), stored);
        EXPECT_TRUE(loaded.UsesWebServer());
        EXPECT_TRUE(loaded.GetHTTPUser().empty());
    }
}

TEST(TargetSettings, LoadDefaultsAndExactInstallType)
{
    const std::string dir = TempDir();
    const std::string file = dir + "/settings.ini";
    {
        std::ofstream out(file);
        out << "[a]\ninstall_type=Remote\nhttp_url=\n[b]\nftp_host=h\n[c]\ninstall_type=remote\n[d]\nftp_port=abc\n";
    }
    wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
    TargetSnapshot s = Remote();
    TargetSettings t(s);
    config.SetPath("/a");
    t.Load(&config);
    EXPECT_FALSE(t.IsRemote());
    EXPECT_FALSE(t.UsesWebServer());
    EXPECT_EQ(t.GetFTPPort(), 21);
    EXPECT_TRUE(t.GetFTPHost().empty());
    config.SetPath("/b");
    t.Load(&config);
    EXPECT_EQ(t.GetFTPHost(), "h");
    EXPECT_FALSE(t.IsRemote());
    config.SetPath("/c");
    t.Load(&config);
    EXPECT_TRUE(t.IsRemote());
    config.SetPath("/d");
    t.Load(&config);
    EXPECT_EQ(t.GetFTPPort(), 21);
}

TEST(TargetSettings, SaveWithoutWebServerWritesEmptyAddress)
{
    const std::string dir = TempDir();
    const std::string file = dir + "/settings.ini";
    TargetSnapshot s = Remote();
    s.useWebServer = false;
    s.remote = false;
    {
        wxFileConfig config(wxString(), wxString(), file, wxString(), wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
        TargetSettings(s).Save(&config);
    }
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("www.example.com"), std::string::npos);
    EXPECT_NE(text.find("http_url="), std::string::npos);
    EXPECT_NE(text.find("install_type=local"), std::string::npos);
}

TEST(Trim, AsciiBlanksAndControlsOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"   ", ""},
        {"\t\r\n", ""},
        {"  abc  ", "abc"},
        {"\t\x01 abc\x7f\n", "abc"},
        {"a b\tc", "a b\tc"},
        {"Jos\xc3\xa9", "Jos\xc3\xa9"},
        {" \xc3\xa9t\xc3\xa9 \n", "\xc3\xa9t\xc3\xa9"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
        {"x", "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ToUtf8(Trim(FromUtf8(in))), out) << in;
}
