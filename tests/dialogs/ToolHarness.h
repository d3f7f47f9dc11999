#pragma once
// The harness of the configuration tool's window tests: the start-up's package and engine over
// an installation executable built from a manifest (no wizard: the test puts the engine into
// the state the wizard leaves, an installed local or remote target), the tool built as the
// start-up builds it and run modally, steps run from a timer in its modal loop (and in the
// loops of the dialogs it opens), under a watchdog that ends every open dialog and fails the
// test instead of letting it hang. Boxes go to the wizard harness's scripted presenter, the
// shell opener is recorded. The display comes from wiztest::DisplayEnvironment.
#include "tests/wizard/StepScript.h"
#include "tests/wizard/WizardHarness.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CConfigurator;
class CInstaller;
class CInstallerRun;
class CPackage;
class wxTextCtrl;
class wxWindow;

namespace tooltest {

class ToolHarness {
public:
    // manifest: a package description (the manifest writer's language).
    explicit ToolHarness(const std::string& manifest);
    ~ToolHarness();

    CInstaller& Engine();
    CPackage& Package();
    wiztest::ScriptedPresenter& Presenter() { return testRun.Presenter(); }
    std::vector<std::string> Opened() const { return testRun.Opened(); }
    // A folder of this run's own (removed with the harness's home).
    const std::string& Root() const { return testRun.Root(); }

    // ---- Steps, one per timer tick, while the tool runs.
    void Do(const std::string& what, std::function<void()> action);
    void WaitUntil(const std::string& what, std::function<bool()> done);
    // Waits, with a bound, until check() holds; fails the test with what (and state()) if not.
    void Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state = {});
    // Waits, with a bound, until window() has the focus, as the window system gave it.
    void ExpectFocus(const std::string& what, std::function<wxWindow*()> window);
    void Pause(std::chrono::milliseconds time);
    void Screenshot(const std::string& path);
    // Waits until the tool is idle (its task done, its controls enabled).
    void WaitIdle();
    // Clicks a button of the tool from the event loop, as a user's click comes, so a dialog it
    // opens runs its own modal loop outside the step.
    void Press(const std::string& what, std::function<wxWindow*(CConfigurator&)> button);
    // Double-clicks a row of the list (from the event loop), then waits for the editor.
    void OpenEditor(int row);
    // In the open editor: edit changes its text control; then OK (true) or Cancel.
    void InEditor(const std::string& what, std::function<void(wxTextCtrl&)> edit, bool ok);
    // Expects the row states, in order.
    void ExpectStates(const std::vector<std::string>& states);

    // Builds the tool as the start-up does, calls built with it before it is shown, runs it
    // modally with the steps and returns how it ended.
    int Run(std::function<void(CConfigurator&)> built = {}, std::chrono::seconds watchdog = std::chrono::seconds(60));
    // The open tool (null outside Run).
    CConfigurator* Tool() const { return tool; }

private:
    wiztest::TestRun testRun;
    wiztest::StepScript script;
    CConfigurator* tool = nullptr;
};

// The text of a file, or "" when it cannot be read.
std::string ReadBytes(const std::string& path);

}  // namespace tooltest
