#pragma once

#include <cmath>

namespace test_support
{

// The frequency of a MIDI note in equal temperament at A4 = 440 Hz, with
// an octave spanning `octaveCents` cents (1200 for the usual scale; the
// pitch modules can stretch or shrink it).
inline double NoteHz(double note, double octaveCents = 1200.0)
{
    return 440.0 * std::exp2(octaveCents * (note - 69.0) / 14400.0);
}

} // namespace test_support
