#pragma once
// Harness steps that drive the FTP folder browser (CFTPBrowserDlg) from the FTP account page,
// for the window walks. Browse runs the browser's modal loop inside its click, so the click is
// made after the step returns (CallAfter) and the later steps find the dialog on the screen:
//
//   h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
//   wiztest::OpenFTPBrowser(h);                       // connected, the root listed
//   wiztest::OpenFTPFolder(h, "/public_html/shop");   // as a double click; waits for its listing
//   wiztest::SelectFTPFolder(h, "/public_html/shop");
//   wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kOkId);  // the browser closes
//   // the page's folder field now holds "public_html/shop"
//
// Make New Folder asks through the form seam (form "new-ftp-folder", fields "parent" and
// "name"): put an answer in place with dialogs::SetFormShower after the browser is open, or
// leave the real dialog (the browser registers it when it opens).
#include "dialogs/FTPBrowserDlg.h"
#include "platform/Utf8.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "tests/wizard/WizardHarness.h"
#include "wizard/WizardPage_FTP_Account.h"

#include <string>
#include <wx/button.h>

namespace wiztest {

inline Wizard_Panel_FTP_Account* FTPAccountPanel(WizardHarness& h)
{
    return static_cast<WizardPage_FTP_Account*>(h.Wizard().PageFor(wizard::PageId::FTPAccount))->GetPanel();
}

inline CFTPBrowserDlg* FTPBrowser() { return OpenModal<CFTPBrowserDlg>(); }

// The browser's root has its folders (the first connection made and "/" listed).
inline bool FTPBrowserReady()
{
    CFTPBrowserDlg* d = FTPBrowser();
    return d && d->IsConnected() && d->IsListed(d->GetTree()->GetRootItem());
}

// Clicks Browse on the FTP account page and waits until the browser has listed its root.
inline void OpenFTPBrowser(WizardHarness& h)
{
    h.Do("click Browse", [&h] { h.Wizard().CallAfter([&h] { Click(FTPAccountPanel(h)->browseButton); }); });
    h.WaitUntil("the browser connected and its root listed", [] { return FTPBrowserReady(); });
}

// Waits until the folder is in the tree.
inline void WaitForFTPFolder(WizardHarness& h, const std::string& path)
{
    h.WaitUntil("the folder " + path + " in the tree", [path] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d && d->FindItem(FromBytes(path)).IsOk();
    });
}

// Opens the folder as a double click does and waits for its listing.
inline void OpenFTPFolder(WizardHarness& h, const std::string& path)
{
    WaitForFTPFolder(h, path);
    h.Do("open " + path, [path] {
        CFTPBrowserDlg* d = FTPBrowser();
        d->OpenItem(d->FindItem(FromBytes(path)));
    });
    h.WaitUntil("the listing of " + path, [path] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d && d->IsListed(d->FindItem(FromBytes(path)));
    });
}

inline void SelectFTPFolder(WizardHarness& h, const std::string& path)
{
    WaitForFTPFolder(h, path);
    h.Do("select " + path, [path] {
        CFTPBrowserDlg* d = FTPBrowser();
        d->GetTree()->SelectItem(d->FindItem(FromBytes(path)));
    });
}

// Clicks one of the browser's buttons (OK or Cancel close it; the step returns first).
inline void PressFTPBrowserButton(WizardHarness& h, int id)
{
    h.Do("press the browser's button " + std::to_string(id), [&h, id] {
        h.Wizard().CallAfter([id] {
            if (CFTPBrowserDlg* d = FTPBrowser())
                Click(d->FindWindow(id));
        });
    });
    if (id == CFTPBrowserDlg::kOkId || id == CFTPBrowserDlg::kCancelId)
        h.WaitUntil("the browser closed", [] { return FTPBrowser() == nullptr; });
}

}  // namespace wiztest
