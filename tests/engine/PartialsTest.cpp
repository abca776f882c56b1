/*
 * Exercises a set of partials: float rows for frequency, amplitude, phase and phase increment,
 * with a parallel list of per-partial records. AddPartial fills a set, and the amplitudes give the
 * factor that scales its output. A module's set is then copied to a voice, where phases change
 * from editing units (one cycle is 1.0) to table units (one cycle is 16384). The voice also holds
 * a next state, from which the deltas towards it are computed. Each test builds its own sets, so
 * nothing carries over between tests.
 */
#include "engine/Partials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Resets before filling, so the same set can be filled twice in one test. RecalculateAmplitudes
// comes after the last partial because the factor depends on the sum over the whole set.
Partials& Harmonics(Partials& p, int n, float amplitude = 1.0f)
{
    p.Reset();
    for (int k = 1; k <= n; k++)
        p.AddPartial(static_cast<float>(k), amplitude, 0.0f);
    p.RecalculateAmplitudes();
    return p;
}

TEST(Partials, FreshSetIsTheFundamentalWithSilentHarmonics)
{
    Partials p;
    ASSERT_EQ(p.GetPartialCount(), 100);
    EXPECT_EQ(p.GetAmplitude(0), 1.0f);
    for (int i = 1; i < 100; i++) {
        EXPECT_EQ(p.GetFrequency(i), static_cast<float>(i + 1));
        EXPECT_EQ(p.GetAmplitude(i), 0.0f);
    }
    // The fundamental alone has amplitude 1, so the sum of amplitudes and its reciprocal are both
    // 1.
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    EXPECT_EQ(p.base_frequency, 1.0f);
    EXPECT_FALSE(p.phases_in_table_units);
    EXPECT_EQ(p.partial_records.CountItems(), 100);
    // 32 bytes hold eight floats, one lane group of the store, so the data must start on such a
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.simd.Data()) % 32, 0u);
}

TEST(Partials, IncrementsAtTheNyquistLimit)
{
    Partials p;
    Harmonics(p, 51);
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    // The increment is frequency times table length over rate: 440 * 16384 / 44100 = 163.468. Half
    // a cycle per sample, 8192, is the Nyquist limit, which partial 50 at 8173.4 just stays below.
    EXPECT_NEAR(p.GetDeltaPhase(0), 163.468f, 1e-3f);
    EXPECT_NEAR(p.GetDeltaPhase(49), 8173.4f, 0.1f); // 22000 Hz sounds
    // 22440 Hz keeps its true increment, above the limit, so the kernels
    // silence it; a zero increment would sound as a constant offset.
    EXPECT_NEAR(p.GetDeltaPhase(50), 8336.9f, 0.1f);
    EXPECT_NEAR(p.rate_factor, 16384.0f / 44100.0f, 1e-9f);
    EXPECT_NEAR(p.one_per_rate, 1.0f / 44100.0f, 1e-12f);

    p.SetNextFrequency(0, 2.0f);
    p.SetBaseFrequency(440.0f, 44100.0f, false); // from the next frequencies
    EXPECT_NEAR(p.GetDeltaPhase(0), 2 * 163.468f, 2e-3f);
}

TEST(Partials, CustomFrequencyHoldsTheBase)
{
    Partials p;
    Harmonics(p, 4);
    p.SetCustomFrequency(true, 100.0f, 48000.0f);
    EXPECT_TRUE(p.custom_frequency);
    EXPECT_EQ(p.base_frequency, 100.0f);
    EXPECT_NEAR(p.GetDeltaPhase(1), 200.0f * 16384.0f / 48000.0f, 1e-3f);
    // While the custom frequency is on, a new base is ignored and 100 stays in force.
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    EXPECT_EQ(p.base_frequency, 100.0f);
    // Switching it off puts the base back to 1, not to the 440 that was refused, so the base has
    // to be set again afterwards.
    p.SetCustomFrequency(false, 100.0f, 48000.0f);
    EXPECT_EQ(p.base_frequency, 1.0f);
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    EXPECT_EQ(p.base_frequency, 440.0f);
}

TEST(Partials, OutputFactorNeverExplodes)
{
    Partials p;
    // The sum is only 0.00003, whose reciprocal would be about 33333; the factor stays at 1
    // instead.
    Harmonics(p, 3, 0.00001f);
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    // Magnitudes are summed, so four partials of -0.5 give 2 and a factor of 0.5, not a negative
    // one.
    Harmonics(p, 4, -0.5f);
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 0.5f);
}

TEST(Partials, NegativeAndOutOfRangePhasesFoldIntoOneCycle)
{
    Partials p;
    p.Reset();
    // AddPartial folds the phase itself: -0.25 of a cycle becomes 0.75.
    p.AddPartial(1.0f, 1.0f, -0.25f);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), 0.75f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float editing;
        float table;
    } cases[] = {{0.25f, 4096.0f}, {9999.0f, 0.0f}, {1.5f, 8192.0f}, {-2.75f, 4096.0f},
                 {1.0f, 0.0f},     {nan, 0.0f},     {inf, 0.0f},     {-1e-9f, 0.0f}};
    // Eight partials of equal frequency stay separate rows here, one for each case. Whole cycles
    // drop out, so 1.5 gives half a cycle, 8192, and -2.75 gives a quarter, 4096. NaN and infinity
    // become 0.
    p.Reset();
    for (size_t i = 0; i < std::size(cases); i++)
        p.AddPartial(1.0f, 1.0f, 0.0f);
    for (int i = 0; i < p.count; i++)
        p.SetPhaseInternal(i, cases[i].editing);
    p.ConvertPhasesFromEditing();
    EXPECT_TRUE(p.phases_in_table_units);
    for (int i = 0; i < p.count; i++) {
        EXPECT_NEAR(p.GetPhaseInternal(i), cases[i].table, 1e-3f) << "phase " << cases[i].editing;
        // The end of the table is excluded. The case -1e-9 tests this: adding 1 to it rounds to
        // exactly 1.0 in float, which would land on 16384 rather than 0.
        EXPECT_LT(p.GetPhaseInternal(i), 16384.0f);
    }
    p.ConvertPhasesToEditing();
    EXPECT_FALSE(p.phases_in_table_units);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), 0.25f);
}

TEST(Partials, AddPartialGrowsTheStoreAndReplacesEqualFrequencies)
{
    Partials p;
    p.Reset();
    const int storeBefore = p.simd.CountItems();
    for (int i = 0; i < 1100; i++)
        p.AddPartial(static_cast<float>(i + 1), 0.5f, 0.0f, false, false, i % 2 == 0);
    EXPECT_EQ(p.GetPartialCount(), 1100);
    // 1100 partials at eight to a block need 137.5 blocks, rounded up to 138; the store itself
    // grows in whole growth steps.
    EXPECT_GE(p.simd.CountItems(), 138 * Partials::kBlockFloats);
    EXPECT_EQ(p.simd.CountItems() % Partials::kStoreGrowthFloats, 0);
    EXPECT_GE(p.simd.CountItems(), storeBefore);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.simd.Data()) % 32, 0u);
    EXPECT_EQ(p.GetFrequency(1099), 1100.0f);
    EXPECT_TRUE(p.partial_records[1098].selected);

    p.SetNextAmplitude(2, 0.9f);
    // Frequency 3 already exists at index 2, so that row is overwritten and the count stays at
    // 1100. The next amplitude set just before shows that only the current state is replaced.
    p.AddPartial(3.0f, 0.1f, 0.5f, true, true, false);
    EXPECT_EQ(p.GetPartialCount(), 1100);
    EXPECT_EQ(p.GetAmplitude(2), 0.1f);
    EXPECT_EQ(p.GetPhaseInternal(2), 0.5f);
    EXPECT_EQ(p.GetNextAmplitude(2), 0.9f); // next state untouched
    EXPECT_TRUE(p.partial_records[2].noise_partial);
    EXPECT_EQ(p.FindPartialIndex(3.0f), 2);
    EXPECT_EQ(p.FindPartialIndex(0.5f), -1);
}

TEST(Partials, SortMovesRowsAndRecordsTogether)
{
    Partials p;
    p.Reset();
    const float frequencies[] = {5.0f, 1.0f, 3.0f, 1.0f, 2.0f, 9.0f, 0.5f, 4.0f, 8.0f, 7.0f};
    for (int i = 0; i < 10; i++) {
        // The amplitude carries the insertion index, which lets the checks after the sort trace
        // each row back to where it came from.
        p.AddPartial(frequencies[i], static_cast<float>(i), 0.0f, false, false, i == 3);
        p.SetDeltaPhase(i, 9000.0f + i); // a silent increment survives the sort
    }
    p.Sort();
    const float sorted[] = {0.5f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f, 8.0f, 9.0f};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(p.GetFrequency(i), sorted[i]);
        // Frequency 1 occurs twice, and either order passes: the amplitude tells which original
        // landed here, and increment and record must belong to that same one.
        const int from = static_cast<int>(p.GetAmplitude(i));
        EXPECT_EQ(frequencies[from], sorted[i]);
        EXPECT_EQ(p.GetDeltaPhase(i), 9000.0f + from);
        EXPECT_EQ(p.partial_records[i].selected, from == 3);
    }
}

TEST(Partials, CopyToBandLimitsAndConvertsPhases)
{
    Partials module;
    Harmonics(module, 40);
    for (int i = 0; i < module.count; i++)
        module.SetPhaseInternal(i, 0.25f);
    Partials voice;
    // With a base of 1000 Hz and a limit of 22050 Hz, harmonic 22 at 22000 Hz is kept and harmonic
    // 23 is dropped. The phases are converted in the copy only; the module stays in editing units.
    module.CopyTo(voice, 22050, 1000.0f, true);
    EXPECT_EQ(voice.GetPartialCount(), 22);
    EXPECT_TRUE(voice.phases_in_table_units);
    EXPECT_EQ(voice.GetPhaseInternal(21), 4096.0f);
    EXPECT_EQ(voice.cleared_count, 0);
    EXPECT_FALSE(module.phases_in_table_units);

    Partials whole;
    // A limit of zero switches band limiting off, so all 40 partials are copied, still with
    // converted phases.
    module.CopyTo(whole, 0, 0.0f, true);
    EXPECT_EQ(whole.GetPartialCount(), 40);
    EXPECT_EQ(whole.GetPhaseInternal(39), 4096.0f);
}

TEST(Partials, CopyAllButPhaseKeepsRunningPhases)
{
    Partials module;
    Harmonics(module, 10);
    Partials voice;
    module.CopyTo(voice, 0, 0.0f, true);
    // Stands for a phase that has moved on in the voice; the copy below must bring the new
    // amplitude without resetting it.
    voice.SetPhaseInternal(3, 1234.0f);
    module.SetAmplitude(3, 0.25f);
    module.CopyAllButPhaseTo(voice);
    EXPECT_EQ(voice.GetPhaseInternal(3), 1234.0f);
    EXPECT_EQ(voice.GetAmplitude(3), 0.25f);

    Partials other;
    Harmonics(other, 3);
    module.CopyAllButPhaseTo(other); // a different count copies everything
    EXPECT_EQ(other.GetPartialCount(), 10);
    EXPECT_TRUE(other.phases_in_table_units);
}

TEST(Partials, StateHandover)
{
    Partials module;
    Harmonics(module, 9, 0.5f);
    Partials voice;
    module.CopyTo(voice, 0, 0.0f, true);
    module.SetAmplitude(8, 0.75f);
    module.SetFrequency(8, 9.5f);
    // Fills only the next state, so the voice keeps its current amplitude of 0.5, but the module's
    // output factor is taken over at once.
    module.CopyToNextState(voice);
    EXPECT_EQ(voice.GetNextAmplitude(8), 0.75f);
    EXPECT_EQ(voice.GetNextFrequency(8), 9.5f);
    EXPECT_EQ(voice.GetAmplitude(8), 0.5f);
    EXPECT_EQ(voice.one_per_sum_of_amplitudes, module.one_per_sum_of_amplitudes);

    // The next state survives the move, so zeroing the current amplitudes afterwards leaves a fade
    // in from 0 to 0.75.
    voice.MoveNextStateToCurrentState();
    voice.ZeroAllThisAmplitudes();
    EXPECT_EQ(voice.GetFrequency(8), 9.5f);
    EXPECT_EQ(voice.GetAmplitude(8), 0.0f);
    EXPECT_EQ(voice.GetNextAmplitude(8), 0.75f);

    // Ten steps from 0 to 0.75 give 0.075 each. Current and next frequencies are equal, so no
    // frequency deltas are flagged.
    voice.ComputeDeltaValues(10);
    EXPECT_FALSE(voice.has_frequency_deltas);
    EXPECT_FLOAT_EQ(voice.GetDeltaAmplitude(8), 0.075f);
    // One differing frequency is enough to set the flag: from 1 to 2 in four steps is 0.25 each.
    voice.SetNextFrequency(0, 2.0f);
    voice.ComputeDeltaValues(4);
    EXPECT_TRUE(voice.has_frequency_deltas);
    EXPECT_FLOAT_EQ(voice.GetDeltaFrequency(0), 0.25f);
}

TEST(Partials, PartialsBeingCreatedStartAtTheirOwnPitch)
{
    Partials p;
    p.Reset();
    // A current frequency of 0 marks a partial that does not exist yet. If its next amplitude is
    // not zero, it takes its next frequency at once and starts from amplitude 0, so it fades in
    // without gliding up from 0.
    p.AddPartial(0.0f, 0.3f, 0.0f);
    p.AddPartial(0.0f, 0.3f, 0.0f);
    p.AddPartial(2.0f, 0.3f, 0.0f);
    p.SetNextFrequency(0, 3.0f);
    p.SetNextAmplitude(0, 0.5f);
    p.SetNextFrequency(1, 3.0f);
    p.SetNextAmplitude(1, 0.0f); // fading out: untouched
    // This partial already has a frequency, so it keeps its 2.
    p.SetNextFrequency(2, 4.0f);
    p.SetNextAmplitude(2, 0.5f);
    // Set beforehand so that the check below shows the call clearing it.
    p.has_frequency_deltas = true;
    p.AdjustPartialsBeingCreated();
    EXPECT_FALSE(p.has_frequency_deltas);
    EXPECT_EQ(p.GetFrequency(0), 3.0f);
    EXPECT_EQ(p.GetAmplitude(0), 0.0f);
    EXPECT_EQ(p.GetFrequency(1), 0.0f);
    EXPECT_EQ(p.GetAmplitude(1), 0.3f);
    EXPECT_EQ(p.GetFrequency(2), 2.0f);
}

TEST(Partials, CountChangesKeepUnusedLanesClear)
{
    Partials p;
    Harmonics(p, 13);
    p.SetPartialCount(5); // enough records: only the count changes
    EXPECT_EQ(p.GetPartialCount(), 5);
    EXPECT_EQ(p.partial_records.CountItems(), 13);
    p.RecalculateAmplitudes(); // clears lanes 5..7 of the first block
    // Only the five counted partials enter the sum, giving 1/5, although 13 records remain.
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 0.2f);
    for (int i = 5; i < 8; i++)
        EXPECT_EQ(p.GetFrequency(i), 0.0f);

    p.SetPartialCount(20); // more than the records: a cleared set of 20
    EXPECT_EQ(p.GetPartialCount(), 20);
    EXPECT_EQ(p.partial_records.CountItems(), 20);
    // Twenty partials end in the middle of the third block, so its lanes 20 to 23 must read as
    // zero too.
    for (int i = 20; i < 24; i++)
        EXPECT_EQ(p.GetAmplitude(i), 0.0f);

    Partials source;
    source.editor_setting = 42.0f;
    // Takes the editor setting from the source but not its partials: the three new ones are
    // zeroed.
    p.SetupAndClear(&source, 3);
    EXPECT_EQ(p.GetPartialCount(), 3);
    EXPECT_EQ(p.editor_setting, 42.0f);
    EXPECT_EQ(p.GetFrequency(0), 0.0f);

    // A negative count is treated as zero.
    p.SetPartialCount(-4);
    EXPECT_EQ(p.GetPartialCount(), 0);
}

TEST(Partials, RemovingAPartialShiftsLaterOnesDown)
{
    Partials p;
    Harmonics(p, 10);
    // Marks harmonic 8, whose record must move to index 6 together with its row.
    p.partial_records[7].selected = true;
    p.RemovePartial(2);
    EXPECT_EQ(p.GetPartialCount(), 9);
    EXPECT_EQ(p.partial_records.CountItems(), 9);
    EXPECT_EQ(p.GetFrequency(2), 4.0f);
    EXPECT_EQ(p.GetFrequency(8), 10.0f);
    EXPECT_TRUE(p.partial_records[6].selected);
    // Indexes below zero or equal to the count are ignored.
    p.RemovePartial(-1);
    p.RemovePartial(9);
    EXPECT_EQ(p.GetPartialCount(), 9);
}

TEST(Partials, Sums)
{
    Partials p;
    p.Reset();
    EXPECT_EQ(p.GetSumOfAmplitudes(), 0.0f);
    EXPECT_EQ(p.GetBiggestAmplitude(), 0.0f);
    p.AddPartial(1.0f, -0.5f, 0.0f);
    p.AddPartial(2.0f, 0.25f, 0.0f);
    p.SetNextAmplitude(0, -1.0f);
    p.SetNextAmplitude(1, 1.0f);
    // Sums and maximum use magnitudes: 0.5 + 0.25 = 0.75, and -1 and 1 add up to 2 instead of
    // cancelling.
    EXPECT_EQ(p.GetSumOfAmplitudes(), 0.75f);
    EXPECT_EQ(p.GetSumOfNextAmplitudes(), 2.0f);
    EXPECT_EQ(p.GetBiggestAmplitude(), 0.5f);
}

} // namespace
