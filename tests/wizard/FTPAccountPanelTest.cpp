// The FTP account page's layout under the harness's display, in a frame of its own: its controls
// with their identifiers, Browse asking for the user before the host and opening the folder
// browser once both are there (on a port where nothing listens, so it asks "Retry?" and ends
// with No), the port Browse would use, and Change
// through the form seam; and a screenshot of the whole panel.
#include "tests/wizard/WizardHarness.h"

#include "engine/FTPBrowserClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "panels/Wizard_Intro_Panel.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

// TW_BINARY_DIR has to be a string literal from the build, because the compiler joins it to the
// text after it.
const char* const kShots = TW_BINARY_DIR "/wizard-shots";
const char* const kUserText = "Please enter a username and password,\nthen try again.";
const char* const kHostText = "Please enter the address of an FTP server,\nthen try again.";

// A port on 127.0.0.1 where nothing listens (bound once and released).
int ClosedPort()
{
    // The port stays 0 in the braces below, so bind lets the system pick a free one and
    // getsockname reads back which it was. Nothing calls listen, and after close a connection to
    // that port on loopback is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the room available and writes back the size used, so it must be
    // set before the call.
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // 0 when bind or getsockname failed.
    return port;
}

// Records every box and answers its default.
class RecordingPresenter : public dialogs::Presenter {
public:
    // Answering at once means a box never waits for a user, so a click that raises one returns by
    // itself. Both lists grow under one lock, so the caption and the text at the same index belong
    // to the same box.
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        std::lock_guard<std::mutex> guard(lock);
        captions.push_back(box.caption.utf8_string());
        texts.push_back(box.text.utf8_string());
        return box.defaultAnswer;
    }
    // Hands out a copy made under the lock, so the caller can go through it while further boxes
    // are recorded.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }
    std::vector<std::string> Captions()
    {
        std::lock_guard<std::mutex> guard(lock);
        return captions;
    }

private:
    std::mutex lock;
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};

// Stands in for the page: holds the engine's values the panel asks for.
class HostFrame : public wxFrame, public CFTPAccountPanelHost {
public:
    // The fields below have their starting values before this body runs, so the panel can already
    // ask its host for them while it is being built. The panel is a child window: the frame
    // deletes it, and the pointer kept here owns nothing.
    HostFrame() : wxFrame(nullptr, wxID_ANY, "FTP account panel")
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        SetSizer(column);
        panel = new Wizard_Panel_FTP_Account(this, 10034);
        column->Add(panel, 0, wxGROW | wxALL, 0);
        column->Fit(this);
    }

    wxString GetDialogTitle() const override { return "Shop Setup"; }
    wxString GetPackageFolder() const override { return packageFolder; }
    void SetPackageFolder(const wxString& name) override { packageFolder = name; }
    int GetStoredFTPPort() const override { return storedPort; }
    // Only counts the calls; the labels in the panel stay as they are.
    void UpdateFolderTexts() override { ++folderTextUpdates; }

    Wizard_Panel_FTP_Account* panel = nullptr;
    wxString packageFolder = "shop";
    // Differs from the usual 21, so a test can tell the stored port from the default for an empty
    // field.
    int storedPort = 2100;
    int folderTextUpdates = 0;
};

class FTPAccountPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the frame exists, so that a box raised while it is built or shown is recorded
        // too.
        dialogs::SetPresenter(&presenter);
        frame = new HostFrame;
        frame->Show();
        Settle();
    }
    void TearDown() override
    {
        // The shower a test sets holds references to that test's local variables, which are gone
        // by now, so it must not stay registered. The presenter is taken out for the same reason:
        // it dies with the fixture.
        dialogs::SetFormShower("package-folder", {});
        dialogs::SetPresenter(nullptr);
        // Destroy only queues a top-level window for deletion; the event loop must turn for it to
        // really go before the next test.
        frame->Destroy();
        Settle();
    }
    static void Settle()
    {
        // At least 200 ms in all: the pauses give the display time to send its events, and each
        // Yield handles those that came. The true makes a nested call return quietly instead of
        // raising an assertion.
        for (int i = 0; i < 20; ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
    }

    RecordingPresenter presenter;
    HostFrame* frame = nullptr;
};

// The window of that identifier below the panel, of that type.
template <class Control>
Control* Find(wxWindow* panel, int id)
{
    // Null both when no window has the identifier and when the one found is of another type, so
    // one comparison with the expected control checks both.
    return dynamic_cast<Control*>(panel->FindWindow(id));
}

TEST_F(FTPAccountPanel, ControlsWithTheirIdentifiers)
{
    Wizard_Panel_FTP_Account* p = frame->panel;
    EXPECT_EQ(p->GetName(), "panel");
    ASSERT_NE(p->header, nullptr);
    EXPECT_EQ(p->header->GetId(), 10009);
    EXPECT_EQ(p->header->GetTitleText(), "Remote Server Details");
    EXPECT_EQ(p->header->GetSubtitleText(), "Enter the details of your FTP account and install location");
    EXPECT_NE(p->FindWindow(10010), nullptr);

    struct Field {
        wxTextCtrl* field;
        int id;
    };
    for (const Field& f : {Field{p->hostField, 10000}, Field{p->userField, 10002}, Field{p->passwordField, 10003},
                           Field{p->folderField, 10004}, Field{p->portField, 10005}}) {
        // Ends the test here, since the lines below use the pointer.
        ASSERT_NE(f.field, nullptr) << f.id;
        EXPECT_EQ(f.field->GetId(), f.id);
        EXPECT_EQ(Find<wxTextCtrl>(p, f.id), f.field) << f.id;
        EXPECT_TRUE(f.field->GetValue().empty()) << f.id;
        EXPECT_TRUE(f.field->IsShown()) << f.id;
    }
    EXPECT_TRUE(p->passwordField->HasFlag(wxTE_PASSWORD));
    // Shows only that a validator is attached, not what it accepts.
    EXPECT_NE(p->portField->GetValidator(), nullptr);
    ASSERT_NE(p->changeButton, nullptr);
    EXPECT_EQ(Find<wxButton>(p, 10001), p->changeButton);
    EXPECT_EQ(p->changeButton->GetLabel(), "Change");
    ASSERT_NE(p->browseButton, nullptr);
    EXPECT_EQ(Find<wxButton>(p, 10083), p->browseButton);
    EXPECT_EQ(p->browseButton->GetLabel(), "Browse");
    ASSERT_NE(p->folderLabel, nullptr);
    EXPECT_EQ(p->folderLabel->GetLabel(), "Upload files into folder:");
    EXPECT_EQ(p->folderLabel->GetToolTipText(),
              "This folder on the FTP server will contain the package folder.\nAn example might be 'public_html'.");
    ASSERT_NE(p->introText, nullptr);
    ASSERT_NE(p->introRow, nullptr);
    ASSERT_NE(p->folderRow, nullptr);
    ASSERT_NE(p->status, nullptr);
    EXPECT_EQ(p->status->GetLabel(), "Click Next to begin uploading, or Cancel to exit this program.");
}

// The three clicks build on each other: each adds what the one before lacked, and each must raise
// exactly one box. ChangeValue fills a field without sending the text event that SetValue would.
TEST_F(FTPAccountPanel, BrowseAsksForTheUserFirstThenTheHost)
{
    Wizard_Panel_FTP_Account* p = frame->panel;
    // Neither: the user's text only.
    wiztest::Click(p->browseButton);
    // A user but no host.
    p->userField->ChangeValue("anna");
    // Blanks alone count as no host.
    p->hostField->ChangeValue("   ");
    wiztest::Click(p->browseButton);
    // Both: the browser opens on the port typed, finds nobody there and asks whether to try
    // again; the box's default (No) closes it, and the field keeps what it held.
    p->hostField->ChangeValue("127.0.0.1");
    p->portField->ChangeValue(wxString::Format("%d", ClosedPort()));
    p->folderField->ChangeValue("htdocs");
    wiztest::Click(p->browseButton);
    // By the time the click returns the browser is closed, and its connection thread must have
    // ended as well.
    EXPECT_EQ(CFTPBrowserClient::LiveThreads(), 0);

    const std::vector<std::string> texts = presenter.Texts();
    // Ends the test on a wrong count, as the lines below index the list.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], kUserText);
    EXPECT_EQ(texts[1], kHostText);
    EXPECT_EQ(texts[2], "Error connecting to FTP server:\nUnable to connect to the FTP server.\nRetry?");
    for (const std::string& caption : presenter.Captions())
        EXPECT_EQ(caption, "Shop Setup");
    EXPECT_EQ(p->folderField->GetValue(), "htdocs");
}

// Reads the request straight from the panel, without opening the browser. Blanks around the user
// and host are dropped, and the empty folder field gives "/" as the start. For the port, 2121 is
// taken as typed, while 70000 is above 65535 and gives way to the host's 2100.
TEST_F(FTPAccountPanel, BrowseTakesTheAccountAsTyped)
{
    Wizard_Panel_FTP_Account* p = frame->panel;
    p->userField->ChangeValue(" anna ");
    p->hostField->ChangeValue(" ftp.example.test ");
    p->passwordField->ChangeValue(" pw ");
    FTPBrowseRequest r = p->BrowseRequest();
    EXPECT_EQ(r.user, "anna");
    EXPECT_EQ(r.host, "ftp.example.test");
    EXPECT_EQ(r.password, " pw ");  // blanks are part of a password
    EXPECT_EQ(r.port, 21);          // empty field
    EXPECT_EQ(r.startPath, "/");
    p->portField->ChangeValue("2121");
    EXPECT_EQ(p->BrowseRequest().port, 2121);
    p->portField->ChangeValue("70000");
    EXPECT_EQ(p->BrowseRequest().port, 2100);  // not a port: the engine's
}

TEST_F(FTPAccountPanel, ChangeStoresTheNameOnOkAndRefreshesTheTextsEitherWay)
{
    // The shower captures this by reference, so changing it later changes the answer of the shower
    // already set.
    dialogs::Answer answer = dialogs::Answer::Ok;
    wxString started;
    dialogs::SetFormShower("package-folder", [&](dialogs::Form& form) {
        started = form.Value("name");
        // Written whatever the answer is; the panel decides from the answer whether to pass the
        // name to the host.
        form.Field("name").value = "store";
        return answer;
    });
    wiztest::Click(frame->panel->changeButton);
    EXPECT_EQ(started, "shop");
    EXPECT_EQ(frame->packageFolder, "store");
    EXPECT_EQ(frame->folderTextUpdates, 1);

    answer = dialogs::Answer::Cancel;
    wiztest::Click(frame->panel->changeButton);
    EXPECT_EQ(frame->packageFolder, "store");
    EXPECT_EQ(frame->folderTextUpdates, 2);
    // The form goes through its own seam, so the presenter must have seen no message box.
    EXPECT_TRUE(presenter.Texts().empty());
}

TEST_F(FTPAccountPanel, Screenshot)
{
    Wizard_Panel_FTP_Account* p = frame->panel;
    p->introText->SetLabel("This installer will create an install folder called 'shop'");
    p->folderLabel->SetLabel("Create install folder in:");
    p->hostField->ChangeValue("ftp.example.test");
    p->userField->ChangeValue("anna");
    p->passwordField->ChangeValue("secret");
    p->folderField->ChangeValue("htdocs");
    // The new labels change the sizes needed, so the panel is laid out first and the frame then
    // fitted around it.
    p->Layout();
    frame->GetSizer()->Fit(frame);
    // Lets the window be drawn at its new size before the picture is taken.
    Settle();
    // Every control lies inside the frame's client area: nothing is cut off.
    const wxRect client(wxPoint(0, 0), frame->GetClientSize());
    for (wxWindow* w : {static_cast<wxWindow*>(p->status), static_cast<wxWindow*>(p->browseButton),
                        static_cast<wxWindow*>(p->passwordField), static_cast<wxWindow*>(p->changeButton)}) {
        // A control's own position is relative to its parent, which may lie deeper than the frame;
        // going through screen coordinates makes it comparable with the client rectangle.
        const wxRect r(frame->ScreenToClient(w->GetScreenPosition()), w->GetSize());
        EXPECT_TRUE(client.Contains(r)) << w->GetId();
    }
    std::filesystem::create_directories(kShots);
    const std::string path = std::string(kShots) + "/ftp-account-panel.png";
    // Takes the whole display, not just the frame. The quotes keep a path with blanks as one
    // argument for the shell.
    const std::string cmd = "import -window root '" + path + "'";
    // A missing import tool or a failed capture gives a status other than 0 and fails the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
