// Every wait of the wizard has an end and a way out, walked in the real wizard: a web server that
// takes the connection and never answers, and one that sends a byte every 20 seconds, give the
// box within the bound with the text that says what happened; the status line says from the
// first moment what is waited for and shows whole; Escape, then Yes, ends the wizard at once
// with no task left, whatever has the focus and on every page. And an upload whose connections
// all freeze (a proxy in front of pure-ftpd) asks "Retry?" at its time-out, and Retry completes
// it byte for byte.
#include "tests/wizard/WizardHarness.h"

#include "engine/Installer.h"
#include "platform/DialogSeam.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wizard::PageId;
using wiztest::WizardHarness;

::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new wiztest::DisplayEnvironment);

const char* const kShots = TW_BINARY_DIR "/wizard-shots";

Wizard_Panel_HTTP* HTTPPanel(WizardHarness& h)
{
    return static_cast<WizardPage_HTTP*>(h.Wizard().PageFor(PageId::HTTP))->GetPanel();
}

// The status line shows whole: as high as its font, inside the page.
void ExpectStatusReadable(WizardHarness& h)
{
    wxStaticText* status = HTTPPanel(h)->status;
    EXPECT_GE(status->GetSize().y, status->GetCharHeight());
    const wxRect onPage(status->GetScreenPosition(), status->GetSize());
    wxWindow* page = h.Wizard().PageFor(PageId::HTTP);
    const wxRect pageRect(page->GetScreenPosition(), page->GetClientSize());
    EXPECT_TRUE(pageRect.Contains(onPage)) << "status " << onPage.y << "+" << onPage.height << " page "
                                           << pageRect.y << "+" << pageRect.height;
}

// Escape typed as a key, with the focus where the user left it, and Yes to the exit question:
// the wizard ends within 2 seconds and no task is left.
void EscapeThenYesEndsAtOnce(WizardHarness& h, Clock::time_point& pressed)
{
    h.Do("Escape", [&h, &pressed] {
        h.Presenter().Expect("Exit this program?", dialogs::Answer::Yes);
        pressed = Clock::now();
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
}

struct SlowServerCase {
    const char* name;
    const char* mode;
};

class SlowWebServer : public ::testing::TestWithParam<SlowServerCase> {};

TEST_P(SlowWebServer, GivesTheBoxWithinTheBoundAndEscapeThenYesEndsAtOnce)
{
    rig::SlowPeerOptions options;
    options.mode = GetParam().mode;
    rig::SlowPeer server(options);
    ASSERT_TRUE(server.Running());
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    h.WalkToWebServerPage(site);
    h.Do("type the address", [&h, &server] { HTTPPanel(h)->addressField->SetValue(server.Url()); });
    Clock::time_point started;
    h.Do("expect the box", [&h, &started, &server] {
        h.Presenter().Expect("The web server at '127.0.0.1:" + std::to_string(server.Port()) +
                                 "' did not answer within 30 seconds.\nPlease check settings",
                             dialogs::Answer::Ok);
        started = Clock::now();
    });
    h.Next();
    h.Expect(
        "the status saying what is waited for",
        [&h, &server] {
            return HTTPPanel(h)->status->GetLabel().utf8_string() ==
                   "Please wait: Testing the web server at " + server.Url();
        },
        [&h] { return "it reads: " + HTTPPanel(h)->status->GetLabel().utf8_string(); });
    h.Do("waiting: Cancel is there", [&h] {
        EXPECT_TRUE(h.Wizard().GetCancelButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetNextButton()->IsEnabled());
        EXPECT_FALSE(h.Wizard().GetBackButton()->IsEnabled());
        ExpectStatusReadable(h);
    });
    h.Screenshot(std::string(kShots) + "/bounds-" + GetParam().name + "-waiting.png");
    h.WaitUntil("the box", [&h] { return h.Presenter().Pending() == 0; });
    h.Do("within the bound, asked once", [&h, &started, &server] {
        const auto waited = Clock::now() - started;
        EXPECT_LT(waited, std::chrono::seconds(CTransferClient::kHttpSilenceSeconds + 8));
        EXPECT_GE(waited, std::chrono::seconds(CTransferClient::kHttpSilenceSeconds - 1));
        EXPECT_EQ(server.Count(GetParam().mode), 1);
    });
    h.WaitUntil("the page back", [&h] { return h.Wizard().GetNextButton()->IsEnabled(); });

    // Again, and this time the user leaves while the test runs, with the focus in the field.
    h.Next();
    h.WaitUntil("the second test", [&h] { return !h.Wizard().GetNextButton()->IsEnabled(); });
    h.Do("the focus in the address field", [&h] { HTTPPanel(h)->addressField->SetFocus(); });
    h.ExpectFocus("the address field", [&h] { return HTTPPanel(h)->addressField; });
    Clock::time_point pressed;
    EscapeThenYesEndsAtOnce(h, pressed);
    EXPECT_FALSE(h.Run(std::chrono::seconds(90)));
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(2));
    EXPECT_EQ(h.Engine().GetTaskCount(), 0u);
    EXPECT_EQ(h.Presenter().Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SlowWebServer,
                         ::testing::Values(SlowServerCase{"silent", "silent"}, SlowServerCase{"trickle", "trickle"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape with the focus in a field or on an option of each page asks the exit question; No
// keeps the page.
TEST(EscapeWalk, EscapeIsCancelOnEveryPageWhereverTheFocusIs)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    auto escapeAsks = [&h](const std::string& where) {
        h.Do("Escape on " + where, [&h, where] {
            wxWindow* focus = wxWindow::FindFocus();
            ASSERT_NE(focus, nullptr) << where;
            ASSERT_EQ(wxGetTopLevelParent(focus), &h.Wizard()) << where;
            h.Presenter().Expect("Exit this program?", dialogs::Answer::No);
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
        h.WaitUntil("the question on " + where, [&h] { return h.Presenter().Pending() == 0; });
    };
    // Focus on whatever the page gives it first: a field or an option.
    auto focusFirstControl = [&h](const std::string& where) {
        auto target = std::make_shared<wxWindow*>(nullptr);
        h.Do("focus on " + where, [&h, target] {
            wxWindow* page = h.Wizard().GetCurrentPage();
            std::function<wxWindow*(wxWindow*)> first = [&first](wxWindow* w) -> wxWindow* {
                for (wxWindow* child : w->GetChildren()) {
                    if (child->IsShown() && child->IsEnabled() && child->AcceptsFocus() &&
                        !wxDynamicCast(child, wxPanel))
                        return child;
                    if (wxWindow* inner = first(child))
                        return inner;
                }
                return nullptr;
            };
            *target = first(page);
            ASSERT_NE(*target, nullptr);
            (*target)->SetFocus();
        });
        h.ExpectFocus("the first control of " + where, [target] { return *target; });
    };
    h.WaitForPage(PageId::Intro);
    h.Next();
    h.WaitForPage(PageId::License);
    focusFirstControl("the licence page");
    escapeAsks("the licence page");
    h.AcceptLicence();
    h.Next();
    h.WaitForPage(PageId::IntroFile);
    h.Next();
    h.WaitForPage(PageId::LocalRemote);
    focusFirstControl("the installation type page");
    escapeAsks("the installation type page");
    h.ChooseThisMachine();
    h.Next();
    h.WaitForPage(PageId::InstallLoc);
    focusFirstControl("the folder page");
    escapeAsks("the folder page");
    h.Do("the page stays", [&h] { EXPECT_EQ(h.CurrentPage(), PageId::InstallLoc); });
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
    EXPECT_EQ(h.Presenter().Pending(), 0u);
}

// Enter typed in the folder field is Next, as in any dialog with a default button.
TEST(EnterWalk, EnterInTheFolderFieldGoesOn)
{
    WizardHarness h(wiztest::SampleManifest());
    const std::string site = h.DriverFolder() + "../site";
    fs::create_directories(site);
    h.WalkToLocalFolderPage();
    h.Do("type the folder and Enter", [&h, site] {
        auto* page = static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
        page->GetPanel()->folderField->SetFocus();
    });
    h.ExpectFocus("the folder field", [&h] {
        return static_cast<WizardPage_Install_Loc*>(h.Wizard().PageFor(PageId::InstallLoc))->GetPanel()->folderField;
    });
    h.Do("Enter", [] { wxUIActionSimulator().Char(WXK_RETURN); });
    h.WaitForPage(PageId::HTTP);
    h.EndWithCancel();
    EXPECT_FALSE(h.Run(std::chrono::seconds(60)));
    EXPECT_EQ(h.Presenter().Pending(), 0u);
}

// Answers "Retry?" itself: notes when it came, lets new connections through the proxy, Yes.
class RetryPresenter : public dialogs::Presenter {
public:
    explicit RetryPresenter(rig::SlowPeer& proxy) : proxy(proxy) {}
    dialogs::Answer Present(const dialogs::Box& box) override
    {
        const std::string text = box.text.utf8_string();
        seen.push_back(text);
        if (text.find("Retry?") == std::string::npos)
            return box.defaultAnswer;
        askedAt = Clock::now();
        ++asked;
        proxy.Thaw();
        return dialogs::Answer::Yes;
    }
    rig::SlowPeer& proxy;
    std::vector<std::string> seen;
    std::atomic<int> asked{0};
    Clock::time_point askedAt;
};

// Every connection of the upload freezes mid-way (a proxy in front of pure-ftpd): "Retry?" comes
// within the time-out and a few seconds, not after a second wait for the stopped workers, and
// Retry then uploads the application byte for byte.
TEST(FrozenUploadWalk, RetryIsAskedAtOnceAndRetryCompletesTheUpload)
{
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    rig::SlowPeerOptions options;
    options.mode = "proxy";
    options.target = ftp.Port();
    options.freezeAfter = 300 * 1024;
    rig::SlowPeer proxy(options);
    ASSERT_TRUE(proxy.Running());
    // The sample application with files large enough to be mid-way when everything freezes.
    const std::string app = wiztest::DisplayEnvironment::Home() + "/frozen-app";
    fs::remove_all(app);
    fs::copy(std::string(TW_SOURCE_DIR) + "/samples/app", app, fs::copy_options::recursive);
    // Files of 64 KB: the wait for the server's reply to one is the client's 20 seconds and 4
    // more for a file of that size, and 5 for the new session the pool tries before it asks.
    constexpr int kReplyBound = 20 + 4 + 5;
    for (int i = 0; i < 16; ++i) {
        std::string bytes(64 * 1024, '\0');
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((k * 131 + i * 7 + (k >> 9)) & 0xff);
        ASSERT_TRUE(rig::WriteFile(app + "/media-" + std::to_string(i) + ".bin", bytes));
    }
    WizardHarness h(wiztest::Replaced(wiztest::Replaced(wiztest::SampleManifest(), "local-install yes", "local-install no"),
                                      "permissions-warning yes", "permissions-warning no"),
                    "--app '" + wiztest::ArchiveSource(app, "frozen-src") + "' --app-format tgz");
    RetryPresenter presenter(proxy);
    h.WalkToNotesPage();
    h.Next();
    h.WaitForPage(PageId::FTPAccount);
    h.TypeFTPAccount("127.0.0.1", proxy.Port(), ftp.User(), ftp.Password());
    h.Next();
    h.WaitForPage(PageId::HTTP);
    h.GoOnWithoutWebServer();
    h.WaitForPage(PageId::Review);
    h.Do("the question answered here", [&presenter] { dialogs::SetPresenter(&presenter); });
    h.Next();  // Install
    Clock::time_point frozenAt;
    h.WaitUntil("the freeze", [&proxy] { return proxy.Count("freeze") > 0; });
    h.Do("frozen", [&frozenAt] { frozenAt = Clock::now(); });
    h.WaitUntil("Retry?", [&presenter] { return presenter.asked.load() > 0; });
    h.Do("asked within the time-out and a few seconds", [&presenter, &frozenAt] {
        const auto waited = presenter.askedAt - frozenAt;
        std::printf("Retry? came %.1f s after the freeze\n", std::chrono::duration<double>(waited).count());
        EXPECT_LT(waited, std::chrono::seconds(kReplyBound + 6));
    });
    h.WaitForPage(PageId::Done);
    h.Do("uploaded whole after the retry", [&h, &ftp, &app, &presenter] {
        EXPECT_FALSE(h.Wizard().GetInstallFailed());
        EXPECT_EQ(presenter.asked.load(), 1);
        EXPECT_TRUE(wiztest::Tree(ftp.HomePath("guestbook")) == wiztest::Tree(app));
        dialogs::SetPresenter(&h.Presenter());
    });
    h.Next();  // Finish
    EXPECT_TRUE(h.Run(std::chrono::seconds(240)));
}

}  // namespace
