#pragma once
// Scripts the dialog seam for the length of a scope: its boxes are appended to a log file and
// answered with the given comma-separated words, from the first one. At the end of the scope
// both variables are put back as they were and the answers start afresh, so the tests of one
// process each get their own, even when one of them stops half-way through a failed check.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/DialogSeam.h"

namespace dialogtest {

class ScopedDialogScript {
public:
    ScopedDialogScript(const std::string& logPath, const char* answers)
        : m_log(Get("INSTALLER_DIALOG_LOG")), m_answers(Get("INSTALLER_DIALOG_ANSWERS"))
    {
        Set("INSTALLER_DIALOG_LOG", logPath.c_str());
        Set("INSTALLER_DIALOG_ANSWERS", answers);
        dialogs::ResetAnswers();
    }
    ~ScopedDialogScript()
    {
        Set("INSTALLER_DIALOG_LOG", m_log ? m_log->c_str() : nullptr);
        Set("INSTALLER_DIALOG_ANSWERS", m_answers ? m_answers->c_str() : nullptr);
        dialogs::ResetAnswers();
    }
    ScopedDialogScript(const ScopedDialogScript&) = delete;
    ScopedDialogScript& operator=(const ScopedDialogScript&) = delete;

private:
    static std::optional<std::string> Get(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> m_log, m_answers;
};

}  // namespace dialogtest
