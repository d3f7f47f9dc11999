/*
 * Decides what follows when a step of the install ends or a pass fails, and builds the text about
 * files that a rollback could not restore. The functions depend only on their arguments and start
 * nothing themselves: the caller acts on the returned decision. A default-constructed decision
 * means no next step, no flag and no retry, so unknown codes fall through to that.
 */
#include "wizard/ProgressPageRules.h"

#include "engine/Installer.h"
#include "transfer/TaskListener.h"

#include <wx/intl.h>
#include <wx/tokenzr.h>

namespace wizard {

wxString KeptFilesLeftText(const std::vector<std::pair<wxString, wxString>>& files, size_t limit)
{
    if (files.empty())
        return wxString();
    wxString text = _("These files that were there before the installation could not be put back; their earlier "
                      "copies stay where they are:") +
                    "\n";
    // With five files and a limit of three, three are listed and the text ends in "and 2 more."; a
    // limit of 0 leaves only the count.
    for (size_t i = 0; i < files.size() && i < limit; ++i)
        text += files[i].first + "\n    " + wxString::Format(_("kept as %s"), files[i].second) + "\n";
    if (files.size() > limit)
        text += wxString::Format(_("and %i more."), static_cast<int>(files.size() - limit)) + "\n";
    return text;
}

StepDoneDecision DecideStepDone(int code, bool scriptAfterConfig, bool goingBack)
{
    StepDoneDecision d;
    switch (code) {
    case stepdone::kUploaded:
    case stepdone::kExtracted:
        d.stepFlag = CInstaller::kStepPackageDone;
        d.next = NextStep::Loaders;
        break;
    case stepdone::kLoadersDone:
        d.stepFlag = CInstaller::kStepLoadersDone;
        d.next = scriptAfterConfig ? NextStep::Tidy : NextStep::PostInstallScript;
        break;
    case stepdone::kPostInstallDone:
        d.showAnswer = true;
        d.next = NextStep::Tidy;
        break;
    case stepdone::kTidyDone:
        d.next = NextStep::DonePage;
        break;
    default:
        break;
    }
    // The install of the folder the user went back from goes no further than it had come.
    if (goingBack) {
        // stepFlag is kept on purpose, so the finished step still counts as done.
        d.next = NextStep::Nothing;
        d.showAnswer = false;
    }
    return d;
}

bool HasReplyLine(const wxString& text, int code)
{
    const wxString digits = wxString::Format("%03d", code);
    wxStringTokenizer lines(text, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        // The character after the code must not be a digit: "421 Too many" and "421-Too many"
        // match, "4210 files" does not. The length test comes first so that line[3] is read only
        // when it exists.
        if (line.StartsWith(digits) && (line.length() == 3 || !(line[3] >= '0' && line[3] <= '9')))
            return true;
    }
    return false;
}

PassFailureDecision DecidePassFailure(int code, const wxString& text, int connections)
{
    PassFailureDecision d;
    // Halving rounds down, so repeated refusals take 5 connections to 2, then to 1, and then the
    // user is asked. Needing at least two keeps the result from being 0, which means "ask".
    if (code == msgcode::kUploadPassFailed && connections >= 2 && HasReplyLine(text, 421))
        d.retryWithConnections = connections / 2;
    return d;
}

}  // namespace wizard
