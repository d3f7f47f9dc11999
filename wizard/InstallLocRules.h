#pragma once
#include <wx/string.h>
// The local folder page's decisions, without windows: which texts it shows for the package
// folder, whether its folder field may be edited, and what leaving it forward does.
#include <functional>
#include <string>
#include "records/ParameterRegistry.h"

namespace wizard {

struct FolderTexts {
    bool named = false;       // "create an install folder called '%s'" rather than "save files into"
    bool hideChange = false;  // the Change button goes (and stays gone)
};
// packageFolder: the engine's name; defaultFolder: the package's; changeable: the package lets
// the user change the name.
FolderTexts DecideFolderTexts(bool packageFolderEmpty, bool defaultFolderEmpty, bool changeable);

// The two texts above a page's install folder, local or on the FTP server, and whether Change
// goes: the package folder's name in the intro when there is one.
struct FolderLabels {
    wxString intro;
    wxString folderLabel;
    bool hideChange = false;
};
FolderLabels DecideFolderLabels(const wxString& packageFolder, bool defaultFolderEmpty, bool changeable, bool remote);

// Shows the labels on a page's panel (the local folder page's or the FTP account page's, which
// name their controls alike) and lays the rows out again.
template <class Panel>
void ShowFolderLabels(Panel& panel, const FolderLabels& labels)
{
    // The texts carry the package folder's name: an "&" in it is a character, not a mnemonic.
    panel.introText->SetLabelText(labels.intro);
    panel.folderLabel->SetLabelText(labels.folderLabel);
    // Once gone, the button stays gone for the run.
    if (labels.hideChange)
        panel.changeButton->Hide();
    panel.introRow->Layout();
    panel.folderRow->Layout();
    panel.Layout();
}

// The folder field is editable on a fresh install only: continuing, uninstalling or configuring
// a recorded install keeps its folder.
bool FolderFieldEditable(InstallMode installMode);

// What Next does with the folder typed (already normalised).
enum class LocalFolderStep {
    MoveOn,       // the check for this folder has passed: the page change goes through
    NotAbsolute,  // "Please enter an absolute path."
    AskCreate,    // it does not exist: ask whether to create it, then check
    StartCheck,   // it exists: run the setup check
    NotAFolder,   // a file is there: said at once, nothing is offered to create
};
// notAFolder: something that is no folder exists at the path.
// Where the folder picker opens: the typed folder (normalised) when it exists, else its nearest
// existing parent level; "" when the field holds no absolute folder or no level exists.
std::string PickerStartFolder(const std::string& folder, const std::function<bool(const std::string&)>& isFolder);

LocalFolderStep DecideLocalFolderStep(bool checkPassed, const std::string& folder, bool exists,
                                      bool notAFolder = false);

// The question before a fresh install into a folder whose package folder (or, without one, the
// folder itself) already holds files: the FTP account page's clash question, word for word,
// since the files in it may be replaced. Empty: nothing to ask. Continuing, uninstalling or
// configuring works on the recorded install's own files and asks nothing.
wxString LocalClashQuestion(InstallMode installMode, const wxString& packageFolder, bool holdsFiles);

}  // namespace wizard
