/*
 * Checks the editing commands and typed values that act on a set of partials, and the identity
 * that keeps hold of one partial while the set is reordered. Most tests fill a set from a short
 * list, apply one operation, and compare frequency, amplitude and selection by index. Order
 * therefore matters: an edit that moves a frequency must leave the set ascending, and an index
 * held by the caller has to be updated along with it. Refused input must leave the set as it was.
 */
#include "editor/spectral/PartialCommands.h"

#include "engine/partials/Partials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace partial_commands_test
{

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One partial of a fixture set: frequency, amplitude, selected.
struct P {
    float f;
    float a;
    bool selected;
};

// Clears the set first, so one set can serve a whole table of cases. The lists are written in
// ascending frequency, and the indices used by the tests count along them.
void Fill(Partials& set, const std::vector<P>& partials)
{
    set.Reset();
    for (const P& p : partials)
        set.AddPartial(p.f, p.a, 0.0f, false, false, p.selected);
}

// Copies the set out in index order, so comparing it with a list checks the sorting too.
std::vector<P> Read(const Partials& set)
{
    std::vector<P> out;
    for (int i = 0; i < set.GetPartialCount(); i++)
        out.push_back({set.GetFrequency(i), set.GetAmplitude(i), set.partial_records[i].selected});
    return out;
}

// Writes frequency/amplitude with a star for a selected partial, for example "1.000000/0.500000*
// ", so a failed case shows the whole set at once.
std::string Describe(const std::vector<P>& partials)
{
    std::string text;
    for (const P& p : partials)
        text += std::to_string(p.f) + "/" + std::to_string(p.a) + (p.selected ? "*" : "") + " ";
    return text;
}

void ExpectSet(const Partials& set, const std::vector<P>& expected)
{
    const std::vector<P> got = Read(set);
    SCOPED_TRACE("got " + Describe(got) + "\nwant " + Describe(expected));
    // Ends this helper before the loop could read past the shorter list. The test that called it
    // still goes on to its next step.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].f, expected[i].f, 1e-5f) << i;
        EXPECT_NEAR(got[i].a, expected[i].a, 1e-6f) << i;
        EXPECT_EQ(got[i].selected, expected[i].selected) << i;
    }
}

// Equal neighbours are allowed; only a real step down fails. An empty set counts as ascending.
bool Ascending(const Partials& set)
{
    for (int i = 1; i < set.GetPartialCount(); i++)
        if (set.GetFrequency(i) < set.GetFrequency(i - 1))
            return false;
    return true;
}

// --- every command on a small selection ----------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<P> before;
    PartialCommand command;
    // Its meaning depends on the command: the factor, the offset, the grid to snap to, or a level
    // in dB. Commands that need no value get 0.
    float value;
    // The index of the partial under the pointer, from which octaves and every-second selections
    // start. -1 stands for none.
    int pressed;
    std::vector<P> after;
};

// Results that would reach 0 or overflow are treated in two ways. A partial changed in place keeps
// its old frequency and gets amplitude 0: 0.4 snapped to whole numbers would be 0, 1 offset by -1
// is 0, and 3e38 x 4 is beyond float. A duplicate at such a place is not added at all. Duplicating
// also moves the selection from the originals to the copies, so the next command acts on the
// copies.
TEST(PartialCommands, EveryCommandChangesTheSetAsTheTableSays)
{
    using C = PartialCommand;
    // The nearest float to a third; 3 times it comes back to 1 within the tolerance of ExpectSet.
    const float third = 1.0f / 3.0f;
    // Snapping rounds to the nearest grid point: with 0.5, 2.24 is 4.48 steps and goes to 2, while
    // 2.26 is 4.52 steps and goes to 2.5. Selecting adds to what is already selected: every second
    // from index 3 takes 3, 5, 7 and 9 and leaves 0 and 6 selected. Octaves only go upwards, so
    // 1.5 takes 3, 6 and 12 but not 0.75. Odd harmonics leave out 1, and inharmonic leaves out
    // 0.5. The threshold is measured against amplitude 1 and not against the loudest partial: -30
    // dB is 0.0316, so 0.03 is below it and 0.0317 is not.
    const std::vector<CommandCase> cases = {
        {"remove",
         {{1, .5f, true}, {2, .4f, false}, {3, .3f, true}},
         C::RemoveSelected,
         0,
         -1,
         {{2, .4f, false}}},
        {"amplitudes to zero",
         {{1, .5f, true}, {2, .4f, false}},
         C::ZeroAmplitudes,
         0,
         -1,
         {{1, 0, true}, {2, .4f, false}}},
        {"snap whole keeps 0.4, muted",
         {{0.4f, .5f, true}, {3.4f, .5f, true}},
         C::SnapToHarmonics,
         1,
         -1,
         {{0.4f, 0, true}, {3, .5f, true}}},
        {"snap half",
         {{2.24f, .5f, true}, {2.26f, .4f, true}},
         C::SnapToHarmonics,
         0.5f,
         -1,
         {{2, .5f, true}, {2.5f, .4f, true}}},
        {"snap quarter", {{2.26f, .5f, true}}, C::SnapToHarmonics, 0.25f, -1, {{2.25f, .5f, true}}},
        {"snap past an unselected neighbour stays ascending",
         {{2.26f, .5f, true}, {2.4f, .4f, false}},
         C::SnapToHarmonics,
         0.5f,
         -1,
         {{2.4f, .4f, false}, {2.5f, .5f, true}}},
        {"multiply by 2",
         {{1, .5f, true}, {1.5f, .4f, false}, {3, .3f, true}},
         C::MultiplyFrequencies,
         2,
         0,
         {{1.5f, .4f, false}, {2, .5f, true}, {6, .3f, true}}},
        {"multiply by 1/3",
         {{3, .5f, true}, {5, .4f, false}},
         C::MultiplyFrequencies,
         third,
         -1,
         {{1, .5f, true}, {5, .4f, false}}},
        {"multiply the upper half by 1/2 sorts",
         {{1, .1f, false}, {2.5f, .2f, false}, {3, .3f, true}, {4, .4f, true}},
         C::MultiplyFrequencies,
         0.5f,
         -1,
         {{1, .1f, false}, {1.5f, .3f, true}, {2, .4f, true}, {2.5f, .2f, false}}},
        {"multiply to infinity mutes",
         {{3e38f, .5f, true}},
         C::MultiplyFrequencies,
         4,
         -1,
         {{3e38f, 0, true}}},
        {"offset -1 mutes at 1, moves 2.5",
         {{1, .5f, true}, {2.5f, .4f, true}},
         C::OffsetHarmonics,
         -1,
         -1,
         {{1, 0, true}, {1.5f, .4f, true}}},
        {"offset below a neighbour sorts",
         {{1.2f, .5f, false}, {2, .4f, true}},
         C::OffsetHarmonics,
         -1,
         -1,
         {{1, .4f, true}, {1.2f, .5f, false}}},
        {"offset +1/2",
         {{1, .5f, true}, {2, .4f, false}},
         C::OffsetHarmonics,
         0.5f,
         -1,
         {{1.5f, .5f, true}, {2, .4f, false}}},
        {"duplicate times 2",
         {{1, .5f, true}, {2.5f, .4f, false}, {3, .3f, true}},
         C::DuplicateAndMultiply,
         2,
         -1,
         {{1, .5f, false}, {2, .5f, true}, {2.5f, .4f, false}, {3, .3f, false}, {6, .3f, true}}},
        {"duplicate times 1/4",
         {{4, .5f, true}},
         C::DuplicateAndMultiply,
         0.25f,
         -1,
         {{1, .5f, true}, {4, .5f, false}}},
        {"duplicate offset -1 drops the copy at 0",
         {{1, .5f, true}, {2.5f, .4f, true}},
         C::DuplicateAndOffset,
         -1,
         -1,
         {{1, .5f, false}, {1.5f, .4f, true}, {2.5f, .4f, false}}},
        {"duplicate offset +1",
         {{1, .5f, true}, {2.5f, .4f, false}},
         C::DuplicateAndOffset,
         1,
         -1,
         {{1, .5f, false}, {2, .5f, true}, {2.5f, .4f, false}}},
        {"select all",
         {{1, .5f, false}, {2, .4f, true}},
         C::SelectAll,
         0,
         -1,
         {{1, .5f, true}, {2, .4f, true}}},
        {"deselect all",
         {{1, .5f, true}, {2, .4f, true}},
         C::DeselectAll,
         0,
         -1,
         {{1, .5f, false}, {2, .4f, false}}},
        {"every second from 3 of ten",
         {{1, 1, true},
          {2, 1, false},
          {3, 1, false},
          {4, 1, false},
          {5, 1, false},
          {6, 1, false},
          {7, 1, true},
          {8, 1, false},
          {9, 1, false},
          {10, 1, false}},
         C::SelectEverySecond,
         0,
         3,
         {{1, 1, true},
          {2, 1, false},
          {3, 1, false},
          {4, 1, true},
          {5, 1, false},
          {6, 1, true},
          {7, 1, true},
          {8, 1, true},
          {9, 1, false},
          {10, 1, true}}},
        {"deselect every second from 1",
         {{1, 1, true}, {2, 1, true}, {3, 1, true}, {4, 1, true}},
         C::DeselectEverySecond,
         0,
         1,
         {{1, 1, true}, {2, 1, false}, {3, 1, true}, {4, 1, false}}},
        {"every second without a pressed partial does nothing",
         {{1, 1, false}, {2, 1, false}},
         C::SelectEverySecond,
         0,
         7,
         {{1, 1, false}, {2, 1, false}}},
        {"octaves of 1.5",
         {{0.75f, 1, false},
          {1.5f, 1, false},
          {3, 1, false},
          {4.5f, 1, false},
          {6, 1, false},
          {12, 1, false}},
         C::SelectOctaves,
         0,
         1,
         {{0.75f, 1, false},
          {1.5f, 1, true},
          {3, 1, true},
          {4.5f, 1, false},
          {6, 1, true},
          {12, 1, true}}},
        {"deselect octaves of 1",
         {{1, 1, true}, {2, 1, true}, {3, 1, true}, {4, 1, true}},
         C::DeselectOctaves,
         0,
         0,
         {{1, 1, false}, {2, 1, false}, {3, 1, true}, {4, 1, false}}},
        {"even harmonics",
         {{1, 1, false}, {2, 1, false}, {2.0001f, 1, false}, {3, 1, false}, {4, 1, false}},
         C::SelectEvenHarmonics,
         0,
         -1,
         {{1, 1, false}, {2, 1, true}, {2.0001f, 1, false}, {3, 1, false}, {4, 1, true}}},
        {"odd harmonics",
         {{1, 1, false}, {2, 1, false}, {3, 1, false}, {5, 1, false}},
         C::SelectOddHarmonics,
         0,
         -1,
         {{1, 1, false}, {2, 1, false}, {3, 1, true}, {5, 1, true}}},
        {"inharmonic",
         {{0.5f, 1, false}, {1, 1, false}, {1.5f, 1, false}, {4, 1, false}, {4.5f, 1, false}},
         C::SelectInharmonic,
         0,
         -1,
         {{0.5f, 1, false}, {1, 1, false}, {1.5f, 1, true}, {4, 1, false}, {4.5f, 1, true}}},
        {"below -30 dB",
         {{1, 0.03f, false}, {2, 0, false}, {3, 0.0317f, false}},
         C::SelectBelowThreshold,
         -30,
         -1,
         {{1, 0.03f, true}, {2, 0, true}, {3, 0.0317f, false}}},
        {"below -70 dB keeps earlier selection",
         {{1, 0.5f, true}, {2, 0.0003f, false}},
         C::SelectBelowThreshold,
         -70,
         -1,
         {{1, 0.5f, true}, {2, 0.0003f, true}}},
        {"empty set", {}, C::DuplicateAndMultiply, 2, -1, {}},
    };
    Partials set(Partials::NoPartials{});
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(set, c.before);
        // A pressed index outside the set must do nothing, as in the case with index 7 and two
        // partials.
        ApplyPartialCommand(set, c.command, c.value, c.pressed);
        ExpectSet(set, c.after);
        // Stricter than ExpectSet, whose tolerance of 1e-5 would let two nearly equal frequencies
        // stand in the wrong order.
        EXPECT_TRUE(Ascending(set));
    }
}

TEST(PartialCommands, PhaseCommandsWriteTheSelectedPhasesOnly)
{
    Partials set(Partials::NoPartials{});
    Fill(set, {{1, 1, true}, {2, 1, false}, {3, 1, true}});
    for (float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(degrees);
        // The middle partial is not selected. Its phase of 0.125 differs from all four phases
        // being set, so an accidental write to it would show.
        set.SetPhaseInternal(1, 0.125f);
        ApplyPartialCommand(set, PartialCommand::SetPhases, degrees, -1);
        // Phases are stored in cycles, so 90 degrees is 0.25 and 270 is 0.75.
        EXPECT_FLOAT_EQ(set.GetPhaseInternal(0), degrees / 360.0f);
        EXPECT_FLOAT_EQ(set.GetPhaseInternal(2), degrees / 360.0f);
        EXPECT_FLOAT_EQ(set.GetPhaseInternal(1), 0.125f);
    }
    // The loop above leaves both selected phases at 0.75. Starting again from two equal values
    // means they can differ afterwards only if the command wrote to them.
    set.SetPhaseInternal(0, 0.0f);
    set.SetPhaseInternal(2, 0.0f);
    ApplyPartialCommand(set, PartialCommand::RandomizePhases, 0, -1);
    EXPECT_EQ(set.GetPhaseInternal(1), 0.125f);
    for (int i : {0, 2}) {
        EXPECT_GE(set.GetPhaseInternal(i), 0.0f);
        // The range is half open: 1 would be the same phase as 0.
        EXPECT_LT(set.GetPhaseInternal(i), 1.0f);
    }
    // Two independent draws: equal only by a one-in-millions chance.
    EXPECT_NE(set.GetPhaseInternal(0), set.GetPhaseInternal(2));
}

TEST(PartialCommands, KindsOfCommand)
{
    // Changing frequencies counts as an edit of the set, while changing the selection does not.
    EXPECT_TRUE(PartialCommandEdits(PartialCommand::MultiplyFrequencies));
    EXPECT_FALSE(PartialCommandEdits(PartialCommand::SelectInharmonic));
}

TEST(PartialCommands, RemoveTakesTheSelectedNoiseSegmentsToo)
{
    Partials set(Partials::NoPartials{});
    Fill(set, {{1, 1, true}});
    auto* kept = new NoiseSegment();
    auto* removed = new NoiseSegment();
    set.AddNoiseSegment(kept, false);
    set.AddNoiseSegment(removed, false);
    // Selected directly on the segment after it was added, so exactly one of the two is marked.
    // The pointer is not used again once the command has run.
    removed->selected = true;
    ApplyPartialCommand(set, PartialCommand::RemoveSelected, 0, -1);
    EXPECT_EQ(set.GetPartialCount(), 0);
    ASSERT_EQ(set.noise_segments.CountItems(), 1);
    // Compared by pointer: the remaining segment has to be the same object, not a copy of it.
    EXPECT_EQ(set.noise_segments.ItemAt(0), kept);
}

// --- typed values --------------------------------------------------------------------------

TEST(PartialTypedValues, FrequencyIsCheckedSortedAndFollowed)
{
    struct Case {
        const char* name;
        float typed;
        bool accepted;
        std::vector<P> after;
        // Where the edited partial ends up. The function takes the index by reference and updates
        // it after sorting: 1 typed as 3.5 passes 2 and 3 and lands at index 2. Typed as 3 it
        // merges with the partial there, whose amplitude becomes 0.1 + 0.3 = 0.4 and which is then
        // selected. A refused value leaves the index at 0.
        int index;
    } const cases[] = {
        {"moves up and the set stays ascending",
         3.5f,
         true,
         {{2, .2f, false}, {3, .3f, false}, {3.5f, .1f, true}, {4, .4f, false}},
         2},
        {"onto a taken frequency merges",
         3,
         true,
         {{2, .2f, false}, {3, .4f, true}, {4, .4f, false}},
         1},
        {"negative refused",
         -5,
         false,
         {{1, .1f, true}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}},
         0},
        {"zero refused",
         0,
         false,
         {{1, .1f, true}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}},
         0},
        {"infinity refused",
         kInf,
         false,
         {{1, .1f, true}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}},
         0},
        {"NaN refused",
         kNaN,
         false,
         {{1, .1f, true}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}},
         0},
        {"huge held",
         1e9f,
         true,
         {{2, .2f, false}, {3, .3f, false}, {4, .4f, false}, {kMaxTypedFrequency, .1f, true}},
         3},
    };
    Partials set(Partials::NoPartials{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(set, {{1, .1f, true}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}});
        // Set anew for each case, because the call below writes to it.
        int index = 0;
        EXPECT_EQ(SetTypedFrequency(set, index, c.typed), c.accepted);
        // For a refused value the expected list equals the starting one, so this also shows that
        // nothing was changed before the refusal. The huge value is accepted, but held at
        // kMaxTypedFrequency.
        ExpectSet(set, c.after);
        EXPECT_EQ(index, c.index);
    }
}

TEST(PartialTypedValues, AmplitudeSignGoesIntoThePhase)
{
    // Amplitudes are stored without a sign, so a minus becomes half a cycle of phase: -0.5 at
    // phase 0.1 gives 0.5 at 0.6. At phase 0.75 the sum 1.25 wraps to 0.25. Infinite and NaN input
    // is refused, and both fields keep their values.
    struct Case {
        float typed;
        float phaseBefore;
        bool accepted;
        float amplitude;
        float phase;
    } const cases[] = {
        {0.25f, 0.1f, true, 0.25f, 0.1f},  {-0.5f, 0.1f, true, 0.5f, 0.6f},
        {-0.5f, 0.75f, true, 0.5f, 0.25f}, {kInf, 0.1f, false, 0.9f, 0.1f},
        {-kInf, 0.1f, false, 0.9f, 0.1f},  {kNaN, 0.1f, false, 0.9f, 0.1f},
    };
    Partials set(Partials::NoPartials{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill(set, {{1, 0.9f, false}});
        set.SetPhaseInternal(0, c.phaseBefore);
        EXPECT_EQ(SetTypedAmplitude(set, 0, c.typed), c.accepted);
        EXPECT_FLOAT_EQ(set.GetAmplitude(0), c.amplitude);
        EXPECT_NEAR(set.GetPhaseInternal(0), c.phase, 1e-6f);
    }
}

TEST(PartialTypedValues, DecibelsAreRelativeToTheLoudestAndCappedThere)
{
    // The level that stands for the loudest partial is subtracted first: 74 with a maximum of 80
    // is the same -6 dB as -6 with a maximum of 0, or 0.5 x 0.501 = 0.251. Typing 3 with a maximum
    // of 0 would go above the loudest and stops at 0.5. At -120 dB the formula gives 5e-7, which
    // the tolerance below takes as 0.
    struct Case {
        float typed;
        float dbForMaximum;
        float amplitude;
    } const cases[] = {
        {-6, 0, 0.5f * std::pow(10.0f, -6.0f / 20.0f)},  {3, 0, 0.5f},   {-120, 0, 0},
        {74, 80, 0.5f * std::pow(10.0f, -6.0f / 20.0f)}, {80, 80, 0.5f},
    };
    Partials set(Partials::NoPartials{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill(set, {{1, 0.5f, false}, {2, 0.1f, false}});
        // Partial 1 is edited against the loudest amplitude 0.5, held by partial 0. The caller
        // passes that amplitude in as the last argument.
        EXPECT_TRUE(SetTypedAmplitudeDb(set, 1, c.typed, c.dbForMaximum, 0.5f));
        EXPECT_NEAR(set.GetAmplitude(1), c.amplitude, 1e-6f);
    }
    Fill(set, {{1, 0.5f, false}});
    // Neither value counts as a level: infinity is refused here and not cut to the loudest
    // amplitude as a finite 3 dB is.
    EXPECT_FALSE(SetTypedAmplitudeDb(set, 0, kNaN, 0, 0.5f));
    EXPECT_FALSE(SetTypedAmplitudeDb(set, 0, kInf, 0, 0.5f));
    EXPECT_EQ(set.GetAmplitude(0), 0.5f);
}

TEST(PartialTypedValues, PhaseInEitherUnitFoldedIntoOneCycle)
{
    struct Case {
        float typed;
        bool degrees;
        bool accepted;
        // The stored phase is in cycles, whichever unit was typed. 540 degrees is 1.5 cycles and
        // folds to 0.5, -90 is -0.25 and folds to 0.75, and pi radians is half a cycle. Refused
        // values leave the 0.1 set beforehand.
        float cycles;
    } const cases[] = {
        {90, true, true, 0.25f},          {540, true, true, 0.5f},   {-90, true, true, 0.75f},
        {3.14159265f, false, true, 0.5f}, {kInf, true, false, 0.1f}, {kNaN, false, false, 0.1f},
    };
    Partials set(Partials::NoPartials{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill(set, {{1, 0.5f, false}});
        set.SetPhaseInternal(0, 0.1f);
        EXPECT_EQ(SetTypedPhase(set, 0, c.typed, c.degrees), c.accepted);
        EXPECT_NEAR(set.GetPhaseInternal(0), c.cycles, 1e-6f);
    }
}

TEST(PartialTypedValues, TypedValuesOutsideTheSetChangeNothing)
{
    Partials set(Partials::NoPartials{});
    Fill(set, {{1, 0.5f, false}});
    // With one partial in the set only index 0 is valid. The calls below try one far above, one
    // negative, and 1, the first index past the end.
    int index = 5;
    EXPECT_FALSE(SetTypedFrequency(set, index, 2));
    EXPECT_FALSE(SetTypedAmplitude(set, -1, 0.2f));
    EXPECT_FALSE(SetTypedAmplitudeDb(set, 1, -6, 0, 0.5f));
    EXPECT_FALSE(SetTypedPhase(set, 1, 90, true));
    ExpectSet(set, {{1, 0.5f, false}});
}

TEST(PartialIdentityTest, FollowsThePartialAcrossReorderingAndNoticesItsLoss)
{
    Partials set(Partials::NoPartials{});
    Fill(set, {{1, .1f, false}, {2, .2f, false}, {3, .3f, false}, {4, .4f, false}});
    PartialIdentity identity = PartialIdentity::Of(&set, 2); // the partial at 3
    ASSERT_EQ(identity.Resolve(&set), 2);

    // Another edit moves the partial below it to the top: index 2 now
    // holds 4, the partial at 3 sits at index 1.
    set.SetFrequency(0, 5);
    set.Sort();
    EXPECT_EQ(identity.Resolve(&set), 1);
    EXPECT_EQ(set.GetFrequency(identity.Resolve(&set)), 3);

    // Another keyframe is edited now.
    Partials other(Partials::NoPartials{});
    // This set has a partial with the same frequency and amplitude as the one followed. The
    // identity must still not resolve, since it belongs to the first set.
    Fill(other, {{3, .3f, false}});
    EXPECT_EQ(identity.Resolve(&other), -1);

    // The partial is removed.
    set.RemovePartial(1);
    EXPECT_EQ(identity.Resolve(&set), -1);
    // An identity made from an index outside the set, or from no set at all, can be created and
    // resolved without harm; it just never finds a partial.
    EXPECT_EQ(PartialIdentity::Of(&set, 9).Resolve(&set), -1);
    EXPECT_EQ(PartialIdentity::Of(nullptr, 0).Resolve(&set), -1);
}

TEST(PartialIdentityTest, FollowsATypedFrequency)
{
    Partials set(Partials::NoPartials{});
    Fill(set, {{1, .1f, false}, {2, .2f, false}, {3, .3f, false}});
    PartialIdentity identity = PartialIdentity::Of(&set, 0);
    int index = identity.Resolve(&set);
    // The partial at 1 moves to 2.5, between 2 and 3, so the call changes index from 0 to 1.
    ASSERT_TRUE(SetTypedFrequency(set, index, 2.5f));
    // Has to come after the edit, with the index the edit returned; the old index 0 now holds the
    // partial at 2.
    identity.Follow(index);
    EXPECT_EQ(identity.Resolve(&set), 1);
    EXPECT_EQ(set.GetFrequency(1), 2.5f);
    // The amplitude shows that the partial found at index 1 is the one that was moved and not its
    // neighbour.
    EXPECT_EQ(set.GetAmplitude(1), .1f);
}

} // namespace partial_commands_test
