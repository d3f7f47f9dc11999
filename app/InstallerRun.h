#pragma once
// The run after a sound trailer, as the start-up and the window tests share it: the package
// and the engine (whose constructor does all package and log work), the transfer library, the
// wizard over them, the configuration tool when the wizard's last page asks for it, and the
// shutdown that takes it all down in order: tasks stopped and waited for, transfer library
// cleaned up, wizard destroyed, then engine and package. The locale is the application's and
// is set up between the engine and the wizard.
#include "engine/RunShutdown.h"

#include <functional>
#include <memory>
#include <string>
#include <wx/string.h>

class CInstaller;
class CPackage;
class CPackageLocator;
class MyWizard;
class wxLocale;

class CInstallerRun {
public:
    CInstallerRun(CPackageLocator& locator, const wxString& driverPath, const wxString& installerPath,
                  const wxString& launcherMajor, const wxString& launcherMinor, const wxString& settingsFile);
    // Shuts the run down when Shutdown was not called (an exception unwinding through the start-up).
    ~CInstallerRun();
    CInstallerRun(const CInstallerRun&) = delete;
    CInstallerRun& operator=(const CInstallerRun&) = delete;

    CInstaller& Engine() { return *engine; }
    CPackage& Package() { return *package; }

    // Builds the wizard; from here on the shutdown destroys it before the engine.
    MyWizard& BuildWizard(wxLocale* locale);
    MyWizard* Wizard() { return wizard; }
    // Runs the wizard modally and logs its end; then, unless the run is being abandoned (a
    // crash was reported meanwhile), runs the configuration tool when the last page asked for
    // it. Returns what the wizard returned.
    bool RunWizard();
    // Whether the wizard's last page asked for the configuration tool.
    bool ConfigurationToolAsked() const { return runConfigurator; }
    // The run is being abandoned: nothing more is shown after the wizard.
    void Abandon() { abandoned = true; }
    // What runs the configuration tool after the wizard (RunConfigurator unless replaced; an
    // empty function restores it). Window tests of the wizard replace it to see the request
    // without the tool's window.
    using ConfigurationToolRunner = std::function<void(CInstaller& engine, CPackage& package)>;
    void SetConfigurationToolRunner(ConfigurationToolRunner runner) { toolRunner = std::move(runner); }

    void Shutdown() { shutdown.Run(); }

    // The run whose wizard is running (null outside RunWizard), for the application's handling
    // of an exception from an event handler.
    static CInstallerRun* Current();

private:
    // Names every settings file set aside since the last call in the run log and, with
    // showBox, in a box that says where it went.
    void ReportSetAsideSettings(bool showBox);
    // The configuration tool, run modally after the wizard.
    void RunConfigurationTool();

    std::string driverPath;
    std::string installerPath;
    std::unique_ptr<CPackage> package;
    std::unique_ptr<CInstaller> engine;
    CRunShutdown shutdown;
    MyWizard* wizard = nullptr;
    bool runConfigurator = false;
    bool abandoned = false;
    ConfigurationToolRunner toolRunner;
};
