#pragma once
// An environment variable set (or, given null, unset) for the length of a scope; the end of
// the scope puts back what was there before, so the tests of one process leave each other
// their environment as they found it, even when a failed check ends one half-way.
#include <cstdlib>
#include <optional>
#include <string>

namespace testenv {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { Set(value); }
    // Leaves the variable as it is for now (a fixture sets it later, with Set).
    explicit ScopedEnv(const char* name) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
    }
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // A new value within the scope (null unsets); the end still puts back the first one.
    void Set(const char* value)
    {
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }
    void Set(const std::string& value) { Set(value.c_str()); }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace testenv
