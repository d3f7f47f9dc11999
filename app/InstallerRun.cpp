#include "app/InstallerRun.h"

#include "dialogs/Configurator.h"
#include "engine/Installer.h"
#include "package/Package.h"
#include "package/PackageLocator.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "records/WorkFolderRecords.h"
#include "transfer/TransferClient.h"
#include "wizard/MyWizard.h"

#include <wx/intl.h>

CInstallerRun::CInstallerRun(CPackageLocator& locator, const wxString& driver, const wxString& installer,
                             const wxString& launcherMajor, const wxString& launcherMinor, const wxString& settingsFile)
    : driverPath(ToUtf8(driver)),
      installerPath(ToUtf8(installer)),
      package(std::make_unique<CPackage>()),
      shutdown(engine, package)
{
    engine = std::make_unique<CInstaller>(package.get(), &locator, driverPath.c_str(), installerPath.c_str(),
                                          launcherMajor, launcherMinor, settingsFile);
    // The work folders of this product's runs outlive a run until they are removed: a run
    // records its own in the stored settings and removes those of earlier runs it can reach.
    engine->SetWorkFolderRecords(std::make_unique<CWorkFolderRecords>(package.get()));
    CTransferClient::GlobalInit();
    shutdown.SetTransferLibraryUp();
}

CInstallerRun::~CInstallerRun() { shutdown.Run(); }

void CInstallerRun::ReportSetAsideSettings(bool showBox)
{
    for (const wxString& aside : CProductSettings::TakeSetAsideFiles()) {
        engine->Log("The settings file " + CProductSettings::GetFilePath() + " was larger than " +
                    wxString::Format("%lld", CProductSettings::kMaxFileBytes) +
                    " bytes and was set aside unread as " + aside + "\n");
        if (!showBox)
            continue;
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = wxString::Format(_("The stored settings of this installer were larger than any it writes, so they "
                                      "were set aside unread:\n%s\n\nThey were moved to:\n%s\n\nThe settings and the "
                                      "records of earlier installations in them are kept in that file; this "
                                      "installation starts without them."),
                                    CProductSettings::GetFilePath(), aside);
        box.icon = dialogs::Icon::Exclamation;
        dialogs::Ask(box);
    }
}

MyWizard& CInstallerRun::BuildWizard(wxLocale* locale)
{
    // The settings are first read here, for the wizard: one past its bound is set aside now,
    // and the user is told before the wizard shows no earlier installs.
    CProductSettings::SetAsideIfTooLarge();
    ReportSetAsideSettings(true);
    wizard = new MyWizard(nullptr, engine.get(), package.get(), driverPath.c_str(), installerPath.c_str(),
                          &runConfigurator, locale, 10000, wxDefaultPosition);
    // After every task has ended (the wizard is their listener) and before the engine goes.
    shutdown.SetWindowsTeardown([this] {
        delete wizard;
        wizard = nullptr;
    });
    return *wizard;
}

namespace {

CInstallerRun* g_current = nullptr;

}  // namespace

CInstallerRun* CInstallerRun::Current() { return g_current; }

bool CInstallerRun::RunWizard()
{
    struct Running {
        explicit Running(CInstallerRun* run) { g_current = run; }
        ~Running() { g_current = nullptr; }
    } running(this);
    const bool finished = wizard->Run();
    // A file that grew past its bound during the run was set aside by whichever read found it.
    ReportSetAsideSettings(false);
    engine->Log("Wizard exited.\n");
    if (runConfigurator && !abandoned)
        RunConfigurationTool();
    return finished;
}

void CInstallerRun::RunConfigurationTool()
{
    if (toolRunner) {
        toolRunner(*engine, *package);
        return;
    }
    // Modal; before it goes it has waited for its tasks, so the shutdown finds none of its own.
    RunConfigurator(engine.get(), package.get());
}
