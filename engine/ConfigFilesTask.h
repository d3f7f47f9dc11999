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

private:
    // The listed file's path below the install folder (ConfigPath); a name that would leave it
    // is logged and reported with the message code, and false.
    bool CheckedConfigPath(const std::string& prefix, const std::string& name, int messageCode, std::string& path);
};
