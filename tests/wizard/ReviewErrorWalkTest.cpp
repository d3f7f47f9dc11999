// The review page and the error dialog in the real wizard through the harness: the summary of a
// local and of a remote install as the engine holds them (the password as "*" only, no login in
// the address), Next reading "Install" there and "&Next >" again after Back, the summary rebuilt
// on the next visit; the error dialog with and without the offer and with and without retry,
// its answers reaching a waiting task, View Log, and Escape and the close box as Cancel keeping
// the check box's state.
#include "tests/wizard/WizardHarness.h"

#include "dialogs/ContactDetailsDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/ErrorDlgRules.h"
#include "dialogs/TaskEvents.h"
#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "panels/Wizard_Panel_Review.h"
#include "platform/FormSeam.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Review.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "tests/rig/Rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using wizard::PageId;
using wiztest::Click;
using wiztest::Replaced;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";
const std::string kQuestion =
    "\n\nWould you like to send a log of this setup procedure\nto the provider of this installer in order to report "
    "this event?\n";

std::string Summary(WizardHarness& h)
{
    auto* page = static_cast<WizardPage_Review*>(h.Wizard().PageFor(PageId::Review));
    return page->GetPanel()->summary->GetValue().utf8_string();
}

std::string NextLabel(WizardHarness& h) { return h.Wizard().GetNextButton()->GetLabel().utf8_string(); }

TEST(ReviewWalk, LocalSummaryInstallLabelAndBack)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    std::filesystem::create_directories(site);
    rig::PhpServer php(site);
    ASSERT_TRUE(php.Running());
    h.WalkToWebServerPage(site);
    h.Do("the web server's address", [&h, &php] {
        auto* page = static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP));
        page->GetPanel()->addressField->SetValue(php.Url());
    });
    h.Next();  // tested and probed; the page moves on by itself
    h.WaitForPage(PageId::Review);
    h.Do("local summary, Install, focus on Install", [&h] {
        CInstaller& e = h.Engine();
        ASSERT_FALSE(e.IsRemoteInstall());
        std::string expected = "Installation type:\n\tLocal install\n\nDestination Location:\n\t" +
                               e.GetLocalFolder().utf8_string() + "guestbook\n\n";
        const std::string text = Summary(h);
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_EQ(text.find("FTP"), std::string::npos);
        EXPECT_EQ(text.find("HTTP Settings:\n") != std::string::npos, e.IsHTTPEnabled());
        EXPECT_EQ(NextLabel(h), "Install");
    });
    h.ExpectFocus("Install", [&h] { return h.Wizard().GetNextButton(); });
    h.Screenshot(std::string(kShots) + "/review-local.png");
    h.Back();
    h.WaitForPage(PageId::HTTP);
    h.Do("the ordinary label again", [&h] { EXPECT_EQ(NextLabel(h), "&Next >"); });
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
    h.Do("rebuilt without the web server", [&h] {
        const std::string text = Summary(h);
        EXPECT_EQ(text.find("HTTP Settings"), std::string::npos) << text;
        EXPECT_EQ(text.find("Server PHP Attributes"), std::string::npos) << text;
        EXPECT_EQ(NextLabel(h), "Install");
    });
    // Install: the small package is unpacked at once and the done page follows.
    h.Next();
    h.WaitForPage(PageId::Done);
    h.Do("the done page has the library's label", [&h] { EXPECT_EQ(NextLabel(h), "&Finish"); });
    h.Next();
    EXPECT_TRUE(h.Run());
}

TEST(ReviewWalk, RemoteSummaryHidesThePasswordAndTheLogin)
{
    WizardHarness h(Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"));
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    // The account page goes on once the account passed its check; the summary's account is
    // set below.
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    h.TypeFTPAccount("127.0.0.1", ftp.Port(), ftp.User(), ftp.Password());
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.Do("the account and what the probe found, as the earlier pages leave them", [&h] {
        CInstaller& e = h.Engine();
        e.SetFTPAccount("ftp.example.org", "/htdocs/", "shopkeeper", "pa55word");
        e.SetFTPPort(2121);
        e.SetHTTPEnabled(true);
        e.SetHTTPURL("http://webuser:w3bpass@www.example.org/guestbook/");
        // As typed on this page and tested there.
        static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))
            ->GetPanel()
            ->addressField->SetValue(e.GetHTTPURL());
        e.SetCheckFlag(CInstaller::kCheckWebServerTested, true);
        ServerCaps caps = e.GetServerCaps();
        caps.chmodWorks = true;
        ServerCaps::SetText(caps.serverSoftware, "Apache/2.4.57");
        ServerCaps::SetText(caps.extensionDir, "/usr/lib/php/20220829");
        caps.phpMajor = 8;
        caps.phpMinor = 2;
        caps.phpRelease = 7;
        caps.loadersPresent = true;
        caps.loaderMajor = 13;
        caps.loaderMinor = 4;
        e.SetServerCaps(caps);
    });
    h.Next();
    h.WaitForPage(PageId::Review);
    h.Do("remote summary", [&h] {
        const std::string text = Summary(h);
        const std::string folder = h.Engine().GetFTPFolder().utf8_string();
        EXPECT_EQ(text, "Installation type:\n\tRemote install\n\n"
                        "FTP settings:\n\tHost:\tftp.example.org:2121\n\tUser:\tshopkeeper\n"
                        "\tPassword:\t********\n\tDirectory:\t" +
                            folder + "guestbook\n\n"
                                     "FTP Server Attributes:\n\tSet Permissions:\tyes\n\n"
                                     "HTTP Settings:\n\tDirectory URL:\thttp://www.example.org/guestbook/\n\n"
                                     "Web Server Attributes:\n\tServer Software:\tApache/2.4.57\n\n"
                                     "Server PHP Attributes:\n\tPHP Version:\t8.2.7\n"
                                     "\tExt Folder:\t/usr/lib/php/20220829\n"
                                     "\tVelmora Loaders\n\tInstalled:\t13.4\n\tRun-time Loading:\tyes\n");
        EXPECT_EQ(text.find("pa55word"), std::string::npos);
        EXPECT_EQ(text.find("w3bpass"), std::string::npos);
        EXPECT_EQ(text.find("webuser"), std::string::npos);
    });
    h.ExpectFocus("Install", [&h] { return h.Wizard().GetNextButton(); });
    h.Screenshot(std::string(kShots) + "/review-remote.png");
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

CErrorDlg* OpenErrorDialog() { return wiztest::OpenModal<CErrorDlg>(); }
CContactDetailsDlg* OpenContactDialog() { return wiztest::OpenModal<CContactDetailsDlg>(); }

CTaskMessageEvent Report(const wxString& text, bool offer, bool retry)
{
    CTaskMessageEvent event(TASKEVT_MESSAGE, 0, 7, text);
    event.offerReport = offer;
    event.allowRetry = retry;
    return event;
}

struct Shown {
    std::optional<bool> result;
};

// Opens the error dialog from the window thread's queue, as the progress page would; the steps
// that follow find it on the screen.
void ShowErrorLater(WizardHarness& h, std::shared_ptr<Shown> shown, CTaskMessageEvent event)
{
    h.Do("show the error", [&h, shown, event] {
        shown->result.reset();
        h.Wizard().CallAfter([&h, shown, event] { shown->result = h.Wizard().ShowError(event); });
    });
    h.WaitUntil("the error dialog", [] { return OpenErrorDialog() != nullptr; });
}

TEST(ErrorDialogWalk, OfferOnceRetryAndCancelReachTheTask)
{
    errordlg::ResetReportOffered();
    WizardHarness h(wiztest::SampleManifest());
    auto answers = std::make_shared<std::vector<int>>();
    auto answersLock = std::make_shared<std::mutex>();
    auto shown = std::make_shared<Shown>();
    h.WaitForPage(PageId::Intro);
    h.Do("a task waiting for two answers", [&h, answers, answersLock] {
        ASSERT_TRUE(h.Engine().StartTaskBody(4, [answers, answersLock](CInstallThread& task) {
            for (int i = 0; i < 2; ++i) {
                const int answer = task.WaitAnswer();
                std::lock_guard<std::mutex> guard(*answersLock);
                answers->push_back(answer);
            }
        }));
    });
    auto answerCount = [answers, answersLock] {
        std::lock_guard<std::mutex> guard(*answersLock);
        return answers->size();
    };

    // The first report that offers one: the question, the ticked box, View Log, Retry and Cancel.
    ShowErrorLater(h, shown, Report("The loader could not be installed.", true, true));
    h.ExpectFocus("Retry", [] { return OpenErrorDialog()->GetOkButton(); });
    h.Do("first dialog", [] {
        CErrorDlg* dlg = OpenErrorDialog();
        EXPECT_TRUE(dlg->GetIcon().IsOk());
        EXPECT_EQ(dlg->GetMessageLabel()->GetLabel().utf8_string(), "The loader could not be installed." + kQuestion);
        EXPECT_TRUE(dlg->GetSendLogBox()->IsShown());
        EXPECT_TRUE(dlg->GetSendLogBox()->GetValue());
        EXPECT_TRUE(dlg->GetViewLogButton()->IsShown());
        EXPECT_EQ(dlg->GetOkButton()->GetLabel(), "Retry");
        EXPECT_TRUE(dlg->GetCancelButton()->IsShown());
        EXPECT_EQ(dlg->GetId(), 10075);
        EXPECT_EQ(dlg->GetContext(), 7);
        const wxSize size = dlg->GetSize();
        const wxSize needed = dlg->GetSizer()->GetMinSize();
        EXPECT_GE(size.x, needed.x);
        EXPECT_GE(size.y, needed.y);
    });
    h.Screenshot(std::string(kShots) + "/error-dialog-offer.png");
    h.Do("View Log", [] { Click(OpenErrorDialog()->GetViewLogButton()); });
    h.Do("the log was opened and the dialog stays", [&h] {
        ASSERT_FALSE(h.Opened().empty());
        EXPECT_NE(h.Opened().back().find("run-log-"), std::string::npos) << h.Opened().back();
        EXPECT_NE(OpenErrorDialog(), nullptr);
    });
    h.Do("Retry", [] { Click(OpenErrorDialog()->GetOkButton()); });
    // The ticked box asks for the contact details of the report; without them nothing is sent.
    h.WaitUntil("the contact details dialog", [] { return OpenContactDialog() != nullptr; });
    h.Do("no contact details", [] { Click(OpenContactDialog()->FindWindow(CContactDetailsDlg::kCancelId)); });
    h.WaitUntil("ShowError returned", [shown] { return shown->result.has_value(); });
    h.WaitUntil("the task got an answer", [answerCount] { return answerCount() == 1; });
    h.Do("Retry answered 0 and returned false", [shown, answers] {
        EXPECT_FALSE(*shown->result);
        EXPECT_EQ(answers->at(0), 0);
    });

    // The second report that offers one in the same run: no offer.
    ShowErrorLater(h, shown, Report("The script failed.", true, true));
    h.Do("second dialog", [] {
        CErrorDlg* dlg = OpenErrorDialog();
        EXPECT_EQ(dlg->GetMessageLabel()->GetLabel().utf8_string(), "The script failed.\n");
        EXPECT_FALSE(dlg->GetSendLogBox()->IsShown());
        EXPECT_FALSE(dlg->GetViewLogButton()->IsShown());
        EXPECT_EQ(dlg->GetOkButton()->GetLabel(), "Retry");
    });
    h.Do("Cancel", [] { Click(OpenErrorDialog()->GetCancelButton()); });
    h.WaitUntil("ShowError returned", [shown] { return shown->result.has_value(); });
    h.WaitUntil("the task got its second answer", [answerCount] { return answerCount() == 2; });
    h.Do("Cancel answered 2 and returned true", [shown, answers] {
        EXPECT_TRUE(*shown->result);
        EXPECT_EQ(answers->at(1), 2);
    });

    // Without retry: OK only, true, no answer.
    ShowErrorLater(h, shown, Report("Nothing to retry.", false, false));
    h.Do("OK-only dialog", [] {
        CErrorDlg* dlg = OpenErrorDialog();
        EXPECT_EQ(dlg->GetOkButton()->GetLabel(), "OK");
        EXPECT_FALSE(dlg->GetCancelButton()->IsShown());
        EXPECT_FALSE(dlg->GetSendLogBox()->IsShown());
    });
    h.Screenshot(std::string(kShots) + "/error-dialog-ok.png");
    h.Do("the close box", [] { OpenErrorDialog()->Close(); });
    h.WaitUntil("ShowError returned", [shown] { return shown->result.has_value(); });
    h.Do("true", [shown] { EXPECT_TRUE(*shown->result); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(answers->size(), 2u);
    errordlg::ResetReportOffered();
}

// Ends the open dialog as a test case says, and checks the answer and the check box's state.
TEST(ErrorDialogWalk, EscapeAndCloseBoxAreCancelAndKeepTheCheckBox)
{
    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    struct Case {
        std::string what;
        bool untick;
        std::function<void(CErrorDlg*)> end;
        dialogs::Answer answer;
        std::string sendLog;
    };
    auto escape = [](CErrorDlg* dlg) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(dlg);
        dlg->GetEventHandler()->ProcessEvent(key);
    };
    const std::vector<Case> cases = {
        {"Escape, unticked", true, escape, dialogs::Answer::Cancel, "no"},
        {"Escape, ticked", false, escape, dialogs::Answer::Cancel, "yes"},
        {"close box, ticked", false, [](CErrorDlg* dlg) { dlg->Close(); }, dialogs::Answer::Cancel, "yes"},
        {"close box, unticked", true, [](CErrorDlg* dlg) { dlg->Close(); }, dialogs::Answer::Cancel, "no"},
        {"Retry, unticked", true, [](CErrorDlg* dlg) { Click(dlg->GetOkButton()); }, dialogs::Answer::Ok, "no"},
        {"Cancel, ticked", false, [](CErrorDlg* dlg) { Click(dlg->GetCancelButton()); }, dialogs::Answer::Cancel,
         "yes"},
    };
    for (const Case& c : cases) {
        auto form = std::make_shared<dialogs::Form>();
        auto answer = std::make_shared<std::optional<dialogs::Answer>>();
        h.Do("open: " + c.what, [&h, form, answer] {
            form->kind = "error";
            form->caption = "Sample Guestbook Setup";
            form->Field("message").value = "Something failed.\n";
            form->Field("offer").value = "yes";
            form->Field("retry").value = "yes";
            h.Wizard().CallAfter([form, answer] { *answer = dialogs::AskForm(*form); });
        });
        h.WaitUntil("the error dialog", [] { return OpenErrorDialog() != nullptr; });
        h.Do(c.what, [c] {
            CErrorDlg* dlg = OpenErrorDialog();
            if (c.untick)
                dlg->GetSendLogBox()->SetValue(false);
            c.end(dlg);
        });
        h.WaitUntil("answered", [answer] { return answer->has_value(); });
        h.Do("check: " + c.what, [c, form, answer] {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(**answer, c.answer);
            EXPECT_EQ(form->Value("send-log").utf8_string(), c.sendLog);
        });
    }
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
