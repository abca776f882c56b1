// The per-partial operations of the modifier modules. Expected values are
// worked out by hand from the formulas, or (where a table or a logarithm is
// involved) computed with the python3 one-liners quoted beside them.

#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/LFO.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::kInf;
using test_support::kNaN;

// Shared helpers for the tests of the per-partial operations. The fixture keeps no state of its
// own: a test builds a Partials, loads it with Fill, runs one operation and reads the rows back
// through the getters. EveryOperation derives from it and reuses the same helpers.
class PartialsProcessing : public ::testing::Test
{
protected:
    // Runs once per suite, before its first test, because the operations that read sine or sinc
    // tables need them built. EveryOperation inherits it, so the build runs again for that suite
    // and has to tolerate being repeated in one process.
    static void SetUpTestSuite() { p_build_lookup_tables(); }

    // A set whose next frequencies are `frequencies` and next amplitudes
    // `amplitude`; the current rows hold other values, so an operation that
    // reads the wrong row shows.
    static void Fill(Partials& p, const std::vector<float>& frequencies, float amplitude = 1.0f)
    {
        // Many tests call Fill several times on one Partials. Without the reset the new partials
        // would be appended to the old ones, and index i would no longer match frequencies[i].
        // Anything a test sets beyond the rows, such as a base frequency or a slot, therefore goes
        // after Fill.
        p.Reset();
        // A next frequency of 2 gets a current one of 1002. Infinity and NaN stay what they are
        // when 1000 is added, so for those entries the two frequency rows cannot be told apart.
        for (float f : frequencies)
            p.AddPartial(f + 1000.0f, 77.0f, 0.0f);
        // Done before the next rows are written, so that whatever this call stores there cannot
        // survive into the test.
        p.RecalculateAmplitudes();
        // Bounded by the set's own count rather than by the list, so the index stays inside the
        // live partials.
        for (int i = 0; i < p.count; i++) {
            p.SetNextFrequency(i, frequencies[i]);
            p.SetNextAmplitude(i, amplitude);
        }
    }

    // The harmonics 1 to n in order, so partial i holds harmonic i + 1; tests that look up
    // harmonic k read index k - 1.
    static std::vector<float> Harmonics(int n)
    {
        std::vector<float> f;
        for (int k = 1; k <= n; k++)
            f.push_back(static_cast<float>(k));
        return f;
    }

    // An envelope whose value does not depend on frequency. Used as a rate or a depth it gives
    // every partial the same phase step and swing, so one expected number serves the whole set.
    static FreqEnvelope Constant(float value, FreqMapping mapping = FreqMappingHarmonic)
    {
        FreqEnvelope e;
        e.ResetTo(value);
        e.SetFreqMapping(mapping);
        return e;
    }

    // y = x over [0, 100000).
    static FreqEnvelope Identity(FreqMapping mapping)
    {
        // With y = x the value an operation reads is the position it looked up. A result of 50
        // instead of 5 thus shows directly that Hertz were used and not harmonics.
        FreqEnvelope e;
        // Power 1 makes the exponential segment a straight line between the two points.
        e.curve.AddPoint(0.0f, 0.0f, 1.0f, CurveExponential, false);
        e.curve.AddPoint(1e5f, 1e5f, 1.0f, CurveExponential, false);
        e.SetFreqMapping(mapping);
        return e;
    }
};

// --- Gains, frequency factors and shifts ------------------------------------

struct RowCase {
    // Shown through SCOPED_TRACE, so a failure names its row of the table.
    const char* name;
    std::vector<float> frequencies;
    // One next amplitude for all partials of the case; Fill writes it to each of them.
    float amplitude;
    // Runs after Fill, so it may set the base frequency before it calls the operation.
    std::function<void(Partials&)> apply;
    // Indexed by partial, so this list and nextAmplitudes need as many entries as frequencies.
    std::vector<float> nextFrequencies;
    std::vector<float> nextAmplitudes;
    // 0 asks for exact equality; any other value is the absolute error allowed for frequencies and
    // amplitudes alike.
    float tolerance;
};

// Covers operations that need no table. Worked rows: harmonising 2.3 with type 2 rounds 4.6 to 5
// and gives 2.5, while 2.2 rounds 4.4 to 4 and gives 2; amount 0.5 covers half the way from 2.3 to
// 2, which is 2.15. Ring modulation by one harmonic moves 16382 to 16383, but 16383 would reach
// 16384, and that partial is expected to end with frequency 0 and amplitude 0.
TEST_F(PartialsProcessing, GainsFactorsAndShiftsTable)
{
    const float third = 1.0f / 3.0f;
    const RowCase cases[] = {
        {"multiply by 1 leaves infinities alone",
         {1, 2},
         kInf,
         [](Partials& p) { p.MultiplyWithValue(1.0f); },
         {1, 2},
         {kInf, kInf},
         0},
        {"multiply by 0 writes 0 over infinities",
         {1, 2},
         kInf,
         [](Partials& p) { p.MultiplyWithValue(0.0f); },
         {1, 2},
         {0, 0},
         0},
        {"multiply by 0.25",
         {1, 2},
         2.0f,
         [](Partials& p) { p.MultiplyWithValue(0.25f); },
         {1, 2},
         {0.5f, 0.5f},
         0},
        {"tremolo CC scales",
         {1, 2},
         2.0f,
         [](Partials& p) { p.ApplyTremoloCC(1.5f); },
         {1, 2},
         {3, 3},
         0},
        {"zero all amplitudes",
         {1, 2, 3},
         5.0f,
         [](Partials& p) { p.ZeroAllAmplitudes(); },
         {1, 2, 3},
         {0, 0, 0},
         0},
        {"pitch bend by 1 leaves infinities",
         {kInf, 2},
         1.0f,
         [](Partials& p) { p.ApplyPitchBend(1.0f); },
         {kInf, 2},
         {1, 1},
         0},
        {"pitch bend an octave up",
         {1, 2.5f},
         1.0f,
         [](Partials& p) { p.ApplyPitchBend(2.0f); },
         {2, 5},
         {1, 1},
         0},
        // f sqrt(1 + B f^2): 10 sqrt(2), 1 sqrt(1.01)
        {"inharmonicity stretches",
         {1, 10},
         1.0f,
         [](Partials& p) { p.ApplyInharmonicity(0.01f); },
         {1.0049876f, 14.142136f},
         {1, 1},
         1e-5f},
        // base 100 Hz: 50 Hz is half a harmonic
        {"ring modulation up in Hz",
         {1, 2},
         1.0f,
         [](Partials& p) {
             // The base frequency is set here because Fill has already run when the case is
             // applied. It turns the 50 Hz into 50 / 100 = 0.5 harmonics, so 1 becomes 1.5.
             p.base_frequency = 100.0f;
             p.ApplyRingModulation(50.0f);
         },
         {1.5f, 2.5f},
         {1, 1},
         0},
        {"ring modulation down folds back",
         {1, 2.5f, 3},
         1.0f,
         [](Partials& p) {
             // -250 Hz at base 100 is -2.5 harmonics: 1 goes to -1.5 and folds to 1.5, 2.5 lands
             // on 0, and 3 goes to 0.5 without folding.
             p.base_frequency = 100.0f;
             p.ApplyRingModulation(-250.0f);
         },
         {1.5f, 0, 0.5f},
         {1, 1, 1},
         1e-6f},
        {"ring modulation without a base frequency",
         {1, 2},
         1.0f,
         [](Partials& p) {
             // With base 0 an offset in Hertz has no size in harmonics, and dividing by it would
             // give infinity. The expected result is an unchanged set.
             p.base_frequency = 0.0f;
             p.ApplyRingModulation(50.0f);
         },
         {1, 2},
         {1, 1},
         0},
        {"ring modulation in harmonics",
         {1, 16382, 16383},
         1.0f,
         [](Partials& p) { p.ApplyRingModulationPartials(1.0f); },
         {2, 16383, 0},
         {1, 1, 0},
         0},
        {"ring modulation in harmonics folds back",
         {1, 5},
         1.0f,
         [](Partials& p) { p.ApplyRingModulationPartials(-3.0f); },
         {2, 2},
         {1, 1},
         0},
        {"harmonize snaps to whole harmonics",
         {2.3f, 2.6f, 0.2f},
         1.0f,
         [](Partials& p) { p.Harmonize(1.0f, 1); },
         {2, 3, 0},
         {1, 1, 1},
         0},
        {"harmonize halfway",
         {2.3f},
         1.0f,
         [](Partials& p) { p.Harmonize(0.5f, 1); },
         {2.15f},
         {1},
         1e-6f},
        {"harmonize to half harmonics",
         {2.3f, 2.2f},
         1.0f,
         [](Partials& p) { p.Harmonize(1.0f, 2); },
         {2.5f, 2},
         {1, 1},
         0},
        {"harmonize to quarter harmonics",
         {2.3f, 1.0f + third},
         1.0f,
         [](Partials& p) { p.Harmonize(1.0f, 4); },
         {2.25f, 1.25f},
         {1, 1},
         0},
        {"harmonize amount 0 keeps",
         {2.3f},
         1.0f,
         [](Partials& p) { p.Harmonize(0.0f, 1); },
         {2.3f},
         {1},
         0},
        {"harmonize type 3 changes nothing",
         {2.3f},
         1.0f,
         [](Partials& p) { p.Harmonize(1.0f, 3); },
         {2.3f},
         {1},
         0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each case, so a base frequency set by one case cannot reach the next.
        Partials p;
        Fill(p, c.frequencies, c.amplitude);
        c.apply(p);
        for (int i = 0; i < p.count; i++) {
            // Exact comparison is also what lets the infinite rows be checked: infinity equals
            // itself, while the difference of two infinities is NaN and lies within no tolerance.
            if (c.tolerance == 0) {
                EXPECT_EQ(p.GetNextFrequency(i), c.nextFrequencies[i]) << "partial " << i;
                EXPECT_EQ(p.GetNextAmplitude(i), c.nextAmplitudes[i]) << "partial " << i;
            } else {
                EXPECT_NEAR(p.GetNextFrequency(i), c.nextFrequencies[i], c.tolerance) << i;
                EXPECT_NEAR(p.GetNextAmplitude(i), c.nextAmplitudes[i], c.tolerance) << i;
            }
            // Forms the same float sum as Fill, so equality is exact even where adding 1000
            // rounds. It proves that the operation wrote to the next rows only.
            EXPECT_EQ(p.GetFrequency(i), c.frequencies[i] + 1000.0f) << "current row touched";
            EXPECT_EQ(p.GetAmplitude(i), 77.0f) << "current row touched";
        }
    }
}

TEST_F(PartialsProcessing, PitchBendOnThisChangesOnlyTheCurrentFrequencies)
{
    Partials p;
    Fill(p, {1, 2});
    // The counterpart of ApplyPitchBend: it scales the current row, 1001 x 0.5 = 500.5 and 1002 x
    // 0.5 = 501, and must leave the next row at 1 and 2.
    p.ApplyPitchBendOnThis(0.5f);
    EXPECT_EQ(p.GetFrequency(0), 500.5f);
    EXPECT_EQ(p.GetFrequency(1), 501.0f);
    EXPECT_EQ(p.GetNextFrequency(0), 1.0f);
    EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
}

TEST_F(PartialsProcessing, OffsetPhasesWrapsIntoOneCycle)
{
    // Current phase + next frequency x offset.
    struct Case {
        // Phases count 16384 units to the cycle. For example 16000 + 1 x 1000 = 17000, less 16384,
        // is 616; 100 - 200 = -100, plus 16384, is 16284.
        float phase, frequency, offset, expected;
    } const cases[] = {
        {100, 2, 50, 200},     {16000, 1, 1000, 616}, // one subtraction
        {100, 1, -200, 16284},                        // one addition
        {0, 1, 16384, 0},                             // exactly one cycle
        {0, 3, 16384, 0},                             // 49152: still outside after one step
        {0, 1, -40000, 9152},                         // -23616: remainder -7232, + 16384
        {5, 1e30f, 1e30f, 0},                         // the product overflows: no phase
        {5, kNaN, 1, 0},
    };
    for (const Case& c : cases) {
        Partials p;
        Fill(p, {c.frequency});
        // Has to follow Fill, which adds the partial with a phase of its own.
        p.SetPhaseInternal(0, c.phase);
        p.OffsetPhases(c.offset);
        const float phase = p.GetPhaseInternal(0);
        EXPECT_NEAR(phase, c.expected, 1e-3f)
            << c.phase << " + " << c.frequency << " x " << c.offset;
        // Also fails for NaN, since a comparison with NaN is false. That matters for the overflow
        // and NaN cases, where a phase of 0 is expected.
        EXPECT_GE(phase, 0.0f);
        // The upper end is included because a tiny negative phase plus 16384 rounds to 16384
        // itself in float.
        EXPECT_LE(phase, 16384.0f);
    }
}

// --- Level tables ------------------------------------------------------------

TEST_F(PartialsProcessing, OctaveFilterCCPicksTheLevelByOctavePosition)
{
    // l1 = 2 (m 1), l2 = 3 (m 1.5), l3 = 5 (m 1.25, 1.75), l4 = 7 (odd
    // eighths), l5 = 11 (everything else)
    struct Case {
        // m is the frequency divided by the largest power of two not above it. 12 / 8 = 1.5 takes
        // l2, 7 / 4 = 1.75 takes l3, 9 / 8 = 1.125 is an odd number of eighths and takes l4, and
        // 17 / 16 = 1.0625 fits none of these and takes l5.
        float f, factor;
    } const cases[] = {
        {1, 2},
        {2, 2},
        {4, 2},
        {8, 2},
        {16, 2},
        {32, 2},
        {64, 2},
        {3, 3},
        {6, 3},
        {12, 3},
        {24, 3},
        {48, 3},
        {96, 3},
        {5, 5},
        {7, 5},
        {10, 5},
        {14, 5},
        {40, 5},
        {2.5f, 5},
        {9, 7},
        {11, 7},
        {13, 7},
        {15, 7},
        {17, 11},
        {33, 11},
        {0.5f, 11},
        {0, 11},
        {kInf, 11},
        // Fractions fold too; what lies below 1, is not finite or is not a
        // number has no position.
        {4.5f, 7},
        {2.25f, 7},
        {1.0625f, 11},
        {0x1p127f, 2},
        {-4, 11},
        {-kInf, 11},
        {kNaN, 11},
        {1e-40f, 11},
    };
    Partials p;
    std::vector<float> frequencies;
    for (const Case& c : cases)
        frequencies.push_back(c.f);
    // The amplitudes are left at 1, so what comes back is the level itself. All cases share one
    // set, so neighbouring partials need different levels in the same call.
    Fill(p, frequencies);
    p.ApplyOctaveFilterCC(2, 3, 5, 7, 11);
    for (int i = 0; i < p.count; i++)
        EXPECT_EQ(p.GetNextAmplitude(i), cases[i].factor) << "harmonic " << cases[i].f;
}

TEST_F(PartialsProcessing, HarmonicSetterReplacesListedHarmonicsAndNormalisesByThemOnly)
{
    // Level k + 1 for the twelve listed harmonics, 0.5 for all others.
    float levels[13];
    // Entries 0 to 7 are the levels of harmonics 1 to 8, entries 8 to 11 those of harmonics 12,
    // 16, 24 and 32, and entry 12 that of everything else. Distinct values make a mixed-up index
    // visible.
    for (int k = 0; k < 12; k++)
        levels[k] = static_cast<float>(k + 1);
    levels[12] = 0.5f;

    Partials p;
    std::vector<float> frequencies = Harmonics(40);
    // A frequency that is not whole must count as unlisted, although it lies between two listed
    // harmonics.
    frequencies.push_back(2.5f);
    Fill(p, frequencies, 2.0f);
    // In replace mode a listed harmonic takes its level whatever its amplitude was, while an
    // unlisted one is still multiplied: 2 x 0.5 = 1.
    p.ApplyHarmonicSetter(true, levels);
    auto expected = [](float f) {
        // Harmonics 1 to 8 have the levels 1 to 8, so the frequency is its own expected amplitude
        // here.
        if (f == std::floor(f) && f >= 1 && f <= 8)
            return f;
        if (f == 12)
            return 9.0f;
        if (f == 16)
            return 10.0f;
        if (f == 24)
            return 11.0f;
        if (f == 32)
            return 12.0f;
        return 2.0f * 0.5f;
    };
    for (int i = 0; i < p.count; i++)
        EXPECT_EQ(p.GetNextAmplitude(i), expected(frequencies[i])) << frequencies[i];
    // The unlisted partials end at amplitude 1 each, yet they are not part of the sum. Counting
    // them would make the divisor larger than 78.
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 1.0f / 78.0f); // 1 + ... + 12

    Fill(p, Harmonics(40), 2.0f);
    // A marker value: the multiplying mode must leave the normalising factor alone, so 0.25 has to
    // be there afterwards.
    p.one_per_sum_of_amplitudes = 0.25f;
    p.ApplyHarmonicSetter(false, levels);
    EXPECT_EQ(p.GetNextAmplitude(0), 2.0f);   // harmonic 1, level 1
    // In multiplying mode the old amplitude counts: 2 x 10 = 20, where replacing would have given
    // 10.
    EXPECT_EQ(p.GetNextAmplitude(15), 20.0f); // harmonic 16, level 10
    EXPECT_EQ(p.GetNextAmplitude(39), 1.0f);  // harmonic 40, level 0.5
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 0.25f);
}

// The normalising factor is one over the sum of the replaced levels. A sum of 0 or below would
// make it infinite or negative, so 1 is expected instead.
TEST_F(PartialsProcessing, ReplaceModesFallBackToUnitGainWithoutAPositiveSum)
{
    float zeros[13] = {};
    // Only the level for unlisted harmonics is nonzero. It does not enter the sum, so the sum is 0
    // although 28 partials still sound.
    zeros[12] = 1.0f;
    Partials p;
    Fill(p, Harmonics(40));
    p.ApplyHarmonicSetter(true, zeros);
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    EXPECT_EQ(p.GetNextAmplitude(0), 0.0f);
    // Index 8 is harmonic 9, which is not listed, so it keeps 1 x 1; harmonic 1 above was replaced
    // by 0.
    EXPECT_EQ(p.GetNextAmplitude(8), 1.0f);

    Fill(p, {1, 2});
    // Harmonic 1 takes the odd level and 2 the even one, which makes the sum -2. This covers the
    // negative side of the condition, where the case above covers zero.
    p.ApplyEvenOddFilter(true, -1.0f, -1.0f, 0.0f);
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);

    Fill(p, {1, 2});
    // A null level table is accepted and must leave the amplitudes as they are, even in replace
    // mode.
    p.ApplyHarmonicSetter(true, nullptr);
    EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
}

TEST_F(PartialsProcessing, EvenOddFilterTellsWholeEvenOddAndOther)
{
    Partials p;
    // Zero counts as even, 1e9 is an even whole number although it is far beyond the exact range
    // of small fractions in float, and infinity belongs to neither group.
    const std::vector<float> frequencies = {4.0f, 3.0f, 3.5f, 0.0f, 1e9f, kInf};
    const float expected[] = {2, 3, 5, 2, 2, 5}; // even 2, odd 3, other 5
    Fill(p, frequencies, 2.0f);
    p.ApplyEvenOddFilter(false, 2, 3, 5);
    for (int i = 0; i < p.count; i++)
        EXPECT_EQ(p.GetNextAmplitude(i), 2.0f * expected[i]) << frequencies[i];

    Fill(p, frequencies, 2.0f);
    p.ApplyEvenOddFilter(true, 2, 3, 5);
    for (int i = 0; i < p.count; i++)
        EXPECT_EQ(p.GetNextAmplitude(i), expected[i]) << frequencies[i];
    // The six replaced amplitudes add up to 2 + 3 + 5 + 2 + 2 + 5 = 19. Unlike the harmonic
    // setter, the group "other" is part of this sum.
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 1.0f / 19.0f);
}

// --- Spectral envelopes ------------------------------------------------------

TEST_F(PartialsProcessing, EnvelopesReadTheirMapping)
{
    Partials p;
    Fill(p, {1, 2.5f, 7}, 2.0f);
    p.base_frequency = 10.0f;
    // The harmonic number is the position, so 2.5 reads 2.5 and gives 2 x 2.5 = 5. The base
    // frequency of 10 must have no influence.
    p.MultiplyWithEnvelope(Identity(FreqMappingHarmonic));
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(0), 2.0f);
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(1), 5.0f);
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(2), 14.0f);

    Fill(p, {1, 2.5f, 7}, 2.0f);
    p.base_frequency = 10.0f;
    // Now the position is harmonic times base: 2.5 x 10 = 25, and 2 x 25 = 50.
    p.MultiplyWithEnvelope(Identity(FreqMappingHertz));
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(0), 20.0f);
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(1), 50.0f);
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(2), 140.0f);

    Fill(p, {1, 2.5f, 7}, 2.0f);
    // A mapping value the operation does not handle must leave the amplitudes alone, not multiply
    // them by 0.
    p.MultiplyWithEnvelope(Identity(static_cast<FreqMapping>(1)));
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(2), 2.0f);

    // AddEnvelope reads the curve at the current frequency, unmapped.
    Fill(p, {1, 2.5f, 7}, 2.0f);
    p.base_frequency = 10.0f;
    // The base of 10 and the Hertz mapping are there to be ignored: the first partial reads 1001,
    // not 10010, and the value is added to the amplitude instead of multiplied.
    p.AddEnvelope(Identity(FreqMappingHertz));
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(0), 2.0f + 1001.0f);
    EXPECT_FLOAT_EQ(p.GetNextAmplitude(2), 2.0f + 1007.0f);
}

TEST_F(PartialsProcessing, OctaveFilterEnvelopeOverHarmonicsAndHertz)
{
    Partials p;
    const std::vector<float> harmonics = {1, 3, 5, 24, 2.5f, 0.5f, 0, kInf};
    // Harmonics from 1 up are divided by the largest power of two not above them, so 24 / 16 = 1.5
    // and 5 / 4 = 1.25. Values below 1 are read where they stand, and infinity keeps its
    // amplitude.
    const float positions[] = {1, 1.5f, 1.25f, 1.5f, 1.25f, 0.5f, 0, 1 /* kept */};
    Fill(p, harmonics);
    p.ApplyOctaveFilter(Identity(FreqMappingHarmonic));
    for (int i = 0; i < p.count; i++)
        EXPECT_EQ(p.GetNextAmplitude(i), positions[i]) << harmonics[i];

    // Hertz form, base 1 so the rows are Hz: folded into C4..C5, then
    // 1 + log2(v x 0.003822256) through the bit-pattern logarithm. Expected
    // values: that logarithm in python3 (struct for the bit patterns),
    //   y = bits(x); e = float((y & 0x7FFFFF) | 0x3F000000)
    //   y * 1.1920929e-7 - 124.22552 - 1.4980303 * e - 1.72588 / (0.35208872 + e)
    // each within 1.2e-4 of the true 1 + log2(v x 0.003822256). The float
    // arithmetic rounds the 125-sized terms to about 1e-5.
    struct Case {
        // The frequency in Hertz and the position at which the envelope is expected to be read.
        // For 100 Hz, two doublings give 400 Hz, and 1 + log2(400 x 0.003822256) is about 1.612.
        float hz, position;
    } const cases[] = {
        {100, 1.6124722f},                                  // -> 400
        {261.62558f, 0.9999955f},                           // C4
        {400, 1.6124722f},        {523.25116f, 0.9999955f}, // C5 folds to C4
        {1000, 1.9343141f},                                 // -> 500
        {2093.0046f, 0.9999955f},                           // C7 folds by 8 first
        {5000, 1.2562463f},                                 // -> 312.5
        {1, 1.9685743f},                                    // -> 512
        {0, 1 /* kept */},                                  // cannot be lifted into the octave
        {-5, 1 /* kept */},       {kInf, 1 /* kept */},
    };
    std::vector<float> hz;
    for (const Case& c : cases)
        hz.push_back(c.hz);
    Fill(p, hz);
    // Set after Fill and equal to 1, so the next frequencies can be written down directly in
    // Hertz.
    p.base_frequency = 1.0f;
    p.ApplyOctaveFilter(Identity(FreqMappingHertz));
    for (int i = 0; i < p.count; i++)
        EXPECT_NEAR(p.GetNextAmplitude(i), cases[i].position, 3e-5f) << cases[i].hz << " Hz";

    Fill(p, {3});
    // An unhandled mapping again changes nothing; harmonic 3 would otherwise have read 1.5.
    p.ApplyOctaveFilter(Identity(static_cast<FreqMapping>(2)));
    EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
}

// --- Filter and resonance ----------------------------------------------------

struct FilterCase {
    const char* name;
    // 0 is low-pass, 1 high-pass, 2 band-pass and 3 band-reject; other values are expected to do
    // nothing.
    int type;
    FreqMapping mapping;
    // In the units of mapping. For types 0 and 1 the width is the length of the slope on one side
    // of the cutoff; for types 2 and 3 it is the whole band, half on each side of the cutoff.
    float cutoff, width;
    CurveType kind;
    float power;
    std::vector<float> harmonics;
    // Expected gains, one per entry of harmonics, relative to the amplitude the test starts from.
    std::vector<float> factors;
};

// Sinc table entries: S(+-0.5) is entry 12288 / 4096,
// python3 -c "import math; y=4.5*0.5; print((math.sin(y)/y+0.21722892)*0.82153815)"
// S(+-1) reads entry 16384 / 0, (sin(4.5)/4.5 + 0.21722892) x 0.82153815, about 4e-9.
constexpr float kSincHalf = 0.46255821f;

// How the numbers arise for a low-pass from 10 to 12: at 10.5 the remaining part of the slope is
// (12 - 10.5) / 2 = 0.75, and power 2 makes it 0.5625. The sinc kind uses only half the slope, so
// it is already 0 at 11. The brickwall kind differs at the edges: low-pass and high-pass silence
// the cutoff itself, band-pass keeps both edges and band-reject removes both.
TEST_F(PartialsProcessing, FilterFactorsTable)
{
    const auto H = FreqMappingHarmonic;
    const auto E = CurveExponential;
    const auto C = CurveExponentialConnected;
    const auto S = CurveSinc;
    const auto B = CurveBrickwall;
    const FilterCase cases[] = {
        // low-pass, cutoff 10, transition to 12
        {"lp exp p1",
         0,
         H,
         10,
         2,
         E,
         1,
         {1, 9, 10, 10.5f, 11, 12, 13, 16},
         {1, 1, 1, 0.75f, 0.5f, 0, 0, 0}},
        {"lp exp p2", 0, H, 10, 2, E, 2, {10, 10.5f, 11, 12}, {1, 0.5625f, 0.25f, 0}},
        {"lp connected p2",
         0,
         H,
         10,
         2,
         C,
         2,
         {10, 10.5f, 11, 11.5f, 12},
         {1, 0.875f, 0.5f, 0.125f, 0}},
        {"lp sinc",
         0,
         H,
         10,
         2,
         S,
         1,
         {9, 10, 10.5f, 11, 11.5f, 12, 13},
         {1, 1, kSincHalf, 0, 0, 0, 0}},
        {"lp brickwall", 0, H, 10, 2, B, 1, {9, 9.99f, 10, 11, 12, 13}, {1, 1, 0, 0, 0, 0}},
        // high-pass, cutoff 10, transition from 8
        {"hp exp p1", 1, H, 10, 2, E, 1, {7, 8, 9, 10, 11}, {0, 0, 0.5f, 1, 1}},
        {"hp connected p2", 1, H, 10, 2, C, 2, {8.5f, 9, 9.5f}, {0.125f, 0.5f, 0.875f}},
        {"hp sinc", 1, H, 10, 2, S, 1, {8, 9, 9.5f, 10, 11}, {0, 0, kSincHalf, 1, 1}},
        {"hp brickwall", 1, H, 10, 2, B, 1, {9, 10, 10.01f}, {0, 0, 1}},
        // band-pass around 10, band 8..12
        {"bp exp p1", 2, H, 10, 4, E, 1, {7, 8, 9, 10, 11, 12, 13}, {0, 0, 0.5f, 1, 0.5f, 0, 0}},
        {"bp connected p2",
         2,
         H,
         10,
         4,
         C,
         2,
         {8.5f, 9, 9.5f, 10, 10.5f},
         {0.125f, 0.5f, 0.875f, 1, 0.875f}},
        {"bp sinc", 2, H, 10, 4, S, 1, {7, 8, 9, 10, 11, 12}, {0, 0, kSincHalf, 1, kSincHalf, 0}},
        {"bp brickwall", 2, H, 10, 4, B, 1, {7, 8, 10, 12, 13}, {0, 1, 1, 1, 0}},
        // band-reject around 10
        {"br exp p1", 3, H, 10, 4, E, 1, {7, 8, 9, 10, 11, 12, 13}, {1, 1, 0.5f, 0, 0.5f, 1, 1}},
        {"br sinc", 3, H, 10, 4, S, 1, {9, 10}, {1 - kSincHalf, 0}},
        {"br brickwall", 3, H, 10, 4, B, 1, {7, 8, 10, 12, 13}, {1, 0, 0, 0, 1}},
        // Hertz mapping: base 100 Hz (set below), cutoff 1000 Hz, 200 Hz wide
        {"lp in Hz", 0, FreqMappingHertz, 1000, 200, E, 1, {9, 10, 11, 12}, {1, 1, 0.5f, 0}},
        // width 0: the cutoff keeps the slope's limit instead of 0 / 0
        {"lp width 0 exp", 0, H, 10, 0, E, 1, {9, 10, 11}, {1, 1, 0}},
        {"lp width 0 connected", 0, H, 10, 0, C, 1, {10, 11}, {1, 0}},
        {"lp width 0 sinc", 0, H, 10, 0, S, 1, {10, 11}, {1, 0}},
        {"lp width 0 brickwall", 0, H, 10, 0, B, 1, {9, 10}, {1, 0}},
        {"hp width 0 exp", 1, H, 10, 0, E, 1, {9, 10, 11}, {0, 1, 1}},
        {"bp width 0 exp", 2, H, 10, 0, E, 1, {9, 10, 11}, {0, 1, 0}},
        {"bp width 0 sinc", 2, H, 10, 0, S, 1, {9, 10, 11}, {0, 1, 0}},
        {"br width 0 connected", 3, H, 10, 0, C, 1, {9, 10, 11}, {1, 0, 1}},
        // nothing at all
        {"type 4", 4, H, 10, 2, E, 1, {9, 11, 13}, {1, 1, 1}},
        {"type -1", -1, H, 10, 2, E, 1, {9, 11, 13}, {1, 1, 1}},
        {"mapping 1", 0, static_cast<FreqMapping>(1), 10, 2, E, 1, {9, 11, 13}, {1, 1, 1}},
        {"kind 6", 0, H, 10, 2, CurveExponentialDown, 1, {9, 11, 13}, {1, 1, 1}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Partials p;
        Fill(p, c.harmonics, 2.0f);
        // Applied to every row, but only the Hertz one may react to it: harmonic 11 is 1100 Hz,
        // halfway down the slope from 1000 to 1200, hence 0.5. A harmonic row that used the base
        // would miss its cutoff by a factor of 100.
        p.base_frequency = 100.0f;
        p.ApplyFilter(c.type, c.mapping, c.cutoff, c.width, c.kind, c.power);
        for (int i = 0; i < p.count; i++) {
            // Catches the 0 / 0 a zero width could produce. Being an assertion, it ends the whole
            // test at the first such value, so the remaining rows are not run.
            ASSERT_TRUE(std::isfinite(p.GetNextAmplitude(i))) << c.harmonics[i];
            // The amplitude starts at 2, so an operation that stored its gain instead of
            // multiplying by it would fail.
            EXPECT_NEAR(p.GetNextAmplitude(i), 2.0f * c.factors[i], 2e-6f) << c.harmonics[i];
        }
    }
}

TEST_F(PartialsProcessing, FilterSpecimenLowPassOverSixteenHarmonics)
{
    Partials p;
    Fill(p, Harmonics(16));
    p.ApplyFilter(0, FreqMappingHarmonic, 10, 2, CurveExponential, 1);
    for (int k = 1; k <= 16; k++) {
        // Only harmonic 11 lies inside the slope from 10 to 12. All three gains are exact in
        // float, which is why equality is used here instead of a tolerance.
        const float expected = k <= 10 ? 1.0f : k == 11 ? 0.5f : 0.0f;
        EXPECT_EQ(p.GetNextAmplitude(k - 1), expected) << "harmonic " << k;
    }
}

struct ResonanceCase {
    const char* name;
    // The gain applies at the centre, and the width is the whole band: centre 10 and width 4 reach
    // from 8 to 12.
    float centre, gainDb, width;
    CurveType kind;
    float power;
    std::vector<float> harmonics;
    std::vector<float> factors;
};

// The factor is 1 + peak x shape, where peak is the linear gain minus 1. At 20 dB the peak is 9,
// and harmonic 9 with shape 0.5 gets 1 + 9 x 0.5 = 5.5. A full cut has peak -1, so the same place
// gets 0.5 and the centre 0. In contrast to the filter, the sinc shape here spans the full
// half-width: harmonic 9 is at half its range.
TEST_F(PartialsProcessing, ResonanceFactorsTable)
{
    // 6.0206 dB is a factor of 2 (peak + 1); 20 dB of 10; -20 dB of 0.1.
    const ResonanceCase cases[] = {
        {"exp doubles the centre",
         10,
         6.0206f,
         4,
         CurveExponential,
         1,
         {7, 8, 9, 10, 11, 12, 13},
         {1, 1, 1.5f, 2, 1.5f, 1, 1}},
        {"connected p2",
         10,
         20,
         4,
         CurveExponentialConnected,
         2,
         {8, 9, 9.5f, 10},
         {1, 5.5f, 1 + 9 * 0.875f, 10}},
        {"sinc",
         10,
         6.0206f,
         4,
         CurveSinc,
         1,
         {8, 9, 10, 11, 12},
         {1, 1 + kSincHalf, 2, 1 + kSincHalf, 1}},
        {"brickwall lifts the whole band",
         10,
         6.0206f,
         4,
         CurveBrickwall,
         1,
         {7, 8, 10, 12, 13},
         {1, 2, 2, 2, 1}},
        {"cut by 20 dB", 10, -20, 4, CurveBrickwall, 1, {8, 10, 13}, {0.1f, 0.1f, 1}},
        {"-100 dB mutes", 10, -100, 4, CurveBrickwall, 1, {8, 10, 13}, {0, 0, 1}},
        {"below -100 dB mutes", 10, -400, 4, CurveExponential, 1, {9, 10}, {0.5f, 0}},
        {"0 dB changes nothing", 10, 0, 4, CurveBrickwall, 1, {10}, {1}},
        {"width 0 changes nothing", 10, 12, 0, CurveExponential, 1, {10}, {1}},
        {"kind 5 changes nothing", 10, 12, 4, CurveBrickwallDown, 1, {10}, {1}},
    };
    for (const ResonanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Partials p;
        Fill(p, c.harmonics, 2.0f);
        p.ApplyResonance(FreqMappingHarmonic, c.centre, c.gainDb, c.width, c.kind, c.power);
        for (int i = 0; i < p.count; i++)
            EXPECT_NEAR(p.GetNextAmplitude(i), 2.0f * c.factors[i], 2e-4f) << c.harmonics[i];
    }

    Partials p; // Hertz: base 100, centre 1000 Hz, 400 Hz wide
    Fill(p, {8, 9, 10, 11});
    p.base_frequency = 100.0f;
    // The same curve expressed in Hertz: 800 Hz is the edge of the band and keeps gain 1, and 900
    // Hz is halfway to the centre and gets 1 + 1 x 0.5 = 1.5.
    p.ApplyResonance(FreqMappingHertz, 1000, 6.0206f, 400, CurveExponential, 1);
    EXPECT_NEAR(p.GetNextAmplitude(0), 1.0f, 1e-6f);
    EXPECT_NEAR(p.GetNextAmplitude(1), 1.5f, 1e-4f);
    EXPECT_NEAR(p.GetNextAmplitude(2), 2.0f, 1e-4f);
    Fill(p, {10});
    // The centre lies exactly on the partial, so the peak would double it if the unhandled mapping
    // were treated as harmonics.
    p.ApplyResonance(static_cast<FreqMapping>(1), 10, 6.0206f, 4, CurveExponential, 1);
    EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
}

// --- LFO modulation ----------------------------------------------------------

// Phase step 0.1 per call: rate 100 Hz, one_per_rate 0.001, 1 sample.
void PrepareLFO(Partials& p, int slot, float startPhase)
{
    // The phase step is rate x one_per_rate x samples, so 100 x 0.001 x 1 = 0.1 of a period.
    p.one_per_rate = 0.001f;
    // Writes the starting phase into the slot the LFO operation will use. It must come after Fill,
    // because the slots belong to the partials that Fill creates.
    p.InitializeExtraDataAs(slot, startPhase);
}

TEST_F(PartialsProcessing, TremoloReadsEveryShapeAtTheAdvancedPhase)
{
    // LFO values at phases 0.1 and 0.6. Table shapes read entry int(p x 16384)
    // (1638, 9830); python3, with x = 2 pi i / 16384 and g = 0.33 as a float:
    // sin(x); g(sin x + sin 3x + sin 6x); g(sin x + sin 2x + sin 4x);
    // sin(x)|sin(x)|; sin(x)^3; sign(sin x) sqrt|float(sin x)|.
    struct Case {
        // The last row of the table is a number that is no shape; it has to read as 0, which
        // leaves the tremolo and the vibrato without effect.
        LFOShape shape;
        float at01, at06;
    } const cases[] = {
        {kLFOSine, 0.58766115f, -0.58766115f},
        {kLFOSquare, 1, -1},
        {kLFOSawUp, -0.8f, 0.2f},
        {kLFOSawDown, 0.8f, -0.2f},
        {kLFOTriangle, 0.2f, -0.2f},
        {kLFORandomSine1, 0.31410041f, -0.70154709f},
        {kLFORandomSine2, 0.70187849f, 0.31402209f},
        {kLFOSineSquared, 0.34534562f, -0.34534562f},
        {kLFOSineCube, 0.20294620f, -0.20294620f},
        {kLFOSquareRootSine, 0.76659060f, -0.76659060f},
        {static_cast<LFOShape>(42), 0, 0},
    };
    // A depth of 0.5 maps an LFO value v to the factor 1 + 0.5 v, so the square shape gives 1.5 at
    // phase 0.1 and 0.5 at phase 0.6.
    const FreqEnvelope depth = Constant(0.5f);
    const FreqEnvelope rate = Constant(100.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        Partials p;
        Fill(p, {1, 2});
        PrepareLFO(p, 3, 0.0f);
        p.ApplyTremolo(depth, rate, 3, 1.0f, c.shape);
        // The phase is moved on first, stored back in the slot, and only then used to read the
        // shape. Reading at the old phase 0 would give 0 for the sine.
        EXPECT_NEAR(p.partial_records[0].extra_data[3], 0.1f, 1e-6f);
        EXPECT_NEAR(p.GetNextAmplitude(0), 1.0f + 0.5f * c.at01, 1e-5f);
        EXPECT_NEAR(p.GetNextAmplitude(1), 1.0f + 0.5f * c.at01, 1e-5f);

        Fill(p, {1});
        // Starting at 0.5, one step leads to 0.6, in the second half of the period, where the odd
        // shapes have changed sign.
        PrepareLFO(p, 3, 0.5f);
        p.ApplyVibrato(depth, rate, 3, 1.0f, c.shape);
        EXPECT_NEAR(p.GetNextFrequency(0), 1.0f + 0.5f * c.at06, 1e-5f);
        // The vibrato acts on the frequency alone.
        EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
    }
}

TEST_F(PartialsProcessing, TriangleSwingsBetweenMinusAndPlusHalf)
{
    Partials p;
    Fill(p, {1});
    PrepareLFO(p, 0, 0.0f);
    const FreqEnvelope depth = Constant(1.0f);
    // 15.625 x 0.001 is exactly the intended 1 / 64, so 64 calls visit every sixty-fourth of the
    // period, including the peaks at 0.25 and 0.75.
    const FreqEnvelope rate = Constant(1000.0f / 64.0f); // 1/64 of a period per call
    // Start values outside any possible reading, so the first pass replaces both.
    float lowest = 10, highest = -10;
    for (int k = 0; k < 64; k++) {
        // The tremolo multiplies the amplitude that is there, so it is put back to 1 each time;
        // otherwise the factors of successive calls would pile up.
        p.SetNextAmplitude(0, 1.0f);
        p.ApplyTremolo(depth, rate, 0, 1.0f, kLFOTriangle);
        lowest = std::min(lowest, p.GetNextAmplitude(0) - 1.0f);
        highest = std::max(highest, p.GetNextAmplitude(0) - 1.0f);
    }
    // Half the swing of the other shapes: the triangle reaches only 0.5 on either side, even at
    // full depth.
    EXPECT_NEAR(lowest, -0.5f, 1e-5f);
    EXPECT_NEAR(highest, 0.5f, 1e-5f);
}

TEST_F(PartialsProcessing, LFOPhasesStayInOnePeriod)
{
    // A negative rate runs the phase backwards inside the period; a
    // truncated fraction would go below 0 and read before the tables.
    Partials p;
    Fill(p, {1});
    PrepareLFO(p, 0, 0.0f);
    const FreqEnvelope depth = Constant(0.5f);
    p.ApplyTremolo(depth, Constant(-250.0f), 0, 1.0f, kLFOSquare);
    // 0 - 250 x 0.001 = -0.25, which wraps to 0.75. The square is -1 there, and 1 - 0.5 gives the
    // amplitude 0.5 expected below.
    EXPECT_NEAR(p.partial_records[0].extra_data[0], 0.75f, 1e-6f);
    EXPECT_EQ(p.GetNextAmplitude(0), 0.5f);

    for (float rateHz : {-1e7f, 1e9f, kInf, kNaN}) {
        Fill(p, {1});
        PrepareLFO(p, 0, 0.3f);
        // With 100 samples, 1e9 Hz amounts to 1e8 periods in one step, far more than a single
        // subtraction could bring back. Infinity and NaN have no fraction at all and still must
        // leave a usable phase.
        p.ApplyTremolo(depth, Constant(rateHz), 0, 100.0f, kLFOSine);
        const float phase = p.partial_records[0].extra_data[0];
        EXPECT_GE(phase, 0.0f) << rateHz;
        // One itself is excluded: a table shape reads entry int(p x 16384), and phase 1 would give
        // 16384, one past the last entry of the period.
        EXPECT_LT(phase, 1.0f) << rateHz;
        EXPECT_TRUE(std::isfinite(p.GetNextAmplitude(0))) << rateHz;
    }
}

TEST_F(PartialsProcessing, LFOModulationWithoutUsableInputsChangesNothing)
{
    Partials p;
    Fill(p, {1, 2});
    PrepareLFO(p, 0, 0.25f);
    const auto other = static_cast<FreqMapping>(1);
    // Another mapping gives rate and depth 0: no step, no depth.
    p.ApplyTremolo(Constant(0.5f, other), Constant(100.0f, other), 0, 1.0f, kLFOSquare);
    p.ApplyVibrato(Constant(0.5f, other), Constant(100.0f, other), 0, 1.0f, kLFOSquare);
    // The stored phase shows that no step was taken, which the unchanged amplitude alone would not
    // prove.
    EXPECT_EQ(p.partial_records[0].extra_data[0], 0.25f);
    EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
    EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
    // An unreserved slot (-1) or one past the records.
    for (int slot : {-1, 16}) {
        p.ApplyTremolo(Constant(0.5f), Constant(100.0f), slot, 1.0f, kLFOSquare);
        p.ApplyVibrato(Constant(0.5f), Constant(100.0f), slot, 1.0f, kLFOSquare);
        // Had the tremolo run, the phase 0.25 + 0.1 would lie in the positive half of the square
        // and the amplitude would be 1.5.
        EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
        EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
    }
}

TEST_F(PartialsProcessing, TremoloRatesAndDepthsFollowTheEnvelopes)
{
    // Depth over harmonics: 0.1 x harmonic; rate in Hz: at base 50 Hz,
    // 2 harmonics are 100 Hz, so the rate envelope y = x gives a phase step
    // of 0.1 at one_per_rate 0.001.
    FreqEnvelope depth;
    // A line from 0 at harmonic 0 to 1 at harmonic 10, so harmonic 2 gets depth 0.2 and harmonic 4
    // gets 0.4.
    depth.curve.AddPoint(0, 0, 1, CurveExponential, false);
    depth.curve.AddPoint(10, 1, 1, CurveExponential, false);
    depth.SetFreqMapping(FreqMappingHarmonic);
    Partials p;
    Fill(p, {2, 4});
    p.base_frequency = 50.0f;
    PrepareLFO(p, 0, 0.2f);
    // The two envelopes have different mappings and each is to be read in its own. Partial 1 sits
    // at 4 x 50 = 200 Hz, so its rate is 200 and its phase goes from 0.2 to 0.4, twice the step of
    // partial 0.
    p.ApplyTremolo(depth, Identity(FreqMappingHertz), 0, 1.0f, kLFOSawUp);
    // partial 0: phase 0.3 -> saw -0.4, depth 0.2; partial 1: phase 0.4 ->
    // -0.2, depth 0.4
    EXPECT_NEAR(p.GetNextAmplitude(0), 1.0f - 0.2f * 0.4f, 1e-6f);
    EXPECT_NEAR(p.GetNextAmplitude(1), 1.0f - 0.4f * 0.2f, 1e-6f);
}

TEST_F(PartialsProcessing, IrregulatorJittersFrequencyAndShimmersAmplitude)
{
    // The tables hold one value per partial. A partial beyond the end of a table uses the last
    // entry, so the tables with one entry serve all three partials.
    TArray<float> jitterDepth, jitterRate, shimmerDepth, shimmerRate;
    jitterDepth.AddItem(10.0f);   // Hz: 0.1 harmonics at base 100
    jitterRate.AddItem(250.0f);   // phase step 0.25 at one_per_rate 0.001
    shimmerDepth.AddItem(50.0f);  // percent
    shimmerDepth.AddItem(20.0f);  // partials 1 and beyond
    shimmerRate.AddItem(-250.0f); // runs the phase backwards

    Partials p;
    Fill(p, {1, 2, 3});
    p.base_frequency = 100.0f;
    p.one_per_rate = 0.001f;
    // Slots 0 and 1 hold the jitter and the shimmer phase. They are set to 0 so that the phases
    // checked below are a single step.
    p.ClearExtraData(0);
    p.ClearExtraData(1);
    // The arguments after the tables are the jitter slot, the shimmer slot, the number of samples
    // and the shape, which both modulations share.
    p.ApplyIrregulator(jitterDepth, jitterRate, shimmerDepth, shimmerRate, 0, 1, 1, kLFOSquare);
    // jitter phase 0.25: square +1; shimmer phase 0.75: square -1
    for (int i = 0; i < 3; i++) {
        // 10 Hz at base 100 is 0.1 harmonics, added to every partial alike; the jitter does not
        // scale with the harmonic number.
        EXPECT_NEAR(p.GetNextFrequency(i), static_cast<float>(i + 1) + 0.1f, 1e-6f) << i;
        EXPECT_NEAR(p.partial_records[i].extra_data[0], 0.25f, 1e-6f);
        EXPECT_NEAR(p.partial_records[i].extra_data[1], 0.75f, 1e-6f);
    }
    // 50 percent at square -1 gives 1 - 0.5 = 0.5, and the 20 percent of the second entry gives
    // 0.8 for both remaining partials.
    EXPECT_NEAR(p.GetNextAmplitude(0), 0.5f, 1e-6f);
    EXPECT_NEAR(p.GetNextAmplitude(1), 0.8f, 1e-6f);
    EXPECT_NEAR(p.GetNextAmplitude(2), 0.8f, 1e-6f);

    // A negative jitter rate does not move the phase; a jitter below 0 Hz
    // stops at 0.
    jitterRate[0] = -250.0f;
    // -500 Hz is -5 harmonics, and the unmoved phase 0 reads square +1. Harmonic 1 would go to -4
    // and is held at 0, while harmonic 7 moves to 2.
    jitterDepth[0] = -500.0f;
    Fill(p, {1, 7});
    p.base_frequency = 100.0f;
    p.one_per_rate = 0.001f;
    p.ClearExtraData(0);
    p.ApplyIrregulator(jitterDepth, jitterRate, shimmerDepth, shimmerRate, 0, 1, 1, kLFOSquare);
    EXPECT_EQ(p.partial_records[0].extra_data[0], 0.0f);
    EXPECT_EQ(p.GetNextFrequency(0), 0.0f);
    EXPECT_NEAR(p.GetNextFrequency(1), 2.0f, 1e-6f);
}

TEST_F(PartialsProcessing, IrregulatorWithoutUsableInputs)
{
    TArray<float> empty, one;
    one.AddItem(100.0f);
    Partials p;
    // Empty tables read 0: no step, no depth.
    Fill(p, {1, 2});
    // An empty table has no last entry to fall back on, so it must read as 0 and not index before
    // its start.
    p.ApplyIrregulator(empty, empty, empty, empty, 0, 1, 100, kLFOSquare);
    EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
    EXPECT_EQ(p.GetNextAmplitude(1), 1.0f);
    // Without a base frequency the jitter (Hz) has no harmonic size; the
    // shimmer still applies.
    Fill(p, {1, 2});
    p.base_frequency = 0.0f;
    // The jitter depth of 100 Hz would have to be divided by the base of 0, so the jitter is left
    // out while the shimmer goes on.
    p.ApplyIrregulator(one, empty, one, empty, 0, 1, 1, kLFOSquare);
    EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
    EXPECT_EQ(p.GetNextAmplitude(1), 2.0f); // 1 + 100 % x square(0)
    // Unreserved slots.
    Fill(p, {1, 2});
    // One unusable slot stops both modulations: here the shimmer slot is a valid one, and still
    // the amplitude must stay 1.
    p.ApplyIrregulator(one, one, one, one, -1, 1, 1, kLFOSquare);
    p.ApplyIrregulator(one, one, one, one, 0, 16, 1, kLFOSquare);
    EXPECT_EQ(p.GetNextFrequency(1), 2.0f);
    EXPECT_EQ(p.GetNextAmplitude(1), 1.0f);
}

TEST_F(PartialsProcessing, LFOLoopsReadEveryShapeAsLFOGetValueDoes)
{
    // The loops resolve the shape once and wrap the phases inline; over many
    // slices, phases of both signs of rate and tables shorter than the set,
    // every value must equal what LFO::WrapPhase and LFO::GetValue give.
    constexpr int kPartials = 37; // a last block partly filled
    // Phases are carried from slice to slice, so any difference in how they are wrapped adds up
    // and shows in the later slices.
    constexpr int kSlices = 40;
    TArray<float> jitterDepth, jitterRate, shimmerDepth, shimmerRate;
    for (int i = 0; i < 20; i++) {
        // The tables have 20 entries for 37 partials, so the partials from index 20 on use the
        // last entry.
        jitterDepth.AddItem(0.5f + 0.37f * static_cast<float>(i));
        // Runs from -2 to 5.8. The negative rates exercise the rule that jitter phases never run
        // backwards, while the shimmer rates below, from -4 to 4.4, may move either way.
        jitterRate.AddItem(static_cast<float>(i % 7) * 1.3f - 2.0f);
        shimmerDepth.AddItem(3.0f + static_cast<float>(i));
        shimmerRate.AddItem(static_cast<float>(i % 5) * 2.1f - 4.0f);
    }
    // The reference form of the table lookup. It needs a table with at least one entry, because an
    // empty one would give index -1.
    const auto at = [](TArray<float> const& table, int i) {
        return table[std::min(i, table.CountItems() - 1)];
    };
    const FreqEnvelope depth = Constant(0.3f);
    const FreqEnvelope rate = Constant(5.3f);
    // The bound is inclusive so that the first number past the valid shapes is tested too.
    for (int number = 0; number <= LFO::kShapeCount; number++) {
        const auto shape = static_cast<LFOShape>(number); // 10: not a shape
        SCOPED_TRACE(number);
        Partials p;
        Fill(p, Harmonics(kPartials));
        p.base_frequency = 110.0f;
        p.one_per_rate = 1.0f / 44100.0f;
        p.ClearExtraData(0);
        p.ClearExtraData(1);
        p.ClearExtraData(2);
        // The reference keeps its own phases outside the set. They begin at 0, matching the slots
        // cleared above, and are never copied from the set, so a drift cannot hide.
        std::vector<float> jitter(kPartials, 0.0f), shimmer(kPartials, 0.0f);
        std::vector<float> tremolo(kPartials, 0.0f);
        const float length = 128.0f;
        for (int slice = 0; slice < kSlices; slice++) {
            for (int i = 0; i < kPartials; i++) {
                // The operations change the rows in place, so both are restored for each slice;
                // only the phases may carry over.
                p.SetNextFrequency(i, static_cast<float>(i + 1));
                p.SetNextAmplitude(i, 1.0f);
            }
            p.ApplyIrregulator(jitterDepth, jitterRate, shimmerDepth, shimmerRate, 0, 1,
                               static_cast<int>(length), shape);
            p.ApplyTremolo(depth, rate, 2, length, shape);
            for (int i = 0; i < kPartials; i++) {
                const float f = static_cast<float>(i + 1);
                // The shimmer step may be negative, so the wrapped phase can run backwards, unlike
                // the jitter step below, which is held at 0 or above.
                shimmer[size_t(i)] = LFO::WrapPhase(shimmer[size_t(i)] +
                                                    at(shimmerRate, i) * p.one_per_rate * length);
                jitter[size_t(i)] =
                    LFO::WrapPhase(jitter[size_t(i)] +
                                   std::max(0.0f, at(jitterRate, i) * p.one_per_rate * length));
                const float jittered =
                    f + LFO::GetValue(shape, jitter[size_t(i)]) * at(jitterDepth, i) / 110.0f;
                // The grouping of the factors is part of the test. The amplitudes are compared
                // exactly further down, and float products round differently when regrouped.
                const float shimmered =
                    1.0f + 0.01f * at(shimmerDepth, i) * LFO::GetValue(shape, shimmer[size_t(i)]);
                // The rate is read at the jittered frequency because the irregulator has already
                // moved the partial when the tremolo runs.
                tremolo[size_t(i)] = LFO::WrapPhase(
                    tremolo[size_t(i)] + rate.GetValue(jittered) * p.one_per_rate * length);
                const float trembled =
                    shimmered * (1.0f + 0.3f * LFO::GetValue(shape, tremolo[size_t(i)]));
                // The jitter is scaled by the base's inverse, formed once per
                // set: within a rounding of the quotient.
                ASSERT_NEAR(p.GetNextFrequency(i), std::max(0.0f, jittered),
                            2e-7f * std::max(1.0f, jittered))
                    << slice << " " << i;
                // The assertions end the test at the first difference; once one phase is off, all
                // later slices would be off too.
                ASSERT_EQ(p.GetNextAmplitude(i), trembled) << slice << " " << i;
                ASSERT_EQ(p.partial_records[i].extra_data[2], tremolo[size_t(i)])
                    << slice << " " << i;
            }
        }
    }
}

// --- Decay, PWM, compressor --------------------------------------------------

TEST_F(PartialsProcessing, DecayAdvancesAndAppliesTheStoredLevels)
{
    Partials p;
    Fill(p, {1, 2}, 2.0f);
    // Slot 4 holds the running level of each partial and slot 5 the factor it is multiplied by per
    // sample.
    p.InitializeExtraDataAs(4, 1.0f);
    p.partial_records[0].extra_data[5] = 0.5f;
    p.partial_records[1].extra_data[5] = 0.9f;
    EXPECT_FALSE(p.ApplyDecay(4, 5, 3));
    // 0.9f x 0.9f x 0.9f by repeated float multiplication
    const float cube = 0.9f * 0.9f * 0.9f;
    // Three samples give 0.5 x 0.5 x 0.5 = 0.125, which is stored as the new level; the amplitude
    // of 2 is multiplied by it and becomes 0.25.
    EXPECT_EQ(p.partial_records[0].extra_data[4], 0.125f);
    EXPECT_EQ(p.partial_records[1].extra_data[4], cube);
    EXPECT_EQ(p.GetNextAmplitude(0), 0.25f);
    EXPECT_EQ(p.GetNextAmplitude(1), 2.0f * cube);

    // samples 0: the stored levels apply again, unchanged.
    EXPECT_FALSE(p.ApplyDecay(4, 5, 0));
    EXPECT_EQ(p.partial_records[0].extra_data[4], 0.125f);
    // The level is applied to whatever amplitude is there, so a second call on the same rows
    // multiplies by 0.125 once more.
    EXPECT_EQ(p.GetNextAmplitude(0), 0.25f * 0.125f);
    // A negative number of samples counts as none; it must not let the levels grow back.
    EXPECT_FALSE(p.ApplyDecay(4, 5, -7));
    EXPECT_EQ(p.partial_records[1].extra_data[4], cube);
}

TEST_F(PartialsProcessing, DecayReportsWhenEverythingHasDecayed)
{
    Partials p;
    Fill(p, Harmonics(11)); // more than one block
    p.InitializeExtraDataAs(0, 1.0f);
    p.InitializeExtraDataAs(1, 0.01f);
    // The last partial, alone with the slow factor, lies past the first eight. After three samples
    // it is at 1e-3 and the others at 1e-6, so the first call returns false only if the later
    // partials are looked at too.
    p.partial_records[10].extra_data[1] = 0.1f;
    EXPECT_FALSE(p.ApplyDecay(0, 1, 3)); // 1e-3 still sounds
    EXPECT_TRUE(p.ApplyDecay(0, 1, 3));  // 1e-6 and below
    // Two calls of three samples must equal six multiplications one after another, to the last
    // bit.
    EXPECT_EQ(p.partial_records[0].extra_data[0], 0.01f * 0.01f * 0.01f * 0.01f * 0.01f * 0.01f);

    p.Reset();
    // An empty set counts as fully decayed.
    EXPECT_TRUE(p.ApplyDecay(0, 1, 3)); // nothing left to sound

    Fill(p, {1});
    // With a slot out of range the decay does nothing and returns false, so an unusable slot is
    // never taken for a sound that has ended.
    EXPECT_FALSE(p.ApplyDecay(-1, 1, 3));
    EXPECT_FALSE(p.ApplyDecay(0, 16, 3));
    EXPECT_EQ(p.GetNextAmplitude(0), 1.0f);
}

TEST_F(PartialsProcessing, PWMDutyTable)
{
    // |sin(pi duty f)| from the table: entry int(f x duty x 8192) mod 16384.
    // Entry 4096 is 1, 2048 is sin(pi / 4), 8192 is float(sin(pi)), about -8.7e-8.
    struct Case {
        float duty;
        // Selects the gain on top of the sine: 0 leaves it, 1 multiplies by sqrt(2) and 2 by 2.
        // Any other type leaves the amplitude unchanged.
        int type;
        float f, factor;
    } const cases[] = {
        {0.5f, 0, 1, 1},
        {0.5f, 0, 2, 0},
        {0.5f, 0, 3, 1}, // 12288: sin is -1
        {0.5f, 0, 0.5f, 0.70710677f},
        {0.5f, 0, 5, 1},           // 20480 mod 16384 = 4096
        {0.25f, 1, 2, 1.4142135f}, // x sqrt(2)
        {0.25f, 2, 2, 2},          // x 2
        {-0.5f, 0, 1, 1},          // -4096 reads as 4096
        {1.0f, 0, 1e6f, 0},        // 8.192e9: beyond int, a multiple of 16384
        {0.5f, 3, 1, 1 /* unchanged */},
        {0.5f, -1, 1, 1 /* unchanged */},
    };
    for (const Case& c : cases) {
        Partials p;
        Fill(p, {c.f});
        p.ApplyPWMDuty(c.duty, c.type);
        // The tolerance absorbs the table entry at half a period, which is about 1e-7 away from
        // zero.
        EXPECT_NEAR(p.GetNextAmplitude(0), c.factor, 1e-6f)
            << "duty " << c.duty << " type " << c.type << " f " << c.f;
    }
}

TEST_F(PartialsProcessing, CompressorTable)
{
    struct Case {
        // A positive amount pulls each amplitude towards the mean: with mean 3 and amount 0.5, 1
        // becomes 1 + 0.5 x 2 = 2 and 6 becomes 4.5. A negative one pushes them apart and then
        // rescales, so that the sum is 12 again.
        float amount;
        std::vector<float> before, after;
    } const cases[] = {
        // sum 12, mean 3
        {1.0f, {1, 2, 3, 6}, {3, 3, 3, 3}},
        {0.5f, {1, 2, 3, 6}, {2, 2.5f, 3, 4.5f}},
        {0.0f, {1, 2, 3, 6}, {1, 2, 3, 6}},
        // below the mean x 0.5, at or above x 1.5: 0.5 1 4.5 9 (15), then x 12/15
        {-0.5f, {1, 2, 3, 6}, {0.4f, 0.8f, 3.6f, 7.2f}},
        // below the mean goes negative and stops at 0: 0 0 9 18, then x 12/27
        {-2.0f, {1, 2, 3, 6}, {0, 0, 4, 8}},
        // magnitudes: sum 4, mean 2; -2 is pulled up to 2
        {1.0f, {-2, 2}, {2, 2}},
        {0.5f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Partials p;
        Fill(p, std::vector<float>(c.before.size(), 1.0f));
        // Fill gives all partials one amplitude, so the individual values are written afterwards.
        for (int i = 0; i < p.count; i++)
            p.SetNextAmplitude(i, c.before[i]);
        p.CompressPartials(c.amount);
        for (int i = 0; i < p.count; i++)
            EXPECT_NEAR(p.GetNextAmplitude(i), c.after[i], 1e-5f)
                << "amount " << c.amount << " partial " << i;
    }
}

// --- Every operation: empty sets, tail lanes, allocation ---------------------

struct Operation {
    // Also compared as text in HandlesAnEmptySet, so renaming the two operations excepted there
    // needs a change in both places.
    const char* name;
    std::function<void(Partials&)> apply;
};

// Runs every modifier operation through the same three checks: unused lanes, an empty set and
// allocation. SetUp prepares the envelopes and tables, Operations lists the calls, and Voice
// builds a set on which each of them has something to do.
class EveryOperation : public PartialsProcessing
{
protected:
    void SetUp() override
    {
        fDepth = Constant(0.3f);
        fRate = Constant(5.0f);
        fRateHz = Identity(FreqMappingHertz);
        fCurve = Identity(FreqMappingHarmonic);
        for (int i = 0; i < 3; i++) {
            // 0.5, 1 and 1.5: three entries for five partials, so the last two partials use the
            // end of the table.
            fTable.AddItem(0.5f * static_cast<float>(i + 1));
        }
        for (int k = 0; k < 13; k++)
            fLevels[k] = 0.1f * static_cast<float>(k + 1);
    }

    // A new operation is covered by all three checks once it is added to this list. Several
    // entries capture this and read the fixture's members when they run, so the list must not
    // outlive the test object.
    std::vector<Operation> Operations()
    {
        return {
            {"MultiplyWithValue", [](Partials& p) { p.MultiplyWithValue(0.7f); }},
            {"MultiplyWithValue 0", [](Partials& p) { p.MultiplyWithValue(0.0f); }},
            {"ApplyTremoloCC", [](Partials& p) { p.ApplyTremoloCC(0.7f); }},
            {"ZeroAllAmplitudes", [](Partials& p) { p.ZeroAllAmplitudes(); }},
            {"ApplyPitchBend", [](Partials& p) { p.ApplyPitchBend(1.01f); }},
            {"ApplyPitchBendOnThis", [](Partials& p) { p.ApplyPitchBendOnThis(1.01f); }},
            {"ApplyInharmonicity", [](Partials& p) { p.ApplyInharmonicity(1e-4f); }},
            {"OffsetPhases", [](Partials& p) { p.OffsetPhases(123.0f); }},
            {"MultiplyWithEnvelope", [this](Partials& p) { p.MultiplyWithEnvelope(fCurve); }},
            {"AddEnvelope", [this](Partials& p) { p.AddEnvelope(fCurve); }},
            {"ApplyOctaveFilter", [this](Partials& p) { p.ApplyOctaveFilter(fCurve); }},
            {"ApplyOctaveFilter Hz", [this](Partials& p) { p.ApplyOctaveFilter(fRateHz); }},
            {"ApplyOctaveFilterCC", [](Partials& p) { p.ApplyOctaveFilterCC(1, 2, 3, 4, 5); }},
            {"ApplyHarmonicSetter", [this](Partials& p) { p.ApplyHarmonicSetter(true, fLevels); }},
            {"ApplyEvenOddFilter", [](Partials& p) { p.ApplyEvenOddFilter(true, 1, 2, 3); }},
            {"ApplyFilter",
             [](Partials& p) { p.ApplyFilter(2, FreqMappingHarmonic, 20, 10, CurveSinc, 1); }},
            {"ApplyResonance",
             [](Partials& p) {
                 // 1320 Hz is harmonic 3 at the voice's 440 Hz, and the band from 320 to 2320 Hz
                 // covers all five partials.
                 p.ApplyResonance(FreqMappingHertz, 1320, 6, 2000, CurveExponentialConnected, 2);
             }},
            {"ApplyTremolo",
             [this](Partials& p) { p.ApplyTremolo(fDepth, fRate, 2, 100.0f, kLFORandomSine1); }},
            {"ApplyVibrato",
             [this](Partials& p) { p.ApplyVibrato(fDepth, fRateHz, 2, 100.0f, kLFOSine); }},
            {"ApplyIrregulator",
             [this](Partials& p) {
                 // Slots 3 and 4 are used here, 2 by tremolo and vibrato, 5 and 6 by the decay.
                 // Keeping them apart matters where all operations run on one set, since a phase
                 // written over a decay level would change what the decay does.
                 p.ApplyIrregulator(fTable, fTable, fTable, fTable, 3, 4, 100, kLFOTriangle);
             }},
            {"ApplyDecay", [](Partials& p) { (void)p.ApplyDecay(5, 6, 100); }},
            {"ApplyRingModulation", [](Partials& p) { p.ApplyRingModulation(-30.0f); }},
            {"ApplyRingModulationPartials",
             [](Partials& p) { p.ApplyRingModulationPartials(0.5f); }},
            {"ApplyPWMDuty", [](Partials& p) { p.ApplyPWMDuty(0.3f, 1); }},
            {"Harmonize", [](Partials& p) { p.Harmonize(0.5f, 2); }},
            {"CompressPartials", [](Partials& p) { p.CompressPartials(-0.5f); }},
        };
    }

    // Five live partials at 440 Hz in one block of eight; the decay factors
    // and levels are set so the decay has work to do.
    static void Voice(Partials& p)
    {
        Fill(p, {1, 2, 3.5f, 4, 5});
        p.base_frequency = 440.0f;
        p.ConvertPhasesFromEditing();
        // Slots 5 and 6 match the ApplyDecay entry of the list: level 1 and factor 0.999, which
        // leaves about 0.905 after its 100 samples. Both must be written after Fill has created
        // the partials.
        p.InitializeExtraDataAs(5, 1.0f);
        p.InitializeExtraDataAs(6, 0.999f);
    }

    // fRateHz is the identity curve in Hertz, so as a vibrato rate it makes a partial at 440 Hz
    // move at 440 Hz.
    FreqEnvelope fDepth, fRate, fRateHz, fCurve;
    TArray<float> fTable;
    float fLevels[13];
};

// Unused lanes hold zeros, and an operation that works on whole blocks has to keep them so. Ring
// modulation by -30 Hz, for example, would turn an unguarded 0 into 30 / 440, about 0.068, once
// folded.
TEST_F(EveryOperation, LeavesTheLanesPastTheCountZero)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        Partials p;
        // A fresh voice per operation, so a stray value is blamed on the operation that wrote it.
        Voice(p);
        op.apply(p);
        // All rows are checked, not only the one the operation is meant to change; with five
        // partials the lanes 5 to 7 have to be zero.
        for (int row = 0; row < Partials::kRows; row++)
            for (int i = p.count; i < Partials::kLanes; i++)
                EXPECT_EQ(p.simd.Data()[Partials::StoreIndex(row, i)], 0.0f)
                    << "row " << row << " lane " << i;
        for (int i = 0; i < p.count; i++) {
            EXPECT_TRUE(std::isfinite(p.GetNextAmplitude(i))) << i;
            EXPECT_TRUE(std::isfinite(p.GetNextFrequency(i))) << i;
        }
    }
}

TEST_F(EveryOperation, HandlesAnEmptySet)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        Partials p;
        p.Reset();
        // Remembered after the reset, because an operation with no partials to work on must not
        // disturb the normalising factor.
        const float factor = p.one_per_sum_of_amplitudes;
        op.apply(p);
        EXPECT_EQ(p.count, 0);
        EXPECT_TRUE(std::isfinite(p.one_per_sum_of_amplitudes));
        const std::string name = op.name;
        // These two run in replace mode and compute the factor anew. With no partials the sum is
        // 0, so only a finite result is asked of them.
        if (name != "ApplyHarmonicSetter" && name != "ApplyEvenOddFilter") {
            EXPECT_EQ(p.one_per_sum_of_amplitudes, factor);
        }
    }
}

TEST_F(EveryOperation, AllocatesNothingAfterWarmUp)
{
    Partials p;
    Voice(p);
    // Built before any counting starts, since the vector and the std::function objects may
    // allocate themselves.
    const std::vector<Operation> operations = Operations();
    // All operations run once on the same set, so storage that is obtained on first use already
    // exists when counting begins.
    for (const Operation& op : operations)
        op.apply(p); // warm-up
    for (const Operation& op : operations) {
        // A new scope for each operation, so the count covers a single call and the message names
        // the operation that allocated.
        test_support::AllocationScope scope;
        op.apply(p);
        EXPECT_EQ(scope.Count(), 0u) << op.name;
    }
}

} // namespace
