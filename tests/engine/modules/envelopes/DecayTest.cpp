// The Decay module, played by a sound manager behind a Waveforms source:
// each harmonic dies away at the rate its curve gives (measured on the
// rendered output), the voice ends once everything has died away (at the
// time the rate predicts, whatever the sampling rate), the timeline picks
// the rates at the note's start only, and the module-preset record reads
// back byte for byte and refuses damage without changing anything.
//
// Expected decays come from the rate's definition: a rate v loses 0.0008 v
// of the level per sample at 48 kHz.

#include "engine/modules/envelopes/Decay.h"
#include "engine/graph/PartialList.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::ManagedSound;
using test_support::OptionList;
using Bytes = std::vector<std::uint8_t>;

// ln of the level left after `samples` samples at `rate` per second.
double LogLevelAfter(double decayRate, double samples, double rate)
{
    return samples * (48000.0 / rate) * std::log(1.0 - 0.0008 * decayRate);
}

// Seconds until a level falls below 1e-5.
double SecondsToSilence(double decayRate)
{
    return std::log(1e-5) / (48000.0 * std::log(1.0 - 0.0008 * decayRate));
}

using Points = std::vector<std::pair<float, float>>;

// The keyframe becomes straight segments through the points.
void SetCurve(FreqEnvelope& keyframe, FreqMapping mapping, Points const& points)
{
    keyframe.curve.ResetTo(points[0].first, points[0].second, 1.0f, CurveExponential);
    for (std::size_t i = 1; i < points.size(); i++)
        keyframe.curve.AddPoint(points[i].first, points[i].second, 1.0f, CurveExponential, false);
    keyframe.SetFreqMapping(mapping);
}

Decay* AddDecay(ManagedSound& s, FreqMapping mapping, Points const& points)
{
    Decay* decay = s.Add(new Decay());
    if (decay != nullptr) {
        SetCurve(decay->keyframes.envelopes[0], mapping, points);
        decay->PrepareWorkingCurves();
    }
    return decay;
}

// --- Per-partial rates, measured -----------------------------------------------------

struct RateCase {
    std::string name;
    FreqMapping mapping;
    Points points;
    std::array<double, 4> rates; // harmonics 1 to 4, from the points by hand
};

class DecayRates : public testing::TestWithParam<RateCase>
{
};

// A saw of four harmonics on A4 at 44 kHz: 100 samples per period, so a
// window of 1000 samples holds 10 k periods of harmonic k. The level each
// harmonic keeps from one window to one 8000 samples later is its decay.
TEST_P(DecayRates, EachHarmonicDiesAwayAtTheRateOfItsCurve)
{
    RateCase const& c = GetParam();
    ManagedSound s(44000);
    s.PlayHarmonics(4, false);
    ASSERT_NE(AddDecay(s, c.mapping, c.points), nullptr);
    s.NoteOn(69);
    s.Render(110);
    // The sound's own envelope (there is no sound stopper in the graph)
    // has reached its sustain by the first window.
    for (int k = 1; k <= 4; k++) {
        const double early = test_support::ToneAmplitude(s.out, 2000, 1000, 10.0 * k);
        const double late = test_support::ToneAmplitude(s.out, 10000, 1000, 10.0 * k);
        ASSERT_GT(early, 0.01) << "harmonic " << k;
        const double expected = LogLevelAfter(c.rates[size_t(k - 1)], 8000.0, 44000.0);
        EXPECT_NEAR(std::log(late / early), expected, 0.03 * std::fabs(expected) + 0.01)
            << "harmonic " << k;
    }
}

const RateCase kRateCases[] = {
    {"HarmonicCurveGivesEveryHarmonicItsOwnRate",
     FreqMappingHarmonic,
     {{1.0f, 0.0f}, {4.0f, 0.3f}},
     {0.0, 0.1, 0.2, 0.3}},
    {"HertzCurveIsReadAtThePartialsFrequency",
     FreqMappingHertz,
     {{0.0f, 0.3f}, {2000.0f, 0.1f}},
     {0.3 - 0.2 * 440.0 / 2000.0, 0.3 - 0.2 * 880.0 / 2000.0, 0.3 - 0.2 * 1320.0 / 2000.0,
      0.3 - 0.2 * 1760.0 / 2000.0}},
    {"OnePointDecaysEveryPartialAlike",
     FreqMappingHarmonic,
     {{0.0f, 0.15f}},
     {0.15, 0.15, 0.15, 0.15}},
    // Below 0 a partial would grow without end.
    {"NegativeLevelsDecayNothing",
     FreqMappingHarmonic,
     {{1.0f, -0.3f}, {4.0f, 0.3f}},
     {0.0, 0.0, 0.1, 0.3}},
};

INSTANTIATE_TEST_SUITE_P(Curves, DecayRates, testing::ValuesIn(kRateCases), CaseName<RateCase>);

// --- The end of the voice ------------------------------------------------------------

struct DecayEndCase {
    std::string name;
    float level;    // of a one-point curve
    int rate;       // samples per second
    double seconds; // until the voice ends; < 0: never
};

class DecayVoiceEnd : public testing::TestWithParam<DecayEndCase>
{
};

TEST_P(DecayVoiceEnd, EndsOnceEveryPartialHasDiedAway)
{
    DecayEndCase const& c = GetParam();
    ManagedSound s(c.rate);
    s.PlayHarmonics(4, false);
    ASSERT_NE(AddDecay(s, FreqMappingHarmonic, {{0.0f, c.level}}), nullptr);
    // The key stays down: the module alone ends the voice.
    s.NoteOn(69);
    const int blocks = 3 * c.rate / ManagedSound::kBlock;
    const std::uint64_t end = s.RenderUntilSilent(blocks);

    if (c.seconds < 0.0) {
        EXPECT_EQ(end, 0u) << "a rate of 0 never ends the voice";
        const std::vector<double> levels = test_support::BlockAmplitudes(s.out, c.rate / 10);
        ASSERT_GE(levels.size(), 10u);
        EXPECT_NEAR(levels.back(), levels[2], 1e-5 * levels[2]) << "nothing decays";
        return;
    }
    ASSERT_NE(end, 0u) << "the voice still sounds";
    // The voice ends at the first evaluation (one per block) after the
    // level has fallen below 1e-5.
    const double predicted = c.seconds * c.rate;
    EXPECT_GE(static_cast<double>(end), predicted - 1.0);
    EXPECT_LE(static_cast<double>(end), predicted + 2.0 * ManagedSound::kBlock);
    s.Render(10);
    EXPECT_TRUE(std::all_of(s.out.end() - 10 * ManagedSound::kBlock, s.out.end(),
                            [](float x) { return x == 0.0f; }));
}

const DecayEndCase kDecayEndCases[] = {
    {"FullRateAt44100", 1.0f, 44100, SecondsToSilence(1.0)},
    {"FullRateAt96000TakesAsLong", 1.0f, 96000, SecondsToSilence(1.0)},
    {"QuarterRateAt48000", 0.25f, 48000, SecondsToSilence(0.25)},
    {"LevelsAboveOneDecayAtTheFullRate", 2.5f, 48000, SecondsToSilence(1.0)},
    {"HalfRateWithTheKeyHeld", 0.5f, 48000, SecondsToSilence(0.5)},
    {"ZeroRateSustainsForever", 0.0f, 48000, -1.0},
};

INSTANTIATE_TEST_SUITE_P(Rates, DecayVoiceEnd, testing::ValuesIn(kDecayEndCases), CaseName<DecayEndCase>);

// A note whose harmonics all lie above half the sampling rate reaches the
// module as a set without partials: nothing is left to die away.
TEST(DecayVoiceEndEmpty, ASetWithoutPartialsEndsTheVoiceAtOnce)
{
    ManagedSound s(16000);
    s.PlayHarmonics(4, false);
    ASSERT_NE(AddDecay(s, FreqMappingHarmonic, {{0.0f, 0.0f}}), nullptr);
    s.NoteOn(127); // 12.5 kHz
    EXPECT_EQ(s.RenderUntilSilent(10), std::uint64_t(ManagedSound::kBlock));
    s.NoteOn(60);
    EXPECT_EQ(s.RenderUntilSilent(100), 0u) << "a note with partials sustains";
}

// A list joined from several sources dies away with its last set: an empty
// set beside a sounding one (a source with no partials yet) must not end
// the voice.
TEST(DecayList, DiesAwayOnlyWhenEverySetHas)
{
    struct Case {
        const char* name;
        std::vector<int> partials; // per set; -1: a set whose gains are silent
        bool diedAway;
    };
    const Case cases[] = {
        {"EmptyBesideSounding", {0, 4}, false},
        {"SoundingBesideEmpty", {4, 0}, false},
        {"AllEmpty", {0, 0}, true},
        {"SilentBesideEmpty", {-1, 0}, true},
        {"SilentBesideSounding", {-1, 4}, false},
        {"NoSet", {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Decay owner;
        std::vector<std::unique_ptr<Partials>> sets;
        PartialList list;
        for (int count : c.partials) {
            auto set = std::make_unique<Partials>();
            set->Reset();
            for (int k = 1; k <= std::abs(count); k++)
                set->AddPartial(static_cast<float>(k), 1.0f, 0.0f);
            int gainSlot = -1;
            int factorSlot = -1;
            ASSERT_TRUE(Decay::AcquireSlots(&owner, *set, gainSlot, factorSlot));
            for (int i = 0; i < std::abs(count); i++) {
                set->partial_records.Data()[i].extra_data[gainSlot] = count < 0 ? 1e-7f : 1.0f;
                set->partial_records.Data()[i].extra_data[factorSlot] = 1.0f;
            }
            list.AddItem(set.get());
            sets.push_back(std::move(set));
        }
        EXPECT_EQ(Decay::DecayList(&owner, list, 64), c.diedAway);
    }
}

// --- The timeline ---------------------------------------------------------------------

struct TimelineCase {
    std::string name;
    float startPercent; // when the note starts
    float laterPercent; // set while it sounds
    double rate;        // the note's rate; < 0: none
};

class DecayTimeline : public testing::TestWithParam<TimelineCase>
{
};

// Keyframe 0 decays nothing, keyframe 1 at the full rate.
TEST_P(DecayTimeline, RatesFollowThePositionAtTheNoteStartOnly)
{
    TimelineCase const& c = GetParam();
    ManagedSound s(48000);
    s.PlayHarmonics(4, false);
    Decay* decay = AddDecay(s, FreqMappingHarmonic, {{0.0f, 0.0f}});
    ASSERT_NE(decay, nullptr);
    const int full = decay->keyframes.AddEnvelope(1.0f, true, false);
    ASSERT_EQ(full, 1);
    SetCurve(decay->keyframes.envelopes[full], FreqMappingHarmonic, {{0.0f, 1.0f}});
    decay->PrepareWorkingCurves();

    decay->timeline.SetValue(c.startPercent);
    s.NoteOn(69);
    s.Render(10);
    decay->timeline.SetValue(c.laterPercent);
    const std::uint64_t end = s.RenderUntilSilent(2 * 48000 / ManagedSound::kBlock);
    if (c.rate < 0.0) {
        EXPECT_EQ(end, 0u);
        return;
    }
    const double predicted = SecondsToSilence(c.rate) * 48000.0;
    EXPECT_GE(static_cast<double>(end), predicted - 1.0);
    EXPECT_LE(static_cast<double>(end), predicted + 2.0 * ManagedSound::kBlock);
}

const TimelineCase kTimelineCases[] = {
    {"FullRateKeptWhenTheTimelineMovesBack", 100.0f, 0.0f, 1.0},
    {"NoDecayKeptWhenTheTimelineMovesOn", 0.0f, 100.0f, -1.0},
    {"HalfwayBlendsTheKeyframes", 50.0f, 100.0f, 0.5},
};

INSTANTIATE_TEST_SUITE_P(Positions, DecayTimeline, testing::ValuesIn(kTimelineCases),
                         CaseName<TimelineCase>);

// --- The decay over a span --------------------------------------------------------

// The gain is multiplied by factor^length formed once per span: the result
// is the exact power within float rounding, where multiplying sample by
// sample drifts by a rounding per sample.
TEST(DecaySpan, AppliesTheFactorsPowerOncePerSpan)
{
    Partials set;
    set.SetPartialCount(3);
    const float factors[] = {0.9992f, 0.99999f, 1.0f};
    for (int i = 0; i < 3; i++) {
        set.partial_records[i].extra_data[0] = 0.5f;
        set.partial_records[i].extra_data[1] = factors[i];
        set.SetNextAmplitude(i, 2.0f);
    }
    for (std::uint64_t length :
         {std::uint64_t(0), std::uint64_t(1), std::uint64_t(100), std::uint64_t(4097)}) {
        for (int i = 0; i < 3; i++) {
            set.partial_records[i].extra_data[0] = 0.5f;
            set.SetNextAmplitude(i, 2.0f);
        }
        EXPECT_FALSE(Decay::ApplyDecayOverSpan(set, 0, 1, length));
        for (int i = 0; i < 3; i++) {
            const double gain = 0.5 * std::pow(double(factors[i]), double(length));
            EXPECT_NEAR(set.partial_records[i].extra_data[0], gain, gain * 2e-7)
                << "length " << length << ", partial " << i;
            EXPECT_NEAR(set.GetNextAmplitude(i), 2.0 * gain, gain * 4e-7);
        }
    }
    // Far beyond any span the others fall to 0; the partial of factor 1
    // never dies away, until it decays too.
    EXPECT_FALSE(Decay::ApplyDecayOverSpan(set, 0, 1, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(set.partial_records[0].extra_data[0], 0.0f);
    EXPECT_EQ(set.partial_records[2].extra_data[0], 0.5f);
    set.partial_records[2].extra_data[1] = 0.5f;
    EXPECT_TRUE(Decay::ApplyDecayOverSpan(set, 0, 1, 1u << 20));
    EXPECT_FALSE(Decay::ApplyDecayOverSpan(set, -1, 1, 10)) << "no slot, no change";
    EXPECT_FALSE(Decay::ApplyDecayOverSpan(set, 0, Partials::kExtraDataSlots, 10));
}

// --- Records --------------------------------------------------------------------------

// Two keyframes over harmonics, a timeline at 37 % with a controller.
void MakeDistinct(Decay& decay)
{
    SetCurve(decay.keyframes.envelopes[0], FreqMappingHarmonic, {{1.0f, 0.2f}, {8.0f, 0.9f}});
    const int second = decay.keyframes.AddEnvelope(0.6f, true, false);
    SetCurve(decay.keyframes.envelopes[second], FreqMappingHarmonic, {{1.0f, 0.5f}, {8.0f, 0.1f}});
    decay.timeline.SetValue(37.0f);
    (void)decay.timeline.AddMIDIController(1, -1);
    decay.PrepareWorkingCurves();
}

TEST(DecayRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    Decay source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    Decay copy;
    EXPECT_EQ(test_support::ReadPresetBytes(copy, record), 0);
    EXPECT_EQ(test_support::PresetBytes(copy), record);
    EXPECT_EQ(copy.keyframes.position_parameter, &copy.timeline);

    ManagedSound first(48000);
    Decay* inSound = first.Add(new Decay());
    ASSERT_NE(inSound, nullptr);
    MakeDistinct(*inSound);
    Bytes sound = first.Record();
    ASSERT_FALSE(sound.empty());
    ManagedSound second(48000);
    PBuffer buffer(sound.data(), static_cast<int>(sound.size()));
    ASSERT_EQ(second.manager.Unflatten(buffer), 0);
    EXPECT_EQ(second.Record(), sound);
}

// Where the first record with the tag begins at or after `from`.
std::size_t Find(Bytes const& bytes, char const* tag, std::size_t from = 0)
{
    // Tags are stored in native order: the last character first.
    const std::uint8_t native[4] = {std::uint8_t(tag[3]), std::uint8_t(tag[2]),
                                    std::uint8_t(tag[1]), std::uint8_t(tag[0])};
    const auto at = std::search(bytes.begin() + long(from), bytes.end(), native, native + 4);
    return static_cast<std::size_t>(at - bytes.begin());
}

using test_support::PutWord;

struct DamageCase {
    std::string name;
    std::function<void(Bytes&)> damage;
};

class DecayHostileRecord : public testing::TestWithParam<DamageCase>
{
};

TEST_P(DecayHostileRecord, IsRefusedWithTheModuleUnchanged)
{
    Decay source;
    MakeDistinct(source);
    Bytes record = test_support::PresetBytes(source);
    GetParam().damage(record);
    Decay target; // the defaults: any change would show
    EXPECT_TRUE(test_support::RefusedUnchanged(target, record, test_support::PresetBytes(target)));
}

const DamageCase kDamage[] = {
    {"OtherTag", [](Bytes& b) { PutWord(b, 0, 0x44656378); }},
    {"LaterVersion", [](Bytes& b) { PutWord(b, 4, 2); }},
    {"KeyframeCountBeyondTheBytes", [](Bytes& b) { PutWord(b, Find(b, "FTVE") + 20, 0x7FFFFFFF); }},
    {"KeyframeCountOneTooMany", [](Bytes& b) { PutWord(b, Find(b, "FTVE") + 20, 3); }},
    {"TransferCurvePointCountBeyondTheBytes",
     [](Bytes& b) { PutWord(b, Find(b, "Mcrv") + 8, 0x10000000); }},
    {"KeyframeCurvePointCountBeyondTheBytes",
     [](Bytes& b) { PutWord(b, Find(b, "Mcrv", Find(b, "FTVE")) + 8, 0x10000000); }},
    {"TimelineRecordOfAnotherTag", [](Bytes& b) { PutWord(b, Find(b, "MPar"), 0x4D506173); }},
    {"AssignmentCountBeyondTheBytes",
     [](Bytes& b) {
         // The count follows the name ("Decay Rate Timeline" and its NUL)
         // and the set value.
         PutWord(b, Find(b, "MPar") + 8 + 20 + 4, 0x00FFFFFF);
     }},
    // Without the parameter the keyframes' reader meets its record.
    {"CountZeroWithTheParameterStillThere", [](Bytes& b) { PutWord(b, 20, 0); }},
    {"SecondKeyframeCutShort",
     [](Bytes& b) { b.erase(b.end() - std::min<std::ptrdiff_t>(5, std::ssize(b)), b.end()); }},
};

INSTANTIATE_TEST_SUITE_P(Damage, DecayHostileRecord, testing::ValuesIn(kDamage),
                         CaseName<DamageCase>);

TEST(DecayRecord, EveryCutIsRefusedWithTheModuleUnchanged)
{
    Decay source;
    MakeDistinct(source);
    Decay target;
    test_support::ExpectEveryCutRefused(target, test_support::PresetBytes(source));
}

TEST(DecayRecord, ACountOfZeroKeepsTheTimelineAndReadsTheKeyframes)
{
    Decay source;
    MakeDistinct(source);
    const Bytes full = test_support::PresetBytes(source);
    // Frame, reserved words, count 0, then the keyframes alone.
    Bytes record(full.begin(), full.begin() + 24);
    PutWord(record, 20, 0);
    record.insert(record.end(), full.begin() + long(Find(full, "FTVE")), full.end());

    Decay target;
    target.timeline.SetValue(12.0f);
    ASSERT_EQ(test_support::ReadPresetBytes(target, record), 0);
    EXPECT_EQ(target.timeline.Value(), 12.0f);
    ASSERT_EQ(target.keyframes.envelopes.CountItems(), 2);
    EXPECT_FLOAT_EQ(target.keyframes.envelopes[1].curve.GetValue(1.0f), 0.5f);
}

// --- Reset, generation and mutation ----------------------------------------------

TEST(DecaySettings, ResetLeavesOneKeyframeThatDecaysNothing)
{
    Decay decay;
    MakeDistinct(decay);
    decay.Reset();
    ASSERT_EQ(decay.keyframes.envelopes.CountItems(), 1);
    FreqEnvelope const& keyframe = decay.keyframes.envelopes[0];
    EXPECT_EQ(keyframe.freq_mapping, FreqMappingHertz);
    EXPECT_EQ(keyframe.position, 0.0f);
    for (float hz : {0.0f, 440.0f, 20000.0f})
        EXPECT_EQ(keyframe.GetValue(hz), 0.0f);
    EXPECT_EQ(decay.timeline.CountMIDIControllers(), 0);
    EXPECT_EQ(decay.timeline.Value(), 37.0f) << "the set value stays";
    EXPECT_FALSE(decay.Generate());
}

TEST(DecaySettings, MutationIsReproducibleAndSkipsTheDisabledCurvatures)
{
    OptionList options;
    Decay decay;
    decay.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), 3);
    const char* names[] = {"Decay Envelope Rate", "Decay Envelope Frequency",
                           "Decay Envelope Curves"};
    const int enabled[] = {1, 1, 0};
    for (int i = 0; i < 3; i++) {
        ProcessorParameterMutateOption const* option = options.list.ItemAt(i);
        ASSERT_NE(option, nullptr);
        EXPECT_STREQ(option->name.String(), names[i]);
        EXPECT_EQ(option->number, i + 1);
        EXPECT_EQ(option->enabled, enabled[i]);
    }

    auto mutated = [&options](float amount) {
        Decay module;
        MakeDistinct(module);
        rnd_context seed{0x1234567890ABCDEFull, 0x0FEDCBA987654321ull};
        rnd_setseed_global(&seed);
        module.Mutate(options.list, amount);
        return module.keyframes.envelopes[1].curve.points;
    };
    const TArray<CurvePoint> first = mutated(1.0f);
    const TArray<CurvePoint> again = mutated(1.0f);
    ASSERT_EQ(first.CountItems(), again.CountItems());
    for (int i = 0; i < first.CountItems(); i++) {
        EXPECT_EQ(first[i].x, again[i].x);
        EXPECT_EQ(first[i].y, again[i].y);
        EXPECT_GE(first[i].y, 0.0f) << "rates stay at or above 0";
        EXPECT_EQ(first[i].z, 1.0f) << "curvatures are left alone";
    }
    EXPECT_NE(first[0].y, 0.5f) << "levels moved";
}

// --- The audio thread --------------------------------------------------------------

TEST(DecayRendering, AllocatesNothingAfterWarmUp)
{
    ManagedSound s(48000);
    s.PlayHarmonics(200, false);
    Decay* decay = AddDecay(s, FreqMappingHertz, {{0.0f, 0.1f}, {5000.0f, 0.9f}});
    ASSERT_NE(decay, nullptr);
    const int second = decay->keyframes.AddEnvelope(1.0f, true, false);
    SetCurve(decay->keyframes.envelopes[second], FreqMappingHertz, {{0.0f, 0.9f}, {9000.0f, 0.0f}});
    decay->PrepareWorkingCurves();
    decay->timeline.SetValue(40.0f); // blends the two keyframes
    s.NoteOn(60);
    s.Render(20);

    s.out.reserve(s.out.size() + 300 * ManagedSound::kBlock);

    test_support::AllocationScope scope;
    for (int note : {64, 67, 72}) { // voices that have never played
        s.NoteOn(note);
        s.Render(5);
    }
    s.NoteOff(60);
    s.NoteOn(60); // the same note again
    s.Render(200);
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
