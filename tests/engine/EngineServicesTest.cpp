// The engine's services: the help address and the form-URL encoding, each as one table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Installer.h"
#include "engine/ServiceHosts.h"
#include "engine/TaskHelpers.h"
#include "package/Package.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ScopedEnv.h"

using namespace enginetest;

// Checks the engine's text services by comparing inputs with exact outputs: form encoding, help
// addresses, the choice of language, and the lists of service hosts. The help table reuses one
// engine and package, changing the package fields and the install mode before each call, so a row
// must set everything its address depends on. Environment variables steer the addresses and the
// language; scoped objects hold them for the length of a test. No network access takes place.
static ::testing::Environment* const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

TEST(FormUrlEncode, Table)
{
    // A blank becomes a plus sign, while = and & stay, so a whole query can be encoded at once.
    // Other bytes outside the kept set become % and two capital hex digits, a multi-byte character
    // one byte at a time. The case with the zero byte is given its length, 3, or it would end up
    // empty.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"a b", "a+b"},
        {"k=v&x=y", "k=v&x=y"},
        {"tab\there", "tab%09here"},
        {"Linux 6.1 x86_64", "Linux+6.1+x86_64"},
        {"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:/.?=_-$(){}~&",
         "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:/.?=_-$(){}~&"},
        {"#%+,;@!*'\"<>[]\\^`|", "%23%25%2B%2C%3B%40%21%2A%27%22%3C%3E%5B%5D%5C%5E%60%7C"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"\xc3\xa9", "%C3%A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormUrlEncode(c.in), c.out) << c.in;
    // The wide-string form is encoded from its UTF-8 bytes, so the accented letter becomes %C3%A9
    // here as well.
    EXPECT_EQ(FormUrlEncode(wxString::FromUTF8("caf\xc3\xa9 1")), "caf%C3%A9+1");
}

namespace {

// One row holds the inputs for GetHelpURL and the address it must give.
struct HelpCase {
    int page;
    bool remote;
    const char* helpURL;     // the package's own help address
    const char* introName;   // installation-notes file
    const char* licenceName;
    const char* expected;    // with "{L}" for "&locale=" + the locale, when there is one
};

}  // namespace

TEST(HelpURL, Table)
{
    // Overrides the built-in help address, so the expected strings do not depend on it. A help
    // address in the package still goes first, as the rows for pages 3 and 0 show.
    testenv::ScopedEnv helpURL("INSTALLER_HELP_URL", "http://127.0.0.1:9/twk/index.php");
    DriverFolder folder;
    CPackage package;
    package.packagerVersion = "4.1 build 7";
    CInstaller engine(&package, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    engine.SetFTPAccount("ftp.example.test", "www/my shop", "u", "p");
    const wxString locale = engine.GetLocaleName();
    // The locale depends on the machine that runs the test. When it is empty the whole parameter
    // is missing, not just its value.
    const wxString L = locale.empty() ? wxString() : "&locale=" + locale;
    // The version is cut at the first blank, so "4.1 build 7" is sent as 4.1. Page 7 adds the FTP
    // host and folder, with even the dots and slashes encoded. A licence or notes file adds its
    // own parameter to pages 2 and 3. Pages 0 and 12 have no name and give the bare address.
    const HelpCase cases[] = {
        {1, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=intro&version=4.1&type=remote{L}"},
        {2, false, "", "", "lic.txt", "http://127.0.0.1:9/twk/index.php?page=license&version=4.1&type=local{L}&license=0"},
        {3, true, "http://help.shop.test/h.php", "notes.txt", "lic.txt",
         "http://help.shop.test/h.php?page=introfile&version=4.1&type=remote{L}&introfile=0&license=0"},
        {4, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=localremote&version=4.1&type=remote{L}"},
        {5, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=loc&version=4.1&type=remote{L}"},
        {6, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=ftp&version=4.1&type=remote{L}"},
        {7, true, "", "", "",
         "http://127.0.0.1:9/twk/index.php?page=http&version=4.1&type=remote{L}&ftp_host=ftp%2Eexample%2Etest"
         "&ftp_dir=www%2Fmy%20shop"},
        {8, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=review&version=4.1&type=remote{L}"},
        {9, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=actions&version=4.1&type=remote{L}"},
        {10, true, "", "", "", "http://127.0.0.1:9/twk/index.php?page=done&version=4.1&type=remote{L}"},
        {11, false, "", "", "", "http://127.0.0.1:9/twk/index.php?page=configure&version=4.1&type=local{L}"},
        {12, true, "", "notes.txt", "", "http://127.0.0.1:9/twk/index.php"},
        {0, true, "http://help.shop.test/h.php", "", "", "http://help.shop.test/h.php"},
    };
    for (const HelpCase& c : cases) {
        package.helpURL = c.helpURL;
        package.introFile.name = c.introName;
        package.licence.name = c.licenceName;
        engine.SetRemoteInstall(c.remote);
        wxString expected = c.expected;
        expected.Replace("{L}", L);
        EXPECT_EQ(engine.GetHelpURL(c.page), expected) << "page " << c.page;
    }
}

TEST(HelpURL, LocaleFollowsTheSystemLanguageElseThePackageDefault)
{
    DriverFolder folder;
    CPackage package;
    package.defaultLanguage = "fr_FR";
    CInstaller engine(&package, nullptr, folder.DriverPath().c_str(), "", "1", "0", "");
    // Only languages the system has a locale for count (C.UTF-8 is always there).
    testenv::ScopedEnv language("LC_ALL", "C.UTF-8");
    EXPECT_EQ(engine.GetLocaleName(), "en_US");
    // The system has no locale of this name, so the package's default language is used.
    language.Set("xx_QQ");
    EXPECT_EQ(engine.GetLocaleName(), "fr_FR");
}

TEST(ServiceHosts, SettingsWithDefaultsAndAddressesWithoutLogin)
{
    // A null value removes the variable for the length of the test, so a setting on the machine
    // cannot hide the built-in defaults.
    testenv::ScopedEnv reportURLs("INSTALLER_REPORT_URLS", nullptr);
    testenv::ScopedEnv loaderHosts("INSTALLER_LOADER_HOSTS", nullptr);
    EXPECT_EQ(services::ErrorReportEndpoints().size(), 2u);
    for (const wxString& url : services::ErrorReportEndpoints())
        EXPECT_TRUE(url.EndsWith("/mailer.php")) << url;
    // The list is split at commas, blanks are trimmed and empty items dropped, so the three pieces
    // here give two addresses.
    reportURLs.Set(" http://127.0.0.1:1/mailer.php , ,http://127.0.0.1:2/mailer.php");
    const auto urls = services::ErrorReportEndpoints();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "http://127.0.0.1:1/mailer.php");
    EXPECT_EQ(urls[1], "http://127.0.0.1:2/mailer.php");
    reportURLs.Set(nullptr);
    loaderHosts.Set("127.0.0.1:8080");
    ASSERT_EQ(services::LoaderDownloadHosts().size(), 1u);
    EXPECT_EQ(services::LoaderDownloadHosts()[0], "127.0.0.1:8080");
    loaderHosts.Set(nullptr);
    EXPECT_EQ(services::LoaderDownloadHosts().size(), 2u);

    // A login is removed when it stands between the scheme and the host. An @ in the path, as in
    // /a@b, is part of the address and stays, and text without a scheme is returned unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://user:pw@host/path", "http://host/path"},
        {"ftp://u%40x:p@ftp.example.test:21/www", "ftp://ftp.example.test:21/www"},
        {"http://host/a@b", "http://host/a@b"},
        {"https://host", "https://host"},
        {"host:80/x", "host:80/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(services::WithoutLogin(c.in), c.out) << c.in;
}
