// The error report in the real wizard through the harness: the error dialog's send-log choice
// leads to the contact details (answered through the form seam) and the report posted to the
// endpoints in order until one takes it, as PHP stand-ins of the endpoint record it; the box
// after it, the log folder opened when no endpoint took it, nothing at all when the contact
// details are cancelled; the window thread dispatching while a post is held by the endpoint;
// and the contact details dialog itself under the display, typed into and sent.
#include "tests/wizard/WizardHarness.h"

#include "dialogs/ContactDetailsDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/ErrorDlgRules.h"
#include "dialogs/TaskEvents.h"
#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "engine/ServiceHosts.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/rig/Rig.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

using wizard::PageId;
using wiztest::Click;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";
const char* const kMessage = "The upload stopped: the disk is full.\n";
const char* const kSupport = "help@example.test";

// A report endpoint: the stand-in mailer, and a held one that takes the report only once the
// test lets it go (go.txt beside it), saying so when it has it (started.txt).
class Mailer {
public:
    Mailer()
    {
        EXPECT_TRUE(rig::WriteFile(site / "mailer.php",
                                   rig::ReadFile(std::string(TW_SOURCE_DIR) + "/tests/php/mailer.php")));
        EXPECT_TRUE(rig::WriteFile(site / "held.php",
                                   "<?php\n"
                                   "file_put_contents(__DIR__ . '/started.txt', '1');\n"
                                   "for ($i = 0; $i < 1500 && !file_exists(__DIR__ . '/go.txt'); $i++) {\n"
                                   "    usleep(20000);\n"
                                   "    clearstatcache();\n"
                                   "}\n"
                                   "include __DIR__ . '/mailer.php';\n"));
        php = std::make_unique<rig::PhpServer>(site.Path());
        EXPECT_TRUE(php->Running());
    }
    std::string Url(const std::string& path) const { return php->Url(path); }
    bool Received() const { return rig::PathExists(site / "received.txt"); }
    bool Started() const { return rig::PathExists(site / "started.txt"); }
    void Release() const { EXPECT_TRUE(rig::WriteFile(site / "go.txt", "1")); }

    // The parts of the last report, decoded.
    std::map<std::string, std::string> Parts() const
    {
        std::map<std::string, std::string> parts;
        std::istringstream lines(rig::ReadFile(site / "received.txt"));
        std::string line;
        std::getline(lines, line);  // the order of the parts
        while (std::getline(lines, line)) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos)
                continue;
            std::string bytes;
            for (size_t i = colon + 2; i + 1 < line.size(); i += 2)
                bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            parts[line.substr(0, colon)] = bytes;
        }
        return parts;
    }

private:
    rig::TempFolder site{"tw-report"};
    std::unique_ptr<rig::PhpServer> php;
};

CErrorDlg* OpenErrorDialog() { return wiztest::OpenModal<CErrorDlg>(); }
CContactDetailsDlg* OpenContactDialog() { return wiztest::OpenModal<CContactDetailsDlg>(); }

// Whether a shown window has a control whose label holds the text.
bool ShowsLabel(wxWindow* window, const wxString& text)
{
    if (!window->IsShown())
        return false;
    if (auto* control = dynamic_cast<wxControl*>(window); control && control->GetLabel().Contains(text))
        return true;
    for (wxWindow* child : window->GetChildren())
        if (ShowsLabel(child, text))
            return true;
    return false;
}

bool SendingShown()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (!dynamic_cast<CContactDetailsDlg*>(w) && ShowsLabel(w, "Sending the error report"))
            return true;
    return false;
}

// Padded as typed: the report carries them trimmed.
void AnswerContactDetails(dialogs::Answer answer, std::shared_ptr<int> asked)
{
    dialogs::SetFormShower("contact", [answer, asked](dialogs::Form& form) {
        ++*asked;
        EXPECT_EQ(form.caption, "Setup");
        form.Field("name").value = "  Ann Smith \t";
        form.Field("email").value = FromUtf8("\x01" "ann@example.test\n");
        form.Field("telephone").value = " \t ";
        return answer;
    });
}

// Shows a report with the offer from the window thread's queue, as the progress page would,
// and leaves the error dialog with send-log ticked.
void ReportAndSend(WizardHarness& h, std::shared_ptr<std::optional<bool>> shown, bool retry)
{
    h.Do("show the error", [&h, shown, retry] {
        CTaskMessageEvent event(TASKEVT_MESSAGE, 0, 7, kMessage);
        event.offerReport = true;
        event.allowRetry = retry;
        h.Wizard().CallAfter([&h, shown, event] { *shown = h.Wizard().ShowError(event); });
    });
    h.WaitUntil("the error dialog", [] { return OpenErrorDialog() != nullptr; });
    h.Do("OK with send-log ticked", [] {
        CErrorDlg* dlg = OpenErrorDialog();
        ASSERT_TRUE(dlg->GetSendLogBox()->IsShown());
        ASSERT_TRUE(dlg->GetSendLogBox()->GetValue());
        Click(dlg->GetOkButton());
    });
}

void ExpectTrimmedReport(const Mailer& mailer)
{
    ASSERT_TRUE(mailer.Received());
    const auto parts = mailer.Parts();
    EXPECT_EQ(parts.at("name"), "Ann Smith");
    EXPECT_EQ(parts.at("email"), "ann@example.test");
    EXPECT_EQ(parts.at("tel"), "");
    EXPECT_EQ(parts.at("msg"), kMessage);
    EXPECT_FALSE(parts.at("log").empty());  // the run log came along
}

TEST(ErrorReportWalk, EndpointsInOrderAndTheBoxAfter)
{
    struct Case {
        std::string what;
        bool firstThere;  // else a closed port, with a login in its address
        std::string firstAnswer, secondAnswer;
        dialogs::Answer contact;
        bool sent;
        bool firstTried, secondTried;
    };
    const std::vector<Case> cases = {
        {"first fails, second takes it", true, "fail", "ok", dialogs::Answer::Ok, true, true, true},
        {"first takes it", true, "ok", "ok", dialogs::Answer::Ok, true, true, false},
        {"first not there, second fails", false, "", "fail", dialogs::Answer::Ok, false, false, true},
        {"both answer a failure", true, "fail", "fail", dialogs::Answer::Ok, false, true, true},
        {"contact details cancelled", true, "ok", "ok", dialogs::Answer::Cancel, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errordlg::ResetReportOffered();
        Mailer first, second;
        const int closedPort = rig::FreePort();
        const std::string firstUrl =
            c.firstThere ? first.Url("mailer.php?answer=" + c.firstAnswer)
                         : "http://reporter:s3cret@127.0.0.1:" + std::to_string(closedPort) + "/mailer.php";
        const std::string secondUrl = second.Url("mailer.php?answer=" + c.secondAnswer);
        // Logged and shown as services are: without the login and the query.
        const std::string firstShown = ToUtf8(services::ServiceAddress(FromUtf8(firstUrl)));
        const std::string secondShown = ToUtf8(services::ServiceAddress(FromUtf8(secondUrl)));
        testenv::ScopedEnv urls("INSTALLER_REPORT_URLS", (firstUrl + "," + secondUrl).c_str());
        testenv::ScopedEnv support("INSTALLER_SUPPORT_EMAIL", kSupport);

        WizardHarness h(wiztest::SampleManifest());
        auto asked = std::make_shared<int>(0);
        auto shown = std::make_shared<std::optional<bool>>();
        h.WaitForPage(PageId::Intro);
        h.Do("script the contact details and the box", [&h, &c, asked, firstShown] {
            AnswerContactDetails(c.contact, asked);
            if (c.contact != dialogs::Answer::Ok)
                return;
            h.Presenter().Expect(c.sent ? "The report was sent successfully."
                                        : "There was a problem sending the error report to:\n" + firstShown,
                                 dialogs::Answer::Ok);
        });
        ReportAndSend(h, shown, false);
        h.WaitUntil("ShowError returned", [shown] { return shown->has_value(); });
        h.Do("what the endpoints saw and the user was shown", [&] {
            EXPECT_TRUE(**shown);
            EXPECT_EQ(*asked, 1);
            EXPECT_EQ(first.Received(), c.firstTried);
            EXPECT_EQ(second.Received(), c.secondTried);
            if (c.secondTried)
                ExpectTrimmedReport(second);
            else if (c.firstTried)
                ExpectTrimmedReport(first);

            wxString log;
            ASSERT_TRUE(h.Engine().GetRunLog()->ReadAll(&log));
            const std::string text = ToUtf8(log);
            const size_t firstAt = text.find("Error report to " + firstShown + ": ");
            const size_t secondAt = text.find("Error report to " + secondShown + ": ");
            if (c.contact != dialogs::Answer::Ok) {
                EXPECT_EQ(text.find("Error report to"), std::string::npos);
            } else {
                ASSERT_NE(firstAt, std::string::npos);  // the first is always tried first
                EXPECT_EQ(secondAt != std::string::npos, c.secondTried);
                if (secondAt != std::string::npos) {
                    EXPECT_LT(firstAt, secondAt);
                }
            }
            EXPECT_EQ(text.find("s3cret"), std::string::npos);

            const std::vector<std::string> boxes = h.Presenter().Seen();
            const std::string logFolder = ToUtf8(h.Engine().GetDriverFolder() + "../");
            const bool failed = c.contact == dialogs::Answer::Ok && !c.sent;
            ASSERT_EQ(boxes.size(), c.contact == dialogs::Answer::Ok ? 1u : 0u);
            if (failed) {
                // Every endpoint tried, and the log by its full path.
                wxFileName logFile(h.Engine().GetRunLog()->GetPath());
                logFile.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
                const std::string logPath = ToUtf8(logFile.GetFullPath());
                ASSERT_EQ(logPath.front(), '/');
                EXPECT_EQ(logPath.find("/../"), std::string::npos);
                EXPECT_EQ(boxes[0], "There was a problem sending the error report to:\n" + firstShown + "\n" +
                                        secondShown + "\n\nThe folder containing the log file '" + logPath +
                                        "'\nwill now be opened.\n\nPlease e-mail this file to " + kSupport + ".");
                EXPECT_EQ(boxes[0].find("s3cret"), std::string::npos);
                EXPECT_EQ(boxes[0].find("reporter"), std::string::npos);
                ASSERT_FALSE(h.Opened().empty());
                EXPECT_EQ(h.Opened().back(), logFolder);
            } else {
                EXPECT_TRUE(h.Opened().empty());
            }
        });
        h.EndWithCancel();
        EXPECT_FALSE(h.Run());
    }
    errordlg::ResetReportOffered();
}

// The first endpoint holds the report until a step of the harness, run from the window
// thread's timer, lets it go: the post can only end because the window thread dispatched
// while it was in flight. The task waiting for the retry answer gets it only after the report.
TEST(ErrorReportWalk, WindowThreadDispatchesWhileThePostIsInFlight)
{
    errordlg::ResetReportOffered();
    Mailer mailer;
    testenv::ScopedEnv urls("INSTALLER_REPORT_URLS",
                            (mailer.Url("held.php") + "," + mailer.Url("mailer.php?answer=fail")).c_str());
    WizardHarness h(wiztest::SampleManifest());
    auto asked = std::make_shared<int>(0);
    auto shown = std::make_shared<std::optional<bool>>();
    auto answer = std::make_shared<std::atomic<int>>(-1);
    h.WaitForPage(PageId::Intro);
    h.Do("a task waiting for its answer; the contact details answered", [&h, asked, answer] {
        ASSERT_TRUE(h.Engine().StartTaskBody(4, [answer](CInstallThread& task) { *answer = task.WaitAnswer(); }));
        AnswerContactDetails(dialogs::Answer::Ok, asked);
        h.Presenter().Expect("The report was sent successfully.", dialogs::Answer::Ok);
    });
    ReportAndSend(h, shown, true);
    h.WaitUntil("the endpoint holds the report", [&mailer] { return mailer.Started(); });
    h.Do("while the post is in flight", [&h, shown, answer] {
        EXPECT_FALSE(shown->has_value());
        EXPECT_EQ(answer->load(), -1);
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().IsEnabled());
        EXPECT_TRUE(h.Wizard().GetBusyCursor().IsBusy());
        EXPECT_TRUE(SendingShown());
    });
    h.Screenshot(std::string(kShots) + "/error-report-sending.png");
    h.Do("let the endpoint answer", [&mailer] { mailer.Release(); });
    h.WaitUntil("ShowError returned", [shown] { return shown->has_value(); });
    h.WaitUntil("the task got its answer", [answer] { return answer->load() != -1; });
    h.Do("sent, Retry reached the task, the wizard usable again", [&h, &mailer, shown, answer] {
        EXPECT_FALSE(**shown);  // Retry
        EXPECT_EQ(answer->load(), 0);
        ExpectTrimmedReport(mailer);
        EXPECT_TRUE(h.Wizard().IsEnabled());
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetBusyCursor().IsBusy());
        EXPECT_FALSE(SendingShown());
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
    errordlg::ResetReportOffered();
}

// The dialog itself behind the form seam: typed into, sent, and cancelled with Escape.
TEST(ContactDetailsDialog, TypedSentTrimmedAndEscapeCancels)
{
    WizardHarness h(wiztest::SampleManifest());
    auto form = std::make_shared<dialogs::Form>();
    auto answer = std::make_shared<std::optional<dialogs::Answer>>();
    auto open = [&h, form, answer](const std::string& what) {
        h.Do("open: " + what, [&h, form, answer] {
            *form = dialogs::Form();
            form->kind = "contact";
            form->caption = "Setup";
            form->Field("name");
            form->Field("email");
            form->Field("telephone");
            answer->reset();
            h.Wizard().CallAfter([form, answer] { *answer = dialogs::AskForm(*form); });
        });
        h.WaitUntil("the contact details dialog", [] { return OpenContactDialog() != nullptr; });
    };
    auto type = [&h](const std::string& what, wxTextCtrl* CContactDetailsDlg::*field,
                     std::function<void(wxUIActionSimulator&)> keys, const std::string& typed) {
        h.TypeInto(
            what, [field] { return OpenContactDialog()->*field; },
            [keys] {
                wxUIActionSimulator sim;
                keys(sim);
            },
            typed);
    };

    h.WaitForPage(PageId::Intro);
    open("to send");
    h.Do("the layout", [] {
        CContactDetailsDlg* dlg = OpenContactDialog();
        EXPECT_EQ(dlg->GetId(), 10052);
        EXPECT_EQ(dlg->GetTitle(), "Setup");
        EXPECT_TRUE(dlg->GetIcon().IsOk());
        EXPECT_EQ(dlg->GetName(), "dialog");
        EXPECT_EQ(dlg->nameField->GetId(), 10000);
        EXPECT_EQ(dlg->emailField->GetId(), 10001);
        EXPECT_EQ(dlg->telephoneField->GetId(), 10002);
        auto* send = dynamic_cast<wxButton*>(dlg->FindWindow(CContactDetailsDlg::kSendId));
        auto* cancel = dynamic_cast<wxButton*>(dlg->FindWindow(CContactDetailsDlg::kCancelId));
        ASSERT_TRUE(send && cancel);
        EXPECT_EQ(send->GetLabel(), "Send");
        EXPECT_EQ(cancel->GetLabel(), "Cancel");
        EXPECT_EQ(dlg->GetDefaultItem(), send);
        EXPECT_TRUE(dlg->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);
        EXPECT_STREQ(dlg->GetClassInfo()->GetClassName(), L"CContactDetailsDlg");
        const wxSize size = dlg->GetSize();
        const wxSize needed = dlg->GetSizer()->GetMinSize();
        EXPECT_GE(size.x, needed.x);
        EXPECT_GE(size.y, needed.y);
        // Everything inside the dialog's client area.
        const wxRect client(wxPoint(0, 0), dlg->GetClientSize());
        for (wxWindow* w : {static_cast<wxWindow*>(dlg->nameField), static_cast<wxWindow*>(dlg->telephoneField),
                            static_cast<wxWindow*>(send), static_cast<wxWindow*>(cancel)}) {
            const wxRect r(dlg->ScreenToClient(w->GetScreenPosition()), w->GetSize());
            EXPECT_TRUE(client.Contains(r)) << w->GetName();
        }
    });
    type(
        "the name", &CContactDetailsDlg::nameField, [](wxUIActionSimulator& sim) { sim.Text("  Ann Smith  "); },
        "  Ann Smith  ");
    type(
        "the e-mail address", &CContactDetailsDlg::emailField,
        [](wxUIActionSimulator& sim) {
            sim.Text(" ann");
            sim.Char('2', wxMOD_SHIFT);  // "@" on the display's US keyboard
            sim.Text("example.test ");
        },
        " ann@example.test ");
    type(
        "the telephone", &CContactDetailsDlg::telephoneField,
        [](wxUIActionSimulator& sim) { sim.Text("   01234 567890"); }, "   01234 567890");
    h.Do("the fields as typed", [] {
        CContactDetailsDlg* dlg = OpenContactDialog();
        EXPECT_EQ(dlg->nameField->GetValue(), "  Ann Smith  ");
        EXPECT_EQ(dlg->emailField->GetValue(), " ann@example.test ");
        EXPECT_EQ(dlg->telephoneField->GetValue(), "   01234 567890");
    });
    h.Screenshot(std::string(kShots) + "/contact-details.png");
    h.Do("Send", [] { Click(OpenContactDialog()->FindWindow(CContactDetailsDlg::kSendId)); });
    h.WaitUntil("answered", [answer] { return answer->has_value(); });
    h.Do("sent, trimmed", [form, answer] {
        EXPECT_EQ(**answer, dialogs::Answer::Ok);
        EXPECT_EQ(form->Value("name"), "Ann Smith");
        EXPECT_EQ(form->Value("email"), "ann@example.test");
        EXPECT_EQ(form->Value("telephone"), "01234 567890");
    });

    open("to cancel");
    type(
        "a name", &CContactDetailsDlg::nameField, [](wxUIActionSimulator& sim) { sim.Text("Bob"); }, "Bob");
    h.Do("Escape", [] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    h.WaitUntil("answered", [answer] { return answer->has_value(); });
    h.Do("cancelled, nothing taken", [form, answer] {
        EXPECT_EQ(**answer, dialogs::Answer::Cancel);
        EXPECT_EQ(form->Value("name"), "");
    });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run());
}

}  // namespace
