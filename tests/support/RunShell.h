#pragma once

// Runs a shell command line and collects what it prints.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support
{

// Runs `command` through /bin/sh and appends its standard output (add
// "2>&1" for its errors too) to `output`; its exit status, -1 when it
// could not run or did not end normally.
inline int RunShell(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, count);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace test_support
