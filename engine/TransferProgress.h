#pragma once
// The engine's progress adapter for a task's transfers (the package upload, stage 1, and the
// loader download and relay upload, stage 5): turns the transfer client's counters into
// CTaskListener::Progress reports and lets the task's checkpoint stop or hold the transfer.
// One adapter serves one task at a time; the starter binds it to the task it starts.
#include <memory>
#include <mutex>
#include <string>

#include "transfer/TransferInterfaces.h"

class CInstaller;
class CTaskControl;

class CTransferProgress : public CProgressSink {
public:
    // download: report the download counters (else the upload counters); overallOnly: report
    // only the overall figures.
    CTransferProgress(CInstaller* engine, int stage, bool download, bool overallOnly);

    // Returns true to abort the transfer: when the bound task's checkpoint says stop (the call
    // blocks while the task is paused). Counters are reported as 64-bit figures, never negative.
    bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override;
    // Reports StepDone(stage, "").
    void Finish() override;
    // Reports StageStarted(stage).
    void Start() override;
    void SetDownload(bool download) override;

    // The task whose checkpoint decides whether the transfer goes on (null: none).
    void SetTask(std::shared_ptr<CTaskControl> task);
    int GetStage() const { return stage; }

private:
    CInstaller* const engine;
    const int stage;
    bool overallOnly;
    mutable std::mutex lock;  // guards download and task
    bool download;
    std::shared_ptr<CTaskControl> task;
};
