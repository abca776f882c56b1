// The oscillator kernels against an independent reference, the sine, and
// hostile state.

#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "framework/KernelKit/PFloatMode.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int L = Partials::kLanes;

// Plain model of one slice, written from the kernel's rules: per sample and
// partial, silent above half a cycle per sample, round-to-nearest index into
// the sine table, phase folded back once, linear amplitude (and frequency)
// ramps. Returns the samples; leaves the rows as the kernels must.
std::vector<float> ReferenceSlice(Partials& p, int n)
{
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    const float f = p.rate_factor * p.base_frequency;
    const bool deltas = p.has_frequency_deltas;
    std::vector<float> phase, amplitude, step, frequency;
    for (int i = 0; i < p.count; i++) {
        phase.push_back(p.GetPhaseInternal(i));
        amplitude.push_back(p.GetAmplitude(i));
        step.push_back(p.GetDeltaPhase(i));
        frequency.push_back(p.GetFrequency(i));
    }
    for (int k = 0; k < n; k++) {
        double sum = 0.0;
        for (int i = 0; i < p.count; i++) {
            // A silent lane counts as phase, amplitude and increment 0 for
            // this sample; its stored increment stays.
            const bool audible = std::fabs(step[i]) <= 8192.0f;
            if (!audible) {
                phase[i] = 0.0f;
                amplitude[i] = 0.0f;
            }
            const long index = std::lrint(phase[i]) & 16383;
            sum += static_cast<double>(sine_table[index] * amplitude[i]);
            float next = phase[i] + (audible ? step[i] : 0.0f);
            if (next >= 16384.0f)
                next -= 16384.0f;
            if (next < 0.0f)
                next += 16384.0f;
            phase[i] = next;
            amplitude[i] += p.GetDeltaAmplitude(i);
            if (deltas) {
                frequency[i] += p.GetDeltaFrequency(i);
                step[i] = f * frequency[i];
            }
        }
        out[static_cast<size_t>(k)] = static_cast<float>(p.one_per_sum_of_amplitudes * sum);
    }
    for (int i = 0; i < p.count; i++) {
        p.SetPhaseInternal(i, phase[i]);
        p.SetAmplitude(i, amplitude[i]);
        if (deltas) {
            p.SetFrequency(i, frequency[i]);
            p.SetDeltaPhase(i, step[i]);
        }
    }
    return out;
}

// A voice-style set: random harmonic frequencies, amplitudes and phases,
// phases in table units, a next state to ramp to.
void FillRandom(Partials& p, std::mt19937& rng, int count, bool moveFrequencies, float baseHz)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signedUnit(-1.0f, 1.0f);
    p.Reset();
    for (int i = 0; i < count; i++)
        p.AddPartial(0.5f + 60.0f * unit(rng), signedUnit(rng), unit(rng));
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(baseHz, kRate, true);
    for (int i = 0; i < count; i++) {
        p.SetNextAmplitude(i, signedUnit(rng));
        const float drift = moveFrequencies && unit(rng) < 0.7f ? 1.0f + 0.05f * signedUnit(rng) : 1.0f;
        p.SetNextFrequency(i, p.GetFrequency(i) * drift);
    }
}

std::vector<OscillatorKernel> SupportedKernels()
{
    std::vector<OscillatorKernel> kernels;
    for (OscillatorKernel k : {OscillatorKernel::Scalar, OscillatorKernel::SSE3, OscillatorKernel::AVX,
                               OscillatorKernel::AVX2})
        if (Partials::KernelSupported(k))
            kernels.push_back(k);
    return kernels;
}

struct KernelCase {
    OscillatorKernel kernel;
    bool frequencyDeltas;
};

void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << Partials::KernelName(c.kernel) << (c.frequencyDeltas ? " with" : " without")
        << " frequency deltas";
}

class OscillatorKernels : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override
    {
        if (!Partials::KernelSupported(GetParam().kernel))
            GTEST_SKIP() << "processor lacks " << Partials::KernelName(GetParam().kernel);
    }
};

std::vector<KernelCase> AllKernelCases()
{
    std::vector<KernelCase> cases;
    for (OscillatorKernel k : {OscillatorKernel::Scalar, OscillatorKernel::SSE3, OscillatorKernel::AVX,
                               OscillatorKernel::AVX2})
        for (bool deltas : {false, true})
            cases.push_back({k, deltas});
    return cases;
}

std::string KernelCaseName(const testing::TestParamInfo<KernelCase>& info)
{
    return std::string(Partials::KernelName(info.param.kernel)) +
           (info.param.frequencyDeltas ? "_deltas" : "_nodeltas");
}

TEST_P(OscillatorKernels, MatchTheReferenceOnRandomSets)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> counts(1, 300);
    std::uniform_int_distribution<int> slices(1, 100);
    for (int trial = 0; trial < 60; trial++) {
        const int count = trial < 9 ? trial + 1 : counts(rng); // 1..9 covers partial blocks
        // Bases up to 1500 Hz put the higher partials above half the rate.
        const float base = 50.0f + 1450.0f * std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        Partials kernel;
        Partials reference;
        FillRandom(kernel, rng, count, GetParam().frequencyDeltas, base);
        kernel.CopyTo(reference, 0, 0.0f, false);
        reference.cleared_count = reference.count;

        // Several consecutive slices: state carries over from one to the next.
        for (int slice = 0; slice < 3; slice++) {
            const int n = slices(rng);
            kernel.ComputeDeltaValues(n);
            reference.ComputeDeltaValues(n);
            ASSERT_EQ(kernel.has_frequency_deltas, reference.has_frequency_deltas);
            if (GetParam().frequencyDeltas && slice == 0) {
                ASSERT_TRUE(kernel.has_frequency_deltas || count < 3);
            }
            std::vector<float> out(static_cast<size_t>(n), 0.25f);
            kernel.RenderFloatWith(GetParam().kernel, n, out.data());
            const std::vector<float> expected = ReferenceSlice(reference, n);
            const float tolerance = 4e-7f * static_cast<float>(count + 8);
            for (int k = 0; k < n; k++)
                ASSERT_NEAR(out[static_cast<size_t>(k)] - 0.25f, expected[static_cast<size_t>(k)], tolerance)
                    << "trial " << trial << " slice " << slice << " sample " << k << " of " << n;
            for (int i = 0; i < count; i++) {
                ASSERT_EQ(kernel.GetPhaseInternal(i), reference.GetPhaseInternal(i)) << "partial " << i;
                ASSERT_EQ(kernel.GetAmplitude(i), reference.GetAmplitude(i)) << "partial " << i;
                ASSERT_EQ(kernel.GetFrequency(i), reference.GetFrequency(i)) << "partial " << i;
                ASSERT_EQ(kernel.GetDeltaPhase(i), reference.GetDeltaPhase(i)) << "partial " << i;
            }
            // Lanes past the count stay zero.
            for (int i = count; i < kernel.BlockCount() * L; i++)
                ASSERT_EQ(kernel.GetAmplitude(i), 0.0f);
        }
    }
}

TEST_P(OscillatorKernels, FollowTheTrueSineWithinTheTableError)
{
    // Fixed pitch and amplitude: the double-precision signal is known in
    // closed form, and the table rounds a phase by at most half an entry.
    std::mt19937 rng(99);
    Partials p;
    FillRandom(p, rng, 37, false, 220.0f);
    for (int i = 0; i < p.count; i++) {
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        p.SetNextFrequency(i, p.GetFrequency(i));
    }
    std::vector<double> phase, step, amplitude;
    for (int i = 0; i < p.count; i++) {
        phase.push_back(p.GetPhaseInternal(i));
        step.push_back(p.GetDeltaPhase(i));
        amplitude.push_back(p.GetAmplitude(i));
    }
    constexpr int n = 100;
    double maxError = 0.0;
    for (int slice = 0; slice < 5; slice++) {
        p.ComputeDeltaValues(n);
        p.has_frequency_deltas = GetParam().frequencyDeltas; // same rows either way
        std::vector<float> out(n, 0.0f);
        p.RenderFloatWith(GetParam().kernel, n, out.data());
        for (int k = 0; k < n; k++) {
            double sum = 0.0;
            for (size_t i = 0; i < phase.size(); i++) {
                const double t = slice * n + k;
                if (step[i] <= 8192.0)
                    sum += amplitude[i] * std::sin(2.0 * std::numbers::pi * (phase[i] + t * step[i]) / 16384.0);
            }
            maxError = std::max(maxError, std::fabs(out[k] - p.one_per_sum_of_amplitudes * sum));
        }
    }
    // Half an entry is 2 pi * 0.5 / 16384 of a unit sine; the output is
    // normalised to a unit sum of amplitudes. Float phase accumulation over
    // 500 samples adds a little.
    EXPECT_LT(maxError, 2.5e-4);
}

TEST_P(OscillatorKernels, PartialsAboveHalfTheRateStaySilentWhilePitchMoves)
{
    // Random phases would turn a frozen silent partial into a constant
    // offset: every sample must be exactly zero.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Partials p;
    p.Reset();
    for (int i = 0; i < 24; i++)
        p.AddPartial(static_cast<float>(30 + i), 0.5f + 0.5f * unit(rng), unit(rng));
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    float base = 800.0f; // 30 x 800 Hz = 24 kHz, above 22.05 kHz
    for (int slice = 0; slice < 6; slice++) {
        p.SetBaseFrequency(base, kRate, true);
        for (int i = 0; i < p.count; i++) {
            p.SetNextAmplitude(i, p.GetAmplitude(i));
            p.SetNextFrequency(i, p.GetFrequency(i) * (GetParam().frequencyDeltas ? 1.01f : 1.0f));
        }
        p.ComputeDeltaValues(64);
        ASSERT_EQ(p.has_frequency_deltas, GetParam().frequencyDeltas);
        std::vector<float> out(64, 0.0f);
        p.RenderFloatWith(GetParam().kernel, 64, out.data());
        for (int k = 0; k < 64; k++)
            ASSERT_EQ(out[k], 0.0f) << "slice " << slice << " sample " << k;
        base *= 1.05f;
    }
}

TEST_P(OscillatorKernels, APartialReturningBelowTheLimitRestartsFromZero)
{
    Partials p;
    p.Reset();
    p.AddPartial(1.0f, 1.0f, 0.3f);
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(30000.0f, kRate, true);
    p.SetNextAmplitude(0, 1.0f);
    p.SetNextFrequency(0, 1.0f);
    p.ComputeDeltaValues(10);
    std::vector<float> out(10, 0.0f);
    p.RenderFloatWith(GetParam().kernel, 10, out.data());
    EXPECT_EQ(p.GetPhaseInternal(0), 0.0f);
    EXPECT_EQ(p.GetAmplitude(0), 0.0f); // its delta amplitude, which is 0

    p.SetBaseFrequency(1000.0f, kRate, true);
    p.ComputeDeltaValues(10);
    p.RenderFloatWith(GetParam().kernel, 10, out.data());
    EXPECT_EQ(out[0], 0.0f); // phase 0 and amplitude 0 on the first sample back
    EXPECT_GT(p.GetPhaseInternal(0), 0.0f);
}

TEST_P(OscillatorKernels, HostileStateNeverIndexesOutsideTheTable)
{
    // Phases and increments as broken records or modules might leave them.
    // ASan reports any read outside the table; the output must stay finite.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float phases[] = {nan, inf, -inf, 1e30f, -1e30f, -4096.0f, 16384.0f, 16383.9f, 2147483648.0f, -0.3f, 5e6f};
    const float frequencies[] = {-3.0f, -0.5f, nan, inf, 1e30f, -1e30f, 0.0f, 2.0f, 7.0f, -60.0f, 1.0f};
    Partials p;
    p.Reset();
    for (size_t i = 0; i < std::size(phases); i++)
        p.AddPartial(frequencies[i], 0.5f, 0.0f);
    p.RecalculateAmplitudes();
    p.phases_in_table_units = true;
    p.SetBaseFrequency(440.0f, kRate, true);
    for (int i = 0; i < p.count; i++) {
        p.SetPhaseInternal(i, phases[i]);
        p.SetNextAmplitude(i, 0.5f);
        p.SetNextFrequency(i, GetParam().frequencyDeltas ? -frequencies[i] : frequencies[i]);
    }
    for (int slice = 0; slice < 4; slice++) {
        p.ComputeDeltaValues(50);
        p.has_frequency_deltas = GetParam().frequencyDeltas;
        std::vector<float> out(50, 0.0f);
        p.RenderFloatWith(GetParam().kernel, 50, out.data());
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
    // Negative frequencies sound like their positive twins, time-reversed.
    for (int i = 0; i < p.count; i++) {
        const float phase = p.GetPhaseInternal(i);
        if (std::isfinite(phase) && std::fabs(phase) < 1e6f) {
            EXPECT_TRUE(phase >= 0.0f && phase < 16384.0f) << "partial " << i << " phase " << phase;
        }
    }
}

// --- Bit-exact model: every kernel level performs the same per-lane
// arithmetic in single precision and differs only in the order in which it
// sums the lanes of a sample; speed work on the kernels must not change a
// bit of either.

bool SameFloat(float a, float b)
{
    // NaN payloads may follow the operand order the compiler picked.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// cvtss2si under round to nearest, even on ties: NaN and values outside
// the 32-bit range give INT_MIN.
int32_t ConvertLikeTheProcessor(float value)
{
    if (std::isnan(value) || value >= 2147483648.0f || value < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(value)));
}

struct LaneState {
    std::vector<float> phase, amplitude, step, deltaAmplitude, frequency, deltaFrequency;
};

LaneState ReadLanes(const Partials& p)
{
    LaneState s;
    const int lanes = p.BlockCount() * L;
    for (int i = 0; i < lanes; i++) {
        s.phase.push_back(p.GetPhaseInternal(i));
        s.amplitude.push_back(p.GetAmplitude(i));
        s.step.push_back(p.GetDeltaPhase(i));
        s.deltaAmplitude.push_back(p.GetDeltaAmplitude(i));
        s.frequency.push_back(p.GetFrequency(i));
        s.deltaFrequency.push_back(p.GetDeltaFrequency(i));
    }
    return s;
}

// Sum of one sample's contributions in the kernel level's order: the scalar
// kernel adds lane after lane; SSE3 keeps four sums (a block's lower half,
// then its upper half) joined by two horizontal additions; AVX and AVX2 keep
// eight sums joined as lanes l and l + 4, then the pairs, then the last two.
float SumInKernelOrder(OscillatorKernel kernel, const std::vector<float>& c)
{
    const size_t blocks = c.size() / L;
    if (kernel == OscillatorKernel::Scalar) {
        float sum = 0.0f;
        for (float v : c)
            sum += v;
        return sum;
    }
    if (kernel == OscillatorKernel::SSE3) {
        float acc[4] = {};
        for (size_t b = 0; b < blocks; b++)
            for (int half = 0; half < 2; half++)
                for (int j = 0; j < 4; j++)
                    acc[j] += c[b * L + static_cast<size_t>(half * 4 + j)];
        return (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
    float acc[8] = {};
    for (size_t b = 0; b < blocks; b++)
        for (int l = 0; l < 8; l++)
            acc[l] += c[b * L + static_cast<size_t>(l)];
    float quad[4];
    for (int j = 0; j < 4; j++)
        quad[j] = acc[j] + acc[j + 4];
    return (quad[0] + quad[2]) + (quad[1] + quad[3]);
}

// n samples of the bank's rules, lane by lane, added into out.
void ModelSlice(OscillatorKernel kernel, LaneState& s, const Partials& p, bool deltas, int n, float* out)
{
    const float f = p.rate_factor * p.base_frequency;
    std::vector<float> contribution(s.phase.size());
    for (int k = 0; k < n; k++) {
        for (size_t i = 0; i < s.phase.size(); i++) {
            const bool audible = std::fabs(s.step[i]) <= 8192.0f;
            const float phase = audible ? s.phase[i] : 0.0f;
            const float amplitude = audible ? s.amplitude[i] : 0.0f;
            const float step = audible ? s.step[i] : 0.0f;
            contribution[i] = sine_table[ConvertLikeTheProcessor(phase) & 16383] * amplitude;
            // Folded once each way, as written: -0 comes out as +0.
            float next = phase + step;
            next = next - (next >= 16384.0f ? 16384.0f : 0.0f);
            next = next + (next < 0.0f ? 16384.0f : 0.0f);
            s.phase[i] = next;
            s.amplitude[i] = amplitude + s.deltaAmplitude[i];
            if (deltas) {
                s.frequency[i] += s.deltaFrequency[i];
                s.step[i] = f * s.frequency[i];
            }
        }
        out[k] += p.one_per_sum_of_amplitudes * SumInKernelOrder(kernel, contribution);
    }
}

// A set whose lanes cover what the bank meets: ordinary partials, negative
// increments and phases, partials above half the rate, pitch crossing that
// limit and zero during the slice, and broken values (NaN, infinities,
// signed zeros, the table length itself, phases past the index range).
// Mixture 0: ordinary partials only, 1: some above half the rate and some
// crossing it besides, 2: every kind.
void FillMixed(Partials& p, std::mt19937& rng, int count, bool deltas, int mixture)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signedUnit(-1.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float oddPhases[] = {-0.0f, 0.0f, -0.3f, -4096.0f, -16383.5f, 16384.0f, 16383.7f,
                               8191.5f, 2147483648.0f, 5e9f, -1e30f, inf, -inf, nan};
    const float oddSteps[] = {-0.0f, 0.0f, 8192.0f, -8192.0f, 8192.001f, nan, inf, -inf, 1e30f};
    p.Reset();
    p.SetPartialCount(count);
    p.phases_in_table_units = true;
    p.base_frequency = 50.0f + 1450.0f * unit(rng);
    p.rate_factor = 16384.0f / kRate;
    p.one_per_sum_of_amplitudes = 0.37f;
    p.has_frequency_deltas = deltas;
    const float f = p.rate_factor * p.base_frequency;
    for (int i = 0; i < count; i++) {
        float phase = 16384.0f * unit(rng);
        float frequency = 0.5f + 40.0f * unit(rng);
        float deltaFrequency = deltas ? 0.002f * signedUnit(rng) : 0.0f;
        float step = f * frequency;
        float kind = unit(rng);
        if (mixture == 0)
            kind = 1.0f;
        else if (mixture == 1)
            kind = kind < 0.15f ? 0.42f : kind < 0.2f ? 0.25f : 1.0f; // 0.25: crossing the limit
        if (kind < 0.12f) { // negative increment
            frequency = -frequency;
            step = f * frequency;
        } else if (kind < 0.2f) { // negative phase
            phase = -16384.0f * unit(rng);
        } else if (kind < 0.3f && deltas) { // about to cross half the rate
            frequency = (8192.0f + 40.0f * signedUnit(rng)) / f;
            deltaFrequency = 2.0f * signedUnit(rng) / f;
            step = f * frequency;
        } else if (kind < 0.38f && deltas) { // pitch crossing zero
            frequency = 0.05f * signedUnit(rng);
            deltaFrequency = 0.003f * signedUnit(rng);
            step = f * frequency;
        } else if (kind < 0.46f) { // above half the rate
            step = 8192.0f + 8000.0f * unit(rng);
            frequency = step / f;
        } else if (kind < 0.54f) {
            phase = oddPhases[rng() % std::size(oddPhases)];
        } else if (kind < 0.6f) {
            step = oddSteps[rng() % std::size(oddSteps)];
            frequency = step / f;
        } else if (kind < 0.63f) { // a sum of -0: the rules' fold makes it +0
            phase = -0.0f;
            step = -0.0f;
            frequency = -0.0f;
            deltaFrequency = deltas ? -0.0f : 0.0f;
        }
        p.SetPhaseInternal(i, phase);
        p.SetAmplitude(i, signedUnit(rng));
        p.SetDeltaAmplitude(i, 0.01f * signedUnit(rng));
        p.SetDeltaPhase(i, step);
        p.SetFrequency(i, frequency);
        p.SetDeltaFrequency(i, deltaFrequency);
    }
}

TEST_P(OscillatorKernels, MatchTheirSummationModelBitForBit)
{
    // Counts cover partial blocks and every remainder of blocks the kernels
    // may group; lengths cover runs, run tails and single samples.
    const int counts[] = {1, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 33, 40, 41, 57, 64, 100, 257};
    const int lengths[] = {1, 2, 7, 63, 64, 65, 100, 129, 200};
    const OscillatorKernel kernel = GetParam().kernel;
    const bool deltas = GetParam().frequencyDeltas;
    std::mt19937 rng(2024);
    int trial = 0;
    for (int count : counts) {
        for (int repeat = 0; repeat < 3; repeat++, trial++) {
            Partials p;
            Partials scalar;
            std::mt19937 copy = rng;
            FillMixed(p, rng, count, deltas, repeat);
            FillMixed(scalar, copy, count, deltas, repeat);
            LaneState model = ReadLanes(p);
            for (int slice = 0; slice < 3; slice++) {
                const int n = lengths[(trial + slice * 4) % std::size(lengths)];
                SCOPED_TRACE(testing::Message() << count << " partials, trial " << trial << ", slice "
                                                << slice << " of " << n << " samples");
                std::vector<float> out(static_cast<size_t>(n), 0.125f);
                std::vector<float> expected = out;
                std::vector<float> scalarOut = out;
                p.RenderFloatWith(kernel, n, out.data());
                scalar.RenderFloatWith(OscillatorKernel::Scalar, n, scalarOut.data());
                {
                    PRenderFloatMode mode;
                    ModelSlice(kernel, model, p, deltas, n, expected.data());
                }
                for (int k = 0; k < n; k++)
                    ASSERT_TRUE(SameFloat(out[static_cast<size_t>(k)], expected[static_cast<size_t>(k)]))
                        << "sample " << k << ": " << out[static_cast<size_t>(k)] << " against "
                        << expected[static_cast<size_t>(k)];
                const LaneState got = ReadLanes(p);
                const LaneState reference = ReadLanes(scalar);
                for (size_t i = 0; i < got.phase.size(); i++) {
                    ASSERT_TRUE(SameFloat(got.phase[i], model.phase[i])) << "phase of lane " << i;
                    ASSERT_TRUE(SameFloat(got.amplitude[i], model.amplitude[i])) << "amplitude of lane " << i;
                    ASSERT_TRUE(SameFloat(got.step[i], model.step[i])) << "increment of lane " << i;
                    ASSERT_TRUE(SameFloat(got.frequency[i], model.frequency[i])) << "frequency of lane " << i;
                    ASSERT_TRUE(SameFloat(got.phase[i], reference.phase[i])) << "phase against scalar " << i;
                    ASSERT_TRUE(SameFloat(got.amplitude[i], reference.amplitude[i]))
                        << "amplitude against scalar " << i;
                    ASSERT_TRUE(SameFloat(got.step[i], reference.step[i])) << "increment against scalar " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, OscillatorKernels, testing::ValuesIn(AllKernelCases()), KernelCaseName);

TEST(OscillatorBank, RendersUnderTheRenderModeOnAnyThread)
{
    // A host thread in another rounding mode must not change the indices;
    // the caller's mode comes back afterwards.
    // The set is prepared here, in the normal mode; only the render runs on
    // the odd thread.
    auto prepare = [](Partials& p) {
        std::mt19937 rng(5);
        FillRandom(p, rng, 40, false, 330.0f);
        p.ComputeDeltaValues(100);
    };
    for (OscillatorKernel kernel : SupportedKernels()) {
        Partials a;
        Partials b;
        prepare(a);
        prepare(b);
        std::vector<float> normal(100, 0.0f);
        a.RenderFloatWith(kernel, 100, normal.data());
        std::vector<float> towardZero(100, 0.0f);
        uint32_t after = 0;
        const uint32_t odd = (p_get_float_mode() & ~kMXCSRRoundingMask & ~kMXCSRFlushToZero &
                              ~kMXCSRDenormalsAreZero) | 0x6000;
        std::thread([&] {
            p_set_float_mode(odd);
            b.RenderFloatWith(kernel, 100, towardZero.data());
            after = p_get_float_mode();
        }).join();
        EXPECT_EQ(towardZero, normal) << Partials::KernelName(kernel);
        EXPECT_EQ(after & ~0x3Fu, odd & ~0x3Fu) << "mode not restored";
    }
}

TEST(OscillatorBank, FreshSetIsAUnitSineAtTheFundamental)
{
    Partials p;
    EXPECT_EQ(p.GetPartialCount(), 100);
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(441.0f, kRate, true); // 100 samples a cycle
    for (int i = 0; i < p.count; i++) {
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        p.SetNextFrequency(i, p.GetFrequency(i));
    }
    p.ComputeDeltaValues(100);
    std::vector<float> out(100, 0.0f);
    p.RenderFloat(100, out.data());
    for (int k = 0; k < 100; k++)
        ASSERT_NEAR(out[k], std::sin(2.0 * std::numbers::pi * k / 100.0), 2e-4) << k;
}

TEST(OscillatorBank, ReducedCountSilencesTheDroppedLanes)
{
    Partials p;
    p.Reset();
    for (int i = 0; i < 12; i++)
        p.AddPartial(static_cast<float>(i + 1), 1.0f, 0.25f);
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(100.0f, kRate, true);
    p.SetPartialCount(9);
    p.ComputeDeltaValues(20);
    std::vector<float> out(20, 0.0f);
    p.RenderFloat(20, out.data());
    for (int i = 9; i < 16; i++) {
        EXPECT_EQ(p.GetPhaseInternal(i), 0.0f) << i;
        EXPECT_EQ(p.GetAmplitude(i), 0.0f) << i;
    }
    EXPECT_EQ(p.cleared_count, 9);
}

TEST(OscillatorBank, EmptySetOrEmptySliceLeavesTheBuffer)
{
    Partials p;
    p.Reset();
    std::vector<float> out(8, 0.5f);
    p.RenderFloat(8, out.data());
    EXPECT_EQ(out, std::vector<float>(8, 0.5f));
    Partials q;
    q.ComputeDeltaValues(0);
    q.RenderFloat(0, out.data());
    EXPECT_EQ(out, std::vector<float>(8, 0.5f));
}

TEST(OscillatorBank, ConsecutiveSlicesJoinWithoutAClick)
{
    Partials p;
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(1000.0f, kRate, true);
    for (int i = 0; i < p.count; i++) {
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        p.SetNextFrequency(i, p.GetFrequency(i));
    }
    std::vector<float> out(300, 0.0f);
    for (int slice = 0; slice < 3; slice++) {
        p.ComputeDeltaValues(100);
        EXPECT_FALSE(p.has_frequency_deltas);
        p.RenderFloat(100, out.data() + slice * 100);
    }
    const double step = 2.0 * std::numbers::pi * 1000.0 / kRate;
    for (int k = 1; k < 300; k++)
        ASSERT_LT(std::fabs(out[k] - out[k - 1]), step * 1.01) << k;
}

TEST(OscillatorBank, ForcingAKernelTheProcessorLacksIsRefused)
{
    const OscillatorKernel before = Partials::ActiveKernel();
    SetCPUFeatureMaskForTesting(~CPUFeatureBit(CPUFeature::kAVX2));
    EXPECT_EQ(Partials::ForceKernel(OscillatorKernel::AVX2), -1);
    EXPECT_EQ(Partials::ActiveKernel(), before);
    if (Partials::KernelSupported(OscillatorKernel::SSE3)) {
        EXPECT_EQ(Partials::ForceKernel(OscillatorKernel::SSE3), 0);
        EXPECT_EQ(Partials::ActiveKernel(), OscillatorKernel::SSE3);
    }
    EXPECT_EQ(Partials::ForceKernel(OscillatorKernel::Automatic), 0);
    EXPECT_NE(Partials::ActiveKernel(), OscillatorKernel::AVX2);
    ResetCPUFeatureMaskForTesting();
    EXPECT_EQ(Partials::ForceKernel(OscillatorKernel::Automatic), 0);
}

TEST(OscillatorBankDeathTest, EnvironmentForcesAKernelAtStartUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VAXO_FORCE_KERNEL", "sse3", 1);
            std::exit(Partials::ActiveKernel() == OscillatorKernel::SSE3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("VAXO_FORCE_KERNEL", "bogus", 1);
            std::exit(Partials::ActiveKernel() != OscillatorKernel::Scalar ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
