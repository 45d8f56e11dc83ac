// Sets (or with nullptr unsets) an environment variable for one scope; shared by the suites.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv
{
public:
    ScopedEnv (const char* n, const char* v) : name (n)
    {
        if (const char* old = std::getenv (n))
            previous = old;
        if (v != nullptr)
            setenv (n, v, 1);
        else
            unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }
    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
