#pragma once
// The configuration tool's tasks: task 8 reads the installed application's configuration files
// where it was installed (over FTP, or in the local folder), task 9 writes the edited texts
// back. Run by CInstallThread's dispatch for the configuration tool.
#include "engine/TaskContext.h"

class CConfigFilesTask : public CTaskBase {
public:
    explicit CConfigFilesTask(ITaskContext& context) : CTaskBase(context) {}

    bool RetrieveConfigFiles();
    // Writes the texts the starter handed over (ITaskContext::ConfigContents).
    bool SaveConfigFiles();
};
