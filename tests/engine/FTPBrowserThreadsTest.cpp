// The FTP folder browser's connections without windows: the main thread's way to a connection
// (passive, active when passive data connections fail or time out, passive again with the last
// log line), a refused login reported at once, the helpers following in the mode that worked,
// urgent jobs first, the listing filter, the error texts, and Stop ending every connection
// (idle, mid-listing, before the threads ran) with a new set of threads serving after it. The
// fake FTP server's command log shows what the server saw; pure-ftpd lists real links.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/event.h>

#include "engine/FTPBrowserClient.h"
#include "engine/FTPBrowserThread.h"
#include "records/RunLog.h"
#include "tests/rig/CurlEnvironment.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

using namespace std::chrono_literals;

namespace {

// Drives the browser client mostly against a fake FTP server on the loopback address and judges
// each run from three sides: the events received, the server's command log and the run log file.
// Tests block on Receiver's waits until the threads have reported, then compare copies of the
// events. The usual order is server, client, ConnectMain, StartHelperThreads, queued jobs, Stop.
// The client works on pointers to the fixture's receiver and run log, so it is a local of the test
// and goes before them. Active or passive mode is static, shared by all connections, and is put
// back to passive around each test.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new rig::CurlEnvironment);

// Stands in for the dialog: keeps every event the threads queue, in order.
class Receiver : public wxEvtHandler {
public:
    // Replaces wxWidgets' own queueing without calling the base, so the events need no event loop
    // to arrive. The threads may call it at the same time as the test reads.
    void QueueEvent(wxEvent* event) override
    {
        {
            // The lock covers the append only. It is released before notify_all, so a woken waiter
            // does not run straight into a mutex that is still held.
            std::lock_guard<std::mutex> guard(lock);
            // Takes ownership of the raw pointer, as QueueEvent's contract demands. The event must
            // come from new and lives until the list is cleared or the receiver goes.
            events.emplace_back(event);
        }
        signal.notify_all();
    }

    // Waits until pred holds over the events (false after the time-out).
    bool WaitFor(const std::function<bool(const std::vector<std::unique_ptr<wxEvent>>&)>& pred,
                 std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock<std::mutex> guard(lock);
        // pred runs with the lock held, so it must look only at the list it is given. Calling All
        // or WaitCount from inside it would lock the same non-recursive mutex twice.
        return signal.wait_for(guard, timeout, [&] { return pred(events); });
    }

    // Returns copies, in order of arrival, so a caller can read them without the lock while
    // threads add more. The cast is unchecked: Event has to be the class that belongs to id.
    template <class Event>
    std::vector<Event> All(int id)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Event> out;
        for (const auto& e : events)
            if (e->GetId() == id)
                out.push_back(*static_cast<Event*>(e.get()));
        return out;
    }

    template <class Event>
    bool WaitCount(int id, size_t count, std::chrono::milliseconds timeout = 20s)
    {
        // Counts from the start of the list, not from the previous wait. After ConnectMain has
        // seen one connected event, waiting for the four helpers therefore means a count of 5, not
        // 4. More than count also satisfies it.
        return WaitFor(
            [&](const std::vector<std::unique_ptr<wxEvent>>& list) {
                return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](const auto& e) {
                           return e->GetId() == id;
                       })) >= count;
            },
            timeout);
    }

    // Guards events. Both are public because one test has to read events of two kinds in their
    // common order, which All cannot give.
    std::mutex lock;
    std::condition_variable signal;
    std::vector<std::unique_ptr<wxEvent>> events;
};

// A token standing for a tree item.
FTPBrowserItem Item(int n) { return reinterpret_cast<FTPBrowserItem>(static_cast<intptr_t>(n)); }

std::vector<std::string> Names(const CFTPListingEvent& e)
{
    // Keeps the order of the entries, so comparing the result checks their order as well as their
    // names.
    std::vector<std::string> names;
    for (const FTPListEntry& entry : e.entries)
        names.push_back(entry.name);
    return names;
}

// The verbs the server saw, in order, on connection n (0: all).
std::vector<std::string> Verbs(const rig::FakeFtp& fake, int connection = 0)
{
    // Connections are numbered from 1, the main thread's first one, which leaves 0 free to mean
    // all of them.
    std::vector<std::string> verbs;
    for (const rig::FakeCommand& c : fake.Commands())
        if (connection == 0 || c.connection == connection)
            verbs.push_back(c.verb);
    return verbs;
}

bool Has(const std::vector<std::string>& verbs, const std::string& verb)
{
    return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

class FTPBrowserThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any client exists: the mode is static, and a test that ended in active
        // mode would otherwise decide how the next one connects.
        CTransferClient::SetActiveMode(false);
        logPath = temp / "run.log";
        // A fatal failure in SetUp keeps the test body from running, so no test reads a log that
        // was never opened.
        ASSERT_TRUE(runLog.Open(logPath.c_str()));
    }
    void TearDown() override
    {
        // The test body's locals, the client among them, are destroyed before TearDown runs. A
        // thread still counted here has outlived its client.
        EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
        CTransferClient::SetActiveMode(false);
    }

    static rig::FakeFtpOptions Site()
    {
        rig::FakeFtpOptions o;
        // The login lands in /home/web, and the client's paths start there: its "/" lists logs,
        // slow and www, and its "/www" is /home/web/www, which holds only shop.
        o.folders = {"/home/web/www", "/home/web/logs", "/home/web/www/shop", "/home/web/slow"};
        o.files = {{"/home/web/readme.txt", "hello"}};
        return o;
    }

    // The default user and password are the ones the fake server accepts. The client is handed
    // pointers to the receiver and the run log, so it must not outlive the fixture.
    std::unique_ptr<CFTPBrowserClient> ClientFor(int port, const std::string& user = "u",
                                                 const std::string& password = "p")
    {
        return std::make_unique<CFTPBrowserClient>(&receiver, &runLog, "127.0.0.1", user, password, port);
    }

    // Starts the main thread and waits for its answer; true when it connected.
    bool ConnectMain(CFTPBrowserClient& client, std::chrono::milliseconds timeout = 40s)
    {
        // The threads have to be created before one can be started. The default wait of 40 s is
        // longer than the receiver's usual 20 s, because connecting may go through a passive, an
        // active and a second passive try.
        client.CreateThreads();
        client.StartMainThread();
        // A time-out and a refused connection both give false. A test that needs to know which one
        // happened looks at the event itself.
        if (!receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 1, timeout))
            return false;
        // Takes the oldest connected event, so the receiver must hold none from an earlier round.
        // A test that connects twice clears the events in between.
        const CFTPConnectedEvent e = receiver.All<CFTPConnectedEvent>(FTPEVT_CONNECTED).front();
        // The main thread reports itself as -1, the helpers as 0 to 3.
        EXPECT_EQ(e.threadIndex, -1);
        return e.connected;
    }

    // Reads the file anew on each call, so the text is what has been written by that moment. A
    // caller that needs the final text stops the client first.
    std::string Log() const { return rig::ReadFile(logPath); }

    // What the threads reported and what the server saw, for a failure's message.
    std::string Story(const rig::FakeFtp& fake)
    {
        // Built only when an assertion fails, since it is streamed behind the check. Each server
        // line starts with the connection number, which tells the threads' commands apart.
        std::string story = "errors:\n";
        for (const CFTPErrorEvent& e : receiver.All<CFTPErrorEvent>(FTPEVT_ERROR))
            story += "  " + std::to_string(e.threadIndex) + " code " + std::to_string(e.transferCode) + ": " +
                     e.message.ToStdString() + "\n";
        story += "server:\n";
        for (const rig::FakeCommand& c : fake.Commands())
            story += "  " + std::to_string(c.connection) + " " + c.verb + " " + c.argument + "\n";
        return story + "run log:\n" + Log();
    }

    // Members are destroyed in reverse order: the receiver, then the run log, and last the folder
    // that contains the log's file. Moving temp down would take the folder away from under an open
    // log.
    rig::TempFolder temp{"tw-browser"};
    std::string logPath;
    CRunLog runLog;
    Receiver receiver;
};

}  // namespace

TEST_F(FTPBrowserThreads, MainConnectsPassiveAndTheHelpersFollow)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    EXPECT_FALSE(CTransferClient::IsActiveMode());
    const std::vector<std::string> first = Verbs(fake, 1);
    // Either verb will do: libcurl asks for passive mode with EPSV first and falls back to PASV.
    EXPECT_TRUE(Has(first, "EPSV") || Has(first, "PASV"));
    EXPECT_TRUE(Has(first, "LIST"));
    EXPECT_FALSE(Has(first, "EPRT") || Has(first, "PORT"));

    client->StartHelperThreads();
    // Five are the main thread's event, already counted by ConnectMain, and one from each of the
    // four helpers.
    ASSERT_TRUE(receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 5));
    std::vector<int> indices;
    for (const CFTPConnectedEvent& e : receiver.All<CFTPConnectedEvent>(FTPEVT_CONNECTED)) {
        EXPECT_TRUE(e.connected) << e.threadIndex;
        EXPECT_TRUE(e.message.empty());
        indices.push_back(e.threadIndex);
    }
    // The helpers connect side by side and report in whatever order they finish, so the indices
    // are sorted before the comparison.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int>{-1, 0, 1, 2, 3}));
    // One connection per thread: the first passive try succeeded, so the main thread never had to
    // open a second one.
    EXPECT_EQ(fake.Connections(), 5);
    // The helpers only enter "/": no listing, no data connection.
    for (int c = 2; c <= 5; ++c)
        EXPECT_FALSE(Has(Verbs(fake, c), "LIST")) << c;

    // A listing of "/": its folders, in order, without the file.
    client->QueueList("/", Item(1), true);
    ASSERT_TRUE(receiver.WaitCount<CFTPListingEvent>(FTPEVT_LISTING, 1));
    const CFTPListingEvent listing = receiver.All<CFTPListingEvent>(FTPEVT_LISTING).front();
    EXPECT_EQ(listing.item, Item(1));
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"logs", "slow", "www"}));
    // The threads are ended before the log is searched, so nothing can be written to it after the
    // check.
    client->Stop();
    EXPECT_EQ(Log().find("FTP Browser"), std::string::npos);
    // The address with the password went to the server only.
    EXPECT_EQ(Log().find(":p@"), std::string::npos);
}

TEST_F(FTPBrowserThreads, PassiveDataConnectionsFailingSwitchToActiveForEveryone)
{
    rig::FakeFtpOptions o = Site();
    // Both passive verbs need a rule. With only EPSV spoiled, libcurl's fallback to PASV would
    // still get a working data port and the client would have no reason to switch.
    o.rules = {{"EPSV", "DEADPORT"}, {"PASV", "DEADPORT"}};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    EXPECT_TRUE(CTransferClient::IsActiveMode());
    EXPECT_NE(Log().find("FTP Browser unable to connect. Firewall problem? Switching mode\n"), std::string::npos);
    // That text belongs to the switch back to passive. Its absence shows that the active try
    // succeeded and no third one was made.
    EXPECT_EQ(Log().find("Increasing timeout"), std::string::npos);
    const std::vector<std::string> verbs = Verbs(fake);
    EXPECT_TRUE(Has(verbs, "EPRT") || Has(verbs, "PORT"));

    // The helpers list in active mode too.
    client->StartHelperThreads();
    ASSERT_TRUE(receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 5));
    // The main thread's failed passive try is in the log too. Clearing it makes the counts below
    // cover the six listings alone.
    fake.ClearLog();
    for (int i = 0; i < 6; ++i)
        client->QueueList("/www", Item(10 + i), false);
    ASSERT_TRUE(receiver.WaitCount<CFTPListingEvent>(FTPEVT_LISTING, 6)) << Story(fake);
    for (const CFTPListingEvent& e : receiver.All<CFTPListingEvent>(FTPEVT_LISTING))
        EXPECT_EQ(Names(e), std::vector<std::string>{"shop"});
    // Even one passive request here would mean that a thread did not take over the mode the main
    // thread settled on.
    EXPECT_EQ(fake.Count("EPSV") + fake.Count("PASV"), 0);
    // A listing whose data libcurl stopped waiting for is sent again on a new connection.
    EXPECT_GE(fake.Count("LIST"), 6);
    EXPECT_TRUE(receiver.All<CFTPErrorEvent>(FTPEVT_ERROR).empty()) << Story(fake);
    client->Stop();
}

TEST_F(FTPBrowserThreads, ActiveFailingTooTriesPassiveAgainWithTheLastLine)
{
    rig::FakeFtpOptions o = Site();
    // Passive fails once; the active data connection the server is told of never comes.
    o.rules = {{"EPSV", "DEADPORT", "", 0, 1},
               {"PASV", "DEADPORT", "", 0, 1},
               {"EPRT", "200 EPRT command successful"},
               {"PORT", "200 PORT command successful"}};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    // The shared mode follows the try that worked, the third, and not the one tried before it.
    EXPECT_FALSE(CTransferClient::IsActiveMode());
    const std::string log = Log();
    const size_t first = log.find("FTP Browser unable to connect. Firewall problem? Switching mode\n");
    const size_t last = log.find("FTP Browser: Unable to connect. Increasing timeout, switching mode\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_LT(first, last);
    // Passive, active, passive: the dead passive port ends the first try before its LIST.
    std::vector<std::string> modes;
    // Runs of the same mode collapse into one entry: EPSV, PASV, EPRT, EPSV becomes passive,
    // active, passive. A verb is added only if its mode differs from the last entry, and the test
    // for an empty list comes first because back() needs an element.
    for (const std::string& verb : Verbs(fake))
        if (verb == "EPSV" || verb == "PASV" || verb == "EPRT" || verb == "PORT")
            if (modes.empty() || (modes.back() == "active") != (verb == "EPRT" || verb == "PORT"))
                modes.push_back(verb == "EPRT" || verb == "PORT" ? "active" : "passive");
    EXPECT_EQ(modes, (std::vector<std::string>{"passive", "active", "passive"}));
    const std::vector<std::string> verbs = Verbs(fake);
    const auto firstList = std::find(verbs.begin(), verbs.end(), "LIST");
    const auto firstActive = std::find_if(verbs.begin(), verbs.end(),
                                          [](const std::string& v) { return v == "EPRT" || v == "PORT"; });
    // If no active verb had been sent, firstActive would be the end of the list and the comparison
    // would fail.
    EXPECT_LT(firstActive, firstList);
    // The successful listing is the last command sent so far. This has to be checked before Stop,
    // which may add commands of its own as it closes the connections.
    EXPECT_EQ(verbs.back(), "LIST");
    client->Stop();
}

TEST_F(FTPBrowserThreads, AListingThatTimesOutSwitchesToActive)
{
    rig::FakeFtpOptions o = Site();
    // Only the first LIST goes unanswered. The data port itself works, so it is the time-out and
    // not a failed connection that triggers the switch.
    o.rules = {{"LIST", "SILENT", "", 0, 1}};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    // Set before the threads start, so that the very first listing already gives up after 2
    // seconds.
    client->SetListTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ConnectMain(*client));
    // Shows that the first listing was really waited for. The bound lies 100 ms below the 2 s
    // time-out to allow for rounding in the timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_TRUE(CTransferClient::IsActiveMode());
    EXPECT_NE(Log().find("Firewall problem? Switching mode\n"), std::string::npos);
    // The second listing went over an active data connection.
    const std::vector<std::string> verbs = Verbs(fake);
    // The inner search stops at the LIST that went unanswered, and the +1 makes the outer one
    // begin behind it.
    const auto secondList = std::find(std::find(verbs.begin(), verbs.end(), "LIST") + 1, verbs.end(), "LIST");
    ASSERT_NE(secondList, verbs.end());
    // Everything sent up to the second LIST. The first try was passive, so an active verb in this
    // range can only belong to the second.
    const std::vector<std::string> before(verbs.begin(), secondList);
    EXPECT_TRUE(Has(before, "EPRT") || Has(before, "PORT"));
    client->Stop();
}

TEST_F(FTPBrowserThreads, ARefusedLoginIsReportedAtOnce)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port(), "u", "wrong");
    EXPECT_FALSE(ConnectMain(*client));
    const CFTPConnectedEvent e = receiver.All<CFTPConnectedEvent>(FTPEVT_CONNECTED).front();
    EXPECT_EQ(e.message, "FTP password incorrect.");
    // Another data mode cannot cure a wrong password, so there must be no second try: one
    // connection, no LIST and no line about switching.
    EXPECT_EQ(fake.Connections(), 1);
    EXPECT_EQ(fake.Count("LIST"), 0);
    EXPECT_EQ(Log().find("FTP Browser"), std::string::npos);
    // The thread that failed has ended by itself.
    for (int i = 0; i < 100 && CFTPBrowserClient::LiveThreads() > 0; ++i)
        std::this_thread::sleep_for(20ms);
    // The connected event can arrive while its thread is still on the way out, so the loop gives
    // the count up to 100 times 20 ms, 2 seconds, to reach zero.
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    client->Stop();
}

TEST_F(FTPBrowserThreads, UrgentJobsGoToTheFrontOfTheQueue)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    // Created but not started: nobody takes jobs yet, so the queue can be filled and inspected at
    // rest. ConnectMain would start the main thread at once.
    client->CreateThreads();
    client->QueueList("/www", Item(1), false);
    client->QueueList("/logs", Item(2), false);
    client->QueueList("/slow", Item(3), true);
    client->QueueMakeFolder("/www", "new", Item(4), true);
    // Ordinary jobs go to the back and urgent ones to the front. The queue grows from 1, 2 to 3,
    // 1, 2 and then to 4, 3, 1, 2, so of two urgent jobs the later one is served first.
    const std::vector<FTPBrowserJob> jobs = client->QueuedJobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].item, Item(4));
    EXPECT_EQ(jobs[0].kind, FTPBrowserJob::kMakeFolder);
    EXPECT_EQ(jobs[0].name, "new");
    EXPECT_EQ(jobs[1].item, Item(3));
    EXPECT_EQ(jobs[2].item, Item(1));
    EXPECT_EQ(jobs[3].item, Item(2));

    // The main thread alone serves them in that order.
    client->StartMainThread();
    // Waiting for the three listings is enough. A single thread serves the queue and the new
    // folder comes first, so its event is already there.
    ASSERT_TRUE(receiver.WaitCount<CFTPListingEvent>(FTPEVT_LISTING, 3));
    std::vector<FTPBrowserItem> order;
    {
        // All returns events of one kind only and would lose how listings and the new folder
        // interleave, so the list is walked directly, under its lock.
        std::lock_guard<std::mutex> guard(receiver.lock);
        for (const auto& e : receiver.events) {
            if (e->GetId() == FTPEVT_LISTING)
                order.push_back(static_cast<CFTPListingEvent*>(e.get())->item);
            if (e->GetId() == FTPEVT_FOLDER_CREATED)
                order.push_back(static_cast<CFTPFolderCreatedEvent*>(e.get())->parent);
        }
    }
    EXPECT_EQ(order, (std::vector<FTPBrowserItem>{Item(4), Item(3), Item(1), Item(2)}));
    EXPECT_TRUE(fake.HasFolder("/home/web/www/new"));
    client->Stop();
}

TEST_F(FTPBrowserThreads, ErrorTextsOfListingsAndNewFolders)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    client->QueueList("/missing", Item(1), true);
    client->QueueMakeFolder("/", "www", Item(2), true);
    ASSERT_TRUE(receiver.WaitCount<CFTPErrorEvent>(FTPEVT_ERROR, 2));
    // Both urgent: the job queued last went first.
    std::vector<CFTPErrorEvent> errors = receiver.All<CFTPErrorEvent>(FTPEVT_ERROR);
    // Sorting by item makes the checks below independent of which error arrived first: the
    // listing's is errors[0], the folder's errors[1].
    std::sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.item < b.item; });
    // A folder that cannot be entered.
    EXPECT_EQ(errors[0].item, Item(1));
    EXPECT_EQ(errors[0].transferCode, 9);
    // The show flag goes with the urgency of the job: both jobs here were queued as urgent, while
    // the ordinary listings of the next test fail with show false.
    EXPECT_TRUE(errors[0].show);
    EXPECT_EQ(errors[0].message, "You do not have permission to access to the folder /missing\n");
    // A folder that exists already.
    EXPECT_EQ(errors[1].item, Item(2));
    EXPECT_TRUE(errors[1].show);
    // rfind limited to position 0 is a test for a prefix. It pins the text up to the reply code
    // 550 and leaves the server's wording after it open.
    EXPECT_EQ(errors[1].message.ToStdString().rfind("An error occured while creating a folder.\n"
                                                    "The FTP server returned the following response:\n550",
                                                    0),
              0u)
        << errors[1].message;
    // Listing failures are logged, folder failures not.
    EXPECT_NE(Log().find("You do not have permission to access to the folder /missing\n"), std::string::npos);
    EXPECT_EQ(Log().find("creating a folder"), std::string::npos);
    client->Stop();
}

TEST_F(FTPBrowserThreads, ARefusedListingNamesTheServersReply)
{
    rig::FakeFtpOptions o = Site();
    // Connection 1 connects with its listing; every later listing is refused.
    o.rules = {{"LIST", "451 Requested action aborted: local error", "", 2}};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    client->StartHelperThreads();
    ASSERT_TRUE(receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 5));
    // Kept busy, so the helper on connection 2 takes some of the jobs.
    for (int i = 0; i < 8; ++i)
        client->QueueList("/www", Item(i), false);
    // A job ends in a listing or in an error, depending on the connection that served it. The two
    // kinds are therefore counted together until all 8 jobs are answered, which WaitCount with its
    // single id cannot do.
    ASSERT_TRUE(receiver.WaitFor([](const std::vector<std::unique_ptr<wxEvent>>& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& e) {
                   return e->GetId() == FTPEVT_LISTING || e->GetId() == FTPEVT_ERROR;
               }) >= 8;
    }));
    client->Stop();
    for (const CFTPErrorEvent& e : receiver.All<CFTPErrorEvent>(FTPEVT_ERROR)) {
        // These jobs were queued as ordinary ones, so their errors are reported without asking to
        // be shown.
        EXPECT_FALSE(e.show);
        // Shown in a box: the reply's line end without its CR.
        EXPECT_EQ(e.message, "An error occured while listing a folder.\nThe FTP server returned the following "
                             "response:\n451 Requested action aborted: local error\n");
    }
}

TEST_F(FTPBrowserThreads, StopWhileEveryThreadWaitsForAJob)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    client->StartHelperThreads();
    ASSERT_TRUE(receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 5));
    // The main thread and four helpers. This count makes the zero after Stop meaningful.
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 5);
    const auto start = std::chrono::steady_clock::now();
    client->Stop();
    // The threads are blocked waiting for a job that never comes, so Stop has to wake each of
    // them. The limit of 2 s tells that apart from waiting for some time-out to pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    EXPECT_FALSE(client->HasThreads());
}

TEST_F(FTPBrowserThreads, StopAbortsAListingInProgress)
{
    rig::FakeFtpOptions o = Site();
    // The server never answers the change into the slow folder.
    o.rules = {{"CWD", "SILENT", "slow"}};
    rig::FakeFtp fake(o);
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    client->QueueList("/slow", Item(7), true);
    // Stop must hit the listing in mid-flight, so the server's log is polled, for up to 200 times
    // 20 ms or 4 seconds, until the CWD into the slow folder has arrived.
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
        std::this_thread::sleep_for(20ms);
        for (const rig::FakeCommand& c : fake.Commands("CWD"))
            waiting = waiting || c.argument.find("slow") != std::string::npos;
    }
    ASSERT_TRUE(waiting);
    const auto start = std::chrono::steady_clock::now();
    client->Stop();
    // The server stays silent for good, so returning within 2 s can only come from breaking off
    // the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    // Given up, not finished, and not an error anyone is shown.
    EXPECT_TRUE(receiver.All<CFTPListingEvent>(FTPEVT_LISTING).empty());
    EXPECT_TRUE(receiver.All<CFTPErrorEvent>(FTPEVT_ERROR).empty());
}

TEST_F(FTPBrowserThreads, StopRightAfterTheStartOrWithoutOne)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    // Made and never started.
    client->CreateThreads();
    // Stop has to cope with threads that exist but have never run, and must leave none of them
    // counted.
    client->Stop();
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    // Started, stopped before they had a chance to run.
    for (int round = 0; round < 5; ++round) {
        // Each round is a new race between the starting threads and Stop, so five give different
        // timings a chance. They also use the same client again, which shows that CreateThreads
        // works after a Stop.
        client->CreateThreads();
        client->StartMainThread();
        client->StartHelperThreads();
        const auto start = std::chrono::steady_clock::now();
        client->Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    }
    // A stopping client has nobody to tell that it connected.
    EXPECT_TRUE(receiver.All<CFTPListingEvent>(FTPEVT_LISTING).empty());
}

TEST_F(FTPBrowserThreads, ANewSetOfThreadsServesAfterAStop)
{
    rig::FakeFtp fake(Site());
    ASSERT_TRUE(fake.Running());
    auto client = ClientFor(fake.Port());
    ASSERT_TRUE(ConnectMain(*client));
    // Queued right before Stop, so it may or may not be served. Either way it must not reach the
    // next set of threads, where Item(1) would turn up as an eleventh listing.
    client->QueueList("/www", Item(1), false);
    client->Stop();

    // Stop has ended the threads, so the list can be cleared without its lock. Without the
    // clearing, ConnectMain would find the first round's connected event and the counts below
    // would be reached too early.
    receiver.events.clear();
    ASSERT_TRUE(ConnectMain(*client));
    client->StartHelperThreads();
    ASSERT_TRUE(receiver.WaitCount<CFTPConnectedEvent>(FTPEVT_CONNECTED, 5));
    for (int i = 0; i < 10; ++i)
        client->QueueList(i % 2 ? "/www" : "/", Item(100 + i), false);
    ASSERT_TRUE(receiver.WaitCount<CFTPListingEvent>(FTPEVT_LISTING, 10));
    // The wait above ends at the tenth listing. This pause gives a surplus one time to arrive, so
    // that the size check can catch it.
    std::this_thread::sleep_for(200ms);
    // Each job served once: no wake-up of the stop was left over to serve a job twice.
    std::vector<FTPBrowserItem> items;
    for (const CFTPListingEvent& e : receiver.All<CFTPListingEvent>(FTPEVT_LISTING))
        items.push_back(e.item);
    // std::unique finds only neighbouring duplicates, so the items must be sorted first. Each job
    // has its own token, 100 to 109, so a repeated one means a job served twice.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items.size(), 10u);
    EXPECT_EQ(std::unique(items.begin(), items.end()), items.end());
    client->Stop();
}

// ---- the listing filter ------------------------------------------------------------------------

TEST(FTPBrowserFilter, DotsAndLinksThatCannotBeEnteredGo)
{
    struct Case {
        // The number with each name is the entry's type: 1 marks a folder, 3 a link.
        std::vector<FTPListEntry> entries;
        std::vector<std::string> enterable;  // links that can be entered
        std::vector<std::string> expected;
    };
    // In the first case the dots go by name and "gone" because it cannot be entered. The second
    // shows that the remaining entries keep their order. In the third the dots are links that
    // could be entered and still go, so the name alone decides. The last is an empty listing.
    const std::vector<Case> cases = {
        {{{".", 1}, {"..", 1}, {"a", 1}, {"b", 1}, {"gone", 3}}, {}, {"a", "b"}},
        {{{"site", 3}, {"a", 1}, {"gone", 3}, {"back", 3}}, {"site", "back"}, {"site", "a", "back"}},
        {{{".", 3}, {"..", 3}}, {".", ".."}, {}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        // FilterEntries changes the list in place, so it works on a copy and the table stays
        // const.
        std::vector<FTPListEntry> entries = c.entries;
        std::vector<std::string> asked;
        // The callback stands in for trying to enter a link: 0 means it worked and keeps the link,
        // the nonzero 9 drops it. It also records which names were asked about.
        CFTPBrowserThread::FilterEntries(entries, [&](const std::string& name) {
            asked.push_back(name);
            return std::find(c.enterable.begin(), c.enterable.end(), name) != c.enterable.end() ? 0 : 9;
        });
        std::vector<std::string> names;
        for (const FTPListEntry& e : entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.expected);
        // Only links are tried, never a folder.
        for (const std::string& name : asked)
            EXPECT_NE(name, "a");
    }
}

TEST_F(FTPBrowserThreads, PureFtpdListingWithoutLinksThatLeadNowhere)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("public_html"));
    ASSERT_TRUE(ftp.PutFolder("public_html/shop"));
    ASSERT_TRUE(ftp.PutFolder("logs"));
    ASSERT_TRUE(ftp.PutFile("readme.txt", "hello"));
    ASSERT_EQ(::symlink("public_html", ftp.HomePath("site").c_str()), 0);
    // symlink does not check its target, so creating a link to a missing name succeeds. Both
    // targets are relative and are resolved from the folder that holds the link.
    ASSERT_EQ(::symlink("nowhere", ftp.HomePath("gone").c_str()), 0);
    auto client = std::make_unique<CFTPBrowserClient>(&receiver, &runLog, "127.0.0.1", ftp.User(), ftp.Password(),
                                                      ftp.Port());
    ASSERT_TRUE(ConnectMain(*client));
    client->QueueList("/", Item(1), true);
    ASSERT_TRUE(receiver.WaitCount<CFTPListingEvent>(FTPEVT_LISTING, 1));
    const CFTPListingEvent e = receiver.All<CFTPListingEvent>(FTPEVT_LISTING).front();
    std::vector<std::string> names = Names(e);
    // Sorted because this test is about which names remain, not about the order in which a real
    // server lists them.
    std::sort(names.begin(), names.end());
    // "site" stays because its target is a folder, "gone" is dropped, readme.txt is a plain file,
    // and shop lies one level too deep to appear.
    EXPECT_EQ(names, (std::vector<std::string>{"logs", "public_html", "site"}));
    client->Stop();
}
