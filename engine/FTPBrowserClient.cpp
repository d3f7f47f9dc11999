/*
 * The window thread puts jobs into one locked queue, and whichever browser thread calls TakeJob
 * next gets the front one; each thread is given a notifier for the event receiver. CreateThreads
 * has to come before the start calls, which do nothing without threads, and it clears the state
 * Stop leaves behind. Stop raises both flags and wakes the waiting threads before it joins any of
 * them.
 */
#include "engine/FTPBrowserClient.h"

#include "engine/FTPBrowserThread.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "transfer/TransferClient.h"

#include <utility>

int CFTPBrowserClient::LiveThreads() { return CFTPBrowserThread::LiveThreads(); }

// User and password are escaped so that a '@' or ':' inside them is not read as a separator of the
// address. The main notifier is made once and serves every later set of threads.
CFTPBrowserClient::CFTPBrowserClient(wxEvtHandler* eventReceiver, CRunLog* log, const wxString& ftpHost,
                                     const wxString& ftpUser, const wxString& ftpPassword, int ftpPort)
    : receiver(eventReceiver),
      runLog(log),
      host(ToUtf8(ftpHost)),
      escapedUser(CTransferClient::Escape(ToUtf8(ftpUser))),
      escapedPassword(CTransferClient::Escape(ToUtf8(ftpPassword))),
      port(ftpPort),
      mainNotifier(std::make_unique<CFTPBrowserNotifier>(eventReceiver, kMainIndex))
{
}

CFTPBrowserClient::~CFTPBrowserClient() { Stop(); }

void CFTPBrowserClient::CreateThreads()
{
    if (HasThreads())
        Stop();
    {
        std::lock_guard<std::mutex> guard(queueLock);
        jobs.clear();
        // Cleared before any thread starts, or its first TakeJob would return false.
        stopped = false;
        stopping.store(false);
    }
    main = std::make_unique<CFTPBrowserThread>(mainNotifier.get(), this, kMainIndex);
    for (int i = 0; i < kHelperCount; ++i) {
        // The thread keeps a raw pointer to a heap object, which stays put when the vector grows.
        helperNotifiers.push_back(std::make_unique<CFTPBrowserNotifier>(receiver, i));
        helpers.push_back(std::make_unique<CFTPBrowserThread>(helperNotifiers.back().get(), this, i));
    }
}

void CFTPBrowserClient::StartMainThread()
{
    if (main)
        main->Start();
}

void CFTPBrowserClient::StartHelperThreads()
{
    for (auto& helper : helpers)
        helper->Start();
}

void CFTPBrowserClient::Queue(const FTPBrowserJob& job)
{
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // Urgent jobs A and then B are taken as B, A; the others keep their order.
        if (job.urgent)
            jobs.push_front(job);
        else
            jobs.push_back(job);
    }
    jobSignal.notify_one();
}

void CFTPBrowserClient::QueueList(const wxString& path, FTPBrowserItem item, bool urgent)
{
    FTPBrowserJob job;
    job.kind = FTPBrowserJob::kList;
    job.path = path.Clone();
    job.item = item;
    job.urgent = urgent;
    Queue(job);
}

void CFTPBrowserClient::QueueMakeFolder(const wxString& parentPath, const wxString& name, FTPBrowserItem item,
                                        bool urgent)
{
    FTPBrowserJob job;
    job.kind = FTPBrowserJob::kMakeFolder;
    job.path = parentPath.Clone();
    job.name = name.Clone();
    job.item = item;
    job.urgent = urgent;
    Queue(job);
}

bool CFTPBrowserClient::TakeJob(FTPBrowserJob& job)
{
    std::unique_lock<std::mutex> lock(queueLock);
    // The condition is tested again after each wake-up, and a stop wins over jobs still queued.
    jobSignal.wait(lock, [this] { return stopped || !jobs.empty(); });
    if (stopped)
        return false;
    // Deep copies: the window thread keeps queueing while the thread works on this one.
    job = jobs.front();
    job.path = job.path.Clone();
    job.name = job.name.Clone();
    jobs.pop_front();
    return true;
}

void CFTPBrowserClient::Stop()
{
    {
        std::lock_guard<std::mutex> guard(queueLock);
        stopped = true;
        stopping.store(true);
        jobs.clear();
    }
    jobSignal.notify_all();
    if (main) {
        main->StopAndWait();
        main.reset();
    }
    for (auto& helper : helpers)
        helper->StopAndWait();
    // Helpers go before their notifiers, to which they hold raw pointers.
    helpers.clear();
    helperNotifiers.clear();
}

void CFTPBrowserClient::Log(const wxString& text)
{
    if (!runLog)
        return;
    std::lock_guard<std::mutex> guard(logLock);
    runLog->Write(text);
}

std::string CFTPBrowserClient::UrlFor(const wxString& path) const
{
    // The path brings its own leading slash: port 21 and "/www" end the address in ":21/www".
    return "ftp://" + escapedUser + ":" + escapedPassword + "@" + host + ":" + std::to_string(port) + ToUtf8(path);
}

std::vector<FTPBrowserJob> CFTPBrowserClient::QueuedJobs() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return std::vector<FTPBrowserJob>(jobs.begin(), jobs.end());
}
