#include "engine/TransferProgress.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/InstallThread.h"
#include "engine/Installer.h"
#include "platform/Utf8.h"

namespace {

// A byte counter as the int the reports carry: never negative, never wrapped.
int ClampCount(double value)
{
    if (!(value > 0))  // also NaN
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

int ClampSum(int64_t value)
{
    if (value < 0)
        return 0;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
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
    const int now = ClampCount(useDownload ? downloadNow : uploadNow);
    const int total = ClampCount(useDownload ? downloadTotal : uploadTotal);
    m_currentValue = now;
    const int overall = ClampSum(static_cast<int64_t>(m_overallDoneBase) + now);
    const wxString itemName = name ? FromUtf8(*name) : wxString();
    if (!overallOnly)
        engine->NotifyProgress(stage, now, overall, total, m_overallTotal,
                               ClampSum(static_cast<int64_t>(m_bytesBase) + now), itemName, index, count);
    else
        engine->NotifyProgress(stage, 0, overall, 0, m_overallTotal, overall, itemName, index, count);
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
