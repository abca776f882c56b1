#pragma once

// The peak of the process's resident memory over a stretch of a test, to
// bound what a reader builds from a hostile input. Linux keeps the peak
// (VmHWM in /proc/self/status); writing "5" to /proc/self/clear_refs resets
// it to the memory resident now.
//
//     test_support::PeakMemory peak;
//     ReadHostileFile();
//     EXPECT_LE(peak.GrowthBytes(), 3 * inputBytes);
//
// Memory of other threads counts too, so tests that use it run nothing else
// meanwhile. Where the peak cannot be reset (no /proc), Available() is false
// and GrowthBytes() is 0.

#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace test_support
{

class PeakMemory
{
public:
    // Starts the stretch: the peak becomes the memory resident now. Freed
    // heap is given back first, so that the stretch's allocations show
    // instead of reusing what earlier ones left resident.
    PeakMemory()
    {
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (clear != nullptr) {
            fAvailable = std::fputs("5", clear) >= 0;
            fAvailable = std::fclose(clear) == 0 && fAvailable;
        }
        fStart = StatusBytes("VmRSS:");
        fAvailable = fAvailable && fStart >= 0;
    }

    bool Available() const { return fAvailable; }

    // How far the resident memory rose above its size at the start.
    long long GrowthBytes() const
    {
        if (!fAvailable)
            return 0;
        const long long peak = StatusBytes("VmHWM:");
        return peak > fStart ? peak - fStart : 0;
    }

    // A field of /proc/self/status in bytes, -1 when missing.
    static long long StatusBytes(const char* field)
    {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (status == nullptr)
            return -1;
        char line[256];
        long long kib = -1;
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, field, length) == 0) {
                if (std::sscanf(line + length, "%lld", &kib) != 1)
                    kib = -1;
                break;
            }
        }
        std::fclose(status);
        return kib >= 0 ? kib * 1024 : -1;
    }

private:
    long long fStart = -1;
    bool fAvailable = false;
};

} // namespace test_support
