#pragma once
// The configuration tool, run modally by the start-up after the wizard when its last page asked
// for it. It lists the package's configuration files with their states, fetches their texts
// from where the application was installed (the engine's retrieval task), lets the user edit
// each one in CEditor, writes them back (the save task, which may run the post-install script
// that belongs to saving), and opens the installed application in the browser. An end other
// than a cancel with every file "configured" records the product as configured.
//
// The tool does no transfer itself: it starts the engine's tasks and follows their reports,
// which reach it as queued events. It is idle (controls enabled) or busy (a task runs: list,
// Apply, Launch and Close disabled, the hourglass, Escape and the close box ignored); at most
// one task of its own runs at a time, and a task is started only once every earlier one has
// ended. Before it goes it stops being the engine's listener and waits, bounded and off the
// window thread, for the tasks to end, so no report reaches it once it has been destroyed.
//
// Window thread only, but for the listener slots, which the tasks call and which only queue an
// event.
#include "dialogs/BackgroundWait.h"
#include "dialogs/BusyCursor.h"
#include "dialogs/ConfiguratorRules.h"
#include "transfer/TaskListener.h"

#include <atomic>
#include <chrono>
#include <vector>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/string.h>

class CInstaller;
class CPackage;
class CTaskDoneEvent;
class CTaskMessageEvent;
class wxBoxSizer;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticBox;
class wxStaticText;

class CConfigurator : public wxDialog, public CTaskListener {
public:
    static constexpr int kDialogId = 10065;
    static constexpr int kListId = 10066;
    static constexpr int kLaunchId = 10067;
    static constexpr int kHeaderPanelId = 10073;
    static constexpr int kHelpId = 10012;
    static constexpr int kApplyId = 10001;
    static constexpr int kCloseId = 10002;
    // How long the end waits for the tasks; a task that has reported its end and takes longer
    // to be gone is logged, and the next task still starts only once it has gone.
    static constexpr std::chrono::milliseconds kTaskEndWait{10000};

    // Starts busy, with the retrieval of the files. An empty caption is the translated
    // "Configurator" (the title is then set from the package name).
    CConfigurator(wxWindow* parent, CInstaller* engine, CPackage* package, wxWindowID id = kDialogId,
                  const wxString& caption = wxString(), const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxSYSTEM_MENU);
    ~CConfigurator() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    // The program's icon for "logo.ico"; the null icon for any other name.
    static wxIcon GetIconResource(const wxString& name);

    // Ends the tool: stops listening, waits for the tasks off the window thread, records the
    // product as configured when the end is not a cancel and every file is "configured", then
    // ends the modal loop. Later calls while it is ending do nothing.
    void EndModal(int retCode) override;

    // CTaskListener.
    bool StageStarted(int stage) override;
    bool Progress(const ProgressFigures& figures) override;
    bool StepDone(int code, const wxString& text) override;
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override;

    // ---- For the start-up's hand-over and the tests.
    // The texts as the user has them, one per configuration file.
    const std::vector<wxString>& GetEdits() const { return edits; }
    // The states as the last refresh found them.
    std::vector<configtool::FileState> GetStates() const;
    bool IsBusy() const { return runningTask != kNoTask || ending; }
    bool IsEnding() const { return ending; }
    wxListCtrl* GetList() const { return itemList; }
    wxButton* GetHelpButton() const { return helpButton; }
    wxButton* GetApplyButton() const { return applyButton; }
    wxButton* GetLaunchButton() const { return launchButton; }
    wxButton* GetCloseButton() const { return closeButton; }
    wxStaticText* GetWelcomeLabel() const { return welcomeLabel; }
    wxStaticText* GetUserCaption() const { return userCaption; }
    wxStaticText* GetUserValue() const { return userValue; }
    wxStaticText* GetTargetValue() const { return targetValue; }
    wxStaticBox* GetSettingsBox() const { return settingsBox; }
    // The text of a row's "State" column.
    wxString GetRowState(int row) const;

private:
    void OnItemSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnLaunch(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnDone(CTaskDoneEvent& event);
    void OnMessage(CTaskMessageEvent& event);

    void EditItem(int index);
    void EnableControls(bool on);
    void RefreshStates();
    // A row's "State" text: the state, and the listed mode when the server refused it.
    wxString RowText(size_t index, const wxString& state) const;
    // The save's report that the server refused a file's mode: the file's row says so.
    void MarkModeRefused(int index, const wxString& mode);
    void SetAllRows(const wxString& state);
    void FitColumns();
    // Every row "saving...", busy, and the save of the current edits.
    void Save();
    void Launch();
    // Busy with the task (8 retrieval, 9 save), started once every earlier task has ended.
    void StartTask(int taskCode);
    void LaunchTask(int taskCode);
    // The failed task's question for a task that could not be started.
    void ReportNotStarted(int taskCode);
    // Back to idle after a task, with the edits the user has.
    void BecomeIdle();
    // The end, once the tasks have ended (or the wait gave up).
    void FinishEnd();
    std::vector<std::string> Contents() const;

    CInstaller* engine;
    CPackage* package;
    std::vector<wxString> edits;
    bool unsaved = false;
    bool closeAfterSave = false;
    CBusyCursor busyCursor;
    bool launchAfterSave = false;
    // Per file, the mode the server refused in the last save (empty: none refused), kept in
    // its row until the next save.
    std::vector<wxString> refusedModes;
    // The FTP password typed after a refused login, for the engine once no task runs.
    wxString newPassword;
    bool hasNewPassword = false;

    wxBoxSizer* topSizer = nullptr;
    wxStaticText* welcomeLabel = nullptr;
    wxListCtrl* itemList = nullptr;
    wxStaticBox* settingsBox = nullptr;
    wxStaticText* userCaption = nullptr;
    wxStaticText* userValue = nullptr;
    wxStaticText* targetValue = nullptr;
    wxButton* helpButton = nullptr;
    wxButton* applyButton = nullptr;
    wxButton* launchButton = nullptr;
    wxButton* closeButton = nullptr;

    // No task of the tool: not 0, which is a task code (the upload) like the tool's own.
    static constexpr int kNoTask = -1;
    int runningTask = kNoTask;  // TASK_RETRIEVE_CONFIG or TASK_SAVE_CONFIG while one runs or waits
    bool ending = false;
    int endCode = wxID_CANCEL;
    std::atomic<bool> tasksEnded{true};  // what the last wait found (written on its helper thread)
    CBackgroundWait wait;

    wxDECLARE_CLASS(CConfigurator);
};

// Builds the tool over the engine and the package as the start-up does (no parent, identifier
// 10065, the translated "Configurator", 400 by 300, caption and system menu only), shows it
// modally and destroys it; returns how it ended.
int RunConfigurator(CInstaller* engine, CPackage* package);
