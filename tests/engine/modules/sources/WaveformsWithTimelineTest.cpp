// The Wave Morpher source: the morph from its first keyframe's spectrum to
// its last (measured in the rendered audio of notes played through the
// sound manager), its pitch, its automation, its 'WaTa' record (checked
// against records built here byte by byte, and against hostile ones),
// generation and mutation from a seed, and rendering without allocation.
//
// Expected spectra are the textbook series scaled as documented (sums over
// the first 1000 harmonics), computed here.

#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/engine/modules/SourceSound.h"
#include "tests/engine/modules/WaveformsSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::NoteHz;
using test_support::Spectrum;
using Options = WaveformsWithTimeline::WaveformOptions;

// The saw's harmonic k as the module scales it: 4 / (H k), H the sum of
// 1/k over the first 1000 harmonics.
double SawAmplitude(int k)
{
    // The sum is about 7.485, which makes harmonic 1 about 0.534 and harmonic 2 about 0.267.
    double sum = 0.0;
    for (int i = 1; i <= 1000; i++)
        sum += 1.0 / i;
    return 4.0 / (sum * k);
}

// The Wave Morpher inserted into a sound's graph as the panel inserts it,
// so it meets the roster on joining (SourceSound.h).
class WaveMorpherSound : public test_support::OneSourceSound<WaveformsWithTimeline>
{
public:
    // Joining the graph is what gives a new module its automation, so the tests check `inserted`
    // before relying on it.
    WaveMorpherSound() : OneSourceSound(Placement::kInserted) {}

    // The timeline parameter without its automation, at a fixed position.
    void HoldAt(float percent)
    {
        // The controllers go first: a new module carries a two-second automation that would move
        // the position away from the value set next.
        module->timeline_parameter.ResetMIDIControllers();
        module->timeline_parameter.SetValue(percent);
    }

    Spectrum Measure(int frames = kMeasured)
    {
        // Rendering continues from where the sound stands, so each call measures the frames that
        // follow the previous ones.
        return Spectrum(Render(frames).data(), frames, 1, kRate);
    }
};

// --- Playing the morph --------------------------------------------------------------------

// The level of harmonic k (from 1) relative to harmonic 1 at a timeline
// position p of the default module: the sine's harmonic 1 fades into the
// saw's, the saw's other harmonics fade in.
double DefaultMorphShare(int k, double p)
{
    // Harmonic 1 is in both keyframes, so the reference itself shrinks during the morph. Halfway
    // it is 0.5 + 0.5 x 0.534 = 0.767, and harmonic 2 has 0.5 x 0.267 / 0.767 = 0.174 of it. At p
    // = 1 the share is simply 1/k.
    const double first = (1.0 - p) + p * SawAmplitude(1);
    return p * SawAmplitude(k) / first;
}

// One played note: the module is set up, held at a position and perhaps bent, then its harmonics
// are compared with harmonic 1.
struct TimelinePlayCase {
    std::string name;
    // Null leaves the default module as it is; otherwise it runs before the note starts.
    std::function<void(WaveformsWithTimeline&)> setup;
    float percent; // the timeline position
    int note;
    int bendWord; // -1: no bend
    // The expected pitch after octave adjustment and bend, and the frequency whose multiples are
    // measured.
    double baseHz;
    std::vector<int> present; // harmonics whose share DefaultMorphShare gives
    std::vector<int> absent;  // harmonics that must not sound
};

// Failures name the case instead of dumping its functions.
void PrintTo(TimelinePlayCase const& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets a sound of its own, so a bend or a changed module cannot reach the next one.
class WaveMorpherPlays : public testing::TestWithParam<TimelinePlayCase>
{
};

TEST_P(WaveMorpherPlays, TheMorphAtItsPositionAtTheNotesPitch)
{
    TimelinePlayCase const& c = GetParam();
    WaveMorpherSound s;
    ASSERT_TRUE(s.inserted);
    // The position and the setup are in place before the note starts, so the voice never plays
    // another spectrum.
    s.HoldAt(c.percent);
    if (c.setup)
        c.setup(*s.module);
    s.NoteOn(c.note);
    // One block is rendered first, so that the bend reaches a voice already sounding.
    s.Render(WaveMorpherSound::kBlock);
    if (c.bendWord >= 0)
        s.Bend(c.bendWord);
    // These frames are thrown away to keep the note's start and the step of the bend out of the
    // measured spectrum.
    s.Render(2048);
    const Spectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());

    // Levels are compared as shares of harmonic 1, which makes the result independent of the
    // sound's overall gain.
    const double reference = spectrum.Level(c.baseHz);
    ASSERT_GT(reference, 0.0);
    EXPECT_NEAR(spectrum.Frequency(c.baseHz), c.baseHz, spectrum.BinHz() / 4);
    const double p = c.percent / 100.0;
    // The tolerance is absolute: a share of 0.174 may read from 0.164 to 0.184.
    for (int k : c.present) {
        EXPECT_NEAR(spectrum.Level(k * c.baseHz) / reference, DefaultMorphShare(k, p), 0.01)
            << "harmonic " << k;
    }
    // Absent means below a thousandth of harmonic 1, since a measured spectrum does not reach
    // exactly zero.
    for (int k : c.absent)
        EXPECT_LT(spectrum.Level(k * c.baseHz) / reference, 1e-3) << "harmonic " << k;
}

// A4 is 440 Hz, so two octaves up give 1760 and four down 27.5. The bent case expects note 62 from
// note 60, which is a full wheel over the sound's default range of two semitones.
const TimelinePlayCase kTimelinePlays[] = {
    {"FirstKeyframeIsASine", nullptr, 0.0f, 57, -1, 220.0, {}, {2, 3, 5}},
    {"QuarterWay", nullptr, 25.0f, 57, -1, 220.0, {2, 3, 4}, {}},
    {"HalfWay", nullptr, 50.0f, 57, -1, 220.0, {2, 3, 4}, {}},
    {"LastKeyframeIsASaw", nullptr, 100.0f, 57, -1, 220.0, {2, 3, 4, 5}, {}},
    {"TwoOctavesUpOnA4",
     [](WaveformsWithTimeline& m) { m.octave_adjustment.SetInt32(2); },
     0.0f,
     69,
     -1,
     1760.0,
     {},
     {2}},
    {"FourOctavesDownOnA4",
     [](WaveformsWithTimeline& m) { m.octave_adjustment.SetInt32(-4); },
     100.0f,
     69,
     -1,
     27.5,
     {2, 3},
     {}},
    {"ThreeHarmonics",
     [](WaveformsWithTimeline& m) {
         // A new harmonic count takes effect on a rebuild; true rebuilds both keyframes, not just
         // the active one.
         m.harmonic_count = 3;
         m.PartialsChanged(true);
     },
     100.0f,
     57,
     -1,
     220.0,
     {2, 3},
     {4, 5}},
    {"WheelFullUpBendsTwoSemitones", nullptr, 100.0f, 60, 16383, NoteHz(62), {2, 3}, {}},
};

INSTANTIATE_TEST_SUITE_P(Morph, WaveMorpherPlays, testing::ValuesIn(kTimelinePlays),
                         CaseName<TimelinePlayCase>);

TEST(WaveMorpherAutomation, ANewModuleTurnsASineIntoASawWithinTwoSeconds)
{
    WaveMorpherSound s;
    ASSERT_TRUE(s.inserted);
    // HoldAt is not called in this test, so the automation that came with the insertion moves the
    // morph.
    ASSERT_EQ(s.module->timeline_parameter.CountMIDIControllers(), 1);
    s.NoteOn(57);
    // 85 ms into two seconds is p = 0.043 at most, where harmonic 2 has about 0.012 of harmonic 1.
    // The limit of 0.03 leaves room for the measurement but not for a morph that starts further
    // on.
    const Spectrum start = s.Measure(4096); // the first 85 ms
    EXPECT_LT(start.Level(440.0) / start.Level(220.0), 0.03);

    // Together with the first 4096 frames this passes the two seconds, so the morph must have
    // arrived and must hold its last keyframe, where harmonic k has 1/k of the first.
    s.Render(2 * WaveMorpherSound::kRate);
    const Spectrum end = s.Measure();
    for (int k : {2, 3, 4})
        EXPECT_NEAR(end.Level(k * 220.0) / end.Level(220.0), 1.0 / k, 0.01) << "harmonic " << k;
}

// What is done to a module around its insertion, and the automation it must be left with.
struct AutomationCase {
    std::string name;
    // May put another module into the sound and point `module` at it.
    std::function<void(WaveMorpherSound&)> act;
    int controllers; // of the timeline parameter afterwards
    bool morph;      // one of them is the two-second Passing Time
};

// Failures name the case instead of dumping its functions.
void PrintTo(AutomationCase const& c, std::ostream* os)
{
    *os << c.name;
}

class WaveMorpherAutomations : public testing::TestWithParam<AutomationCase>
{
};

TEST_P(WaveMorpherAutomations, FollowTheModulesPlacement)
{
    WaveMorpherSound s;
    ASSERT_TRUE(s.inserted);
    GetParam().act(s);
    // Read after the action, since some cases replace the module.
    WaveformsWithTimeline* module = s.module;
    EXPECT_EQ(module->timeline_parameter.CountMIDIControllers(), GetParam().controllers);
    if (GetParam().morph) {
        // Looked up through the roster the module met on joining the sound, so this is asked just
        // of cases that expect the morph.
        VirtualControllerReference automation(
            module->timeline_parameter.GetTimeController(module->GetVirtualControllerRoster()));
        ASSERT_NE(automation, nullptr);
        // Setting 0 is the controller's duration in seconds.
        EXPECT_EQ(automation->Setting(0), 2.0f);
    }
}

// The cases separate three ways to a module's controllers: joining a sound new, being reset, and
// being read. Joining adds the morph to a new module, but not to one reset beforehand or read from
// a record.
const AutomationCase kAutomations[] = {
    {"ANewModuleGetsATwoSecondMorph", [](WaveMorpherSound&) {}, 1, true},
    {"ResetInASoundInstallsAFreshOne",
     [](WaveMorpherSound& s) {
         // A second controller makes the count two; the reset must remove both and put in one, not
         // merely keep the first.
         s.module->timeline_parameter.AddMIDIController(1, 0);
         s.module->Reset();
     },
     1, true},
    {"ResetOutsideASoundLeavesNone",
     [](WaveMorpherSound& s) {
         s.module = new WaveformsWithTimeline();
         // No sound means no roster to take a controller from. The insertion that follows must not
         // make up for it, so the count stays at zero.
         s.module->Reset();
         s.inserted = s.sound->InsertProcessorAfter(s.module, nullptr, nullptr);
     },
     0, false},
    {"AModuleReadFromARecordKeepsItsControllers",
     [](WaveMorpherSound& s) {
         WaveformsWithTimeline detached;
         // A module outside a sound starts without controllers, so this is the one in the record.
         detached.timeline_parameter.AddMIDIController(74, 0);
         PBuffer buffer;
         detached.FlattenPreset(buffer);
         // Writing leaves the position at the end of the record; reading starts from the position.
         buffer.SetPosition(0);
         s.module = new WaveformsWithTimeline();
         ASSERT_EQ(s.module->UnflattenPreset(buffer), 0);
         s.inserted = s.sound->InsertProcessorAfter(s.module, nullptr, nullptr);
     },
     1, false},
};

INSTANTIATE_TEST_SUITE_P(Placement, WaveMorpherAutomations, testing::ValuesIn(kAutomations),
                         CaseName<AutomationCase>);

TEST(WaveMorpherContent, AMutedModuleRendersItsPartialsSilent)
{
    WaveMorpherSound s;
    s.module->muted = 1;
    s.NoteOn(60);
    // Exactly zero, not merely quiet: muting writes zero amplitudes instead of scaling the output
    // down.
    for (float sample : s.Render(4096))
        ASSERT_EQ(sample, 0.0f);
    WaveformsWithTimeline::WaveformsWithTimelineInstance const* voice = nullptr;
    // The sound manager picks the voice, so it is found by the note it last played.
    for (int i = 0; i < 8; i++) {
        if (s.module->WaveformsWithTimelineInstanceAt(i)->last_note == 60)
            voice = s.module->WaveformsWithTimelineInstanceAt(i);
    }
    ASSERT_NE(voice, nullptr);
    // The muted voice still hands on its full set of partials; it is their amplitudes that are
    // zero.
    ASSERT_EQ(voice->partials->GetPartialCount(), WaveformsWithTimeline::kDefaultHarmonicCount);
    for (int i = 0; i < voice->partials->GetPartialCount(); i++)
        ASSERT_EQ(voice->partials->GetNextAmplitude(i), 0.0f) << i;
    // One voice is playing, so the module's total is that voice's count.
    EXPECT_EQ(s.module->CountAllPartials(), WaveformsWithTimeline::kDefaultHarmonicCount);
}

TEST(WaveMorpherContent, OnlyTheActiveKeyframeIsRebuiltUnlessAllAre)
{
    WaveformsWithTimeline module;
    Partials* first = module.timeline.breakpoints.ItemAt(0);
    Partials* last = module.timeline.breakpoints.ItemAt(1);
    // Both keyframes get new levels, but with keyframe 1 active and no full rebuild just the
    // second change may show in the spectra.
    module.waveform_options.ItemAt(0)->sine.SetFloat(50.0f);
    module.waveform_options.ItemAt(1)->saw.SetFloat(50.0f);
    module.active_keyframe = 1;
    module.PartialsChanged(false);
    EXPECT_FLOAT_EQ(first->GetAmplitude(0), 1.0f) << "keyframe 0 keeps its spectrum";
    // Harmonic 2 of a saw at level 50: 0.5 x 0.267, about 0.134.
    EXPECT_NEAR(last->GetAmplitude(1), 0.5 * SawAmplitude(2), 1e-6);
    // The largest amplitude covers all keyframes, also those not rebuilt: it still comes from
    // keyframe 0's old sine of 1, since the halved saw reaches only 0.267.
    EXPECT_NEAR(module.largest_amplitude, 1.0f, 1e-6);

    module.PartialsChanged(true);
    EXPECT_FLOAT_EQ(first->GetAmplitude(0), 0.5f);
}

// --- The 'WaTa' record ----------------------------------------------------------------------

// Native (little-endian) fields appended in order: records built here from
// their layouts, not by the code under test.
struct Record {
    std::vector<std::uint8_t> bytes;

    // The width written is that of the argument's type, so callers spell out types such as
    // std::uint32_t{1} instead of passing bare numbers.
    template <typename T> Record& operator<<(T value)
    {
        auto const* raw = reinterpret_cast<std::uint8_t const*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    // Text goes in with its terminating zero. For a string this overload wins over the template,
    // which would append the pointer's bytes.
    Record& operator<<(char const* text)
    {
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
    // Needed beside the template for the same reason: that one would copy the vector object, not
    // the bytes it holds.
    Record& operator<<(Record const& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
};

// The tag's letters stand from the high byte down, so in the little-endian record they appear in
// reverse order.
constexpr std::uint32_t kWaTa = 0x57615461;
using test_support::kMPar;
constexpr std::uint32_t kPBro = 0x5042726F;

// The fields of one keyframe's option set in the order in which the record holds them; the offsets
// patched further down depend on that order.
struct OptionValues {
    float position;
    // Index 2 is Saw, 3 Square, 5 Odd, 6 Octaves and 7 Fifths, all in percent.
    float levels[8];   // Sine .. Fifths
    float dampings[4]; // octaves, fifths, even, odd
    // The first is the even sign flip, then the odd one, then the wiping of negative amplitudes.
    std::uint32_t switches[3];
};

Record OptionRecord(OptionValues const& v)
{
    Record r;
    // The set's own version, 1, comes before its position. With 8 levels, 4 dampings and 3
    // switches that makes 17 fields of 4 bytes, 68 in all.
    r << std::uint32_t{1} << v.position;
    for (float level : v.levels)
        r << level;
    for (float damping : v.dampings)
        r << damping;
    for (std::uint32_t item : v.switches)
        r << item;
    return r;
}

// Positions rise from 0 to 1 as a timeline needs them, and the middle set has fractions, a
// negative level and switches, so that a field lost or swapped in reading shows in the written
// bytes.
const OptionValues kThreeKeyframes[] = {
    {0.0f, {100, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}},
    {0.3f, {0, -20, 0, 55.5f, 10, 0, 0, 30}, {0.5f, 2, 1.25f, 3}, {1, 0, 1}},
    {1.0f, {0, 0, 100, 0, 0, -40, 12, 0}, {1, 1, 0, 2.5f}, {0, 1, 0}},
};

// Harmonic count, octave, the parameter at `value` without controllers,
// the option sets and the timeline options.
Record WaTaRecord(std::uint32_t harmonics, std::int32_t octave, std::vector<OptionValues> sets,
                  float value = 40.0f)
{
    Record r;
    r << kWaTa << std::uint32_t{1} << harmonics << octave;
    // The parameter's record: tag, version, name, value and a controller count of zero.
    r << kMPar << std::uint32_t{3} << "Wave Morpher Timeline" << value << std::uint32_t{0};
    // The count is taken from the list, so an empty list yields a record that is well formed apart
    // from having no keyframes.
    r << static_cast<std::uint32_t>(sets.size());
    for (OptionValues const& set : sets)
        r << OptionRecord(set);
    // The timeline's options close the record; they have a tag and a version of their own.
    r << kPBro << std::int32_t{1} << std::int32_t{0} << 0.05f << std::int32_t{0};
    return r;
}

std::vector<OptionValues> Three()
{
    return {std::begin(kThreeKeyframes), std::end(kThreeKeyframes)};
}

// Offsets in WaTaRecord's layout.
constexpr int kTimelineVersionAt = 4;
// Follows the tag and the version, four bytes each.
constexpr int kHarmonicsAt = 8;
constexpr int kOctaveAt = 12;
// 16 bytes of header, the parameter's tag and version (8), its name of 21 letters with the
// terminating zero (22), then its value and controller count (8): the keyframe count is at 54. A
// renamed parameter would shift this and the offsets after it.
constexpr int kKeyframeCountAt = 16 + 8 + 22 + 8;
constexpr int kFirstOptionAt = kKeyframeCountAt + 4;
// Set k begins at kFirstOptionAt + k x kOptionBytes, which holds as long as this constant agrees
// with the 68 bytes OptionRecord writes.
constexpr int kOptionBytes = Options::kRecordBytes;

std::vector<std::uint8_t> PresetOf(WaveformsWithTimeline const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    // After writing, the position is the number of bytes written. They are copied out because the
    // buffer ends with this function.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

int Load(WaveformsWithTimeline& module, std::vector<std::uint8_t> bytes, int* position = nullptr)
{
    // The buffer is laid over this function's own copy of the bytes, so the caller's record stays
    // as it was.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = module.UnflattenPreset(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

// Content in every field of the record and a controller on the parameter.
void BuildRichTimeline(WaveformsWithTimeline& module)
{
    // An assertion in a helper leaves just the helper; the test that called it goes on, marked as
    // failed.
    ASSERT_EQ(Load(module, WaTaRecord(250, -3, Three(), 37.5f).bytes), 0);
    // The hand-built record has no controllers and the standard timeline options, so both are
    // added here: a refused or lost field then shows in the preset bytes.
    module.timeline_parameter.AddMIDIController(1, 0);
    module.timeline.max_partial_distance = 0.1f;
}

TEST(WaveMorpherRecord, ARecordBuiltByHandLoadsItsKeyframesAndIsWrittenBackByteForByte)
{
    WaveformsWithTimeline module;
    const Record record = WaTaRecord(64, 2, Three());
    int position = 0;
    ASSERT_EQ(Load(module, record.bytes, &position), 0);
    // The reader must stop exactly at the record's end, since other data may follow it in the same
    // buffer.
    EXPECT_EQ(position, static_cast<int>(record.bytes.size()));
    // Compared with bytes this file built itself, so an error made alike in reading and writing
    // cannot cancel out.
    EXPECT_EQ(PresetOf(module), record.bytes);

    ASSERT_EQ(module.timeline.breakpoints.CountItems(), 3);
    ASSERT_EQ(module.waveform_options.CountItems(), 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(module.timeline.breakpoints.ItemAt(k)->keyframe_position,
                  kThreeKeyframes[k].position);
        // Partials are not in the record; they are rebuilt from the options on loading, one for
        // each of the 64 harmonics.
        EXPECT_EQ(module.timeline.breakpoints.ItemAt(k)->GetPartialCount(), 64);
    }
    EXPECT_EQ(module.harmonic_count, 64);
    EXPECT_EQ(module.octave_adjustment.Value(), 2);
    EXPECT_EQ(module.timeline_parameter.Value(), 40.0f);
    EXPECT_EQ(module.timeline.interpolation_type, 0);
    // Keyframe 2 mixes Saw 100, Odd -40 and Octaves 12: harmonic 6 is the
    // saw's alone.
    Partials const* last = module.timeline.breakpoints.ItemAt(2);
    EXPECT_NEAR(last->GetAmplitude(5), SawAmplitude(6), 1e-6);
}

TEST(WaveMorpherRecord, ModulePresetAndSoundRecordRoundTripByteForByte)
{
    WaveformsWithTimeline source;
    // The source has every kind of content, including a controller, which the hand-built record
    // lacks.
    BuildRichTimeline(source);
    const std::vector<std::uint8_t> preset = PresetOf(source);
    WaveformsWithTimeline copy;
    int position = 0;
    ASSERT_EQ(Load(copy, preset, &position), 0);
    EXPECT_EQ(position, static_cast<int>(preset.size()));
    EXPECT_EQ(PresetOf(copy), preset);

    PBuffer sound;
    // The sound record goes through Flatten and Unflatten, a second pair of methods beside the
    // preset's, so it gets its own round trip.
    source.Flatten(sound);
    sound.SetPosition(0);
    WaveformsWithTimeline fromSound;
    ASSERT_EQ(fromSound.Unflatten(sound), 0);
    PBuffer again;
    fromSound.Flatten(again);
    // The first buffer was rewound before reading, so its position now tells how much was read.
    // Equal positions mean that reading took exactly what writing produces.
    ASSERT_EQ(again.Position(), sound.Position());
    EXPECT_EQ(std::memcmp(again.Data(), sound.Data(), static_cast<size_t>(sound.Position())), 0);
}

// A record that is damaged but still loads, and the value the module must hold in place of the
// damaged one.
struct ReadCase {
    std::string name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::function<void(WaveformsWithTimeline const&)> check;
};

// Failures name the case instead of dumping its functions.
void PrintTo(ReadCase const& c, std::ostream* os)
{
    *os << c.name;
}

template <typename T> void Put(std::vector<std::uint8_t>& bytes, int offset, T value)
{
    // Copied bytewise because the fields are not aligned: the first option set starts at 58. The
    // offset is not checked, so it must leave room for the whole value.
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

using test_support::kNaN;

class WaveMorpherReadsAsDefaults : public testing::TestWithParam<ReadCase>
{
};

TEST_P(WaveMorpherReadsAsDefaults, ValuesOutsideWhatItCanPlay)
{
    WaveformsWithTimeline module;
    std::vector<std::uint8_t> bytes = WaTaRecord(100, 0, Three()).bytes;
    GetParam().damage(bytes);
    // Such values do not refuse the record: it loads with status 0 and the single value is
    // replaced.
    ASSERT_EQ(Load(module, bytes), 0);
    GetParam().check(module);
    // What was read is written back as read.
    WaveformsWithTimeline again;
    // The replaced values must be stable. Reading them again changes nothing further, so the
    // second preset equals the first.
    ASSERT_EQ(Load(again, PresetOf(module)), 0);
    EXPECT_EQ(PresetOf(again), PresetOf(module));
}

// Offsets within a set: 4 is the position, 16 the Saw level (8 + 2 x 4), 40 the octaves damping (8
// + 8 x 4) and 56 the first switch. The keyframe with the NaN had Saw 0, so the 100 found there
// can only be the default.
const ReadCase kReads[] = {
    {"AnOctaveOfSevenIsZero", [](auto& b) { Put(b, kOctaveAt, std::int32_t{7}); },
     [](auto const& m) { EXPECT_EQ(m.octave_adjustment.Value(), 0); }},
    {"ANaNLevelIsItsDefault", [](auto& b) { Put(b, kFirstOptionAt + kOptionBytes + 16, kNaN); },
     [](auto const& m) { EXPECT_EQ(m.waveform_options.ItemAt(1)->saw.Value(), 100.0f); }},
    {"AnInfiniteDampingIsItsDefault",
     [](auto& b) {
         Put(b, kFirstOptionAt + kOptionBytes + 40, std::numeric_limits<float>::infinity());
     },
     [](auto const& m) { EXPECT_EQ(m.waveform_options.ItemAt(1)->octaves_damping.Value(), 1.0f); }},
    {"PositionsAreHeldInOrder",
     [](auto& b) {
         // 1.5 is held to the end of the timeline at 1. The next keyframe's 0.2 then lies before
         // its predecessor and is raised to the same 1, so positions never fall.
         Put(b, kFirstOptionAt + kOptionBytes + 4, 1.5f);
         Put(b, kFirstOptionAt + 2 * kOptionBytes + 4, 0.2f);
     },
     [](auto const& m) {
         EXPECT_EQ(m.timeline.breakpoints.ItemAt(1)->keyframe_position, 1.0f);
         EXPECT_EQ(m.timeline.breakpoints.ItemAt(2)->keyframe_position, 1.0f);
     }},
    {"ASwitchOfTwoIsYes", [](auto& b) { Put(b, kFirstOptionAt + 56, std::uint32_t{2}); },
     [](auto const& m) { EXPECT_EQ(m.waveform_options.ItemAt(0)->even_flip_sign.Value(), 1); }},
};

INSTANTIATE_TEST_SUITE_P(Records, WaveMorpherReadsAsDefaults, testing::ValuesIn(kReads),
                         CaseName<ReadCase>);

// A record that must be refused as a whole, unlike those above, which load with a value replaced.
struct TimelineHostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(TimelineHostileCase const& c, std::ostream* os)
{
    *os << c.name;
}

template <typename T>
std::vector<std::uint8_t> TimelinePatched(std::vector<std::uint8_t> bytes, int offset, T value)
{
    // The record came in by value, so each case damages a fresh copy of the valid one.
    Put(bytes, offset, value);
    return bytes;
}

std::vector<TimelineHostileCase> TimelineHostileRecords()
{
    const std::vector<std::uint8_t> valid = WaTaRecord(100, 1, Three()).bytes;
    // The timeline options are the last part of the record, so their start is found from its end.
    const int optionsAt = static_cast<int>(valid.size()) - PartialBreakpointArray::kOptionsBytes;
    // Nine keyframes of the most harmonics: every byte is there, but
    // together they would ask for more partials than any timeline holds.
    const std::vector<OptionValues> nine(9, kThreeKeyframes[1]);
    // Counts are tried at their edges: 32769 is one too many, 0x7FFFFFFC plus 8 exceeds a signed
    // 32-bit integer, and 0xFFFFFFFF is -1 when read as signed. A keyframe count of 4 finds just
    // the 20 bytes of timeline options where a fourth set needs 68. The second set's version and
    // the closing options fail late, after earlier parts have been read, so nothing may be taken
    // over before the whole record is accepted.
    return {
        {"AnotherModulesTag", TimelinePatched(valid, 0, std::uint32_t{0x57617665})},
        {"VersionZero", TimelinePatched(valid, kTimelineVersionAt, std::uint32_t{0})},
        {"VersionTwo", TimelinePatched(valid, kTimelineVersionAt, std::uint32_t{2})},
        {"NoHarmonics", TimelinePatched(valid, kHarmonicsAt, std::uint32_t{0})},
        {"HarmonicCountThatWouldWrapPlusEight", TimelinePatched(valid, kHarmonicsAt, 0x7FFFFFFCu)},
        {"MoreHarmonicsThanAnyVoicePlays", TimelinePatched(valid, kHarmonicsAt, 32769u)},
        {"NoKeyframes", WaTaRecord(100, 0, {}).bytes},
        {"KeyframeCountBeyondTheBytes", TimelinePatched(valid, kKeyframeCountAt, 4u)},
        {"HugeKeyframeCount", TimelinePatched(valid, kKeyframeCountAt, 0x7FFFFFFFu)},
        {"NegativeKeyframeCount", TimelinePatched(valid, kKeyframeCountAt, 0xFFFFFFFFu)},
        {"KeyframesTimesHarmonicsBeyondTheTimeline", WaTaRecord(32768, 0, nine).bytes},
        {"AnOptionSetOfVersionTwo", TimelinePatched(valid, kFirstOptionAt + kOptionBytes, 2u)},
        {"DamagedParameter", TimelinePatched(valid, 16, 0x50617274u)},
        {"DamagedTimelineOptions", TimelinePatched(valid, optionsAt, 0x5042726Bu)},
    };
}

class WaveMorpherRefuses : public testing::TestWithParam<TimelineHostileCase>
{
};

// A refused record changes nothing: not the content, not the parameter,
// not the buffer position (the record sits behind four other bytes).
TEST_P(WaveMorpherRefuses, AHostileRecordAndLeavesTheModuleAsItWas)
{
    WaveformsWithTimeline module;
    // A default module could hide a reset to defaults; rich content makes any change visible.
    BuildRichTimeline(module);
    test_support::ExpectRefusedAndUnchanged(module, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Records, WaveMorpherRefuses, testing::ValuesIn(TimelineHostileRecords()),
                         CaseName<TimelineHostileCase>);

TEST(WaveMorpherRecord, EveryTruncationIsRefusedAndChangesNothing)
{
    const std::vector<std::uint8_t> whole = WaTaRecord(100, 1, Three()).bytes;
    WaveformsWithTimeline module;
    BuildRichTimeline(module);
    const std::vector<std::uint8_t> before = PresetOf(module);
    // The cut runs from no bytes at all to one byte short of the whole, so it falls inside each
    // field and on each border between fields.
    for (size_t length = 0; length < whole.size(); length++) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
        int position = -1;
        ASSERT_EQ(Load(module, cut, &position), -1) << length;
        // A refusal puts the position back to the start, however far the reader had come.
        ASSERT_EQ(position, 0) << length;
    }
    // One comparison after the loop is enough, as a change made by any of the attempts would still
    // be there.
    EXPECT_EQ(PresetOf(module), before);
}

// --- Generation and mutation ---------------------------------------------------------------------

void Seed(std::uint64_t salt)
{
    // The module draws from the global generator, so a test has to seed it right before the call
    // it wants to repeat; the same salt gives the same draws.
    rnd_context seed{0x1234567887654321ull ^ salt, 0x0F1E2D3C4B5A6978ull};
    rnd_setseed_global(&seed);
}

// Four keyframes, so that every draw has room to show.
void BuildFour(WaveformsWithTimeline& module)
{
    std::vector<OptionValues> four(Three());
    // A second copy of the middle set goes in before the last one. It gets position 0.6, so the
    // order 0, 0.3, 0.6, 1 still rises and loading leaves the positions alone.
    four.insert(four.begin() + 2, kThreeKeyframes[1]);
    four[2].position = 0.6f;
    ASSERT_EQ(Load(module, WaTaRecord(100, 0, four).bytes), 0);
}

TEST(WaveMorpherRandom, GenerateDrawsEveryKeyframeWithinItsRanges)
{
    WaveformsWithTimeline module;
    BuildFour(module);
    Seed(1);
    EXPECT_TRUE(module.Generate());
    bool someFlip = false;
    for (int k = 0; k < module.waveform_options.CountItems(); k++) {
        Options const& set = *module.waveform_options.ItemAt(k);
        for (TData<float> const* damping :
             {&set.octaves_damping, &set.fifths_damping, &set.even_damping, &set.odd_damping}) {
            EXPECT_GE(damping->Value(), 0.0f) << k;
            EXPECT_LE(damping->Value(), 3.0f) << k;
        }
        // Fifths can be held to its drawn range because the clipping adjustment leaves it out.
        EXPECT_GE(set.fifths.Value(), -100.0f) << "Fifths keeps its drawn level";
        EXPECT_LE(set.fifths.Value(), 100.0f);
        // Gathered over all keyframes: a single one may well draw no flip, but with this seed the
        // eight switches together must show one.
        someFlip |= set.even_flip_sign.Value() != 0 || set.odd_flip_sign.Value() != 0;
        // The other levels are divided by the cycle's peak after drawing, and a peak below 1
        // raises them, perhaps beyond 100. So they are checked just for being finite.
        for (int i = 0; i < Options::kLevelCount; i++)
            EXPECT_TRUE(std::isfinite(set.Level(i)->Value())) << k << " level " << i;
    }
    EXPECT_TRUE(someFlip);

    // The twin starts from the same content and seed. Equal presets show that the result depends
    // on nothing else, such as leftover state in the module.
    WaveformsWithTimeline twin;
    BuildFour(twin);
    Seed(1);
    twin.Generate();
    EXPECT_EQ(PresetOf(twin), PresetOf(module));
}

// Fifths is left out of the clipping adjustment (it keeps its level), so a
// generated keyframe's cycle peaks at exactly 1 only while the fifths
// series is silent: with two harmonics it never sounds (its first is the
// third). A keyframe whose waveform stays at or below 0 is left alone.
TEST(WaveMorpherRandom, GenerateBringsEveryKeyframesCycleToAPeakOfOne)
{
    std::vector<OptionValues> four(Three());
    four.insert(four.begin() + 2, kThreeKeyframes[1]);
    four[2].position = 0.6f;
    // Counts the keyframes really checked, since silent or negative ones are skipped.
    int peaking = 0;
    for (std::uint64_t salt = 1; salt <= 4; salt++) {
        WaveformsWithTimeline module;
        ASSERT_EQ(Load(module, WaTaRecord(2, 0, four).bytes), 0);
        Seed(salt);
        module.Generate();
        for (int k = 0; k < module.waveform_options.CountItems(); k++) {
            Partials cycle;
            // Rendered into a set of its own from the adjusted levels, so the peak is measured
            // afresh and not taken from the module.
            module.RenderCurrentWaveformIfChanged(&cycle, module.waveform_options.ItemAt(k), true);
            const double peak = test_support::OneCyclePeakOf(cycle);
            if (peak == 0.0)
                continue;
            peaking++;
            EXPECT_NEAR(peak, 1.0, 1e-5) << "seed " << salt << ", keyframe " << k;
        }
    }
    // Four seeds with four keyframes make 16; more than half must have had a peak, or the loop
    // could pass by skipping.
    EXPECT_GT(peaking, 8);
}

// The levels of a single keyframe, to be adjusted with a given number of harmonics.
struct AdjustCase {
    std::string name;
    std::uint32_t harmonics;
    OptionValues values;
};

class WaveMorpherAdjusts : public testing::TestWithParam<AdjustCase>
{
};

// The seven levels beside Fifths are divided by the peak of one cycle of
// the waveform, every harmonic counted (also those above 512, which 1024
// samples of a cycle cannot carry as partials of their own); without
// fifths the cycle then peaks at 1.
TEST_P(WaveMorpherAdjusts, TheSevenLevelsByThePeakOfOneCycle)
{
    AdjustCase const& c = GetParam();
    WaveformsWithTimeline module;
    ASSERT_EQ(Load(module, WaTaRecord(c.harmonics, 0, {c.values}).bytes), 0);
    Options& set = *module.waveform_options.ItemAt(0);
    Partials before;
    // The peak is taken before the adjustment, by the test's own helper, as the divisor that the
    // module has to arrive at by itself.
    module.RenderCurrentWaveformIfChanged(&before, &set, true);
    const double peak = test_support::OneCyclePeakOf(before);
    ASSERT_GT(peak, 0.0);

    // Works on the option set in place, so the levels from before are read from the case below.
    module.AdjustParametersToAvoidClipping(&set);
    for (int i = 0; i < 7; i++) {
        const double expected = c.values.levels[i] / peak;
        // The tolerance is relative. For a level of 0 it is 0 as well, so a silent series must
        // stay exactly silent.
        EXPECT_NEAR(set.Level(i)->Value(), expected, 1e-5 * std::fabs(expected)) << "level " << i;
    }
    EXPECT_EQ(set.fifths.Value(), c.values.levels[7]) << "Fifths keeps its level";
    // With fifths sounding, the peak is not 1: that series was counted in the divisor but was not
    // itself divided.
    if (c.values.levels[7] == 0.0f) {
        Partials after;
        module.RenderCurrentWaveformIfChanged(&after, &set, true);
        EXPECT_NEAR(test_support::OneCyclePeakOf(after), 1.0, 1e-5);
    }
}

// For the first case with peak P, Saw becomes 60 / P and Square 40 / P. The cases of 1000
// harmonics go past the 512 that a cycle of 1024 samples can carry, and those with fifths check
// that its level enters the peak but stays unchanged.
const AdjustCase kAdjusts[] = {
    {"SawAndSquare", 100, {0.0f, {0, 0, 60, 40, 0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}}},
    {"EverySeriesFlippedAndWiped",
     100,
     {0.0f, {20, -30, 50, 10, 25, -15, 35, 0}, {0.5f, 1, 2, 1.5f}, {1, 1, 1}}},
    {"AThousandHarmonics", 1000, {0.0f, {0, 0, 60, 40, 0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}}},
    {"AThousandFlatHarmonics",
     1000,
     {0.0f, {10, 0, 0, 0, 30, 30, 0, 0}, {1, 1, 0.2f, 0.3f}, {0, 1, 0}}},
    {"WithFifths", 100, {0.0f, {0, 0, 60, 40, 0, 0, 0, 45}, {1, 1, 1, 1}, {0, 0, 0}}},
    {"AThousandHarmonicsWithFifths",
     1000,
     {0.0f, {0, 0, 60, 40, 0, 0, 0, 45}, {1, 0.5f, 1, 1}, {0, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Levels, WaveMorpherAdjusts, testing::ValuesIn(kAdjusts),
                         CaseName<AdjustCase>);

// A single mutation option, and whether using it moves the value it stands for.
struct TimelineMutateCase {
    std::string name;
    // The name counts as well as the number: a trailing bar lets an option take effect although it
    // is disabled.
    char const* optionName;
    std::int32_t number;
    std::int32_t enabled;
    // The strength of the mutation; values above 1 act as 1, and NaN changes nothing.
    float amount;
    bool changes; // the option's value in some keyframe
};

// Failures name the case instead of dumping its bytes.
void PrintTo(TimelineMutateCase const& c, std::ostream* os)
{
    *os << c.name;
}

// The values an option moves, in every keyframe.
std::vector<float> Watched(WaveformsWithTimeline const& module, std::int32_t number)
{
    std::vector<float> out;
    for (int k = 0; k < module.waveform_options.CountItems(); k++) {
        Options const& set = *module.waveform_options.ItemAt(k);
        // The cases' numbers are 6, 7, 9 and 13, the last handled by the default branch. The
        // unknown 14 lands there too, where it merely has to show no change.
        switch (number) {
        case 6:
            out.push_back(set.even_damping.Value());
            break;
        case 9:
            out.push_back(set.odd_damping.Value());
            break;
        case 7:
            out.push_back(static_cast<float>(set.even_flip_sign.Value()));
            break;
        default:
            out.push_back(static_cast<float>(set.ignore_negative.Value()));
            break;
        }
    }
    return out;
}

class WaveMorpherMutates : public testing::TestWithParam<TimelineMutateCase>
{
};

TEST_P(WaveMorpherMutates, EveryKeyframeWithinTheAmount)
{
    TimelineMutateCase const& c = GetParam();
    WaveformsWithTimeline module;
    BuildFour(module);
    TObjectList<ProcessorParameterMutateOption*> options;
    module.GetMutateOptions(options);
    ASSERT_EQ(options.CountItems(), 13);
    // Index 6 is checked for its name and for being off at first, which fixes the order of the
    // list.
    EXPECT_EQ(options.ItemAt(6)->name, PString("Even Flip Sign"));
    EXPECT_EQ(options.ItemAt(6)->enabled, 0);
    while (options.CountItems() > 1)
        (void)options.RemoveItem(options.CountItems() - 1); // deletes it
    // The one remaining option is overwritten with the case's values, so no other option can move
    // anything and the differences belong to this one alone.
    ProcessorParameterMutateOption* option = options.ItemAt(0);
    option->name = c.optionName;
    option->number = c.number;
    option->enabled = c.enabled;

    const std::vector<float> before = Watched(module, c.number);
    // Seeded after the setup and right before the mutation, as for the twin below.
    Seed(2);
    module.Mutate(options, c.amount);
    const std::vector<float> after = Watched(module, c.number);
    if (!c.changes) {
        // Exact equality: a skipped option must not rewrite the value, not even with rounding.
        EXPECT_EQ(after, before);
        return;
    }
    // Compares all keyframes at once, so a change in one of them is enough; a single draw may
    // leave a value where it was.
    EXPECT_NE(after, before);
    const float amount = std::min(c.amount, 1.0f);
    for (size_t k = 0; k < after.size(); k++) {
        if (c.number == 6 || c.number == 9) { // not clamped to 0..3
            // A damping moves by at most half its range of 3 times the amount: 0.3 for 0.2, and
            // 1.5 for 7, which is held to 1. The factor 1.0001 leaves room for float rounding.
            EXPECT_LE(std::fabs(after[k] - before[k]), 0.5f * amount * 3.0f * 1.0001f) << k;
        } else {
            // Switches are compared as floats but must still be plain off or on after the
            // mutation.
            EXPECT_TRUE(after[k] == 0.0f || after[k] == 1.0f) << k;
        }
    }

    WaveformsWithTimeline twin;
    BuildFour(twin);
    Seed(2);
    twin.Mutate(options, c.amount);
    EXPECT_EQ(PresetOf(twin), PresetOf(module));
}

// In "SwitchBelowHalfNeverChanges" the bar in the name makes the disabled option count, so it is
// the amount of 0.3, below one half, that keeps the switch still.
const TimelineMutateCase kTimelineMutations[] = {
    {"EvenDamping", "Even Damping", 6, 1, 0.2f, true},
    {"OddDampingAboveOneIsHeldToOne", "Odd Damping", 9, 1, 7.0f, true},
    {"DisabledIsSkipped", "Even Damping", 6, 0, 1.0f, false},
    {"DisabledWithABarTakesEffect", "Even Damping|", 6, 0, 0.5f, true},
    {"UnknownNumberIsSkipped", "Even Damping", 14, 1, 1.0f, false},
    {"SwitchBelowHalfNeverChanges", "Even Flip Sign|", 7, 0, 0.3f, false},
    {"SwitchFromHalfMayChange", "Wipe Negative Amplitudes", 13, 1, 0.5f, true},
    {"NaNAmountChangesNothing", "Even Damping", 6, 1, kNaN, false},
};

INSTANTIATE_TEST_SUITE_P(Options, WaveMorpherMutates, testing::ValuesIn(kTimelineMutations),
                         CaseName<TimelineMutateCase>);

// --- Rendering without allocation ---------------------------------------------------------------

// Through note starts on fresh and running voices, the automation moving the
// morph, a bend, releases and muting, nothing on the render path allocates:
// every voice was sized when the sound took the module.
TEST(WaveMorpherRendering, AllocatesNothingAfterWarmUp)
{
    WaveMorpherSound s;
    ASSERT_TRUE(s.inserted);
    s.module->harmonic_count = 400;
    s.module->PartialsChanged(true);
    // Raising the harmonic count after the insertion must have enlarged the voices already, before
    // a note needs the room.
    EXPECT_GE(s.module->PreparedVoicePartials(), 400);
    // One note is played and released before counting starts, so that whatever is set up on first
    // use is not counted.
    s.NoteOn(40);
    s.Render(1024);
    s.NoteOff(40);

    test_support::AllocationScope scope;
    for (int round = 0; round < 3; round++) {
        // Eight notes start together, one higher each round (40 to 47, then 41 to 48), while
        // voices from the round before may still be releasing.
        for (int note = 40; note < 48; note++)
            s.NoteOn(note + round);
        s.Render(4096);
        s.Bend(12000);
        // Muted in the second round only, so that switching it on and off again both happen with
        // voices running.
        s.module->muted = round == 1 ? 1 : 0;
        s.Render(2048);
        for (int note = 40; note < 48; note++)
            s.NoteOff(note + round);
        s.Render(1024);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // Guards against an empty success: no allocations would mean little if the module had rendered
    // no partials.
    EXPECT_GT(s.module->CountAllPartials(), 0);
}

} // namespace
