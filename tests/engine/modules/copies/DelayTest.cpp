// The Delay module, played by a sound manager behind a Waveforms source: a
// change of the source's level reaches the output the delay later (rounded
// to the nearest slice, bounded, tempo-based settings at the manager's
// tempo), a voice holds its first snapshot or stays silent until the delay
// has passed, a delay of 0 changes nothing, the record reads back byte for
// byte and refuses damage without changing anything, and generation and
// mutation are reproducible within their ranges.
//
// Expected delays are worked out by hand: at 44 kHz a slice of 100 samples
// holds exactly one period of A4, and a delay of d samples is heard at the
// snapshot nearest d samples back on the slice grid.

#include "engine/modules/copies/Delay.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/engine/modules/JoinedSinesSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::ManagedSound;
using test_support::OptionList;
using Bytes = std::vector<std::uint8_t>;

constexpr int kDelayRate = 44000;
using test_support::kNaN;

// A sine on A4 behind a Delay of `setting`, four voices.
struct DelayedSine {
    DelayedSine(float setting, float tempo) : s(kDelayRate)
    {
        s.manager.tempo = tempo;
        s.sound->SetMaximumPolyphony(4);
        s.PlayHarmonics(1, true);
        delay = s.Add(new Delay());
        if (delay != nullptr)
            delay->SetDelay(setting);
    }

    // The first block from `from` on whose level is below 3/4 of the level
    // before `from`; -1 when none.
    int FirstQuieterBlock(int from) const
    {
        const std::vector<double> levels = test_support::BlockAmplitudes(s.out, 100);
        for (int b = from; b < static_cast<int>(levels.size()); b++)
            if (levels[size_t(b)] < 0.75 * levels[size_t(from - 1)])
                return b;
        return -1;
    }

    ManagedSound s;
    Delay* delay = nullptr;
};

// The block, counted from the change, at which halving the source's level
// is heard, with the level halved after block `change` of the note; -1 when
// it is not heard.
int BlockHeard(DelayedSine& d, int change, int blocks)
{
    d.s.NoteOn(69);
    d.s.Render(change);
    const int from = static_cast<int>(d.s.out.size()) / 100;
    d.s.waveforms->sine.SetValue(25.0f);
    d.s.Render(blocks);
    const int heard = d.FirstQuieterBlock(from);
    return heard < 0 ? -1 : heard - from;
}

struct LagCase {
    std::string name;
    float setting;
    float tempo;
    int slices; // by hand
};

class DelayLag : public testing::TestWithParam<LagCase>
{
};

// The note starts after the engine has run past any delay, so the voice
// plays from its first block (holding its first snapshot).
TEST_P(DelayLag, ChangesAreHeardTheDelayLater)
{
    LagCase const& c = GetParam();
    constexpr int kLead = 460; // blocks before the note: beyond 1 s
    constexpr int kChange = 30;

    DelayedSine plain(0.0f, 120.0f);
    ASSERT_NE(plain.delay, nullptr);
    plain.s.Render(kLead);
    const int heardPlain = BlockHeard(plain, kChange, 500);
    ASSERT_GE(heardPlain, 0);

    DelayedSine delayed(c.setting, c.tempo);
    ASSERT_NE(delayed.delay, nullptr);
    delayed.s.Render(kLead);
    const int firstBlock = kLead;
    const int heard = BlockHeard(delayed, kChange, 500);
    ASSERT_GE(heard, 0);
    EXPECT_EQ(heard - heardPlain, c.slices);
    // The note sounds from its first block on, at the level it began with.
    const std::vector<double> levels = test_support::BlockAmplitudes(delayed.s.out, 100);
    EXPECT_GT(levels[size_t(firstBlock + 1)], 0.01);
}

const LagCase kLagCases[] = {
    {"FiftyMillisecondsIsTwentyTwoSlices", 0.05f, 120.0f, 22},
    // 462 samples: 38 from the snapshot 500 back, 62 from the one 400 back.
    {"RoundsUpToTheNearerSlice", 0.0105f, 120.0f, 5},
    // 418 samples: 18 from the snapshot 400 back.
    {"RoundsDownToTheNearerSlice", 0.0095f, 120.0f, 4},
    {"TenthOfAQuarterNoteAt120", -0.1f, 120.0f, 22},
    {"QuarterNotesAt240TakeHalfAsLong", -0.2f, 240.0f, 22},
    {"TempoZeroCountsAs120", -0.1f, 0.0f, 22},
    {"NegativeTempoCountsAs120", -0.1f, -60.0f, 22},
    {"NotANumberIsTheDefault", kNaN, 120.0f, 4},
    {"HugeIsOneSecond", 1e30f, 120.0f, 440},
    {"HugeInQuarterNotesIsOneSecond", -1e30f, 120.0f, 440},
};

INSTANTIATE_TEST_SUITE_P(Settings, DelayLag, testing::ValuesIn(kLagCases), CaseName<LagCase>);

// --- The start of a voice -------------------------------------------------------

struct OnsetCase {
    std::string name;
    int lead;         // blocks rendered before the note
    int silentBlocks; // at the note's start, by hand
};

class DelayOnset : public testing::TestWithParam<OnsetCase>
{
};

// 0.05 s at 44 kHz: 2200 samples. While the engine time is below that, no
// snapshot is newer than the (wrapped) target time.
TEST_P(DelayOnset, SilentOnlyWhileTheEngineTimeIsBelowTheDelay)
{
    OnsetCase const& c = GetParam();
    DelayedSine d(0.05f, 120.0f);
    ASSERT_NE(d.delay, nullptr);
    d.s.Render(c.lead);
    d.s.NoteOn(69);
    d.s.Render(40);
    const std::vector<double> levels = test_support::BlockAmplitudes(d.s.out, 100);
    for (int b = 0; b < c.silentBlocks; b++)
        EXPECT_EQ(levels[size_t(c.lead + b)], 0.0) << "block " << b;
    EXPECT_GT(levels[size_t(c.lead + c.silentBlocks + 1)], 0.01);
}

const OnsetCase kOnsetCases[] = {
    // Snapshots at 0, 100, ...; the target time first reaches 0 at the
    // render of 2200, which ends block 21: blocks 0 to 20 are silent.
    {"NoteAtEngineStart", 0, 21},
    {"NoteAfterTheDelayHasPassed", 30, 0},
};

INSTANTIATE_TEST_SUITE_P(Starts, DelayOnset, testing::ValuesIn(kOnsetCases), CaseName<OnsetCase>);

TEST(DelayPassThrough, ADelayOfZeroLeavesTheSoundUnchanged)
{
    ManagedSound without(kDelayRate);
    without.PlayHarmonics(8, false);
    DelayedSine with(0.0f, 120.0f);
    with.s.PlayHarmonics(8, false);
    ASSERT_NE(with.delay, nullptr);
    for (ManagedSound* s : {&without, &with.s}) {
        s->NoteOn(60);
        s->Render(10);
        s->NoteOn(67);
        s->Render(20);
    }
    EXPECT_EQ(with.s.out, without.out);
}

// --- Records ------------------------------------------------------------------------

TEST(DelayRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    // Stored as read: out-of-range values are bounded only when used.
    for (float value : {0.25f, -2.0f, 0.0f, 1e30f, kNaN}) {
        Delay source;
        source.SetDelay(value);
        const Bytes record = test_support::PresetBytes(source);
        ASSERT_EQ(record.size(), 12u);
        Delay copy;
        EXPECT_EQ(test_support::ReadPresetBytes(copy, record), 0);
        EXPECT_EQ(test_support::PresetBytes(copy), record) << value;
    }

    ManagedSound first(48000);
    Delay* inSound = first.Add(new Delay());
    ASSERT_NE(inSound, nullptr);
    inSound->SetDelay(-0.1f);
    const Bytes sound = first.Record();
    ASSERT_FALSE(sound.empty());
    ManagedSound second(48000);
    Bytes copy = sound;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(second.manager.Unflatten(buffer), 0);
    EXPECT_EQ(second.Record(), sound);
}

using test_support::PutWord;

TEST(DelayRecord, DamageIsRefusedWithTheModuleUnchanged)
{
    Delay source;
    source.SetDelay(0.5f);
    const Bytes record = test_support::PresetBytes(source);
    struct Damage {
        char const* name;
        std::size_t at;
        std::uint32_t word;
    };
    const Damage damages[] = {{"other tag", 0, 0x446C6178},
                              {"version 0", 4, 0},
                              {"version 2", 4, 2},
                              {"huge version", 4, 0xFFFFFFFF}};
    for (Damage const& damage : damages) {
        Bytes bad = record;
        PutWord(bad, damage.at, damage.word);
        Delay target;
        target.SetDelay(0.3f);
        EXPECT_TRUE(test_support::RefusedUnchanged(target, bad, test_support::PresetBytes(target)))
            << damage.name;
    }
    Delay target;
    test_support::ExpectEveryCutRefused(target, record);
}

// --- Reset, generation and mutation --------------------------------------------------

void Seed(std::uint64_t a)
{
    rnd_context seed{a, a ^ 0x0FEDCBA987654321ull};
    rnd_setseed_global(&seed);
}

TEST(DelaySettings, ResetAndGenerateAreReproducibleWithinRange)
{
    Delay delay;
    delay.SetDelay(-3.0f);
    delay.Reset();
    EXPECT_EQ(delay.DelayValue(), 0.01f);

    for (std::uint64_t seed = 1; seed <= 50; seed++) {
        Seed(seed);
        ASSERT_TRUE(delay.Generate());
        const float first = delay.DelayValue();
        Seed(seed);
        ASSERT_TRUE(delay.Generate());
        EXPECT_EQ(delay.DelayValue(), first);
        EXPECT_GE(first, 0.001f);
        EXPECT_LE(first, 1.0f);
    }
}

struct MutateCase {
    std::string name;
    float value;
    float amount;
    int enabled;
    char const* optionName;
    float low;
    float high;
};

class DelayMutation : public testing::TestWithParam<MutateCase>
{
};

TEST_P(DelayMutation, IsReproducibleAndHeldToTheRange)
{
    MutateCase const& c = GetParam();
    OptionList options;
    Delay delay;
    delay.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), 1);
    ProcessorParameterMutateOption* option = options.list.ItemAt(0);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->number, 1);
    EXPECT_EQ(option->enabled, 1);
    EXPECT_STREQ(option->name.String(), "Delay");
    option->enabled = c.enabled;
    option->name = c.optionName;

    for (std::uint64_t seed = 1; seed <= 30; seed++) {
        float results[2];
        for (float& result : results) {
            Seed(seed);
            delay.SetDelay(c.value);
            delay.Mutate(options.list, c.amount);
            result = delay.DelayValue();
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_GE(results[0], c.low);
        EXPECT_LE(results[0], c.high);
    }
}

const MutateCase kMutateCases[] = {
    {"WithinHalfTheAmount", 0.5f, 0.2f, 1, "Delay", 0.4f, 0.6f},
    {"HeldAboveTheShortestDelay", 0.002f, 1.0f, 1, "Delay", 0.001f, 0.502f},
    {"QuarterNotesBecomeSeconds", -2.0f, 0.5f, 1, "Delay", 0.001f, 0.001f},
    {"NotANumberMutatesFromTheDefault", kNaN, 0.02f, 1, "Delay", 0.001f, 0.02f},
    {"HugeIsHeldToOneSecond", 1e30f, 0.5f, 1, "Delay", 1.0f, 1.0f},
    {"DisabledOptionChangesNothing", 0.5f, 1.0f, 0, "Delay", 0.5f, 0.5f},
    {"DisabledOptionWithABarTakesEffect", 0.5f, 0.1f, 0, "Delay|", 0.45f, 0.55f},
};

INSTANTIATE_TEST_SUITE_P(Amounts, DelayMutation, testing::ValuesIn(kMutateCases),
                         CaseName<MutateCase>);

// --- The audio thread -----------------------------------------------------------------

// Every voice's ring is made when the polyphony is set: no note, however
// often the voices start again, makes or loses a set, and once each set has
// held the voice's partials nothing is allocated.
TEST(DelayRendering, AllocatesNothingAfterWarmUp)
{
    DelayedSine d(0.02f, 120.0f);
    ASSERT_NE(d.delay, nullptr);
    d.s.PlayHarmonics(200, false);
    // Every voice once, at notes with at least as many partials as those
    // played afterwards.
    for (int note : {48, 49, 50, 51})
        d.s.NoteOn(note);
    d.s.Render(30);
    for (int note : {48, 49, 50, 51})
        (void)d.s.NoteOff(note);
    d.s.Render(300);
    const int capacity = d.delay->RingCapacity();

    d.s.out.reserve(d.s.out.size() + 400 * ManagedSound::kBlock);
    test_support::AllocationScope scope;
    for (int round = 0; round < 10; round++) {
        for (int note : {55, 60, 64})
            d.s.NoteOn(note);
        d.s.Render(10);
        for (int note : {55, 60, 64})
            (void)d.s.NoteOff(note);
        d.s.Render(20);
    }
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_EQ(d.delay->RingCapacity(), capacity);
}

// The source's partial count rises from note to note up to the most a
// Waveforms source makes (on the lowest notes four octaves down, where every
// harmonic lies below the Nyquist frequency; each note starts a voice of its
// own): each change of the count resizes the rings through the sound, off
// the audio thread, so no render allocates and no partial goes undelayed.
TEST(DelayRendering, AllocatesNothingWhileTheSourceGrowsToTheCeiling)
{
    DelayedSine d(0.05f, 120.0f);
    ASSERT_NE(d.delay, nullptr);
    d.s.PlayHarmonics(8, false);
    d.s.waveforms->octave_adjustment.SetInt32(SourceVoice::OctaveAdjustment::kLowest);
    d.s.NoteOn(0);
    d.s.Render(30);
    const std::size_t ring = d.delay->RingBytes();
    int note = 0;
    for (int count : {Delay::kSnapshotPartials, 2000, SimpleWaveforms::kMaxHarmonicCount}) {
        d.s.waveforms->SetHarmonicCount(count); // the source's own storage grows here
        d.s.out.reserve(d.s.out.size() + 30 * ManagedSound::kBlock);
        test_support::AllocationScope scope;
        d.s.NoteOn(++note);
        d.s.Render(30);
        EXPECT_EQ(scope.Count(), 0u) << count;
    }
    int largest = 0;
    for (int voice = 0; voice < 4; voice++)
        largest = std::max(
            largest, d.s.waveforms->SimpleWaveformsInstanceAt(voice)->partials->GetPartialCount());
    EXPECT_EQ(largest, SimpleWaveforms::kMaxHarmonicCount);
    EXPECT_GT(d.delay->RingBytes(), ring);
    EXPECT_EQ(d.delay->SkippedPartials(), 0u);
}

// Directly on one voice: the snapshot puts back the next state of the
// partials it holds; partials the set did not hold then are silent, and
// those beyond a snapshot's room keep their undelayed state.
TEST(DelayRendering, PutsBackWhatTheSnapshotHolds)
{
    constexpr int kGrown = Delay::kSnapshotPartials + 40;
    Delay delay;
    delay.SetDelay(0.002f); // 88 samples at 44.1 kHz: the previous slice
    delay.SetMaximumInstanceCount(1);
    delay.InitializeInstance(0);
    Partials set;
    set.SetPartialCount(4);
    for (int i = 0; i < 4; i++) {
        set.SetNextFrequency(i, float(i + 1));
        set.SetNextAmplitude(i, 0.5f);
    }
    PartialList list;
    list.AddItem(&set);
    PartialList* out = nullptr;
    std::uint64_t time = 1000;
    delay.RenderPartials(0, time, 100, &list, &out);

    set.SetPartialCount(kGrown);
    for (int i = 0; i < kGrown; i++) {
        set.SetNextFrequency(i, float(2 * (i + 1)));
        set.SetNextAmplitude(i, 0.25f);
    }
    delay.RenderPartials(0, time + 100, 100, &list, &out);
    ASSERT_EQ(out, &list);
    EXPECT_EQ(set.GetNextFrequency(0), 1.0f) << "the earlier state";
    EXPECT_EQ(set.GetNextAmplitude(3), 0.5f);
    EXPECT_EQ(set.GetNextAmplitude(4), 0.0f) << "not there then";
    EXPECT_EQ(set.GetNextAmplitude(kGrown - 1), 0.0f);

    for (int i = 0; i < kGrown; i++)
        set.SetNextAmplitude(i, 0.125f);
    delay.RenderPartials(0, time + 200, 100, &list, &out);
    EXPECT_EQ(set.GetNextAmplitude(0), 0.25f) << "the grown set, one slice back";
    EXPECT_EQ(set.GetNextAmplitude(Delay::kSnapshotPartials - 1), 0.25f);
    EXPECT_EQ(set.GetNextAmplitude(Delay::kSnapshotPartials), 0.125f) << "beyond the room";
    EXPECT_EQ(delay.SkippedPartials(), 2u * 40u);
}

// Three sine sources joined by an adder: each set is delayed as a set alone
// is, so the three together sound as each alone, added.
TEST(DelaySets, SoundAsEachSourceAloneAdded)
{
    EXPECT_TRUE(test_support::SoundsAsEachSourceAloneAdded([] {
        auto* module = new Delay();
        module->Reset();
        return module;
    }));
}

} // namespace
