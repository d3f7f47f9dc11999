#pragma once
// The local folder page's decisions, without windows: which texts it shows for the package
// folder, whether its folder field may be edited, and what leaving it forward does.
#include <string>

namespace wizard {

struct FolderTexts {
    bool named = false;       // "create an install folder called '%s'" rather than "save files into"
    bool hideChange = false;  // the Change button goes (and stays gone)
};
// packageFolder: the engine's name; defaultFolder: the package's; changeable: the package lets
// the user change the name.
FolderTexts DecideFolderTexts(bool packageFolderEmpty, bool defaultFolderEmpty, bool changeable);

// The folder field is editable on a fresh install only: continuing, uninstalling or configuring
// a recorded install keeps its folder.
bool FolderFieldEditable(int installMode);

// What Next does with the folder typed (already normalised).
enum class LocalFolderStep {
    MoveOn,       // the check for this folder has passed: the page change goes through
    NotAbsolute,  // "Please enter an absolute path."
    AskCreate,    // it does not exist: ask whether to create it, then check
    StartCheck,   // it exists: run the setup check
};
LocalFolderStep DecideLocalFolderStep(bool checkPassed, const std::string& folder, bool exists);

}  // namespace wizard
