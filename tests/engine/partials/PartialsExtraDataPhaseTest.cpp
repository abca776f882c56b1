// Start phases of per-partial LFOs: a curve over frequency read at every
// live partial's current frequency, in the curve's mapping, folded into one
// period.

#include "engine/partials/Partials.h"
#include "engine/shaping/FreqEnvelope.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

// The slot before this one (kSlot - 1) is read too, to show that a write stays inside its own
// slot.
constexpr int kSlot = 5;
constexpr float kMark = 0.125f; // what a slot held before

// Harmonics 1, 2 and 3 of a 2 Hz base (2, 4 and 6 Hz), and a fourth record
// beyond the live count.
void Prepare(Partials& set)
{
    set.Reset();
    for (int k = 1; k <= 4; k++)
        set.AddPartial(static_cast<float>(k), 1.0f, 0.0f);
    set.RecalculateAmplitudes();
    // Frequencies were added as multiples of the base, so 1, 2 and 3 become 2, 4 and 6 Hz. The two
    // readings differ, which lets a case tell the mappings apart.
    set.SetBaseFrequency(2.0f, 44100.0f, true);
    set.SetPartialCount(3);
    set.InitializeExtraDataAs(kSlot, kMark);
    // Written directly because this record is past the live count set above. It must hold a known
    // value before the test can show that it was left alone.
    set.partial_records[3].extra_data[kSlot] = kMark;
}

// y = x / 10 from 0 to 10 (linear), 1 from there on.
FreqEnvelope Ramp(std::int32_t mapping)
{
    FreqEnvelope curve;
    curve.curve.ResetTo(0.0f, 0.0f, 1.0f, CurveExponential);
    curve.curve.AddPoint(10.0f, 1.0f, 1.0f, CurveExponential, false);
    // The cast lets a case pass a number such as 7, for which the curve is expected to give phase
    // 0.
    curve.freq_mapping = static_cast<FreqMapping>(mapping);
    return curve;
}

FreqEnvelope Constant(float value)
{
    FreqEnvelope curve;
    curve.ResetTo(value);
    curve.freq_mapping = FreqMappingHarmonic;
    return curve;
}

struct PhaseCase {
    std::string name;
    FreqEnvelope curve;
    std::vector<float> expected; // partials 0..2
};

class InitializeExtraDataAsPhase : public testing::TestWithParam<PhaseCase>
{
};

TEST_P(InitializeExtraDataAsPhase, SetsEveryLivePartialFromTheCurve)
{
    Partials set;
    Prepare(set);
    set.InitializeExtraDataAsPhase(kSlot, GetParam().curve);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(set.partial_records[i].extra_data[kSlot], GetParam().expected[i], 1e-6f)
            << "partial " << i;
    EXPECT_EQ(set.partial_records[3].extra_data[kSlot], kMark) << "not a live partial";
    EXPECT_EQ(set.partial_records[0].extra_data[kSlot - 1], 0.0f) << "other slots untouched";
}

using test_support::kInf;
using test_support::kNaN;

// The same ramp gives partial 1 (harmonic 2, 4 Hz) a phase of 0.2 when read by harmonic number and
// 0.4 when read in hertz. A NaN or infinite curve value must end as phase 0 and not reach the
// record.
INSTANTIATE_TEST_SUITE_P(
    Curves, InitializeExtraDataAsPhase,
    testing::Values(PhaseCase{"HarmonicMappingReadsTheHarmonicNumber", Ramp(3), {0.1f, 0.2f, 0.3f}},
                    PhaseCase{"HertzMappingReadsTheFrequencyInHertz", Ramp(0), {0.2f, 0.4f, 0.6f}},
                    PhaseCase{"AnyOtherMappingGivesZero", Ramp(7), {0.0f, 0.0f, 0.0f}},
                    PhaseCase{"PhasesBeyondOnePeriodFold", Constant(1.25f), {0.25f, 0.25f, 0.25f}},
                    PhaseCase{
                        "NegativePhasesFoldBackwards", Constant(-0.25f), {0.75f, 0.75f, 0.75f}},
                    PhaseCase{"NaNRestartsThePeriod", Constant(kNaN), {0.0f, 0.0f, 0.0f}},
                    PhaseCase{"InfinityRestartsThePeriod", Constant(kInf), {0.0f, 0.0f, 0.0f}}),
    CaseName<PhaseCase>);

TEST(InitializeExtraDataAsPhaseSlots, SlotsOutsideTheRecordChangeNothing)
{
    Partials set;
    Prepare(set);
    // The slots are one below the range, the first one past its end, and one very far out.
    for (int slot : {-1, Partials::kExtraDataSlots, 1 << 30})
        set.InitializeExtraDataAsPhase(slot, Constant(0.5f));
    // The loop goes to 4, not 3, so that the record beyond the live count is checked as well.
    for (int i = 0; i < 4; i++) {
        for (int slot = 0; slot < Partials::kExtraDataSlots; slot++)
            EXPECT_EQ(set.partial_records[i].extra_data[slot], slot == kSlot ? kMark : 0.0f);
    }

    Partials empty;
    empty.Reset();
    empty.InitializeExtraDataAsPhase(kSlot, Constant(0.5f)); // no partials: nothing to set
    EXPECT_EQ(empty.GetPartialCount(), 0);
}

} // namespace
