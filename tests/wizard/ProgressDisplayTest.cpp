// The progress page's figures and decisions as tables, without a display: gauges, counters,
// rates, remaining time, stalls; the chain of steps; and when a failed upload is retried with
// fewer connections.
#include "transfer/TaskListener.h"
#include "wizard/ProgressDisplay.h"
#include "wizard/ProgressPageRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace wizard;

std::string S(const wxString& text) { return text.utf8_string(); }

TEST(ProgressDisplay, PositionsFiguresAndTimes)
{
    struct Case {
        int64_t done, total;
        int perMille;
        const char* figures;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, "0 bytes of 0 bytes (0%)"},             // no total: the gauge stays at 0
        {5, 0, 0, "5 bytes of 0 bytes (0%)"},
        {512, 1023, 500, "512 bytes of 1023 bytes (50%)"},  // under a kilobyte: bytes
        {1023, 1024, 999, "0KB of 1KB (100%)"},            // rounded, not truncated
        {1, 3, 333, "1 bytes of 3 bytes (33%)"},
        {2, 3, 667, "2 bytes of 3 bytes (67%)"},
        {3000, 2000, 1000, "2KB of 1KB (100%)"},           // never past the range
        {-4, 100, 0, "0 bytes of 100 bytes (0%)"},
        // Past 2 GiB the figures still hold.
        {int64_t(3) << 30, int64_t(6) << 30, 500, "3145728KB of 6291456KB (50%)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PerMille(c.done, c.total), c.perMille) << c.done << "/" << c.total;
        EXPECT_EQ(S(FormatFigures(c.done, c.total)), c.figures) << c.done << "/" << c.total;
    }
    const std::vector<std::pair<int64_t, const char*>> times = {
        {0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3600, "60:00"}, {-5, "00:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(S(FormatMinutesSeconds(seconds)), text) << seconds;
}

ProgressReport Upload(int64_t overallDone, int64_t bytes)
{
    ProgressReport r;
    r.stage = stage::kUploadPackage;
    r.fileDone = 600;
    r.fileTotal = 2000;
    r.overallDone = overallDone;
    r.overallTotal = 1024 * 1024;
    r.bytesTransferred = bytes;
    r.name = "shop/lib/cart.php";
    r.fileIndex = 3;
    r.fileCount = 10;
    return r;
}

ProgressHistory At(double seconds, double sinceMoved = 0, int64_t lastOverall = 0)
{
    ProgressHistory h;
    h.sinceStageStart = seconds;
    h.sinceMoved = sinceMoved;
    h.lastOverall = lastOverall;
    return h;
}

TEST(ProgressDisplay, AnUploadReport)
{
    // 25 s in, 100 KiB moved of 1 MiB: 4.0 KB/s, 924 KiB left at that rate.
    const ProgressView v = BuildProgressView(Upload(100 * 1024, 100 * 1024), At(25));
    EXPECT_TRUE(v.progressed);
    EXPECT_EQ(S(v.fileText), "cart.php");
    EXPECT_EQ(S(v.counterText), "File 4/10:");
    EXPECT_TRUE(v.setCounter);
    EXPECT_EQ(v.filePosition, 300);
    EXPECT_EQ(v.overallPosition, 98);
    EXPECT_EQ(S(v.speed), "4.0KB/s");
    EXPECT_EQ(S(v.elapsed), "00:25");
    EXPECT_EQ(S(v.remaining), "03:51");
    EXPECT_EQ(S(v.fileFigures), "0KB of 1KB (30%)");
    EXPECT_EQ(S(v.overallFigures), "100KB of 1024KB (10%)");
    EXPECT_EQ(v.speedHint, 4);
    EXPECT_FALSE(v.stalled);
}

TEST(ProgressDisplay, ClockRules)
{
    struct Case {
        double seconds;
        int64_t bytes;
        const char* speed;
        const char* remaining;
        int speedHint;
    };
    const std::vector<Case> cases = {
        // Too early for a rate: none shown, nothing divided.
        {0, 0, "", "Calculating...", -1},
        {0.5, 4096, "", "Calculating...", -1},
        // A rate, but the remaining time is not trusted in the first 20 s; no hint before 5 s.
        {2, 4096, "2.0KB/s", "Calculating...", -1},
        {6, 6144 * 3, "3.0KB/s", "Calculating...", 3},
        // Past 20 s the remaining time shows.
        {20, 20 * 1024, "1.0KB/s", "16:44", 1},
        // Seconds but no bytes yet: no rate.
        {30, 0, "", "", -1},
    };
    for (const Case& c : cases) {
        const ProgressView v = BuildProgressView(Upload(c.bytes + 1, c.bytes), At(c.seconds));
        EXPECT_EQ(S(v.speed), c.speed) << c.seconds;
        EXPECT_EQ(S(v.remaining), c.remaining) << c.seconds;
        EXPECT_EQ(v.speedHint, c.speedHint) << c.seconds;
    }
}

TEST(ProgressDisplay, NoProgressKeepsTheGaugesAndNamesALongStall)
{
    // The same overall figure as before, the figure moved 10 s ago: only the clock goes on.
    ProgressView v = BuildProgressView(Upload(5000, 5000), At(40, 10, 5000));
    EXPECT_FALSE(v.progressed);
    EXPECT_FALSE(v.stalled);
    EXPECT_EQ(S(v.elapsed), "00:40");
    EXPECT_FALSE(v.setCounter);

    // Standing still for more than 30 s: stalled, no speed, the gauges untouched.
    v = BuildProgressView(Upload(5000, 5000), At(70, 31, 5000));
    EXPECT_FALSE(v.progressed);
    EXPECT_TRUE(v.stalled);
    EXPECT_EQ(S(v.speed), "");
    EXPECT_EQ(S(v.remaining), "Transfer stalled...");

    // Movement again after a stall is progress.
    v = BuildProgressView(Upload(6000, 6000), At(71, 32, 5000));
    EXPECT_TRUE(v.progressed);
    EXPECT_FALSE(v.stalled);
    EXPECT_NE(S(v.speed), "");
}

TEST(ProgressDisplay, StagesWithoutTimesAndCounters)
{
    struct Case {
        int stage;
        const char* counter;
        bool fileText;
        bool setCounter;
    };
    const std::vector<Case> cases = {
        {stage::kExtractPackage, "File 4/10:", true, true},
        // A rollback shows its index as it comes.
        {stage::kRemoveRemote, "File 3/10:", true, true},
        {stage::kRemoveLocal, "File 3/10:", true, true},
        // The loaders keep their own step text and label.
        {stage::kInstallLoaders, "File 4/10:", false, false},
        {stage::kSetPermissions, "File 4/10:", true, true},
    };
    for (const Case& c : cases) {
        ProgressReport r = Upload(700, 700);
        r.stage = c.stage;
        const ProgressView v = BuildProgressView(r, At(50));
        EXPECT_EQ(S(v.counterText), c.counter) << c.stage;
        EXPECT_EQ(v.setFileText, c.fileText) << c.stage;
        EXPECT_EQ(v.setCounter, c.setCounter) << c.stage;
        EXPECT_TRUE(v.progressed) << c.stage;
        if (c.stage != stage::kExtractPackage) {
            EXPECT_EQ(S(v.speed) + S(v.elapsed) + S(v.remaining), "") << c.stage;
            EXPECT_EQ(S(v.fileFigures) + S(v.overallFigures), "") << c.stage;
        }
    }
}

TEST(ProgressPageRules, StepChain)
{
    struct Case {
        int code;
        bool scriptAfterConfig;
        bool goingBack;
        NextStep next;
        int flag;
        bool showAnswer;
    };
    const std::vector<Case> cases = {
        {stepdone::kUploaded, false, false, NextStep::Loaders, 0, false},
        {stepdone::kExtracted, true, false, NextStep::Loaders, 0, false},
        {stepdone::kLoadersDone, false, false, NextStep::PostInstallScript, 2, false},
        {stepdone::kLoadersDone, true, false, NextStep::Tidy, 2, false},
        {stepdone::kPostInstallDone, false, false, NextStep::Tidy, -1, true},
        {stepdone::kTidyDone, false, false, NextStep::DonePage, -1, false},
        {stepdone::kHTTPTestDone, false, false, NextStep::Nothing, -1, false},
        // Back pressed while the step ran: its step is recorded, and nothing follows it.
        {stepdone::kExtracted, false, true, NextStep::Nothing, 0, false},
        {stepdone::kLoadersDone, false, true, NextStep::Nothing, 2, false},
        {stepdone::kPostInstallDone, false, true, NextStep::Nothing, -1, false},
        {stepdone::kTidyDone, false, true, NextStep::Nothing, -1, false},
    };
    for (const Case& c : cases) {
        const StepDoneDecision d = DecideStepDone(c.code, c.scriptAfterConfig, c.goingBack);
        EXPECT_EQ(d.next, c.next) << c.code << (c.goingBack ? " going back" : "");
        EXPECT_EQ(d.stepFlag, c.flag) << c.code;
        EXPECT_EQ(d.showAnswer, c.showAnswer) << c.code;
    }
}

TEST(ProgressPageRules, FewerConnectionsOnlyForTheServers421)
{
    const wxString refused =
        "An error was encountered while uploading files to the FTP server.\n\n421 Too many connections (2) from this IP";
    // 4 connections go to 2, then 1, then the user is asked.
    int connections = 4;
    std::vector<int> seen;
    for (;;) {
        const PassFailureDecision d = DecidePassFailure(msgcode::kUploadPassFailed, refused, connections);
        if (d.retryWithConnections == 0)
            break;
        seen.push_back(d.retryWithConnections);
        connections = d.retryWithConnections;
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));

    struct Case {
        int code;
        const char* text;
        int connections;
        int retryWith;
    };
    const std::vector<Case> cases = {
        {msgcode::kUploadPassFailed, "421 Data timeout", 5, 2},
        {msgcode::kUploadPassFailed, "first line\r\n421\r\n", 3, 1},
        // A "421" that is not the reply code at the start of a line does not halve.
        {msgcode::kUploadPassFailed, "553 Can't open shop/img/421.png", 4, 0},
        {msgcode::kUploadPassFailed, "Error in shop/421/a.txt\n4210 things", 4, 0},
        {msgcode::kUploadPassFailed, "Perhaps the connection has failed, or the FTP server disk is full.", 4, 0},
        // The permission pass always asks.
        {msgcode::kPermissionPassFailed, "421 Too many connections", 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecidePassFailure(c.code, c.text, c.connections).retryWithConnections, c.retryWith) << c.text;
    EXPECT_TRUE(HasReplyLine("x\n421", 421));
    EXPECT_FALSE(HasReplyLine(" 421 indented", 421));
}

}  // namespace
