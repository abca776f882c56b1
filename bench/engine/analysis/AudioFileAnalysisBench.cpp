// Whole-file analysis against real time, and its transform against the
// direct sum.
//
// AudioFileAnalysis/ten_seconds/<strategy>: one AnalyseAudioFile over a
// 10-second 44.1 kHz note (eight decaying harmonics of 110 Hz over faint
// noise) at the instrument model's lowest frequency of 50 Hz: windows of
// 3,528 samples in transforms of 8,192. The stop level is the floor, so
// every window of the file is analysed. "x_realtime" is the file's duration
// over the thread's CPU time per analysis: above 1 the analysis runs faster
// than real time. Strategy 0 moves by half a period of 50 Hz (10 ms, 1,000
// windows), the densest walk; strategy 11 is a model's usual one.
//
// AudioFileAnalysis/transform_8192: the spectrum's radix-2 transform of one
// window (ApplyDFT_Fast) beside its direct transform of the same 8,192
// samples (ApplyDFT_Slow), in alternating batches
// (bench/support/PairedRatio.h); "x_naive_dft" is the median over the pairs
// of how many times faster the radix-2 one is.

#include "bench/support/PairedRatio.h"
#include "engine/analysis/AudioFileAnalysis.h"
#include "engine/analysis/AudioSpectrum.h"
#include "engine/analysis/PeakList.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/audiofile/SoundFile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kAnalysisRate = 44100;
constexpr int kSeconds = 10;
constexpr float kLowestFrequency = 50.0f;
constexpr int kTransformSize = 8192;

// The note: harmonics n = 1 .. 8 of 110 Hz at 0.5 / n, decaying by e every
// 5 s, over noise 60 dB down.
std::vector<float> Note()
{
    std::vector<float> samples(size_t(kAnalysisRate) * kSeconds);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = double(i) / kAnalysisRate;
        double value = 0.0;
        for (int n = 1; n <= 8; n++)
            value += 0.5 / n * std::sin(2.0 * std::numbers::pi * 110.0 * n * t);
        samples[i] = float(value * std::exp(-t / 5.0) * 0.5) + noise(rng);
    }
    return samples;
}

// The note written as a 32-bit float WAV file and imported; false when
// either failed. The file is removed again.
bool LoadNote(FileBuffer& file)
{
    const char* base = std::getenv("TMPDIR");
    std::string folder =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vaxo-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        return false;
    const std::string path = folder + "/note.wav";
    bool written = false;
    {
        const std::vector<float> samples = Note();
        SoundFile sound(path.c_str(), kSoundFileWAV, kAudioFileModeCreate);
        written = sound.InitCheck() == 0 &&
                  sound.Init(AudioFormat{kAudioFormatFloat, 1, 32, kAnalysisRate}) == 0 &&
                  sound.WriteFrames(samples.data(), int64_t(samples.size())) == 0;
    }
    const bool imported = written && file.ImportAudioFile(PString(path.c_str())) == 0;
    unlink(path.c_str());
    rmdir(folder.c_str());
    return imported;
}

void BM_AnalyseTenSeconds(benchmark::State& state, SamplingStrategy strategy)
{
    FileBuffer file;
    if (!LoadNote(file)) {
        state.SkipWithError("cannot write or import the note");
        return;
    }
    int windows = 0;
    bool failed = false;
    PairedRatio timing(state);
    timing.Run([&] {
        TList<PeakList*> lists;
        failed |= AnalyseAudioFile(file, lists, 0, 0.0f, kLowestFrequency, strategy, 1.0f, -60.0f,
                                   -100.0f) != 0;
        windows = lists.CountItems();
        for (PeakList* list : lists)
            delete list;
    });
    if (failed) {
        state.SkipWithError("the analysis was refused");
        return;
    }
    state.counters["windows"] = windows;
    if (timing.SubjectSecondsPerCall() > 0.0)
        state.counters["x_realtime"] = kSeconds / timing.SubjectSecondsPerCall();
}

void BM_TransformAgainstDirect(benchmark::State& state)
{
    std::vector<float> window(Note());
    window.resize(kTransformSize);
    AudioSpectrum fast;
    AudioSpectrum direct;
    PairedRatio paired(state);
    paired.AddReference([&] {
        direct.ApplyDFT_Slow(window.data(), kTransformSize, kAnalysisRate);
        benchmark::DoNotOptimize(direct.Bins().Data());
    });
    paired.Run([&] {
        fast.ApplyDFT_Fast(window.data(), kTransformSize, kAnalysisRate);
        benchmark::DoNotOptimize(fast.Bins().Data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransformSize);
    if (const auto ratio = paired.Speedup(0))
        state.counters["x_naive_dft"] = *ratio;
}

int RegisterAnalysis()
{
    benchmark::RegisterBenchmark("AudioFileAnalysis/ten_seconds/0", BM_AnalyseTenSeconds,
                                 kSamplingFixedStep)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AudioFileAnalysis/ten_seconds/11", BM_AnalyseTenSeconds,
                                 kSampling50msThen100msThen200ms)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AudioFileAnalysis/transform_8192", BM_TransformAgainstDirect)
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sAnalysisRegistered = RegisterAnalysis();

} // namespace
