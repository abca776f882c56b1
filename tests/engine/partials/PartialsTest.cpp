/*
 * Checks a store of partials, each with a frequency, an amplitude and a phase, plus a second
 * "next" state that the first one moves towards. The numeric rows live in p.simd in blocks of
 * eight lanes, while flags and extra data live in partial_records, so an operation that moves or
 * removes a partial has to keep both in step. Phases come in two units: fractions of a cycle while
 * editing, and 0 to 16384 table units once a set is copied to a voice. The first half follows
 * playback, from base frequency to increments and from module to voice. The second half covers
 * editing: selection, merging, snapping, bulk transfer, noise segments, extra data slots and
 * sorting.
 */
#include "engine/partials/Partials.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Fills p with harmonics 1 to n at phase 0. RecalculateAmplitudes runs last so that
// one_per_sum_of_amplitudes covers all n partials; tests that read that factor depend on it.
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
    // An ASSERT rather than an EXPECT, because the loop below reads indexes up to 99 and would be
    // meaningless with another count.
    ASSERT_EQ(p.GetPartialCount(), 100);
    EXPECT_EQ(p.GetAmplitude(0), 1.0f);
    for (int i = 1; i < 100; i++) {
        EXPECT_EQ(p.GetFrequency(i), static_cast<float>(i + 1));
        EXPECT_EQ(p.GetAmplitude(i), 0.0f);
    }
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    EXPECT_EQ(p.base_frequency, 1.0f);
    EXPECT_FALSE(p.phases_in_table_units);
    EXPECT_EQ(p.partial_records.CountItems(), 100);
    // The rows are processed in blocks of eight floats, 32 bytes each, and aligned loads of that
    // width need the store to start on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.simd.Data()) % 32, 0u);
}

TEST(Partials, IncrementsAtTheNyquistLimit)
{
    Partials p;
    Harmonics(p, 51);
    // An increment is frequency * 16384 / sample rate. For harmonic 1 that is 440 * 16384 / 44100
    // = 163.468 table units per sample. Half a table, 8192, corresponds to the Nyquist frequency
    // of 22050 Hz.
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    EXPECT_NEAR(p.GetDeltaPhase(0), 163.468f, 1e-3f);
    EXPECT_NEAR(p.GetDeltaPhase(49), 8173.4f, 0.1f); // 22000 Hz sounds
    // 22440 Hz keeps its true increment, above the limit, so the kernels
    // silence it; a zero increment would sound as a constant offset.
    EXPECT_NEAR(p.GetDeltaPhase(50), 8336.9f, 0.1f);
    EXPECT_NEAR(p.rate_factor, 16384.0f / 44100.0f, 1e-9f);
    EXPECT_NEAR(p.one_per_rate, 1.0f / 44100.0f, 1e-12f);

    // The last argument of SetBaseFrequency picks the source: true reads the current frequencies,
    // false the next ones. With a next frequency of 2, partial 0 gets the increment of 880 Hz,
    // twice 163.468, although its current frequency is still 1.
    p.SetNextFrequency(0, 2.0f);
    p.SetBaseFrequency(440.0f, 44100.0f, false); // from the next frequencies
    EXPECT_NEAR(p.GetDeltaPhase(0), 2 * 163.468f, 2e-3f);
}

TEST(Partials, CustomFrequencyHoldsTheBase)
{
    Partials p;
    Harmonics(p, 4);
    // While a custom frequency is on, it replaces the base. Harmonic 2 over 100 Hz at a rate of
    // 48000 gives 200 * 16384 / 48000 = 68.27.
    p.SetCustomFrequency(true, 100.0f, 48000.0f);
    EXPECT_TRUE(p.custom_frequency);
    EXPECT_EQ(p.base_frequency, 100.0f);
    EXPECT_NEAR(p.GetDeltaPhase(1), 200.0f * 16384.0f / 48000.0f, 1e-3f);
    // With the custom frequency on, an ordinary base change must not move the base; otherwise
    // played notes would override the fixed pitch.
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    EXPECT_EQ(p.base_frequency, 100.0f);
    // Switching off does not restore an earlier base, it sets 1. The caller has to call
    // SetBaseFrequency again before the increments fit the note.
    p.SetCustomFrequency(false, 100.0f, 48000.0f);
    EXPECT_EQ(p.base_frequency, 1.0f);
    p.SetBaseFrequency(440.0f, 44100.0f, true);
    EXPECT_EQ(p.base_frequency, 440.0f);
}

TEST(Partials, OutputFactorNeverExplodes)
{
    Partials p;
    // Three amplitudes of 0.00001 add up to 0.00003, whose reciprocal is about 33333. For such a
    // tiny sum the factor stays 1, so a nearly silent set isn't blown up.
    Harmonics(p, 3, 0.00001f);
    EXPECT_EQ(p.one_per_sum_of_amplitudes, 1.0f);
    // The sum uses magnitudes: 4 * |-0.5| = 2, so the factor is 1 / 2. A signed sum would be -2
    // and would flip the output.
    Harmonics(p, 4, -0.5f);
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 0.5f);
}

TEST(Partials, NegativeAndOutOfRangePhasesFoldIntoOneCycle)
{
    Partials p;
    p.Reset();
    p.AddPartial(1.0f, 1.0f, -0.25f);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), 0.75f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Pairs of a phase in cycles and the table units it must become: the whole cycles are dropped
    // and the rest is multiplied by 16384. So 1.5 folds to 0.5 and gives 8192, and -2.75 folds to
    // 0.25 and gives 4096. NaN and infinity have no fraction and become 0.
    struct Case {
        float editing;
        float table;
    } cases[] = {{0.25f, 4096.0f}, {9999.0f, 0.0f}, {1.5f, 8192.0f}, {-2.75f, 4096.0f},
                 {1.0f, 0.0f},     {nan, 0.0f},     {inf, 0.0f},     {-1e-9f, 0.0f}};
    p.Reset();
    for (size_t i = 0; i < std::size(cases); i++)
        p.AddPartial(1.0f, 1.0f, 0.0f);
    // The raw values go in through SetPhaseInternal because AddPartial already folds its phase, as
    // the check above shows, and the conversion would never see them.
    for (int i = 0; i < p.count; i++)
        p.SetPhaseInternal(i, cases[i].editing);
    p.ConvertPhasesFromEditing();
    EXPECT_TRUE(p.phases_in_table_units);
    for (int i = 0; i < p.count; i++) {
        EXPECT_NEAR(p.GetPhaseInternal(i), cases[i].table, 1e-3f) << "phase " << cases[i].editing;
        // The upper bound is strict. For -1e-9 the fold gives 1 - 1e-9, which rounds to exactly
        // 1.0 in a float and would become 16384, one step past the last position of the cycle; it
        // has to wrap to 0.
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
    // The sixth argument selects the even indexes, which is why record 1098 is checked below. With
    // the flags before it false, every frequency is appended.
    for (int i = 0; i < 1100; i++)
        p.AddPartial(static_cast<float>(i + 1), 0.5f, 0.0f, false, false, i % 2 == 0);
    EXPECT_EQ(p.GetPartialCount(), 1100);
    // 1100 partials at eight per block need 137.5 blocks, so 138. The store grows in whole steps
    // of kStoreGrowthFloats, so it may be larger than that, but it stays a multiple of the step.
    EXPECT_GE(p.simd.CountItems(), 138 * Partials::kBlockFloats);
    EXPECT_EQ(p.simd.CountItems() % Partials::kStoreGrowthFloats, 0);
    EXPECT_GE(p.simd.CountItems(), storeBefore);
    // Growing may move the data to another address, so the alignment is checked again after it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.simd.Data()) % 32, 0u);
    EXPECT_EQ(p.GetFrequency(1099), 1100.0f);
    EXPECT_TRUE(p.partial_records[1098].selected);

    p.SetNextAmplitude(2, 0.9f);
    // Frequency 3 already exists at index 2, so this call overwrites amplitude, phase and flags
    // there instead of appending. The next amplitude was set to 0.9 beforehand to show that only
    // the current state is replaced.
    p.AddPartial(3.0f, 0.1f, 0.5f, true, true, false);
    EXPECT_EQ(p.GetPartialCount(), 1100);
    EXPECT_EQ(p.GetAmplitude(2), 0.1f);
    EXPECT_EQ(p.GetPhaseInternal(2), 0.5f);
    EXPECT_EQ(p.GetNextAmplitude(2), 0.9f); // next state untouched
    EXPECT_TRUE(p.partial_records[2].noise_partial);
    EXPECT_EQ(p.FindPartialIndex(3.0f), 2);
    // No partial has this frequency; -1 is the answer for "not found", so callers must test it
    // before indexing.
    EXPECT_EQ(p.FindPartialIndex(0.5f), -1);
}

TEST(Partials, SortMovesRowsAndRecordsTogether)
{
    Partials p;
    p.Reset();
    // Ten partials span two blocks, so rows must move across the block boundary. The frequency 1.0
    // occurs twice, at indexes 1 and 3.
    const float frequencies[] = {5.0f, 1.0f, 3.0f, 1.0f, 2.0f, 9.0f, 0.5f, 4.0f, 8.0f, 7.0f};
    for (int i = 0; i < 10; i++) {
        // The amplitude stores the insertion index, so after the sort each row tells where it came
        // from. Only index 3 is selected, which shows whether records travel with their rows.
        p.AddPartial(frequencies[i], static_cast<float>(i), 0.0f, false, false, i == 3);
        p.SetDeltaPhase(i, 9000.0f + i); // a silent increment survives the sort
    }
    p.Sort();
    const float sorted[] = {0.5f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f, 8.0f, 9.0f};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(p.GetFrequency(i), sorted[i]);
        // Recovers the insertion index and checks the other values against it. This holds for
        // either order of the two equal frequencies, so the order of ties is not fixed here.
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
    // At a base of 1000 Hz, harmonic 22 lies at 22000 Hz, under the limit of 22050, and harmonic
    // 23 lies above it. So 22 of the 40 partials are copied.
    module.CopyTo(voice, 22050, 1000.0f, true);
    EXPECT_EQ(voice.GetPartialCount(), 22);
    EXPECT_TRUE(voice.phases_in_table_units);
    // 0.25 of a cycle is 0.25 * 16384 = 4096. The conversion happens in the copy alone; the module
    // keeps its editing units.
    EXPECT_EQ(voice.GetPhaseInternal(21), 4096.0f);
    EXPECT_EQ(voice.cleared_count, 0);
    EXPECT_FALSE(module.phases_in_table_units);

    Partials whole;
    // A limit of 0 turns the band limiting off, so all 40 partials arrive.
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
    // A value no copy would produce: the module's phases are all 0. If it survives, the running
    // phase was left alone and the sound continues without a jump.
    voice.SetPhaseInternal(3, 1234.0f);
    module.SetAmplitude(3, 0.25f);
    module.CopyAllButPhaseTo(voice);
    EXPECT_EQ(voice.GetPhaseInternal(3), 1234.0f);
    EXPECT_EQ(voice.GetAmplitude(3), 0.25f);

    Partials other;
    Harmonics(other, 3);
    // Keeping phases only makes sense when both sets have the same number of partials. With 3
    // against 10 the call falls back to a full copy, including the phases and their conversion to
    // table units.
    module.CopyAllButPhaseTo(other); // a different count copies everything
    EXPECT_EQ(other.GetPartialCount(), 10);
    EXPECT_TRUE(other.phases_in_table_units);
}

TEST(Partials, StateHandover)
{
    Partials module;
    // Nine partials, so index 8 is the first lane of the second block. A loop that handled just
    // one block would miss it.
    Harmonics(module, 9, 0.5f);
    Partials voice;
    module.CopyTo(voice, 0, 0.0f, true);
    module.SetAmplitude(8, 0.75f);
    module.SetFrequency(8, 9.5f);
    // Writes the module's current values into the voice's next state. The voice's own current
    // amplitude stays 0.5, so it can glide to 0.75 instead of jumping.
    module.CopyToNextState(voice);
    EXPECT_EQ(voice.GetNextAmplitude(8), 0.75f);
    EXPECT_EQ(voice.GetNextFrequency(8), 9.5f);
    EXPECT_EQ(voice.GetAmplitude(8), 0.5f);
    EXPECT_EQ(voice.one_per_sum_of_amplitudes, module.one_per_sum_of_amplitudes);

    // The order matters: first the next state becomes the current one, then the current amplitudes
    // are zeroed. The partials then sit at their final pitch and fade in from 0 to 0.75.
    voice.MoveNextStateToCurrentState();
    voice.ZeroAllThisAmplitudes();
    EXPECT_EQ(voice.GetFrequency(8), 9.5f);
    EXPECT_EQ(voice.GetAmplitude(8), 0.0f);
    EXPECT_EQ(voice.GetNextAmplitude(8), 0.75f);

    // A delta is (next - current) / steps, here (0.75 - 0) / 10 = 0.075. Current and next
    // frequencies are equal in all partials, so the frequency flag stays off.
    voice.ComputeDeltaValues(10);
    EXPECT_FALSE(voice.has_frequency_deltas);
    EXPECT_FLOAT_EQ(voice.GetDeltaAmplitude(8), 0.075f);
    // One differing partial is enough to raise the flag. Its delta is (2 - 1) / 4 = 0.25 per step.
    voice.SetNextFrequency(0, 2.0f);
    voice.ComputeDeltaValues(4);
    EXPECT_TRUE(voice.has_frequency_deltas);
    EXPECT_FLOAT_EQ(voice.GetDeltaFrequency(0), 0.25f);
}

TEST(Partials, PartialsBeingCreatedStartAtTheirOwnPitch)
{
    Partials p;
    p.Reset();
    // A current frequency of 0 marks a partial that does not sound yet. Gliding up from 0 to the
    // new pitch would be heard as a sweep, so such a partial starts at its next frequency with
    // amplitude 0 and just fades in.
    p.AddPartial(0.0f, 0.3f, 0.0f);
    p.AddPartial(0.0f, 0.3f, 0.0f);
    p.AddPartial(2.0f, 0.3f, 0.0f);
    p.SetNextFrequency(0, 3.0f);
    p.SetNextAmplitude(0, 0.5f);
    p.SetNextFrequency(1, 3.0f);
    p.SetNextAmplitude(1, 0.0f); // fading out: untouched
    // This partial already has a pitch of its own, so its move from 2 to 4 is left as it is.
    p.SetNextFrequency(2, 4.0f);
    p.SetNextAmplitude(2, 0.5f);
    // Raised by hand so that the check after the call shows the call itself clears it.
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
    // 13 partials fill one block and five lanes of the next, so shrinking to 5 leaves old values
    // behind in lanes 5 to 7 and in the second block.
    Harmonics(p, 13);
    p.SetPartialCount(5); // enough records: only the count changes
    EXPECT_EQ(p.GetPartialCount(), 5);
    EXPECT_EQ(p.partial_records.CountItems(), 13);
    p.RecalculateAmplitudes(); // clears lanes 5..7 of the first block
    // Only the five counted partials enter the sum: 1 / 5 = 0.2. The stale lanes must not
    // contribute.
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 0.2f);
    for (int i = 5; i < 8; i++)
        EXPECT_EQ(p.GetFrequency(i), 0.0f);

    // 20 exceeds the 13 records, so the set is rebuilt. Lanes 20 to 23 fill up the third block and
    // have to be silent, since blocks are processed whole.
    p.SetPartialCount(20); // more than the records: a cleared set of 20
    EXPECT_EQ(p.GetPartialCount(), 20);
    EXPECT_EQ(p.partial_records.CountItems(), 20);
    for (int i = 20; i < 24; i++)
        EXPECT_EQ(p.GetAmplitude(i), 0.0f);

    Partials source;
    source.editor_setting = 42.0f;
    // Settings such as editor_setting come from the source, while the partials do not: the three
    // new ones have frequency 0.
    p.SetupAndClear(&source, 3);
    EXPECT_EQ(p.GetPartialCount(), 3);
    EXPECT_EQ(p.editor_setting, 42.0f);
    EXPECT_EQ(p.GetFrequency(0), 0.0f);

    // A negative count is taken as 0 rather than stored, since loops and index checks rely on the
    // count.
    p.SetPartialCount(-4);
    EXPECT_EQ(p.GetPartialCount(), 0);
}

TEST(Partials, RemovingAPartialShiftsLaterOnesDown)
{
    Partials p;
    Harmonics(p, 10);
    p.partial_records[7].selected = true;
    // Index 2, harmonic 3, goes, and each later partial moves down by one. Harmonic 9 crosses from
    // the second block into lane 7 of the first, and the record selected at 7 is found at 6.
    p.RemovePartial(2);
    EXPECT_EQ(p.GetPartialCount(), 9);
    EXPECT_EQ(p.partial_records.CountItems(), 9);
    EXPECT_EQ(p.GetFrequency(2), 4.0f);
    EXPECT_EQ(p.GetFrequency(8), 10.0f);
    EXPECT_TRUE(p.partial_records[6].selected);
    // Both indexes are outside 0 to 8, just below and just past the end, and change nothing.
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
    // -1 and 1 cancel in a signed sum, so the result 2 below proves that magnitudes are added.
    p.SetNextAmplitude(0, -1.0f);
    p.SetNextAmplitude(1, 1.0f);
    EXPECT_EQ(p.GetSumOfAmplitudes(), 0.75f);
    EXPECT_EQ(p.GetSumOfNextAmplitudes(), 2.0f);
    // The largest by magnitude, |-0.5|. Comparing signed values would give 0.25.
    EXPECT_EQ(p.GetBiggestAmplitude(), 0.5f);
}

// --- Editing operations ---------------------------------------------------

Partials& Frequencies(Partials& p, std::initializer_list<float> frequencies, float amplitude = 1.0f)
{
    // Unlike Harmonics, this doesn't recalculate the amplitude sum, so the output factor should
    // not be read after it without RecalculateAmplitudes.
    p.Reset();
    for (float f : frequencies)
        p.AddPartial(f, amplitude, 0.0f);
    return p;
}

TEST(PartialsEditing, PhaseUnits)
{
    Partials p;
    Frequencies(p, {1.0f});
    // All units share one stored value, the fraction of a cycle: 90 / 360 = 0.25, which reads back
    // as pi / 2 in radians.
    p.SetPhaseDegrees(0, 90.0f);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), 0.25f);
    EXPECT_FLOAT_EQ(p.GetPhaseRadian(0), 1.5707963f);
    p.SetPhaseRadian(0, 3.14159265f);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), 0.5f);
    EXPECT_FLOAT_EQ(p.GetPhaseDegrees(0), 180.0f);
    // The phase is random, so just its range can be checked. Fifty draws make a value outside it
    // likely to show up.
    for (int k = 0; k < 50; k++) {
        p.SetPhaseRandom(0);
        EXPECT_GE(p.GetPhaseInternal(0), 0.0f);
        EXPECT_LE(p.GetPhaseInternal(0), 1.0f);
    }
}

TEST(PartialsEditing, MultiplySelectedPhasesFoldsIntoOneCycle)
{
    // Phases here are fractions of a cycle and the notes beside the cases give degrees. The nudge
    // applies only when a phase is exactly 0 and the factor would enlarge it: it then becomes 0.01
    // degrees, or 0.01 / 360 of a cycle, because 0 times any factor would stay 0.
    struct Case {
        const char* name;
        float phase;
        float factor;
        bool nudge;
        float expected;
    } cases[] = {
        {"plain", 0.25f, 2.0f, false, 0.5f},
        {"one turn over", 0.75f, 2.0f, false, 0.5f},       // 540 -> 180
        {"several turns over", 0.9f, 5.0f, false, 0.5f},   // 1620 -> 1260 -> 180
        {"negative", 0.5f, -1.0f, false, 0.5f},            // -180 -> 180
        {"several turns under", 0.9f, -5.0f, false, 0.5f}, // -1620 -> -1260 -> 180
        {"zero nudged up", 0.0f, 2.0f, true, 0.01f / 360.0f},
        {"zero without nudge", 0.0f, 2.0f, false, 0.0f},
        {"zero scaled down not nudged", 0.0f, 0.5f, true, 0.0f},
    };
    Partials p;
    p.Reset();
    for (const Case& c : cases) {
        // Each case gets a frequency of its own, 1, 2, 3 and so on, so index i of the set matches
        // index i of the table.
        p.AddPartial(1.0f + static_cast<float>(p.count), 1.0f, 0.0f, false, false, true);
        p.SetPhaseInternal(p.count - 1, c.phase);
    }
    // The nudge is one flag for the call, so the cases run one by one.
    for (int i = 0; i < p.count; i++) {
        p.DeselectAll();
        p.partial_records[i].selected = true;
        p.MultiplySelectedPhasesWithValue(cases[i].factor, cases[i].nudge);
        EXPECT_NEAR(p.GetPhaseInternal(i), cases[i].expected, 1e-6f) << cases[i].name;
        // The tolerance above would let a tiny negative result through in the zero cases; a folded
        // phase has to be 0 or more.
        EXPECT_GE(p.GetPhaseInternal(i), 0.0f) << cases[i].name;
    }
    p.DeselectAll();
    p.SetPhaseInternal(0, 0.25f);
    p.MultiplySelectedPhasesWithValue(2.0f, false);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.25f); // not selected
}

TEST(PartialsEditing, AddPartialToExistingMergesSignedAmplitudes)
{
    Partials p;
    // A shift of half a cycle flips the sign of a wave, so amplitude 0.5 at phase 0.5 counts as
    // -0.5. The merge adds signed values like this and stores the result as a positive amplitude
    // with phase 0 or 0.5.
    p.Reset();
    p.AddPartialToExisting(3.0f, -0.5f, 0.0f); // new: negative as phase 0.5
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.GetAmplitude(0), 0.5f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.5f);
    // The two cancel out, but the partial stays in the set with amplitude 0, ready for the next
    // addition.
    p.AddPartialToExisting(3.0f, 0.5f, 0.0f); // -0.5 + 0.5
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.GetAmplitude(0), 0.0f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.0f);
    p.AddPartialToExisting(3.0f, 0.25f, 0.5f); // 0 + (-0.25)
    EXPECT_EQ(p.GetAmplitude(0), 0.25f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.5f);
    p.AddPartialToExisting(3.0f, 1.0f, 0.0f); // -0.25 + 1
    EXPECT_EQ(p.GetAmplitude(0), 0.75f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.0f);
    p.AddPartialToExisting(4.0f, 0.3f, 0.125f); // new, as given
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.GetAmplitude(1), 0.3f);
    EXPECT_EQ(p.GetPhaseInternal(1), 0.125f);
    p.AddPartialToExisting(5.0f, -0.3f, 0.25f); // negative with a phase: as given
    EXPECT_EQ(p.GetAmplitude(2), -0.3f);
    EXPECT_EQ(p.GetPhaseInternal(2), 0.25f);
}

TEST(PartialsEditing, SnapAndOffsetSilenceInsteadOfGoingBelowZero)
{
    // Snapping rounds to the nearest multiple: 2.2 / 0.25 = 8.8, rounded to 9, gives 2.25. When
    // the result would be 0, as for 0.3 with step 1, the frequency stays and the amplitude becomes
    // 0. The step 0.3 is not supported: rounding would give 2.4, but 2.3 is left alone.
    struct Case {
        const char* name;
        float frequency;
        float step;
        float expectedFrequency;
        float expectedAmplitude;
    } cases[] = {
        {"down to 2", 2.4f, 1.0f, 2.0f, 1.0f},
        {"half rounds up", 2.5f, 1.0f, 3.0f, 1.0f},
        {"below the first harmonic", 0.3f, 1.0f, 0.3f, 0.0f},
        {"half steps", 2.3f, 0.5f, 2.5f, 1.0f},
        {"quarter steps", 2.2f, 0.25f, 2.25f, 1.0f},
        {"quarter below zero", 0.1f, 0.25f, 0.1f, 0.0f},
        {"other step", 2.3f, 0.3f, 2.3f, 1.0f},
    };
    Partials p;
    for (const Case& c : cases) {
        Frequencies(p, {c.frequency});
        p.SnapToHarmonics(0, c.step);
        EXPECT_FLOAT_EQ(p.GetFrequency(0), c.expectedFrequency) << c.name;
        EXPECT_EQ(p.GetAmplitude(0), c.expectedAmplitude) << c.name;
    }
    Frequencies(p, {2.0f, 3.0f});
    p.OffsetHarmonic(0, -0.5f);
    EXPECT_EQ(p.GetFrequency(0), 1.5f);
    // 3 - 3 is exactly 0, not below it, and this too silences the partial and keeps its old
    // frequency.
    p.OffsetHarmonic(1, -3.0f);
    EXPECT_EQ(p.GetFrequency(1), 3.0f);
    EXPECT_EQ(p.GetAmplitude(1), 0.0f);
    p.OffsetHarmonic(2, 1.0f); // past the count: nothing
    p.SnapToHarmonics(-1, 1.0f);
    EXPECT_EQ(p.count, 2);
}

// Collects the indexes of selected partials in ascending order, so a test can compare a whole
// selection at once.
std::vector<int> Selected(Partials& p)
{
    std::vector<int> out;
    p.DoForSelected([&](Partial&, int i) { out.push_back(i); });
    return out;
}

TEST(PartialsEditing, SelectionPatterns)
{
    Partials p;
    Harmonics(p, 16);
    // Each step doubles the frequency: 3, 6, 12, and 24 lies beyond the 16 harmonics. Harmonic k
    // sits at index k - 1, hence 2, 5 and 11.
    p.SelectEveryOctave(2); // harmonic 3, then 6 and 12
    EXPECT_EQ(Selected(p), (std::vector<int>{2, 5, 11}));
    // Starts at harmonic 6 and clears 6 and 12. Harmonic 3 is lower than the start, so it stays
    // selected.
    p.DeselectEveryOctave(5);
    EXPECT_EQ(Selected(p), (std::vector<int>{2}));
    // Takes every second index from the start to the end: 9, 11, 13, 15. The earlier selection at
    // 2 is kept.
    p.SelectEvery2nd(9);
    EXPECT_EQ(Selected(p), (std::vector<int>{2, 9, 11, 13, 15}));
    p.DeselectEvery2nd(11);
    EXPECT_EQ(Selected(p), (std::vector<int>{2, 9}));
    p.SelectEveryOctave(40); // out of range: nothing
    p.DeselectAll();
    EXPECT_TRUE(Selected(p).empty());

    Frequencies(p, {0.0f, 1.0f, 2.0f});
    // Doubling 0 gives 0 again, so a search for the next octave would never move on. Only the
    // starting partial is selected.
    p.SelectEveryOctave(0); // a zero base frequency has no octaves
    EXPECT_EQ(Selected(p), (std::vector<int>{0}));
}

TEST(PartialsEditing, DoForSelectedReadsTheCountAfterEachCall)
{
    Partials p;
    Harmonics(p, 6);
    for (int i = 0; i < 6; i++)
        p.partial_records[i].selected = true;
    std::vector<int> seen;
    p.DoForSelected([&](Partial&, int i) {
        seen.push_back(i);
        // Shrinking the count leaves the selected records 3 to 5 in place, so nothing but a fresh
        // look at the count can end the loop early.
        p.SetPartialCount(3); // the loop must stop at the new count
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(PartialsEditing, GetAndRemoveSelectedPartials)
{
    Partials p;
    Harmonics(p, 11);
    // Removal has to cope with a gap at the very start, two neighbours in the middle and the last
    // partial, which lies in the second block.
    for (int i : {0, 3, 4, 10}) {
        p.partial_records[i].selected = true;
        p.SetPhaseInternal(i, 0.125f * static_cast<float>(i % 4));
    }
    // Index 5 is not selected. Three partials before it are removed (0, 3 and 4), so its record
    // must turn up at index 2.
    p.partial_records[5].extra_data[2] = 7.0f;
    TArray<freq_ampl_phase> out;
    // With false the selection stays, which the removal below relies on. Index 3 is the second
    // selected partial: frequency 4 and phase 0.125 * 3 = 0.375.
    p.GetSelectedPartials(out, false);
    ASSERT_EQ(out.CountItems(), 4);
    EXPECT_EQ(out[1].frequency, 4.0f);
    EXPECT_EQ(out[1].phase, 0.375f);
    EXPECT_EQ(out[3].frequency, 11.0f);

    p.RemoveSelectedPartials();
    ASSERT_EQ(p.count, 7);
    EXPECT_EQ(p.partial_records.CountItems(), 7);
    const float kept[] = {2, 3, 6, 7, 8, 9, 10};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(p.GetFrequency(i), kept[i]);
    EXPECT_EQ(p.partial_records[2].extra_data[2], 7.0f); // record moved with its partial
    EXPECT_TRUE(Selected(p).empty());
    // The vacated lane is silent even when a stale cleared count matches.
    EXPECT_EQ(p.GetAmplitude(7), 0.0f);
    EXPECT_EQ(p.GetFrequency(7), 0.0f);

    p.partial_records[0].selected = true;
    // With true nothing remains selected afterwards. The array isn't emptied first: the new item
    // joins the four from before, making 5.
    p.GetSelectedPartials(out, true);
    EXPECT_EQ(out.CountItems(), 5);
    EXPECT_TRUE(Selected(p).empty());
}

TEST(PartialsEditing, RemovingBelowAShrunkCountKeepsLaterRecords)
{
    Partials p;
    Harmonics(p, 10);
    p.partial_records[8].extra_data[0] = 8.0f;
    // Records may outnumber the count. Removing one partial must close the gap in all ten records,
    // so the mark at index 8 moves to 7 and nine records remain.
    p.SetPartialCount(5); // records 5..9 stay behind the count
    p.partial_records[1].selected = true;
    p.RemoveSelectedPartials();
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.partial_records.CountItems(), 9);
    EXPECT_EQ(p.partial_records[7].extra_data[0], 8.0f);
}

TEST(PartialsEditing, CheckConsistencyMergesEqualNeighbours)
{
    // Equal neighbours collapse into the first of the run and their amplitudes add up: 1 + 2 + 4 =
    // 7. Frequency 0 is exempt, so such partials stay separate. The nine partials at 2 occupy
    // indexes 1 to 9 and so cross the border between two blocks.
    struct Case {
        const char* name;
        std::vector<float> frequencies;
        std::vector<float> amplitudes;
        std::vector<float> expectedFrequencies;
        std::vector<float> expectedAmplitudes;
    } cases[] = {
        {"run of three", {1, 1, 1, 2}, {1, 2, 4, 8}, {1, 2}, {7, 8}},
        {"zero frequencies stay apart", {0, 0, 3, 3}, {1, 2, 4, 8}, {0, 0, 3}, {1, 2, 12}},
        {"not neighbours", {1, 2, 1}, {1, 2, 4}, {1, 2, 1}, {1, 2, 4}},
        {"nothing to do", {1, 2, 3}, {1, 1, 1}, {1, 2, 3}, {1, 1, 1}},
        {"two runs across blocks",
         {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 2, 5},
         {1, 9, 1}},
        {"single", {4}, {0.5f}, {4}, {0.5f}},
    };
    for (const Case& c : cases) {
        Partials p;
        p.Reset();
        // Just the first partial is selected; it must still be so afterwards, as a merged run
        // keeps the record of its first member.
        for (size_t i = 0; i < c.frequencies.size(); i++)
            p.AddPartial(c.frequencies[i], c.amplitudes[i], 0.0f, false, false, i == 0);
        p.CheckConsistency();
        ASSERT_EQ(p.count, static_cast<int>(c.expectedFrequencies.size())) << c.name;
        EXPECT_EQ(p.partial_records.CountItems(), p.count) << c.name;
        for (int i = 0; i < p.count; i++) {
            EXPECT_EQ(p.GetFrequency(i), c.expectedFrequencies[static_cast<size_t>(i)]) << c.name;
            EXPECT_EQ(p.GetAmplitude(i), c.expectedAmplitudes[static_cast<size_t>(i)]) << c.name;
        }
        EXPECT_TRUE(p.partial_records[0].selected) << c.name;
        // The lanes freed by merging have to be silent, or they would go on sounding inside a
        // block that is still processed.
        for (int i = p.count; i < static_cast<int>(c.frequencies.size()); i++)
            EXPECT_EQ(p.GetAmplitude(i), 0.0f) << c.name << " lane " << i;
    }
}

TEST(PartialsEditing, BulkTransferThroughArrays)
{
    TArray<freq_ampl_phase> items;
    items.AddItem({6.0f, 0.5f, 0.25f});
    items.AddItem({2.0f, 0.25f, 0.0f});
    items.AddItem({4.0f, 1.0f, -0.25f});
    Partials p;
    p.noise_segments.AddItem(new NoiseSegment);
    // Frequencies are divided by the second argument and the set is sorted: 6, 2, 4 become 1, 2,
    // 3. The item with phase -0.25 ends at index 1, folded to 0.75.
    p.SetPartialsFromArray(items, 2.0f);
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.noise_segments.CountItems(), 0); // Reset drops them
    EXPECT_EQ(p.GetFrequency(0), 1.0f);
    EXPECT_EQ(p.GetFrequency(2), 3.0f);
    EXPECT_EQ(p.GetAmplitude(2), 0.5f);
    EXPECT_EQ(p.GetPhaseInternal(1), 0.75f);

    p.SetPartialsFromArray(items, 1.0f);
    EXPECT_EQ(p.GetFrequency(2), 6.0f);

    TArray<freq_ampl> quads;
    // The third float, 99, is ignored; the fourth is the phase. These items arrive in descending
    // order and are sorted as well.
    quads.AddItem({3.0f, 0.1f, 99.0f, 0.5f});
    quads.AddItem({1.0f, 0.2f, 99.0f, 0.125f});
    p.SetPartialsFromArray(quads);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.GetFrequency(0), 1.0f);
    EXPECT_EQ(p.GetAmplitude(0), 0.2f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.125f); // the fourth float

    // The set holds 1 and 3; the added 2, 4 and 6 are selected, and sorting gives 1, 2, 3, 4, 6.
    // The new ones therefore sit at 1, 3 and 4.
    p.AddPartialsFromArray(items, true);
    ASSERT_EQ(p.count, 5);
    EXPECT_EQ(Selected(p), (std::vector<int>{1, 3, 4}));
}

TEST(PartialsEditing, MultiplySelectedWithValueCanLiftSilence)
{
    Partials p;
    Frequencies(p, {1, 2, 3}, 0.0f);
    p.SetAmplitude(1, 0.5f);
    p.SetNextAmplitude(1, 0.25f);
    p.partial_records[0].selected = true;
    p.partial_records[1].selected = true;
    // Multiplying cannot lift 0, so with the flag set a silent selected partial ends at 0.02,
    // which is 0.01 times the factor. Partial 1 doubles in both its current and its next
    // amplitude.
    p.MultiplySelectedWithValue(2.0f, true);
    EXPECT_FLOAT_EQ(p.GetAmplitude(0), 0.02f);
    EXPECT_EQ(p.GetAmplitude(1), 1.0f);
    EXPECT_EQ(p.GetNextAmplitude(1), 0.5f);
    EXPECT_EQ(p.GetAmplitude(2), 0.0f);
    p.SetAmplitude(0, 0.0f);
    p.MultiplySelectedWithValue(2.0f, false);
    EXPECT_EQ(p.GetAmplitude(0), 0.0f);
    // The flag has an effect only for factors that raise the level; turning down keeps silence
    // silent.
    p.MultiplySelectedWithValue(0.5f, true);
    EXPECT_EQ(p.GetAmplitude(0), 0.0f);
}

TEST(PartialsEditing, CopyAllButPhaseAndAmplitudeAndFrequency)
{
    Partials source;
    Harmonics(source, 10);
    for (int i = 0; i < 10; i++) {
        source.SetNextAmplitude(i, 0.5f);
        source.SetNextFrequency(i, 20.0f);
        source.SetDeltaPhase(i, 3.0f);
    }
    source.editor_setting = 7.0f;
    Partials target;
    source.CopyTo(target, 0, 0.0f, false);
    target.SetAmplitude(4, 0.125f);
    target.SetFrequency(4, 44.0f);
    target.SetPhaseInternal(4, 0.5f);
    // Both sets hold ten partials, so amplitude, frequency and phase of the target survive. The
    // next state, the increments and the settings come from the source.
    source.CopyAllButPhaseAndAmplitudeAndFreqTo(target);
    EXPECT_EQ(target.editor_setting, 7.0f);
    EXPECT_EQ(target.GetAmplitude(4), 0.125f);
    EXPECT_EQ(target.GetFrequency(4), 44.0f);
    EXPECT_EQ(target.GetPhaseInternal(4), 0.5f);
    EXPECT_EQ(target.GetNextAmplitude(4), 0.5f);
    EXPECT_EQ(target.GetNextFrequency(4), 20.0f);
    EXPECT_EQ(target.GetDeltaPhase(4), 3.0f);

    Partials other; // 100 records: the whole store comes across
    other.partial_records[0].extra_data[5] = 1.0f;
    source.partial_records[0].extra_data[5] = 2.0f;
    source.partial_records[0].selected = true;
    // The counts differ, so frequencies come along too. The records arrive with their selection,
    // but extra data is cleared: neither the target's 1 nor the source's 2 remains.
    source.CopyAllButPhaseAndAmplitudeAndFreqTo(other);
    EXPECT_EQ(other.count, 10);
    EXPECT_EQ(other.cleared_count, 0);
    EXPECT_EQ(other.partial_records.CountItems(), 10);
    EXPECT_EQ(other.GetFrequency(9), 10.0f);
    EXPECT_EQ(other.partial_records[0].extra_data[5], 0.0f);
    EXPECT_TRUE(other.partial_records[0].selected);
}

TEST(PartialsEditing, CopyNoiseToMakesDeepCopies)
{
    Partials source;
    auto* segment = new NoiseSegment;
    segment->Init(3, 10.0f, 30.0f, 0.5f);
    segment->partial_count = 42;
    segment->selected = true;
    source.AddNoiseSegment(segment, false);
    Partials target;
    // The target starts with two segments of its own. They have to give way to the single copy
    // rather than be joined by it.
    target.noise_segments.AddItem(new NoiseSegment);
    target.noise_segments.AddItem(new NoiseSegment);
    source.CopyNoiseTo(target);
    ASSERT_EQ(target.noise_segments.CountItems(), 1);
    NoiseSegment* copy = target.noise_segments.ItemAt(0);
    EXPECT_NE(copy, segment);
    EXPECT_EQ(copy->partial_count, 42);
    EXPECT_TRUE(copy->selected);
    ASSERT_EQ(copy->points.CountItems(), 3);
    EXPECT_EQ(copy->points[2].frequency, 30.0f);
    // Changes the original after the copy; a copy that shared its points would show 99.
    segment->points[2].frequency = 99.0f;
    EXPECT_EQ(copy->points[2].frequency, 30.0f);
}

TEST(PartialsEditing, ExtraDataSlots)
{
    Partials p;
    Harmonics(p, 3);
    // Invented addresses: the processors serve only as keys to compare, and following either
    // pointer would crash.
    auto* a = reinterpret_cast<PartialProcessor*>(uintptr_t{0x1000});
    auto* b = reinterpret_cast<PartialProcessor*>(uintptr_t{0x2000});
    p.partial_records[1].extra_data[0] = 5.0f;
    // A slot belongs to a pair of processor and instance number. The same pair gets its slot back,
    // while a new pair takes the lowest free one.
    EXPECT_EQ(p.AcquireExtraDataIndex(a, 0), 0);
    EXPECT_EQ(p.partial_records[1].extra_data[0], 0.0f); // zeroed on reservation
    p.partial_records[1].extra_data[0] = 5.0f;
    EXPECT_EQ(p.AcquireExtraDataIndex(a, 0), 0); // same entry again
    EXPECT_EQ(p.extra_data_users.CountItems(), 1);
    EXPECT_EQ(p.partial_records[1].extra_data[0], 5.0f); // not zeroed again
    EXPECT_EQ(p.AcquireExtraDataIndex(a, 1), 1);
    EXPECT_EQ(p.AcquireExtraDataIndex(b, 0), 2);

    p.InitializeExtraDataAs(2, 0.75f);
    EXPECT_EQ(p.partial_records[2].extra_data[2], 0.75f);
    p.ClearExtraData(2);
    EXPECT_EQ(p.partial_records[2].extra_data[2], 0.0f);

    p.RemoveProcessorFromExtraDataAccess(a); // frees slots 0 and 1, keeps values
    EXPECT_EQ(p.extra_data_users.CountItems(), 1);
    EXPECT_EQ(p.partial_records[1].extra_data[0], 5.0f);
    EXPECT_EQ(p.AcquireExtraDataIndex(a, 7), 0); // lowest free slot

    // The ASSERT also ends the loop: if no slot could be reserved, the number of users would stop
    // growing and the loop would never finish.
    for (int instance = 100; p.extra_data_users.CountItems() < 16; instance++)
        ASSERT_GE(p.AcquireExtraDataIndex(b, instance), 0);
    EXPECT_EQ(p.AcquireExtraDataIndex(b, 999), -1); // a 17th slot does not exist
    EXPECT_EQ(p.extra_data_users.CountItems(), 16);
    // What a caller that did not check would pass on: ignored.
    p.InitializeExtraDataAs(-1, 1.0f);
    p.ClearExtraData(16);
    p.InitializeExtraDataAs(16, 1.0f);

    p.InitializeExtraDataAs(15, 2.0f);
    p.ClearAllExtraData();
    EXPECT_EQ(p.partial_records[0].extra_data[15], 0.0f);
    // Passing null frees the slots of every processor at once.
    p.RemoveProcessorFromExtraDataAccess(nullptr);
    EXPECT_EQ(p.extra_data_users.CountItems(), 0);
}

TEST(PartialsEditing, ResetDeletesNoiseSegmentsAndCustomFrequencyRegeneratesNoise)
{
    Partials p;
    auto* segment = new NoiseSegment;
    segment->Init(2, 1.0f, 2.0f, 1.0f);
    segment->partial_count = 10;
    p.AddNoiseSegment(segment, false);
    p.noise_set = 1;
    // Setting a custom frequency rebuilds the noise partials from the segment, so its 10 partials
    // appear without a separate call. They must already have increments for the new base, and with
    // a sum of 10 the output factor is 0.1.
    p.SetCustomFrequency(true, 100.0f, 48000.0f);
    ASSERT_EQ(p.count, 10);
    EXPECT_TRUE(p.partial_records[0].noise_partial);
    EXPECT_NEAR(p.GetDeltaPhase(0), p.GetFrequency(0) * 100.0f * 16384.0f / 48000.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p.one_per_sum_of_amplitudes, 0.1f);

    p.Reset();
    EXPECT_EQ(p.noise_segments.CountItems(), 0);
}

TEST(PartialsEditing, LargeSetsSortExactlyAsTheSelectionSort)
{
    // The order is checked against the selection sort itself, run here on
    // plain values: for each position the first smallest frequency from
    // there on (a later one replaces the candidate only when strictly
    // smaller) is exchanged into place.
    auto reference = [](std::vector<std::pair<float, int>> items) {
        for (size_t i = 0; i < items.size(); i++) {
            size_t best = i;
            for (size_t j = i + 1; j < items.size(); j++)
                if (items[best].first > items[j].first)
                    best = j;
            std::swap(items[i], items[best]);
        }
        return items;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int size;
        std::vector<float> palette; // values drawn from, to force ties
    } cases[] = {
        {"distinct", 3000, {}},
        {"many ties", 2000, {1.0f, 2.0f, 3.0f, 2.0f}},
        {"zeros of both signs", 700, {0.0f, -0.0f, 1.0f}},
        {"nan and infinities", 1500, {nan, 1.0f, inf, -inf, 0.5f, nan}},
        {"just above the limit", Partials::kSelectionSortLimit + 1, {5.0f, 4.0f}},
    };
    // A fixed seed makes every run use the same values, so a failure can be repeated.
    std::mt19937 random(1234);
    for (const Case& c : cases) {
        std::vector<std::pair<float, int>> items;
        for (int k = 0; k < c.size; k++) {
            const float f = c.palette.empty()
                                ? std::uniform_real_distribution<float>(0.0f, 100.0f)(random)
                                : c.palette[random() % c.palette.size()];
            items.push_back({f, k});
        }
        Partials p;
        p.Reset();
        for (const auto& [f, id] : items) {
            // The identity of each partial is spread over three places, namely the amplitude, the
            // negated next frequency and the selection flag, so a row or record left behind is
            // noticed.
            p.AddPartial(f, static_cast<float>(id), 0.0f, false, false, id % 3 == 0);
            p.SetNextFrequency(p.count - 1, static_cast<float>(-id));
        }
        p.Sort();
        const auto expected = reference(items);
        // ASSERTs here and in the loop stop at the first mismatch; otherwise one wrong exchange
        // would report thousands of lines.
        ASSERT_EQ(p.count, c.size);
        for (int i = 0; i < c.size; i++) {
            const int id = expected[static_cast<size_t>(i)].second;
            ASSERT_EQ(p.GetAmplitude(i), static_cast<float>(id)) << c.name << " at " << i;
            ASSERT_EQ(p.GetNextFrequency(i), static_cast<float>(-id)) << c.name << " at " << i;
            ASSERT_EQ(p.partial_records[i].selected, id % 3 == 0) << c.name << " at " << i;
        }
    }
}

// A large set sorts without allocating once its scratch is reserved, and
// again at the same size after that (the scratch is kept).
TEST(PartialsEditing, LargeSortAllocatesNothingOnceReserved)
{
    constexpr int kCount = 2000;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> frequency(1.0f, 100.0f);
    Partials p;
    p.Reset();
    for (int k = 0; k < kCount; k++)
        p.AddPartial(frequency(random), 0.5f, 0.0f);
    // Must come before the first counted sort; without it the scratch would be allocated inside
    // the scope.
    p.ReserveSortScratch(kCount);
    for (int round = 0; round < 2; round++) {
        test_support::AllocationScope scope;
        p.Sort();
        // The count is read straight after the sort, so the checks that follow cannot add to it.
        EXPECT_EQ(scope.Count(), 0u) << round;
        for (int i = 1; i < kCount; i++)
            ASSERT_LE(p.GetFrequency(i - 1), p.GetFrequency(i)) << round;
        // Fresh frequencies give the second round real work; otherwise it would sort a set that is
        // already in order.
        for (int i = 0; i < kCount; i++)
            p.SetFrequency(i, frequency(random));
    }
}

} // namespace
