// The parts of the transfer client that need no server: escaping, the result mapping, the
// retry rule and the error texts.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "transfer/FormData.h"
#include "transfer/TransferClient.h"

// Checks the client's decisions without any transfer, mostly through tables of inputs and expected
// values. The tables follow a result on its way: MapCurlResult turns a libcurl code, the last FTP
// reply and the login trace into the client's number, IsFinal decides from number and reply
// whether trying again is pointless, and GetTransferErrorText words it for the user. The remaining
// tests cover URL escaping, the state of a new client and the copying of form fields. Active mode
// and the global setup are static, shared by the whole process, so a test that changes them has to
// put them back.
TEST(TransferEscape, EveryByteButLettersAndDigitsIsEscaped)
{
    // Escaping works byte by byte with upper-case hex, so the two UTF-8 bytes c3 a9 become %C3%A9.
    // The case with a zero byte needs its explicit length, since a plain literal would end at that
    // byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {"a-b.c_d~e", "a%2Db%2Ec%5Fd%7Ee"},
        {"p@ss:w/rd", "p%40ss%3Aw%2Frd"},
        {" %#?", "%20%25%23%3F"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string("\0\r\n", 3), "%00%0D%0A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTransferClient::Escape(c.in), c.out) << c.in;
}

TEST(TransferEscape, EncodeSpacesChangesOnlyBlanks)
{
    EXPECT_EQ(CTransferClient::EncodeSpaces("a b  c"), "a%20b%20%20c");
    // Unlike Escape, this keeps the URL's structure: an existing %41 stays as it is and does not
    // become %2541, and "/", "?", "&" and "#" keep their meaning.
    EXPECT_EQ(CTransferClient::EncodeSpaces("/x/%41?q=1&r=#"), "/x/%41?q=1&r=#");
    EXPECT_EQ(CTransferClient::EncodeSpaces(""), "");
}

TEST(TransferResultMapping, CurlCodesBecomeTheSystemsNumbers)
{
    LoginTrace passAsked;
    passAsked.passwordAsked = true;
    const LoginTrace noPass;
    // The same curl code can map to different results. A denied login with reply 530 means a wrong
    // password if the password had been asked for, and refused access if not; with reply 500 it is
    // a weird user reply. A timeout becomes a weird server reply when the last reply was 421.
    // CURLE_GOT_NOTHING keeps its own number.
    const struct {
        int curl;
        long reply;
        LoginTrace login;
        int expected;
    } cases[] = {
        {CURLE_OK, 226, noPass, 0},
        {CURLE_LOGIN_DENIED, 530, passAsked, kTransferPasswordIncorrect},
        {CURLE_LOGIN_DENIED, 530, noPass, kTransferAccessDenied},
        {CURLE_LOGIN_DENIED, 500, noPass, kTransferWeirdUserReply},
        {CURLE_REMOTE_FILE_NOT_FOUND, 550, noPass, kTransferCouldntRetrFile},
        {CURLE_FTP_ACCEPT_FAILED, 0, noPass, kTransferCouldntConnect},
        {CURLE_FTP_ACCEPT_TIMEOUT, 0, noPass, kTransferTimedOut},
        {CURLE_OPERATION_TIMEDOUT, 421, noPass, kTransferWeirdServerReply},
        {CURLE_OPERATION_TIMEDOUT, 0, noPass, kTransferTimedOut},
        {CURLE_REMOTE_ACCESS_DENIED, 550, noPass, kTransferAccessDenied},
        {CURLE_UPLOAD_FAILED, 553, noPass, kTransferUploadFailed},
        {CURLE_QUOTE_ERROR, 550, noPass, kTransferQuoteError},
        {CURLE_COULDNT_CONNECT, 0, noPass, kTransferCouldntConnect},
        {CURLE_ABORTED_BY_CALLBACK, 0, noPass, kTransferAbortedByCallback},
        {CURLE_RECV_ERROR, 0, noPass, kTransferRecvError},
        {CURLE_GOT_NOTHING, 0, noPass, CURLE_GOT_NOTHING},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapCurlResult(c.curl, c.reply, c.login), c.expected) << c.curl << "/" << c.reply;
}

TEST(TransferRetryRule, FinalResults)
{
    // For 19 and 25 the FTP reply decides: 550 and 553 are final, while 421, 450 and 452 leave
    // room for another try. Success is final too, as nothing is left to repeat. Timeouts and
    // broken transfers (28, 55, 56) may be tried again.
    const struct {
        int result, reply;
        bool final;
    } cases[] = {
        {0, 226, true},   {6, 0, true},    {7, 0, true},    {9, 550, true},  {10, 530, true},
        {21, 550, true},  {42, 0, true},   {19, 550, true}, {19, 553, true}, {25, 550, true},
        {25, 553, true},  {19, 421, false}, {19, 450, false}, {25, 452, false}, {8, 421, false},
        {28, 0, false},   {55, 0, false},  {56, 0, false},  {12, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTransferClient::IsFinal(c.result, c.reply), c.final) << c.result << "/" << c.reply;
}

TEST(TransferErrorText, KnownResultsHaveTexts)
{
    EXPECT_EQ(GetTransferErrorText(28), "Connection timed out.");
    EXPECT_EQ(GetTransferErrorText(6), "Unable to resolve host.");
    EXPECT_EQ(GetTransferErrorText(56),
              "A data transfer error occured.\nPerhaps a firewall is blocking the connection?");
    EXPECT_EQ(GetTransferErrorText(7), "Unable to connect to the FTP server.");
    EXPECT_EQ(GetTransferErrorText(10), "FTP password incorrect.");
    EXPECT_EQ(GetTransferErrorText(12), "Unknown FTP username.");
    EXPECT_EQ(GetTransferErrorText(9),
              "FTP access denied to this folder.\nPlease check the folder exists and that you can access it.");
    // An empty text does not mean success: 19 has none of its own, just like 0.
    EXPECT_EQ(GetTransferErrorText(19), "");
    EXPECT_EQ(GetTransferErrorText(0), "");
}

TEST(TransferSwitches, ActiveModeReturnsThePreviousValue)
{
    // Relies on passive mode being the default, so it fails if an earlier test in the same process
    // left active mode on.
    EXPECT_FALSE(CTransferClient::IsActiveMode());
    EXPECT_FALSE(CTransferClient::SetActiveMode(true));
    EXPECT_TRUE(CTransferClient::IsActiveMode());
    // Returns the value set above and switches active mode off again for the tests that follow.
    EXPECT_TRUE(CTransferClient::SetActiveMode(false));
    EXPECT_TRUE(CTransferClient::IsChmodQuoting());
}

TEST(TransferGlobal, InitAndCleanupAreIdempotent)
{
    // Two inits are matched by two cleanups, so this holds whether the calls are counted or only
    // the first one acts.
    EXPECT_EQ(CTransferClient::GlobalInit(), 0);
    EXPECT_EQ(CTransferClient::GlobalInit(), 0);
    EXPECT_EQ(CTransferClient::GlobalCleanup(), 0);
    EXPECT_EQ(CTransferClient::GlobalCleanup(), 0);
}

TEST(TransferClientBasics, FreshClientState)
{
    CTransferClient client;
    EXPECT_FALSE(client.HasKeptHandle());
    EXPECT_EQ(client.GetLastReply(), "");
    EXPECT_TRUE(client.GetData().empty());
    EXPECT_EQ(client.GetResponseCode(), 0);
    EXPECT_TRUE(client.Open());
    EXPECT_TRUE(client.Open());
    EXPECT_TRUE(client.Close());
    EXPECT_TRUE(client.Close());
    std::string out;
    // The handle was closed above, so asking for the kept one is refused as a bad argument; an
    // attempt to connect would have given a different result. The refusal also sets an error text.
    EXPECT_EQ(client.List("ftp://127.0.0.1:1/", out, 5, HandleUse::Kept), kTransferBadFunctionArgument);
    EXPECT_FALSE(client.GetErrorText().empty());
}

TEST(TransferFormData, FieldsAreCopied)
{
    CFormData form;
    EXPECT_TRUE(form.IsEmpty());
    std::string contents = "abc";
    // Only the given length is taken, so "abc" with 2 gives "ab". Overwriting the source
    // afterwards shows that the form holds its own copy.
    form.AddField("name", contents.data(), 2);
    contents = "xyz";
    // The string overload takes the length from the string, so the zero byte inside does not cut
    // the value short.
    form.AddField(std::string("other"), std::string("v\0w", 3));
    ASSERT_EQ(form.GetFields().size(), 2u);
    EXPECT_EQ(form.GetFields()[0].name, "name");
    EXPECT_EQ(form.GetFields()[0].contents, "ab");
    EXPECT_EQ(form.GetFields()[1].contents, std::string("v\0w", 3));
}
