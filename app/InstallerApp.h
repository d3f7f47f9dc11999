#pragma once
// The application object. The whole run happens inside OnInit: it checks the command line,
// finds the installation executable and checks its trailer, builds the package, the engine
// and the locale, releases the launcher's semaphore, runs the wizard modally and takes
// everything down again. OnInit always reports failure, so the library's main loop never runs
// (every event is handled in a modal loop) and the process ends with exit code -1; so does a run
// whose display cannot be opened, does not answer, or goes away.
#include <memory>
#include <wx/app.h>
#include <wx/string.h>

class wxLocale;
class CGuiPresenter;
class CPackage;
class CPackageLocator;
struct StartupArguments;

class InstallerApp : public wxApp {
public:
    InstallerApp();
    ~InstallerApp() override;

    // The library's start-up, which opens the display, under a bound: a display that takes the
    // connection and never answers would keep the driver waiting for ever. After it, a display
    // that goes away ends the run at once with the usual exit code and a line on standard error.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    // The crash box for an exception that escaped the start-up or a modal loop.
    void OnUnhandledException() override;
    // An exception from an event handler: the crash box, and the run is taken down.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    bool OnExceptionInMainLoop() override;

    // Builds the run's locale and loads the "driver" catalogue (system language first, else
    // the package's default language). Always true.
    bool SetUpLocale(const CPackage& package, const wxString& driverFolder);
    // Adds driverFolder + "locale" to the catalogue search path and loads "driver" from the
    // package's own catalogues (those under "locale" may be another run's by now).
    bool AddDriverCatalog(const CPackage& package, const wxString& driverFolder);
    // Posts the launcher's named semaphore, at most once per run. The name is
    // "/tarnwick_semaphore"; the environment variable TARNWICK_SEMAPHORE_NAME replaces it, so
    // tests running side by side each use their own. True whether or not it existed.
    bool ReleaseLauncherSemaphore();
    void ShowCorruptInstallerMessage();
    // A new run of the same application object (the window tests run several) may show its own
    // crash box again.
    void ForgetCrashReport() { m_crashReported = false; }

private:
    // Steps after a sound trailer: the package, the engine, the locale, the wizard and the
    // configuration tool.
    void AbandonRunAfterException();
    bool RunInstaller(CPackageLocator& locator, const StartupArguments& args, const wxString& driverFolder);

    wxLocale* m_locale = nullptr;
    bool m_crashReported = false;
    std::unique_ptr<CGuiPresenter> m_presenter;

    wxDECLARE_EVENT_TABLE();
};
