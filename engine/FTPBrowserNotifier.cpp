/*
 * Turns each kind of browser result into its event, built as a temporary stamped with the thread's
 * index. All of them leave through one private method, the only code here that reaches the
 * receiver.
 */
#include "engine/FTPBrowserNotifier.h"

#include <wx/event.h>

CFTPBrowserNotifier::CFTPBrowserNotifier(wxEvtHandler* handler, int index) : receiver(handler), threadIndex(index) {}

CFTPBrowserNotifier::~CFTPBrowserNotifier() = default;

void CFTPBrowserNotifier::Post(const wxEvent& event)
{
    // QueueEvent takes ownership of the event and handles it later, so it gets a heap clone: the
    // caller's temporary is gone once this returns.
    if (receiver)
        receiver->QueueEvent(event.Clone());
}

void CFTPBrowserNotifier::PostListing(const std::vector<FTPListEntry>& entries, FTPBrowserItem item)
{
    Post(CFTPListingEvent(entries, item, threadIndex));
}

void CFTPBrowserNotifier::PostFolderCreated(const wxString& name, FTPBrowserItem item)
{
    Post(CFTPFolderCreatedEvent(name, item, threadIndex));
}

void CFTPBrowserNotifier::PostError(const wxString& message, int transferCode, bool show, FTPBrowserItem item)
{
    // This event takes the thread index before the item, unlike the two other events that carry an
    // item.
    Post(CFTPErrorEvent(message, transferCode, show, threadIndex, item));
}

void CFTPBrowserNotifier::PostConnected(bool connected, const wxString& message)
{
    Post(CFTPConnectedEvent(connected, message, threadIndex));
}
