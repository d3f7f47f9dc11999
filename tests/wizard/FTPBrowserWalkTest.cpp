// The FTP folder browser opened by Browse on the FTP account page of the real wizard, against
// pure-ftpd with a tree (a web-root folder among others, a link, a link that leads nowhere, a
// file): the web root selected and its subfolders listed ahead, a folder opened twice listed
// into the tree once, a new folder made (after a name with "/" was refused) and selected, OK
// putting the chosen path into the page's folder field (the root an empty one), Cancel and the
// close box leaving no browser thread alive, a folder that may not be entered marked and its
// refusal shown when it is opened, and a server that refuses the first connection reached after
// "Retry?". Screenshots of the browser and of the new-folder dialog.
#include "tests/wizard/FTPBrowserSteps.h"
#include "tests/wizard/WizardHarness.h"

#include "dialogs/FTPBrowserNewDlg.h"
#include "engine/FTPBrowserClient.h"
#include "engine/Installer.h"
#include "platform/FormSeam.h"
#include "records/RunLog.h"
#include "tests/rig/Rig.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::FTPAccountPanel;
using wiztest::FTPBrowser;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const std::string kSampleApp = std::string(TW_SOURCE_DIR) + "/samples/app";
const char* const kShots = TW_BINARY_DIR "/wizard-shots";

std::string RemoteManifest() { return wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"); }

// The account's home: top folders with "public_html" among them (tried before "www"), folders
// below it two levels deep, a folder the FTP user may not enter, a link to it, a link to nothing
// and a file.
void PutTree(rig::PureFtpd& ftp)
{
    for (const char* folder : {"aaa", "logs", "www", "public_html", "public_html/shop", "public_html/blog",
                               "public_html/shop/css", "public_html/shop/css/img"})
        ASSERT_TRUE(ftp.PutFolder(folder)) << folder;
    ASSERT_TRUE(ftp.PutFolder("private", 0));
    ASSERT_TRUE(ftp.PutFile("readme.txt", "hello"));
    ASSERT_EQ(::symlink("public_html", ftp.HomePath("site").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", ftp.HomePath("gone").c_str()), 0);
}

std::vector<std::string> Children(CFTPBrowserDlg* d, const std::string& path)
{
    std::vector<std::string> names;
    wxTreeCtrl* tree = d->GetTree();
    const wxTreeItemId item = d->FindItem(FromBytes(path));
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
        names.push_back(tree->GetItemText(c).utf8_string());
    return names;
}

void GoToAccountPage(WizardHarness& h, const rig::PureFtpd& ftp)
{
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password(), "before");
}

// From the FTP account page on to the last page: no web server, then Install.
void InstallWithoutWebServer(WizardHarness& h)
{
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
    h.Next();  // Install
    h.WaitForPage(PageId::Done);
}

TEST(FTPBrowserWalk, WebRootListingAheadNewFolderAndOkIntoTheFolderFieldThatTheInstallThenUses)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    PutTree(ftp);
    WizardHarness h(RemoteManifest());
    GoToAccountPage(h, ftp);
    wiztest::OpenFTPBrowser(h);
    h.Do("the root and the web root", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        wxTreeCtrl* tree = d->GetTree();
        EXPECT_EQ(d->GetId(), 10027);
        EXPECT_EQ(d->GetTitle(), "Browse for FTP folder");
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "127.0.0.1");
        EXPECT_TRUE(tree->IsExpanded(tree->GetRootItem()));
        EXPECT_TRUE(tree->IsEnabled());
        // Folders and the link that leads somewhere, in the server's order; no file, no dots,
        // no link to nothing.
        std::vector<std::string> top = Children(d, "/");
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"aaa", "logs", "private", "public_html", "site", "www"}));
        EXPECT_EQ(tree->GetItemImage(d->FindItem("/site")), CFTPBrowserDlg::kLinkImage);
        EXPECT_EQ(tree->GetItemImage(d->FindItem("/aaa")), CFTPBrowserDlg::kFolderImage);
        EXPECT_EQ(tree->GetSelection(), d->FindItem("/public_html"));
    });
    // The web root's subfolders are listed ahead: their own subfolders appear unasked.
    wiztest::WaitForFTPFolder(h, "/public_html/shop/css");
    h.WaitUntil("everything listed ahead has arrived", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d->IsListed(d->FindItem("/public_html/blog")) && !d->IsBusy();
    });
    // Listed ahead with the root: the folder that may not be entered is marked, silently.
    h.WaitUntil("the folder without access marked", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d->GetTree()->GetItemImage(d->FindItem("/private")) == CFTPBrowserDlg::kNoAccessImage;
    });
    h.Do("listed one level ahead", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        EXPECT_TRUE(d->IsListed(d->FindItem("/public_html/shop")));
        EXPECT_FALSE(d->IsListed(d->FindItem("/public_html/shop/css")));
        EXPECT_FALSE(d->IsListingRequested(d->FindItem("/public_html/shop/css")));
        EXPECT_TRUE(d->GetStatusLabel()->GetLabel().empty());
    });

    // Opened, its failure is shown.
    h.Do("open the folder without access", [&h] {
        h.Presenter().Expect("You do not have permission to access to the folder /private\n", dialogs::Answer::Ok);
        CFTPBrowserDlg* d = FTPBrowser();
        d->OpenItem(d->FindItem("/private"));
    });
    h.WaitUntil("the refusal shown", [&h] { return h.Presenter().Pending() == 0; });
    h.Expect("not busy any more", [] { return !FTPBrowser()->IsBusy(); });
    h.Do("not listed", [] { EXPECT_FALSE(FTPBrowser()->IsListed(FTPBrowser()->FindItem("/private"))); });

    // Opened twice before its listing arrives: listed twice, its subfolder added once.
    h.Do("open css twice", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        const wxTreeItemId css = d->FindItem("/public_html/shop/css");
        d->OpenItem(css);
        d->OpenItem(css);
        EXPECT_EQ(d->GetStatusLabel()->GetLabel(), "Listing /public_html/shop/css");
        // Laid out for its new text: nothing of it cut off.
        EXPECT_GE(d->GetStatusLabel()->GetSize().x, d->GetStatusLabel()->GetBestSize().x);
        EXPECT_TRUE(d->IsBusy());
    });
    h.WaitUntil("css listed", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d->IsListed(d->FindItem("/public_html/shop/css"));
    });
    h.Expect(
        "both listings in, the status clear",
        [] { return !FTPBrowser()->IsBusy() && FTPBrowser()->GetStatusLabel()->GetLabel().empty(); },
        [] { return "the status reads: " + FTPBrowser()->GetStatusLabel()->GetLabel().utf8_string(); });
    h.Do("its subfolder once, the folder open", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        EXPECT_EQ(Children(d, "/public_html/shop/css"), std::vector<std::string>{"img"});
        EXPECT_TRUE(d->GetTree()->IsExpanded(d->FindItem("/public_html/shop/css")));
    });

    // Make New Folder in the real dialog: a name with "/" is refused and the dialog stays.
    wiztest::SelectFTPFolder(h, "/public_html");
    h.Do("Make New Folder", [&h] {
        h.Wizard().CallAfter([] { wiztest::Click(FTPBrowser()->FindWindow(CFTPBrowserDlg::kNewFolderId)); });
    });
    h.WaitUntil("the new-folder dialog", [] { return wiztest::OpenModal<CFTPBrowserNewDlg>() != nullptr; });
    h.ExpectFocus("the name field", [] { return wiztest::OpenModal<CFTPBrowserNewDlg>()->GetNameField(); });
    h.Do("a name with a slash", [&h] {
        CFTPBrowserNewDlg* n = wiztest::OpenModal<CFTPBrowserNewDlg>();
        // Centred on the browser that opened it.
        const wxRect opener = FTPBrowser()->GetScreenRect();
        const wxRect box = n->GetScreenRect();
        EXPECT_LE(std::abs((opener.x + opener.width / 2) - (box.x + box.width / 2)), 40);
        EXPECT_LE(std::abs((opener.y + opener.height / 2) - (box.y + box.height / 2)), 40);
        EXPECT_EQ(n->GetId(), 10081);
        EXPECT_EQ(n->GetTitle(), "New FTP Folder");
        EXPECT_EQ(n->GetParentLabel()->GetLabel(), "Parent folder: /public_html");
        n->GetNameField()->SetValue("a/b");
        h.Presenter().Expect("Please enter a valid folder name and try again.", dialogs::Answer::Ok);
        wiztest::Click(n->FindWindow(CFTPBrowserNewDlg::kOkId));
        EXPECT_EQ(wiztest::OpenModal<CFTPBrowserNewDlg>(), n);
        n->GetNameField()->SetValue("  fresh ");
    });
    h.Screenshot(std::string(kShots) + "/ftp-browser-new-folder.png");
    h.Do("OK with a good name", [] {
        wiztest::Click(wiztest::OpenModal<CFTPBrowserNewDlg>()->FindWindow(CFTPBrowserNewDlg::kOkId));
    });
    wiztest::WaitForFTPFolder(h, "/public_html/fresh");
    h.Do("made on the server and selected", [&ftp] {
        CFTPBrowserDlg* d = FTPBrowser();
        EXPECT_TRUE(rig::IsFolder(ftp.HomePath("public_html/fresh")));
        EXPECT_EQ(d->GetTree()->GetSelection(), d->FindItem("/public_html/fresh"));
        EXPECT_TRUE(d->GetTree()->IsExpanded(d->FindItem("/public_html")));
        EXPECT_FALSE(rig::PathExists(ftp.HomePath("public_html/a")));
    });
    // Through the form seam's answer: the name the form gives, in the folder selected.
    h.Do("a scripted new folder", [] {
        dialogs::SetFormShower("new-ftp-folder", [](dialogs::Form& form) {
            EXPECT_EQ(form.Value("parent"), "/public_html/fresh");
            form.Field("name").value = "scripted";
            return dialogs::Answer::Ok;
        });
        wiztest::Click(FTPBrowser()->FindWindow(CFTPBrowserDlg::kNewFolderId));
    });
    wiztest::WaitForFTPFolder(h, "/public_html/fresh/scripted");
    h.Do("the real dialog again", [] { RegisterNewFTPFolderDialog(); });

    wiztest::SelectFTPFolder(h, "/public_html/shop");
    h.Screenshot(std::string(kShots) + "/ftp-browser.png");
    wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kOkId);
    h.Do("the path in the folder field, no browser thread left", [&h] {
        EXPECT_EQ(FTPAccountPanel(h)->folderField->GetValue(), "public_html/shop");
        EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
        EXPECT_EQ(h.CurrentPage(), PageId::FTPAccount);
    });
    // The install then goes into the chosen folder.
    InstallWithoutWebServer(h);
    h.Do("installed into the chosen folder", [&h, &ftp] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(h.Engine().GetFTPFolder(), "public_html/shop/");
        EXPECT_TRUE(wiztest::Tree(ftp.HomePath("public_html/shop/guestbook")) == wiztest::Tree(kSampleApp));
        // The browser's refusal of the folder without access is in the run log.
        const std::string log = rig::ReadFile(h.Engine().GetRunLog()->GetPath().utf8_string());
        EXPECT_NE(log.find("/private"), std::string::npos);
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
}

TEST(FTPBrowserWalk, CancelAndTheCloseBoxLeaveTheFieldAsItWasAndTheRootEmptiesIt)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    PutTree(ftp);
    WizardHarness h(RemoteManifest());
    GoToAccountPage(h, ftp);
    for (const bool closeBox : {false, true}) {
        wiztest::OpenFTPBrowser(h);
        wiztest::SelectFTPFolder(h, "/logs");
        h.Do("the helpers run", [] { EXPECT_GE(CFTPBrowserClient::LiveThreads(), 1); });
        if (closeBox) {
            h.Do("the close box", [] { FTPBrowser()->Close(); });
            h.WaitUntil("the browser closed", [] { return FTPBrowser() == nullptr; });
        } else {
            wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kCancelId);
        }
        h.Do("no thread, the field unchanged", [&h] {
            EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
            EXPECT_EQ(FTPAccountPanel(h)->folderField->GetValue(), "before");
        });
    }
    // The root chosen: the account's own folder, an empty field.
    wiztest::OpenFTPBrowser(h);
    h.Do("select the root", [] { FTPBrowser()->GetTree()->SelectItem(FTPBrowser()->GetTree()->GetRootItem()); });
    wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kOkId);
    h.Do("an empty folder field", [&h] {
        EXPECT_TRUE(FTPAccountPanel(h)->folderField->GetValue().empty());
        EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
}

// Answers the boxes as the harness's presenter does; the "Retry?" question first ends the
// session that holds the server's only slot, so the second connection is let in.
class ReleasingPresenter : public dialogs::Presenter {
public:
    ReleasingPresenter(dialogs::Presenter& inner, int heldSession) : inner(inner), held(heldSession) {}
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        if (held >= 0 && box.text.Contains("Retry?")) {
            ::close(held);
            held = -1;
            // The server's session process ends once it sees the connection close.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return inner.Present(box);
    }

private:
    dialogs::Presenter& inner;
    int held;
};

TEST(FTPBrowserWalk, AFailedConnectionAsksRetryAndYesConnects)
{
    rig::PureFtpdOptions options;
    options.perIpLimit = 1;
    rig::PureFtpd ftp(options);
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    PutTree(ftp);
    const int held = rig::HoldFtpSession(ftp.Port(), ftp.User(), ftp.Password());
    ASSERT_GE(held, 0);
    WizardHarness h(RemoteManifest());
    auto releasing = std::make_shared<ReleasingPresenter>(h.Presenter(), held);
    GoToAccountPage(h, ftp);
    h.Do("expect the question", [&h, releasing] {
        dialogs::SetPresenter(releasing.get());
        h.Presenter().Expect("Error connecting to FTP server:\n", dialogs::Answer::Yes);
    });
    wiztest::OpenFTPBrowser(h);
    h.Do("asked once, then connected", [&h] {
        const std::vector<std::string> seen = h.Presenter().Seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen.back().find("\nRetry?"), std::string::npos) << seen.back();
        EXPECT_EQ(FTPBrowser()->GetTree()->GetSelection(), FTPBrowser()->FindItem("/public_html"));
        dialogs::SetPresenter(&h.Presenter());
    });
    wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kCancelId);
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
}

}  // namespace

namespace {

// Names that real servers have: a Latin-1 folder (its bytes are not UTF-8) and, in it, a folder
// with blanks at both ends; beside them a plain one.
void PutOddNames(rig::PureFtpd& ftp)
{
    for (const char* folder : {"plain", "caf\xe9", "caf\xe9/ trailing ", "caf\xe9/ trailing /deeper"})
        ASSERT_TRUE(ftp.PutFolder(folder)) << folder;
}

}  // namespace

TEST(FTPBrowserWalk, ALatin1FolderAndBlanksAtTheEndsOfANameAreThemselvesUpToTheInstall)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    PutOddNames(ftp);
    WizardHarness h(RemoteManifest());
    GoToAccountPage(h, ftp);
    wiztest::OpenFTPBrowser(h);
    h.Do("the Latin-1 folder shown readably, as a folder of its own", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        std::vector<std::string> top = Children(d, "/");
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"caf\xc3\xa9", "plain"}));
        EXPECT_TRUE(d->FindItem(FromBytes("/caf\xe9")).IsOk());
        EXPECT_EQ(ToUtf8(d->ItemPath(d->FindItem(FromBytes("/caf\xe9")))), "/caf\xe9");
    });
    // Opened, it lists its own folder, not its parent's.
    wiztest::OpenFTPFolder(h, "/caf\xe9");
    h.Do("its own subfolder, blanks and all", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        EXPECT_EQ(Children(d, "/caf\xe9"), std::vector<std::string>{" trailing "});
    });
    // The folder with blanks is listed ahead like any other: it can be entered.
    h.WaitUntil("the folder with blanks listed", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        return d->IsListed(d->FindItem(FromBytes("/caf\xe9/ trailing "))) && !d->IsBusy();
    });
    h.Do("entered, not marked as refused", [] {
        CFTPBrowserDlg* d = FTPBrowser();
        const wxTreeItemId item = d->FindItem(FromBytes("/caf\xe9/ trailing "));
        EXPECT_EQ(d->GetTree()->GetItemImage(item), CFTPBrowserDlg::kFolderImage);
        EXPECT_EQ(Children(d, "/caf\xe9/ trailing "), std::vector<std::string>{"deeper"});
    });
    wiztest::SelectFTPFolder(h, "/caf\xe9/ trailing ");
    h.Screenshot(std::string(kShots) + "/ftp-browser-odd-names.png");
    wiztest::PressFTPBrowserButton(h, CFTPBrowserDlg::kOkId);
    h.Do("the field shows the folder readably and hands it back exactly", [&h] {
        EXPECT_EQ(FTPAccountPanel(h)->folderField->GetValue().utf8_string(), "caf\xc3\xa9/ trailing ");
        EXPECT_EQ(ToUtf8(FTPAccountPanel(h)->GetFolder()), "caf\xe9/ trailing /");
    });
    h.Screenshot(std::string(kShots) + "/ftp-account-odd-folder.png");
    InstallWithoutWebServer(h);
    h.Do("installed into exactly that folder", [&h, &ftp] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(ToUtf8(h.Engine().GetFTPFolder()), "caf\xe9/ trailing /");
        EXPECT_TRUE(wiztest::Tree(ftp.HomePath("caf\xe9/ trailing /guestbook")) == wiztest::Tree(kSampleApp));
        // Nothing went to a parent or to a look-alike.
        EXPECT_FALSE(rig::PathExists(ftp.HomePath("guestbook")));
        EXPECT_FALSE(rig::PathExists(ftp.HomePath("caf\xe9/guestbook")));
        EXPECT_FALSE(rig::PathExists(ftp.HomePath("caf\xc3\xa9")));
        EXPECT_FALSE(rig::PathExists(ftp.HomePath("caf\xe9/trailing")));
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(120)));
}
