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

// Every endpoint tried is named, in order, and the log by its full path (".." resolved).
TEST(ErrorDlgRules, ReportFailureNamesEveryEndpointAndTheLogsPath)
{
    struct Case {
        std::vector<wxString> endpoints;
        wxString log;
        std::string expected;
    };
    const std::string tail = "'\nwill now be opened.\n\nPlease e-mail this file to help@example.test.";
    const std::vector<Case> cases = {
        {{"http://one.example/mailer.php", "http://two.example/mailer.php"},
         "/opt/setup/bin/../VelmoraInstallerLog_17.txt",
         "There was a problem sending the error report to:\nhttp://one.example/mailer.php\n"
         "http://two.example/mailer.php\n\nThe folder containing the log file '/opt/setup/VelmoraInstallerLog_17.txt" +
             tail},
        {{"http://one.example/mailer.php"}, "/tmp/VelmoraInstallerLog_2_2.txt",
         "There was a problem sending the error report to:\nhttp://one.example/mailer.php\n\n"
         "The folder containing the log file '/tmp/VelmoraInstallerLog_2_2.txt" + tail},
        {{}, "", "There was a problem sending the error report to:\n\n\nThe folder containing the log file '" + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errordlg::ReportFailureText(c.endpoints, c.log, "help@example.test").utf8_string(), c.expected);
}

TEST(ErrorDlgRules, RetryAnswer)
{
    EXPECT_EQ(errordlg::RetryAnswer(false), 0);
    EXPECT_EQ(errordlg::RetryAnswer(true), 2);
}

}  // namespace
