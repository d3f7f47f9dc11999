/*
 * A browser thread builds one of these events with its result, and the dialog receives it on the
 * window thread. Each constructor gives wxEvent the shared type and the identifier of its class.
 * Clone, which wxWidgets calls when an event is posted by copy, goes through the copy constructor,
 * so the rules for copying a text are kept there.
 */
#include "engine/FTPBrowserEvents.h"

// All four tags hold the same number, so a handler bound without an identifier would also be
// called for the other classes and treat them as its own.
const wxEventTypeTag<CFTPListingEvent> EVT_FTP_LISTING(wxEVT_USER_FIRST);
const wxEventTypeTag<CFTPFolderCreatedEvent> EVT_FTP_FOLDER_CREATED(wxEVT_USER_FIRST);
const wxEventTypeTag<CFTPConnectedEvent> EVT_FTP_CONNECTED(wxEVT_USER_FIRST);
const wxEventTypeTag<CFTPErrorEvent> EVT_FTP_ERROR(wxEVT_USER_FIRST);

// Texts are copied with Clone so that no copy shares a buffer with the thread that made it.

CFTPListingEvent::CFTPListingEvent(const std::vector<FTPListEntry>& list, FTPBrowserItem listed, int index)
    : wxEvent(FTPEVT_LISTING, wxEVT_USER_FIRST), entries(list), item(listed), threadIndex(index)
{
}

CFTPListingEvent::CFTPListingEvent(const CFTPListingEvent& other)
    : wxEvent(other), entries(other.entries), item(other.item), threadIndex(other.threadIndex)
{
}

// The item is a plain pointer that the event does not own, so nothing is deleted here.
CFTPListingEvent::~CFTPListingEvent() = default;

// The copy is made on the heap and belongs to the caller.
wxEvent* CFTPListingEvent::Clone() const { return new CFTPListingEvent(*this); }

CFTPFolderCreatedEvent::CFTPFolderCreatedEvent(const wxString& folder, FTPBrowserItem parentItem, int index)
    : wxEvent(FTPEVT_FOLDER_CREATED, wxEVT_USER_FIRST), name(folder.Clone()), parent(parentItem), threadIndex(index)
{
}

CFTPFolderCreatedEvent::CFTPFolderCreatedEvent(const CFTPFolderCreatedEvent& other)
    : wxEvent(other), name(other.name.Clone()), parent(other.parent), threadIndex(other.threadIndex)
{
}

CFTPFolderCreatedEvent::~CFTPFolderCreatedEvent() = default;

wxEvent* CFTPFolderCreatedEvent::Clone() const { return new CFTPFolderCreatedEvent(*this); }

CFTPConnectedEvent::CFTPConnectedEvent(bool ok, const wxString& text, int index)
    : wxEvent(FTPEVT_CONNECTED, wxEVT_USER_FIRST), connected(ok), message(text.Clone()), threadIndex(index)
{
}

CFTPConnectedEvent::CFTPConnectedEvent(const CFTPConnectedEvent& other)
    : wxEvent(other), connected(other.connected), message(other.message.Clone()), threadIndex(other.threadIndex)
{
}

CFTPConnectedEvent::~CFTPConnectedEvent() = default;

wxEvent* CFTPConnectedEvent::Clone() const { return new CFTPConnectedEvent(*this); }

CFTPErrorEvent::CFTPErrorEvent(const wxString& text, int code, bool shown, int index, FTPBrowserItem failed)
    : wxEvent(FTPEVT_ERROR, wxEVT_USER_FIRST),
      message(text.Clone()),
      transferCode(code),
      show(shown),
      threadIndex(index),
      item(failed)
{
}

// Copying the wxEvent base carries the type and identifier along, so a clone still reaches the
// handler bound for 5004.
CFTPErrorEvent::CFTPErrorEvent(const CFTPErrorEvent& other)
    : wxEvent(other),
      message(other.message.Clone()),
      transferCode(other.transferCode),
      show(other.show),
      threadIndex(other.threadIndex),
      item(other.item)
{
}

CFTPErrorEvent::~CFTPErrorEvent() = default;

wxEvent* CFTPErrorEvent::Clone() const { return new CFTPErrorEvent(*this); }
