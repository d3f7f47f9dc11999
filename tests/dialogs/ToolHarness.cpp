/*
 * Queues the steps of a window test, then plays them against a configurator dialog run modally.
 * The step methods hand closures to the script, and those closures look up the open dialog when
 * they run, not when they are queued. Run supplies that dialog: it builds it on its own stack,
 * publishes it in the shared pointer and starts the script around ShowModal. Clicks that may open
 * another dialog are posted to the event loop, and a wait queued behind them holds back the next
 * step.
 */
#include "tests/dialogs/ToolHarness.h"

#include "app/InstallerRun.h"
#include "dialogs/Configurator.h"
#include "dialogs/Editor.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

namespace tooltest {

ToolHarness::ToolHarness(const std::string& manifest) : testRun("tool", manifest, "") {}

// Stopped in the body, while the engine and package that the steps use still exist.
ToolHarness::~ToolHarness() { script.Stop(); }

CInstaller& ToolHarness::Engine() { return testRun.Run().Engine(); }
CPackage& ToolHarness::Package() { return testRun.Run().Package(); }

void ToolHarness::Do(const std::string& what, std::function<void()> action) { script.Do(what, std::move(action)); }

void ToolHarness::WaitUntil(const std::string& what, std::function<bool()> done)
{
    script.WaitUntil(what, std::move(done));
}

void ToolHarness::Expect(const std::string& what, std::function<bool()> check, std::function<std::string()> state)
{
    script.Expect(what, std::move(check), std::move(state));
}

void ToolHarness::ExpectFocus(const std::string& what, std::function<wxWindow*()> window)
{
    script.ExpectFocus(what, std::move(window));
}

void ToolHarness::Pause(std::chrono::milliseconds time) { script.Pause(time); }

void ToolHarness::Screenshot(const std::string& path) { script.Screenshot(path); }

void ToolHarness::WaitIdle()
{
    // The null test comes first, so the condition is merely false while no dialog is open.
    WaitUntil("the tool idle", [this] {
        return tool && !tool->IsBusy() && tool->GetCloseButton()->IsEnabled() &&
               !wiztest::OpenModal<CEditor>();
    });
}

void ToolHarness::Press(const std::string& what, std::function<wxWindow*(CConfigurator&)> button)
{
    // The next step waits for the click itself: a timer tick can come before the event loop
    // has delivered it, and a WaitIdle after the press would then see the tool idle from before.
    auto clicked = std::make_shared<bool>(false);
    // The flag is shared because both this step and the wait below outlive the call to Press.
    Do("press " + what, [this, what, button, clicked] {
        wxWindow* b = button(*tool);
        if (!b->IsEnabled() || !b->IsShown()) {
            ADD_FAILURE() << what << " is disabled";
            *clicked = true;
            return;
        }
        // Marked before the click, which may run a modal loop that the later steps tick in.
        tool->CallAfter([b, clicked] {
            *clicked = true;
            wiztest::Click(b);
        });
    });
    script.WaitUntilOrEnded("the click on " + what, [clicked] { return *clicked; });
}

void ToolHarness::OpenEditor(int row)
{
    Do("double-click row " + std::to_string(row), [this, row] {
        wxListCtrl* list = tool->GetList();
        ASSERT_TRUE(list->IsEnabled());
        // Posted, so the step returns before the editor's modal loop starts; the row is a
        // zero-based index.
        tool->CallAfter([list, row] {
            wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
            activated.SetEventObject(list);
            activated.SetIndex(row);
            list->GetEventHandler()->ProcessEvent(activated);
        });
    });
    WaitUntil("the editor", [] { return wiztest::OpenModal<CEditor>() != nullptr; });
}

void ToolHarness::InEditor(const std::string& what, std::function<void(wxTextCtrl&)> edit, bool ok)
{
    Do("editor: " + what, [edit, ok] {
        CEditor* editor = wiztest::OpenModal<CEditor>();
        ASSERT_TRUE(editor);
        edit(*editor->GetTextControl());
        // Clicked directly, unlike in Press: this click is meant to end a modal loop, not to open
        // one.
        wiztest::Click(editor->FindWindow(ok ? CEditor::kOkId : CEditor::kCancelId));
    });
    WaitUntil("the editor closed", [] { return wiztest::OpenModal<CEditor>() == nullptr; });
}

void ToolHarness::ExpectStates(const std::vector<std::string>& states)
{
    Do("the states", [this, states] {
        // The fatal count check ends the step before a missing row is read: three states against
        // two rows never reach row 2.
        ASSERT_EQ(tool->GetList()->GetItemCount(), static_cast<int>(states.size()));
        for (size_t i = 0; i < states.size(); ++i)
            EXPECT_EQ(tool->GetRowState(static_cast<int>(i)).utf8_string(), states[i]) << "row " << i;
    });
}

int ToolHarness::Run(std::function<void(CConfigurator&)> built, std::chrono::seconds watchdog)
{
    // Stays -1 unless ShowModal ran and returned.
    int code = -1;
    // As the start-up builds it (RunConfigurator).
    CConfigurator dialog(nullptr, &Engine(), &Package(), CConfigurator::kDialogId, "Configurator",
                         wxDefaultPosition, wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    // Set before built runs, so that callback can already use Tool().
    tool = &dialog;
    if (built)
        built(dialog);
    script.Run(&dialog, "tool", watchdog, [&code, &dialog] { code = dialog.ShowModal(); });
    // The dialog dies with this call, so the pointer must not outlast it.
    tool = nullptr;
    return code;
}

// An empty file also gives "", so a caller can't tell it from an unreadable one.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace tooltest
