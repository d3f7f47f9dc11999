#pragma once
// The installer's wizard window. The start-up builds it once over the engine and the package
// and runs it modally. It creates the ten pages, lays out its own frame (page area, separator,
// Help | Back Next | Cancel), answers the library's questions about the page order through the
// pages' rules, asks the exit question on Cancel and the close box and then rolls the install
// back through the engine, opens the help page of the current page, opens the log folder on
// Ctrl+Shift+click, and gives the pages a programmatic Next.
//
// Window thread only, except RollbackDone, which the rollback task calls and which only
// queues an event. No wait on the window thread lasts more than a moment: cancelling a task
// waits on a helper thread that continues here through CallAfter.
#include "dialogs/BackgroundWait.h"
#include "dialogs/BusyCursor.h"
#include "panels/Wizard_Intro_Panel.h"
#include "records/TargetSettings.h"
#include "transfer/TaskListener.h"
#include "wizard/EscapeIsCancel.h"
#include "wizard/PageOrder.h"
#include "wizard/SettledFocus.h"

#include <array>
#include <atomic>
#include <wx/string.h>
#include <wx/wizard.h>

class CInstaller;
class CPackage;
class CTaskDoneEvent;
class CTaskMessageEvent;
class wxButton;
class wxLocale;
class wxStaticText;

class MyWizard : public wxWizard, public CRollbackListener, public CPackagePictureSource {
public:
    static constexpr int kPageCount = 10;

    // driverPath and installerPath may be null (taken as empty).
    MyWizard(wxWindow* parent, CInstaller* engine, CPackage* package, const char* driverPath,
             const char* installerPath, bool* runConfigurator, wxLocale* locale, wxWindowID id = 10000,
             const wxPoint& pos = wxDefaultPosition);
    ~MyWizard() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos);
    void CreateControls();
    // The frame's own layout, built by the library's Create.
    void DoCreateControls() override;

    // Runs the wizard modally from the intro page; true when the user finished on the last page.
    bool Run();
    // Next as if pressed, after the calling handler has returned (the page-changing veto included).
    void PressNext();
    // Opens the folder that holds the run log (the folder above the driver's folder).
    void OpenLogFolder();
    // Shows a worker's error or question in the error dialog, with the offer to send the run
    // log at most once per run. When the task may try again, hands it the answer (0 Retry,
    // 2 Cancel) and returns false for Retry; otherwise true.
    bool ShowError(const CTaskMessageEvent& event);
    // Asks for the user's contact details and sends the error report with the run log to the
    // report endpoints in order until one takes it, on a helper thread while this window stays
    // responsive (its buttons disabled, the hourglass and a line saying what goes on). Tells the
    // user how it went; on failure asks them to mail the log and opens its folder. True when a
    // report was sent; false also when the user cancelled the contact details.
    bool SendErrorReport(const wxString& message);

    // CRollbackListener: called on the rollback task's thread.
    void RollbackDone(bool ok) override;
    // CPackagePictureSource.
    const CPackage* GetPicturePackage() const override { return package; }

    // ---- What the pages reach through the wizard.
    CInstaller* GetEngine() const { return engine; }
    CPackage* GetPackage() const { return package; }
    wxButton* GetNextButton() const { return m_btnNext; }
    wxButton* GetBackButton() const { return m_btnPrev; }
    wxButton* GetCancelButton() const { return cancelButton; }
    wxButton* GetHelpButton() const { return helpButton; }
    // The page of an identifier (null for None and for pages not made yet).
    wxWizardPage* PageFor(wizard::PageId id) const;
    wizard::PageId IdOf(const wxWizardPage* page) const;
    // The state the page-order rules read, as it is now.
    wizard::PageOrderState OrderState() const;

    bool IsRollbackRunning() const { return rollbackRunning; }
    bool GetWebServerDetected() const { return webServerDetected; }
    void SetWebServerDetected(bool on) { webServerDetected = on; }
    bool GetPreviousInstallSelected() const { return previousInstallSelected; }
    void SetPreviousInstallSelected(bool on) { previousInstallSelected = on; }
    const TargetSettings& GetTargetRecord() const { return targetRecord; }
    void SetTargetRecord(const TargetSettings& target) { targetRecord = target; }
    int GetStageCode() const { return stageCode; }
    void SetStageCode(int code) { stageCode = code; }
    bool GetInstallFailed() const { return installFailed; }
    // Also tells the engine, whose tidy then keeps the files the install replaced.
    void SetInstallFailed(bool on);
    // Back, Next and Cancel all on (Back only where the current page has a previous one) or all off.
    void SetButtonsEnabled(bool on);
    // The done page asks the start-up to run the configuration tool after the wizard.
    void RequestConfigurationTool();
    // Gives a page's first focus to target and keeps it there until the window system has
    // delivered it (or the user has clicked or typed); null gives none.
    void GiveFocus(wxWindow* target) { settledFocus.Give(target); }
    // The window that a page's first focus is still on its way to; null once it has arrived.
    wxWindow* GetFocusPending() const { return settledFocus.Pending(); }
    CBusyCursor& GetBusyCursor() { return busyCursor; }

private:
    void OnWizardCancel(wxWizardEvent& event);
    void OnWizardHelp(wxWizardEvent& event);
    void OnRollbackDone(CTaskDoneEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // Cancel as if clicked, after the calling handler has returned; false when it is disabled.
    bool PressCancel();
    // The exit after Yes: cancels the running task on a helper thread, then continues on the
    // window thread with the rollback (or, when a rollback was running, ends the wizard).
    void BeginExit(bool rollbackWasRunning);
    void ContinueExit(bool rollbackWasRunning);
    void PlaceProductLabel();

    bool rollbackRunning = false;
    // Written by the FTP account page's check listener on the check's thread.
    std::atomic<bool> webServerDetected{false};
    bool* runConfigurator;
    CBusyCursor busyCursor;
    bool previousInstallSelected = false;
    TargetSettings targetRecord;
    wxLocale* locale;
    int stageCode = -1;
    bool installFailed = false;
    std::array<wxWizardPage*, kPageCount> pages{};
    CPackage* package;
    wxButton* cancelButton = nullptr;
    wxButton* helpButton = nullptr;
    wxStaticText* productLabel = nullptr;
    wxString driverPath;
    wxString installerPath;
    CInstaller* engine;
    // Escape is Cancel wherever the focus is.
    CEscapeIsCancel escapeIsCancel{this, [this] { return PressCancel(); }};
    CSettledFocus settledFocus{this};
    // Cancelling the running task at an exit waits for it: off the window thread. Last, so that
    // it is joined first.
    CBackgroundWait exitWait{this};
};
