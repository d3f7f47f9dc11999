#include "app/InstallerApp.h"

#include "app/GuiPresenter.h"
#include "app/StartupArguments.h"
#include "engine/Installer.h"
#include "engine/RunShutdown.h"
#include "package/Package.h"
#include "package/FileHelpers.h"
#include "package/PackageLocator.h"
#include "platform/DialogSeam.h"
#include "platform/Paths.h"
#include "platform/Semaphore.h"
#include "platform/Utf8.h"
#include "transfer/TransferClient.h"

#include <cstdlib>
#include <memory>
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
    return RunInstaller(locator, args, driverFolder);
}

bool InstallerApp::RunInstaller(CPackageLocator& locator, const StartupArguments& args, const wxString& driverFolder)
{
    // ---- Engine, transfer library and locale -------------------------------------------------
    // The engine's constructor does all package and log work: settings file, old logs, run log,
    // manifest, documents, catalogues, log header.
    auto package = std::make_unique<CPackage>();
    const std::string driverPath = ToUtf8(args.driverPath);
    const std::string installerPath = ToUtf8(args.installerPath);
    std::unique_ptr<CInstaller> engine;
    // Whatever way the run leaves this function (an exception from the wizard included), no
    // task may still be using the transfer library when it is cleaned up, nor the engine when
    // it goes.
    CRunShutdown shutdown(engine, package);
    engine = std::make_unique<CInstaller>(package.get(), &locator, driverPath.c_str(), installerPath.c_str(),
                                          args.majorVersion, args.minorVersion, args.settingsFile);
    CTransferClient::GlobalInit();
    shutdown.SetTransferLibraryUp();
    SetUpLocale(*package, driverFolder);

    // ---- Wizard -------------------------------------------------------------------------------
    // Here: build MyWizard; the semaphore is released once it exists, before it runs.
    ReleaseLauncherSemaphore();
    // Here: run the wizard modally, then run the configuration tool when the last page asked
    // for it.
    engine->Log("Wizard exited.\n");

    // Here: hand the wizard's destruction to shutdown.SetWindowsTeardown, so it goes after the
    // tasks have ended and before the engine.
    shutdown.Run();
    return false;
}

void InstallerApp::OnUnhandledException()
{
    dialogs::Box box;
    box.caption = _("Setup");
    box.text = _("This installer has encountered a problem and must close.\n\nPlease contact the provider of this "
                 "installer, quoting your\nmachine specification and operating system.");
    box.icon = dialogs::Icon::Error;
    dialogs::Ask(box);
    dialogs::AbandonWaits();
}

bool InstallerApp::SetUpLocale(const CPackage& package, const wxString& driverFolder)
{
    // The system's language first; the catalogues were written under the driver folder by the
    // engine's constructor.
    delete m_locale;
    m_locale = new wxLocale;
    m_locale->Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
    if (AddDriverCatalog(driverFolder))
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
    AddDriverCatalog(driverFolder);
    return true;
}

bool InstallerApp::AddDriverCatalog(const wxString& driverFolder)
{
    if (!m_locale)
        return false;
    wxLocale::AddCatalogLookupPathPrefix(driverFolder + "locale");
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
