/*
 * Builds a real installer for each test run and walks its wizard on a display of the tests' own.
 * DisplayEnvironment brings up the display and the library; TestRun packs a package, opens it and
 * creates the run; WizardHarness takes the wizard from that run and queues steps for it in a
 * StepScript. The walks only queue: Run enters the wizard's loop, and the steps play there. Boxes
 * go to a ScriptedPresenter, which answers them from its own queue in order. The presenter, the
 * opener, HOME and the driver path are global to the process, so one TestRun at a time can own
 * them.
 */
#include "tests/wizard/WizardHarness.h"

#include "app/InstallerApp.h"
#include "app/InstallerRun.h"
#include "engine/Installer.h"
#include "package/FileHelpers.h"
#include "package/LocatorFixtures.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/ShellOpen.h"
#include "tests/rig/OwnDisplay.h"
#include "panels/Wizard_Panel_FTP_Account.h"
#include "panels/Wizard_Panel_HTTP.h"
#include "panels/Wizard_Panel_Install_Loc.h"
#include "panels/Wizard_Panel_License.h"
#include "panels/Wizard_Panel_Local_Remote.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_License.h"
#include "wizard/WizardPage_Local_Remote.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

namespace wiztest {

namespace {

// Started by SetUp and stopped by TearDown; g_home is the folder under which the runs and archive
// sources are made.
rig::OwnDisplay g_display;
std::string g_home;

// The program's application object, without its start-up: the tests build the run themselves.
class TestApp : public InstallerApp {
public:
    bool OnInit() override { return true; }
    void OnUnhandledException() override
    {
        crashReported = true;
        InstallerApp::OnUnhandledException();
    }
    // Cleared by the WizardHarness constructor and read by CrashReported, so it tells about the
    // current harness alone.
    bool crashReported = false;
};

}  // namespace

void DisplayEnvironment::SetUp()
{
    // A fresh folder of its own: a folder named after the process could be a leftover of an
    // earlier program that had the same process number and did not end in order.
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-wizard-XXXXXX").string();
    // mkdtemp writes the name it chose over the X characters, so pattern holds the real path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "no temporary folder";
    g_home = pattern;
    std::filesystem::create_directories(g_home + "/tmp");
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("TMPDIR", (g_home + "/tmp").c_str(), 1);
    // Boxes go to the scripted presenter, never to a log.
    ::unsetenv("INSTALLER_DIALOG_LOG");
    ::unsetenv("INSTALLER_DIALOG_ANSWERS");
    // The display has to be up before wxEntryStart, which connects to it.
    ASSERT_TRUE(g_display.Start()) << "could not start Xvfb";
    if (windowManager)
        ASSERT_TRUE(g_display.StartWindowManager()) << "could not start openbox";
    // Set before wxEntryStart so that the library uses this object instead of creating its own;
    // wxEntryCleanup deletes it.
    wxApp::SetInstance(new TestApp);
    // Static because the application object keeps pointing to these arguments after SetUp has
    // returned.
    static int argc = 1;
    static char name[] = "wizard-test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    // The library's list of handlers takes ownership of this one.
    wxImage::AddHandler(new wxPNGHandler);
    // The default target of a GUI program shows messages in a dialog, which no step would answer.
    // SetActiveTarget hands back the old target, which is the caller's to delete.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

void DisplayEnvironment::TearDown()
{
    // The library still uses the display while it cleans up, so the display stops after it. The
    // folder goes last, and a failure to delete it is not reported.
    wxEntryCleanup();
    g_display.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
}

std::string DisplayEnvironment::Home() { return g_home; }

// ---- ScriptedPresenter ----

void ScriptedPresenter::Expect(const std::string& textPart, dialogs::Answer answer)
{
    // Boxes can come from worker threads while a step on the main thread adds an expectation, so
    // the queue and the record share one lock.
    std::lock_guard<std::mutex> guard(lock);
    expected.push_back({textPart, answer});
}

dialogs::Answer ScriptedPresenter::Present(const dialogs::Box& box)
{
    const std::string text = box.text.utf8_string();
    std::lock_guard<std::mutex> guard(lock);
    // Recorded before the match, so Seen also lists boxes that nobody expected.
    seen.push_back(text);
    // Only the first expectation is compared, which makes the order of the boxes part of the test.
    if (expected.empty() || text.find(expected.front().textPart) == std::string::npos) {
        ADD_FAILURE() << "unexpected box \"" << box.caption.utf8_string() << "\": " << text
                      << (expected.empty() ? std::string() : "\n(expected one with: " + expected.front().textPart + ")");
        // The unmet expectation stays queued. If "Exit this program?" is expected and another box
        // comes first, that box fails the test and gets its default, and the exit question can
        // still be answered later.
        return box.defaultAnswer;
    }
    const dialogs::Answer answer = expected.front().answer;
    expected.pop_front();
    return answer;
}

std::vector<std::string> ScriptedPresenter::Seen() const
{
    std::lock_guard<std::mutex> guard(lock);
    return seen;
}

size_t ScriptedPresenter::Pending() const
{
    std::lock_guard<std::mutex> guard(lock);
    return expected.size();
}

// ---- WizardHarness ----

TestRun::TestRun(const std::string& prefix, const std::string& manifest, const std::string& builderOptions)
{
    // One counter for all prefixes, so each run in the process gets a folder of its own and sees
    // no files of an earlier one.
    static int counter = 0;
    root = DisplayEnvironment::Home() + "/" + prefix + std::to_string(++counter);
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/home");
    ::setenv("HOME", (root + "/home").c_str(), 1);

    const std::string desc = root + "/package.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // builder reads it.
    std::ofstream(desc) << manifest;
    const std::string exe = root + "/setup.bin";
    std::string options = builderOptions;
    if (options.empty()) {
        // The sample application, in the one top folder that a package's archive holds.
        const std::string source = root + "/app-source";
        std::filesystem::create_directories(source);
        std::filesystem::copy(std::string(TW_SOURCE_DIR) + "/samples/app", source + "/app",
                              std::filesystem::copy_options::recursive);
        options = "--app " + fixtures::Quote(source);
    }
    // A constructor cannot use the ASSERT macros, as they return a value-less result. A failed
    // build is recorded and construction goes on.
    EXPECT_TRUE(fixtures::BuildInstaller(exe, "--manifest-desc " + fixtures::Quote(desc) + " " + options));

    // The previous test's shutdown ended the workers' waits for boxes.
    dialogs::ResumeWaits();
    dialogs::ResetAnswers();
    // The presenter and the opener below point into this object, so the destructor has to take
    // both back.
    dialogs::SetPresenter(&presenter);
    shell::SetOpener([this](const std::string& target) {
        std::lock_guard<std::mutex> guard(openedLock);
        opened.push_back(target);
    });

    const std::string driver = root + "/bin/driver";
    // As the start-up does with its first argument: what the package writes beside the driver
    // goes into this run's folder.
    GetDriverPath() = driver;
    // The run is created from the locator, so the trailer is read first, and the destructor lets
    // the run go before the locator.
    locator = std::make_unique<CPackageLocator>(exe);
    EXPECT_TRUE(locator->ReadTrailer());
    run = std::make_unique<CInstallerRun>(*locator, driver, exe, "1", "0", "");
}

TestRun::~TestRun()
{
    // Shutdown comes while the presenter is still set, so a box raised during it is still answered
    // from the script. Pending is checked last, when no further box of this run can meet an
    // expectation.
    run->Shutdown();
    run.reset();
    locator.reset();
    shell::SetOpener({});
    dialogs::SetPresenter(nullptr);
    EXPECT_EQ(presenter.Pending(), 0u) << "expected boxes that never came";
}

std::vector<std::string> TestRun::Opened() const
{
    std::lock_guard<std::mutex> guard(openedLock);
    return opened;
}

WizardHarness::WizardHarness(const std::string& manifest, const std::string& builderOptions)
    : testRun("run", manifest, builderOptions)
{
    // A crash the previous test had was that run's.
    if (auto* app = static_cast<TestApp*>(wxTheApp)) {
        // The cast holds because SetUp installs a TestApp as the application object.
        app->ForgetCrashReport();
        app->crashReported = false;
    }
    CInstallerRun& run = testRun.Run();
    // The walks see the done page's request for the configuration tool; the tool's own tests
    // ask for its window (UseConfigurationTool).
    run.SetConfigurationToolRunner([](CInstaller&, CPackage&) {});
    // Both point to objects reached through the run, and nothing here deletes them. The steps use
    // them later, so the run has to outlive the script.
    engine = &run.Engine();
    wizard = &run.BuildWizard(nullptr);
}

// Stops the ticks before the members that the queued steps refer to are destroyed.
WizardHarness::~WizardHarness() { script.Stop(); }

void WizardHarness::Do(const std::string& what, std::function<void()> action) { script.Do(what, std::move(action)); }

void WizardHarness::WaitUntil(const std::string& what, std::function<bool()> done)
{
    script.WaitUntil(what, std::move(done));
}

void WizardHarness::Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state)
{
    script.Expect(what, std::move(check), std::move(state));
}

void WizardHarness::ExpectFocus(const std::string& what, std::function<wxWindow*()> window)
{
    script.ExpectFocus(what, std::move(window));
}

void WizardHarness::TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, std::function<void()> keys,
                             const std::string& typed)
{
    script.TypeInto(what, std::move(field), std::move(keys), typed);
}

void WizardHarness::TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, const std::string& text)
{
    script.TypeInto(what, std::move(field), text);
}

// Asks the wizard afresh at each call, so a waiting step sees the page change.
wizard::PageId WizardHarness::CurrentPage() const { return wizard->IdOf(wizard->GetCurrentPage()); }

void WizardHarness::WaitForPage(wizard::PageId page)
{
    // Has no bound of its own: a page that does not come is ended by the watchdog, whose message
    // shows this number.
    WaitUntil("page " + std::to_string(static_cast<int>(page)), [this, page] { return CurrentPage() == page; });
}

void WizardHarness::Press(const std::string& what, wxButton* (MyWizard::*button)() const)
{
    Do("press " + what, [this, what, button] {
        // The button is looked up when the step runs, not when it is queued, so its state is that
        // of the page reached by then.
        wxButton* b = (wizard->*button)();
        if (!b->IsEnabled() || !b->IsShown()) {
            // Names the page in the failure, which the check in Click could not. The step still
            // counts as done, and the script goes on.
            ADD_FAILURE() << what << " is disabled on page " << static_cast<int>(CurrentPage());
            return;
        }
        Click(b);
    });
}

void WizardHarness::Next() { Press("Next", &MyWizard::GetNextButton); }
void WizardHarness::Back() { Press("Back", &MyWizard::GetBackButton); }
void WizardHarness::Cancel() { Press("Cancel", &MyWizard::GetCancelButton); }
void WizardHarness::Help() { Press("Help", &MyWizard::GetHelpButton); }

void WizardHarness::AcceptLicence()
{
    // PageFor gives a base pointer, so the page id and the class in the cast have to belong
    // together.
    Do("accept the licence", [this] {
        auto* page = static_cast<WizardPage_License*>(wizard->PageFor(wizard::PageId::License));
        Choose(page->GetPanel()->acceptOption);
    });
}

void WizardHarness::ChooseThisMachine()
{
    Do("choose this machine", [this] {
        auto* type = static_cast<WizardPage_Local_Remote*>(wizard->PageFor(wizard::PageId::LocalRemote));
        Choose(type->GetPanel()->localOption);
    });
}

void WizardHarness::WalkToNotesPage()
{
    // Each walk starts at the first page, so a test calls one of them, once, on a new wizard. The
    // wait before each press matters: two presses in a row could both land on the same page.
    WaitForPage(wizard::PageId::Intro);
    Next();
    WaitForPage(wizard::PageId::License);
    AcceptLicence();
    Next();
    WaitForPage(wizard::PageId::IntroFile);
}

void WizardHarness::WalkToLocalFolderPage()
{
    WalkToNotesPage();
    Next();
    WaitForPage(wizard::PageId::LocalRemote);
    ChooseThisMachine();
    Next();
    WaitForPage(wizard::PageId::InstallLoc);
}

void WizardHarness::WalkToWebServerPage(const std::string& site)
{
    WalkToLocalFolderPage();
    // The folder is created when the step runs. It then exists by the time Next is pressed, which
    // leads the wizard into its check of an existing folder.
    Do("the site folder", [this, site] {
        std::filesystem::create_directories(site);
        auto* page = static_cast<WizardPage_Install_Loc*>(wizard->PageFor(wizard::PageId::InstallLoc));
        page->GetPanel()->folderField->SetValue(site);
    });
    // The check of an existing folder moves the wizard on by itself.
    Next();
    WaitForPage(wizard::PageId::HTTP);
}

void WizardHarness::TypeFTPAccount(const std::string& host, int port, const std::string& user,
                                   const std::string& password, const std::string& folder)
{
    // Everything is captured by value, since the step runs after the caller's arguments are gone.
    // The fields are only filled; the caller queues Next.
    Do("type the FTP account", [this, host, port, user, password, folder] {
        auto* page = static_cast<WizardPage_FTP_Account*>(wizard->PageFor(wizard::PageId::FTPAccount));
        Wizard_Panel_FTP_Account* panel = page->GetPanel();
        panel->hostField->SetValue(wxString::FromUTF8(host));
        panel->portField->SetValue(wxString::Format("%i", port));
        panel->userField->SetValue(wxString::FromUTF8(user));
        panel->passwordField->SetValue(wxString::FromUTF8(password));
        panel->folderField->SetValue(wxString::FromUTF8(folder));
    });
}

void WizardHarness::GoOnWithoutWebServer()
{
    Do("web server not running yet", [this] {
        auto* page = static_cast<WizardPage_HTTP*>(wizard->PageFor(wizard::PageId::HTTP));
        wxCheckBox* box = page->GetPanel()->notRunning;
        // SetValue sends no event, so the click is made by hand for the page's handler. A box that
        // is already ticked is left alone and no event is sent.
        if (!box->GetValue()) {
            box->SetValue(true);
            wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
            click.SetEventObject(box);
            click.SetInt(1);
            box->GetEventHandler()->ProcessEvent(click);
        }
        // Asked inside the step, when the engine knows the choices made on the pages before. The
        // expectation is added only if the box will come, because one left over fails the test in
        // the TestRun destructor.
        if (engine->NeedsWebServer())
            Presenter().Expect("requires access to a\nweb server", dialogs::Answer::Ok);
    });
    Next();
}

void WizardHarness::EndWithCancel()
{
    // Queued as a step so that the question takes its place behind boxes expected by earlier
    // steps, and is ready before Cancel raises it.
    Do("expect the exit question", [this] { Presenter().Expect("Exit this program?", dialogs::Answer::Yes); });
    Cancel();
}

void WizardHarness::Pause(std::chrono::milliseconds time) { script.Pause(time); }

void WizardHarness::Screenshot(const std::string& path) { script.Screenshot(path); }

bool WizardHarness::Run(std::chrono::seconds watchdog)
{
    bool finished = false;
    // The reference is good because script.Run returns only after this function has. The result is
    // what RunWizard returned, whether or not steps failed.
    script.Run(wizard, "wizard", watchdog, [this, &finished] { finished = testRun.Run().RunWizard(); });
    return finished;
}

void WizardHarness::Shutdown()
{
    // The timer stops first, so no step reaches into a run that is shutting down.
    script.Stop();
    testRun.Run().Shutdown();
}

bool WizardHarness::ConfigurationToolAsked() const { return testRun.Run().ConfigurationToolAsked(); }

// An empty runner takes the place of the one that does nothing, set in the constructor.
void WizardHarness::UseConfigurationTool() { testRun.Run().SetConfigurationToolRunner({}); }

bool WizardHarness::CrashReported() { return static_cast<TestApp*>(wxTheApp)->crashReported; }

std::string ArchiveSource(const std::string& app, const std::string& name)
{
    const std::string source = DisplayEnvironment::Home() + "/" + name;
    // Clears what an earlier call with the same name left, so the archive holds only this
    // application's files.
    std::filesystem::remove_all(source);
    std::filesystem::create_directories(source);
    std::filesystem::copy(app, source + "/app", std::filesystem::copy_options::recursive);
    return source;
}

std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    // A missing root gives an empty map, the same as an empty folder.
    if (!std::filesystem::exists(root))
        return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Folders get a marker as their value, so empty ones count when two trees are compared. A
        // folder "app" with a file "a.txt" gives "app" with the marker and "app/a.txt" with its
        // bytes.
        out[rel] = entry.is_directory() ? "<folder>" : bytes.str();
    }
    return out;
}

std::string SampleManifest()
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/samples/sample-package.txt");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str(), out;
    const std::string samples = std::string(TW_SOURCE_DIR) + "/samples/";
    // Copies the text piece by piece and puts the samples folder behind each "file:", so
    // "file:a.txt" becomes an entry with a full path. The search runs on the original text, so
    // what was inserted is not searched again.
    for (size_t at = 0;;) {
        const size_t found = text.find("file:", at);
        out += text.substr(at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos)
            break;
        out += "file:" + samples;
        // Goes on behind the five characters of "file:", which were written just above.
        at = found + 5;
    }
    return out;
}

std::string Replaced(std::string manifest, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. When there is none, the test fails and the text comes
    // back unchanged, so a changed sample cannot make a test pass unnoticed.
    const size_t at = manifest.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? manifest : manifest.replace(at, from.size(), to);
}

void Click(wxWindow* button)
{
    // Returns from this function alone when the check fails, so the caller's step goes on.
    ASSERT_TRUE(button && button->IsShown() && button->IsEnabled());
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // The event goes straight to the handler, without mouse or window system. The call returns
    // only when the handler has, including any modal dialog it opened.
    button->GetEventHandler()->ProcessEvent(click);
}

void Choose(wxRadioButton* option)
{
    // Setting the value sends no event, so the page's handler is told by the one built below, with
    // 1 for chosen.
    option->SetValue(true);
    wxCommandEvent choice(wxEVT_RADIOBUTTON, option->GetId());
    choice.SetEventObject(option);
    choice.SetInt(1);
    option->GetEventHandler()->ProcessEvent(choice);
}

}  // namespace wiztest
