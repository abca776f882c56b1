// Google Benchmarks of the Waveforms source with a mix of all eight level
// series sounding, at 100 and 1000 harmonics:
// - NoteStart: what a note costs the module: the voice restarted on a new
//   note (InitializeInstance, NoteOn) and its first slice, which builds the
//   mixed spectrum for the note and hands it on. Counter per_partial: the
//   time per harmonic.
// - Rebuild: the mix built again for the same note after a value changed
//   (RenderCurrentWaveformIfChanged with force), as after an edit or a
//   controller move. Counter per_partial likewise.
//
// The baseline, as for every source, is a plain copy of as many amplitudes
// and frequencies into a voice's next rows, run beside the subject in
// alternating batches (bench/engine/modules/SourceBenchVoice.h); "x_copy" is
// the median over those pairs of the subject's time as a multiple of the
// copy's.

#include "bench/engine/modules/SourceBenchVoice.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

namespace
{

// One voice holding note 12 (16 Hz: all 1000 harmonics stay below half the
// sampling rate) past its start, every series of the mix on.
constexpr std::int8_t kNote = 12;

struct WaveformsVoice : bench_sources::SourceVoice<SimpleWaveforms> {
    explicit WaveformsVoice(int harmonics)
    {
        module.SetHarmonicCount(harmonics);
        MIDIParameter* levels[] = {&module.sine,           &module.triangle,
                                   &module.saw,            &module.square,
                                   &module.even_harmonics, &module.odd_harmonics,
                                   &module.octaves,        &module.fifths};
        float level = 10.0f;
        for (MIDIParameter* parameter : levels) {
            parameter->SetValue(level);
            level += 10.0f;
        }
        module.SetMaximumInstanceCount(1);
        Start(kNote);
    }

    Partials* Set() { return module.SimpleWaveformsInstanceAt(0)->partials.get(); }
};

void RunWaveforms(benchmark::State& state, std::function<void(WaveformsVoice&)> const& subject)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int harmonics = static_cast<int>(state.range(0));
    WaveformsVoice voice(harmonics);
    bench_sources::Copy copy(harmonics);
    if (voice.Set()->GetPartialCount() != harmonics) {
        state.SkipWithError("the voice does not play every harmonic");
        return;
    }
    bench_sources::RunBesideCopy(state, harmonics, copy, [&voice, &subject] { subject(voice); });
}

void BM_WaveformsNoteStart(benchmark::State& state)
{
    std::int8_t note = kNote;
    RunWaveforms(state, [&note](WaveformsVoice& voice) {
        note = note == kNote ? kNote + 4 : kNote;
        voice.Start(note);
    });
}

void BM_WaveformsRebuild(benchmark::State& state)
{
    RunWaveforms(state, [](WaveformsVoice& voice) {
        voice.module.RenderCurrentWaveformIfChanged(voice.Set(), kNote, true);
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_WaveformsNoteStart)->Name("SimpleWaveforms/NoteStart")->Arg(100)->Arg(1000);
BENCHMARK(BM_WaveformsRebuild)->Name("SimpleWaveforms/Rebuild")->Arg(100)->Arg(1000);

} // namespace
