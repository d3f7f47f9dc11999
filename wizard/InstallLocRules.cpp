/*
 * Decides the folder page's texts, whether its field can be edited, where the picker opens and
 * what Next leads to. The caller passes in what it found on disk, or a callback to look.
 * DecideFolderLabels builds on DecideFolderTexts, and LocalClashQuestion borrows its wording from
 * the FTP page's rules.
 */
#include "wizard/InstallLocRules.h"

#include "wizard/FTPAccountRules.h"

#include "platform/Paths.h"

#include <vector>
#include <wx/intl.h>

namespace wizard {

FolderTexts DecideFolderTexts(bool packageFolderEmpty, bool defaultFolderEmpty, bool changeable)
{
    FolderTexts t;
    t.named = !packageFolderEmpty;
    // Without a name of its own or a default to go back to there is nothing to change.
    t.hideChange = (packageFolderEmpty && defaultFolderEmpty) || !changeable;
    return t;
}

bool FolderFieldEditable(InstallMode installMode) { return installMode == InstallMode::Fresh; }

std::string PickerStartFolder(const std::string& folder, const std::function<bool(const std::string&)>& isFolder)
{
    if (!paths::IsAbsoluteLocalFolder(folder))
        return std::string();
    const std::vector<std::string> levels = paths::LocalFolderLevels(folder);
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        if (isFolder(*level))
            return *level;
    return isFolder("/") ? "/" : std::string();
}

LocalFolderStep DecideLocalFolderStep(bool checkPassed, const std::string& folder, bool exists, bool notAFolder)
{
    // A passed check outranks the other tests and the path is not examined again, so checkPassed
    // must belong to this very folder.
    if (checkPassed)
        return LocalFolderStep::MoveOn;
    if (!paths::IsAbsoluteLocalFolder(folder))
        return LocalFolderStep::NotAbsolute;
    if (!exists && notAFolder)
        return LocalFolderStep::NotAFolder;
    return exists ? LocalFolderStep::StartCheck : LocalFolderStep::AskCreate;
}

wxString LocalClashQuestion(InstallMode installMode, const wxString& packageFolder, bool holdsFiles)
{
    if (installMode != InstallMode::Fresh || !holdsFiles)
        return wxString();
    return ClashQuestionText(packageFolder);
}

FolderLabels DecideFolderLabels(const wxString& packageFolder, bool defaultFolderEmpty, bool changeable, bool remote)
{
    const FolderTexts texts = DecideFolderTexts(packageFolder.empty(), defaultFolderEmpty, changeable);
    FolderLabels labels;
    labels.hideChange = texts.hideChange;
    // A package folder name takes precedence over remote: a named folder gets the same two texts
    // locally and on a server.
    if (texts.named) {
        labels.intro = wxString::Format(_("This installer will create an install folder called '%s'"), packageFolder);
        labels.folderLabel = _("Create install folder in:");
    } else if (remote) {
        labels.folderLabel = _("Upload files into folder:");
        labels.intro = _("This installer will upload files and folders to the location specified below.");
    } else {
        labels.folderLabel = _("Save files into folder:");
        labels.intro = _("This installer will save files and folders into the location specified below.");
    }
    return labels;
}

}  // namespace wizard
