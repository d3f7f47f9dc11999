#include "wizard/IntroRules.h"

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

bool IntroNextEnabled(int option, bool rowSelected, const RecordedSteps& rowSteps)
{
    if (option == 0)
        return true;
    if (!rowSelected)
        return false;
    // Nothing is left to continue once the package, the loaders and the script are done.
    if (option == 1)
        return !(rowSteps.uploaded && rowSteps.loadersDone && rowSteps.scriptRun);
    return true;
}

long RowAfterDelete(long deleted, long rowsLeft)
{
    if (rowsLeft <= 0)
        return -1;
    return deleted < rowsLeft ? deleted : rowsLeft - 1;
}

int FitNamePointSize(const std::function<int(int pointSize)>& widthAt)
{
    int size = 20;
    while (widthAt(size) >= kSideNameMaxWidth && size >= 8)
        size -= 2;
    return size;
}

int CentredOnSidePicture(int width) { return (kSidePictureWidth - width) / 2; }

}  // namespace wizard
