#include "wizard/InstallLocRules.h"

#include "platform/Paths.h"

namespace wizard {

FolderTexts DecideFolderTexts(bool packageFolderEmpty, bool defaultFolderEmpty, bool changeable)
{
    FolderTexts t;
    t.named = !packageFolderEmpty;
    // Without a name of its own or a default to go back to there is nothing to change.
    t.hideChange = (packageFolderEmpty && defaultFolderEmpty) || !changeable;
    return t;
}

bool FolderFieldEditable(int installMode) { return installMode == 0; }

LocalFolderStep DecideLocalFolderStep(bool checkPassed, const std::string& folder, bool exists)
{
    if (checkPassed)
        return LocalFolderStep::MoveOn;
    if (!paths::IsAbsoluteLocalFolder(folder))
        return LocalFolderStep::NotAbsolute;
    return exists ? LocalFolderStep::StartCheck : LocalFolderStep::AskCreate;
}

}  // namespace wizard
