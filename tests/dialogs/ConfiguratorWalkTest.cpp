// The configuration tool and its editor under a display of their own, over an installed target
// built directly (an engine over the sample package with three configuration files, the files
// in a local folder or on the rig's pure-ftpd): the rows "downloading..." and then their states,
// edits in the editor (Cancel changes nothing, OK without a change is not an edit), Launch with
// its save question, Apply, Help, Close with each answer of its question, the FTP password
// asked on a refused login and the retry, "Retry?" on other failures, and the stored settings
// marking the target configured; the post-install script that belongs to saving; an end during
// a save, which waits for the task. Unedited files come back byte for byte (CRLF line ends,
// Latin-1 bytes). Assertions read the files where they landed. Also the start-up's hand-over:
// the done page's Finish runs the tool after the wizard.
#include "tests/dialogs/ToolHarness.h"

#include "dialogs/Configurator.h"
#include "dialogs/Editor.h"
#include "dialogs/HTTPAuthDlg.h"
#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/rig/Rig.h"
#include "tests/wizard/WizardHarness.h"
#include "transfer/TransferClient.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_Install_Loc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

namespace fs = std::filesystem;
using tooltest::ReadBytes;
using tooltest::ToolHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const std::string kShots = TW_BINARY_DIR "/tool-shots";
const std::string kShipped = ReadBytes(std::string(TW_SOURCE_DIR) + "/samples/app/config.php");
// The two other files as the install left them, already configured (they differ from the
// shipped copies whose digests the package lists).
const std::string kCrlf = "[db]\r\nhost=db.example\r\nuser=shop\r\n";
const std::string kLatin1 = "name=Caf\xE9 M\xFC" "ller\r\nsign=\xA7\n";
const char* const kWebAddress = "http://127.0.0.1:8099/";
const char* const kLaunched = "http://127.0.0.1:8099/guestbook/index.php";
const char* const kWebUser = "webuser";
const char* const kWebPassword = "web-secret-9";

// The sample package with two more configuration files.
std::string ThreeFileManifest()
{
    return wiztest::SampleManifest() +
           "config crlf.ini\nconfig-digest-of \"text:[db]\\r\\nhost=localhost\\r\\n\"\n"
           "config latin.ini\nconfig-digest-of \"text:name=Caf\\xe9\\n\"\n";
}

std::string NewConfig()
{
    std::string text = kShipped;
    const std::string from = "'Sample Guestbook'";
    text.replace(text.find(from), from.size(), "'Our Guestbook'");
    return text;
}

// What the engine holds after the wizard installed the sample into site (a local install whose
// web server is in use, with a web-server login).
void LocalTarget(CInstaller& engine, const std::string& site)
{
    engine.SetRemoteInstall(false);
    engine.SetLocalFolder(FromUtf8(site));
    engine.SetPackageFolder("guestbook");
    engine.SetHTTPEnabled(true);
    engine.SetHTTPURL(kWebAddress);
    engine.SetHTTPLogin(kWebUser, kWebPassword);
}

void RemoteTarget(CInstaller& engine, const rig::PureFtpd& ftp, const std::string& password)
{
    engine.SetRemoteInstall(true);
    engine.SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), FromUtf8(password));
    engine.SetFTPPort(ftp.Port());
    engine.SetPackageFolder("guestbook");
    engine.SetHTTPEnabled(true);
    engine.SetHTTPURL(kWebAddress);
    engine.SetHTTPLogin(kWebUser, kWebPassword);
}

bool StoredConfigured(CInstaller& engine, CPackage& package)
{
    CProductSettings settings(&engine, &package);
    bool steps[5] = {false, false, false, false, false};
    settings.ReadSteps(engine.GetTargetSettings().GetTargetId(), steps);
    return steps[4];
}

// Checked while the tool is being built, before its modal loop: busy with the retrieval.
void ExpectOpening(CConfigurator& tool)
{
    EXPECT_EQ(tool.GetTitle(), "Sample Guestbook Configuration");
    EXPECT_TRUE(tool.GetIcon().IsOk());
    EXPECT_EQ(tool.GetWelcomeLabel()->GetLabel(), "Welcome to the Sample Guestbook configuration tool");
    ASSERT_EQ(tool.GetList()->GetItemCount(), 3);
    EXPECT_EQ(tool.GetList()->GetItemText(0, 0), "config.php");
    EXPECT_EQ(tool.GetList()->GetItemText(1, 0), "crlf.ini");
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tool.GetRowState(row), "downloading...") << row;
    EXPECT_TRUE(tool.IsBusy());
    EXPECT_FALSE(tool.GetList()->IsEnabled());
    EXPECT_FALSE(tool.GetApplyButton()->IsEnabled());
    EXPECT_FALSE(tool.GetLaunchButton()->IsEnabled());
    EXPECT_FALSE(tool.GetCloseButton()->IsEnabled());
    EXPECT_TRUE(tool.GetHelpButton()->IsEnabled());
    // Escape and the close box do nothing while the task runs.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, tool.GetId());
    close.SetCanVeto(true);
    close.SetEventObject(&tool);
    tool.ProcessWindowEvent(close);
    EXPECT_TRUE(close.GetVeto());
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    tool.ProcessWindowEvent(escape);
    EXPECT_FALSE(tool.IsEnding());
}

// Every shown control lies inside its parent, every label has the room it needs, and every row
// of the list is in view.
void ExpectInside(wxWindow* window)
{
    const wxSize client = window->GetClientSize();
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown())
            continue;
        const wxRect r = child->GetRect();
        const wxString what = wxString(child->GetClassInfo()->GetClassName()) + " " + child->GetLabel();
        EXPECT_GE(r.x, 0) << what;
        EXPECT_GE(r.y, 0) << what;
        EXPECT_LE(r.GetRight(), client.x) << what;
        EXPECT_LE(r.GetBottom(), client.y) << what;
        if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            label->InvalidateBestSize();
            EXPECT_GE(label->GetSize().x, label->GetBestSize().x) << what;
            EXPECT_GE(label->GetSize().y, label->GetBestSize().y) << what;
        }
        ExpectInside(child);
    }
}

void ExpectNothingCutOff(CConfigurator& tool)
{
    ExpectInside(&tool);
    wxListCtrl* list = tool.GetList();
    for (int row = 0; row < list->GetItemCount(); ++row) {
        wxRect item;
        ASSERT_TRUE(list->GetItemRect(row, item));
        EXPECT_LE(item.GetBottom(), list->GetClientSize().y) << "row " << row;
    }
}

// The round trip of a target: open, look, edit, launch (saving first), help, close.
void RoundTrip(ToolHarness& h, const std::string& name, std::function<std::string(const std::string&)> fileOf,
               std::function<void(CConfigurator&)> expectTarget)
{
    h.WaitIdle();
    h.ExpectStates({"unconfigured", "configured", "configured"});
    h.Do("the target and the buttons", [&h, expectTarget] {
        CConfigurator& tool = *h.Tool();
        expectTarget(tool);
        EXPECT_TRUE(tool.GetApplyButton()->IsEnabled());
        EXPECT_TRUE(tool.GetLaunchButton()->IsEnabled());
        ExpectNothingCutOff(tool);
    });
    h.Screenshot(kShots + "/" + name + "-tool.png");

    // The CRLF file: shown exactly as it is, and OK without a change is not an edit.
    h.OpenEditor(1);
    // Typing goes into the text.
    h.ExpectFocus("the editor's text", [] { return wiztest::OpenModal<CEditor>()->GetTextControl(); });
    h.Do("the CRLF text as it is", [] {
        CEditor* editor = wiztest::OpenModal<CEditor>();
        EXPECT_EQ(editor->GetTextControl()->GetValue(), FromUtf8(kCrlf));
        // The file's name in the caption.
        EXPECT_EQ(editor->GetTitle(), "Editor - crlf.ini");
        EXPECT_EQ(editor->GetSize(), wxSize(800, 500));
        EXPECT_TRUE(editor->GetTextControl()->GetFont().IsFixedWidth());
        ExpectInside(editor);
    });
    h.Screenshot(kShots + "/" + name + "-editor.png");
    h.InEditor("OK without a change", [](wxTextCtrl&) {}, true);
    // The Latin-1 file: typed into, then Cancel.
    h.OpenEditor(2);
    h.InEditor("type, then Cancel", [](wxTextCtrl& text) { text.AppendText("lost=1\n"); }, false);
    h.ExpectStates({"unconfigured", "configured", "configured"});
    h.Do("both unchanged", [&h] {
        EXPECT_EQ(h.Tool()->GetEdits()[1], FromUtf8(kCrlf));
        EXPECT_EQ(h.Tool()->GetEdits()[2], FromUtf8(kLatin1));
    });

    h.OpenEditor(0);
    h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
    h.ExpectStates({"unsaved", "configured", "configured"});
    h.Do("nothing written yet", [fileOf] { EXPECT_EQ(ReadBytes(fileOf("config.php")), kShipped); });

    // Launch with an unsaved file: Yes saves first and launches once the save is done.
    h.Do("expect the save question",
         [&h] { h.Presenter().Expect("Save file before launch?", dialogs::Answer::Yes); });
    h.Press("Launch", [](CConfigurator& t) { return t.GetLaunchButton(); });
    h.WaitUntil("launched", [&h] { return h.Opened().size() == 1; });
    h.WaitIdle();
    h.ExpectStates({"configured", "configured", "configured"});
    h.Do("the files where they landed", [&h, fileOf] {
        EXPECT_EQ(ReadBytes(fileOf("config.php")), NewConfig());
        EXPECT_EQ(ReadBytes(fileOf("crlf.ini")), kCrlf);
        EXPECT_EQ(ReadBytes(fileOf("latin.ini")), kLatin1);
        // The application's address, without the web server's login.
        EXPECT_EQ(h.Opened().front(), kLaunched);
    });
    h.Press("Help", [](CConfigurator& t) { return t.GetHelpButton(); });
    h.WaitUntil("help opened", [&h] { return h.Opened().size() == 2; });
    h.Do("the help page", [&h] {
        EXPECT_NE(h.Opened()[1].find("page=configure"), std::string::npos) << h.Opened()[1];
    });
    // Nothing unsaved: Close ends at once.
    h.Press("Close", [](CConfigurator& t) { return t.GetCloseButton(); });
}

TEST(ConfiguratorWalk, LocalRoundTrip)
{
    ToolHarness h(ThreeFileManifest());
    const std::string site = h.Root() + "/site";
    auto fileOf = [site](const std::string& name) { return site + "/guestbook/" + name; };
    fs::create_directories(site + "/guestbook");
    ASSERT_TRUE(rig::WriteFile(fileOf("config.php"), kShipped));
    ASSERT_TRUE(rig::WriteFile(fileOf("crlf.ini"), kCrlf));
    ASSERT_TRUE(rig::WriteFile(fileOf("latin.ini"), kLatin1));
    LocalTarget(h.Engine(), site);

    RoundTrip(h, "local", fileOf, [site](CConfigurator& tool) {
        EXPECT_FALSE(tool.GetUserCaption()->IsShown());
        EXPECT_FALSE(tool.GetUserValue()->IsShown());
        EXPECT_EQ(tool.GetSettingsBox()->GetLabel(), "Install Folder");
        wxString shown = tool.GetTargetValue()->GetLabel();
        shown.Replace("\n", "");
        EXPECT_EQ(shown, FromUtf8(site));
    });
    EXPECT_EQ(h.Run(ExpectOpening), wxID_OK);
    EXPECT_TRUE(h.Engine().GetStepFlag(CInstaller::kStepConfigured));
    EXPECT_TRUE(StoredConfigured(h.Engine(), h.Package()));
    EXPECT_EQ(ReadBytes(CProductSettings::GetFilePath().utf8_string()).find(kWebPassword), std::string::npos);
}

// A 250-character install folder: the target breaks into lines as the wizard's pages break a
// path (BoxWrapTest holds the two rules side by side), shown whole, and the tool stays within the 1024-pixel screen.
TEST(ConfiguratorWalk, LongTargetWrapsWithinTheScreen)
{
    ToolHarness h(ThreeFileManifest());
    std::string site = h.Root() + "/sites";
    for (int level = 1; site.size() < 250; ++level)
        site += "/customer-installation-level-" + std::to_string(level);
    site = site.substr(0, 250);
    ASSERT_EQ(site.size(), 250u);
    auto fileOf = [site](const std::string& name) { return site + "/guestbook/" + name; };
    fs::create_directories(site + "/guestbook");
    ASSERT_TRUE(rig::WriteFile(fileOf("config.php"), kShipped));
    ASSERT_TRUE(rig::WriteFile(fileOf("crlf.ini"), kCrlf));
    ASSERT_TRUE(rig::WriteFile(fileOf("latin.ini"), kLatin1));
    LocalTarget(h.Engine(), site);
    h.WaitIdle();
    h.Do("the whole target within the screen", [&h, site] {
        CConfigurator& tool = *h.Tool();
        const wxSize screen = wxGetDisplaySize();
        EXPECT_LE(tool.GetSize().x, screen.x);
        EXPECT_LE(tool.GetSize().y, screen.y);
        const wxString label = tool.GetTargetValue()->GetLabel();
        const wxArrayString lines = wxSplit(label, '\n', '\0');
        EXPECT_GE(lines.size(), 2u);
        wxString whole = label;
        whole.Replace("\n", "");
        EXPECT_EQ(whole, FromUtf8(site));
        ExpectNothingCutOff(tool);
    });
    h.Screenshot(kShots + "/long-target-tool.png");
    h.Press("Close", [](CConfigurator& t) { return t.GetCloseButton(); });
    EXPECT_EQ(h.Run(), wxID_OK);
}

TEST(ConfiguratorWalk, RemoteRoundTrip)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("guestbook"));
    ASSERT_TRUE(ftp.PutFile("guestbook/config.php", kShipped));
    ASSERT_TRUE(ftp.PutFile("guestbook/crlf.ini", kCrlf));
    ASSERT_TRUE(ftp.PutFile("guestbook/latin.ini", kLatin1));
    ToolHarness h(ThreeFileManifest());
    RemoteTarget(h.Engine(), ftp, ftp.Password());
    auto fileOf = [&ftp](const std::string& name) { return ftp.HomePath("guestbook/" + name); };
    const std::string port = std::to_string(ftp.Port());

    RoundTrip(h, "remote", fileOf, [&ftp, port](CConfigurator& tool) {
        EXPECT_TRUE(tool.GetUserCaption()->IsShown());
        EXPECT_EQ(tool.GetUserValue()->GetLabel(), FromUtf8(ftp.User()));
        EXPECT_EQ(tool.GetSettingsBox()->GetLabel(), "FTP Settings");
        // The address without the login.
        EXPECT_EQ(tool.GetTargetValue()->GetLabel(), "ftp://127.0.0.1:" + port + "/");
    });
    EXPECT_EQ(h.Run(ExpectOpening), wxID_OK);
    EXPECT_TRUE(StoredConfigured(h.Engine(), h.Package()));
    const std::string stored = ReadBytes(CProductSettings::GetFilePath().utf8_string());
    EXPECT_EQ(stored.find(ftp.Password()), std::string::npos);
    EXPECT_EQ(stored.find(kWebPassword), std::string::npos);
}

// The sample package alone (one file, config.php) installed locally into the harness's site.
struct OneFileLocal {
    OneFileLocal() : h(wiztest::SampleManifest())
    {
        fs::create_directories(site() + "/guestbook");
        EXPECT_TRUE(rig::WriteFile(file(), kShipped));
        LocalTarget(h.Engine(), site());
    }
    std::string site() const { return h.Root() + "/site"; }
    std::string file() const { return site() + "/guestbook/config.php"; }
    void Edit()
    {
        h.WaitIdle();
        h.OpenEditor(0);
        h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
        h.ExpectStates({"unsaved"});
    }
    void ExpectCloseQuestion(dialogs::Answer answer)
    {
        h.Do("expect the close question",
             [this, answer] { h.Presenter().Expect("Apply changes before exiting?", answer); });
        h.Press("Close", [](CConfigurator& t) { return t.GetCloseButton(); });
    }
    ToolHarness h;
};

TEST(ConfiguratorWalk, CloseWithUnsavedChangesCancelThenYes)
{
    OneFileLocal t;
    t.Edit();
    t.ExpectCloseQuestion(dialogs::Answer::Cancel);
    t.h.Pause(std::chrono::milliseconds(300));
    t.h.Do("still open, still unsaved", [&t] {
        EXPECT_FALSE(t.h.Tool()->IsEnding());
        EXPECT_EQ(t.h.Tool()->GetRowState(0), "unsaved");
        EXPECT_EQ(ReadBytes(t.file()), kShipped);
    });
    // Yes saves and ends once the save is done, without another question.
    t.ExpectCloseQuestion(dialogs::Answer::Yes);
    EXPECT_EQ(t.h.Run(), wxID_OK);
    EXPECT_EQ(ReadBytes(t.file()), NewConfig());
    EXPECT_TRUE(StoredConfigured(t.h.Engine(), t.h.Package()));
}

TEST(ConfiguratorWalk, CloseWithUnsavedChangesNo)
{
    OneFileLocal t;
    t.Edit();
    t.ExpectCloseQuestion(dialogs::Answer::No);
    EXPECT_EQ(t.h.Run(), wxID_OK);
    // The edit is dropped; the file is still as shipped, so nothing is recorded.
    EXPECT_EQ(ReadBytes(t.file()), kShipped);
    EXPECT_FALSE(t.h.Engine().GetStepFlag(CInstaller::kStepConfigured));
    EXPECT_FALSE(StoredConfigured(t.h.Engine(), t.h.Package()));
}

TEST(ConfiguratorWalk, CloseWithNoAfterAnEarlierApplyRecordsTheFilesAsSaved)
{
    OneFileLocal t;
    t.Edit();
    t.h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    t.h.WaitIdle();
    t.h.ExpectStates({"configured"});
    // A second edit, dropped at Close: the file on the target is still the applied one.
    t.h.OpenEditor(0);
    t.h.InEditor("another title", [](wxTextCtrl& text) { text.AppendText("// not kept\n"); }, true);
    t.h.ExpectStates({"unsaved"});
    t.ExpectCloseQuestion(dialogs::Answer::No);
    EXPECT_EQ(t.h.Run(), wxID_OK);
    EXPECT_EQ(ReadBytes(t.file()), NewConfig());
    EXPECT_TRUE(t.h.Engine().GetStepFlag(CInstaller::kStepConfigured));
    EXPECT_TRUE(StoredConfigured(t.h.Engine(), t.h.Package()));
}

// A presenter that hands each box to a function.
class CallbackPresenter : public dialogs::Presenter {
public:
    explicit CallbackPresenter(std::function<dialogs::Answer(const dialogs::Box&)> answer)
        : answer(std::move(answer))
    {
    }
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        boxes.push_back(box.text.utf8_string());
        return answer(box);
    }
    std::function<dialogs::Answer(const dialogs::Box&)> answer;
    std::vector<std::string> boxes;
};

TEST(ConfiguratorWalk, FailuresAskRetry)
{
    OneFileLocal t;
    fs::remove(t.file());
    // A file that cannot be read, and No: the tool ends as cancelled.
    CallbackPresenter refuse([](const dialogs::Box&) { return dialogs::Answer::No; });
    dialogs::SetPresenter(&refuse);
    EXPECT_EQ(t.h.Run(), wxID_CANCEL);
    ASSERT_EQ(refuse.boxes.size(), 1u);
    EXPECT_NE(refuse.boxes[0].find("Configuration file not found at:\n" + t.file()), std::string::npos);
    EXPECT_NE(refuse.boxes[0].find("\n\nRetry?"), std::string::npos);

    // Yes, once the file is back: the retrieval runs again and succeeds.
    CallbackPresenter retry([&t](const dialogs::Box& box) {
        if (box.text.utf8_string().find("Configuration file not found") == std::string::npos)
            return dialogs::Answer::No;
        rig::WriteFile(t.file(), kShipped);
        return dialogs::Answer::Yes;
    });
    dialogs::SetPresenter(&retry);
    t.Edit();
    // A save that fails, and No: back to idle with the edit kept, so Apply can be tried again.
    t.h.Do("the file turned into a folder", [&t] {
        fs::remove(t.file());
        fs::create_directories(t.file());
    });
    t.h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    t.h.WaitUntil("the save's box", [&retry] { return retry.boxes.size() == 2; });
    t.h.WaitIdle();
    t.h.ExpectStates({"unsaved"});
    t.h.Do("the save's failure was asked about", [&t, &retry] {
        EXPECT_NE(retry.boxes[1].find("Unable to open configuration file for writing at:\n" + t.file()),
                  std::string::npos)
            << retry.boxes[1];
        fs::remove(t.file());
        rig::WriteFile(t.file(), kShipped);
    });
    t.h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    t.h.WaitIdle();
    t.h.ExpectStates({"configured"});
    t.h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
    EXPECT_EQ(t.h.Run(), wxID_OK);
    dialogs::SetPresenter(&t.h.Presenter());
    EXPECT_EQ(retry.boxes.size(), 2u);
    EXPECT_EQ(ReadBytes(t.file()), NewConfig());
    EXPECT_TRUE(StoredConfigured(t.h.Engine(), t.h.Package()));
}

TEST(ConfiguratorWalk, EscapeWhenIdleCancelsAndRecordsNothing)
{
    OneFileLocal t;
    // Configured on the target already: an end other than a cancel would record it.
    ASSERT_TRUE(rig::WriteFile(t.file(), NewConfig()));
    t.h.WaitIdle();
    t.h.ExpectStates({"configured"});
    t.h.Do("Escape", [&t] {
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        t.h.Tool()->ProcessWindowEvent(escape);
    });
    EXPECT_EQ(t.h.Run(), wxID_CANCEL);
    EXPECT_FALSE(t.h.Engine().GetStepFlag(CInstaller::kStepConfigured));
    EXPECT_FALSE(StoredConfigured(t.h.Engine(), t.h.Package()));
}

// The post-install script that belongs to saving: non-interactive, requested by the save from
// the web server (php -S over the site) with its answer shown; when it cannot be reached, the
// "Retry?" question, and No goes back to idle with the file saved. Interactive, opened in the
// browser once the save is done.
TEST(ConfiguratorWalk, SavingRunsThePostInstallScriptThatBelongsToIt)
{
    ::setenv("TWK_EXPECT_HTTP_PASSWORD", kWebPassword, 1);
    const std::string manifest =
        wiztest::SampleManifest() + "post-install-script twk-post-install.php\npost-install-after-config yes\n";
    {
        ToolHarness h(manifest);
        const std::string site = h.Root() + "/site";
        fs::create_directories(site + "/guestbook");
        ASSERT_TRUE(rig::WriteFile(site + "/guestbook/config.php", kShipped));
        ASSERT_TRUE(rig::WriteFile(site + "/guestbook/twk-post-install.php",
                                   ReadBytes(std::string(TW_SOURCE_DIR) + "/tests/php/twk-post-install.php")));
        rig::PhpServer php(site);
        ASSERT_TRUE(php.Running());
        LocalTarget(h.Engine(), site);
        h.Engine().SetHTTPURL(FromUtf8(php.Url()));

        h.WaitIdle();
        h.OpenEditor(0);
        h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
        h.Do("expect the script's answer",
             [&h] { h.Presenter().Expect("DONE user=webuser login=ok", dialogs::Answer::Ok); });
        h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
        h.WaitIdle();
        h.ExpectStates({"configured"});
        h.Do("the web server goes away; another edit", [&php] { php.Stop(); });
        h.OpenEditor(0);
        h.InEditor("another title", [](wxTextCtrl& text) { text.AppendText("// again\n"); }, true);
        h.Do("expect the script's failure",
             [&h] { h.Presenter().Expect("Unable to execute post-install script:", dialogs::Answer::No); });
        h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
        h.WaitUntil("the question answered", [&h] { return h.Presenter().Pending() == 0; });
        h.WaitIdle();
        // The file itself was saved before the script ran.
        h.ExpectStates({"configured"});
        h.Do("saved", [site] { EXPECT_EQ(ReadBytes(site + "/guestbook/config.php"), NewConfig() + "// again\n"); });
        h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
        EXPECT_EQ(h.Run(), wxID_OK);
        EXPECT_TRUE(h.Opened().empty());
    }
    {
        ToolHarness h(manifest + "post-install-interactive yes\n");
        const std::string site = h.Root() + "/site";
        fs::create_directories(site + "/guestbook");
        ASSERT_TRUE(rig::WriteFile(site + "/guestbook/config.php", kShipped));
        LocalTarget(h.Engine(), site);
        h.WaitIdle();
        h.OpenEditor(0);
        h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
        h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
        h.WaitIdle();
        h.Do("the script opened once the save was done", [&h] {
            ASSERT_EQ(h.Opened().size(), 1u);
            EXPECT_EQ(h.Opened()[0].rfind("http://127.0.0.1:8099/guestbook/twk-post-install.php", 0), 0u)
                << h.Opened()[0];
            EXPECT_EQ(h.Opened()[0].find(kWebPassword), std::string::npos);
        });
        h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
        EXPECT_EQ(h.Run(), wxID_OK);
    }
    ::unsetenv("TWK_EXPECT_HTTP_PASSWORD");
}

// Unattended, the editor is a line of the dialog log: the file's name, never its text (a
// configuration file may hold passwords); the edited text comes from the environment.
TEST(ConfiguratorWalk, EditorInTheDialogLogNeverWritesTheText)
{
    const std::string logPath = wiztest::DisplayEnvironment::Home() + "/editor-dialogs.jsonl";
    testenv::ScopedEnv log("INSTALLER_DIALOG_LOG", logPath.c_str());
    testenv::ScopedEnv answers("INSTALLER_DIALOG_ANSWERS", "ok,cancel");
    testenv::ScopedEnv text("INSTALLER_FORM_EDITOR_TEXT", "db_password=new-one\n");
    dialogs::ResetAnswers();
    wxString edit = "db_password=old-secret\n";
    EXPECT_TRUE(AskEdit("config.php", edit));
    EXPECT_EQ(edit, "db_password=new-one\n");
    wxString kept = "db_password=old-secret\n";
    EXPECT_FALSE(AskEdit("config.php", kept));
    EXPECT_EQ(kept, "db_password=old-secret\n");
    const std::string lines = ReadBytes(logPath);
    EXPECT_NE(lines.find("\"form\":\"editor\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"name\":\"config.php\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"text\":\"***\""), std::string::npos) << lines;
    EXPECT_EQ(lines.find("secret"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("new-one"), std::string::npos) << lines;
    dialogs::ResetAnswers();
}

// The installed target on the scripted FTP server, which holds the first upload (of a file
// whose name contains held, any when empty): it takes the data but holds its answer back until
// the gate exists.
rig::FakeFtpOptions HeldSaveServer(const std::string& gate, const std::string& held)
{
    rig::FakeFtpOptions options;
    options.folders = {"/home/web/guestbook"};
    options.files = {{"/home/web/guestbook/config.php", kShipped}};
    options.rules.push_back(rig::FakeRule("STOR", "HOLD " + gate, held, 0, 1));
    return options;
}

void FakeTarget(CInstaller& engine, const rig::FakeFtp& fake)
{
    engine.SetRemoteInstall(true);
    engine.SetFTPAccount("127.0.0.1", "", "u", "p");
    engine.SetFTPPort(fake.Port());
    engine.SetPackageFolder("guestbook");
}

// Ended while its save still runs (nothing the user can do, since Close, Escape and the close
// box are off then, but the program may): the tool stops listening at once, and goes only once
// the save has ended, so its report reaches nobody.
TEST(ConfiguratorWalk, AnEndDuringASaveWaitsForTheTask)
{
    rig::TempFolder temp;
    const std::string gate = temp / "gate";
    rig::FakeFtp fake(HeldSaveServer(gate, ""));
    ASSERT_TRUE(fake.Running());
    ToolHarness h(wiztest::SampleManifest());
    FakeTarget(h.Engine(), fake);

    std::thread release;
    h.WaitIdle();
    h.OpenEditor(0);
    h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
    h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    h.WaitUntil("the upload held", [&fake] {
        return fake.FileContents("/home/web/guestbook/config.php") == NewConfig();
    });
    h.Do("end the tool while the save runs", [&h, &release, gate] {
        CConfigurator* tool = h.Tool();
        ASSERT_TRUE(tool->IsBusy());
        ASSERT_EQ(h.Engine().GetTaskCount(), 1u);
        tool->EndModal(wxID_CANCEL);
        EXPECT_TRUE(tool->IsEnding());
        EXPECT_NE(h.Engine().GetListener(), static_cast<CTaskListener*>(tool));
        release = std::thread([gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            rig::WriteFile(gate, "");
        });
    });
    EXPECT_EQ(h.Run(), wxID_CANCEL);
    // The tool went only after the task had ended.
    EXPECT_EQ(h.Engine().GetTaskCount(), 0u);
    if (release.joinable())
        release.join();
    EXPECT_FALSE(StoredConfigured(h.Engine(), h.Package()));
}

// A save that the server holds (its answer to the upload comes only once the gate exists) is
// still on its way when the user applies an edit: the tool's own save starts only after the
// held one has gone, even when that takes longer than the tool's bound.
TEST(ConfiguratorWalk, TheNextTaskStartsOnlyOnceTheEarlierHasGone)
{
    rig::TempFolder temp;
    const std::string gate = temp / "gate";
    rig::FakeFtp fake(HeldSaveServer(gate, "held.txt"));
    ASSERT_TRUE(fake.Running());
    ToolHarness h(wiztest::SampleManifest());
    FakeTarget(h.Engine(), fake);

    h.WaitIdle();
    h.OpenEditor(0);
    h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
    std::atomic<bool> heldGone{false};
    h.Do("a save that the server holds", [&h, &fake, &heldGone] {
        ASSERT_TRUE(h.Engine().StartTaskBody(TASK_NOTHING, [&fake, &heldGone](CInstallThread&) {
            CTransferClient client;
            const std::string data = "held";
            client.UploadData(fake.Url("guestbook/held.txt"), data.data(), data.size(), RetryPolicy::Once, HandleUse::Fresh);
            heldGone = true;
        }));
    });
    h.WaitUntil("the upload held", [&fake] { return fake.Count("STOR") == 1; });
    h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    h.Pause(CConfigurator::kTaskEndWait + std::chrono::seconds(2));
    h.Do("past the bound, the save still waits", [&h, &fake, &gate, &heldGone] {
        EXPECT_TRUE(h.Tool()->IsBusy());
        EXPECT_FALSE(heldGone.load());
        EXPECT_EQ(fake.Count("STOR"), 1);
        EXPECT_EQ(fake.FileContents("/home/web/guestbook/config.php"), kShipped);
        ASSERT_TRUE(rig::WriteFile(gate, ""));
    });
    h.WaitIdle();
    h.ExpectStates({"configured"});
    h.Do("the save came after the held one", [&fake, &heldGone] {
        EXPECT_TRUE(heldGone.load());
        const std::vector<rig::FakeCommand> stores = fake.Commands("STOR");
        ASSERT_EQ(stores.size(), 2u);
        EXPECT_NE(stores[0].argument.find("held.txt"), std::string::npos);
        EXPECT_NE(stores[1].argument.find("config.php"), std::string::npos);
        EXPECT_EQ(fake.FileContents("/home/web/guestbook/config.php"), NewConfig());
    });
    h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
    EXPECT_EQ(h.Run({}, std::chrono::seconds(90)), wxID_OK);
    EXPECT_EQ(h.Engine().GetTaskCount(), 0u);
}

// A server that refuses "SITE chmod" in both forms: the file is saved, and its row says that
// its listed mode was not set, while the save's box asks "Retry?" and after No; the next save
// tries the mode again.
TEST(ConfiguratorWalk, AModeTheServerRefusesIsShownInTheFilesRow)
{
    rig::FakeFtpOptions options;
    options.folders = {"/home/web/guestbook"};
    options.files = {{"/home/web/guestbook/config.php", kShipped}};
    // Both forms of the first save's mode change are refused; later ones are taken.
    options.rules = {rig::FakeRule("SITE", "550 SITE CHMOD command failed.", "", 0, 2)};
    rig::FakeFtp fake(options);
    ASSERT_TRUE(fake.Running());
    ToolHarness h(wiztest::SampleManifest());
    FakeTarget(h.Engine(), fake);
    h.Package().configPermissions = {"666"};
    CTransferClient::ForgetChmodQuoting();

    std::vector<std::string> rowsDuringBox;
    CallbackPresenter refuse([&h, &rowsDuringBox](const dialogs::Box&) {
        rowsDuringBox.push_back(h.Tool()->GetRowState(0).utf8_string());
        return dialogs::Answer::No;
    });
    h.WaitIdle();
    h.ExpectStates({"unconfigured"});
    h.OpenEditor(0);
    h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
    h.Do("answer the save's box", [&refuse] { dialogs::SetPresenter(&refuse); });
    h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    h.WaitUntil("the save's box", [&refuse] { return refuse.boxes.size() == 1; });
    h.WaitIdle();
    h.ExpectStates({"configured (mode 666 not set)"});
    h.Do("saved, both forms refused, nothing cut", [&h, &fake, &refuse, &rowsDuringBox] {
        EXPECT_EQ(fake.FileContents("/home/web/guestbook/config.php"), NewConfig());
        EXPECT_EQ(fake.Count("SITE"), 2);
        EXPECT_EQ(rowsDuringBox, std::vector<std::string>{"saved (mode 666 not set)"});
        EXPECT_NE(refuse.boxes[0].find("refused to set its mode to 666:\n550 SITE CHMOD command failed."),
                  std::string::npos)
            << refuse.boxes[0];
        EXPECT_NE(refuse.boxes[0].find("\n\nRetry?"), std::string::npos);
        ExpectNothingCutOff(*h.Tool());
        wxListCtrl* list = h.Tool()->GetList();
        EXPECT_GE(list->GetColumnWidth(1), list->GetTextExtent(h.Tool()->GetRowState(0)).x);
        EXPECT_LE(list->GetColumnWidth(0) + list->GetColumnWidth(1), list->GetClientSize().x);
    });
    h.Screenshot(kShots + "/mode-refused-tool.png");
    // The next save tries the mode again; the server takes it now, and the row is clear.
    h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    h.WaitIdle();
    h.ExpectStates({"configured"});
    h.Do("the mode set", [&fake] { EXPECT_GT(fake.Count("SITE"), 2); });
    h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
    EXPECT_EQ(h.Run(), wxID_OK);
    dialogs::SetPresenter(&h.Presenter());
    EXPECT_EQ(refuse.boxes.size(), 1u);
    EXPECT_TRUE(StoredConfigured(h.Engine(), h.Package()));
    CTransferClient::ForgetChmodQuoting();
}

// In the open login dialog: the FTP password mode with the user read-only; types the password.
void AnswerPassword(ToolHarness& h, const rig::PureFtpd& ftp, const std::string& shot = "")
{
    h.WaitUntil("the login dialog", [] { return wiztest::OpenModal<CHTTPAuthDlg>() != nullptr; });
    if (!shot.empty())
        h.Screenshot(shot);
    h.Do("type the FTP password", [&ftp] {
        CHTTPAuthDlg* login = wiztest::OpenModal<CHTTPAuthDlg>();
        EXPECT_TRUE(login->IsFTPMode());
        EXPECT_EQ(login->GetUserField()->GetValue(), FromUtf8(ftp.User()));
        EXPECT_FALSE(login->GetUserField()->IsEditable());
        EXPECT_TRUE(login->GetPasswordField()->GetValue().empty());
        login->GetPasswordField()->SetValue(FromUtf8(ftp.Password()));
        wiztest::Click(login->FindWindow(CHTTPAuthDlg::kOkId));
    });
    h.WaitUntil("the login dialog closed", [] { return wiztest::OpenModal<CHTTPAuthDlg>() == nullptr; });
}

TEST(ConfiguratorWalk, RefusedFTPLoginAsksForThePassword)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("guestbook"));
    ASSERT_TRUE(ftp.PutFile("guestbook/config.php", kShipped));
    ToolHarness h(wiztest::SampleManifest());
    // The password is not stored between runs: the tool starts with a wrong one.
    RemoteTarget(h.Engine(), ftp, "not-the-password");

    AnswerPassword(h, ftp, kShots + "/remote-password.png");
    h.WaitIdle();
    h.ExpectStates({"unconfigured"});
    h.Screenshot(kShots + "/remote-after-login.png");
    h.Do("the password goes wrong again", [&h, &ftp] {
        h.Engine().SetFTPAccount("127.0.0.1", "", FromUtf8(ftp.User()), "wrong-again");
    });
    h.OpenEditor(0);
    h.InEditor("a new title", [](wxTextCtrl& text) { text.SetValue(FromUtf8(NewConfig())); }, true);
    h.Press("Apply", [](CConfigurator& c) { return c.GetApplyButton(); });
    AnswerPassword(h, ftp);
    h.WaitIdle();
    h.ExpectStates({"configured"});
    h.Do("saved by the retry", [&ftp] { EXPECT_EQ(ReadBytes(ftp.HomePath("guestbook/config.php")), NewConfig()); });
    h.Press("Close", [](CConfigurator& c) { return c.GetCloseButton(); });
    EXPECT_EQ(h.Run(), wxID_OK);
    EXPECT_EQ(h.Engine().GetFTPPassword(), FromUtf8(ftp.Password()));
    EXPECT_TRUE(StoredConfigured(h.Engine(), h.Package()));
    EXPECT_EQ(ReadBytes(CProductSettings::GetFilePath().utf8_string()).find(ftp.Password()), std::string::npos);
}

// The start-up's hand-over: a local install of the sample through the wizard, Finish on the
// done page, and the tool over what was installed.
TEST(ConfiguratorWalk, FinishRunsTheToolAfterTheWizard)
{
    wiztest::WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "launch-page index.php\n", ""));
    h.UseConfigurationTool();
    const std::string site = h.DriverFolder() + "../site";
    h.WalkToLocalFolderPage();
    h.Do("the site folder", [&h, site] {
        fs::create_directories(site);
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(wizard::PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
    });
    h.Next();
    h.WaitForPage(wizard::PageId::Review);
    h.Next();  // Install
    h.WaitForPage(wizard::PageId::Done);
    h.Next();  // Finish
    h.WaitUntil("the tool idle", [] {
        CConfigurator* tool = wiztest::OpenModal<CConfigurator>();
        return tool && !tool->IsBusy();
    });
    h.Do("the installed file, and Close", [] {
        CConfigurator* tool = wiztest::OpenModal<CConfigurator>();
        EXPECT_EQ(tool->GetRowState(0), "unconfigured");
        // No launch page: Launch stays off.
        EXPECT_FALSE(tool->GetLaunchButton()->IsEnabled());
        tool->CallAfter([tool] { wiztest::Click(tool->GetCloseButton()); });
    });
    // The wizard's watchdog does not reach the tool: one of its own.
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        ADD_FAILURE() << "watchdog: the tool did not end";
        if (CConfigurator* tool = wiztest::OpenModal<CConfigurator>())
            tool->EndModal(wxID_CANCEL);
    });
    watchdog.StartOnce(90000);
    EXPECT_TRUE(h.Run(std::chrono::seconds(80)));
    watchdog.Stop();
    EXPECT_TRUE(h.ConfigurationToolAsked());
    EXPECT_EQ(wiztest::OpenModal<CConfigurator>(), nullptr);
}

}  // namespace
