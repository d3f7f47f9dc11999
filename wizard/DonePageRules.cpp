/*
 * Decides what the wizard's last page shows and what its Finish button sets going, working from
 * state structs that the caller fills in. On arrival the run is sorted into configure, failed,
 * helper or kept files left, or plain success, and the first that fits settles the message. On
 * Finish a separate plan is returned as flags for the caller to carry out, and it shares its web
 * server and configuration tool tests with other callers so that text and action agree. The last
 * functions build the script's address and write the readme to a new temporary file; no state is
 * kept between calls.
 */
#include "wizard/DonePageRules.h"

#include "engine/ServiceHosts.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <wx/intl.h>

namespace wizard {

namespace {

// The modes in which this run puts the package's files on the target (not configure).
bool InstallsFiles(InstallMode mode) { return mode == InstallMode::Fresh || mode == InstallMode::Continue; }

}  // namespace

wxString DoneDefaultMessage()
{
    return _("This wizard has successfully completed all installation tasks.\n\nClick Finish to exit the wizard.");
}

// Asked both by the arrival text and by the Finish plan: a page that promises configuration on
// Finish and the flag that starts it rest on the same answer.
bool UsesWebServer(bool webServerInUse, bool needsWebServer) { return webServerInUse && needsWebServer; }

wxString PermissionWarningText(const DoneArrivalState& s)
{
    // All four conditions must hold for a warning, otherwise the text is empty. Each pair then
    // makes one line, so "755" with "cache" reads "755 cache".
    if (s.chmodWorks || !s.permissionsWarning || s.permissionPairs.empty() || !s.remote)
        return wxString();
    wxString text = _("The FTP server does not support the setting\nof file or folder permissions.") + "\n\n" +
                    _("The following permissions can be set manually\nin order to secure this product.") + "\n\n" +
                    _("Permissions are given in the format of the UNIX\n'chmod' command:") + "\n\n";
    for (const auto& [permission, path] : s.permissionPairs)
        text << permission << " " << path << "\n";
    return text;
}

wxString LeftWorkFoldersText(const std::vector<wxString>& folders)
{
    // An empty list gives an empty text, never a heading with no folders under it.
    if (folders.empty())
        return wxString();
    wxString text = _("The installer could not remove its helper files, which anyone can run over the web.") + "\n" +
                    _("Please delete this folder by hand:") + "\n";
    for (const wxString& folder : folders)
        text << folder << "\n";
    return text;
}

namespace {

// Scripts named by the page for one folder; more are counted, not named.
constexpr size_t kNamedScripts = 6;

// True when path is folder itself or lies below it. Both sides are compared with a closing "/", so
// that whole names must match: "shop/a" holds "shop/a" and "shop/a/b", but not "shop/ab".
bool Holds(const wxString& folder, const wxString& path)
{
    const wxString within = folder.EndsWith("/") ? folder : folder + "/";
    return (path + "/").StartsWith(within);
}

wxString ScriptNames(const std::vector<wxString>& helpers)
{
    wxString names;
    for (size_t i = 0; i < helpers.size() && i < kNamedScripts; ++i)
        names << (i ? ", " : "") << helpers[i];
    // With eight helpers the first six are named and "and 2 more" follows; with exactly six
    // nothing is added.
    if (helpers.size() > kNamedScripts)
        names << " " << wxString::Format(_("and %i more"), static_cast<int>(helpers.size() - kNamedScripts));
    return names;
}

}  // namespace

LeftFoldersTexts DescribeLeftFolders(const DoneArrivalState& s)
{
    std::vector<WorkFolderContents> folders;
    // A survey tells what is in each folder, and those found empty are dropped. Without one just
    // the names are known, so each folder is entered with its other fields at their defaults.
    if (s.surveyed) {
        for (const WorkFolderContents& c : s.leftContents)
            if (!c.Empty())
                folders.push_back(c);
    } else {
        for (const wxString& name : s.leftWorkFolders) {
            WorkFolderContents c;
            c.name = name;
            folders.push_back(c);
        }
    }
    LeftFoldersTexts t;
    std::vector<wxString> onlyHelpers;
    for (const WorkFolderContents& c : folders) {
        // The engine's kept-files text names the folder its count lies in.
        const bool countedKept = s.keptCount > 0 && Holds(c.name, s.keptFolder);
        // Either sign of kept files is enough to keep the folder out of the text that asks the
        // user to delete it whole. Losing one of the two tests here could cost the user those
        // files.
        const bool kept = countedKept || c.keptFiles;
        // Tested before the contents are used: for a folder that was not looked into, an empty
        // helper list proves nothing.
        if (!c.seen) {
            t.helpers << _("The installer could not look into this folder, which may still hold its helper files, "
                           "which anyone can run over the web; the next run of this installer removes them:")
                      << "\n" << c.name << "\n";
            t.paths.push_back(c.name);
            continue;
        }
        // Nothing of the user's is known to be here, so the whole folder may go. These are
        // gathered and written after the loop, under one shared heading.
        if (!c.helpers.empty() && !kept) {
            onlyHelpers.push_back(c.name);
            t.paths.push_back(c.name);
            continue;
        }
        if (!c.helpers.empty()) {
            // Beside the user's files: the folder stays, only the scripts go.
            t.helpers << _("Helper scripts that anyone can run over the web are left beside your kept files: delete "
                           "only these, not the folder (the next run of this installer removes them too):")
                      << "\n" << c.name << "\n" << ScriptNames(c.helpers) << "\n";
            t.paths.push_back(c.name);
        }
        // A folder the engine has counted is skipped, because the failure branch of
        // DecideDoneArrival writes its own text and path for it; both would otherwise appear
        // twice.
        if (kept && !countedKept) {
            const wxString keptFolder = c.name + "/kept";
            t.kept << wxString::Format(_("Files that were there before an unfinished installation are kept in:\n%s\n"),
                                       keptFolder)
                   << _("They are your files: please leave them there. When you run this installer again into "
                        "the same place, it offers to put them back as they were; if it goes on instead, "
                        "cancelling it puts them back and finishing it removes them.")
                   << "\n";
            t.paths.push_back(keptFolder);
        }
    }
    if (!onlyHelpers.empty()) {
        // Each folder with the scripts seen in it.
        wxString text;
        text << _("The installer could not remove its helper files, which anyone can run over the web.") << "\n"
             << _("Please delete this folder by hand:") << "\n";
        // Walks the full records again because onlyHelpers holds names alone and the script lists
        // are needed; the folders keep their order.
        for (const WorkFolderContents& c : folders)
            if (std::find(onlyHelpers.begin(), onlyHelpers.end(), c.name) != onlyHelpers.end())
                text << c.name << "\n" << wxString::Format(_("Helper scripts still in it: %s"), ScriptNames(c.helpers))
                     << "\n";
        // The folders to delete come first, ahead of the texts the loop has already gathered.
        t.helpers = text + t.helpers;
    }
    return t;
}

DoneArrival DecideDoneArrival(const DoneArrivalState& s)
{
    DoneArrival a;
    a.title = _("Install wizard Completed");
    // Returns before permissions and left folders are looked at, so neither is reported in this
    // mode.
    if (s.mode == InstallMode::Configure) {
        // Configuring an earlier install: the tool runs after the wizard in any case.
        a.message = _("Please click Finish to exit this wizard and configure the application.") + "\n";
        a.showViewReadme = false;
        a.showRunTool = true;
        a.enableRunTool = false;
        return a;
    }
    a.permissionWarning = PermissionWarningText(s);
    const LeftFoldersTexts described = DescribeLeftFolders(s);
    const wxString& left = described.helpers;
    a.paths = described.paths;
    if (s.failed) {
        a.title = _("Installation not completed");
        a.message = _("A problem occured during installation.") + "\n\n" +
                    _("You may run this installer again to complete the tasks.") + "\n";
        if (!left.empty())
            a.message += "\n" + left;
        if (s.keptCount > 0) {
            // DescribeLeftFolders leaves the counted folder out of its paths, so it is added here
            // beside the text that names it.
            a.paths.push_back(s.keptFolder);
            a.message += "\n" +
                         wxString::Format(_("The %i files that were there before this installation are kept in:\n%s\n"),
                                          s.keptCount, s.keptFolder) +
                         _("They are your files: please leave them there. When you run this installer again into "
                           "the same place, it offers to put them back as they were; if it goes on instead, "
                           "cancelling it puts them back and finishing it removes them.") +
                         "\n";
        }
        if (!described.kept.empty())
            a.message += "\n" + described.kept;
        a.showViewReadme = false;
        a.showRunTool = false;
        a.untickRunTool = true;
        return a;
    }
    // Set before the branch for left files, which returns early: the readme and the tool are still
    // offered there.
    a.showRunTool = s.hasConfigFiles;
    a.showViewReadme = !s.readmeNameEmpty;
    if (!left.empty() || !described.kept.empty()) {
        // The application is there, but the install is not finished while a helper is left.
        a.message = _("The application's files were installed.") + "\n";
        if (!left.empty())
            a.message += "\n" + left;
        if (!described.kept.empty())
            a.message += "\n" + described.kept;
        return a;
    }
    const wxString& name = s.packageName;
    // Tested before the configuration files, so a package with both an interactive script and such
    // files gets the script's text, unless the script runs after configuration.
    if (!s.scriptPath.empty() && s.scriptInteractive && !s.scriptAfterConfig) {
        a.message = _("This wizard has successfully completed all installation tasks.") + "\n\n";
        if (UsesWebServer(s.webServerInUse, s.needsWebServer))
            a.message += wxString::Format(_("Click Finish to configure\n%s.\n"), name);
        else
            a.message += wxString::Format(
                _("You may need to run this installer again to complete configuration of\n%s using the target web server.\n"),
                name);
    } else if (s.hasConfigFiles) {
        a.message = _("This wizard has successfully completed all installation tasks.") + "\n" +
                    _("The application must be configured before use.") + "\n\n" +
                    wxString::Format(_("Click Finish to exit the wizard and configure\n%s.\n"), name);
    } else {
        a.message = DoneDefaultMessage();
    }
    return a;
}

wxString PostInstallScriptAddress(const wxString& httpURL, const wxString& packageFolder, const wxString& scriptPath,
                                  const wxString& localeName)
{
    // Opened by another program, which would show (and may keep) whatever login it is given.
    // The names go into the address escaped, so that a "#" or "%" in them is part of the path.
    wxString address = FromUtf8(urltext::EscapeTypedAddress(ToUtf8(services::WithoutLogin(httpURL)))) +
                       FromUtf8(urltext::EscapePath(ToUtf8(packageFolder)));
    // The slash is added only after a folder name, so an empty folder leaves no doubled one.
    // Nothing here puts a slash between httpURL and what follows. Folder "shop", script
    // "setup.php" and locale "de" append "shop/setup.php?locale=de".
    if (!packageFolder.empty())
        address += "/";
    address += FromUtf8(urltext::EscapePath(ToUtf8(scriptPath)));
    if (!localeName.empty())
        address += "?locale=" + FromUtf8(services::EscapeQueryValue(ToUtf8(localeName)));
    return address;
}

bool FinishRunsConfigurationTool(bool forward, InstallMode mode, bool hasConfigFiles, bool ticked)
{
    // Configure mode passes as the installing modes do; uninstalling alone is ruled out by mode.
    return forward && mode != InstallMode::Uninstall && hasConfigFiles && ticked;
}

DoneFinishPlan PlanDoneFinish(const DoneFinishState& s)
{
    DoneFinishPlan p;
    if (!s.forward)
        return p;
    // Set before the test for failure, so a failed run still saves its settings but does nothing
    // else.
    p.saveSettings = true;
    if (s.failed)
        return p;
    p.requestConfigurationTool = FinishRunsConfigurationTool(s.forward, s.mode, s.hasConfigFiles, s.runToolTicked);
    p.clearWebSteps = InstallsFiles(s.mode) && s.needsWebServer && !s.webServerInUse;
    p.writeReadme = !s.readmeTextEmpty && s.viewReadmeTicked;
    if (s.scriptInteractive && !s.scriptAfterConfig) {
        // The flag needs just the web server, while opening the script also needs a path and a run
        // that installed files. In Configure mode with a web server in use and needed,
        // setScriptRunFlag is true and openScript false.
        const bool web = UsesWebServer(s.webServerInUse, s.needsWebServer);
        p.setScriptRunFlag = web;
        p.openScript = !s.scriptPath.empty() && web && InstallsFiles(s.mode);
    }
    return p;
}

std::string TemporaryFolder()
{
    // An unset or empty TMPDIR gives "/tmp". Closing slashes are cut because WriteReadmeFile adds
    // its own: "/var/tmp//" becomes "/var/tmp", while the size test keeps a bare "/" from becoming
    // empty.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Returns the new file's path, or an empty string on failure with the reason in error when one is
// given. The file is left for the caller once written; after a failed write or close it is
// removed.
std::string WriteReadmeFile(const std::string& folder, const std::string& text, std::string* error)
{
    // mkstemps replaces the six X's in place, so path holds the real name afterwards. Its argument
    // 4 is the length of ".txt", and the X's must stand directly before that ending.
    std::string path = folder + "/Installer-Readme-XXXXXX.txt";
    // mkstemps makes the file with O_CREAT | O_EXCL and mode 0600 under a name nobody can
    // foresee: a planted link or file at any name is never opened.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        if (error)
            *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return std::string();
    }
    const char* at = text.data();
    size_t left = text.size();
    // One write may take less than it was given: of 10000 bytes, 4096 written leave 5904 for the
    // next round. An empty text skips the loop and leaves an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress. The message is
        // built before close and unlink, which may change errno.
        if (n <= 0) {
            if (error)
                *error = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return std::string();
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the path is not returned until
    // close has succeeded.
    if (::close(fd) != 0) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return std::string();
    }
    return path;
}

}  // namespace wizard
