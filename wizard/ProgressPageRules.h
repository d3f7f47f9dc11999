#pragma once
// The progress page's decisions, without windows: which task follows the one that just ended,
// and what a failed upload or permission pass leads to (a silent retry with fewer connections
// when the server turned connections away, else the question to the user).
#include <utility>
#include <vector>
#include <wx/string.h>

namespace wizard {

// The rollback's box part for files that were there before the install and could not be put
// back: each file (first) with the place its earlier copy stays (second), at most limit of them
// and a count of the rest. Empty for none.
wxString KeptFilesLeftText(const std::vector<std::pair<wxString, wxString>>& files, size_t limit);

enum class NextStep { Nothing, Loaders, PostInstallScript, Tidy, DonePage };

struct StepDoneDecision {
    NextStep next = NextStep::Nothing;
    int stepFlag = -1;         // the engine's step flag that the ended step sets; -1: none
    bool showAnswer = false;   // the post-install script's answer is shown first (when not empty)
};

// code: the step-done code; scriptAfterConfig: the package runs its post-install script once its
// configuration is saved, so the install goes from the loaders straight to the tidy; goingBack:
// the user pressed Back while the step ran, so what it did is recorded and nothing follows it.
StepDoneDecision DecideStepDone(int code, bool scriptAfterConfig, bool goingBack);

// Whether a line of text begins with the three-digit reply code (as "421 Too many connections"
// does, and a file name holding "421" does not).
bool HasReplyLine(const wxString& text, int code);

struct PassFailureDecision {
    // Start the upload again at once with this many connections, asking nothing; 0: ask.
    int retryWithConnections = 0;
};

// code: the message code of the failed pass (upload or permissions); connections: how many the
// engine uses now. The upload is retried with half the connections when the server refused
// some with a 421 and at least two are in use.
PassFailureDecision DecidePassFailure(int code, const wxString& text, int connections);

}  // namespace wizard
