#pragma once

// One environment variable set or unset for a scope.

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support
{

// Sets or unsets one variable and puts the old value back when it goes.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name))
            fOld = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (fOld)
            setenv(fName.c_str(), fOld->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOld;
};

} // namespace test_support
