#pragma once

// Runs the sox command-line tool (an independent reader and writer of audio
// files) and python3 from tests. Both are found through PATH;
// scripts/bootstrap.sh installs them.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support
{

// The text quoted for the shell.
inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs the command through the shell; its standard output goes into
// `output` when given. The exit status (-1 when it could not be started).
inline int RunCommand(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        if (output != nullptr)
            output->append(buffer, got);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool ToolIsInstalled(const char* tool)
{
    // Appended in place: gcc 12 sees a false out-of-bounds copy in the
    // chained operator+ once the string header comes precompiled.
    std::string command = "command -v ";
    command += tool;
    command += " >/dev/null";
    return RunCommand(command) == 0;
}

// Fails the calling test with a clear message when sox is missing.
#define VAXO_REQUIRE_SOX()                                                                         \
    do {                                                                                           \
        if (!test_support::ToolIsInstalled("sox"))                                                 \
            FAIL() << "sox is not on PATH; run scripts/bootstrap.sh to install it";                \
    } while (0)

#define VAXO_REQUIRE_PYTHON()                                                                      \
    do {                                                                                           \
        if (!test_support::ToolIsInstalled("python3"))                                             \
            FAIL() << "python3 is not on PATH; run scripts/bootstrap.sh to install it";            \
    } while (0)

// The samples of the file as sox decodes them to 32-bit float, interleaved.
inline std::vector<float> SoxDecodeToFloat(const std::string& path)
{
    std::string bytes;
    if (RunCommand("sox " + ShellQuote(path) + " -t f32 -", &bytes) != 0)
        return {};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// One number that `sox --i <option>` reports (-r rate, -c channels, -b bits,
// -s samples per channel); -1 when sox refuses the file.
inline long long SoxInfo(const std::string& path, const char* option)
{
    std::string text;
    if (RunCommand(std::string("sox --i ") + option + " " + ShellQuote(path), &text) != 0 ||
        text.empty())
        return -1;
    std::istringstream in(text);
    long long value = -1;
    in >> value;
    return in ? value : -1;
}

} // namespace test_support
