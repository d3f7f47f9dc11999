/*
 * Decides what an error report shows and builds the text for a report that could not be sent.
 * Calls to PlanErrorDialog share one process-wide flag: the first that asks for the offer takes
 * it, and later ones get the plain message until the flag is reset.
 */
#include "dialogs/ErrorDlgRules.h"

#include <atomic>
#include <wx/filename.h>
#include <wx/intl.h>

namespace errordlg {

namespace {
// Atomic, so that reports from two threads at once cannot both find the offer untaken.
std::atomic<bool> g_offered{false};
}  // namespace

Plan PlanErrorDialog(const wxString& text, bool offersReport)
{
    Plan plan;
    plan.message = text;
    // A report that offers nothing leaves the offer for a later one.
    plan.offer = offersReport && !g_offered.exchange(true);
    if (plan.offer)
        plan.message += "\n\n" + _("Would you like to send a log of this setup procedure\nto the provider of this "
                                   "installer in order to report this event?");
    plan.message += "\n";
    return plan;
}

bool ReportOffered() { return g_offered.load(); }
void ResetReportOffered() { g_offered.store(false); }

int RetryAnswer(bool cancelled) { return cancelled ? 2 : 0; }

wxString ReportFailureText(const std::vector<wxString>& endpointsTried, const wxString& logPath,
                           const wxString& supportEmail)
{
    wxString endpoints;
    // The line break goes before every endpoint but the first: "a" and "b" give "a\nb", with no
    // blank line at the end.
    for (const wxString& endpoint : endpointsTried)
        endpoints << (endpoints.empty() ? "" : "\n") << endpoint;
    // The folder above the driver's is named through "..": the path is shown as it resolves.
    wxFileName log(logPath);
    // An empty path stays empty; made absolute, it would become the current folder.
    // "/a/b/../x.log" becomes "/a/x.log".
    if (!logPath.empty())
        log.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxString text = wxString::Format(_("There was a problem sending the error report to:\n%s"), endpoints);
    text += "\n\n" + wxString::Format(_("The folder containing the log file '%s'\nwill now be opened.\n\n"),
                                      log.GetFullPath());
    text += wxString::Format(_("Please e-mail this file to %s."), supportEmail);
    return text;
}

}  // namespace errordlg
