#pragma once

// A sound of eight voices with an FM source in one queue (SourceSound.h),
// modules appended behind it, measured with the Hann-windowed spectrum of
// SourcePartialsSound.h.

#include "engine/modules/sources/FrequencyModulator.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/engine/modules/SourceSound.h"

namespace test_support
{

class FrequencyModulatorSound : public OneSourceSound<FrequencyModulator>
{
public:
    // Lets the index reach 0, where the spectrum is the carrier alone.
    void AllowIndexZero() { source->index.SetRangeAndFormat(0.0f, 50.0f, 0.01f, 0.1f, "%.Af", ""); }

    void NoteOff(int note) { OneSourceSound::NoteOff(note, 64); }

    // Skips the start of the voices, then measures `measured` samples (a
    // power of two).
    Spectrum Measure(int measured = 16384)
    {
        Render(4096);
        return Spectrum(Render(measured).data(), measured, 1, kRate);
    }

    FrequencyModulator* source = module; // owned by the queue
};

} // namespace test_support
