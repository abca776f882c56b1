// The level measurement of a generated preset: how long it holds up the
// thread that runs it for the largest configuration (two sources, two
// envelopes, five modifiers that multiply partials) at 48 kHz, against the
// measurement done as first written: eight seconds rendered (the release
// tail included) into a zeroed buffer of twenty seconds, then scanned.

#include "bench/support/PairedRatio.h"
#include "editor/presets/PresetGeneration.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/Tuning.h"
#include "framework/UtilityKit/PRandom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace preset_generation_bench
{

namespace pg = preset_generation;
// No stored module presets.
pg::ModulePresets const* const kNoPresets = nullptr;

constexpr int kRate = 48000;

// The whole first form: a buffer of 20 x rate samples, notes held for five
// seconds, three more rendered, the peak taken over the buffer.
float BufferedPeak(Sound* sound)
{
    std::vector<float> buffer(static_cast<size_t>(20) * kRate, 0.0f);
    const std::int8_t notes[] = {60, 64, 67};
    for (std::int8_t note : notes)
        sound->SetNoteOnTime(0, note, 1.0f, 0);
    const long long held = 5LL * kRate;
    long long done = 0;
    for (; done < held; done += 100) {
        const int count = static_cast<int>(std::min<long long>(100, held - done));
        if (held - done <= 100)
            for (std::int8_t note : notes)
                sound->SetNoteOffTime(static_cast<std::uint64_t>(done), note, 1.0f, 0);
        sound->RenderFloatAdd(static_cast<std::uint64_t>(done), count, buffer.data() + done);
    }
    float highest = 0, lowest = 0;
    for (float sample : buffer) {
        highest = std::max(highest, sample);
        lowest = std::min(lowest, sample);
    }
    std::vector<float> tail(100);
    for (long long end = done + 3LL * kRate; done < end; done += 100)
        sound->RenderFloatAdd(static_cast<std::uint64_t>(done), 100, tail.data());
    sound->AllSoundsOff();
    return std::max(std::fabs(highest), std::fabs(lowest));
}

void BM_LevelOfLargestConfiguration(benchmark::State& state)
{
    rnd_context seed{0x5EED, 0xC0FFEE};
    rnd_setseed_global(&seed);
    pg::Plan plan;
    plan.configuration = 15;
    plan.sources = {pg::BuiltinEntryFor(kClassFrequencyModulator),
                    pg::BuiltinEntryFor(kClassWaveformsWithTimeline)};
    plan.modifiers = {pg::BuiltinEntryFor(kClassDuplicatePartials),
                      pg::BuiltinEntryFor(kClassDetune), pg::BuiltinEntryFor(kClassHarmonizer),
                      pg::BuiltinEntryFor(kClassDuplicatePartials),
                      pg::BuiltinEntryFor(kClassDetune)};
    plan.envelope = pg::BuiltinEntryFor(kClassADSREnvelope);
    Tuning tuning;
    float tempo = 120.0f;
    std::unique_ptr<Sound> sound(pg::BuildSound(plan, kNoPresets, kRate, &tuning, &tempo));
    if (sound == nullptr) {
        state.SkipWithError("the sound could not be built");
        return;
    }
    Sound* subject = sound.get();
    bench_support::PairedRatio paired(state);
    paired.AddReference([subject] { benchmark::DoNotOptimize(BufferedPeak(subject)); });
    paired.Run(
        [subject] { benchmark::DoNotOptimize(pg::MeasurePresetGain(subject, nullptr, nullptr)); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_buffered_eight_seconds"] = *ratio;
    state.SetItemsProcessed(state.iterations() * pg::kLevelSeconds * kRate);
}
BENCHMARK(BM_LevelOfLargestConfiguration)
    ->Name("PresetGeneration/LevelOfLargestConfiguration")
    ->Unit(benchmark::kMillisecond);

} // namespace preset_generation_bench
