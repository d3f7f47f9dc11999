#include "wizard/MyWizard.h"

#include "dialogs/ContactDetailsDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/ErrorDlgRules.h"
#include "dialogs/HTTPAuthDlg.h"
#include "dialogs/IconResource.h"
#include "dialogs/TaskEvents.h"
#include "engine/Installer.h"
#include "engine/ServiceHosts.h"
#include "package/Package.h"
#include "platform/DialogSeam.h"
#include "platform/FormSeam.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "transfer/TaskListener.h"
#include "wizard/ProgressPageRules.h"
#include "wizard/WizardPage_Actions.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"
#include "wizard/WizardPage_IntroFile.h"
#include "wizard/WizardPage_License.h"
#include "wizard/WizardPage_Local_Remote.h"
#include "wizard/WizardPage_Review.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

using wizard::PageId;

namespace {


}  // namespace

MyWizard::MyWizard(wxWindow* parent, CInstaller* engineIn, CPackage* packageIn, const char* driverPathIn,
                   const char* installerPathIn, bool* runConfiguratorIn, wxLocale* localeIn, wxWindowID id,
                   const wxPoint& pos)
    : runConfigurator(runConfiguratorIn),
      busyCursor(this, this),
      locale(localeIn),
      package(packageIn),
      driverPath(driverPathIn ? FromUtf8(driverPathIn) : wxString()),
      installerPath(installerPathIn ? FromUtf8(installerPathIn) : wxString()),
      engine(engineIn)
{
    Create(parent, id, pos);
    SetBorder(0);
    SetIcon(dialogs::LoadIconResource("DRIVER"));
    productLabel = new wxStaticText(this, wxID_STATIC, _("Velmora Tarnwick"), wxPoint(15, 330), wxDefaultSize,
                                    wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    productLabel->Disable();
    // In no sizer, but kept level with the buttons once the frame is laid out: pages taller
    // than the side picture would otherwise run under it.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { PlaceProductLabel(); });
    });

    Bind(wxEVT_WIZARD_PAGE_CHANGING, [](wxWizardEvent& event) { event.Skip(); });
    Bind(wxEVT_WIZARD_CANCEL, &MyWizard::OnWizardCancel, this);
    Bind(wxEVT_WIZARD_HELP, &MyWizard::OnWizardHelp, this);
    Bind(EVT_TASK_DONE, &MyWizard::OnRollbackDone, this, TASKEVT_DONE);
    Bind(wxEVT_LEFT_DOWN, &MyWizard::OnLeftDown, this);
    Bind(wxEVT_CLOSE_WINDOW, &MyWizard::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &MyWizard::OnCharHook, this);
    RegisterErrorDialog(this, engine);
    RegisterContactDialog(this);
    RegisterLoginDialog(this, engine, package);
}

MyWizard::~MyWizard()
{
    // Nothing may report to this window once it is gone (the exit's wait is joined as a member).
    if (engine)
        engine->ForgetRollbackListener(this);
    dialogs::SetFormShower("error", {});
    dialogs::SetFormShower("contact", {});
    dialogs::SetFormShower("login", {});
}

bool MyWizard::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos)
{
    pages.fill(nullptr);
    SetExtraStyle(GetExtraStyle() | wxWIZARD_EX_HELPBUTTON);
    if (!wxWizard::Create(parent, id, _("Dialog"), wxBitmapBundle(), pos,
                          // No wxNO_BORDER: on GTK it takes every decoration away, the title bar
                          // and the close box included, and the window can then not be moved.
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN))
        return false;
    CreateControls();
    return true;
}

void MyWizard::DoCreateControls()
{
    if (WasCreated())
        return;
    // The library relabels Next with these on every page; left empty, GTK would show its
    // stock label for the button's identifier ("&Forward").
    m_nextLabel = _("&Next >");
    m_finishLabel = _("&Finish");

    auto* column = new wxBoxSizer(wxVERTICAL);
    // The library's page row (proportion 1, expanding) and the 5-pixel spacer under it; the
    // row receives the page area when the wizard starts.
    AddBitmapRow(column);
    column->Insert(1, new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
                   wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 5);

    m_btnNext = new wxButton(this, wxID_FORWARD, m_nextLabel);
    cancelButton = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    helpButton = new wxButton(this, wxID_HELP, _("&Help"));
    m_btnPrev = new wxButton(this, wxID_BACKWARD, _("< &Back"));
    buttons->Add(helpButton, 0, wxALL, 5);
    auto* pair = new wxBoxSizer(wxHORIZONTAL);
    pair->Add(m_btnPrev);
    pair->Add(0, 0, 0, wxEXPAND);
    pair->Add(m_btnNext);
    buttons->Add(pair, 0, wxALL, 5);
    buttons->Add(cancelButton, 0, wxALL, 5);
    m_btnNext->SetDefault();
    SetSizer(column);
}

void MyWizard::CreateControls()
{
    auto add = [this](PageId id, wxWizardPage* page) {
        pages[static_cast<size_t>(id)] = page;
        FitToPage(page);
    };
    add(PageId::Intro, new WizardPage_Intro(this));
    add(PageId::License, new WizardPage_License(this));
    add(PageId::IntroFile, new WizardPage_IntroFile(this));
    add(PageId::LocalRemote, new WizardPage_Local_Remote(this));
    add(PageId::InstallLoc, new WizardPage_Install_Loc(this));
    add(PageId::FTPAccount, new WizardPage_FTP_Account(this));
    add(PageId::HTTP, new WizardPage_HTTP(this));
    add(PageId::Review, new WizardPage_Review(this));
    add(PageId::Actions, new WizardPage_Actions(this));
    add(PageId::Done, new WizardPage_Done(this));
    for (size_t i = static_cast<size_t>(PageId::License); i + 1 < kPageCount; ++i)
        wxWizardPageSimple::Chain(static_cast<wxWizardPageSimple*>(pages[i]),
                                  static_cast<wxWizardPageSimple*>(pages[i + 1]));
    static_cast<wxWizardPageSimple*>(pages[static_cast<size_t>(PageId::License)])->SetPrev(pages[0]);

    // Tab goes through the page's fields first, then the buttons as they read, left to right.
    helpButton->MoveAfterInTabOrder(pages[kPageCount - 1]);
    m_btnPrev->MoveAfterInTabOrder(helpButton);
    m_btnNext->MoveAfterInTabOrder(m_btnPrev);
    cancelButton->MoveAfterInTabOrder(m_btnNext);

    // The same in every language.
    SetTitle("Installation - " + FromUtf8(package ? package->GetName() : std::string()));
}

bool MyWizard::Run()
{
    Raise();
    SetFocus();
    for (wxWindow* child : GetChildren())
        if (auto* page = wxDynamicCast(child, wxWizardPage))
            return RunWizard(page);
    return false;
}

void MyWizard::PlaceProductLabel()
{
    const wxRect help = helpButton->GetRect();
    productLabel->Move(15, help.y + (help.height - productLabel->GetSize().y) / 2);
}

void MyWizard::PressNext()
{
    wxCommandEvent event(wxEVT_BUTTON, wxID_FORWARD);
    event.SetEventObject(m_btnNext);
    GetEventHandler()->AddPendingEvent(event);
}

bool MyWizard::PressCancel()
{
    if (!cancelButton || !cancelButton->IsEnabled() || !cancelButton->IsShown())
        return false;
    wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
    event.SetEventObject(cancelButton);
    cancelButton->GetEventHandler()->AddPendingEvent(event);
    return true;
}

void MyWizard::OpenLogFolder() { shell::Open(ToUtf8(engine->GetDriverFolder() + "../")); }

bool MyWizard::ShowError(const CTaskMessageEvent& event)
{
    const errordlg::Plan plan = errordlg::PlanErrorDialog(event.text, event.offerReport);
    dialogs::Form form;
    form.kind = "error";
    form.caption = engine->GetDialogTitle();
    form.Field("message").value = plan.message;
    form.Field("context").value = wxString::Format("%d", event.context);
    form.Field("offer").value = plan.offer ? "yes" : "no";
    form.Field("retry").value = event.allowRetry ? "yes" : "no";
    form.Field("send-log").value = plan.offer ? "yes" : "no";
    form.buttons = event.allowRetry ? dialogs::Buttons::OkCancel : dialogs::Buttons::Ok;
    // Unanswered, a question stops the task rather than trying again for ever.
    form.defaultAnswer = event.allowRetry ? dialogs::Answer::Cancel : dialogs::Answer::Ok;
    const dialogs::Answer answer = dialogs::AskForm(form);
    // The task waits for its answer until the report is done: the log it sends is complete.
    if (plan.offer && form.Value("send-log") == "yes")
        SendErrorReport(event.text);
    if (!event.allowRetry)
        return true;
    const int code = errordlg::RetryAnswer(answer != dialogs::Answer::Ok);
    engine->AnswerQuestion(code);
    return code != 0;
}

bool MyWizard::SendErrorReport(const wxString& message)
{
    const wxString caption = engine->GetDialogTitle();
    dialogs::Form form;
    form.kind = "contact";
    form.caption = _("Setup");
    form.Field("name");
    form.Field("email");
    form.Field("telephone");
    form.buttons = dialogs::Buttons::OkCancel;
    form.defaultAnswer = dialogs::Answer::Cancel;
    if (dialogs::AskForm(form) != dialogs::Answer::Ok)
        return false;
    // Answers that did not come through the dialog (an unattended run) are trimmed as it does.
    const ContactDetails contact =
        TrimmedContactDetails({form.Value("name"), form.Value("email"), form.Value("telephone")});
    const std::vector<wxString> endpoints = services::ErrorReportEndpoints();

    // What the helper thread hands back; shared, so nothing it touches depends on this frame.
    struct Post {
        std::atomic<bool> done{false};
        std::atomic<bool> sent{false};
    };
    auto post = std::make_shared<Post>();
    bool sent = false;
    {
        // Every top-level window refuses input until the report is done; the pages' own
        // button states come back as they were.
        wxWindowDisabler disabler;
        busyCursor.Begin();
        wxBusyInfo info(_("Sending the error report..."), this);
        wxGUIEventLoop loop;
        bool inLoop = false;
        CInstaller* const installer = engine;
        // Each post is bounded in time by the transfer client (connect and total limits), so
        // the helper always ends.
        std::thread helper([this, post, installer, endpoints, message, contact, &loop, &inLoop] {
            for (const wxString& endpoint : endpoints)
                if (installer->PostErrorReport(endpoint, message, contact.name, contact.email, contact.telephone)) {
                    post->sent = true;
                    break;
                }
            CallAfter([post, &loop, &inLoop] {
                post->done = true;
                // The loop may not have started yet, or a dialog's loop may run above it: it
                // leaves once control is back in it.
                if (inLoop)
                    loop.ScheduleExit();
            });
        });
        // Only the helper's signal ends the wait, so the loop outlives the signal's use of it.
        while (!post->done) {
            inLoop = true;
            loop.Run();
            inLoop = false;
        }
        // The helper has signalled: it only returns now.
        helper.join();
        sent = post->sent;
        busyCursor.End();
    }

    if (sent) {
        dialogs::Tell(caption, _("The report was sent successfully."), dialogs::Icon::Information);
        return true;
    }
    std::vector<wxString> tried;
    for (const wxString& endpoint : endpoints)
        tried.push_back(services::ServiceAddress(endpoint));
    const wxString logPath = engine->GetRunLog() ? engine->GetRunLog()->GetPath() : wxString();
    dialogs::Tell(caption, errordlg::ReportFailureText(tried, logPath, services::SupportEmail()),
                  dialogs::Icon::Exclamation);
    OpenLogFolder();
    return false;
}

void MyWizard::SetInstallFailed(bool on)
{
    installFailed = on;
    engine->SetInstallFailed(on);
}

void MyWizard::RollbackDone(bool ok)
{
    CTaskDoneEvent event(TASKEVT_DONE, stepdone::kRollbackDone, wxString());
    event.success = ok;
    QueueTaskEvent(this, event);
}

void MyWizard::RequestConfigurationTool()
{
    if (runConfigurator)
        *runConfigurator = true;
}

wxWizardPage* MyWizard::PageFor(PageId id) const
{
    if (id == PageId::None)
        return nullptr;
    return pages[static_cast<size_t>(id)];
}

PageId MyWizard::IdOf(const wxWizardPage* page) const
{
    for (size_t i = 0; i < kPageCount; ++i)
        if (page && pages[i] == page)
            return static_cast<PageId>(i);
    return PageId::None;
}

wizard::PageOrderState MyWizard::OrderState() const
{
    wizard::PageOrderState s;
    s.mode = engine->GetInstallMode();
    s.introOption = s.mode;
    s.rowSelected = previousInstallSelected;
    s.hasLicence = package && !package->licence.name.empty();
    s.hasIntroFile = package && !package->introFile.name.empty();
    s.localOffered = package && package->localInstallOffered;
    s.remote = engine->IsRemoteInstall();
    s.needsWebServer = engine->NeedsWebServer();
    s.packageDone = engine->GetStepFlag(CInstaller::kStepPackageDone);
    s.loadersDone = engine->GetStepFlag(CInstaller::kStepLoadersDone);
    s.scriptRun = engine->GetStepFlag(CInstaller::kStepPostInstallRun);
    s.previousSelected = previousInstallSelected;
    const auto* type = dynamic_cast<const WizardPage_Local_Remote*>(PageFor(PageId::LocalRemote));
    s.localChosen = type && type->IsLocalChosen();
    return s;
}

void MyWizard::OnWizardCancel(wxWizardEvent& event)
{
    // The wizard never ends straight from here: it ends when the rollback reports.
    event.Veto();
    if (exitWait.Busy())
        return;  // an exit is already under way
    engine->PauseTask();
    wxString text = rollbackRunning ? _("Rollback is not complete.") + "\n" +
                                          _("If you quit now, some installation files may persist.")
                    : engine->IsInstallCommitted()
                        // Every file is in place: quitting ends the steps that remain, nothing more.
                        ? _("The application's files are all in place.") + "\n" +
                              _("If you quit now, the application stays installed, but the steps that remain are "
                                "not carried out.")
                        : _("Installation is not complete.") + "\n" +
                              _("If you quit now, the application will not be installed.");
    text += "\n\n" + _("Exit this program?");
    dialogs::Box box;
    box.caption = engine->GetDialogTitle();
    box.text = text;
    box.buttons = dialogs::Buttons::YesNo;
    box.defaultAnswer = dialogs::Answer::Yes;
    box.icon = dialogs::Icon::Question;
    const dialogs::Answer answer = dialogs::Ask(box);
    engine->ResumeTask();
    if (answer == dialogs::Answer::Yes)
        BeginExit(rollbackRunning);
}

void MyWizard::SetButtonsEnabled(bool on)
{
    if (on) {
        // Back and Next as the current page's rules and state have them.
        wxWizardPage* page = GetCurrentPage();
        m_btnPrev->Enable(page && page->GetPrev());
        m_btnNext->Enable();
        cancelButton->Enable();
    } else {
        m_btnNext->Disable();
        m_btnPrev->Disable();
        cancelButton->Disable();
    }
}

void MyWizard::BeginExit(bool rollbackWasRunning)
{
    rollbackRunning = true;
    SetButtonsEnabled(false);
    busyCursor.Begin();
    // Cancelling waits for the task to end, which can take seconds: not on this thread.
    exitWait.Start(
        [this] {
            engine->CancelTask();
            engine->WaitTasksEnded(CInstaller::kCancelWait);
        },
        [this, rollbackWasRunning] { ContinueExit(rollbackWasRunning); });
}

void MyWizard::ContinueExit(bool rollbackWasRunning)
{
    if (rollbackWasRunning) {
        // The user gave up on the rollback itself: end at once.
        busyCursor.End();
        engine->ForgetRollbackListener(this);
        EndModal(wxID_CANCEL);
        return;
    }
    // Every confirmed exit goes through the rollback, also with nothing to remove.
    if (engine->StartRollback(this))
        return;
    rollbackRunning = false;
    busyCursor.End();
    SetButtonsEnabled(true);
    dialogs::Tell(engine->GetDialogTitle(), _("The rollback could not be started: no thread could be created for it."),
                  dialogs::Icon::Exclamation);
}

void MyWizard::OnRollbackDone(CTaskDoneEvent& event)
{
    if (event.code != stepdone::kRollbackDone) {
        event.Skip();
        return;
    }
    busyCursor.End();
    if (!event.success) {
        wxString text = wxString::Format(_("It was not possible to delete some files or folders\nfrom the folder '%s'."),
                                         engine->GetPackageFolder());
        text += "\n\n" + _("You may need to delete these items manually.") + "\n";
        std::vector<std::pair<wxString, wxString>> left;
        for (const KeptFile& file : engine->GetKeptFiles()->GetFiles())
            left.emplace_back(FromUtf8(file.path), FromUtf8(file.keptPath));
        if (!left.empty())
            text += "\n" + wizard::KeptFilesLeftText(left, 10);
        dialogs::Tell(engine->GetDialogTitle(), text, dialogs::Icon::Exclamation);
    }
    cancelButton->Disable();
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void MyWizard::OnWizardHelp(wxWizardEvent& event)
{
    const int number = wizard::HelpPageNumber(IdOf(GetCurrentPage()));
    if (number == 0)
        return;
    shell::Open(ToUtf8(engine->GetHelpURL(number)));
    event.Skip();
}

void MyWizard::OnLeftDown(wxMouseEvent& event)
{
    // A hidden gesture for support: the press is never passed on.
    if (event.ControlDown() && event.ShiftDown())
        OpenLogFolder();
}

void MyWizard::OnClose(wxCloseEvent& event)
{
    // Left alone, the library ends the wizard at once when Cancel is disabled (a check or the
    // rollback runs), with no question and no rollback: refuse instead. With Cancel enabled it
    // presses Cancel, which asks the exit question.
    if (event.CanVeto() && !cancelButton->IsEnabled()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void MyWizard::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers()) {
        event.Skip();  // Escape reaches the dialog, which presses Cancel
        return;
    }
    // A focused button takes Enter itself; a multi-line text takes it as a new line.
    wxWindow* focus = FindFocus();
    if (wxDynamicCast(focus, wxButton) || (wxDynamicCast(focus, wxTextCtrl) &&
                                            static_cast<wxTextCtrl*>(focus)->IsMultiLine())) {
        event.Skip();
        return;
    }
    if (m_btnNext->IsEnabled())
        PressNext();
    else
        event.Skip();
}
