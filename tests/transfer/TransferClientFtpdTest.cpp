// The transfer client against a real FTP server (pure-ftpd on loopback): what arrives on disk,
// the results of refusals, and the server's own reply lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/FTPListing.h"
#include "transfer/TransferClient.h"

namespace {

// Hands the environment to googletest before main runs; googletest deletes it at the end.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// std::count returns a signed type that is wider than int on many platforms; the cast lets the
// tests compare with plain numbers.
int Count(const std::vector<std::string>& verbs, const std::string& verb)
{
    return static_cast<int>(std::count(verbs.begin(), verbs.end(), verb));
}

// One server for the suite: starting pure-ftpd is cheap, but one is enough.
class Ftpd : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The server's disk therefore lasts across
    // tests, and each test that writes uses names of its own, such as www, tree or perm, so that
    // their order does not matter.
    static void SetUpTestSuite()
    {
        rig::PureFtpdOptions o;
        o.readOnlyFolder = "locked";
        s_ftp = new rig::PureFtpd(o);
    }
    static void TearDownTestSuite()
    {
        delete s_ftp;
        s_ftp = nullptr;
    }
    void SetUp() override
    {
        // A failure here skips the test body, but googletest still calls TearDown(), so Close()
        // also runs on a client whose Open() failed or was not reached.
        ASSERT_TRUE(s_ftp->Running()) << s_ftp->Error();
        ASSERT_TRUE(client.Open());
    }
    void TearDown() override { client.Close(); }

    rig::PureFtpd& ftp() { return *s_ftp; }
    // googletest builds a new fixture object for each test, so each starts with a new client and
    // connection, although the server is shared.
    CTransferClient client;
    static rig::PureFtpd* s_ftp;
};
rig::PureFtpd* Ftpd::s_ftp = nullptr;

}  // namespace

TEST_F(Ftpd, UploadDownloadAndList)
{
    ASSERT_TRUE(ftp().PutFolder("www"));
    // The length is needed because of the NUL inside: 6 + 1 + 4 + 2 + 1 = 14 bytes. The CR LF and
    // the 0xff byte would expose a transfer in ASCII mode or one that treats the data as text.
    const std::string body("binary\0data\r\n\xff", 14);
    ASSERT_EQ(client.UploadData(ftp().Url("www/a.bin"), body.data(), body.size(), RetryPolicy::Retry, HandleUse::Kept), 0)
        << client.GetResultText();
    EXPECT_EQ(rig::ReadFile(ftp().HomePath("www/a.bin")), body);

    // The second upload into the same folder sends neither CWD nor TYPE.
    ASSERT_EQ(client.UploadData(ftp().Url("www/b.bin"), "b", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    // GetSentVerbs() covers the latest request only. The login and the CWD of the first upload are
    // therefore not in it, and all four counts describe the second upload alone.
    EXPECT_EQ(Count(client.GetSentVerbs(), "CWD"), 0);
    EXPECT_EQ(Count(client.GetSentVerbs(), "TYPE"), 0);
    EXPECT_EQ(Count(client.GetSentVerbs(), "STOR"), 1);
    EXPECT_EQ(Count(client.GetSentVerbs(), "USER"), 0);

    std::string out;
    ASSERT_EQ(client.Download(ftp().Url("www/a.bin"), nullptr, out, HandleUse::Kept), 0);
    EXPECT_EQ(out, body);
    EXPECT_EQ(client.GetData(), body);

    ASSERT_TRUE(ftp().PutFolder("www/sub folder"));
    std::string listing;
    ASSERT_EQ(client.List(ftp().Url("www/"), listing, 30, HandleUse::Kept), 0) << client.GetResultText();
    std::vector<FTPListEntry> entries;
    ParseFTPListing(listing, entries);
    // The folder also holds a.bin and b.bin, so a single entry means that the parser passes over
    // plain files. The blank in the name must survive the splitting into columns.
    ASSERT_EQ(entries.size(), 1u) << listing;
    EXPECT_EQ(entries[0].name, "sub folder");
    EXPECT_EQ(entries[0].type, FTPListEntry::kFolder);
}

TEST_F(Ftpd, FoldersAndDeletion)
{
    ASSERT_EQ(client.MakeDir(ftp().Url(""), "tree", HandleUse::Kept), 0) << client.GetResultText();
    ASSERT_EQ(client.MakeDir(ftp().Url(""), "tree/inner/", HandleUse::Kept), 0);
    EXPECT_TRUE(rig::IsFolder(ftp().HomePath("tree/inner")));
    EXPECT_EQ(client.CheckDir(ftp().Url(""), "tree/inner", HandleUse::Kept), 0);
    // Fails at the CWD and so gives the access result. Further down, a refused MKD or DELE gives
    // the quote error, because there the folder was entered and the command itself failed.
    EXPECT_EQ(client.CheckDir(ftp().Url(""), "tree/none", HandleUse::Kept), kTransferAccessDenied);
    EXPECT_EQ(client.GetLastReply().substr(0, 3), "550");
    // Making it again is refused by the server.
    EXPECT_EQ(client.MakeDir(ftp().Url(""), "tree/inner", HandleUse::Kept), kTransferQuoteError);

    ASSERT_EQ(client.UploadData(ftp().Url("tree/inner/f.txt"), "x", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    EXPECT_EQ(client.DeleteFile(ftp().Url("tree/inner/"), "f.txt", HandleUse::Kept), 0);
    EXPECT_FALSE(rig::PathExists(ftp().HomePath("tree/inner/f.txt")));
    EXPECT_EQ(client.DeleteFile(ftp().Url("tree/inner/"), "f.txt", HandleUse::Kept), kTransferQuoteError);
    EXPECT_FALSE(client.GetErrorText().empty());
    // The inner folder goes first and its file is already gone, since the server removes only
    // empty folders.
    EXPECT_EQ(client.RemoveDir(ftp().Url("tree/"), "inner", HandleUse::Kept), 0);
    EXPECT_EQ(client.RemoveDir(ftp().Url(""), "tree", HandleUse::Kept), 0);
    EXPECT_FALSE(rig::PathExists(ftp().HomePath("tree")));
}

TEST_F(Ftpd, SiteChmodPlainFormOnly)
{
    ASSERT_TRUE(ftp().PutFolder("perm"));
    ASSERT_EQ(client.UploadData(ftp().Url("perm/s.php"), "<?php", 5, RetryPolicy::Retry, HandleUse::Kept), 0);
    // This server does not take the quotes as mere delimiters, so the quoted form is refused and
    // the mode stays at 0644. The plain form then succeeds. The switch is shared by all clients
    // and has to be true again afterwards.
    CTransferClient::SetChmodQuoting(true);
    EXPECT_EQ(client.SetPermissions(ftp().Url("perm/"), "s.php", "600", HandleUse::Kept), kTransferQuoteError);
    EXPECT_EQ(rig::FileMode(ftp().HomePath("perm/s.php")), 0644);
    CTransferClient::SetChmodQuoting(false);
    EXPECT_EQ(client.SetPermissions(ftp().Url("perm/"), "s.php", "600", HandleUse::Kept), 0) << client.GetLastReply();
    CTransferClient::SetChmodQuoting(true);
    EXPECT_EQ(rig::FileMode(ftp().HomePath("perm/s.php")), 0600);
}

TEST_F(Ftpd, NameWithBlankAndHashKeepsItsName)
{
    ASSERT_EQ(client.MakeDir(ftp().Url(""), "my shop", HandleUse::Kept), 0);
    // One string serves as both URL path and disk path, so the test fails if the name is changed
    // anywhere on the way.
    const std::string name = "my shop/a #1 100%?.php";
    ASSERT_EQ(client.UploadData(ftp().Url(name), "z", 1, RetryPolicy::Retry, HandleUse::Kept), 0) << client.GetResultText();
    EXPECT_EQ(rig::ReadFile(ftp().HomePath(name)), "z");
    std::string out;
    ASSERT_EQ(client.Download(ftp().Url(name), nullptr, out, HandleUse::Kept), 0);
    EXPECT_EQ(out, "z");
}

TEST_F(Ftpd, WrongPasswordGivesTen)
{
    // A separate client, so the failed login does not touch the fixture's kept connection. Get()
    // works here without a call to Open().
    CTransferClient other;
    std::string out;
    EXPECT_EQ(other.Get(ftp().UrlWithLogin(ftp().User(), "wrong", "x"), out, RetryPolicy::Retry),
              kTransferPasswordIncorrect);
    EXPECT_EQ(GetTransferErrorText(other.GetLastResult()), "FTP password incorrect.");
}

TEST_F(Ftpd, MissingFileGivesNineteen)
{
    std::string out;
    EXPECT_EQ(client.Download(ftp().Url("no-such-file.txt"), nullptr, out, HandleUse::Kept), kTransferCouldntRetrFile);
    EXPECT_EQ(client.GetResponseCode(), 550);
}

TEST_F(Ftpd, RefusedStoreGivesTwentyFive)
{
    // The folder can be entered but not written to, so the refusal comes at the STOR and not at
    // the CWD.
    EXPECT_EQ(client.UploadDataWithRetry(ftp().Url("locked/a.txt"), "x", 1, HandleUse::Kept), kTransferUploadFailed);
    EXPECT_FALSE(rig::PathExists(ftp().HomePath("locked/a.txt")));
    EXPECT_EQ(Count(client.GetSentVerbs(), "STOR"), 1);
}

TEST(FtpdLimits, PerAddressLimitGivesEightWithThe421Line)
{
    CTransferClient::GlobalInit();
    rig::PureFtpdOptions o;
    // Both clients connect from the loopback address, so the second is over the limit as long as
    // the first keeps its connection.
    o.perIpLimit = 1;
    rig::PureFtpd ftp(o);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    CTransferClient first;
    ASSERT_TRUE(first.Open());
    ASSERT_EQ(first.CheckDir(ftp.Url(""), "", HandleUse::Kept), 0);  // holds the one connection

    CTransferClient second;
    ASSERT_TRUE(second.Open());
    std::string out;
    // The refusal comes before login. The path "x" plays no part, and no such file needs to exist.
    EXPECT_EQ(second.Download(ftp.Url("x"), nullptr, out, HandleUse::Kept), kTransferWeirdServerReply);
    EXPECT_EQ(second.GetResponseCode(), 421);
    EXPECT_EQ(second.GetLastReply().substr(0, 3), "421");
    EXPECT_EQ(second.GetResultText().substr(0, 3), "421");
    second.Close();
    first.Close();
}

TEST(FtpdLimits, NoChmodServerRefusesSiteChmod)
{
    CTransferClient::GlobalInit();
    rig::PureFtpdOptions o;
    o.noChmod = true;
    rig::PureFtpd ftp(o);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFile("f.txt", "x"));
    CTransferClient client;
    // Quoting is turned off because this server refuses the quoted form anyway. Only with the
    // plain form does the refusal show the effect of noChmod.
    CTransferClient::SetChmodQuoting(false);
    // A fresh handle is used for this one request, so the client needs neither Open() nor Close().
    EXPECT_EQ(client.SetPermissions(ftp.Url(""), "f.txt", "600", HandleUse::Fresh), kTransferQuoteError);
    CTransferClient::SetChmodQuoting(true);
    EXPECT_EQ(rig::FileMode(ftp.HomePath("f.txt")), 0644);
}
