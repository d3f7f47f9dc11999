/*
 * Works out the stage words, button state, row selection and sizes for a page that lists recorded
 * installs, each from its arguments alone. StageWord and StageIncomplete share one rule: an
 * install is complete once both its loaders and its script are done.
 */
#include "wizard/IntroRules.h"

#include <algorithm>

namespace wizard {

const char* StageWord(const RecordedSteps& s)
{
    if (s.loadersDone && s.scriptRun)
        return s.configured ? "configured" : "installed";
    if (s.loadersDone)
        return "incomplete";
    return s.uploaded ? "uploaded" : "not uploaded";
}

bool StageIncomplete(const RecordedSteps& s) { return !(s.loadersDone && s.scriptRun); }

bool IntroNextEnabled(InstallMode option, bool rowSelected, const RecordedSteps& rowSteps)
{
    if (option == InstallMode::Fresh)
        return true;
    if (!rowSelected)
        return false;
    // Nothing is left to continue once the package, the loaders and the script are done.
    if (option == InstallMode::Continue)
        return !(rowSteps.uploaded && rowSteps.loadersDone && rowSteps.scriptRun);
    return true;
}

long RowAfterDelete(long deleted, long rowsLeft)
{
    if (rowsLeft <= 0)
        return -1;
    // The row below the deleted one moves up into its index: with 4 rows left, deleting row 1
    // selects 1, while deleting the last row, 4, selects 3.
    return deleted < rowsLeft ? deleted : rowsLeft - 1;
}

std::array<int, kListColumns> FitListColumns(int listWidth, const std::array<int, kListColumns>& headings,
                                             const std::array<int, kListColumns>& texts)
{
    std::array<int, kListColumns> widths{};
    for (int i = 0; i < kListColumns; ++i)
        widths[i] = i == kFolderColumn ? 0 : std::max(headings[i], texts[i]);
    auto rest = [&] { return listWidth - widths[0] - widths[2] - widths[3]; };
    const int excess = kMinFolderWidth - rest();
    const int domainSpare = widths[0] - headings[0];
    const int userSpare = widths[2] - headings[2];
    if (excess > 0 && domainSpare + userSpare > 0) {
        // Only width beyond the headings is given up, shared in proportion: with 30 missing and
        // spares of 40 and 20, column 0 loses 20 and column 2 loses 10.
        const int taken = std::min(excess, domainSpare + userSpare);
        const int fromDomain = taken * domainSpare / (domainSpare + userSpare);
        widths[0] -= fromDomain;
        widths[2] -= taken - fromDomain;
    }
    // rest() reads the widths by reference, so it now includes the space just freed.
    widths[kFolderColumn] = std::max(kMinFolderWidth, rest());
    return widths;
}

int FitNamePointSize(const std::function<int(int pointSize)>& widthAt)
{
    int size = 20;
    while (widthAt(size) >= kSideNameMaxWidth && size >= 8)
        size -= 2;
    // The size can end at 6, when even 8 is too wide.
    return size;
}

int CentredOnSidePicture(int width) { return (kSidePictureWidth - width) / 2; }

}  // namespace wizard
