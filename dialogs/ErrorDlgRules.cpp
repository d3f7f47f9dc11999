#include "dialogs/ErrorDlgRules.h"

#include <atomic>
#include <wx/intl.h>

namespace errordlg {

namespace {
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

}  // namespace errordlg
