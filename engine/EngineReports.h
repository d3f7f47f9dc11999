#pragma once
// Hands the reports of an FTP pool pass to the engine, which forwards them to whichever window
// listens now (and to none once that window has gone). Used by the passes the tasks run.
#include <cstdint>

#include "engine/Installer.h"
#include "transfer/TaskListener.h"

class CEngineReports : public CTaskListener {
public:
    explicit CEngineReports(CInstaller* engine) : engine(engine) {}
    bool StageStarted(int stage) override
    {
        engine->NotifyStage(stage);
        return true;
    }
    bool Progress(int stage, int64_t fileDone, int64_t overallDone, int64_t fileTotal, int64_t overallTotal,
                  int64_t bytes, const wxString& name, int fileIndex, int fileCount) override
    {
        engine->NotifyProgress(stage, fileDone, overallDone, fileTotal, overallTotal, bytes, name, fileIndex,
                               fileCount);
        return true;
    }
    bool StepDone(int code, const wxString& text) override
    {
        engine->NotifyStepDone(code, text);
        return true;
    }
    void Message(int code, const wxString& text, bool offerReport, bool allowRetry, int context) override
    {
        engine->NotifyMessage(code, text, offerReport, allowRetry, context);
    }

private:
    CInstaller* const engine;
};
