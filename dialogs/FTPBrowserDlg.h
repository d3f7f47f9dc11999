#pragma once
// The FTP folder browser: a modal dialog that shows the folders of an FTP account as a tree
// rooted at the host name, lists each folder when the user opens it and the subfolders of the
// current folder ahead of time, guesses the web root among the top folders, makes new folders,
// and hands back the chosen folder's path ("/" for the account's own folder, "/a/b" below it).
// The FTP account panel's Browse opens it through AskFTPFolder, which goes through the form
// seam, so a test or an unattended run answers it.
//
// All server work runs on the browser's own connections (CFTPBrowserClient), which report
// back as posted events; the dialog touches the tree only in its handlers. OK, Cancel, the
// close box and Escape stop and join every connection before the dialog ends, and a failed
// first connection asks whether to try again.
#include "dialogs/BusyCursor.h"
#include "engine/FTPBrowserClient.h"
#include "engine/FTPBrowserEvents.h"

#include <optional>
#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/treectrl.h>

class CRunLog;
class CSizeGrip;
class wxButton;
class wxStaticText;

// What each folder of the tree carries: its name as the server has it (FromBytes: blanks and
// bytes that are not UTF-8 kept; the label is only how it is shown), whether its subfolders were
// added, and whether a listing job for it is queued or running.
class CFTPBrowserItemData : public wxTreeItemData {
public:
    explicit CFTPBrowserItemData(const wxString& name = wxString()) : name(name) {}
    wxString name;
    bool listed = false;
    bool listingRequested = false;
};

class CFTPBrowserDlg : public wxDialog {
public:
    static constexpr int kDialogId = 10027;
    static constexpr int kTreeId = 10001;
    static constexpr int kNewFolderId = 10029;
    static constexpr int kOkId = 10000;
    static constexpr int kCancelId = 10028;
    static constexpr int kSizeGripId = 10084;

    // The tree's images, in the image list's order.
    enum Image { kServerImage, kFolderImage, kOpenFolderImage, kLinkImage, kOpenLinkImage, kNoAccessImage };

    // Starts connecting before it is shown. messageCaption is the caption of the question asked
    // when the connection fails; an empty caption means "Browse for FTP folder".
    CFTPBrowserDlg(wxWindow* parent, CRunLog* runLog, const wxString& host, const wxString& user,
                   const wxString& password, const wxString& initialPath, int port, const wxString& messageCaption,
                   wxWindowID id = kDialogId, const wxString& caption = wxString(),
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                   long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    // Stops and joins the connections still running.
    ~CFTPBrowserDlg() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // After OK: the path of the folder selected then, or the initial path when none was.
    wxString GetResultPath() const { return resultPath; }
    // "/" for the root; else "/" followed by the folders' names (not their labels) from the
    // top down, joined by "/".
    wxString ItemPath(const wxTreeItemId& item) const;

    // ---- For tests and the window walks.
    wxTreeCtrl* GetTree() const { return tree; }
    wxStaticText* GetStatusLabel() const { return status; }
    CSizeGrip* GetSizeGrip() const { return sizeGrip; }
    bool IsConnected() const { return connected; }
    bool IsBusy() const { return busy; }
    bool IsListed(const wxTreeItemId& item) const;
    bool IsListingRequested(const wxTreeItemId& item) const;
    // The item of a "/"-rooted path of names among the folders added so far; not ok when there
    // is none.
    wxTreeItemId FindItem(const wxString& path) const;
    // What activating the item in the tree does (double click, Enter).
    void OpenItem(const wxTreeItemId& item);

private:
    void Connect();
    void SetBusy(bool on);
    void SetStatus(const wxString& text);
    CFTPBrowserItemData* Data(const wxTreeItemId& item) const;
    wxString NameOf(const wxTreeItemId& item) const;
    wxTreeItemId AddFolder(const wxTreeItemId& parent, const wxString& name, bool link);
    void RequestListing(const wxString& path, const wxTreeItemId& item);
    void ListAhead();
    void GuessWebRoot();
    // OK and Cancel: the connections stopped and joined, then the dialog ends.
    void Finish(bool ok);

    void OnCurrentItemChanged(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void OnMakeNewFolder(wxCommandEvent& event);
    void OnListing(CFTPListingEvent& event);
    void OnFolderCreated(CFTPFolderCreatedEvent& event);
    void OnConnected(CFTPConnectedEvent& event);
    void OnError(CFTPErrorEvent& event);

    wxTreeItemId awaited;  // opened by the user, its listing awaited
    wxTreeItemId current;  // last selected, opened or expanded; its subfolders are listed ahead
    wxString hostName;  // the root's label
    wxString messageCaption;
    CFTPBrowserClient client;
    bool connected = false;
    CBusyCursor busyCursor;
    bool busy = false;
    // Set once OK or Cancel began: results still on their way are dropped.
    bool closing = false;
    wxString resultPath;
    wxStaticText* status = nullptr;
    wxTreeCtrl* tree = nullptr;
    CSizeGrip* sizeGrip = nullptr;
};

// Asks for a folder of the FTP account through the form seam (form "ftp-browser": fields
// "host", "user", "password" (secret: never logged), "port" and "path", which holds the start
// path and then the chosen one; buttons OK and Cancel, Cancel by default). Shown, it is this
// browser, owned by parent, its connections logging to runLog, with messageCaption over the
// question asked when the connection fails. The chosen path, or nothing when cancelled.
std::optional<wxString> AskFTPFolder(wxWindow* parent, CRunLog* runLog, const wxString& host, const wxString& user,
                                     const wxString& password, int port, const wxString& startPath,
                                     const wxString& messageCaption);
