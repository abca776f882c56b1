#pragma once

// For tools that serve until their driver lets go (--serve): the driver
// holds the tool's standard input open and closes it to end the run.

#include <poll.h>
#include <unistd.h>

// True once standard input is at its end (or broken); what was written to
// it meanwhile is read and dropped. Never waits.
inline bool p_standard_input_closed()
{
    pollfd descriptor{STDIN_FILENO, POLLIN, 0};
    if (poll(&descriptor, 1, 0) <= 0)
        return false;
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}
