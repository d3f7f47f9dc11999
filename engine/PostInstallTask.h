#pragma once
// The package's non-interactive post-install script, requested on the web server: task 10, and
// task 9 after the configuration files when the package asks for it. Run by CInstallThread's
// dispatch.
#include <wx/string.h>

#include "engine/TaskContext.h"

class CPostInstallTask : public CTaskBase {
public:
    explicit CPostInstallTask(ITaskContext& context) : CTaskBase(context) {}

    // answer receives the script's answer. True when it ran (or there is none to run here).
    bool RunPostInstallScript(wxString* answer);
};
