/*
 * Runs one FTP connection on its own thread: it opens a transfer client, tries to connect, posts
 * the outcome, then takes jobs from the shared client until none is handed out. Jobs run one after
 * another on that connection, and each ends in a posted result or error, or in silence when the
 * browser is stopping. The client must be told to stop before the thread is joined, because the
 * join waits for the job loop to end. The FTP mode is set through a static call, so only the main
 * thread's connection changes it.
 */
#include "engine/FTPBrowserThread.h"

#include "platform/Utf8.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferResult.h"

#include <system_error>
#include <wx/intl.h>

namespace {

// Counts threads inside Entry, so one just started may not be included yet.
std::atomic<int> g_liveThreads{0};

}  // namespace

int CFTPBrowserThread::LiveThreads() { return g_liveThreads.load(); }

const char* const CFTPBrowserThread::kSwitchModeLog = "FTP Browser unable to connect. Firewall problem? Switching mode\n";
const char* const CFTPBrowserThread::kLastTryLog = "FTP Browser: Unable to connect. Increasing timeout, switching mode\n";

CFTPBrowserThread::CFTPBrowserThread(CFTPBrowserNotifier* threadNotifier, CFTPBrowserClient* owner, int threadIndex)
    : notifier(threadNotifier), client(owner), index(threadIndex)
{
}

// The join is needed before the members go: the thread works through this object, and destroying a
// std::thread that is still joinable ends the program.
CFTPBrowserThread::~CFTPBrowserThread() { StopAndWait(); }

bool CFTPBrowserThread::Start()
{
    // The flag is not reset by a join, so an object runs its thread once at most; later calls only
    // return true.
    if (started)
        return true;
    try {
        thread = std::thread([this] { Entry(); });
    } catch (const std::system_error&) {
        // std::thread throws when the system cannot give another thread. The object then counts as
        // not started, and Start may be called again.
        return false;
    }
    started = true;
    return true;
}

void CFTPBrowserThread::StopAndWait()
{
    // Not joinable covers both a thread never started and one already joined, so the destructor
    // may follow an explicit stop.
    if (thread.joinable())
        thread.join();
}

std::string CFTPBrowserThread::FolderUrl(const wxString& path) const
{
    std::string url = client->UrlFor(path);
    // An address ending in "/pub" becomes "/pub/", one that already ends in "/" stays as it is,
    // and an empty one becomes "/".
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

wxString CFTPBrowserThread::LastReply(const CTransferClient& transfer)
{
    return FromUtf8(ReplyForDisplay(transfer.GetLastReply()));
}

void CFTPBrowserThread::Entry()
{
    g_liveThreads.fetch_add(1);
    {
        // The inner block destroys the transfer client before the live count drops, so a thread no
        // longer counted holds no connection.
        CTransferClient transfer;
        // Stop ends whatever this thread's connection waits for.
        transfer.SetControl(client);
        transfer.Open();
        const bool ok = Connect(transfer);
        // Stored before the event is posted, so a handler that asks IsConnected sees the same
        // answer as the event carries.
        connected.store(ok);
        // A client that is stopping has nobody waiting for the answer.
        if (!client->TransferStopRequested())
            notifier->PostConnected(ok, ok ? wxString() : GetTransferErrorText(transfer.GetLastResult()));
        FTPBrowserJob job;
        // ok is tested first: a thread without a connection takes no job, which leaves the queue
        // to the others.
        while (ok && client->TakeJob(job))
            Process(transfer, job);
        transfer.Close();
    }
    g_liveThreads.fetch_sub(1);
}

bool CFTPBrowserThread::Connect(CTransferClient& transfer)
{
    const std::string url = client->UrlFor("/");
    std::string listing;
    // A helper makes one check and no retries. Trying the other mode here would change it under
    // the transfers of other threads.
    if (index != CFTPBrowserClient::kMainIndex)
        return transfer.CheckDir(url, "", HandleUse::Kept) == kTransferOk;

    // A firewall between us and the server often blocks one of the two ways of opening FTP data
    // connections; the mode that works stays in force for every later transfer of the run.
    CTransferClient::SetActiveMode(false);
    int result = transfer.List(url, listing, client->GetListTimeout(), HandleUse::Kept);
    if (result == kTransferOk)
        return true;
    // Only a refused connection or a time-out can come from the data connection's mode. Any other
    // failure would meet the second try too, so it ends the attempt here.
    if (result != kTransferCouldntConnect && result != kTransferTimedOut)
        return false;
    if (client->TransferStopRequested())
        return false;

    client->Log(kSwitchModeLog);
    CTransferClient::SetActiveMode(true);
    result = transfer.List(url, listing, client->GetListTimeout(), HandleUse::Kept);
    if (result == kTransferOk)
        return true;
    if (client->TransferStopRequested())
        return false;

    // The third try returns to the first mode and differs from the first try only in its longer
    // connect time-out; the listing time-out stays the same.
    client->Log(kLastTryLog);
    transfer.SetConnectTimeout(kLastTryConnectTimeout);
    CTransferClient::SetActiveMode(false);
    return transfer.List(url, listing, client->GetListTimeout(), HandleUse::Kept) == kTransferOk;
}

void CFTPBrowserThread::Process(CTransferClient& transfer, const FTPBrowserJob& job)
{
    switch (job.kind) {
    case FTPBrowserJob::kList:
        List(transfer, job);
        break;
    case FTPBrowserJob::kMakeFolder:
        MakeFolder(transfer, job);
        break;
    // A job of an unknown kind is dropped without an event.
    default:
        break;
    }
}

void CFTPBrowserThread::List(CTransferClient& transfer, const FTPBrowserJob& job)
{
    const std::string url = FolderUrl(job.path);
    std::string reply;
    const int result = transfer.List(url, reply, client->GetListTimeout(), HandleUse::Kept);
    // A listing given up because the browser closes is nobody's error.
    if (result == kTransferAbortedByCallback && client->TransferStopRequested())
        return;
    if (result != kTransferOk) {
        wxString message;
        if (result == kTransferAccessDenied)
            message = wxString::Format(_("You do not have permission to access to the folder %s\n"), ShownName(job.path));
        else
            message = wxString(_("An error occured while listing a folder.\n")) +
                      _("The FTP server returned the following response:\n") + LastReply(transfer);
        client->Log(message);
        // The job's urgency becomes the event's show flag.
        notifier->PostError(message, result, job.urgent, job.item);
        return;
    }
    std::vector<FTPListEntry> entries;
    ParseFTPListing(reply, entries);
    // Only links reach this check, and each costs a request to the server. After a stop the
    // remaining links are answered without one; they drop out of the list, which is then discarded
    // below.
    FilterEntries(entries, [&](const std::string& name) {
        if (client->TransferStopRequested())
            return static_cast<int>(kTransferAbortedByCallback);
        return transfer.CheckDir(url, name, HandleUse::Kept);
    });
    if (client->TransferStopRequested())
        return;
    notifier->PostListing(entries, job.item);
}

void CFTPBrowserThread::MakeFolder(CTransferClient& transfer, const FTPBrowserJob& job)
{
    const int result = transfer.MakeDir(FolderUrl(job.path), ToUtf8(job.name), HandleUse::Kept);
    if (result == kTransferOk) {
        notifier->PostFolderCreated(job.name, job.item);
        return;
    }
    // Both conditions count: an abort while the client is not stopping is still reported as an
    // error.
    if (result == kTransferAbortedByCallback && client->TransferStopRequested())
        return;
    const wxString message = wxString(_("An error occured while creating a folder.\n")) +
                             _("The FTP server returned the following response:\n") + LastReply(transfer);
    notifier->PostError(message, result, job.urgent, job.item);
}
