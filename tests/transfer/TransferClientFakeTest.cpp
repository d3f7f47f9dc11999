// The FTP session behaviours of the transfer client, checked by what a scripted server saw.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

namespace {

// The initializer runs during static initialization, before main, which is when googletest needs
// its environments registered. googletest owns the object from then on, so nothing here may delete
// it; the constant exists only to give the call a place to run.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// Keeps the arguments in the order given, so comparing the result with a whole vector checks the
// number of commands, their order and their text at once.
std::vector<std::string> Arguments(const std::vector<rig::FakeCommand>& commands)
{
    std::vector<std::string> out;
    for (const auto& c : commands)
        out.push_back(c.argument);
    return out;
}

// Keeps the kept handle open for the test and closes it whatever happens.
struct KeptClient {
    // Tests declare this after their FakeFtp, so it is destroyed first and Close() runs while the
    // server still exists. The constructor uses EXPECT_TRUE because googletest's ASSERT macros
    // cannot be used in a constructor; a failed Open() is therefore recorded and the test body
    // still runs.
    CTransferClient client;
    KeptClient() { EXPECT_TRUE(client.Open()); }
    ~KeptClient() { client.Close(); }
};

// Returned by value, so a test can alter its own copy before building the server. Paths here are
// absolute on the server, while the tests' URLs start at the login folder: "www/readme.txt" in a
// URL is "/home/web/www/readme.txt" here.
rig::FakeFtpOptions Site()
{
    rig::FakeFtpOptions o;
    // Only the deepest folders are named. Tests also store into www and www/shop, so they rely on
    // the parents existing as well.
    o.folders = {"/home/web/www/shop/img", "/home/web/www/docs"};
    o.files = {{"/home/web/www/readme.txt", "hello"}};
    return o;
}

}  // namespace

TEST(FakeFtpSession, UploadsIntoOneFolderSendOneCwdAndOneType)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    const std::string a = "first file", b = "second";
    ASSERT_EQ(k.client.UploadData(fake.Url("www/shop/a.php"), a.data(), a.size(), RetryPolicy::Retry, HandleUse::Kept), 0)
        << k.client.GetResultText();
    ASSERT_EQ(k.client.UploadData(fake.Url("www/shop/b.php"), b.data(), b.size(), RetryPolicy::Retry, HandleUse::Kept), 0)
        << k.client.GetResultText();
    EXPECT_EQ(fake.FileContents("/home/web/www/shop/a.php"), a);
    EXPECT_EQ(fake.FileContents("/home/web/www/shop/b.php"), b);
    EXPECT_EQ(fake.Count("USER"), 1);
    // The counts cover both uploads. The first one logs in, changes folder and sets the type; the
    // second finds all three already right for the connection and adds only its STOR.
    EXPECT_EQ(fake.Count("CWD"), 1);
    EXPECT_EQ(fake.Count("TYPE"), 1);
    EXPECT_EQ(fake.Count("STOR"), 2);
    EXPECT_EQ(fake.Connections(), 1);

    // A change of folder costs one CWD, to the absolute folder, whatever its depth.
    fake.ClearLog();
    ASSERT_EQ(k.client.UploadData(fake.Url("www/shop/img/c.png"), b.data(), b.size(), RetryPolicy::Retry, HandleUse::Kept), 0);
    EXPECT_EQ(Arguments(fake.Commands("CWD")), std::vector<std::string>{"/home/web/www/shop/img"});
    // The log was cleared after the binary type had been set, and a change of folder does not undo
    // the type, so none is sent here.
    EXPECT_EQ(fake.Count("TYPE"), 0);
    EXPECT_TRUE(fake.HasFile("/home/web/www/shop/img/c.png"));
}

TEST(FakeFtpSession, EntryPathRootGivesOneCwdWithoutRootFirst)
{
    auto o = Site();
    // With the login folder at the root, the path "a/b" from the URL becomes "/a/b". The count of
    // one below rules out a separate CWD to "/" on the way there.
    o.entryPath = "/";
    o.folders = {"/a/b"};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.UploadData(fake.Url("a/b/c.txt"), "x", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    ASSERT_EQ(fake.Count("CWD"), 1);
    EXPECT_TRUE(fake.HasFile("/a/b/c.txt"));
}

TEST(FakeFtpSession, CommandOnlyRequestsOpenNoDataConnection)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // The URL names the folder to enter, and the second argument is the path the command carries,
    // relative to that folder. For this call that means a CWD to www and then an MKD for shop/new.
    ASSERT_EQ(k.client.MakeDir(fake.Url("www/"), "shop/new", HandleUse::Kept), 0) << k.client.GetResultText();
    ASSERT_EQ(k.client.MakeDir(fake.Url("www/"), "shop/new2/", HandleUse::Kept), 0);
    ASSERT_EQ(k.client.CheckDir(fake.Url("www/"), "shop/new", HandleUse::Kept), 0);
    EXPECT_TRUE(fake.HasFolder("/home/web/www/shop/new"));
    EXPECT_TRUE(fake.HasFolder("/home/web/www/shop/new2"));
    // MakeDir ends the path with a slash exactly once: "shop/new" gains one, and "shop/new2/"
    // keeps the one it has.
    EXPECT_EQ(Arguments(fake.Commands("MKD")), (std::vector<std::string>{"shop/new/", "shop/new2/"}));
    // Opening a data connection would need one of the first four verbs, so zero for each of them
    // proves that none was opened. The others would show a listing, type change or size query
    // slipping into a request that needs only its own command.
    for (const char* verb : {"PASV", "EPSV", "PORT", "EPRT", "LIST", "NLST", "TYPE", "SIZE"})
        EXPECT_EQ(fake.Count(verb), 0) << verb;
    // One CWD into www, the second MKD in the same folder sends none; CheckDir changes once.
    EXPECT_EQ(fake.Count("CWD"), 2);
    EXPECT_EQ(fake.Connections(), 1);
}

TEST(FakeFtpSession, SecondCommandInSameFolderIsSentOnce)
{
    auto o = Site();
    o.files.push_back({"/home/web/www/x1", "1"});
    o.files.push_back({"/home/web/www/x2", "2"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // Does the login and the change to www, so that the log cleared after it holds nothing but
    // what the second deletion costs.
    ASSERT_EQ(k.client.DeleteFile(fake.Url("www/"), "x1", HandleUse::Kept), 0);
    fake.ClearLog();
    ASSERT_EQ(k.client.DeleteFile(fake.Url("www/"), "x2", HandleUse::Kept), 0);
    const auto commands = fake.Commands();
    // Counts the whole log instead of one verb, so any extra command fails the test. It is an
    // ASSERT because the lines below index the first element.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].verb, "DELE");
    EXPECT_EQ(commands[0].argument, "x2");
    EXPECT_FALSE(fake.HasFile("/home/web/www/x2"));
}

TEST(FakeFtpSession, FolderDifferingInCaseIsANewCwd)
{
    auto o = Site();
    // For this server, docs and DOCS are the same folder, so both uploads can succeed. The client
    // cannot know that and must compare folder names exactly; on a case-sensitive server, skipping
    // the second CWD would put the file in the wrong place.
    o.caseInsensitive = true;
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.UploadData(fake.Url("www/docs/a"), "1", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    ASSERT_EQ(k.client.UploadData(fake.Url("www/DOCS/b"), "2", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    EXPECT_EQ(fake.Count("CWD"), 2);
    EXPECT_EQ(fake.Commands("CWD").back().argument, "/home/web/www/DOCS");
}

TEST(FakeFtpSession, ListingSendsAsciiTypeAndUploadBinaryAgain)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.UploadData(fake.Url("www/a"), "1", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    std::string listing;
    ASSERT_EQ(k.client.List(fake.Url("www/"), listing, 30, HandleUse::Kept), 0);
    EXPECT_NE(listing.find("readme.txt"), std::string::npos);
    ASSERT_EQ(k.client.UploadData(fake.Url("www/b"), "2", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    // One entry per change of type: "I" for the first upload, "A" for the listing, "I" for the
    // second upload. If the type set by the listing were not remembered, the last upload would be
    // sent in ASCII mode and its line ends could be altered.
    EXPECT_EQ(Arguments(fake.Commands("TYPE")), (std::vector<std::string>{"I", "A", "I"}));
    // All three requests work in www, and a listing does not make the client forget the folder.
    EXPECT_EQ(fake.Count("CWD"), 1);
}

TEST(FakeFtpSession, RefusedCwdGivesNineAndKeepsTheReply)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // CheckDir finds out whether a folder exists by trying to enter it, so a missing one shows up
    // as a refused CWD and gives the access result, not the quote error that a refused command
    // gives.
    EXPECT_EQ(k.client.CheckDir(fake.Url("www/"), "missing", HandleUse::Kept), kTransferAccessDenied);
    EXPECT_EQ(k.client.GetLastReply().substr(0, 4), "550 ");
    // The reply is kept as it came over the wire, line end included. Code that shows it to a user
    // has to allow for the trailing CR LF.
    EXPECT_EQ(k.client.GetLastReply().substr(k.client.GetLastReply().size() - 2), "\r\n");
    EXPECT_FALSE(k.client.GetErrorText().empty());
    // The connection is still usable.
    EXPECT_EQ(k.client.CheckDir(fake.Url("www/"), "docs", HandleUse::Kept), 0);
    EXPECT_EQ(fake.Connections(), 1);
}

TEST(FakeFtpSession, ReconnectionSendsCwdAndTypeAgain)
{
    auto o = Site();
    // The server drops the connection after the second upload's STOR answer.
    o.rules.push_back({"NOOP", "DROP"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.UploadData(fake.Url("www/a"), "1", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    // The drop is tied to NOOP, so it is this call, between the two uploads, that loses the
    // connection. It is already in www and needs no CWD of its own.
    EXPECT_NE(k.client.SendCommands(fake.Url("www/"), {"NOOP"}, HandleUse::Kept), 0);
    ASSERT_EQ(k.client.UploadData(fake.Url("www/b"), "2", 1, RetryPolicy::Retry, HandleUse::Kept), 0) << k.client.GetResultText();
    EXPECT_EQ(fake.Connections(), 2);
    // One CWD and one TYPE for each of the two connections. The remembered folder and type belong
    // to a connection; carried over to the new one, they would leave the second upload in the
    // login folder with the server's default type.
    EXPECT_EQ(fake.Count("CWD"), 2);
    EXPECT_EQ(fake.Count("TYPE"), 2);
    EXPECT_TRUE(fake.HasFile("/home/web/www/b"));
}

TEST(FakeFtpSession, NamesWithBlanksAndHashArriveAsTheyAre)
{
    auto o = Site();
    o.folders.push_back("/home/web/www/my shop");
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // In a URL, "#" starts a fragment, "?" a query and "%" an escape. The name must reach the
    // server with all of them as plain characters, or the file would be stored under a shortened
    // or changed name.
    ASSERT_EQ(k.client.UploadData(fake.Url("www/my shop/a #1?%.php"), "x", 1, RetryPolicy::Retry, HandleUse::Kept), 0)
        << k.client.GetResultText();
    EXPECT_TRUE(fake.HasFile("/home/web/www/my shop/a #1?%.php"));
    ASSERT_EQ(k.client.SetPermissions(fake.Url("www/"), "my shop/a #1?%.php", "604", HandleUse::Kept), 0);
    // The path goes between double quotes, so its blanks do not split it into several arguments.
    // No URL escaping is applied, since this is command text and not part of a URL.
    EXPECT_EQ(fake.Commands("SITE").back().argument, "chmod 604 \"my shop/a #1?%.php\"");
}

TEST(FakeFtpSession, ChmodQuotingFollowsTheSwitch)
{
    auto o = Site();
    o.chmodQuotedAccepted = false;
    o.files.push_back({"/home/web/www/a b", "1"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // The switch is static and so shared by every client in the process. It is set explicitly
    // here, so the test does not depend on what ran before it, and set to true again at the end
    // because other tests expect the quoted form.
    CTransferClient::SetChmodQuoting(true);
    // An EXPECT and not an ASSERT: a fatal failure would leave the function before the switch is
    // put back.
    EXPECT_EQ(k.client.SetPermissions(fake.Url("www/"), "a b", "600", HandleUse::Kept), kTransferQuoteError);
    CTransferClient::SetChmodQuoting(false);
    EXPECT_EQ(k.client.SetPermissions(fake.Url("www/"), "a b", "600", HandleUse::Kept), 0);
    CTransferClient::SetChmodQuoting(true);
    // The refused command is in the log too, which shows that the client sends the form chosen by
    // the switch and does not try the other form by itself.
    EXPECT_EQ(Arguments(fake.Commands("SITE")),
              (std::vector<std::string>{"chmod 600 \"a b\"", "chmod 600 a b"}));
}

TEST(FakeFtpSession, CommandsWithLineBreaksAreRefusedUnsent)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // A line end closes an FTP command, so this name would reach the server as two commands, a
    // DELE of "a" and a DELE of "b".
    EXPECT_EQ(k.client.DeleteFile(fake.Url("www/"), "a\r\nDELE b", HandleUse::Kept), kTransferFailedInit);
    // The length is passed because a string built from the bare literal would end at the NUL and
    // hold only "a", which would not test anything.
    EXPECT_EQ(k.client.MakeDir(fake.Url("www/"), std::string("a\0b", 3), HandleUse::Kept), kTransferFailedInit);
    // One bad entry refuses the whole list; the harmless NOOP in front of it does not go through
    // on its own.
    EXPECT_EQ(k.client.SendCommands(fake.Url("www/"), {"NOOP", "NOOP\nQUIT"}, HandleUse::Kept), kTransferFailedInit);
    EXPECT_EQ(fake.Count("CONNECT"), 0);
}

TEST(FakeFtpSession, KeptRequestWithoutHandleGives43)
{
    // A plain client and not KeptClient, because the point is that Open() was not called. Asking
    // for the kept handle is then an error in the arguments, and no handle is created on the
    // quiet.
    CTransferClient client;
    EXPECT_EQ(client.UploadData("ftp://127.0.0.1:1/a", "x", 1, RetryPolicy::Once, HandleUse::Kept), kTransferBadFunctionArgument);
    EXPECT_EQ(client.GetLastReply(), "");
}

TEST(FakeFtpSession, NoEntryPathUsesANewConnectionPerFolder)
{
    auto o = Site();
    // Without the login folder the client cannot build an absolute path for CWD. From inside
    // www/shop, a relative CWD to "www/docs" would mean www/shop/www/docs, so changing folder
    // safely takes a new connection, which starts in the login folder again.
    o.pwdFails = true;
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.UploadData(fake.Url("www/shop/a"), "1", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    ASSERT_EQ(k.client.UploadData(fake.Url("www/shop/b"), "2", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    ASSERT_EQ(k.client.UploadData(fake.Url("www/docs/c"), "3", 1, RetryPolicy::Retry, HandleUse::Kept), 0);
    EXPECT_TRUE(fake.HasFile("/home/web/www/shop/a"));
    EXPECT_TRUE(fake.HasFile("/home/web/www/shop/b"));
    EXPECT_TRUE(fake.HasFile("/home/web/www/docs/c"));
    // The files a and b share www/shop and therefore the first connection; c goes to www/docs and
    // needs the second.
    EXPECT_EQ(fake.Connections(), 2);
}

TEST(FakeFtpSession, RefusedEpsvFallsBackToPasv)
{
    auto o = Site();
    o.refuseEpsv = true;
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    std::string out;
    ASSERT_EQ(k.client.Download(fake.Url("www/readme.txt"), nullptr, out, HandleUse::Kept), 0);
    EXPECT_EQ(out, "hello");
    // The download succeeding is not enough, since it could have used another way in; this count
    // shows that the fallback was really taken.
    EXPECT_EQ(fake.Count("PASV"), 1);
}

TEST(FakeFtpSession, ActiveModeOpensTheDataConnectionFromTheServer)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    // The mode is static and shared by all clients. The call returns the former value, which is
    // put back before the first ASSERT, because a failing ASSERT returns at once and would leave
    // later tests in active mode.
    const bool before = CTransferClient::SetActiveMode(true);
    CTransferClient client;
    std::string out;
    const int result = client.Get(fake.Url("www/readme.txt"), out, RetryPolicy::Once);
    CTransferClient::SetActiveMode(before);
    ASSERT_EQ(result, 0) << client.GetResultText();
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(fake.Count("EPSV") + fake.Count("PASV"), 0);
    // The extended and the plain command are added up, so the test accepts either, but exactly one
    // of them.
    EXPECT_EQ(fake.Count("EPRT") + fake.Count("PORT"), 1);
}

TEST(FakeFtpSession, AnActiveListingAnsweredAtOnceStillWaitsForItsData)
{
    // libcurl can take a listing's preliminary reply, read in the same step that sent the LIST,
    // for the end of the request: it then reports success with nothing received, and the
    // connection's later replies answer the wrong commands. The server here has that reply
    // waiting before the LIST is sent, once.
    auto o = Site();
    // The empty third field matches any argument, and the final 1 limits the rule to a single use.
    // A second EPRT is therefore answered normally, which is what lets a repeated listing succeed.
    o.rules.push_back({"EPRT", "EARLY150", "", 0, 1});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    // Starts in passive mode whatever the setting was, and keeps the former value for the end. The
    // three results are stored and checked only after the mode has been restored.
    const bool before = CTransferClient::SetActiveMode(false);
    KeptClient k;
    std::string first, second, third;
    // The first listing (passive) sets the transfer type, so the next is sent with no TYPE before it.
    const int a = k.client.List(fake.Url("www/docs/"), first, 30, HandleUse::Kept);
    CTransferClient::SetActiveMode(true);
    fake.ClearLog();
    const int b = k.client.List(fake.Url("www/"), second, 30, HandleUse::Kept);
    const int c = k.client.List(fake.Url("www/shop/"), third, 30, HandleUse::Kept);
    CTransferClient::SetActiveMode(before);
    ASSERT_EQ(a, 0) << k.client.GetResultText();
    ASSERT_EQ(b, 0) << k.client.GetResultText();
    // The blank in front makes the match start at the name column, so a name that merely ends in
    // "docs" would not pass.
    EXPECT_NE(second.find(" docs"), std::string::npos) << second;
    EXPECT_NE(second.find(" readme.txt"), std::string::npos) << second;
    // The connection whose replies were out of step was not used again.
    EXPECT_EQ(c, 0) << k.client.GetResultText();
    EXPECT_NE(third.find(" img"), std::string::npos) << third;
    EXPECT_EQ(fake.Connections(), 2);
}

// ---- the retry rule ----------------------------------------------------------------------------

TEST(FakeFtpRetry, RefusedFileIsTriedOnce)
{
    auto o = Site();
    // No limit is given, so the rule answers each RETR. If the client did retry, the count below
    // would show it.
    o.rules.push_back({"RETR", "550 Permission denied"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // Filled beforehand to show that a failed download leaves the caller's string as it was,
    // neither emptied nor overwritten with partial data.
    std::string out = "untouched";
    EXPECT_EQ(k.client.Download(fake.Url("www/readme.txt"), nullptr, out, HandleUse::Kept), kTransferCouldntRetrFile);
    EXPECT_EQ(k.client.GetResponseCode(), 550);
    EXPECT_EQ(fake.Count("RETR"), 1);
    EXPECT_EQ(k.client.GetLastReply(), "550 Permission denied\r\n");
    EXPECT_EQ(out, "untouched");
}

TEST(FakeFtpRetry, MissingFileIsTriedOnce)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    std::string out;
    // libcurl asks for the size first; the server's 550 to that ends the request.
    EXPECT_EQ(k.client.Download(fake.Url("www/missing.txt"), nullptr, out, HandleUse::Kept), kTransferCouldntRetrFile);
    EXPECT_EQ(k.client.GetResponseCode(), 550);
    // The refusal may come at SIZE or at RETR. The sum of one allows either, but neither both nor
    // a second attempt.
    EXPECT_EQ(fake.Count("SIZE") + fake.Count("RETR"), 1);
    EXPECT_EQ(fake.Connections(), 1);
}

TEST(FakeFtpRetry, ServiceClosingIsTriedThreeTimesOnNewConnections)
{
    auto o = Site();
    o.rules.push_back({"RETR", "421 Service not available, closing control connection"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    CTransferClient client;
    ASSERT_TRUE(client.Open());
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Download(fake.Url("www/readme.txt"), nullptr, out, HandleUse::Kept), kTransferWeirdServerReply);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Three attempts have two pauses between them, together at least 200 ms. Only a lower bound is
    // checked, because a busy machine can make the run longer but not shorter.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    EXPECT_EQ(fake.Count("RETR"), 3);
    // After a 421 the server closes the control connection, so each attempt has to connect and log
    // in anew.
    EXPECT_EQ(fake.Connections(), 3);
    EXPECT_EQ(client.GetResponseCode(), 421);
    // The result text is the reply without its line end; the last reply, checked next, keeps it.
    EXPECT_EQ(client.GetResultText(), "421 Service not available, closing control connection");
    EXPECT_EQ(client.GetLastReply(), "421 Service not available, closing control connection\r\n");
    client.Close();
}

TEST(FakeFtpRetry, TransientRefusalIsRetriedUntilItWorks)
{
    auto o = Site();
    // The rule works once: the first STOR gets the 450 and the second is accepted, hence the count
    // of two. In FTP a reply starting with 4 is a temporary refusal, so trying again makes sense.
    o.rules.push_back({"STOR", "450 Try again later", "", 0, 1});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    const std::string body = "payload";
    ASSERT_EQ(k.client.UploadData(fake.Url("www/p"), body.data(), body.size(), RetryPolicy::Retry, HandleUse::Kept), 0);
    EXPECT_EQ(fake.Count("STOR"), 2);
    EXPECT_EQ(fake.FileContents("/home/web/www/p"), body);
}

TEST(FakeFtpRetry, RefusedStoreIsFinal)
{
    auto o = Site();
    // A reply starting with 5 is permanent. Even the call that has retry in its name must stop
    // after one STOR.
    o.rules.push_back({"STOR", "553 Not allowed"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    EXPECT_EQ(k.client.UploadDataWithRetry(fake.Url("www/p"), "x", 1, HandleUse::Kept), kTransferUploadFailed);
    EXPECT_EQ(fake.Count("STOR"), 1);
}

namespace {

// An upload source that can be read once, from front to back, with no way to rewind. That is why
// HasStarted() matters: once a byte has been handed out, a second attempt would send only the
// rest.
class StringSource : public CUploadSource {
public:
    explicit StringSource(std::string data) : m_data(std::move(data)) {}
    bool HasStarted() override { return m_position > 0; }
    size_t Read(void* buffer, size_t size, size_t count) override
    {
        // Hands out what was asked for or what is left, whichever is less. With 1000 bytes and
        // room for 600, the calls return 600, 400 and then 0, which marks the end. The position
        // never passes the size, so the subtraction cannot wrap around.
        const size_t n = std::min(size * count, m_data.size() - m_position);
        memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }

private:
    std::string m_data;
    size_t m_position = 0;
};

// Keeps each upload pair it is told about, but only the latest name, index and count. The returned
// flag is the sink's one way to influence the transfer: true asks for it to be stopped.
class RecordingSink : public CProgressSink {
public:
    bool TransferProgress(double, double, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override
    {
        calls.push_back({uploadTotal, uploadNow});
        // The name arrives as a pointer that may be null, and a null is stored as an empty string.
        lastName = name ? *name : "";
        lastIndex = index;
        lastCount = count;
        return stop;
    }
    std::vector<std::pair<double, double>> calls;
    std::string lastName;
    // Starting at -1 separates "was not called" from a real index or count of 0.
    int lastIndex = -1, lastCount = -1;
    bool stop = false;
};

}  // namespace

TEST(FakeFtpRetry, StartedSourceIsNotRetried)
{
    auto o = Site();
    // The upload's data is taken, then the server answers the transfer with a 451.
    o.rules.push_back({"STOR", "AFTER 451 Local error"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    StringSource source(std::string(1000, 'z'));
    // A 451 alone would be worth another try, but by then all 1000 bytes have been read. The
    // source stands at its end, so a retry would store an empty file over the name.
    EXPECT_NE(k.client.UploadFromSource(fake.Url("www/s"), &source, nullptr, 1000, HandleUse::Kept), 0);
    EXPECT_TRUE(source.HasStarted());
    EXPECT_EQ(fake.Count("STOR"), 1);
}

TEST(FakeFtpRetry, SourceNotYetReadIsRetried)
{
    auto o = Site();
    // Here the refusal answers the STOR itself, before any data is asked for. The source is still
    // at position 0, so the second attempt can send all of it.
    o.rules.push_back({"STOR", "451 Local error", "", 0, 1});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    const std::string data(1000, 'z');
    StringSource source(data);
    EXPECT_EQ(k.client.UploadFromSource(fake.Url("www/s"), &source, nullptr, 1000, HandleUse::Kept), 0);
    EXPECT_EQ(fake.Count("STOR"), 2);
    EXPECT_EQ(fake.FileContents("/home/web/www/s"), data);
}

TEST(FakeFtpRetry, SourceUploadReportsProgressAndStreams)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    const std::string data(300000, 'q');
    StringSource source(data);
    RecordingSink sink;
    k.client.SetProgressInfo("www/s.bin", 4, 9);
    ASSERT_EQ(k.client.UploadFromSource(fake.Url("www/s.bin"), &source, &sink, data.size(), HandleUse::Kept), 0);
    EXPECT_EQ(fake.FileContents("/home/web/www/s.bin"), data);
    // At least two calls, so that the first and last ones compared below are different calls. How
    // many come between depends on timing and is left open.
    ASSERT_GE(sink.calls.size(), 2u);
    // The total is known from the start because the size is passed in with the request; the pair
    // runs from nothing sent to everything sent.
    EXPECT_EQ(sink.calls.front(), std::make_pair(300000.0, 0.0));
    EXPECT_EQ(sink.calls.back(), std::make_pair(300000.0, 300000.0));
    EXPECT_EQ(sink.lastName, "www/s.bin");
    EXPECT_EQ(sink.lastIndex, 4);
    EXPECT_EQ(sink.lastCount, 9);
}

TEST(FakeFtpRetry, SinkAskingToStopEndsWith42)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    StringSource source(std::string(200000, 'q'));
    RecordingSink sink;
    // Set before the upload begins, so the first progress call already asks for the stop.
    sink.stop = true;
    EXPECT_EQ(k.client.UploadFromSource(fake.Url("www/s.bin"), &source, &sink, 200000, HandleUse::Kept),
              kTransferAbortedByCallback);
    // Not retried.
    EXPECT_LE(fake.Count("STOR"), 1);
    // Upper bounds only: the stop may take effect before the STOR or even before the connection
    // exists, so zero is as good as one.
    EXPECT_LE(fake.Connections(), 1);
}

TEST(FakeFtpDataPorts, DeadEpsvPortFallsBackToPasv)
{
    auto o = Site();
    // Unlike a refused EPSV, this one is answered with success and the trouble shows only when the
    // data connection is tried. The fallback has to cover that case as well.
    o.rules.push_back({"EPSV", "DEADPORT"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    std::string out;
    ASSERT_EQ(k.client.Download(fake.Url("www/readme.txt"), nullptr, out, HandleUse::Kept), 0) << k.client.GetResultText();
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(fake.Count("PASV"), 1);
}

TEST(FakeFtpDataPorts, DeadPortsEverywhereGiveNoConnection)
{
    auto o = Site();
    o.rules.push_back({"EPSV", "DEADPORT"});
    o.rules.push_back({"PASV", "DEADPORT"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    std::string out;
    EXPECT_EQ(k.client.Download(fake.Url("www/readme.txt"), nullptr, out, HandleUse::Kept), kTransferCouldntConnect);
    // The transfer command follows the data connection, so with both ways in dead the server is
    // never asked for the file.
    EXPECT_EQ(fake.Count("RETR"), 0);
    EXPECT_EQ(fake.Count("USER"), 1);  // final: not retried
}

TEST(FakeFtpDataPorts, ActiveConnectionThatNeverComesIsNoConnection)
{
    auto o = Site();
    // The address is accepted but never used: the server answers the transfer with a 425.
    o.rules.push_back({"EPRT", "200 EPRT command successful"});
    o.rules.push_back({"PORT", "200 PORT command successful"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    const bool before = CTransferClient::SetActiveMode(true);
    CTransferClient client;
    // Bounds the wait for a connection that will not come, so the test does not hang on a longer
    // default.
    client.SetConnectTimeout(5);
    std::string out;
    const int result = client.Get(fake.Url("www/readme.txt"), out, RetryPolicy::Once);
    CTransferClient::SetActiveMode(before);
    // The control connection worked all along; it is the missing data connection that is reported
    // as being unable to connect.
    EXPECT_EQ(result, kTransferCouldntConnect) << client.GetResultText();
}

TEST(FakeFtpCommands, EmptyFolderPathGivesASlash)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    // The results are ignored, because whether the server accepts the command does not matter
    // here, only which argument it was sent.
    k.client.RemoveDir(fake.Url("www/"), "", HandleUse::Kept);
    k.client.MakeDir(fake.Url("www/"), "", HandleUse::Kept);
    const auto rmd = Arguments(fake.Commands("RMD"));
    const auto mkd = Arguments(fake.Commands("MKD"));
    ASSERT_FALSE(rmd.empty());
    ASSERT_FALSE(mkd.empty());
    // An empty path plus the closing slash is "/", which on an FTP server is the root and not the
    // folder named in the URL. Callers that mean the URL's folder must not pass an empty name.
    EXPECT_EQ(rmd[0], "/");
    EXPECT_EQ(mkd[0], "/");
}

// ---- login and reply outcomes -------------------------------------------------------------------

TEST(FakeFtpReplies, LoginOutcomesMapToTheSystemsResults)
{
    // Each row makes one step of the session fail. GREETING is not a command but the line the
    // server sends on connecting. The two USER rows show that the result depends on the reply code
    // as well as on the step that failed.
    const struct {
        const char* verb;
        const char* reply;
        int expected;
    } cases[] = {
        {"USER", "530 Not allowed", kTransferAccessDenied},
        {"USER", "500 Who?", kTransferWeirdUserReply},
        {"PASS", "530 Login incorrect", kTransferPasswordIncorrect},
        {"TYPE", "504 Type not supported", kTransferCouldntSetType},
        {"GREETING", "421 Too many users", kTransferWeirdServerReply},
    };
    for (const auto& c : cases) {
        // Options, server and client are new for each row, so just one rule is active and no
        // connection carries over.
        auto o = Site();
        o.rules.push_back({c.verb, c.reply});
        rig::FakeFtp fake(o);
        ASSERT_TRUE(fake.Running());
        CTransferClient client;
        std::string out;
        // One attempt only: the 421 row would otherwise be repeated with pauses.
        EXPECT_EQ(client.Get(fake.Url("www/readme.txt"), out, RetryPolicy::Once), c.expected) << c.verb << " " << c.reply;
    }
}

TEST(FakeFtpReplies, GreetingPastTheLimitIs421WithItsLine)
{
    auto o = Site();
    o.greeting421After = 1;
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient first;
    // The kept handle holds its connection open after the call, which uses up the one place the
    // server allows.
    ASSERT_EQ(first.client.CheckDir(fake.Url("www/"), "", HandleUse::Kept), 0);
    KeptClient second;
    EXPECT_EQ(second.client.CheckDir(fake.Url("www/"), "", HandleUse::Kept), kTransferWeirdServerReply);
    EXPECT_EQ(second.client.GetResultText(), "421 Too many connections, try again later");
    // This result has no text of its own, so the server's line in GetResultText() is the only
    // explanation a user can be shown.
    EXPECT_EQ(GetTransferErrorText(second.client.GetLastResult()), "");
    // A command-only request is not retried.
    EXPECT_EQ(fake.Connections(), 2);
}

TEST(FakeFtpReplies, CommandWhoseConnectionIsLostIsNotRunAgain)
{
    auto o = Site();
    o.files.push_back({"/home/web/www/x1", "1"});
    o.files.push_back({"/home/web/www/x2", "2"});
    // The third field limits the drop to the deletion of x2, so x1 can go first and set up the
    // connection.
    o.rules.push_back({"DELE", "DROP", "x2"});
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.DeleteFile(fake.Url("www/"), "x1", HandleUse::Kept), 0);
    EXPECT_NE(k.client.DeleteFile(fake.Url("www/"), "x2", HandleUse::Kept), 0);
    // One DELE for each file; a repeat would make three. When the connection is lost after a
    // command, the client cannot tell whether the server carried it out, so sending it again could
    // act twice.
    EXPECT_EQ(fake.Count("DELE"), 2);
    EXPECT_EQ(fake.Connections(), 1);
    // The next request makes a new connection and works.
    EXPECT_EQ(k.client.CheckDir(fake.Url("www/"), "", HandleUse::Kept), 0);
    EXPECT_EQ(fake.Connections(), 2);
}

// The reply that error texts quote names the cause. A server that accepts RNFR and then drops
// the connection leaves "350 RNFR accepted" as the last reply line: no refusal, so libcurl's
// own text stands in for it; a refusal is quoted as it came, and a request that went well
// keeps its reply for the caller to read.
TEST(FakeFtpReplies, AReplyThatRefusedNothingIsNotQuotedAsTheCause)
{
    const std::string accepted = "350 RNFR accepted - file exists, ready for destination";
    const struct {
        const char* what;
        std::string rntoReply;
        bool sendRnto;
        // Only zero or not zero counts: -1 stands for any failure, since the exact code is not
        // what these cases are about.
        int result;
        std::string reply;  // "" for libcurl's text
    } cases[] = {
        {"dropped after the 350", "DROP", true, -1, ""},
        {"refused after the 350", "553 Rename refused", true, -1, "553 Rename refused\r\n"},
        {"the 350 alone", "", false, 0, accepted + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = Site();
        // Active in all three cases, so the 350 is always the reply that came before the outcome
        // under test.
        o.rules.push_back({"RNFR", accepted});
        if (!c.rntoReply.empty())
            o.rules.push_back({"RNTO", c.rntoReply});
        rig::FakeFtp fake(o);
        ASSERT_TRUE(fake.Running());
        KeptClient k;
        std::vector<std::string> commands = {"RNFR readme.txt"};
        if (c.sendRnto)
            commands.push_back("RNTO kept.txt");
        const int result = k.client.SendCommands(fake.Url("www/"), commands, HandleUse::Kept);
        EXPECT_EQ(fake.Count("RNFR"), 1);
        EXPECT_EQ(fake.Count("RNTO"), c.sendRnto ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(result, kTransferOk);
        } else {
            EXPECT_NE(result, kTransferOk);
        }
        if (c.reply.empty()) {
            // libcurl's text is given a CR LF to look like a reply line, so a caller can treat
            // both kinds alike.
            EXPECT_EQ(k.client.GetLastReply(), k.client.GetResultText() + "\r\n");
            EXPECT_EQ(k.client.GetLastReply().find("350"), std::string::npos) << k.client.GetLastReply();
        } else {
            EXPECT_EQ(k.client.GetLastReply(), c.reply);
        }
    }
}

// A request that reaches no server quotes no reply of an earlier one either.
TEST(FakeFtpReplies, AServerThatIsGoneIsNotAnsweredForByAnEarlierReply)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    KeptClient k;
    ASSERT_EQ(k.client.CheckDir(fake.Url("www/"), "", HandleUse::Kept), kTransferOk);
    // Makes sure there is an earlier reply that could be quoted by mistake; without it the last
    // check would prove little.
    EXPECT_EQ(k.client.GetLastReply().substr(0, 3), "250");
    fake.Stop();
    // The kept connection is gone, and a new one finds nobody listening, so the result is about
    // connecting and not about the folder.
    EXPECT_EQ(k.client.CheckDir(fake.Url("www/"), "", HandleUse::Kept), kTransferCouldntConnect);
    EXPECT_EQ(k.client.GetLastReply(), k.client.GetResultText() + "\r\n");
}
