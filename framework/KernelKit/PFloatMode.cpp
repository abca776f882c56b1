/*
 * Reads and writes the calling thread's MXCSR; RenderMode replaces the rounding bits and sets two
 * flags, leaving other bits alone, so 0x1F80 becomes 0x9FC0.
 */
#include "framework/KernelKit/PFloatMode.h"

#include <xmmintrin.h>

namespace {
uint32_t RenderMode(uint32_t mxcsr)
{
    return (mxcsr & ~kMXCSRRoundingMask) | kMXCSRFlushToZero | kMXCSRDenormalsAreZero;
}
} // namespace

uint32_t p_get_float_mode()
{
    return _mm_getcsr();
}

void p_set_float_mode(uint32_t mxcsr)
{
    _mm_setcsr(mxcsr);
}

void p_set_render_float_mode()
{
    _mm_setcsr(RenderMode(_mm_getcsr()));
}

PRenderFloatMode::PRenderFloatMode()
    : fSaved(_mm_getcsr())
{
    const uint32_t wanted = RenderMode(fSaved);
    // Inside an outer render scope the modes already match, so no write happens.
    if (wanted != fSaved)
        _mm_setcsr(wanted);
}

PRenderFloatMode::~PRenderFloatMode()
{
    if (_mm_getcsr() != fSaved)
        _mm_setcsr(fSaved);
}
