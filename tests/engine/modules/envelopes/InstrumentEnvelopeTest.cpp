// The Natural Envelope, played by a sound manager behind a Waveforms sine:
// the rendered envelope follows the sampled levels, holds and resumes or
// releases as each sustain mode says, and the release ends the voice after
// the release time; velocity scales it through Attack Level; the record
// reads back byte for byte, older records load, and hostile ones are
// refused or brought into range without changing anything else.
//
// A4 at 44 kHz is one period per 100-sample block, the render slice: the
// module is evaluated at the end of every block (from a note-on at 0), and
// the sine's amplitude in a block ramps from one evaluated level to the
// next. With a sample length of 10 ms, envelope sample i lies at 440 i.

#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/parameters/MIDIControllers.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::ManagedSound;
using test_support::OptionList;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRate = 44000;
constexpr double kStep = 440.0; // samples per envelope sample at 10 ms
constexpr int kBlock = ManagedSound::kBlock;

// Rises, holds 1 over samples 1 and 2 (440 to 880: blocks 5 to 7 play 1),
// then falls; ends at 8 x 440 = 3520.
const std::vector<float> kLevels = {0.0f, 1.0f, 1.0f, 0.8f, 0.6f, 0.6f, 0.4f, 0.2f};

// The sampled envelope at position p (in samples), straight between
// samples, the last one from there on.
double Envelope(double p)
{
    const int last = static_cast<int>(kLevels.size()) - 1;
    const int k = static_cast<int>(std::floor(p));
    if (k >= last)
        return kLevels[size_t(last)];
    return kLevels[size_t(k)] + (kLevels[size_t(k) + 1] - kLevels[size_t(k)]) * (p - k);
}

// The first evaluation at or after a time.
double NextEvaluation(double t)
{
    return std::ceil(t / kBlock) * kBlock;
}

// The amplitude a block shows when its level ramps from a to b.
double Ramp(double a, double b)
{
    return std::sqrt(0.25 * (a + b) * (a + b) + (b - a) * (b - a) / 12.0);
}

struct Played {
    Played() : s(kRate)
    {
        s.PlayHarmonics(1, true);
        module = s.Add(new InstrumentEnvelope());
        if (module != nullptr) {
            for (float level : kLevels)
                module->envelope.AddItem(level);
            module->sample_length.SetFloat(10.0f);
        }
    }
    ManagedSound s;
    InstrumentEnvelope* module = nullptr; // owned by the sound
};

// --- Playback -------------------------------------------------------------------

struct PlaybackCase {
    std::string name;
    int mode;
    float sustainMs;
    float releaseMs;
    int noteOffBlocks; // blocks rendered before the note-off; < 0: none
    // The level at evaluation time t before the release, given the
    // evaluation e that sees the note-off.
    std::function<double(double t, double e)> level;
    // When the release starts, given e.
    std::function<double(double e)> releaseStart;
};

class NaturalEnvelopePlayback : public testing::TestWithParam<PlaybackCase>
{
};

TEST_P(NaturalEnvelopePlayback, RenderedEnvelopeHoldsAndReleasesAsItsModeSays)
{
    PlaybackCase const& c = GetParam();
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->sustain_mode.SetInt32(c.mode);
    p.module->sustain_point = c.sustainMs;
    p.module->SetRelease(c.releaseMs);
    p.s.NoteOn(69);
    double e = 1e18;
    if (c.noteOffBlocks >= 0) {
        p.s.Render(c.noteOffBlocks);
        e = static_cast<double>(p.s.NoteOff(69));
    }
    const double releaseStart = c.releaseStart(e);
    const double releaseSamples = c.releaseMs * kRate / 1000.0;
    const std::uint64_t end = p.s.RenderUntilSilent(static_cast<int>(
        (releaseStart + releaseSamples) / kBlock + 100 - static_cast<double>(p.s.time) / kBlock));
    ASSERT_NE(end, 0u) << "the voice still sounds";
    // The release falls from where it starts to 0 in about its time.
    EXPECT_GE(static_cast<double>(end), releaseStart + releaseSamples - 1.0);
    EXPECT_LE(static_cast<double>(end), releaseStart + releaseSamples + 2.0 * kBlock);

    const std::vector<double> blocks = test_support::BlockAmplitudes(p.s.out, kBlock);
    const double scale = (blocks[5] + blocks[6] + blocks[7]) / 3.0; // level 1
    ASSERT_GT(scale, 0.1);
    double last = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < blocks.size(); k++) {
        const double from = static_cast<double>(k) * kBlock;
        const double to = from + kBlock;
        if (to < releaseStart) {
            const double expected = scale * Ramp(c.level(from, e), c.level(to, e));
            ASSERT_NEAR(blocks[k], expected, 0.01 * scale) << "block at " << from;
        } else if (to == releaseStart) {
            // The release starts from the level last played.
            const double held = scale * c.level(from, e);
            ASSERT_NEAR(blocks[k], held, 0.01 * scale) << "block at " << from;
            last = blocks[k];
        } else {
            ASSERT_LE(blocks[k], last + 1e-4 * scale) << "the release only falls, at " << from;
            last = blocks[k];
        }
    }
    EXPECT_EQ(blocks.back(), 0.0) << "silent once the voice ended";
}

// The envelope as sampled, its last level kept.
double Plain(double t, double)
{
    return Envelope(t / kStep);
}

// The first evaluation that reaches sample 3 (30 ms) holds the level of the
// one before.
const double kHoldStart = NextEvaluation(3 * kStep);

const PlaybackCase kPlayback[] = {
    {"NoSustainPlaysOnceAndReleasesAtTheEnd", 0, -1.0f, 50.0f, -1, Plain,
     [](double) { return NextEvaluation(8 * kStep); }},
    {"NoSustainReleasesAtAnEarlyNoteOff", 0, -1.0f, 50.0f, 20, Plain, [](double e) { return e; }},
    {"SustainAndContinuePlaysTheRestAfterATwoSecondHold", 1, 30.0f, 50.0f, 2 * kRate / kBlock,
     [](double t, double e) {
         if (t < kHoldStart)
             return Envelope(t / kStep);
         if (t < e)
             return Envelope((kHoldStart - kBlock) / kStep);
         return Envelope((t - (e - kHoldStart)) / kStep); // shifted by the hold
     },
     [](double e) { return NextEvaluation(e - kHoldStart + 8 * kStep); }},
    {"SustainAndContinueSkipsTheHoldAfterAnEarlyNoteOff", 1, 30.0f, 50.0f, 5, Plain,
     [](double) { return NextEvaluation(8 * kStep); }},
    {"SustainAndReleaseHoldsUntilTheNoteOff", 2, 30.0f, 80.0f, 50,
     [](double t, double) {
         return t < kHoldStart ? Envelope(t / kStep) : Envelope((kHoldStart - kBlock) / kStep);
     },
     [](double e) { return e; }},
    {"ReleaseTimeZeroEndsAtTheNextEvaluation", 0, -1.0f, 0.0f, 10, Plain,
     [](double e) { return e; }},
};

INSTANTIATE_TEST_SUITE_P(Modes, NaturalEnvelopePlayback, testing::ValuesIn(kPlayback),
                         CaseName<PlaybackCase>);

TEST(NaturalEnvelopeEdges, AnEmptyEnvelopeEndsTheVoiceAtTheSecondEvaluation)
{
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->envelope.SetCount(0);
    p.s.NoteOn(69);
    EXPECT_EQ(p.s.RenderUntilSilent(10), std::uint64_t(kBlock));
    EXPECT_TRUE(std::all_of(p.s.out.begin(), p.s.out.end(), [](float x) { return x == 0.0f; }));
}

// Note-on and note-off between two blocks: the voice's first evaluation
// (at 200) sees both. The note starts and is released at once from its
// first level (0), and the next evaluation ends the voice, instead of the
// note-on being dropped and the voice waiting for ever.
TEST(NaturalEnvelopeEdges, ANoteReleasedBeforeItsFirstEvaluationStartsAndEnds)
{
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.s.Render(2);
    p.s.NoteOn(69);
    p.s.NoteOff(69);
    EXPECT_EQ(p.s.RenderUntilSilent(100), std::uint64_t(3 * kBlock));
}

// Velocity reaches the level through Attack Level's assignment: between
// 0.22 and 1 along x^2.45.
TEST(NaturalEnvelopeEdges, VelocityScalesTheEnvelopeThroughAttackLevel)
{
    std::vector<double> plateaus;
    for (int velocity : {127, 64, 1}) {
        Played p;
        ASSERT_NE(p.module, nullptr);
        p.s.NoteOn(69, velocity);
        p.s.Render(8);
        const std::vector<double> blocks = test_support::BlockAmplitudes(p.s.out, kBlock);
        plateaus.push_back(blocks[6]);
    }
    for (int i : {1, 2}) {
        const int velocity = i == 1 ? 64 : 1;
        EXPECT_NEAR(plateaus[size_t(i)] / plateaus[0],
                    0.22 + 0.78 * std::pow(velocity / 127.0, 2.45), 2e-3)
            << velocity;
    }
}

// A sample length no setting allows, written straight into the setting:
// held to 4..100 ms, so the envelope still plays, at 4 ms per sample.
TEST(NaturalEnvelopeEdges, ASampleLengthOfZeroPlaysAtTheShortestLength)
{
    for (float ms : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Played p;
        ASSERT_NE(p.module, nullptr);
        p.module->sample_length.SetFloat(ms);
        p.module->SetRelease(0.0);
        p.s.NoteOn(69);
        const std::uint64_t end = p.s.RenderUntilSilent(200);
        const double length = std::isnan(ms) ? 10.0 : 4.0;
        EXPECT_EQ(static_cast<double>(end), NextEvaluation(8 * length * kRate / 1000.0) + kBlock)
            << ms;
        for (float x : p.s.out)
            ASSERT_TRUE(std::isfinite(x));
    }
}

// --- Records --------------------------------------------------------------------------

void MakeDistinct(InstrumentEnvelope& module)
{
    module.envelope.SetCount(0);
    for (float level : kLevels)
        module.envelope.AddItem(level);
    module.sample_length.SetFloat(12.0f);
    module.sustain_mode.SetInt32(2);
    module.sustain_point = 36.0f;
    module.second_marker = 60.0f;
    module.release_time.SetValue(250.0f);
    module.release_shape.SetValue(40.0f);
    (void)module.release_time.AddMIDIController(1, -1);
}

// Where the fields after the three parameters start: the sustain mode's
// item ('Data', stored as "ataD").
std::size_t TailOffset(Bytes const& record)
{
    const std::uint8_t magic[4] = {'a', 't', 'a', 'D'};
    return static_cast<std::size_t>(std::search(record.begin(), record.end(), magic, magic + 4) -
                                    record.begin());
}

// Where the record of Attack Level, the third parameter, starts.
std::size_t ThirdParameter(Bytes const& record)
{
    const std::uint8_t tag[4] = {'r', 'a', 'P', 'M'};
    auto at = record.begin();
    for (int n = 0; n < 3 && at != record.end(); n++)
        at = std::search(n == 0 ? at : at + 4, record.end(), tag, tag + 4);
    return static_cast<std::size_t>(at - record.begin());
}

using test_support::PutFloat;
using test_support::PutWord;

TEST(NaturalEnvelopeRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    InstrumentEnvelope source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    // Tail: mode item (12), two markers, length item (12), count, levels.
    const std::size_t tail = TailOffset(record);
    ASSERT_EQ(record.size(), tail + 12 + 8 + 12 + 4 + 4 * kLevels.size());
    InstrumentEnvelope copy;
    EXPECT_EQ(test_support::ReadPresetBytes(copy, record), 0);
    EXPECT_EQ(test_support::PresetBytes(copy), record);

    Played first;
    ASSERT_NE(first.module, nullptr);
    MakeDistinct(*first.module);
    Bytes sound = first.s.Record();
    ASSERT_FALSE(sound.empty());
    ManagedSound second(kRate);
    PBuffer buffer(sound.data(), static_cast<int>(sound.size()));
    ASSERT_EQ(second.manager.Unflatten(buffer), 0);
    EXPECT_EQ(second.Record(), sound);
}

TEST(NaturalEnvelopeRecord, VersionOneKeepsTheSustainSettings)
{
    InstrumentEnvelope source;
    MakeDistinct(source);
    Bytes record = test_support::PresetBytes(source);
    const std::size_t tail = TailOffset(record);
    record.erase(record.begin() + long(tail), record.begin() + long(tail + 20));
    PutWord(record, 4, 1);

    InstrumentEnvelope target;
    target.sustain_mode.SetInt32(1);
    target.sustain_point = 5.0f;
    ASSERT_EQ(test_support::ReadPresetBytes(target, record), 0);
    EXPECT_EQ(target.sustain_mode.Value(), 1);
    EXPECT_EQ(target.sustain_point, 5.0f);
    EXPECT_EQ(target.second_marker, -1.0f);
    EXPECT_EQ(target.sample_length.Value(), 12.0f);
    EXPECT_EQ(target.release_time.Value(), 250.0f);
    ASSERT_EQ(target.envelope.CountItems(), static_cast<int>(kLevels.size()));
    EXPECT_EQ(target.envelope[1], 1.0f);
}

struct RepairCase {
    std::string name;
    std::function<void(Bytes&, std::size_t tail)> write;
    std::function<void(InstrumentEnvelope const&)> check;
};

class NaturalEnvelopeOutOfRange : public testing::TestWithParam<RepairCase>
{
};

TEST_P(NaturalEnvelopeOutOfRange, ValuesNoSettingHoldsAreBroughtIntoRange)
{
    InstrumentEnvelope source;
    MakeDistinct(source);
    Bytes record = test_support::PresetBytes(source);
    GetParam().write(record, TailOffset(record));
    InstrumentEnvelope target;
    ASSERT_EQ(test_support::ReadPresetBytes(target, record), 0);
    GetParam().check(target);
    // What was read now reads back unchanged.
    const Bytes repaired = test_support::PresetBytes(target);
    InstrumentEnvelope again;
    ASSERT_EQ(test_support::ReadPresetBytes(again, repaired), 0);
    EXPECT_EQ(test_support::PresetBytes(again), repaired);
}

// Offsets in the tail: mode value 8, sustain point 12, second marker 16,
// sample length value 28, count 32, levels from 36.
const RepairCase kRepairs[] = {
    {"SampleLengthZeroBecomesTheShortest",
     [](Bytes& b, std::size_t t) { PutFloat(b, t + 28, 0.0f); },
     [](InstrumentEnvelope const& m) { EXPECT_EQ(m.sample_length.Value(), 4.0f); }},
    {"SampleLengthNaNBecomesTheDefault",
     [](Bytes& b, std::size_t t) { PutFloat(b, t + 28, std::numeric_limits<float>::quiet_NaN()); },
     [](InstrumentEnvelope const& m) { EXPECT_EQ(m.sample_length.Value(), 10.0f); }},
    {"SampleLengthBeyondTheLongest", [](Bytes& b, std::size_t t) { PutFloat(b, t + 28, 1e9f); },
     [](InstrumentEnvelope const& m) { EXPECT_EQ(m.sample_length.Value(), 100.0f); }},
    {"UnknownSustainModeBecomesNoSustain", [](Bytes& b, std::size_t t) { PutWord(b, t + 8, 7); },
     [](InstrumentEnvelope const& m) { EXPECT_EQ(m.sustain_mode.Value(), 0); }},
    {"MarkersThatAreNoNumbersBecomeUnset",
     [](Bytes& b, std::size_t t) {
         PutFloat(b, t + 12, std::numeric_limits<float>::quiet_NaN());
         PutFloat(b, t + 16, -std::numeric_limits<float>::infinity());
     },
     [](InstrumentEnvelope const& m) {
         EXPECT_EQ(m.sustain_point, -1.0f);
         EXPECT_EQ(m.second_marker, -1.0f);
     }},
    {"LevelsThatAreNotFiniteBecomeZero",
     [](Bytes& b, std::size_t t) {
         PutFloat(b, t + 36 + 4, std::numeric_limits<float>::infinity());
         PutFloat(b, t + 36 + 8, std::numeric_limits<float>::quiet_NaN());
     },
     [](InstrumentEnvelope const& m) {
         EXPECT_EQ(m.envelope[1], 0.0f);
         EXPECT_EQ(m.envelope[2], 0.0f);
         EXPECT_EQ(m.envelope[3], 0.8f);
     }},
    {"NoLevelsAtAll",
     [](Bytes& b, std::size_t t) {
         PutWord(b, t + 32, 0);
         b.resize(t + 36);
     },
     [](InstrumentEnvelope const& m) { EXPECT_EQ(m.envelope.CountItems(), 0); }},
};

INSTANTIATE_TEST_SUITE_P(Fields, NaturalEnvelopeOutOfRange, testing::ValuesIn(kRepairs),
                         CaseName<RepairCase>);

TEST(NaturalEnvelopeRecord, DamageAnywhereIsRefusedWithTheModuleUnchanged)
{
    InstrumentEnvelope source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    const std::size_t tail = TailOffset(record);
    InstrumentEnvelope target;
    const Bytes before = test_support::PresetBytes(target);
    auto refused = [&](Bytes const& bytes, std::string const& what) {
        EXPECT_TRUE(test_support::RefusedUnchanged(target, bytes, before)) << what;
    };
    test_support::ExpectEveryCutRefused(target, record);

    struct Damage {
        const char* what;
        std::size_t at;
        std::uint32_t word;
    };
    for (Damage const d : {
             Damage{"other tag", 0, 0x496E7346u},
             Damage{"version 3", 4, 3u},
             Damage{"count beyond the bytes", tail + 32, 0x40000000u},
             Damage{"count one too many", tail + 32, std::uint32_t(kLevels.size() + 1)},
             Damage{"count of the most", tail + 32, 0xFFFFFFFFu},
             Damage{"sample length as an integer item", tail + 24, DataItem::kDataInt32},
             Damage{"sustain mode as a float item", tail + 4, DataItem::kDataFloat},
             Damage{"third parameter of another tag", ThirdParameter(record), 0x4D506173u},
         }) {
        Bytes damaged = record;
        PutWord(damaged, d.at, d.word);
        refused(damaged, d.what);
    }
}

// --- Settings -------------------------------------------------------------------------

TEST(NaturalEnvelopeSettings, ResetKeepsTheSampleLengthAndTheSustainPoint)
{
    InstrumentEnvelope module;
    MakeDistinct(module);
    module.Reset();
    EXPECT_EQ(module.release_time.Value(), 100.0f);
    EXPECT_EQ(module.release_shape.Value(), 80.0f);
    EXPECT_EQ(module.attack_level.Value(), 1.0f);
    EXPECT_EQ(module.sustain_mode.Value(), 0);
    EXPECT_EQ(module.envelope.CountItems(), 0);
    EXPECT_EQ(module.sample_length.Value(), 12.0f);
    EXPECT_EQ(module.sustain_point, 36.0f);
    EXPECT_EQ(module.release_time.CountMIDIControllers(), 1) << "other assignments stay";
    ASSERT_EQ(module.attack_level.CountMIDIControllers(), 1);
    MIDIControllerInfo const* velocity = module.attack_level.MIDIControllerAt(0);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->controller, kControllerNoteOnVelocity);
    EXPECT_EQ(velocity->mode, MIDIControllerInfo::kModeReplace);
    EXPECT_FLOAT_EQ(velocity->minimum, 0.22f);
    EXPECT_FALSE(module.Generate());
}

TEST(NaturalEnvelopeSettings, MutationIsReproducibleAndStaysInRange)
{
    InstrumentEnvelope module;
    OptionList options;
    module.GetMutateOptions(options.list);
    const char* names[] = {"Release Time", "Release Shape", "Attack Level"};
    ASSERT_EQ(options.list.CountItems(), 3);
    for (int i = 0; i < 3; i++) {
        ProcessorParameterMutateOption const* option = options.list.ItemAt(i);
        ASSERT_NE(option, nullptr);
        EXPECT_STREQ(option->name.String(), names[i]);
        EXPECT_EQ(option->number, i + 1);
        EXPECT_EQ(option->enabled, 1);
    }
    auto run = [&](std::uint64_t word) {
        rnd_context seed{word, ~word};
        rnd_setseed_global(&seed);
        module.Reset();
        std::vector<float> values;
        for (int i = 0; i < 100; i++) {
            const float before = module.release_time.Value();
            module.Mutate(options.list, 0.5f);
            const float time = module.release_time.Value();
            EXPECT_TRUE(time >= 0.0f && time <= 10000.0f) << time;
            EXPECT_LE(std::fabs(time - before), 0.25f * 10000.0f + 1.0f);
            const float shape = module.release_shape.Value();
            const float level = module.attack_level.Value();
            EXPECT_TRUE(shape >= 0.0f && shape <= 100.0f) << shape;
            EXPECT_TRUE(level >= 0.0f && level <= 1.0f) << level;
            values.insert(values.end(), {time, shape, level});
        }
        return values;
    };
    const std::vector<float> first = run(5);
    EXPECT_EQ(run(5), first);
    EXPECT_NE(run(6), first);
}

// --- The audio thread -----------------------------------------------------------------

TEST(NaturalEnvelopeRendering, AllocatesNothingAfterWarmUp)
{
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->sustain_mode.SetInt32(1);
    p.module->sustain_point = 30.0f;
    p.s.NoteOn(69);
    p.s.Render(20);
    p.s.out.reserve(p.s.out.size() + 400 * kBlock);

    test_support::AllocationScope scope;
    for (int note : {60, 64, 67}) { // voices that have never played
        p.s.NoteOn(note);
        p.s.Render(5);
    }
    for (int note : {69, 60, 64, 67})
        p.s.NoteOff(note);
    p.s.Render(100);
    p.s.NoteOn(69);
    p.s.Render(200);
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
