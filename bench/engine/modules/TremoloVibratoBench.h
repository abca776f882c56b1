#pragma once

// One slice of one voice through an LFO module (Tremolo, Vibrato, Tremolo
// CC, Vibrato CC), as a sound renders it: the source's next state copied in,
// then the module's RenderPartials over 128 samples. Items are partials, so
// "items_per_second" reads as partials per second and the counter
// "per_partial" as the time per partial per slice; the benchmarks run at
// 100 and 1000 partials.
//
// The Gain module on an identical voice runs beside the module in
// alternating batches of about 2 ms (bench/support/PairedRatio.h); the
// counter "x_gain" is the median over those pairs of the module's time per
// slice as a multiple of the Gain's, by the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

namespace bench_support
{

class LFOModuleSlice
{
public:
    static constexpr int kSlice = 128;
    static constexpr float kRate = 44100.0f;

    // Takes the module (released at the end).
    LFOModuleSlice(PartialProcessor* module, int partials) : fModule(module)
    {
        p_build_lookup_tables();
        fModel.Reset();
        for (int k = 1; k <= partials; k++)
            fModel.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
        fModel.RecalculateAmplitudes();
        fModel.ConvertPhasesFromEditing();
        fModel.SetBaseFrequency(55.0f, kRate, true);
        fVoice.Reset();
        for (int k = 1; k <= partials; k++)
            fVoice.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
        fVoice.RecalculateAmplitudes();
        fVoice.ConvertPhasesFromEditing();
        fVoice.SetBaseFrequency(55.0f, kRate, true);
        fList.AddItem(&fVoice);
        fModule->SetMaximumInstanceCount(1);
        fModule->InitializeInstance(0);
        fModule->NoteOn(0, 0, 33, 1.0f, false);
        // The first slice reserves the extra-data slot and sets the phases.
        Slice();
    }
    ~LFOModuleSlice() { fModule->Release(); }
    LFOModuleSlice(LFOModuleSlice const&) = delete;
    LFOModuleSlice& operator=(LFOModuleSlice const&) = delete;

    void Slice()
    {
        fModel.CopyToNextState(fVoice);
        fTime += kSlice;
        PartialList* out = nullptr;
        fModule->RenderPartials(0, fTime, kSlice, &fList, &out);
        benchmark::DoNotOptimize(fVoice.simd.Data());
        benchmark::ClobberMemory();
    }

private:
    PartialProcessor* fModule;
    Partials fModel;
    Partials fVoice;
    PartialList fList;
    std::uint64_t fTime = 0;
};

// Runs the module built by `make` on a voice of state.range(0) partials,
// beside the Gain module.
inline void RunLFOModuleSlices(benchmark::State& state, std::function<PartialProcessor*()> make)
{
    PRenderFloatMode mode; // flush-to-zero, as on the audio thread
    const int partials = static_cast<int>(state.range(0));
    LFOModuleSlice subject(make(), partials);
    auto* gain = new Volume();
    gain->gain.SetValue(-3.0f);
    LFOModuleSlice reference(gain, partials);
    PairedRatio paired(state);
    paired.AddReference([&reference] { reference.Slice(); });
    paired.Run([&subject] { subject.Slice(); });
    const double items = static_cast<double>(state.iterations()) * partials;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_gain"] = *ratio;
}

} // namespace bench_support
