#pragma once

// What the "Prepare" benchmarks of the copying modules (Delay, Detune,
// Duplicate) share: making a detached module's per-voice storage for 32
// voices, the time it takes off the audio thread and its size ("bytes").

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>

namespace bench_modules
{

template <typename Module>
void RunPrepare(benchmark::State& state, std::function<void(Module&)> const& setup,
                std::function<std::size_t(Module const&)> const& bytesOf)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        Module module;
        setup(module);
        module.SetMaximumInstanceCount(32);
        bytes = bytesOf(module);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace bench_modules
