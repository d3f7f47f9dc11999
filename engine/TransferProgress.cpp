#include "engine/TransferProgress.h"

#include <utility>
#include <cstdint>
#include <limits>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "platform/Utf8.h"

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

// A byte counter of the transfer client as the reports carry it: never negative (NaN reads as
// 0), and a value beyond the 64-bit range, which no real transfer reaches, held at its maximum
// instead of converting out of range.
int64_t CountOf(double value)
{
    if (!(value > 0))  // also NaN
        return 0;
    // 2^63 is exactly representable; every double below it converts.
    if (value >= 9223372036854775808.0)
        return kMaxCount;
    return static_cast<int64_t>(value);
}

// base + now, never negative and never wrapped.
int64_t SumOf(int64_t base, int64_t now)
{
    if (base < 0)
        base = 0;
    return now > kMaxCount - base ? kMaxCount : base + now;
}

}  // namespace

CTransferProgress::CTransferProgress(CInstaller* engine, int stage, bool download, bool overallOnly)
    : engine(engine), stage(stage), overallOnly(overallOnly), download(download)
{
}

bool CTransferProgress::TransferProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                         double uploadNow, const std::string* name, int index, int count)
{
    bool useDownload;
    std::shared_ptr<CTaskControl> boundTask;
    {
        std::lock_guard<std::mutex> guard(lock);
        useDownload = download;
        boundTask = task;
    }
    const int64_t now = CountOf(useDownload ? downloadNow : uploadNow);
    const int64_t total = CountOf(useDownload ? downloadTotal : uploadTotal);
    m_currentValue = now;
    const int64_t overall = SumOf(m_overallDoneBase, now);
    wxString itemName = name ? FromUtf8(*name) : wxString();
    if (!overallOnly)
        engine->NotifyProgress({stage, now, overall, total, m_overallTotal, SumOf(m_bytesBase, now), std::move(itemName), index,
                                count});
    else
        engine->NotifyProgress({stage, 0, overall, 0, m_overallTotal, overall, std::move(itemName), index, count});
    if (boundTask)
        return !boundTask->CheckPoint();
    return false;
}

void CTransferProgress::Finish() { engine->NotifyStepDone(stage, wxString()); }

void CTransferProgress::Start() { engine->NotifyStage(stage); }

void CTransferProgress::SetDownload(bool value)
{
    std::lock_guard<std::mutex> guard(lock);
    download = value;
}

void CTransferProgress::SetTask(std::shared_ptr<CTaskControl> value)
{
    std::lock_guard<std::mutex> guard(lock);
    task = std::move(value);
}
