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

#include "bench/engine/modules/SourceBenchVoice.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

namespace
{

// One voice holding note 60 past its start.
struct TimelineVoice : bench_sources::SourceVoice<WaveformsWithTimeline> {
    explicit TimelineVoice(int harmonics)
    {
        module.harmonic_count = harmonics;
        module.PartialsChanged(true);
        module.timeline_parameter.SetValue(50.0f);
        module.SetMaximumInstanceCount(1);
        Start(60);
    }

    int Played() const
    {
        return module.WaveformsWithTimelineInstanceAt(0)->partials->GetPartialCount();
    }
};

void RunTimelineWaveforms(benchmark::State& state,
                          std::function<void(TimelineVoice&)> const& subject)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int harmonics = static_cast<int>(state.range(0));
    TimelineVoice voice(harmonics);
    bench_sources::Copy copy(harmonics);
    if (voice.Played() != harmonics) {
        state.SkipWithError("the voice does not play every harmonic");
        return;
    }
    bench_sources::RunBesideCopy(state, harmonics, copy, [&voice, &subject] { subject(voice); });
}

void BM_WaveMorpherSlice(benchmark::State& state)
{
    RunTimelineWaveforms(state, [](TimelineVoice& voice) { voice.Slice(); });
}

void BM_WaveMorpherNoteStart(benchmark::State& state)
{
    std::int8_t note = 60;
    RunTimelineWaveforms(state, [&note](TimelineVoice& voice) {
        note = note == 60 ? 64 : 60;
        voice.Start(note);
    });
}

void BM_WaveMorpherRebuild(benchmark::State& state)
{
    RunTimelineWaveforms(state, [](TimelineVoice& voice) {
        voice.module.PartialsChanged(true);
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_WaveMorpherSlice)->Name("WaveformsWithTimeline/Slice")->Arg(100)->Arg(1000);
BENCHMARK(BM_WaveMorpherNoteStart)->Name("WaveformsWithTimeline/NoteStart")->Arg(100)->Arg(1000);
BENCHMARK(BM_WaveMorpherRebuild)->Name("WaveformsWithTimeline/Rebuild")->Arg(100)->Arg(1000);

} // namespace
