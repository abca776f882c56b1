// The complete wavetable import: a 256-frame wavetable of 2,048-sample
// cycles analysed frame by frame and written into a partial source's
// keyframes, 80 harmonics each, with the morph between them recomputed, as
// the "Import Wavetable" button does.
//
// WaveTableImport/Keyframes: one call is one whole import. Goal: under
//   200 ms. "vs_dft_alone" is its time over the analysis alone (the 256
//   transforms and their bins, nothing written), measured side by side:
//   what building the keyframes costs over the transforms.
// WaveTableImport/KeyframesWritten: the part of one import that runs under
//   the sound's mutex (the prepared keyframes listed, the morph recomputed):
//   how long the audio thread may wait for an import. Same reference.

#include "bench/support/PairedRatio.h"
#include "editor/panels/sources/WaveTableImport.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "tests/support/FloatWAV.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace wavetable_import_bench
{

constexpr int kFrames = 256;
constexpr int kCycle = 2048;
constexpr int kHarmonics = 80;

// A wavetable morphing from a sine to a bright pulse-like wave, written as
// a 32-bit float WAV into a temporary file and read back.
bool LoadBenchWaveTable(FileBuffer& buffer)
{
    std::vector<float> samples(std::size_t(kFrames) * kCycle);
    for (int f = 0; f < kFrames; f++) {
        const double bright = double(f) / (kFrames - 1);
        for (int i = 0; i < kCycle; i++) {
            const double x = 2 * std::numbers::pi * i / kCycle;
            double v = std::sin(x);
            for (int k = 2; k <= 40; k++)
                v += bright * std::sin(k * x + 0.1 * k) / k;
            samples[std::size_t(f) * kCycle + std::size_t(i)] = float(0.4 * v);
        }
    }
    const std::string path = test_support::WriteTemporaryFloatWAV(samples, "vaxo-wavetable-bench");
    if (path.empty())
        return false;
    const int status = wavetable_import::ReadAudioFile(path.c_str(), buffer);
    unlink(path.c_str());
    return status == wavetable_import::kOK && buffer.CountFrames() == kFrames * kCycle;
}

// What both benchmarks share: the wavetable read, framed, a module to
// import into and the analysis alone as the reference.
struct ImportRun {
    FileBuffer buffer;
    wavetable_import::Framing framing{};
    SourcePartials module;
    int failures = 0;

    bool Start(benchmark::State& state, bench_support::PairedRatio& paired)
    {
        if (!LoadBenchWaveTable(buffer)) {
            state.SkipWithError("could not write and read the wavetable");
            return false;
        }
        framing = wavetable_import::FrameSamples(buffer.CountFrames(), kCycle, true);
        paired.AddReference([this] { Analyse(); });
        return true;
    }

    std::vector<AudioSpectrum> Analyse()
    {
        std::vector<AudioSpectrum> spectra;
        if (wavetable_import::AnalyseAllFrames(buffer, framing, kHarmonics, spectra) != 0)
            failures++;
        benchmark::DoNotOptimize(spectra.data());
        return spectra;
    }

    void Finish(benchmark::State& state, bench_support::PairedRatio& paired)
    {
        if (failures != 0 || module.timeline.breakpoints.CountItems() != kFrames) {
            state.SkipWithError("the import failed");
            return;
        }
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_dft_alone"] = *ratio;
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetLabel("items: frames");
    }
};

void BM_WaveTableImportKeyframes(benchmark::State& state)
{
    ImportRun run;
    bench_support::PairedRatio paired(state);
    if (!run.Start(state, paired))
        return;
    paired.Run([&] {
        if (wavetable_import::ImportWaveTable(run.buffer, run.framing, kHarmonics, run.module,
                                              nullptr) != 0)
            run.failures++;
    });
    run.Finish(state, paired);
}
BENCHMARK(BM_WaveTableImportKeyframes)
    ->Name("WaveTableImport/Keyframes")
    ->Unit(benchmark::kMillisecond);

void BM_WaveTableImportKeyframesWritten(benchmark::State& state)
{
    ImportRun run;
    bench_support::PairedRatio paired(state);
    if (!run.Start(state, paired))
        return;
    // The transforms and the sets are made untimed; only what runs under
    // the sound's mutex is measured.
    paired.Run([&]() -> double {
        std::vector<AudioSpectrum> spectra = run.Analyse();
        wavetable_import::PreparedKeyframes prepared = wavetable_import::PrepareKeyframes(spectra);
        const double start = paired.Now();
        wavetable_import::InstallKeyframes(prepared, run.module, nullptr);
        return paired.Now() - start;
    });
    run.Finish(state, paired);
}
BENCHMARK(BM_WaveTableImportKeyframesWritten)
    ->Name("WaveTableImport/KeyframesWritten")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace wavetable_import_bench
