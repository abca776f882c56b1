// Throughput of the audio FIFO's locked copies, in frames per second: one
// CopyIn of a block of stereo float frames followed by one CopyOut of it,
// on one thread (the lock is taken but never contended). Baseline: the same
// bytes copied into and out of a plain buffer with memcpy, the floor of any
// copying FIFO; each entry reports its speed as a multiple of that floor's
// ("x_memcpy", the median over alternating batches, bench/support/PairedRatio.h).

#include "bench/support/PairedRatio.h"
#include "engine/audiofile/AVAudioFIFO.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int32_t kFrameSize = 2 * sizeof(float);
constexpr int32_t kBlocks[] = {64, 512, 4096};

std::vector<float> Block(int32_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(i % 97) / 97.0f;
    return samples;
}

void BM_CopyInCopyOut(benchmark::State& state, int32_t frames)
{
    const std::vector<float> in = Block(frames);
    std::vector<float> out(in.size());
    std::vector<float> plain(in.size());
    // Room for three blocks, so that the positions wander round the ring
    // and the copies wrap now and then.
    AVAudioFIFO fifo(3 * frames + frames / 2, 0, kFrameSize);
    const size_t bytes = in.size() * sizeof(float);

    PairedRatio paired(state);
    paired.AddReference([&] {
        std::memcpy(plain.data(), in.data(), bytes);
        benchmark::ClobberMemory();
        std::memcpy(out.data(), plain.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    });
    bool failed = false;
    paired.Run([&] {
        int32_t copied = 0;
        failed |= fifo.CopyIn(in.data(), frames) != 0;
        failed |= fifo.CopyOut(out.data(), frames, &copied) != 0 || copied != frames;
        benchmark::DoNotOptimize(out.data());
    });
    if (failed) {
        state.SkipWithError("a copy failed");
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    if (const auto ratio = paired.Speedup(0))
        state.counters["x_memcpy"] = *ratio;
}

int RegisterFIFO()
{
    for (const int32_t frames : kBlocks)
        benchmark::RegisterBenchmark(("AVAudioFIFO/copy_in_out/" + std::to_string(frames)).c_str(),
                                     BM_CopyInCopyOut, frames);
    return 0;
}

const int sFIFORegistered = RegisterFIFO();

} // namespace
