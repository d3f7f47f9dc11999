#pragma once
// The intro page's decisions, without windows: how a recorded install's steps read in the
// list, when Next is allowed, which row is selected after a delete, and how the package name
// is fitted onto the side picture.
#include <array>
#include <functional>
#include "records/ParameterRegistry.h"

namespace wizard {

// The step flags of a recorded install, by their engine indexes 0, 2, 3 and 4.
struct RecordedSteps {
    bool uploaded = false;     // S0
    bool loadersDone = false;  // S2
    bool scriptRun = false;    // S3
    bool configured = false;   // S4
};

// The stage word of the list's last column (a message-catalogue key, untranslated).
const char* StageWord(const RecordedSteps& steps);
// Whether an install at that stage still has steps to do ("incomplete", "uploaded", "not uploaded").
bool StageIncomplete(const RecordedSteps& steps);

// Whether Next is enabled for the chosen option (fresh, continue or configure), with or
// without a selected row and that row's steps.
bool IntroNextEnabled(InstallMode option, bool rowSelected, const RecordedSteps& rowSteps);

// The row to select after the row at index deleted was removed from a list that now has
// rowsLeft rows: the one now at the same index, else the new last one; -1 when none is left.
long RowAfterDelete(long deleted, long rowsLeft);

// The list of recorded installs has four columns: domain, folder, user, version (stage).
constexpr int kListColumns = 4;
constexpr int kFolderColumn = 1;
// The narrowest the folder column gets; a folder wider than its column is shown shortened in
// the middle, whole in the row's tooltip.
constexpr int kMinFolderWidth = 80;
// The columns' widths in a list of listWidth: domain, user and stage as wide as the wider of
// their heading and their widest text, the folder what is left. Where that would leave the
// folder less than kMinFolderWidth, domain and user give way (never below their headings) in
// proportion to what they have above them.
std::array<int, kListColumns> FitListColumns(int listWidth, const std::array<int, kListColumns>& headings,
                                             const std::array<int, kListColumns>& texts);

// Width of the side picture and the widest name that fits on it.
constexpr int kSidePictureWidth = 164;
constexpr int kSideNameMaxWidth = 152;
// The point size the name is drawn in: 20, lowered by 2 while the name is too wide and the
// size is at least 8 (so never below 6). widthAt measures the name at a point size.
int FitNamePointSize(const std::function<int(int pointSize)>& widthAt);
// The x of a text of that width centred on the side picture.
int CentredOnSidePicture(int width);

}  // namespace wizard
