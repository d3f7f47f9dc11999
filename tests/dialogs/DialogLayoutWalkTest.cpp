// The error dialog and the small dialogs of the program laid out on a 1024x768 screen under a
// window manager (real frames take their part of a dialog's size): the longest texts of the
// engine's reports, with a long product name, show whole at the width each dialog really has;
// every label's best size fits the room it was given; the message boxes with their longest
// texts are screenshotted too.
#include "tests/wizard/WizardHarness.h"

#include "app/GuiPresenter.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/ErrorDlgRules.h"
#include "dialogs/FTPBrowserNewDlg.h"
#include "dialogs/Package_Folder_Dialog.h"
#include "dialogs/TaskEvents.h"
#include "engine/FolderLinkSurvey.h"
#include "engine/Installer.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

using wizard::PageId;
using wiztest::Click;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment(true));

const char* const kShots = TW_BINARY_DIR "/dialog-shots";

CErrorDlg* OpenErrorDialog() { return wiztest::OpenModal<CErrorDlg>(); }

// What a command prints.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The modal dialog on the screen above the wizard, whatever its kind.
wxDialog* OpenDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(w);
            dialog && !dynamic_cast<MyWizard*>(w) && dialog->IsShown() && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Whether window lies inside the client area of its top-level window, and its label's best
// size fits the size it was given: a label laid out smaller than its text shows it cut.
void ExpectWhole(wxWindow* top, wxWindow* window, const std::string& what)
{
    const wxRect client(wxPoint(0, 0), top->GetClientSize());
    const wxRect r(top->ScreenToClient(window->GetScreenPosition()), window->GetSize());
    EXPECT_TRUE(client.Contains(r)) << what << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height
                                    << " outside " << client.width << "x" << client.height;
    window->InvalidateBestSize();
    const wxSize best = window->GetBestSize();
    EXPECT_LE(best.x, r.width) << what;
    EXPECT_LE(best.y, r.height) << what;
}

// Every shown label, button and check box of the dialog whole, and every shown control inside
// its client area.
void ExpectAllWhole(wxWindow* top, wxWindow* parent, const std::string& what)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        const std::string name = what + ": " + ToUtf8(child->GetLabel().Left(40));
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) ||
            dynamic_cast<wxCheckBox*>(child))
            ExpectWhole(top, child, name);
        else {
            const wxRect client(wxPoint(0, 0), top->GetClientSize());
            const wxRect r(top->ScreenToClient(child->GetScreenPosition()), child->GetSize());
            EXPECT_TRUE(client.Contains(r)) << name;
        }
        ExpectAllWhole(top, child, what);
    }
}

// The longest texts the engine's reports carry, each with the question of the first report,
// in a package with a long name: the dialog shows the whole text and the question at the width
// it has, on a 1024x768 screen.
TEST(ErrorDialogLayout, LongestMessagesShowWholeAtTheDialogsWidth)
{
    const std::string longName =
        "Sample Guestbook Enterprise Edition with Moderation, Spam Filters and Multilingual Entries for Teams";
    const wxString name = FromUtf8(longName);
    const wxString path = "/home/" + wxString('u', 40) + "/" + wxString('w', 60) + "/public_html/" +
                          wxString('s', 70) + "/guestbook-installation-folder-with-a-long-name";
    const wxString url = "http://www.example-hosting-company.test/" + wxString('d', 30) +
                         "/twk-work-dir-5/loader-controller-3.php?cmd=info&uname=Linux+vm-1234+6.1.0-18-amd64+%231"
                         "+SMP+PREEMPT_DYNAMIC+Debian+6.1.76-1+x86_64&work-dir=twk-work-dir-5&attempt=0";
    const std::vector<std::pair<std::string, wxString>> messages = {
        {"manual loader install",
         "Application files have now been uploaded and installed.\nHowever, an Velmora Loader is needed by " + name +
             " in order to run.\nYour server configuration does not permit the automatic installation of this "
             "component.\n\nA page has been uploaded to your server which helps install the Loader.\nClick OK to "
             "view this page in your web browser.\n"},
        {"setup script address",
         "An error occured in calling the PHP setup script on the remote server:\n" + url +
             "\n(Timeout was reached: Operation timed out after 30000 milliseconds with 0 bytes received).\n"
             "Clicking Cancel will use an alternative method.\n"},
        {"server answer on one line",
         "The loader download service answered:\n" + wxString("The requested archive for this platform is not "
                                                                "available on this mirror at the moment; ") +
             wxString("please try again later or choose another mirror from the list of mirrors. ") +
             "Reference " + wxString('7', 90) + ".\n"},
        {"a long folder", "Unable to create the folder " + path + " on the server: 553 Permission denied.\n"},
    };
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "name \"Sample Guestbook\"",
                                      "name \"" + longName + "\""));
    h.WaitForPage(PageId::Intro);
    int shot = 0;
    for (const auto& [what, text] : messages) {
        auto shown = std::make_shared<std::optional<bool>>();
        h.Do("show: " + what, [&h, shown, text = text] {
            errordlg::ResetReportOffered();
            CTaskMessageEvent event(TASKEVT_MESSAGE, 0, 7, text);
            event.offerReport = true;
            event.allowRetry = true;
            h.Wizard().CallAfter([&h, shown, event] { *shown = h.Wizard().ShowError(event); });
        });
        h.WaitUntil("the error dialog: " + what, [] { return OpenErrorDialog() != nullptr; });
        h.Pause(std::chrono::milliseconds(300));  // laid out and drawn at its real size
        h.Do("whole: " + what, [what = what, text = text, &name] {
            CErrorDlg* dlg = OpenErrorDialog();
            const wxSize screen = wxGetDisplaySize();
            EXPECT_LE(dlg->GetSize().x, screen.x) << what;
            EXPECT_LE(dlg->GetSize().y, screen.y) << what;
            EXPECT_EQ(dlg->GetTitle(), name + " Setup");
            ExpectWhole(dlg, dlg->GetMessageLabel(), what + ": the message");
            ExpectWhole(dlg, dlg->GetSendLogBox(), what + ": the check box");
            for (wxWindow* button : {static_cast<wxWindow*>(dlg->GetViewLogButton()),
                                     static_cast<wxWindow*>(dlg->GetOkButton()),
                                     static_cast<wxWindow*>(dlg->GetCancelButton())})
                ExpectWhole(dlg, button, what + ": " + ToUtf8(button->GetLabel()));
            // Nothing of the text is lost to the breaking: only line ends were added.
            wxString shownText = dlg->GetMessageLabel()->GetLabelText();
            shownText.Replace("\n", "");
            shownText.Replace(" ", "");
            wxString question = _("Would you like to send a log of this setup procedure\nto the provider of this "
                                  "installer in order to report this event?");
            wxString expected = text + question;
            expected.Replace("\n", "");
            expected.Replace(" ", "");
            EXPECT_EQ(shownText, expected) << what;
            // The check box lies below the last line of the text.
            const wxRect label(dlg->ScreenToClient(dlg->GetMessageLabel()->GetScreenPosition()),
                               dlg->GetMessageLabel()->GetSize());
            const wxRect box(dlg->ScreenToClient(dlg->GetSendLogBox()->GetScreenPosition()),
                             dlg->GetSendLogBox()->GetSize());
            EXPECT_GE(box.y, label.GetBottom()) << what;
        });
        h.Screenshot(std::string(kShots) + "/error-dialog-" + std::to_string(++shot) + ".png");
        h.Do("Cancel without the report: " + what, [] {
            CErrorDlg* dlg = OpenErrorDialog();
            dlg->GetSendLogBox()->SetValue(false);
            Click(dlg->GetCancelButton());
        });
        h.WaitUntil("ShowError returned", [shown] { return shown->has_value(); });
    }
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
    errordlg::ResetReportOffered();
}

// The small dialogs behind the form seam, each with the longest content it gets (a long product
// name in the caption, a long parent folder, a long package folder name): whole on the screen.
TEST(DialogLayout, SmallDialogsShowWhole)
{
    const std::string longName =
        "Sample Guestbook Enterprise Edition with Moderation, Spam Filters and Multilingual Entries for Teams";
    const wxString longFolder = "/home/" + wxString('u', 40) + "/public_html/" + wxString('s', 70) + "/guestbook";
    struct Case {
        std::string kind;
        std::vector<std::pair<std::string, wxString>> fields;
    };
    const std::vector<Case> cases = {
        {"contact", {{"name", ""}, {"email", ""}, {"telephone", ""}}},
        {"login", {{"mode", "web"}, {"user", "ann"}}},
        {"login", {{"mode", "ftp"}, {"user", "ann"}}},
        {"package-folder", {{"name", "guestbook-" + wxString('g', 60)}}},
        {"new-ftp-folder", {{"name", ""}, {"parent", longFolder}}},
    };
    WizardHarness h(wiztest::Replaced(wiztest::SampleManifest(), "name \"Sample Guestbook\"",
                                      "name \"" + longName + "\""));
    h.WaitForPage(PageId::Intro);
    h.Do("the dialogs the wizard does not register itself", [] {
        RegisterPackageFolderDialog();
        RegisterNewFTPFolderDialog();
    });
    int shot = 0;
    for (const Case& c : cases) {
        auto answered = std::make_shared<bool>(false);
        h.Do("open: " + c.kind, [&h, &c, answered] {
            auto form = std::make_shared<dialogs::Form>();
            form->kind = c.kind;
            form->caption = h.Engine().GetDialogTitle();
            for (const auto& [field, value] : c.fields)
                form->Field(field).value = value;
            h.Wizard().CallAfter([form, answered] {
                dialogs::AskForm(*form);
                *answered = true;
            });
        });
        h.WaitUntil("the dialog: " + c.kind, [] { return OpenDialog() != nullptr; });
        h.Pause(std::chrono::milliseconds(300));
        h.Do("whole: " + c.kind, [&c] {
            wxDialog* dlg = OpenDialog();
            const wxSize screen = wxGetDisplaySize();
            EXPECT_LE(dlg->GetSize().x, screen.x) << c.kind;
            EXPECT_LE(dlg->GetSize().y, screen.y) << c.kind;
            ExpectAllWhole(dlg, dlg, c.kind);
        });
        h.Screenshot(std::string(kShots) + "/" + c.kind + "-" + std::to_string(++shot) + ".png");
        h.Do("close: " + c.kind, [] { OpenDialog()->EndModal(wxID_CANCEL); });
        h.WaitUntil("answered: " + c.kind, [answered] { return *answered; });
    }
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
}

// The boxes as the program shows them (the message dialogs of the windows' presenter), with the
// longest texts they get: the report-failure box with every endpoint and a deep log path, and a
// loader failure with a long service address. Their labels are the window system's own, so the
// screenshots are what is checked.
TEST(DialogLayout, BoxesShowWhole)
{
    const wxString deep = "/home/" + wxString('u', 30) + "/Downloads/" + wxString('d', 80) + "/installer/";
    const std::vector<wxString> texts = {
        errordlg::ReportFailureText({"http://reports.example-hosting-company.test/support/mailer.php",
                                     "http://reports-fallback.example-hosting-company.test/support/mailer.php"},
                                    deep + "VelmoraInstallerLog_1766030400_2.txt", "support@guestbook.example"),
        "Error downloading Loaders from:\nhttp://downloads.example-hosting-company.test/" + wxString('p', 90) +
            "/loader-controller-3.php\nThe download service did not announce the size of the Loaders.\n",
    };
    // The folder check's question about links, with more links than it names and long places.
    std::vector<wxString> boxTexts = texts;
    const std::filesystem::path site = std::filesystem::temp_directory_path() / ("tw-layout-links-" + std::to_string(::getpid()));
    std::vector<std::string> folders;
    std::filesystem::create_directories(site / "shop" / "wp-content");
    for (int i = 0; i < 7; ++i) {
        const std::string folder = "wp-content/" + std::string(40, static_cast<char>('a' + i));
        folders.push_back(folder);
        std::filesystem::create_directory_symlink("/srv/storage/" + std::string(60, 's') + "/" + std::to_string(i),
                                                  site / "shop" / folder);
    }
    folders.insert(folders.begin(), "wp-content");
    CFolderLinkSurvey survey("shop", folders);
    survey.SurveyLocal(site.string() + "/");
    ASSERT_EQ(survey.Count(), 7u);
    boxTexts.push_back(survey.QuestionText());
    std::filesystem::remove_all(site);

    WizardHarness h(wiztest::SampleManifest());
    h.WaitForPage(PageId::Intro);
    for (size_t i = 0; i < boxTexts.size(); ++i) {
        h.Do("box " + std::to_string(i + 1), [&boxTexts, i] {
            const std::string caption = "Layout box " + std::to_string(i + 1);
            const std::string shot = std::string(kShots) + "/box-" + std::to_string(i + 1) + ".png";
            // The box runs its own modal loop here; a helper finds it by its caption, saves the
            // screen and presses Return in it, each step bounded in time (Escape if it never came).
            std::thread helper([caption, shot] {
                // A search can fail while another window goes away: it is asked again.
                std::string window;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                while (window.empty() && std::chrono::steady_clock::now() < deadline) {
                    const std::string id = Output("timeout 5 xdotool search --onlyvisible --name '^" + caption +
                                                  "$' 2>/dev/null | head -1");
                    window = id.substr(0, id.find('\n'));
                    if (window.empty())
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (window.empty()) {
                    ADD_FAILURE() << "no box " << caption;
                    std::system("xdotool key Escape");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(400));  // drawn
                std::filesystem::create_directories(kShots);
                EXPECT_EQ(std::system(("import -window root " + shot).c_str()), 0);
                std::system(("timeout 10 xdotool windowactivate --sync " + window + " key Return").c_str());
            });
            dialogs::Box box;
            box.caption = caption;
            box.text = boxTexts[i];
            box.icon = dialogs::Icon::Exclamation;
            EXPECT_EQ(CGuiPresenter().Present(box), dialogs::Answer::Ok);
            helper.join();
        });
    }
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
}

}  // namespace
