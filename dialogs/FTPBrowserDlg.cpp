/*
 * Shows the folders of an FTP account as a tree that fills in while the user looks at it, and
 * returns the path of the one selected. Connect starts the main connection; its success event
 * enables the tree, starts the helpers and opens the root. Requests go out through the client's
 * queue and come back as events, whose handlers add items, end the busy state and ask for the next
 * level. Two items steer this: current, whose subfolders are fetched ahead, and awaited, whose
 * listing the user is waiting for. Once closing is set, the handlers drop whatever still arrives.
 */
#include "dialogs/FTPBrowserDlg.h"

#include "dialogs/FTPBrowserNewDlg.h"
#include "dialogs/SizeGrip.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"
#include "transfer/TransferResult.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

// The tree's style: buttons, rows of their own height, lines between rows.
constexpr long kTreeStyle = wxTR_HAS_BUTTONS | wxTR_HAS_VARIABLE_ROW_HEIGHT | wxTR_ROW_LINES;

// The top folders that usually hold a web site, in the order they are tried.
const char* const kWebRoots[] = {"htdocs", "public_html", "wwwroot", "www",       "html",
                                 "web",    "web_root",    "webroot", "htmlroot", "html_root"};

// DrawIcon and the image list both use this size; the coordinates in DrawIcon are fixed for it, so
// a change here means redrawing the icons.
constexpr int kIconWidth = 17;
constexpr int kIconHeight = 14;

// The six small tree icons, drawn once: a server, a folder closed and open, a link to a folder
// (a folder with an arrow) closed and open, and a folder that may not be read (greyed, crossed).
wxBitmap DrawIcon(int which)
{
    // Magenta marks the transparent part. No icon may draw with this exact colour, or the mask
    // would cut a hole there.
    const wxColour maskColour(255, 0, 255);
    wxBitmap bitmap(kIconWidth, kIconHeight, 24);
    {
        // The inner block ends the drawing context before the mask is made, since a bitmap should
        // not be selected into a context while it is read for its mask.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(maskColour));
        dc.Clear();
        const wxColour outline(90, 70, 20);
        if (which == CFTPBrowserDlg::kServerImage) {
            dc.SetPen(wxPen(wxColour(60, 60, 60)));
            dc.SetBrush(wxBrush(wxColour(200, 200, 205)));
            dc.DrawRectangle(3, 0, 11, 14);
            for (int y = 3; y <= 7; y += 2)
                dc.DrawLine(5, y, 12, y);
            dc.SetBrush(wxBrush(wxColour(40, 190, 60)));
            dc.SetPen(wxPen(wxColour(20, 120, 30)));
            dc.DrawRectangle(5, 10, 3, 2);
        } else {
            // The other five icons are one folder shape with changes: colours are picked first,
            // then the flap, the arrow box and the cross are painted over it, so the order of
            // these steps matters.
            const bool open = which == CFTPBrowserDlg::kOpenFolderImage || which == CFTPBrowserDlg::kOpenLinkImage;
            const bool noAccess = which == CFTPBrowserDlg::kNoAccessImage;
            const wxColour body = noAccess ? wxColour(190, 190, 190) : wxColour(240, 200, 80);
            const wxColour front = noAccess ? wxColour(215, 215, 215) : wxColour(250, 225, 130);
            dc.SetPen(wxPen(noAccess ? wxColour(110, 110, 110) : outline));
            dc.SetBrush(wxBrush(body));
            // The tab, then the folder's back.
            dc.DrawRectangle(1, 1, 6, 3);
            dc.DrawRectangle(1, 3, 15, 10);
            if (open) {
                // The front flap leans to the right; its rightmost point, x = 16, is the last
                // column of the 17 pixel wide bitmap.
                const wxPoint flap[] = {{1, 12}, {4, 6}, {16, 6}, {14, 12}};
                dc.SetBrush(wxBrush(front));
                dc.DrawPolygon(4, flap);
            }
            if (which == CFTPBrowserDlg::kLinkImage || which == CFTPBrowserDlg::kOpenLinkImage) {
                // A small white box with a bent arrow in the bottom-left corner.
                dc.SetPen(wxPen(wxColour(30, 30, 30)));
                dc.SetBrush(*wxWHITE_BRUSH);
                dc.DrawRectangle(0, 6, 7, 7);
                dc.SetPen(wxPen(wxColour(20, 60, 200)));
                dc.DrawLine(2, 11, 2, 9);
                dc.DrawLine(2, 9, 5, 9);
                dc.DrawLine(4, 8, 5, 9);
                dc.DrawLine(4, 10, 5, 9);
            }
            if (noAccess) {
                dc.SetPen(wxPen(wxColour(210, 30, 30), 2));
                dc.DrawLine(6, 5, 13, 12);
                dc.DrawLine(13, 5, 6, 12);
            }
        }
        dc.SelectObject(wxNullBitmap);
    }
    bitmap.SetMask(new wxMask(bitmap, maskColour));
    return bitmap;
}

}  // namespace

CFTPBrowserDlg::CFTPBrowserDlg(wxWindow* parent, CRunLog* runLog, const wxString& host, const wxString& user,
                               const wxString& password, const wxString& initialPath, int port,
                               const wxString& caption, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : hostName(host),
      messageCaption(caption),
      client(this, runLog, host, user, password, port),
      busyCursor(this),
      resultPath(initialPath)
{
    // Create comes before Connect, which already uses the tree, the status label and the event
    // bindings. The initial path is kept in resultPath and stays the result unless OK finds a
    // selected folder.
    Create(parent, id, title.empty() ? _("Browse for FTP folder") : title, pos, size, style);
    RegisterNewFTPFolderDialog();
    Connect();
}

CFTPBrowserDlg::~CFTPBrowserDlg()
{
    // Covers a dialog destroyed without passing through Finish. The flag is set before the stop,
    // so that a report handled from then on is ignored.
    closing = true;
    client.Stop();
}

bool CFTPBrowserDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                            const wxSize& size, long style)
{
    // Keeps command events of this dialog's controls from travelling on to the parent window's
    // handlers.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    // Fit replaces the size passed in with the one the controls need, so it has to follow
    // CreateControls; SetSizeHints then makes that the smallest size the user can drag to.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void CFTPBrowserDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    top->Add(new wxStaticText(this, wxID_STATIC, _("Select an FTP folder")), 0, wxTOP | wxRIGHT | wxLEFT, 10);
    status = new wxStaticText(this, wxID_STATIC, _("Idle"));
    top->Add(status, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    tree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxSize(300, 300), kTreeStyle, wxDefaultValidator,
                          "treeCtrl");
    top->Add(tree, 1, wxGROW | wxTOP | wxRIGHT | wxLEFT, 10);
    auto* images = new wxImageList(kIconWidth, kIconHeight, true, 6);
    // Images are added in the order of the enum, so that each enum value is also the index of its
    // picture in the list. A new icon needs its enum value and its place in this loop's range.
    for (int i = kServerImage; i <= kNoAccessImage; ++i)
        images->Add(DrawIcon(i));
    // AssignImageList hands the list over to the tree, which deletes it; SetImageList would leave
    // that to the dialog.
    tree->AssignImageList(images);
    // The root's item data has an empty name, because its label is the host and not a folder.
    // ItemPath leaves the root out, so the host does not get into a path.
    tree->AddRoot(hostName, kServerImage, kServerImage, new CFTPBrowserItemData);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxGROW | wxTOP | wxRIGHT | wxLEFT, 5);
    const int buttonFlags = wxALIGN_CENTER_VERTICAL | wxTOP | wxRIGHT | wxLEFT;
    buttons->Add(new wxButton(this, kNewFolderId, _("Make New Folder")), 0, buttonFlags, 5);
    // The stretching spacer takes up the spare width and pushes OK and Cancel to the right edge.
    buttons->Add(5, 5, 1, buttonFlags, 5);
    auto* ok = new wxButton(this, kOkId, _("OK"));
    buttons->Add(ok, 0, buttonFlags, 5);
    buttons->Add(new wxButton(this, kCancelId, _("Cancel")), 0, buttonFlags, 5);
    ok->SetDefault();

    sizeGrip = new CSizeGrip(this, kSizeGripId, wxDefaultPosition, wxSize(12, 12), wxNO_BORDER, wxDefaultValidator,
                             "scrollBar");
    top->Add(sizeGrip, 0, wxALIGN_RIGHT | wxALL, 0);

    Bind(wxEVT_TREE_SEL_CHANGED, &CFTPBrowserDlg::OnCurrentItemChanged, this, kTreeId);
    // Expanding a folder counts as moving to it, just as selecting does: both make it current and
    // fetch its subfolders ahead.
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CFTPBrowserDlg::OnCurrentItemChanged, this, kTreeId);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CFTPBrowserDlg::OnItemActivated, this, kTreeId);
    Bind(wxEVT_BUTTON, &CFTPBrowserDlg::OnMakeNewFolder, this, kNewFolderId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(true); }, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(false); }, kCancelId);
    // The close box and Escape do what Cancel does: no connection outlives the dialog.
    SetEscapeId(kCancelId);
    // The event is not skipped, so the default close handling does not run and Finish alone ends
    // the dialog.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(false); });
    Bind(EVT_FTP_LISTING, &CFTPBrowserDlg::OnListing, this, FTPEVT_LISTING);
    Bind(EVT_FTP_FOLDER_CREATED, &CFTPBrowserDlg::OnFolderCreated, this, FTPEVT_FOLDER_CREATED);
    Bind(EVT_FTP_CONNECTED, &CFTPBrowserDlg::OnConnected, this, FTPEVT_CONNECTED);
    Bind(EVT_FTP_ERROR, &CFTPBrowserDlg::OnError, this, FTPEVT_ERROR);

    SetStatus("Connecting to server..");
}

// ---- tree items -------------------------------------------------------------------------------

CFTPBrowserItemData* CFTPBrowserDlg::Data(const wxTreeItemId& item) const
{
    // The cast holds because both places that add items, AddRoot and AddFolder, attach a
    // CFTPBrowserItemData. Any new way to add an item must do the same.
    return item.IsOk() ? static_cast<CFTPBrowserItemData*>(tree->GetItemData(item)) : nullptr;
}

bool CFTPBrowserDlg::IsListed(const wxTreeItemId& item) const
{
    const CFTPBrowserItemData* data = Data(item);
    return data && data->listed;
}

bool CFTPBrowserDlg::IsListingRequested(const wxTreeItemId& item) const
{
    const CFTPBrowserItemData* data = Data(item);
    return data && data->listingRequested;
}

wxString CFTPBrowserDlg::NameOf(const wxTreeItemId& item) const
{
    const CFTPBrowserItemData* data = Data(item);
    return data ? data->name : wxString();
}

// Builds the path from the item upwards, putting each parent's name in front: for "b" inside "a"
// it goes from "b" to "a/b" and returns "/a/b". An invalid item gives "/", the same as the root.
wxString CFTPBrowserDlg::ItemPath(const wxTreeItemId& item) const
{
    const wxTreeItemId root = tree->GetRootItem();
    if (!item.IsOk() || item == root)
        return "/";
    wxString path = NameOf(item);
    for (wxTreeItemId up = tree->GetItemParent(item); up.IsOk() && up != root; up = tree->GetItemParent(up))
        path = NameOf(up) + "/" + path;
    return "/" + path;
}

wxTreeItemId CFTPBrowserDlg::FindItem(const wxString& path) const
{
    wxTreeItemId item = tree->GetRootItem();
    // Splits without an escape character, so a backslash in a folder name is an ordinary
    // character. Empty parts are skipped: "/" gives the root, and "/a//b" finds the same item as
    // "/a/b".
    for (const wxString& name : wxSplit(path, '/', 0)) {
        if (name.empty())
            continue;
        wxTreeItemIdValue cookie;
        wxTreeItemId child = tree->GetFirstChild(item, cookie);
        while (child.IsOk() && NameOf(child) != name)
            child = tree->GetNextChild(item, cookie);
        if (!child.IsOk())
            return wxTreeItemId();
        item = child;
    }
    return item;
}

// The label gets the displayable form of the name while the item data keeps the name itself. Paths
// and comparisons must use the latter, since the two can differ.
wxTreeItemId CFTPBrowserDlg::AddFolder(const wxTreeItemId& parent, const wxString& name, bool link)
{
    const int image = link ? kLinkImage : kFolderImage;
    const int selected = link ? kOpenLinkImage : kOpenFolderImage;
    return tree->AppendItem(parent, ShownName(name), image, selected, new CFTPBrowserItemData(name));
}

// ---- busy state and status ----------------------------------------------------------------------

void CFTPBrowserDlg::SetStatus(const wxString& text)
{
    // SetLabelText shows an ampersand in a folder name as it is, where SetLabel would take it for
    // a keyboard shortcut mark.
    status->SetLabelText(text);
    // The label is centred: its row is laid out again for the new width.
    Layout();
}

void CFTPBrowserDlg::SetBusy(bool on)
{
    // One busy state for the dialog, whatever number of waits turned it on.
    if (on == busy)
        return;
    // Begin and End stay paired because a call that changes nothing has already returned. Turning
    // busy off also clears the status line, so a text meant to stay must be set afterwards.
    busy = on;
    if (on) {
        busyCursor.Begin();
    } else {
        SetStatus(wxString());
        busyCursor.End();
    }
}

// ---- connecting and listing ---------------------------------------------------------------------

void CFTPBrowserDlg::Connect()
{
    // The tree stays disabled until the main connection reports success or failure. This also runs
    // again for a retry, after OnConnected has stopped the client, and so creates the threads
    // anew.
    tree->Disable();
    connected = false;
    SetBusy(true);
    client.CreateThreads();
    client.StartMainThread();
}

void CFTPBrowserDlg::RequestListing(const wxString& path, const wxTreeItemId& item)
{
    CFTPBrowserItemData* data = Data(item);
    if (!data)
        return;
    // The current item is urgent, the others are fetched ahead. A folder already requested is not
    // queued twice, unless the user now opens it: then it is queued again as urgent rather than
    // left to wait its turn.
    const bool urgent = item == current;
    if (data->listingRequested && !urgent)
        return;
    data->listingRequested = true;
    if (urgent)
        SetStatus("Listing " + ShownName(path));
    // The item's id travels with the job and comes back in the listing event, which is how
    // OnListing finds the folder the entries belong to.
    client.QueueList(path, item.GetID(), urgent);
}

// Requests the children of the current item, one level deep. Children already listed or requested
// are passed over, so it can be called after each listing without queueing the same work again.
void CFTPBrowserDlg::ListAhead()
{
    if (!current.IsOk())
        return;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(current, cookie); child.IsOk();
         child = tree->GetNextChild(current, cookie)) {
        if (!IsListed(child) && !IsListingRequested(child))
            RequestListing(ItemPath(child), child);
    }
}

void CFTPBrowserDlg::GuessWebRoot()
{
    const wxTreeItemId root = tree->GetRootItem();
    // The names form the outer loop, so their order in kWebRoots decides and not the server's:
    // with "www" listed before "htdocs", "htdocs" is still chosen. Case is ignored, so "WWW"
    // matches "www".
    for (const char* name : kWebRoots) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(root, cookie); child.IsOk();
             child = tree->GetNextChild(root, cookie)) {
            if (tree->GetItemText(child).Lower() == name) {
                // Raises the selection event: the guess becomes the current item and its
                // subfolders are listed ahead.
                tree->SelectItem(child);
                // Stops at the first match; going on would move the selection to a less likely
                // folder.
                return;
            }
        }
    }
}

void CFTPBrowserDlg::OpenItem(const wxTreeItemId& item)
{
    if (!connected || !item.IsOk())
        return;
    // current must be set before RequestListing, which compares the item with it to decide that
    // the job is urgent and to show the status text.
    current = item;
    awaited = item;
    if (IsListed(item)) {
        tree->SetFocus();
        ListAhead();
    } else {
        RequestListing(ItemPath(item), item);
        SetBusy(true);
    }
}

// ---- tree and button handlers -------------------------------------------------------------------

void CFTPBrowserDlg::OnCurrentItemChanged(wxTreeEvent& event)
{
    // Skip lets the tree carry on with its own handling of the event.
    event.Skip();
    if (!connected || closing || !event.GetItem().IsOk())
        return;
    current = event.GetItem();
    tree->SetFocus();
    // Selecting does not request the item's own listing. That normally went out when its parent
    // was current; here its known children are next.
    ListAhead();
}

void CFTPBrowserDlg::OnItemActivated(wxTreeEvent& event)
{
    event.Skip();
    if (closing)
        return;
    OpenItem(event.GetItem());
}

void CFTPBrowserDlg::OnMakeNewFolder(wxCommandEvent&)
{
    wxTreeItemId parent = tree->GetSelection();
    // With nothing selected, the new folder goes into the account's top folder.
    if (!parent.IsOk())
        parent = tree->GetRootItem();
    const wxString parentPath = ItemPath(parent);
    wxString name;
    // The question runs its own event loop, so the dialog may have begun to close meanwhile;
    // closing is checked again before anything is queued. The tree gets the folder when the
    // creation event arrives, not here.
    if (AskNewFTPFolder(parentPath, name) && !closing)
        client.QueueMakeFolder(parentPath, name, parent.GetID(), true);
}

void CFTPBrowserDlg::Finish(bool ok)
{
    if (closing)
        return;
    // Set before the stop: it makes a second OK, Cancel or close do nothing and tells the handlers
    // to drop late reports.
    closing = true;
    // Stopping waits for the connections to end, which can take a moment, so the wait cursor is
    // shown until the dialog has ended.
    wxBeginBusyCursor();
    client.Stop();
    if (ok) {
        const wxTreeItemId selected = tree->GetSelection();
        // Read on OK only; after Cancel, or with nothing selected, resultPath keeps the initial
        // path.
        if (selected.IsOk())
            resultPath = ItemPath(selected);
    }
    SetBusy(false);
    // EndModal is valid only while the dialog runs modally. Otherwise just the return code is
    // stored, and whoever created the dialog closes it.
    if (IsModal())
        EndModal(ok ? wxID_OK : wxID_CANCEL);
    else
        SetReturnCode(ok ? wxID_OK : wxID_CANCEL);
    wxEndBusyCursor();
}

// ---- the connections' reports -------------------------------------------------------------------

void CFTPBrowserDlg::OnConnected(CFTPConnectedEvent& event)
{
    // The helpers' results change nothing: a helper that cannot connect just ends.
    if (closing || event.threadIndex != CFTPBrowserClient::kMainIndex)
        return;
    tree->Enable();
    // Has to come before the "Connected" text, because turning busy off clears the status line.
    SetBusy(false);
    connected = event.connected;
    if (connected) {
        SetStatus("Connected");
        client.StartHelperThreads();
        // OpenItem does nothing while connected is false, so the flag is set above before the root
        // is opened.
        OpenItem(tree->GetRootItem());
        return;
    }
    // The failed attempt's threads are stopped before the question, so that a retry starts from a
    // stopped client.
    client.Stop();
    dialogs::Box box;
    box.caption = messageCaption;
    box.text = wxString(_("Error connecting to FTP server:\n")) + event.message + "\n" + _("Retry?");
    box.buttons = dialogs::Buttons::YesNo;
    // Unanswered (an unattended run), the browser gives up rather than trying for ever.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Exclamation;
    // If the dialog was closed while the question was up, the answer is ignored, and Finish
    // returns at once.
    if (dialogs::Ask(box) == dialogs::Answer::Yes && !closing)
        Connect();
    else
        Finish(false);
}

void CFTPBrowserDlg::OnListing(CFTPListingEvent& event)
{
    if (closing)
        return;
    // The dialog does not delete tree items while it runs, so an id sent out with a job still
    // names its item when the answer comes.
    const wxTreeItemId item(event.item);
    CFTPBrowserItemData* data = Data(item);
    if (!data)
        return;
    // A folder can be listed twice, once ahead and once as urgent. The second result adds no items
    // but still ends the wait below.
    if (!data->listed) {
        for (const FTPListEntry& entry : event.entries) {
            if (entry.type != FTPListEntry::kFolder && entry.type != FTPListEntry::kLink)
                continue;
            // The server's bytes, whatever their encoding: a name that is not UTF-8 stays
            // itself, so its path leads into it and not to its parent.
            const wxString name = FromBytes(entry.name);
            // A folder made here before its parent was listed is there already.
            wxTreeItemIdValue cookie;
            bool present = false;
            // Names are compared, not labels, and the scan ends at the first match.
            for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk() && !present;
                 child = tree->GetNextChild(item, cookie))
                present = NameOf(child) == name;
            if (!present)
                AddFolder(item, name, entry.type == FTPListEntry::kLink);
        }
    }
    // Set for an empty folder too, so that opening it again does not ask the server once more.
    data->listed = true;
    data->listingRequested = false;
    // Expanding waits until the children are in place. awaited is then cleared, so a later listing
    // of the same folder does not open it again after the user closed it.
    if (item == awaited) {
        SetBusy(false);
        tree->Expand(item);
        awaited = wxTreeItemId();
    } else if (item == current) {
        SetBusy(false);
    }
    if (item == tree->GetRootItem()) {
        tree->Expand(item);
        // Runs before the ListAhead below, so that if a web root is found and selected, its
        // subfolders are the ones looked at there.
        GuessWebRoot();
    }
    tree->Refresh(false);
    ListAhead();
}

void CFTPBrowserDlg::OnFolderCreated(CFTPFolderCreatedEvent& event)
{
    if (closing)
        return;
    const wxTreeItemId parent(event.parent);
    if (!Data(parent))
        return;
    const wxTreeItemId made = AddFolder(parent, event.name, false);
    // A folder just made holds nothing: there is nothing to list in it.
    Data(made)->listed = true;
    // The parent is opened first so that the new folder is visible. Selecting it makes it the
    // folder that OK returns.
    tree->Expand(parent);
    tree->SelectItem(made);
}

void CFTPBrowserDlg::OnError(CFTPErrorEvent& event)
{
    if (closing)
        return;
    const wxTreeItemId item(event.item);
    // The picture is replaced for all four states, so the crossed folder stays whether the item is
    // selected or expanded. listingRequested is left set: listing ahead does not ask again, but
    // opening the folder does.
    if (event.transferCode == kTransferAccessDenied && Data(item)) {
        // The server refused to enter the folder.
        for (wxTreeItemIcon which : {wxTreeItemIcon_Normal, wxTreeItemIcon_Selected, wxTreeItemIcon_Expanded,
                                     wxTreeItemIcon_SelectedExpanded})
            tree->SetItemImage(item, kNoAccessImage, which);
    }
    if (event.show) {
        // Ends the busy state first, so that the message does not appear under a wait cursor.
        // Errors not meant to be shown leave it as it is.
        SetBusy(false);
        dialogs::Tell("Setup", event.message, dialogs::Icon::Exclamation);
    }
}

std::optional<wxString> AskFTPFolder(wxWindow* parent, CRunLog* runLog, const wxString& host, const wxString& user,
                                     const wxString& password, int port, const wxString& startPath,
                                     const wxString& messageCaption)
{
    // The form carries the question's values both ways. The function below reads them from the
    // form, not from the arguments, opens the browser and writes the chosen path back into "path".
    dialogs::Form form;
    form.kind = "ftp-browser";
    form.caption = _("Browse for FTP folder");
    form.Field("host").value = host;
    form.Field("user").value = user;
    dialogs::FormField& secret = form.Field("password");
    secret.value = password;
    secret.secret = true;
    form.Field("port").value = wxString::Format("%d", port);
    form.Field("path").value = startPath;
    form.buttons = dialogs::Buttons::OkCancel;
    form.defaultAnswer = dialogs::Answer::Cancel;

    // The browser needs the run log and its owner, which no form carries: it stands behind the
    // form for this question only.
    struct Shown {
        // Runs on every way out of the function, so the captured parent and run log are not kept
        // after the question has ended.
        ~Shown() { dialogs::SetFormShower("ftp-browser", {}); }
    } shown;
    dialogs::SetFormShower("ftp-browser", [parent, runLog, messageCaption](dialogs::Form& asked) {
        // The standard FTP port, used when the field holds no number.
        long askedPort = 21;
        asked.Value("port").ToLong(&askedPort);
        CFTPBrowserDlg dialog(parent, runLog, asked.Value("host"), asked.Value("user"), asked.Value("password"),
                              asked.Value("path"), static_cast<int>(askedPort), messageCaption,
                              CFTPBrowserDlg::kDialogId, asked.caption, wxDefaultPosition, wxSize(400, 300),
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        if (dialog.ShowModal() != wxID_OK)
            return dialogs::Answer::Cancel;
        // Written only after OK, so a cancelled browser leaves the start path in the form.
        asked.Field("path").value = dialog.GetResultPath();
        return dialogs::Answer::Ok;
    });
    if (dialogs::AskForm(form) != dialogs::Answer::Ok)
        return std::nullopt;
    return form.Value("path");
}
