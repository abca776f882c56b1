#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// StopWatch: measures the time from its construction to its destruction and
// prints it then. The format is printf-style with one integer conversion
// for the microseconds, such as "load took %lld us\n" (d, i, u, x, X or o,
// with flags and a width; other conversions are printed as written).
class StopWatch
{
public:
    explicit StopWatch(char const* format);
    explicit StopWatch(PString const& format);
    // Prints GetDurationString() to standard output.
    ~StopWatch();
    StopWatch(StopWatch const&) = delete;
    StopWatch& operator=(StopWatch const&) = delete;

    // Microseconds since construction.
    std::int64_t GetDuration() const;
    PString GetDurationString() const;

private:
    PString fFormat;
    std::int64_t fStart;
};
