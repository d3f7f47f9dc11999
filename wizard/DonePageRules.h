#pragma once
// The done page's decisions, without windows: what the page says on arrival and which of its
// two boxes it offers, the permissions the user has to set by hand when the FTP server could
// not, the address that opens an interactive post-install script, what Finish does, and the
// readme file that Finish hands to the desktop.
#include <string>
#include <utility>
#include <vector>
#include <wx/string.h>
#include "engine/WorkFolderSurvey.h"
#include "records/ParameterRegistry.h"

namespace wizard {

// What the done page reads from the engine, the package and the wizard when it appears.
struct DoneArrivalState {
    InstallMode mode = InstallMode::Fresh;
    bool failed = false;           // the install failed
    bool remote = false;           // the engine's remote-install flag
    bool webServerInUse = false;   // the engine's web-server flag
    bool needsWebServer = false;   // the install needs the web server at all
    bool hasConfigFiles = false;   // the package lists configuration files
    bool readmeNameEmpty = true;   // the package's readme has no name: there is no readme
    wxString scriptPath;           // the post-install script's path in the package folder
    bool scriptInteractive = false;
    bool scriptAfterConfig = false;  // the script runs once the configuration is saved
    bool chmodWorks = true;        // the FTP server sets permissions
    bool permissionsWarning = false;
    std::vector<std::pair<wxString, wxString>> permissionPairs;  // (permission, path), in order
    wxString packageName;
    // Where the installer's helper scripts are still known to lie (folders as the user sees
    // them); while any is left the page never reports success.
    std::vector<wxString> leftWorkFolders;
    // What a look at those folders found once the tidy or rollback was over (only the folders
    // that hold something). When it was made, it alone decides what the page says of them;
    // without it every left folder is one that could not be looked into.
    bool surveyed = false;
    std::vector<WorkFolderContents> leftContents;
    // Files the failed install moved aside and kept (see CKeptFiles), and where they are.
    int keptCount = 0;
    wxString keptFolder;
};

struct DoneArrival {
    wxString title;                // the page's heading: whether the install completed
    wxString message;              // the page's text
    // The folders named in message, which the page shows whole (never broken where they could
    // be misread).
    std::vector<wxString> paths;
    bool showViewReadme = false;
    bool showRunTool = false;
    bool enableRunTool = true;
    bool untickRunTool = false;    // false: the box keeps its tick
    // Shown in a box once the page is on the screen; empty: no box.
    wxString permissionWarning;
};

// The text the page is made with, and the one a plain success shows.
wxString DoneDefaultMessage();

// The lines that tell the user which helper folders to delete by hand ("" when none is left).
wxString LeftWorkFoldersText(const std::vector<wxString>& folders);

// What the page says of the left folders: the helper scripts still there and what to delete
// (helpers), and the folders holding the user's kept files that the kept-files text of the
// engine's count does not already name (kept). paths: every folder and script named.
struct LeftFoldersTexts {
    wxString helpers;
    wxString kept;
    std::vector<wxString> paths;
};
LeftFoldersTexts DescribeLeftFolders(const DoneArrivalState& state);

// The arrival decision. Finish is enabled and Back disabled in every case.
DoneArrival DecideDoneArrival(const DoneArrivalState& state);

// The box naming the permissions to set by hand: for a remote install onto an FTP server that
// cannot set them, when the package asks for the warning and has at least one pair; else "".
wxString PermissionWarningText(const DoneArrivalState& state);

// Whether the web server takes part in this install: it is in use and the install needs it.
bool UsesWebServer(bool webServerInUse, bool needsWebServer);

// The address that opens the post-install script in the browser: the web address as entered,
// without any login, then the package folder and "/" (when there is a folder; nothing is put
// between the web address and the folder), the script path and "?locale=" with the language
// name (when there is one).
wxString PostInstallScriptAddress(const wxString& httpURL, const wxString& packageFolder, const wxString& scriptPath,
                                  const wxString& localeName);

// Whether pressing Finish on the done page asks the start-up to run the configuration tool:
// only going forward, in any mode but uninstall, for a package with configuration files, with
// "Run Configuration Tool" ticked.
bool FinishRunsConfigurationTool(bool forward, InstallMode mode, bool hasConfigFiles, bool ticked);

// What Finish reads.
struct DoneFinishState {
    bool forward = true;
    InstallMode mode = InstallMode::Fresh;
    bool failed = false;
    bool hasConfigFiles = false;
    bool runToolTicked = false;
    bool readmeTextEmpty = true;   // the localized readme text
    bool viewReadmeTicked = false;
    wxString scriptPath;
    bool scriptInteractive = false;
    bool scriptAfterConfig = false;
    bool webServerInUse = false;
    bool needsWebServer = false;
};

struct DoneFinishPlan {
    bool saveSettings = false;        // the per-product settings, with the step flags below
    bool requestConfigurationTool = false;
    bool writeReadme = false;         // write the readme to a fresh file and open it
    bool setScriptRunFlag = false;    // the post-install step counts as done
    bool openScript = false;          // open PostInstallScriptAddress in the browser
    // The web server was not running yet: the steps that need it (the loaders with the web
    // test and the probe, the post-install script) are stored as not done, so a later run
    // offers to continue with them.
    bool clearWebSteps = false;
};

// The Finish plan. A failed install only saves the settings.
DoneFinishPlan PlanDoneFinish(const DoneFinishState& state);

// The folder for temporary files: TMPDIR when set and not empty, else "/tmp"; without a
// trailing "/".
std::string TemporaryFolder();

// Writes text to a new file "Installer-Readme-XXXXXX.txt" in folder, made exclusively under a
// fresh unpredictable name with mode 0600, so a link planted at a name an attacker can guess is
// never followed and no earlier file is overwritten. Returns the file's path, or "" when it
// could not be made or written whole (then nothing is left behind); *error (when not null)
// then says why.
std::string WriteReadmeFile(const std::string& folder, const std::string& text, std::string* error = nullptr);

}  // namespace wizard
