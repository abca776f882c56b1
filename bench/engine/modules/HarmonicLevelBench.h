#pragma once

// One slice of a harmonic level module (Octave Filter CC, Harmonic
// Modifier, Even/Odd Harmonics Filter) on one voice of 100 or 1000
// partials: harmonics 1 to n with every fifth one a quarter off its
// harmonic (so every group of levels is visited), amplitudes 1/k. The module
// sits in a sound of a sound manager, so its levels are read as while
// playing, through the MIDI state. One iteration is one call of
// RenderPartials, as the sound makes it once per slice. Items are partials,
// so "per_partial" reads as the time per partial per slice.
//
// The Gain module on an equal voice of its own runs beside it in
// alternating batches of about 2 ms (bench/support/PairedRatio.h); the
// counter "x_gain" is the median over those pairs of the module's time per
// slice as a multiple of Gain's, a plain multiplication of every amplitude.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace bench_support
{

inline constexpr int kHarmonicLevelSlice = 100;

// A voice's set and the list that hands it to a module.
struct HarmonicLevelVoice {
    explicit HarmonicLevelVoice(int count)
    {
        set.Reset();
        for (int k = 1; k <= count; k++) {
            const float h = static_cast<float>(k) + (k % 5 == 0 ? 0.25f : 0.0f);
            set.AddPartial(h, 1.0f / static_cast<float>(k), 0.0f);
        }
        set.ConvertPhasesFromEditing();
        set.CopyToNextState(set);
        list.AddItem(&set);
    }

    Partials set;
    PartialList list;
};

// Runs `module` (taken by the sound) against Gain on `count` partials.
inline void RunHarmonicLevels(benchmark::State& state, PartialProcessor* module, int count)
{
    p_build_lookup_tables();
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    SoundManager manager;
    manager.SetSamplingRate(48000);
    auto* sound = new Sound();
    manager.AddChannel(new SoundChannel(0, sound));
    auto* gain = new Volume();
    gain->gain.SetValue(-0.5f);
    if (!sound->InsertProcessorAfter(module, nullptr, nullptr) ||
        !sound->InsertProcessorAfter(gain, nullptr, nullptr))
        std::abort();
    // The sound manager holds the sound's mutex around its voices.
    std::lock_guard<std::mutex> lock(sound->mutex);

    HarmonicLevelVoice voice(count);
    HarmonicLevelVoice reference(count);
    std::uint64_t time = 0;
    PairedRatio paired(state);
    paired.AddReference([&] {
        PartialList* out = nullptr;
        gain->RenderPartials(0, time, kHarmonicLevelSlice, &reference.list, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        time += kHarmonicLevelSlice;
        PartialList* out = nullptr;
        module->RenderPartials(0, time, kHarmonicLevelSlice, &voice.list, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    });

    const double partials = static_cast<double>(state.iterations()) * count;
    state.SetItemsProcessed(static_cast<std::int64_t>(partials));
    state.counters["per_partial"] =
        benchmark::Counter(partials, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_gain"] = *ratio;
}

} // namespace bench_support
