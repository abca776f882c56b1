// The Wave Morpher source, at 100 and 1000 harmonics, with its default
// timeline (a sine keyframe at 0, a saw at 1) held half-way:
//
// - Slice: one slice of one voice holding note 60, the morph written into
//   the voice's next state and handed on. Counter per_partial: the time per
//   partial per slice.
// - NoteStart: what a note costs the module: the voice restarted on a new
//   note (InitializeInstance, NoteOn) and its first slice, which sets the
//   set up and writes the morph with phases. Counter per_partial likewise.
// - Rebuild: every keyframe's spectrum built again from its option set and
//   the morph analysed (PartialsChanged(true)), as after an edit, a record
//   read, Generate or Mutate. Counter per_partial: per harmonic.
//
// The baseline is the least any source does per slice: a plain copy of as
// many amplitudes and frequencies into a voice's next rows
// (Partials::CopyToNextState), run beside the subject in alternating
// batches of about 2 ms (bench/support/PairedRatio.h); "x_copy" is the
// median over those pairs of the subject's time as a multiple of the
// copy's, by the thread's CPU time. Items are partials, so the rate reads as
// partials per second.

#include "bench/support/PairedRatio.h"
#include "engine/modules/WaveformsWithTimeline.h"
#include "engine/partials/LookupTables.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

namespace
{

using bench_support::PairedRatio;

constexpr std::uint64_t kSlice = 100;

// A detached module (44.1 kHz) with one voice holding note 60 past its
// start.
struct Voice {
    explicit Voice(int harmonics)
    {
        module.harmonic_count = harmonics;
        module.PartialsChanged(true);
        module.timeline_parameter.SetValue(50.0f);
        module.SetMaximumInstanceCount(1);
        Start(60);
    }

    void Start(std::int8_t note)
    {
        module.InitializeInstance(0);
        module.NoteOn(0, time, note, 1.0f, false);
        Slice();
    }

    void Slice()
    {
        PartialList* out = nullptr;
        time += kSlice;
        module.RenderPartials(0, time, kSlice, nullptr, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }

    int Played() const
    {
        return module.WaveformsWithTimelineInstanceAt(0)->partials->GetPartialCount();
    }

    WaveformsWithTimeline module;
    std::uint64_t time = 0;
};

// The copy baseline: a set of as many partials into a voice-sized set.
struct Copy {
    explicit Copy(int partials)
    {
        for (Partials* set : {&source, &target}) {
            for (int k = 1; k <= partials; k++)
                set->AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
            set->RecalculateAmplitudes();
        }
    }

    void Slice()
    {
        source.CopyToNextState(target);
        benchmark::DoNotOptimize(target.simd.Data());
        benchmark::ClobberMemory();
    }

    Partials source;
    Partials target;
};

void Run(benchmark::State& state, std::function<void(Voice&)> const& subject)
{
    p_build_lookup_tables();
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int harmonics = static_cast<int>(state.range(0));
    Voice voice(harmonics);
    Copy copy(harmonics);
    if (voice.Played() != harmonics) {
        state.SkipWithError("the voice does not play every harmonic");
        return;
    }
    PairedRatio paired(state);
    paired.AddReference([&copy] { copy.Slice(); });
    paired.Run([&voice, &subject] { subject(voice); });

    const double items = static_cast<double>(state.iterations()) * harmonics;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_copy"] = *ratio;
}

void BM_WaveMorpherSlice(benchmark::State& state)
{
    Run(state, [](Voice& voice) { voice.Slice(); });
}

void BM_WaveMorpherNoteStart(benchmark::State& state)
{
    std::int8_t note = 60;
    Run(state, [&note](Voice& voice) {
        note = note == 60 ? 64 : 60;
        voice.Start(note);
    });
}

void BM_WaveMorpherRebuild(benchmark::State& state)
{
    Run(state, [](Voice& voice) {
        voice.module.PartialsChanged(true);
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_WaveMorpherSlice)->Name("WaveformsWithTimeline/Slice")->Arg(100)->Arg(1000);
BENCHMARK(BM_WaveMorpherNoteStart)->Name("WaveformsWithTimeline/NoteStart")->Arg(100)->Arg(1000);
BENCHMARK(BM_WaveMorpherRebuild)->Name("WaveformsWithTimeline/Rebuild")->Arg(100)->Arg(1000);

} // namespace
