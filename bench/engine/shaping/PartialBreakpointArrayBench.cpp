// The breakpoint morph of two 1000-partial keyframes: the render-path fill of
// a voice for one timeline position (with and without phases), against a
// naive loop that morphs partial by partial through the set accessors from
// the matched pairs and fade lists. The naive loop runs as a benchmark of its
// own, and beside each morph in alternating batches of about 2 ms, on a
// voice of its own (bench/support/PairedRatio.h); the counter "x_naive" is
// the median over those pairs of the morph's speed as a multiple of the naive
// loop's, by the thread's CPU time. Items are slots, so items_per_second
// reads as slots morphed per second. The analysis that builds the morph data
// runs on edits and is measured too.

#include "bench/support/PairedRatio.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kBreakpointPartials = 1000;

// Keyframe a: partials near the harmonics 1 .. 1000. Keyframe b: most of
// them moved by up to 3 % (they glide), every tenth replaced by a new
// partial far from any (one fades out, one fades in).
void MakeKeyframes(PartialBreakpointArray& array)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Partials* a = array.AddNewPartials(0.0f, true);
    Partials* b = array.AddNewPartials(1.0f, false);
    a->Reset();
    b->Reset();
    for (int i = 0; i < kBreakpointPartials; i++) {
        const float f = static_cast<float>(i + 1) * (1.0f + 0.002f * unit(rng));
        a->AddPartial(f, unit(rng), unit(rng));
        const float g = i % 10 == 9 ? f + 0.5f : f * (1.0f + 0.03f * (2.0f * unit(rng) - 1.0f));
        b->AddPartial(g, unit(rng), unit(rng));
    }
    b->Sort();
}

struct Naive {
    TArray<IndexPair> pairs;
    TArray<int32_t> ending;
    TArray<int32_t> beginning;
};

// The morph without precomputed blocks: every partial looked up in both sets
// on every call, a branch per kind of partial.
void NaiveMorph(const Partials& a, const Partials& b, const Naive& n, float t, Partials& out)
{
    int s = 0;
    for (const IndexPair& p : n.pairs) {
        const float f = a.GetFrequency(p.first);
        const float g = b.GetFrequency(p.second);
        const float x = a.GetAmplitude(p.first);
        const float y = b.GetAmplitude(p.second);
        out.SetNextFrequency(s, f + t * (g - f));
        out.SetNextAmplitude(s++, x + t * (y - x));
    }
    for (const int32_t i : n.ending) {
        out.SetNextFrequency(s, a.GetFrequency(i));
        out.SetNextAmplitude(s++, a.GetAmplitude(i) * (1.0f - t));
    }
    for (const int32_t j : n.beginning) {
        out.SetNextFrequency(s, b.GetFrequency(j));
        out.SetNextAmplitude(s++, b.GetAmplitude(j) * t);
    }
}

struct BreakpointSetup {
    PartialBreakpointArray array;
    Naive naive;
    Partials voice;
    BreakpointSetup()
    {
        MakeKeyframes(array);
        array.RenderInterpolationData(-1);
        array.MatchPartialFrequencies(array.breakpoints.ItemAt(0), array.breakpoints.ItemAt(1),
                                      naive.pairs, naive.ending, naive.beginning);
        voice.SetupAndClear(array.breakpoints.ItemAt(0), array.GetBiggestInterpolatedSlotCount());
    }
    int Slots() const { return array.GetBiggestInterpolatedSlotCount(); }
};

void BM_Naive(benchmark::State& state)
{
    BreakpointSetup s;
    const Partials& a = *s.array.breakpoints.ItemAt(0);
    const Partials& b = *s.array.breakpoints.ItemAt(1);
    float t = 0.0f;
    for (auto _ : state) {
        NaiveMorph(a, b, s.naive, t, s.voice);
        benchmark::DoNotOptimize(s.voice.simd.Data());
        t = t >= 1.0f ? 0.0f : t + 0.001f;
    }
    state.SetItemsProcessed(state.iterations() * s.Slots());
    state.counters["slots"] = s.Slots();
}

void BM_Morph(benchmark::State& state, bool withPhase)
{
    BreakpointSetup s;
    BreakpointSetup naive;
    const Partials& a = *naive.array.breakpoints.ItemAt(0);
    const Partials& b = *naive.array.breakpoints.ItemAt(1);
    float t = 0.0f;
    float x = 0.0f;
    PairedRatio paired(state);
    paired.AddReference([&] {
        NaiveMorph(a, b, naive.naive, t, naive.voice);
        benchmark::DoNotOptimize(naive.voice.simd.Data());
        t = t >= 1.0f ? 0.0f : t + 0.001f;
    });
    paired.Run([&] {
        s.array.InterpolateIntoNext(x, s.voice, withPhase);
        benchmark::DoNotOptimize(s.voice.simd.Data());
        x = x >= 1.0f ? 0.0f : x + 0.001f;
    });
    state.SetItemsProcessed(state.iterations() * s.Slots());
    state.counters["slots"] = s.Slots();
    if (const auto ratio = paired.Speedup(0))
        state.counters["x_naive"] = *ratio;
}

// The analysis of the pair: matching, slot bookkeeping and morph data.
void BM_Analysis(benchmark::State& state)
{
    PartialBreakpointArray array;
    MakeKeyframes(array);
    for (auto _ : state) {
        array.RenderInterpolationData(-1);
        benchmark::DoNotOptimize(array.biggest_slot_count);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBreakpointPartials);
}

int RegisterBreakpointArray()
{
    benchmark::RegisterBenchmark("BreakpointMorph/naive_per_partial/1000", BM_Naive);
    benchmark::RegisterBenchmark("BreakpointMorph/blocks/1000", BM_Morph, false);
    benchmark::RegisterBenchmark("BreakpointMorph/blocks_with_phase/1000", BM_Morph, true);
    benchmark::RegisterBenchmark("BreakpointMorph/analysis/1000", BM_Analysis)
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sBreakpointArrayRegistered = RegisterBreakpointArray();

} // namespace
