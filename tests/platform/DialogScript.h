#pragma once
// Scripts the dialog seam for the length of a scope: its boxes are appended to a log file and
// answered with the given comma-separated words, from the first one. At the end of the scope
// both variables are put back as they were and the answers start afresh, so the tests of one
// process each get their own, even when one of them stops half-way through a failed check.
#include <string>

#include "platform/DialogSeam.h"
#include "tests/platform/ScopedEnv.h"

namespace dialogtest {

class ScopedDialogScript {
public:
    ScopedDialogScript(const std::string& logPath, const char* answers)
        : m_log("INSTALLER_DIALOG_LOG", logPath.c_str()), m_answers("INSTALLER_DIALOG_ANSWERS", answers)
    {
        dialogs::ResetAnswers();
    }

private:
    // Declared first, so it ends last: once the variables are back the answers start afresh.
    struct ResetAtEnd {
        ~ResetAtEnd() { dialogs::ResetAnswers(); }
    } m_reset;
    testenv::ScopedEnv m_log, m_answers;
};

}  // namespace dialogtest
