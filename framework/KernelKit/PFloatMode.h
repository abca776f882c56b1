#pragma once

#include <cstdint>

// The floating-point mode the synthesis kernels rely on: round to nearest
// (phases become table indices in the current rounding mode), flush-to-zero
// and denormals-are-zero (decaying amplitudes must not fall into slow
// denormal arithmetic). The mode lives in the MXCSR register of each thread,
// so it has to be set on the thread that renders, not only on the one that
// built the engine.

inline constexpr uint32_t kMXCSRRoundingMask = 0x6000;
inline constexpr uint32_t kMXCSRFlushToZero = 0x8000;
inline constexpr uint32_t kMXCSRDenormalsAreZero = 0x0040;

uint32_t p_get_float_mode();
void p_set_float_mode(uint32_t mxcsr);
// Round to nearest, flush-to-zero and denormals-are-zero on this thread.
void p_set_render_float_mode();

// Sets the render mode on the calling thread for a scope and restores the
// previous mode at its end. Cheap: two register reads and at most two writes.
class PRenderFloatMode {
public:
    PRenderFloatMode();
    ~PRenderFloatMode();
    PRenderFloatMode(const PRenderFloatMode&) = delete;
    PRenderFloatMode& operator=(const PRenderFloatMode&) = delete;

private:
    uint32_t fSaved;
};
