#pragma once
// The FTP folder browser's connections: five threads, each with its own FTP connection, that
// list and make folders for the browser dialog so the window thread never waits on the server.
// The first thread finds a way to connect (passive, then active, then passive again with
// another connect time-out) and sets the process-wide FTP mode on the way; the four helpers
// start once it has connected and use the mode that worked. All five take their jobs from one
// queue: the jobs the user waits for go to the front, listings made ahead to the back.
//
// The dialog owns one client as a member and calls it on the window thread only; the threads
// reach it through TakeJob, Log and the transfer control. Stop ends every connection: it
// wakes the threads that wait for a job, aborts the transfers under way (a listing is given up
// rather than finished) and joins every thread, within about a second.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/string.h>

#include "engine/FTPBrowserEvents.h"
#include "engine/FTPBrowserNotifier.h"
#include "transfer/TransferControl.h"

class CFTPBrowserThread;
class CRunLog;
class wxEvtHandler;

// One job of the browser's queue, copied in and out of it.
struct FTPBrowserJob {
    enum : int { kList = 0, kMakeFolder = 1 };
    int kind = kList;
    wxString path;  // the folder to list, or the one to make the new folder in ("/"-rooted)
    wxString name;  // the new folder's name (empty for a listing)
    FTPBrowserItem item = nullptr;  // the listed folder, or the new folder's parent
    bool urgent = false;            // the user waits for it: front of the queue, failure shown
};

class CFTPBrowserClient : public CTransferControl {
public:
    static constexpr int kMainIndex = -1;
    static constexpr int kHelperCount = 4;
    // The longest a listing may take, in seconds.
    static constexpr int kListTimeout = 30;

    CFTPBrowserClient(wxEvtHandler* receiver, CRunLog* runLog, const wxString& host, const wxString& user,
                      const wxString& password, int port);
    // Stops and joins any thread still running before anything is freed.
    ~CFTPBrowserClient() override;
    CFTPBrowserClient(const CFTPBrowserClient&) = delete;
    CFTPBrowserClient& operator=(const CFTPBrowserClient&) = delete;

    // ---- Window thread.
    // A new set of threads (none started): the main thread, then the four helpers. A set that
    // is still there is stopped first; the queue starts empty and the stop flag cleared.
    void CreateThreads();
    void StartMainThread();
    void StartHelperThreads();
    void QueueList(const wxString& path, FTPBrowserItem item, bool urgent);
    void QueueMakeFolder(const wxString& parentPath, const wxString& name, FTPBrowserItem item, bool urgent);
    // Stops and joins every thread; jobs still queued are dropped.
    void Stop();
    bool HasThreads() const { return main != nullptr; }

    // ---- Browser threads.
    // Waits for the next job; false once the client is stopped (the thread then ends).
    bool TakeJob(FTPBrowserJob& job);
    // A line in the run log (one browser thread at a time).
    void Log(const wxString& text);
    // The address of a "/"-rooted path on the account: "ftp://" + escaped user + ":" + escaped
    // password + "@" + host + ":" + port + the path as it is (the transfer client encodes each
    // segment itself). Carries the password: for the transfer client only, never logged.
    std::string UrlFor(const wxString& path) const;
    int GetListTimeout() const { return listTimeout.load(); }

    // CTransferControl: every transfer of the browser's threads ends once Stop is called.
    bool TransferStopRequested() override { return stopping.load(); }

    // ---- For tests.
    // A shorter limit for listings, so a server that never answers is given up quickly.
    void SetListTimeout(int seconds) { listTimeout.store(seconds); }
    // The queue as it stands, front first.
    std::vector<FTPBrowserJob> QueuedJobs() const;
    // Browser threads whose body runs now, in the whole process.
    static int LiveThreads();

private:
    void Queue(const FTPBrowserJob& job);

    wxEvtHandler* receiver;
    CRunLog* runLog;
    // Kept as UTF-8 bytes: every thread builds addresses from them at once, and a wxString
    // caches its conversions inside itself.
    std::string host;
    std::string escapedUser;
    std::string escapedPassword;
    int port;
    std::atomic<int> listTimeout{kListTimeout};

    std::unique_ptr<CFTPBrowserNotifier> mainNotifier;
    std::unique_ptr<CFTPBrowserThread> main;
    std::vector<std::unique_ptr<CFTPBrowserNotifier>> helperNotifiers;
    std::vector<std::unique_ptr<CFTPBrowserThread>> helpers;

    // The queue and the stop flag share one lock, so a thread that finds the queue empty and
    // waits cannot miss a stop; the flag is mirrored in an atomic for the transfers, which ask
    // for it often while they run.
    mutable std::mutex queueLock;
    std::condition_variable jobSignal;
    std::deque<FTPBrowserJob> jobs;
    bool stopped = false;
    std::atomic<bool> stopping{false};
    std::mutex logLock;
};
