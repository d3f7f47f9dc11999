// The login dialog under the harness's display, opened through the form seam as its callers
// open it: both modes' prompt and fields, typed texts back on OK (also with Enter), nothing back
// on Cancel, Escape or the close box; and the seam's log mode, which takes the login from the
// environment and never writes the password.
#include "tests/wizard/WizardHarness.h"

#include "dialogs/HTTPAuthDlg.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/FormSeam.h"
#include "platform/Utf8.h"
#include "tests/platform/DialogScript.h"
#include "tests/platform/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";
// These two go into the engine's account in LoginRun and come back as expected values, so a
// changed user here must also be changed in the JSON line of the log mode test, which spells out
// ftpuser.
const char* const kFtpUser = "ftpuser";
const char* const kFtpPassword = "ftp-secret";
// Compared whole with the label's text, line breaks included, so rewrapping the dialog's prompt
// fails the test.
const char* const kWebPrompt = "Authorization is required to obtain access to this web site.\nPlease enter a username "
                               "and password below, then click OK\nto proceed.";
const char* const kFtpPrompt = "Please enter the password for this FTP account,\nthen click OK to proceed.";

// Walks wx's list of top-level windows. A dialog counts only while it is shown and in its modal
// loop, so one not yet running or already ended gives null. Callers look it up afresh in each step
// and keep no pointer, because each Open brings a new dialog.
CHTTPAuthDlg* OpenLoginDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dlg = dynamic_cast<CHTTPAuthDlg*>(w); dlg && dlg->IsShown() && dlg->IsModal())
            return dlg;
    return nullptr;
}

// Sends the button event straight to the handler, with no mouse involved. It returns void because
// ASSERT_TRUE leaves the function with a bare return; a null, hidden or disabled button therefore
// fails the test and no event is sent.
void Click(wxWindow* button)
{
    ASSERT_TRUE(button && button->IsShown() && button->IsEnabled());
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// What AskLogin gave back.
struct Asked {
    // Set last, after AskLogin has returned. It tells a cancelled dialog (done, not ok) from one
    // still open, which also has ok false.
    bool done = false;
    bool ok = false;
    wxString user;
    wxString password;
};

// A wizard whose engine holds an FTP account, as it does when the login is asked.
struct LoginRun {
    LoginRun() : h(wiztest::SampleManifest())
    {
        h.Engine().SetFTPAccount("ftp.example.test", "/www", kFtpUser, kFtpPassword);
        h.WaitForPage(PageId::Intro);
    }

    // Opens the dialog from the window thread's queue, as a page would; user as the caller
    // passes it in.
    void Open(bool ftpMode, const wxString& user = wxString())
    {
        // Each opening gets a fresh Asked, so no answer from an earlier case can be mistaken for
        // this one. The queued call holds its own shared pointer and does not depend on the member
        // staying the same.
        h.Do("open the login dialog", [this, ftpMode, user] {
            asked = std::make_shared<Asked>();
            auto into = asked;
            // AskLogin blocks until the dialog closes. Queued with CallAfter, it lets this step
            // return first, so that the later steps can type into the dialog and close it.
            h.Wizard().CallAfter([into, ftpMode, user] {
                into->user = user;
                into->ok = AskLogin(ftpMode, "Setup", into->user, into->password);
                into->done = true;
            });
        });
        h.WaitUntil("the login dialog", [] { return OpenLoginDialog() != nullptr; });
    }
    // Takes the getter, not the control: the field is looked up in the open dialog when the
    // harness asks for it, so the same call works for every opening.
    void Type(const std::string& what, wxTextCtrl* (CHTTPAuthDlg::*field)() const, const std::string& text)
    {
        h.TypeInto(what, [field] { return (OpenLoginDialog()->*field)(); }, text);
    }
    void WaitAnswered()
    {
        // Waits for both the stored answer and the dialog's end. Otherwise the next Open could
        // find the old dialog and take it for its own.
        h.WaitUntil("answered", [this] { return asked && asked->done && OpenLoginDialog() == nullptr; });
    }
    void End()
    {
        // The answer to the exit question is registered before Cancel raises it. The run then ends
        // by cancelling, hence the false expected from Run.
        h.Do("expect the exit question", [this] { h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes); });
        h.Cancel();
        EXPECT_FALSE(h.Run());
    }

    WizardHarness h;
    std::shared_ptr<Asked> asked;
};

TEST(LoginDialog, EachModeShowsItsPromptAndFields)
{
    struct Case {
        bool ftpMode;
        const char* prompt;
        bool userEditable;
        const char* shot;
    };
    const std::vector<Case> cases = {
        {false, kWebPrompt, true, "login-web.png"},
        {true, kFtpPrompt, false, "login-ftp.png"},
    };
    LoginRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        // No user is passed in, so the ftpuser expected in the field below comes from the engine's
        // account, in web mode as well as in FTP mode.
        run.Open(c.ftpMode);
        run.h.Do("the layout", [&run, c] {
            CHTTPAuthDlg* dlg = OpenLoginDialog();
            EXPECT_EQ(dlg->GetId(), CHTTPAuthDlg::kDialogId);
            // AskLogin is given only "Setup" as its caption; the title is expected to carry the
            // package's name in front of it.
            EXPECT_EQ(dlg->GetTitle(), FromUtf8(run.h.Wizard().GetPackage()->GetName()) + " Setup");
            EXPECT_EQ(dlg->GetName(), "dialog");
            // This wx style keeps command events from travelling past the dialog to its parent
            // window, here the wizard's side.
            EXPECT_TRUE(dlg->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);
            EXPECT_EQ(dlg->IsFTPMode(), c.ftpMode);
            EXPECT_EQ(dlg->GetPromptLabel()->GetLabel(), c.prompt);
            EXPECT_EQ(dlg->GetUserField()->GetId(), CHTTPAuthDlg::kUserId);
            EXPECT_EQ(dlg->GetUserField()->GetValue(), kFtpUser);
            EXPECT_EQ(dlg->GetUserField()->IsEditable(), c.userEditable);
            if (c.ftpMode) {
                EXPECT_EQ(dlg->GetUserField()->GetBackgroundColour(),
                          wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
            }
            EXPECT_EQ(dlg->GetPasswordField()->GetId(), CHTTPAuthDlg::kPasswordId);
            EXPECT_TRUE(dlg->GetPasswordField()->HasFlag(wxTE_PASSWORD));
            // Stays empty although the engine's account holds a password: the stored one is not
            // filled in.
            EXPECT_EQ(dlg->GetPasswordField()->GetValue(), "");
            auto* ok = dynamic_cast<wxButton*>(dlg->FindWindow(CHTTPAuthDlg::kOkId));
            auto* cancel = dynamic_cast<wxButton*>(dlg->FindWindow(CHTTPAuthDlg::kCancelId));
            // Leaves only this lambda, before the null pointers would be used below.
            ASSERT_TRUE(ok && cancel);
            EXPECT_EQ(ok->GetLabel(), "OK");
            EXPECT_EQ(cancel->GetLabel(), "Cancel");
            // The default button is the one Enter presses, which the OK test relies on.
            EXPECT_EQ(dlg->GetDefaultItem(), ok);
            // Fitted to its contents, everything inside the client area.
            const wxSize size = dlg->GetClientSize();
            const wxSize needed = dlg->GetSizer()->GetMinSize();
            EXPECT_GE(size.x, needed.x);
            EXPECT_GE(size.y, needed.y);
            const wxRect client(wxPoint(0, 0), size);
            for (wxWindow* w : {static_cast<wxWindow*>(dlg->GetPromptLabel()),
                                static_cast<wxWindow*>(dlg->GetUserField()),
                                static_cast<wxWindow*>(dlg->GetPasswordField()), static_cast<wxWindow*>(ok),
                                static_cast<wxWindow*>(cancel)}) {
                // Goes through screen coordinates, so the check holds whichever window is the
                // control's parent.
                const wxRect r(dlg->ScreenToClient(w->GetScreenPosition()), w->GetSize());
                EXPECT_TRUE(client.Contains(r)) << w->GetName();
            }
        });
        run.h.Screenshot(std::string(kShots) + "/" + c.shot);
        run.h.Do("Cancel", [] { Click(OpenLoginDialog()->FindWindow(CHTTPAuthDlg::kCancelId)); });
        run.WaitAnswered();
    }
    run.End();
}

TEST(LoginDialog, OkReturnsTheTypedTexts)
{
    struct Case {
        std::string what;
        bool ftpMode;
        std::string user, password;  // typed into the emptied fields ("" leaves them empty)
        bool withEnter;              // else a click on OK
        std::string expectUser, expectPassword;
    };
    // In the FTP case nothing is typed as the user, since that field is read-only; the ftpuser
    // passed to Open must come back unchanged. The last case shows that OK accepts two empty
    // fields and returns them as empty texts.
    const std::vector<Case> cases = {
        {"web login", false, "webuser", "w3b pass", false, "webuser", "w3b pass"},
        {"FTP password with Enter", true, "", "n3w pass", true, kFtpUser, "n3w pass"},
        {"both cleared", false, "", "", false, "", ""},
    };
    LoginRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.Open(c.ftpMode, kFtpUser);
        // Open fills in ftpuser, which would otherwise remain beside the typed "webuser" or spoil
        // the "both cleared" case.
        if (!c.ftpMode)
            run.h.Do("empty the user", [] { OpenLoginDialog()->GetUserField()->Clear(); });
        if (!c.user.empty())
            run.Type("the user", &CHTTPAuthDlg::GetUserField, c.user);
        if (!c.password.empty())
            run.Type("the password", &CHTTPAuthDlg::GetPasswordField, c.password);
        if (c.withEnter)
            run.h.Do("Enter", [] { wxUIActionSimulator().Char(WXK_RETURN); });
        else
            run.h.Do("OK", [] { Click(OpenLoginDialog()->FindWindow(CHTTPAuthDlg::kOkId)); });
        run.WaitAnswered();
        run.h.Do("the texts", [&run, c] {
            EXPECT_TRUE(run.asked->ok);
            EXPECT_EQ(run.asked->user, c.expectUser);
            EXPECT_EQ(run.asked->password, c.expectPassword);
        });
    }
    run.End();
}

TEST(LoginDialog, CancelEscapeAndCloseBoxReturnNothing)
{
    struct Case {
        std::string what;
        std::function<void()> leave;
    };
    // Three separate routes out: a button event, a real key press and the window's close event.
    const std::vector<Case> cases = {
        {"Cancel", [] { Click(OpenLoginDialog()->FindWindow(CHTTPAuthDlg::kCancelId)); }},
        {"Escape", [] { wxUIActionSimulator().Char(WXK_ESCAPE); }},
        {"the close box", [] { OpenLoginDialog()->Close(); }},
    };
    LoginRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.Open(false, kFtpUser);
        run.Type("the password", &CHTTPAuthDlg::GetPasswordField, "typed");
        run.h.Do(c.what, c.leave);
        run.WaitAnswered();
        run.h.Do("nothing taken", [&run] {
            EXPECT_FALSE(run.asked->ok);
            // The caller passed ftpuser in, so an empty text here means the user was cleared, not
            // merely left alone.
            EXPECT_EQ(run.asked->user, "");
            EXPECT_EQ(run.asked->password, "");
        });
    }
    run.End();
}

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected line.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// No window: the login comes from the environment and the log holds the password masked.
TEST(LoginDialog, LogModeTakesTheLoginFromTheEnvironmentAndMasksThePassword)
{
    struct Case {
        bool ftpMode;
        const char* envUser;  // null: the caller's user stays
        const char* envPassword;
        std::string expectUser;
        std::string expectLine;
    };
    // Both cases start with ftpuser from the caller. With no user in the environment it stays;
    // with "envuser" set, that replaces it, in the returned text and in the logged line alike.
    const std::vector<Case> cases = {
        {true, nullptr, "env-ftp-pass", kFtpUser,
         R"({"form":"login","caption":"Setup","fields":{"mode":"ftp","user":"ftpuser","password":"***"},)"
         R"("buttons":["ok","cancel"],"answer":"ok"})"},
        {false, "envuser", "env-web-pass", "envuser",
         R"({"form":"login","caption":"Setup","fields":{"mode":"web","user":"envuser","password":"***"},)"
         R"("buttons":["ok","cancel"],"answer":"ok"})"},
    };
    // The log mode never shows a window, even with one registered.
    dialogs::SetFormShower("login", [](dialogs::Form&) {
        ADD_FAILURE() << "the login dialog was shown";
        return dialogs::Answer::Cancel;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectLine);
        // The process id keeps test processes running at the same time off each other's log.
        const std::string log = (std::filesystem::temp_directory_path() /
                                 ("tw-login-" + std::to_string(::getpid()) + ".jsonl"))
                                    .string();
        std::filesystem::remove(log);
        {
            dialogtest::ScopedDialogScript script(log, "ok");
            testenv::ScopedEnv user("INSTALLER_FORM_LOGIN_USER", c.envUser);
            testenv::ScopedEnv password("INSTALLER_FORM_LOGIN_PASSWORD", c.envPassword);
            wxString typedUser = kFtpUser;
            wxString typedPassword;
            EXPECT_TRUE(AskLogin(c.ftpMode, "Setup", typedUser, typedPassword));
            EXPECT_EQ(typedUser, c.expectUser);
            // The caller gets the real password, while the logged line must hold only the
            // asterisks.
            EXPECT_EQ(typedPassword, c.envPassword);
        }
        const std::string text = ReadAll(log);
        // Compares the whole file, so a second logged form would fail as well as a wrong one.
        EXPECT_EQ(text, c.expectLine + "\n");
        EXPECT_EQ(text.find(c.envPassword), std::string::npos);
        std::filesystem::remove(log);
    }
    // Replaces the failing shower with an empty function, so it does not stay registered for later
    // tests in this process.
    dialogs::SetFormShower("login", {});
}

}  // namespace
