#pragma once
// Hands the reports of an FTP pool pass to the engine, which forwards them to whichever window
// listens now (and to none once that window has gone). Used by the passes the tasks run.
#include <cstdint>

#include "engine/TaskEngine.h"
#include "transfer/TaskListener.h"

class CEngineReports : public CTaskListener {
public:
    explicit CEngineReports(CTaskEngine* engine) : engine(engine) {}
    bool StageStarted(int stage) override
    {
        engine->NotifyStage(stage);
        return true;
    }
    bool Progress(const ProgressFigures& figures) override
    {
        engine->NotifyProgress(figures);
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
    CTaskEngine* const engine;
};
