#pragma once
// One connection of the FTP folder browser (CFTPBrowserClient): a joinable thread with its own
// transfer client on a kept handle, so it logs in once and every listing reuses the
// connection. The main thread (index -1) connects first and decides the FTP mode; the helpers
// (0 to 3) check that they can enter "/" in the mode that worked. A connected thread then
// serves the client's queue until the client stops; one that could not connect reports it and
// ends. Results go to the dialog through the thread's notifier only.
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <wx/string.h>

#include "engine/FTPBrowserClient.h"
#include "transfer/FTPListing.h"

class CTransferClient;

class CFTPBrowserThread {
public:
    CFTPBrowserThread(CFTPBrowserNotifier* notifier, CFTPBrowserClient* client, int index);
    // Joins the thread when it was started and not joined yet.
    ~CFTPBrowserThread();
    CFTPBrowserThread(const CFTPBrowserThread&) = delete;
    CFTPBrowserThread& operator=(const CFTPBrowserThread&) = delete;

    // Starts the thread; true once it runs (it then counts as started).
    bool Start();
    // Window thread, after the client asked its threads to stop: joins a started thread;
    // returns at once for one never started.
    void StopAndWait();
    bool IsStarted() const { return started; }
    // Whether its connection was made (set on the thread, read anywhere).
    bool IsConnected() const { return connected.load(); }
    int GetIndex() const { return index; }
    // Threads whose body runs now, in the whole process.
    static int LiveThreads();

    // The log lines of the main thread's connection tries.
    static const char* const kSwitchModeLog;
    static const char* const kLastTryLog;
    // The connect time-out of the main thread's third try, in seconds: longer than the
    // transfer client's 20, as the log line says.
    static constexpr int kLastTryConnectTimeout = 30;

    // The entries of a listing that the browser shows: "." and ".." go, and so does a link that
    // cannot be entered (enter(name) not 0); the others keep their order.
    template <class Enter>
    static void FilterEntries(std::vector<FTPListEntry>& entries, Enter enter)
    {
        for (size_t i = entries.size(); i-- > 0;) {
            const FTPListEntry& e = entries[i];
            if (e.name == "." || e.name == ".." || (e.type == FTPListEntry::kLink && enter(e.name) != 0))
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

private:
    void Entry();
    bool Connect(CTransferClient& transfer);
    void Process(CTransferClient& transfer, const FTPBrowserJob& job);
    void List(CTransferClient& transfer, const FTPBrowserJob& job);
    void MakeFolder(CTransferClient& transfer, const FTPBrowserJob& job);
    // The address of a folder with "/" at its end.
    std::string FolderUrl(const wxString& path) const;
    static wxString LastReply(const CTransferClient& transfer);

    CFTPBrowserNotifier* notifier;
    CFTPBrowserClient* client;
    int index;
    bool started = false;
    std::atomic<bool> connected{false};
    std::thread thread;
};
