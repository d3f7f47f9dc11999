#pragma once
// The harness of the window tests: a display of the test program's own (an Xvfb server it
// starts, so window tests running side by side never share one and simulated keys reach the
// right window), its own HOME and TMPDIR, the real locator, package, engine and wizard over an
// installation executable built by tests/fixtures/make_installer.py, a presenter that answers
// the boxes a test expects and fails it on any other, a recording shell opener, and steps run
// from a timer while the wizard's modal loop runs, under a watchdog that fails the test instead
// of letting it hang.
#include "platform/DialogSeam.h"
#include "tests/wizard/StepScript.h"
#include "wizard/MyWizard.h"
#include "wizard/PageOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/timer.h>
#include <wx/window.h>

class CInstaller;
class CInstallerRun;
class CPackage;
class CPackageLocator;
class wxButton;
class wxRadioButton;
class wxTextCtrl;

namespace wiztest {

// Starts the display and the GUI library (with the program's own application class, so its
// handling of exceptions from event handlers is the one tested) once for the test program; add it with
// ::testing::AddGlobalTestEnvironment before the tests run.
class DisplayEnvironment : public ::testing::Environment {
public:
    // windowManager: openbox runs on the display, so windows have real frames.
    explicit DisplayEnvironment(bool windowManager = false) : windowManager(windowManager) {}
    void SetUp() override;
    void TearDown() override;
    // The folder that serves as HOME and TMPDIR of the program.
    static std::string Home();

private:
    bool windowManager;
};

// Answers the boxes a test expects, in order; a box that is not expected fails the test and
// answers its default.
class ScriptedPresenter : public dialogs::Presenter {
public:
    // The next box must contain textPart; it is answered with answer.
    void Expect(const std::string& textPart, dialogs::Answer answer);
    dialogs::Answer Present(const dialogs::Box& box) override;
    std::vector<std::string> Seen() const;
    size_t Pending() const;

private:
    struct Expected {
        std::string textPart;
        dialogs::Answer answer;
    };
    mutable std::mutex lock;
    std::deque<Expected> expected;
    std::vector<std::string> seen;
};

// One run of the start-up's package and engine over a fresh installation executable, with what
// a window test needs around it: a folder and HOME of its own (so recorded installs of one test
// are not seen by another), the scripted presenter for the boxes and a recording shell opener.
// The wizard harness and the configuration tool's harness each build on one.
class TestRun {
public:
    // prefix names the run's folder under the display environment's home; manifest and
    // builderOptions as for WizardHarness.
    TestRun(const std::string& prefix, const std::string& manifest, const std::string& builderOptions);
    ~TestRun();
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    CInstallerRun& Run() { return *run; }
    const CInstallerRun& Run() const { return *run; }
    ScriptedPresenter& Presenter() { return presenter; }
    // Everything handed to the shell opener, in order.
    std::vector<std::string> Opened() const;
    const std::string& Root() const { return root; }

private:
    std::string root;
    std::unique_ptr<CPackageLocator> locator;
    // Built and taken down by the start-up's own code, shutdown included.
    std::unique_ptr<CInstallerRun> run;
    ScriptedPresenter presenter;
    mutable std::mutex openedLock;
    std::vector<std::string> opened;
};

// One run of the wizard over a fresh installation executable.
class WizardHarness {
public:
    // manifest: the package description (the manifest writer's language); paths in it may use
    // $SAMPLES for the sample package's folder.
    // builderOptions go to tests/fixtures/make_installer.py as they stand (an application
    // archive: "--app DIR --app-format zip"); without them section B is the sample application
    // as a tar.gz.
    explicit WizardHarness(const std::string& manifest, const std::string& builderOptions = "");
    ~WizardHarness();

    MyWizard& Wizard() { return *wizard; }
    CInstaller& Engine() { return *engine; }
    ScriptedPresenter& Presenter() { return testRun.Presenter(); }
    // Everything handed to the shell opener, in order.
    std::vector<std::string> Opened() const { return testRun.Opened(); }
    std::string DriverFolder() const { return testRun.Root() + "/bin/"; }

    // ---- Steps, run one after another from the timer while the wizard runs.
    // Runs action once.
    void Do(const std::string& what, std::function<void()> action);
    // Waits until done() holds.
    void WaitUntil(const std::string& what, std::function<bool()> done);
    // Waits until the page is the current one.
    void WaitForPage(wizard::PageId page);
    // Waits, with a bound, until check() holds; fails the test with what (and state()) if not.
    void Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state = {});
    // Waits, with a bound, until window() has the focus, as the window system gave it.
    void ExpectFocus(const std::string& what, std::function<wxWindow*()> window);
    // Types into a text field as a user would, waiting for its focus and for the keys to arrive
    // (see StepScript::TypeInto).
    void TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, std::function<void()> keys,
                  const std::string& typed);
    void TypeInto(const std::string& what, std::function<wxTextCtrl*()> field, const std::string& text);
    // Presses a real button through its click event; fails when it is disabled.
    void Press(const std::string& what, wxButton* (MyWizard::*button)() const);
    void Next();
    void Back();
    void Cancel();
    void Help();
    // Chooses "I accept the agreement" on the licence page, as a click on it would.
    void AcceptLicence();
    // Chooses "Install to this machine" on the installation type page.
    void ChooseThisMachine();
    // From the intro page through the accepted licence to the notes page.
    void WalkToNotesPage();
    // From the intro page to the local folder page, with "Install to this machine" chosen.
    void WalkToLocalFolderPage();
    // From the intro page to the web-server page of a local install into site (made if missing).
    void WalkToWebServerPage(const std::string& site);
    // On the FTP account page: types the account into its fields as a user would.
    void TypeFTPAccount(const std::string& host, int port, const std::string& user, const std::string& password,
                        const std::string& folder = "");
    // On the web-server page: ticks "My web server is not running yet" (when it is not ticked
    // yet), answers OK to the box that says the package needs a web server, and presses Next.
    void GoOnWithoutWebServer();
    // Presses Cancel and answers Yes to the exit question, which ends the run.
    void EndWithCancel();
    // Lets the windows paint, then saves the screen as a PNG file.
    void Screenshot(const std::string& path);
    // Waits that long (for paint, or to see that something does not happen).
    void Pause(std::chrono::milliseconds time);

    // Runs the wizard with the steps; returns what MyWizard::Run returned. A watchdog ends the
    // wizard and fails the test when the steps do not finish in time.
    bool Run(std::chrono::seconds watchdog = std::chrono::seconds(40));
    bool Ended() const { return script.Ended(); }
    // Takes the run down as the start-up does (the destructor does it otherwise).
    void Shutdown();
    // The page that is current, as an identifier.
    wizard::PageId CurrentPage() const;

private:
    TestRun testRun;
    CInstaller* engine = nullptr;
    MyWizard* wizard = nullptr;
    StepScript script;

public:
    bool ConfigurationToolAsked() const;
    // After the wizard, the start-up runs the real configuration tool when it was asked for
    // (otherwise the request is only recorded). The steps go on running in the tool's modal
    // loop, and the watchdog ends it too.
    void UseConfigurationTool();
    // Whether the application reported a crash during the run (the crash box was shown).
    static bool CrashReported();
};

// A folder for the fixture builder's --app, made afresh under the harness's home as name: the
// application app in one top folder, as packages hold it (the installer puts the package folder
// in its place).
std::string ArchiveSource(const std::string& app, const std::string& name);

// Every file and folder below root, by its path relative to root, with its contents ("<folder>"
// for a folder); empty when root does not exist. Two trees compare equal when they hold the
// same names with the same bytes.
std::map<std::string, std::string> Tree(const std::string& root);

// The sample package's description with its paths made absolute; the tests change lines of it.
std::string SampleManifest();

// The manifest with the first occurrence of from replaced by to; fails the test when from is
// not in it.
std::string Replaced(std::string manifest, const std::string& from, const std::string& to);

// The modal window of that type that is on the screen (a dialog a step opened), or null.
template <class Dialog>
Dialog* OpenModal()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<Dialog*>(w); dialog && dialog->IsShown() && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Clicks a button through its click event; fails the test unless it is shown and enabled.
void Click(wxWindow* button);

// Chooses a radio option as a click on it would.
void Choose(wxRadioButton* option);

}  // namespace wiztest
