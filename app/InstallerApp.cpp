#include "app/InstallerApp.h"

#include "app/GuiPresenter.h"
#include "app/InstallerRun.h"
#include "app/StartupArguments.h"
#include "package/Package.h"
#include "package/PackageCatalogues.h"
#include "package/FileHelpers.h"
#include "package/PackageLocator.h"
#include "platform/DialogSeam.h"
#include "platform/Paths.h"
#include "platform/Semaphore.h"
#include "platform/Utf8.h"
#include "wizard/MyWizard.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/file.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

wxBEGIN_EVENT_TABLE(InstallerApp, wxApp)
wxEND_EVENT_TABLE()

namespace {

// Caption of the two boxes about a missing installation executable; shown as it stands.
const char* const kProductCaption = "Velmora Tarnwick";

void ShowWrongArgumentsMessage()
{
    dialogs::Box box;
    box.caption = _("Setup");
    box.text = _("Please specify the correct startup parameters, and retry.");
    box.icon = dialogs::Icon::Exclamation;
    dialogs::Ask(box);
}

void ShowMissingPathMessage()
{
    dialogs::Box box;
    box.caption = kProductCaption;
    box.text = "Please specify the path of the installation executable on the command line.";
    box.centred = true;
    dialogs::Ask(box);
}

// The folder as the user knows it: a relative one ("./", "bin/") is shown as the absolute path.
wxString ShownFolder(const std::string& folder)
{
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    const std::string shown = real ? std::string(real) : folder;
    std::free(real);
    return FromUtf8(shown);
}

void ShowCannotWriteMessage(const std::string& folder)
{
    dialogs::Box box;
    box.caption = _("Setup");
    box.text = wxString::Format(_("This installer cannot write to the folder it was started from:\n%s\n\nPlease copy "
                                  "it to a folder you may write to, and start it again."),
                                ShownFolder(folder));
    box.icon = dialogs::Icon::Exclamation;
    dialogs::Ask(box);
}

// The exit code of every run (the start-up reports failure to the library, which returns -1).
constexpr int kExitCode = 255;

// How long the library's start-up may take to open the display: seconds on a loaded machine, so
// the bound is generous. TARNWICK_DISPLAY_WAIT_SECONDS (1 to 600) replaces it for tests.
int DisplayWaitSeconds()
{
    if (const char* env = std::getenv("TARNWICK_DISPLAY_WAIT_SECONDS"); env && *env) {
        char* end = nullptr;
        const long seconds = std::strtol(env, &end, 10);
        if (*end == '\0' && seconds >= 1 && seconds <= 600)
            return static_cast<int>(seconds);
    }
    return 60;
}

std::string DisplayName()
{
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Ends the process when the library's start-up has not come back within the bound: the client
// library waits for the display's first answer without a bound of its own, and nothing of the
// run has been built yet, so there is nothing to take down.
class DisplayOpenBound {
public:
    explicit DisplayOpenBound(int seconds)
        : watcher([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
                  return;
              std::fprintf(stderr, "The display \"%s\" did not answer within %d s; the installer ends.\n",
                           DisplayName().c_str(), seconds);
              std::fflush(stderr);
              ::_exit(kExitCode);
          })
    {
    }
    ~DisplayOpenBound()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        watcher.join();
    }
    DisplayOpenBound(const DisplayOpenBound&) = delete;
    DisplayOpenBound& operator=(const DisplayOpenBound&) = delete;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread watcher;  // last: it starts once the rest is in place
};

// The client library's handler for a connection to the display that broke (the server ended).
// It must not return: the library would end the process itself, with another exit code.
struct _XDisplay;
using DisplayLostHandler = int (*)(_XDisplay*);

int OnDisplayLost(_XDisplay*)
{
    std::fprintf(stderr, "The connection to the display \"%s\" was lost; the installer ends.\n",
                 DisplayName().c_str());
    std::fflush(stderr);
    // The windows are gone with the display, and the engine's tasks cannot be asked anything
    // any more: the process ends here, as the toolkit's own handler would.
    ::_exit(kExitCode);
}

// Replaces the toolkit's handler (which ends the process with exit code 1). The client library
// is there when the toolkit runs on an X display; on another backend there is nothing to set.
void SetDisplayLostHandler()
{
    using SetHandler = DisplayLostHandler (*)(DisplayLostHandler);
    if (void* symbol = ::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"))
        reinterpret_cast<SetHandler>(symbol)(&OnDisplayLost);
}

void ShowFileNotFoundMessage(const wxString& installerPath)
{
    dialogs::Box box;
    box.caption = kProductCaption;
    box.text = wxString::Format("Installation file not found at:\n%s", installerPath);
    box.centred = true;
    dialogs::Ask(box);
}

}  // namespace

InstallerApp::InstallerApp() : m_presenter(std::make_unique<CGuiPresenter>()) {}

InstallerApp::~InstallerApp()
{
    dialogs::SetPresenter(nullptr);
    delete m_locale;
}

bool InstallerApp::Initialize(int& argc, wxChar** argv)
{
    bool opened = false;
    {
        DisplayOpenBound bound(DisplayWaitSeconds());
        // When the display cannot be opened, the library writes why on standard error, and the
        // run ends with the usual exit code.
        opened = wxApp::Initialize(argc, argv);
    }
    if (opened)
        SetDisplayLostHandler();
    return opened;
}

bool InstallerApp::OnInit()
{
    wxImage::AddHandler(new wxPNGHandler);
    dialogs::SetPresenter(m_presenter.get());
    // The library's own warnings (a locale the system lacks, say) go to standard error: its
    // default target would show them in boxes of its own, past the dialog seam, and an
    // unattended run would wait on them.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    std::vector<wxString> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(argv[i]);
    const StartupArguments args = ParseStartupArguments(words, FromUtf8(paths::RunningProgramPath()));
    if (!args.wordCountOk) {
        // The launcher is not told: it waits for a driver that was started correctly.
        ShowWrongArgumentsMessage();
        return false;
    }
    GetDriverPath() = ToUtf8(args.driverPath);

    if (args.installerPath.empty()) {
        ReleaseLauncherSemaphore();
        ShowMissingPathMessage();
        return false;
    }
    // A regular file only: a folder counts as not found.
    if (!wxFile::Exists(args.installerPath)) {
        ReleaseLauncherSemaphore();
        ShowFileNotFoundMessage(args.installerPath);
        return false;
    }

    const wxString driverFolder = DriverFolderOf(args.driverPath);
    CPackageLocator locator(ToUtf8(args.installerPath));
    if (!locator.ReadTrailer()) {
        // The box comes first: the launcher keeps its own window up until the user has read it.
        ShowCorruptInstallerMessage();
        ReleaseLauncherSemaphore();
        return false;
    }
    // Everything the package brings is written beside the driver: a folder we may not write
    // would leave an empty wizard and no run log.
    const std::string driverFiles = ToUtf8(driverFolder);
    if (!CanCreateFilesIn(driverFiles)) {
        ShowCannotWriteMessage(driverFiles);
        ReleaseLauncherSemaphore();
        return false;
    }
    return RunInstaller(locator, args, driverFolder);
}

bool InstallerApp::RunInstaller(CPackageLocator& locator, const StartupArguments& args, const wxString& driverFolder)
{
    // ---- Engine, transfer library and locale -------------------------------------------------
    // The engine's constructor does all package and log work: settings file, old logs, run log,
    // manifest, documents, catalogues, log header. Whatever way the run leaves this function (an
    // exception from the wizard included), the run's shutdown stops and waits for every task
    // before it cleans up the transfer library and destroys the wizard, then the engine.
    CInstallerRun run(locator, args.driverPath, args.installerPath, args.majorVersion, args.minorVersion,
                      args.settingsFile);
    SetUpLocale(run.Package(), driverFolder);
    if (!run.Package().GetUnwritableFolder().empty()) {
        // The folder took the probe, and then not the package's files (full, say).
        ShowCannotWriteMessage(run.Package().GetUnwritableFolder());
        ReleaseLauncherSemaphore();
        return false;
    }
    if (run.Package().IsCorrupt()) {
        // A damaged package, or one past the bounds no real package reaches: nothing of it is
        // shown.
        ShowCorruptInstallerMessage();
        ReleaseLauncherSemaphore();
        return false;
    }

    // ---- Wizard -------------------------------------------------------------------------------
    // The launcher keeps its own window up until the wizard exists.
    run.BuildWizard(m_locale);
    ReleaseLauncherSemaphore();
    run.RunWizard();
    run.Shutdown();
    return false;
}

void InstallerApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    // Caught where the handler was called: an exception must never travel through the GUI
    // toolkit's own code between the handler and the modal loop.
    try {
        wxApp::CallEventHandler(handler, functor, event);
    } catch (...) {
        const_cast<InstallerApp*>(this)->AbandonRunAfterException();
    }
}

bool InstallerApp::OnExceptionInMainLoop()
{
    AbandonRunAfterException();
    // The loop the exception came from ends; the wizard's ends once control is back in it.
    return false;
}

void InstallerApp::AbandonRunAfterException()
{
    if (m_crashReported)
        return;
    OnUnhandledException();
    CInstallerRun* run = CInstallerRun::Current();
    if (!run)
        return;
    // Nothing more is shown after the wizard, which ends as soon as its loop has control
    // again; the start-up then takes the run down in order.
    run->Abandon();
    if (MyWizard* wizard = run->Wizard())
        wizard->CallAfter([wizard] {
            if (wizard->IsModal())
                wizard->EndModal(wxID_CANCEL);
        });
}

void InstallerApp::OnUnhandledException()
{
    // One crash box per run, whatever else fails while the run is taken down.
    if (m_crashReported)
        return;
    m_crashReported = true;
    dialogs::Box box;
    box.caption = _("Setup");
    box.text = _("This installer has encountered a problem and must close.\n\nPlease contact the provider of this "
                 "installer, quoting your\nmachine specification and operating system.");
    box.icon = dialogs::Icon::Error;
    dialogs::Ask(box);
    dialogs::AbandonWaits();
    // The launcher waits until the driver has a window or gives up: a crash before the wizard
    // existed must not leave it waiting. Released at most once per run.
    ReleaseLauncherSemaphore();
}

bool InstallerApp::SetUpLocale(const CPackage& package, const wxString& driverFolder)
{
    // The system's language first; the catalogues were written under the driver folder by the
    // engine's constructor.
    delete m_locale;
    m_locale = new wxLocale;
    m_locale->Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
    if (AddDriverCatalog(package, driverFolder))
        return true;
    // Else the package's default language, when the library knows it.
    const wxString language = FromUtf8(package.GetDefaultLanguage());
    const wxLanguageInfo* info = language.empty() ? nullptr : wxLocale::FindLanguageInfo(language);
    if (!info)
        return true;
    delete m_locale;
    m_locale = new wxLocale;
    // On this platform the run-time library takes the locale's own name, not its description.
    m_locale->Init(language, language, info->GetLocaleName(), true);
    AddDriverCatalog(package, driverFolder);
    return true;
}

bool InstallerApp::AddDriverCatalog(const CPackage& package, const wxString& driverFolder)
{
    if (!m_locale)
        return false;
    wxLocale::AddCatalogLookupPathPrefix(driverFolder + "locale");
    // The locale's translations are its own (a new locale makes new ones) and take the loader.
    if (wxTranslations* translations = wxTranslations::Get())
        translations->SetLoader(new CPackageCatalogues(package.GetCatalogues(), "driver"));
    return m_locale->AddCatalog("driver");
}

bool InstallerApp::ReleaseLauncherSemaphore()
{
    std::string name = launcher::kSemaphoreName;
    if (const char* env = std::getenv("TARNWICK_SEMAPHORE_NAME"); env && *env)
        name = env[0] == '/' ? std::string(env) : "/" + std::string(env);
    return launcher::ReleaseSemaphore(name);
}

void InstallerApp::ShowCorruptInstallerMessage()
{
    dialogs::Box box;
    box.caption = _("Setup");
    box.text = _("This installer appears to be corrupt.\n\n");
    box.text += _("Please contact the provider of this product\nto obtain a new copy.\n");
    box.icon = dialogs::Icon::Exclamation;
    dialogs::Ask(box);
}
