#pragma once

#include <cstdio>
#include <cstdlib>

// Containers stop the process on a capacity overflow or a failed allocation:
// both are beyond recovery for the caller, and going on would write through a
// null or short block.
[[noreturn]] inline void p_container_fatal(const char* what)
{
    std::fprintf(stderr, "fatal: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
