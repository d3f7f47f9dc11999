/*
 * Turns one progress report and the stage's clock into the gauge positions, texts and flags of the
 * progress page. BuildProgressView works from its two arguments alone and keeps nothing between
 * calls, so the caller must supply the times and the previous overall figure. Package uploads and
 * extractions also get a rate, byte figures and stall detection. The last steps then override
 * texts that the stage or its age makes meaningless, so their order matters.
 */
#include "wizard/ProgressDisplay.h"

#include "transfer/TaskListener.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <wx/filename.h>
#include <wx/intl.h>

namespace wizard {

namespace {

// A share of total as a rounded figure out of scale; 0 without a total, never past scale.
int Share(int64_t done, int64_t total, int scale)
{
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return scale;
    // Multiplying in floating point keeps done * scale from overflowing int64_t. Rounding can
    // reach the end early: 1999 of 2000 on a scale of 1000 is 999.5 and gives 1000.
    const long double share = static_cast<long double>(done) * scale / static_cast<long double>(total);
    return std::min(scale, static_cast<int>(std::lround(static_cast<double>(share))));
}

// A figure as the int of the catalogue's "%i" texts.
int AsInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX)); }

bool IsRemoval(int stageCode) { return stageCode == stage::kRemoveRemote || stageCode == stage::kRemoveLocal; }

bool IsPackageTransfer(int stageCode)
{
    return stageCode == stage::kUploadPackage || stageCode == stage::kExtractPackage;
}

bool ShowsNoTimes(int stageCode)
{
    return IsRemoval(stageCode) || stageCode == stage::kInstallLoaders || stageCode == stage::kSetPermissions;
}

}  // namespace

wxString FormatMinutesSeconds(int64_t seconds)
{
    // Minutes do not roll over into hours: 3725 seconds read "62:05".
    const int64_t s = std::max<int64_t>(seconds, 0);
    return wxString::Format("%02i:%02i", AsInt(s / 60), AsInt(s % 60));
}

int PerMille(int64_t done, int64_t total) { return Share(done, total, kGaugeRange); }

wxString FormatFigures(int64_t done, int64_t total)
{
    // The percentage comes from the exact byte counts, while the KB figures are cut down: 1536 of
    // 10240 bytes reads "1KB of 10KB (15%)".
    const int percent = Share(done, total, 100);
    if (total < 1024)
        return wxString::Format(_("%i bytes of %i bytes (%i%%)"), AsInt(done), AsInt(total), percent);
    return wxString::Format(_("%iKB of %iKB (%i%%)"), AsInt(done / 1024), AsInt(total / 1024), percent);
}

ProgressView BuildProgressView(const ProgressReport& r, const ProgressHistory& h)
{
    ProgressView v;
    const double elapsedF = std::max(h.sinceStageStart, 0.0);
    const auto elapsed = static_cast<int64_t>(elapsedF);

    v.filePosition = PerMille(r.fileDone, r.fileTotal);
    v.overallPosition = PerMille(r.overallDone, r.overallTotal);
    // A rollback counts the files it has left, so its index is shown as it comes.
    v.counterText = wxString::Format(_("File %i/%i:"), IsRemoval(r.stage) ? r.fileIndex : r.fileIndex + 1,
                                     r.fileCount);
    if (r.stage != stage::kInstallLoaders) {
        v.setFileText = true;
        v.fileText = wxFileName(r.name, wxPATH_UNIX).GetFullName();
    }
    v.elapsed = FormatMinutesSeconds(elapsed);

    if (IsPackageTransfer(r.stage)) {
        // Both conditions keep rate above zero, which the division for the remaining time relies
        // on. For example, 5120000 bytes in 25 seconds are 204800 bytes per second, shown as
        // "200.0KB/s"; with 4096000 bytes left, the remaining time is "00:20".
        if (elapsedF >= kRateSettles && r.bytesTransferred > 0) {
            const double rate = static_cast<double>(r.bytesTransferred) / elapsedF;  // bytes per second
            const double kilobytes = rate / 1024;
            if (elapsedF > kSpeedHintAfter)
                v.speedHint = static_cast<int>(std::lround(kilobytes));
            v.speed = wxString::Format("%.1fKB/s", kilobytes);
            const double left = static_cast<double>(std::max<int64_t>(r.overallTotal - r.overallDone, 0));
            v.remaining = FormatMinutesSeconds(std::llround(left / rate));
        }
        v.fileFigures = FormatFigures(r.fileDone, r.fileTotal);
        v.overallFigures = FormatFigures(r.overallDone, r.overallTotal);
        // Returning here leaves progressed and setCounter false, while the elapsed time and any
        // speed hint already set still go out.
        if (r.overallDone == h.lastOverall) {
            // Nothing moved since the last report: only the clock goes on, and a long silence
            // is named.
            v.stalled = h.sinceMoved > kStallAfter;
            v.speed.clear();
            v.remaining = v.stalled ? _("Transfer stalled...") : wxString();
            return v;
        }
    }
    v.progressed = true;
    v.setCounter = r.stage != stage::kInstallLoaders;
    // Replaces an estimate already worked out above, since the rate is available long before it is
    // steady enough to predict from.
    if (elapsedF < kRemainingSettles)
        v.remaining = _("Calculating...");
    // Must come last, or "Calculating..." would stay on stages that show no times.
    if (ShowsNoTimes(r.stage)) {
        v.speed.clear();
        v.elapsed.clear();
        v.remaining.clear();
    }
    return v;
}

}  // namespace wizard
