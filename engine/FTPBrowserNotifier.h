#pragma once
// How one FTP folder browser thread reports to the browser dialog: each call builds one of the
// browser's events (FTPBrowserEvents.h) with the thread's index and queues a copy to the
// receiver through the GUI library's thread-safe pending-event queue. Without a receiver nothing
// is posted. Called on the browser threads; never touches a window.
#include <vector>
#include <wx/string.h>

#include "engine/FTPBrowserEvents.h"

class wxEvtHandler;

class CFTPBrowserNotifier {
public:
    CFTPBrowserNotifier(wxEvtHandler* receiver, int threadIndex);
    virtual ~CFTPBrowserNotifier();
    CFTPBrowserNotifier(const CFTPBrowserNotifier&) = delete;
    CFTPBrowserNotifier& operator=(const CFTPBrowserNotifier&) = delete;

    virtual void PostListing(const std::vector<FTPListEntry>& entries, FTPBrowserItem item);
    virtual void PostFolderCreated(const wxString& name, FTPBrowserItem item);
    virtual void PostError(const wxString& message, int transferCode, bool show, FTPBrowserItem item);
    virtual void PostConnected(bool connected, const wxString& message);

    int GetThreadIndex() const { return threadIndex; }

private:
    void Post(const wxEvent& event);

    wxEvtHandler* receiver;
    int threadIndex;
};
