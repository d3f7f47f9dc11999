#pragma once
// The error dialog's decisions, without windows: whether this report gets the offer to send
// the run log (at most once per process), the text it shows, the answer the waiting task
// gets back, and what the user is told when no endpoint took the report.
#include <vector>
#include <wx/string.h>

namespace errordlg {

struct Plan {
    bool offer = false;  // the send-log check box and View Log are shown
    wxString message;    // the text shown
};

// Claims the once-per-process offer when the report asks for one and none was made yet.
Plan PlanErrorDialog(const wxString& text, bool offersReport);

// Whether the offer was made in this process; tests start each case afresh with Reset.
bool ReportOffered();
void ResetReportOffered();

// The answer for the task that waits: 2 (stop) when the user cancelled, else 0 (try again).
int RetryAnswer(bool cancelled);

// The box shown when no report endpoint took the report: every endpoint tried, in order (as
// shown, without a login), the log file's full path (a desktop that opens no folder still
// tells the user where the log is), and the address to mail it to.
wxString ReportFailureText(const std::vector<wxString>& endpointsTried, const wxString& logPath,
                           const wxString& supportEmail);

}  // namespace errordlg
