#pragma once

// Runs one (disabled) test case of the current test program in a child
// process, for tests of what several processes do to one file at once.
// The child gets this process's environment without the GTEST_ settings
// (so it runs its one case whatever shard this process runs) plus `extra`
// ("NAME=value" entries).

#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace test_support {

// The child's pid, or -1 when it could not be started.
inline pid_t SpawnTestChild(const std::string& testName, const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "GTEST_", 6) != 0)
            environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return child;
}

} // namespace test_support
