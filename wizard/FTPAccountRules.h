#pragma once
// The FTP account page's decisions, without windows: the typed details' rules
// (panels/FTPAccountFields.h, which the panel shares), what a failed setup check tells the user, the clash question, the status texts of the check's steps, the log line of new
// details, which flags changed details clear, and the check timer that bounds the wait for the
// web-address search. The page and its panel read their fields and ask these.
#include "panels/FTPAccountFields.h"
#include "records/ServerCaps.h"

#include <chrono>
#include <optional>
#include <vector>
#include <wx/string.h>

class TargetSettings;

namespace wizard {

// ---- The setup check's reports.

// The text shown for a failed check. message is the check's message: "CAPS:CLASH" passes
// unchanged; another message with "CAPS:" is diagnosed from the account's FTP results in caps
// (the server's reply follows "CAPS:"); any other message is replaced by transferErrorText
// (the text of the transfer code) when that is not empty.
wxString CheckFailureText(const wxString& message, int transferCode, const ServerCaps& caps,
                          const wxString& transferErrorText);
bool IsClashMessage(const wxString& message);
// The check's report that the user chose to stop at its question about links where the package
// has folders: the page goes back to its fields, with no box of its own (the user has just
// answered one). The local folder page's check reports it too.
bool IsLinksStopMessage(const wxString& message);
// The question asked when the target already holds an earlier install (translated).
wxString ClashQuestionText(const wxString& packageFolder);
// The status line for a check step: "Please wait: " and the step's text, empty for a step
// without one (84, the web-address search, among them).
wxString CheckStepStatus(int step);

// ---- Details handed to the engine.

// The run-log line of the details stored on leaving: the address without user or password.
wxString NewFTPDetailsLogLine(const TargetSettings& target);

// The details whose change since the page was shown (or last reset) makes the earlier attempt
// void. The password is compared too but never leaves the engine's memory.
struct FTPDetails {
    int port = 21;
    wxString packageFolder;
    wxString password;
    wxString host;
    wxString user;
    wxString folder;
};
FTPDetails DetailsOf(const TargetSettings& target);

struct ChangedDetailsDecision {
    bool changed = false;
    // Engine flags to clear (indices), empty when nothing changed.
    std::vector<int> stepFlagsToClear;
    std::vector<int> checkFlagsToClear;
};
// A recorded install (continued or uninstalled) never stores its password, so the one typed to
// complete it is no change of target: with recordedInstall the password is not compared, and
// what the earlier run did stays done.
ChangedDetailsDecision DecideChangedDetails(const FTPDetails& recorded, const FTPDetails& current,
                                            bool recordedInstall = false);

// ---- The check timer.

// Bounds the wait for the web-address search. Started with the setup check, it expires every
// kPeriod; while the FTP part of the check has not passed it is started again. At the first
// expiry after the FTP part passed the page gives up, unless the check ended already: it
// cancels the check without waiting for it, forgets itself as the check's listener, and moves
// on once the cancelled check has left the engine's task list. Whichever comes first of the
// check's end and the giving up decides; a result that arrives later changes nothing.
//
// Time comes in from outside (a monotonic clock on the page, a fake one in tests). Not
// thread-safe: the page guards it with a lock, since the check's results may be tested from
// the worker's report.
class CheckTimer {
public:
    static constexpr std::chrono::milliseconds kPeriod{5000};
    using Clock = std::chrono::milliseconds;

    // Where the timer stands in one setup check.
    enum class State {
        Idle,        // no check, or reset
        Waiting,     // the check runs, the timer with it
        Ended,       // the check reported its end or a failure before the time-out
        Cancelling,  // timed out: the check was cancelled and may still be in the task list
        TimedOut,    // the cancelled check has left the task list; the page moved on
    };

    // What a tick of the timer asks the page to do.
    enum class Expiry {
        None,        // not due, or not waiting
        Restart,     // the FTP part has not passed: run another period
        Stop,        // timed out, but the check had ended already: nothing more
        CancelCheck, // timed out: log, cancel the check without waiting, forget the listener
    };

    State GetState() const { return state; }
    bool IsTimedOut() const { return state == State::Cancelling || state == State::TimedOut; }
    // When the timer expires next; meaningful while waiting.
    Clock DueAt() const { return due; }

    // The check (re)starts: one period from now. Also after the clash question's Yes.
    void Start(Clock now);
    // The page went back to idle.
    void Reset();
    // The timer's tick at now.
    Expiry Tick(Clock now, bool ftpPassed);
    // The check reported its end or a failure; false when the report comes too late (the page
    // gave up on this check) and must change nothing.
    bool CheckReported();
    // While cancelling: the cancelled check has left the task list. True once, when the page is
    // to enable its buttons and press Next.
    bool CheckLeft();

private:
    State state = State::Idle;
    Clock due{0};
};

}  // namespace wizard
