// Several RNFR/RNTO pairs in one request, as the upload moves the originals of a folder aside:
// on pure-ftpd and vsftpd each pair renames its file right after the pair before it, and a
// refused pair ends the request there, the verbs sent telling how far it went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// The rename verbs of the last request, in order.
std::vector<std::string> RenameVerbs(const CTransferClient& client)
{
    std::vector<std::string> out;
    for (const std::string& verb : client.GetSentVerbs())
        if (verb == "RNFR" || verb == "RNTO")
            out.push_back(verb);
    return out;
}

void RenamePairs(rig::FtpServerHome& ftp)
{
    ASSERT_TRUE(ftp.PutFolder("site") && ftp.PutFolder("kept"));
    for (const char* name : {"a.php", "b.php", "c.php", "d.php"})
        ASSERT_TRUE(ftp.PutFile(std::string("site/") + name, name));
    CTransferClient client;
    ASSERT_TRUE(client.Open());
    const std::string url = ftp.Url("site/");

    const struct {
        const char* what;
        std::vector<std::string> commands;
        bool ok;
        std::vector<std::string> verbs;     // the rename verbs sent
        std::vector<std::string> moved;     // now in kept/
        std::vector<std::string> stayed;    // still in site/
    } cases[] = {
        {"two pairs",
         {"RNFR a.php", "RNTO ../kept/a.php", "RNFR b.php", "RNTO ../kept/b.php"},
         true,
         {"RNFR", "RNTO", "RNFR", "RNTO"},
         {"a.php", "b.php"},
         {}},
        {"a pair whose original is not there ends the request",
         {"RNFR c.php", "RNTO ../kept/c.php", "RNFR missing.php", "RNTO ../kept/missing.php", "RNFR d.php",
          "RNTO ../kept/d.php"},
         false,
         {"RNFR", "RNTO", "RNFR"},
         {"c.php"},
         {"d.php"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = client.SendCommands(url, c.commands, HandleUse::Kept);
        EXPECT_EQ(c.ok, result == kTransferOk) << result;
        if (!c.ok) {
            EXPECT_EQ(kTransferQuoteError, result);
        }
        EXPECT_EQ(c.verbs, RenameVerbs(client));
        for (const std::string& name : c.moved) {
            EXPECT_EQ(name, rig::ReadFile(ftp.HomePath("kept/" + name)));
            EXPECT_FALSE(rig::PathExists(ftp.HomePath("site/" + name)));
        }
        for (const std::string& name : c.stayed) {
            EXPECT_EQ(name, rig::ReadFile(ftp.HomePath("site/" + name)));
            EXPECT_FALSE(rig::PathExists(ftp.HomePath("kept/" + name)));
        }
    }
    client.Close();
}

}  // namespace

TEST(RenamePairs, OnPureFtpd)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    RenamePairs(ftp);
}

TEST(RenamePairs, OnVsftpd)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    rig::Vsftpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    RenamePairs(ftp);
}
