#pragma once
// The events through which the FTP folder browser's threads report to the browser dialog: a
// folder's listing, a folder made, a connection result and an error. Each thread posts them
// through its CFTPBrowserNotifier; they are queued to the dialog only, so they share the first
// user event type (12000) with the worker report events of the pages and are told apart by
// their identifiers. Every event carries the index of the thread that posted it (-1 for the
// thread that connects first, 0 to 3 for the helpers).
//
// They derive from wxEvent, not wxCommandEvent, so they stay with the dialog instead of
// travelling to its parents; copies share no string buffer with the thread that made them.
#include <vector>
#include <wx/event.h>
#include <wx/string.h>

#include "transfer/FTPListing.h"

constexpr int FTPEVT_LISTING = 5001;
constexpr int FTPEVT_CONNECTED = 5002;
constexpr int FTPEVT_FOLDER_CREATED = 5003;
constexpr int FTPEVT_ERROR = 5004;

// The tree item a job belongs to, as the dialog's tree names it (wxTreeItemId::GetID). The
// threads carry it back untouched; nothing below the windows looks into it.
using FTPBrowserItem = void*;

class CFTPListingEvent : public wxEvent {
public:
    CFTPListingEvent(const std::vector<FTPListEntry>& entries, FTPBrowserItem item, int threadIndex);
    CFTPListingEvent(const CFTPListingEvent& other);
    ~CFTPListingEvent() override;
    wxEvent* Clone() const override;

    std::vector<FTPListEntry> entries;  // folders (type 1) and links (type 3), in listing order
    FTPBrowserItem item = nullptr;
    int threadIndex = -1;
};

class CFTPFolderCreatedEvent : public wxEvent {
public:
    CFTPFolderCreatedEvent(const wxString& name, FTPBrowserItem parent, int threadIndex);
    CFTPFolderCreatedEvent(const CFTPFolderCreatedEvent& other);
    ~CFTPFolderCreatedEvent() override;
    wxEvent* Clone() const override;

    wxString name;
    FTPBrowserItem parent = nullptr;
    int threadIndex = -1;
};

class CFTPConnectedEvent : public wxEvent {
public:
    CFTPConnectedEvent(bool connected, const wxString& message, int threadIndex);
    CFTPConnectedEvent(const CFTPConnectedEvent& other);
    ~CFTPConnectedEvent() override;
    wxEvent* Clone() const override;

    bool connected = false;
    wxString message;  // the transfer error text when not connected
    int threadIndex = -1;
};

class CFTPErrorEvent : public wxEvent {
public:
    CFTPErrorEvent(const wxString& message, int transferCode, bool show, int threadIndex, FTPBrowserItem item);
    CFTPErrorEvent(const CFTPErrorEvent& other);
    ~CFTPErrorEvent() override;
    wxEvent* Clone() const override;

    wxString message;
    int transferCode = 0;  // the transfer result (TransferResult.h)
    bool show = false;     // the job was urgent: the user waits for it
    int threadIndex = -1;
    FTPBrowserItem item = nullptr;
};

// Typed tags of the common type, for Bind with the identifier:
//   Bind(EVT_FTP_LISTING, &CFTPBrowserDlg::OnListing, this, FTPEVT_LISTING);
extern const wxEventTypeTag<CFTPListingEvent> EVT_FTP_LISTING;
extern const wxEventTypeTag<CFTPFolderCreatedEvent> EVT_FTP_FOLDER_CREATED;
extern const wxEventTypeTag<CFTPConnectedEvent> EVT_FTP_CONNECTED;
extern const wxEventTypeTag<CFTPErrorEvent> EVT_FTP_ERROR;
