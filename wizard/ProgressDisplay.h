#pragma once
// What the progress page shows for one progress report, without windows: the two gauges, the
// counter ("File 4/10:"), the rate, the elapsed and remaining time and the byte figures. The
// page measures time on one monotonic clock and hands the model the seconds since the stage
// began and since the overall figure last moved; the model decides everything else.
#include <cstdint>
#include <wx/string.h>

namespace wizard {

// The gauges' range: positions are per mille.
constexpr int kGaugeRange = 1000;
// Before this many seconds of a stage the remaining time reads "Calculating...".
constexpr double kRemainingSettles = 20;
// A rate needs this long and some bytes to mean something.
constexpr double kRateSettles = 1;
// After this long the speed hint goes to the task (it picks its read size from it).
constexpr double kSpeedHintAfter = 5;
// The overall figure standing still this long is a stalled transfer.
constexpr double kStallAfter = 30;

struct ProgressReport {
    int stage = 0;
    int64_t fileDone = 0;
    int64_t overallDone = 0;
    int64_t bytesTransferred = 0;  // bytes moved in this stage, for the rate
    int64_t fileTotal = 0;
    int64_t overallTotal = 0;
    wxString name;
    int fileIndex = 0;
    int fileCount = 0;
};

// What the page remembers of the stage: the clock and the previous report's overall figure.
struct ProgressHistory {
    double sinceStageStart = 0;  // seconds
    double sinceMoved = 0;       // seconds since the overall figure last changed
    int64_t lastOverall = 0;
};

struct ProgressView {
    // The file text (the report's file name); not set while the loaders install.
    bool setFileText = false;
    wxString fileText;
    // Gauges, figures, the counter and the remaining time are left as they are on a report that
    // brings no progress.
    bool progressed = false;
    int filePosition = 0;
    int overallPosition = 0;
    bool setCounter = false;  // the file label becomes the counter text
    wxString counterText;
    wxString fileFigures;
    wxString overallFigures;
    wxString speed;
    wxString elapsed;
    wxString remaining;
    bool stalled = false;
    int speedHint = -1;  // kilobytes per second for the task's speed hint; -1: none
};

ProgressView BuildProgressView(const ProgressReport& report, const ProgressHistory& history);

// "%02i:%02i", minutes and seconds; negative times read as 0.
wxString FormatMinutesSeconds(int64_t seconds);
// The per-mille position of done in total, rounded, within the range; 0 without a total.
int PerMille(int64_t done, int64_t total);
// "%i bytes of %i bytes (%i%%)" below a kilobyte, else "%iKB of %iKB (%i%%)", the percentage
// rounded.
wxString FormatFigures(int64_t done, int64_t total);

}  // namespace wizard
