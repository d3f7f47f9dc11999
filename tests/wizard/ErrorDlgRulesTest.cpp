// The error dialog's decisions as a table: the send-log offer at most once per process (a
// report without the offer leaves it for a later one), the text shown, and the retry answer.
#include "dialogs/ErrorDlgRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kQuestion =
    "\n\nWould you like to send a log of this setup procedure\nto the provider of this installer in order to report "
    "this event?\n";

TEST(ErrorDlgRules, OfferOncePerProcess)
{
    struct Case {
        bool offersReport;
        bool offer;
        std::string message;
    };
    // One run: the reports in the order they come.
    const std::vector<Case> run = {
        {false, false, "Loader step failed.\n"},
        {true, true, "Loader step failed." + kQuestion},
        {true, false, "Loader step failed.\n"},
        {false, false, "Loader step failed.\n"},
    };
    errordlg::ResetReportOffered();
    for (size_t i = 0; i < run.size(); ++i) {
        SCOPED_TRACE(i);
        const errordlg::Plan plan = errordlg::PlanErrorDialog("Loader step failed.", run[i].offersReport);
        EXPECT_EQ(plan.offer, run[i].offer);
        EXPECT_EQ(plan.message.utf8_string(), run[i].message);
    }
    EXPECT_TRUE(errordlg::ReportOffered());
    errordlg::ResetReportOffered();
    EXPECT_FALSE(errordlg::ReportOffered());
    EXPECT_TRUE(errordlg::PlanErrorDialog("", true).offer);
    EXPECT_EQ(errordlg::PlanErrorDialog("", true).message.utf8_string(), "\n");
    errordlg::ResetReportOffered();
}

TEST(ErrorDlgRules, RetryAnswer)
{
    EXPECT_EQ(errordlg::RetryAnswer(false), 0);
    EXPECT_EQ(errordlg::RetryAnswer(true), 2);
}

}  // namespace
