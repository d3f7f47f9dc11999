#pragma once
// The web-server page: the web address under which the install location is served (the FTP
// folder of a remote install, the folder of a local one). Going forward it stores the address
// and, unless this address was tested already, has the engine test the web server and probe
// its PHP set-up, counting the probe's steps in its status line; a server that wants a login
// gets one through the login form and is tested again. The user may also go on without the web
// server ("not running yet").
//
// Window thread, except the listener slots, which the test's task thread calls and which only
// queue events to the page (or set the engine's check flag).
#include "dialogs/BusyCursor.h"
#include "transfer/TaskListener.h"
#include "wizard/ShownText.h"
#include "wizard/WizardPage.h"

#include <vector>

class CTaskDoneEvent;
class CTaskMessageEvent;
class CTaskStageEvent;
class Wizard_Panel_HTTP;

class WizardPage_HTTP : public CWizardPage, public CTaskListener, public CCheckListener {
public:
    // The probe's steps, as the status line counts them.
    static constexpr int kProbeSteps = stage::kProbeStepCount;

    explicit WizardPage_HTTP(MyWizard* wizard);
    ~WizardPage_HTTP() override;

    Wizard_Panel_HTTP* GetPanel() const { return panel; }

    // CTaskListener (task thread).
    bool StageStarted(int stage) override;
    bool Progress(const ProgressFigures&) override { return true; }
    bool StepDone(int code, const wxString& text) override;
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override;
    // CCheckListener (task thread).
    void CheckStep(int) override {}
    void CheckDone(bool webServerFound) override;
    void CheckFailed(int, int, const std::string&) override {}
    void FTPCheckPassed() override {}

    // The page as it is on arrival (also after a failed test).
    void ResetPage();
    void EnableAddressControls(bool enable);

protected:
    void OnShown(bool forward) override;
    bool MayLeave(bool forward) override;

private:
    void OnStage(CTaskStageEvent& event);
    void OnTestDone(CTaskDoneEvent& event);
    void OnTestError(CTaskMessageEvent& event);
    // The status line's text, laid out so that it shows whole; paths are the addresses in it.
    void SetStatus(const wxString& text, const std::vector<wxString>& paths = {});
    // The instructions and the status line broken into the page's width, the folder in the
    // instructions shortened only where the page cannot hold it whole.
    void FitTexts();
    void Relayout();

    CBusyCursor busyCursor;
    Wizard_Panel_HTTP* panel = nullptr;
    int probeStep = 0;
    std::vector<wizard::ShownPiece> instructionPieces;
    std::vector<wizard::ShownPiece> statusPieces;
    wxString foundAddress;  // the address the field was filled with, as the engine holds it
    wxString shownAddress;  // how the field showed it
};
