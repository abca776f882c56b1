// The Noise Editor source: its segments played at the note's pitch or a
// fixed fundamental (measured in the rendered audio), pitch bend, the
// timeline switch, its 'NseP' record (round trip and hostile records),
// mutation of the segments, reset, and rendering without allocation.

#include "engine/modules/sources/NoisePartials.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/NoiseSegment.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/NoiseSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::ExpectBand;
using test_support::LoadPreset;
using test_support::QueueSeed;
using test_support::SeededGenerator;
using test_support::PowerSpectrum;
using test_support::PresetBytes;
using EditorSound = test_support::SourceSound<NoisePartials>;

using test_support::CaseName;

// A flat band from `low` to `high` (harmonic numbers) of `count` partials.
void AddBand(Partials& set, float low, float high, int count, float level = 0.05f)
{
    // The segment passes to the set as a raw pointer and is not deleted here. Its count is set
    // before the handover, so the set never sees the count that Init left. The false keeps the
    // band separate from those already in the set, where true would join them.
    auto* segment = new NoiseSegment();
    segment->Init(2, low, high, level);
    segment->partial_count = count;
    set.AddNoiseSegment(segment, false);
}

// Shows whether switching or loading a timeline leaves its parameter in the module's list once,
// twice or not at all. Null entries in the list are skipped.
int CountNamed(PartialProcessor const& module, char const* name)
{
    int found = 0;
    for (MIDIParameter const* parameter : module.parameters)
        if (parameter != nullptr && parameter->Name() == name)
            found++;
    return found;
}

// --- Playing ---------------------------------------------------------------------------

using NoisePartialsPlayCase = test_support::BandCase<NoisePartials>;

class NoiseEditorPlays : public testing::TestWithParam<NoisePartialsPlayCase>
{
};

// The expected band is harmonics 2 to 4 times the fundamental in use. Note 57 is 220 Hz and gives
// 440 to 880 Hz; with the fixed fundamental on, the note no longer matters.
TEST_P(NoiseEditorPlays, ItsBandsAtThePitch)
{
    NoisePartialsPlayCase const& c = GetParam();
    EditorSound s;
    AddBand(s.module->partials, 2.0f, 4.0f, 200);
    // The setup runs after the band is added, so that a case can also empty the set again, as
    // NoSegments does. PartialsChanged follows both and comes before the note, so the voice starts
    // from the final state.
    c.setup(*s.module);
    s.module->PartialsChanged(true);
    s.NoteOn(c.note);
    ExpectBand(s.Measure(), c.low, c.high, c.silent);
}

// The two cases that only switch the fixed fundamental on expect 2000 to 4000 Hz, which is
// harmonics 2 to 4 of the module's initial 1000 Hz, for a low and a high note alike.
const NoisePartialsPlayCase kNoisePartialsPlays[] = {
    {"FollowsTheNote", [](NoisePartials&) {}, 57, 440.0, 880.0, false},
    {"FollowsAnotherNote", [](NoisePartials&) {}, 69, 880.0, 1760.0, false},
    {"FixedFundamentalOnALowNote", [](NoisePartials& m) { m.fixed_fundamental_enabled = 1; }, 40,
     2000.0, 4000.0, false},
    {"FixedFundamentalOnAHighNote", [](NoisePartials& m) { m.fixed_fundamental_enabled = 1; }, 80,
     2000.0, 4000.0, false},
    {"FixedFundamentalElsewhere",
     [](NoisePartials& m) {
         // Half the initial fundamental halves the band: 2 * 500 = 1000 Hz up to 4 * 500 = 2000
         // Hz.
         m.fixed_fundamental_enabled = 1;
         m.fixed_fundamental = 500.0f;
     },
     80, 1000.0, 2000.0, false},
    {"Muted", [](NoisePartials& m) { m.muted = 1; }, 57, 0.0, 0.0, true},
    {"NoSegments", [](NoisePartials& m) { m.partials.Reset(); }, 57, 0.0, 0.0, true},
};

INSTANTIATE_TEST_SUITE_P(Settings, NoiseEditorPlays, testing::ValuesIn(kNoisePartialsPlays),
                         CaseName<NoisePartialsPlayCase>);

struct NoisePartialsBendCase {
    std::string name;
    std::int32_t enabled;
    // Expected quotient of the voice's base frequency after and before the wheel moves.
    double ratio;
};

TEST(NoiseEditorBend, FollowsTheWheelOnlyWhenEnabled)
{
    // The wheel's upper end raises the pitch by two semitones, a factor of 2^(2/12) or about
    // 1.1225. With the switch off the factor stays 1.
    const NoisePartialsBendCase cases[] = {{"Enabled", 1, std::exp2(2.0 / 12.0)},
                                           {"Disabled", 0, 1.0}};
    for (NoisePartialsBendCase const& c : cases) {
        EditorSound s;
        AddBand(s.module->partials, 2.0f, 4.0f, 50);
        s.module->pitch_bend_enabled = c.enabled;
        s.module->PartialsChanged(true);
        s.NoteOn(60);
        s.Render(1024);
        // The first voice's own set, held by reference: the second render updates the same object,
        // so no new note is needed to see the bend.
        Partials const& set = *s.module->NoisePartialInstanceAt(0)->partials;
        // Copied by value before the bend, since set.base_frequency itself changes with the next
        // render.
        const float before = set.base_frequency;
        // 16383 is the top of the 14-bit MIDI pitch wheel range.
        s.Bend(16383);
        s.Render(1024);
        EXPECT_NEAR(set.base_frequency / before, c.ratio, 1e-3) << c.name;
    }
}

// --- Segment edits reach the next note ------------------------------------------------------

struct SegmentEditCase {
    std::string name;
    // Switches the timeline on before the band is added. The module's own set is then the first
    // keyframe, so the same edits reach it.
    bool timeline;
    // Works through the set alone and does not call PartialsChanged, because the test checks that
    // no such call is needed.
    std::function<void(NoisePartials&)> edit;
    double low; // Hz at note 57 (220 Hz)
    double high;
    bool silent;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(SegmentEditCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseEditorSegmentEdit : public testing::TestWithParam<SegmentEditCase>
{
};

// A module already in a sound plays a band of harmonics 2 to 4; the edit,
// made through the set's segment operations alone, plays at the next note,
// and that note allocates nothing.
TEST_P(NoiseEditorSegmentEdit, PlaysAtTheNextNoteWithoutAFurtherCall)
{
    SegmentEditCase const& c = GetParam();
    EditorSound s;
    if (c.timeline)
        s.module->EnableTimeline(true);
    AddBand(s.module->partials, 2.0f, 4.0f, 200);
    s.NoteOn(57);
    // Makes sure the old band really sounds first; otherwise a case could pass without its edit
    // having changed anything.
    ExpectBand(s.Measure(), 440.0, 880.0, false);
    s.NoteOff(57);
    // 144000 frames are three seconds at 48 kHz. A tail of the old band left in the measured
    // stretch would fall outside the new limits, or break the silence expected after Removed.
    s.Render(3 * 48000); // past the release

    // Stays outside the allocation scope below, since an edit may allocate: AddedAndJoined creates
    // a segment with new.
    c.edit(*s.module);

    {
        // Counts from the note's start to the end of the measured stretch. Taking over the edited
        // segments happens in that span, so it has to manage with memory obtained earlier.
        test_support::AllocationScope scope;
        s.NoteOn(57);
        // Rendered apart from the measured stretch, so that the note's start is not part of the
        // spectrum.
        s.Render(2048);
        s.Render(EditorSound::kMeasured);
        EXPECT_EQ(scope.Count(), 0u);
    }
    // The spectrum is computed after the scope has closed, so memory it needs is not charged to
    // the note.
    ExpectBand(PowerSpectrum(s.out, EditorSound::kRate), c.low, c.high, c.silent);
}

const SegmentEditCase kSegmentEdits[] = {
    // Joined with the old band: harmonics 2 to 6, five times the partials.
    {"AddedAndJoined", false,
     [](NoisePartials& m) {
         // The new band, harmonics 3 to 6, overlaps the old one from 2 to 4. Joined they reach
         // from 2 to 6, which at 220 Hz is 440 to 1320 Hz.
         auto* segment = new NoiseSegment();
         segment->Init(2, 3.0f, 6.0f, 0.05f);
         segment->partial_count = 1000;
         m.partials.AddNoiseSegment(segment, true);
     },
     440.0, 1320.0, false},
    {"Moved", false, [](NoisePartials& m) { m.partials.MoveNoiseSegmentWithValue(0, 2.0f); }, 880.0,
     1760.0, false},
    {"SelectedWidened", false,
     [](NoisePartials& m) {
         // The scaling call works on selected segments, so the flag has to be set first. A failed
         // assertion here leaves only the lambda, and the test body carries on.
         NoiseSegment* first = m.partials.noise_segments.ItemAt(0);
         ASSERT_NE(first, nullptr);
         first->selected = true;
         // The width doubles from 2 to 4 around the centre at harmonic 3, hence 1 to 5, or 220 to
         // 1100 Hz.
         m.partials.ScaleSelectedNoiseSegmentsWithValue(2.0f); // 1 to 5
     },
     220.0, 1100.0, false},
    {"Removed", false, [](NoisePartials& m) { m.partials.RemoveNoiseSegment(0); }, 0.0, 0.0, true},
    {"FirstKeyframeMoved", true,
     [](NoisePartials& m) { m.partials.MoveNoiseSegmentWithValue(0, 2.0f); }, 880.0, 1760.0, false},
};

INSTANTIATE_TEST_SUITE_P(Edits, NoiseEditorSegmentEdit, testing::ValuesIn(kSegmentEdits),
                         CaseName<SegmentEditCase>);

// --- Colours of a segment -----------------------------------------------------------------------

// The partials a converted segment renders into, in Hz at fundamental
// `fundamental`, written from the definitions: 160 points from the low edge
// in steps of span / 160, each `slope` dB per octave below the peak; the
// partials on an even grid of `count` from the low edge (span / (count - 1)
// apart) at the polyline's amplitude, which holds the last point's value
// beyond it. Random offsets are left out.
std::vector<test_support::Line> ExpectedSegmentLines(double low, double high, double peak,
                                                     double slope, int count, double fundamental)
{
    std::vector<double> f(160), a(160);
    for (int k = 0; k < 160; k++) {
        // Dividing by 160 and not 159 leaves the last point one step short of the high edge. From
        // 5 to 115 the step is 0.6875 and the last point lies at 114.3125.
        f[k] = low + k * (high - low) / 160.0;
        // The peak sits at the low edge, where the logarithm is 0. With a peak of 0.01 (-40 dB)
        // and a slope of 6, a point one octave up is at -46 dB, an amplitude of about 0.005. The
        // low edge must be above 0.
        const double level = 20.0 * std::log10(peak) - slope * std::log2(f[k] / low);
        a[k] = std::pow(10.0, level / 20.0);
    }
    std::vector<test_support::Line> lines;
    // Here the division is by count - 1, so the last partial does land on the high edge. The count
    // must be at least 2.
    const double step = (high - low) / (count - 1);
    for (int i = 0; i < count; i++) {
        const double h = low + i * step;
        // Stays in force for partials above the last point, which no span in the loop contains.
        double amplitude = a.back();
        for (int k = 0; k + 1 < 160; k++) {
            // Both ends count as inside. A partial exactly on a point matches two spans, and both
            // give that point's amplitude, so taking the first is enough.
            if (h >= f[k] && h <= f[k + 1]) {
                // The interpolation is linear in amplitude, not in dB.
                amplitude = a[k] + (a[k + 1] - a[k]) * (h - f[k]) / (f[k + 1] - f[k]);
                break;
            }
        }
        lines.push_back({h * fundamental, amplitude});
    }
    return lines;
}

struct SegmentColourCase {
    std::string name;
    // A member function pointer, so that one test body serves each conversion. The argument is the
    // index of the segment to convert.
    void (Partials::*convert)(int);
    double slope; // dB per octave of the segment's points
};

void PrintTo(SegmentColourCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseEditorColour : public testing::TestWithParam<SegmentColourCase>
{
};

// A segment over harmonics 5 to 115 of a fixed 100 Hz (500 Hz to 11.5 kHz)
// with 2000 partials, converted in a module already in a sound: the power
// of the rendered octave bands from 1 to 8 kHz falls as the definition
// says. Brown points fall 6 dB per octave on an even grid, whose count
// doubles every octave: the bands fall 3 dB per octave; pink ones stay
// level.
TEST_P(NoiseEditorColour, HasTheSlopePerOctaveOfItsDefinition)
{
    SegmentColourCase const& c = GetParam();
    constexpr double kLow = 5.0;
    constexpr double kHigh = 115.0;
    constexpr double kPeak = 0.01;
    constexpr int kCount = 2000;
    EditorSound s;
    s.module->fixed_fundamental_enabled = 1;
    s.module->fixed_fundamental = 100.0f;
    AddBand(s.module->partials, static_cast<float>(kLow), static_cast<float>(kHigh), kCount,
            static_cast<float>(kPeak));
    (s.module->partials.*c.convert)(0);
    // PartialsChanged is not called after the conversion: like the other segment operations, it
    // has to reach the next note by itself.
    s.NoteOn(60);
    const PowerSpectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());
    // The expected slope is computed from the ideal lines with the same three octaves from 1000
    // Hz. This takes in what the finite grid and the stepped polyline do to the bands, which a
    // round -3 or 0 dB would not.
    const double expected = test_support::BandSlopeOfLines(
        ExpectedSegmentLines(kLow, kHigh, kPeak, c.slope, kCount, 100.0), 1000.0, 3);
    // Half a dB leaves room for the random offsets missing from the ideal lines, yet is far less
    // than the roughly 3 dB per octave between the two colours.
    EXPECT_NEAR(spectrum.BandSlopeDbPerOctave(1000.0, 3), expected, 0.5);
}

const SegmentColourCase kSegmentColours[] = {
    {"Brown", &Partials::ConvertNoiseSegmentToBrown, 6.0},
    {"Pink", &Partials::ConvertNoiseSegmentToPink, 3.0},
};

INSTANTIATE_TEST_SUITE_P(Shapes, NoiseEditorColour, testing::ValuesIn(kSegmentColours),
                         CaseName<SegmentColourCase>);

// --- Timeline ------------------------------------------------------------------------------

TEST(NoiseEditorTimeline, SwitchesOnceEachWayWithItsParameter)
{
    EditorSound s;
    NoisePartials& m = *s.module;
    m.EnableTimeline(false); // none yet: nothing happens
    EXPECT_EQ(m.timeline, nullptr);
    EXPECT_EQ(m.GetActivePartials(), &m.partials);

    m.EnableTimeline(true);
    // Remembered to show that switching on a second time keeps the existing object. A replacement
    // would lose the keyframes already in it.
    PartialBreakpointArray const* first = m.timeline.get();
    m.EnableTimeline(true);
    ASSERT_NE(m.timeline, nullptr);
    EXPECT_EQ(m.timeline.get(), first);
    EXPECT_EQ(CountNamed(m, "Noise Timeline"), 1);
    // The first keyframe is the module's own set itself and not a copy, so code that edits
    // m.partials goes on working with a timeline.
    EXPECT_EQ(m.timeline->breakpoints.FirstItem(), &m.partials);
    EXPECT_TRUE(m.partials.keyframe_flag);
    EXPECT_EQ(m.timeline->interpolation_type, 0);
    EXPECT_FLOAT_EQ(m.timeline->max_partial_distance, 0.05f);

    m.EnableTimeline(false);
    EXPECT_EQ(m.timeline, nullptr);
    EXPECT_EQ(CountNamed(m, "Noise Timeline"), 0);
    // The set outlives the timeline as a member of the module, so its keyframe mark has to be
    // taken back when the timeline goes.
    EXPECT_FALSE(m.partials.keyframe_flag);
}

// Two keyframes of one band each; the voice plays the first at position 0.
void BuildTimeline(NoisePartials& m)
{
    // Bands already in the module stay in the first keyframe, and the one below is added to them.
    // After BuildRichNoisePartials the first keyframe therefore holds three bands.
    m.EnableTimeline(true);
    AddBand(m.partials, 2.0f, 4.0f, 40);
    Partials* last = m.timeline->AddNewPartials(1.0f, true);
    last->noise_set = 1;
    AddBand(*last, 3.0f, 5.0f, 40);
    // Called last, once both keyframes have their bands, so that the module takes over the
    // finished timeline.
    m.PartialsChanged(true);
}

TEST(NoiseEditorTimeline, AVoicePlaysTheMorph)
{
    EditorSound s;
    BuildTimeline(*s.module);
    s.NoteOn(57);
    const PowerSpectrum spectrum = s.Measure();
    // Guards the division below: silence would otherwise make the quotient not a number.
    ASSERT_GT(spectrum.Total(), 0.0);
    // The first keyframe spans 440 to 880 Hz at note 57, and the window adds 40 Hz on each side.
    // The second would reach from 660 to 1100 Hz, so hearing it would push the share below 99
    // percent.
    EXPECT_GT(spectrum.Power(400.0, 920.0) / spectrum.Total(), 0.99);
}

// --- Record ---------------------------------------------------------------------------------

void BuildRichNoisePartials(NoisePartials& m)
{
    m.pitch_bend_enabled = 1;
    m.fixed_fundamental_enabled = 1;
    // Differs from the initial 1000 Hz, so a loader that drops the field is noticed, and is
    // exactly representable as a float, so tests can compare it with ==.
    m.fixed_fundamental = 1234.5f;
    AddBand(m.partials, 2.0f, 6.0f, 30);
    AddBand(m.partials, 8.0f, 9.0f, 10);
    m.PartialsChanged(true);
}

TEST(NoiseEditorRecord, ModulePresetAndSoundRecordRoundTripByteForByte)
{
    // The record takes two forms, one with the own set and one with the active keyframe and the
    // timeline, and both have to survive.
    for (bool withTimeline : {false, true}) {
        NoisePartials source;
        BuildRichNoisePartials(source);
        if (withTimeline) {
            BuildTimeline(source);
            // The parameter and the active keyframe are moved off their starting values, so that
            // losing either changes the bytes.
            source.timeline_parameter->SetValue(37.5f);
            source.active_keyframe = 1;
        }
        const std::vector<std::uint8_t> preset = PresetBytes(source);
        NoisePartials copy;
        int position = 0;
        ASSERT_EQ(LoadPreset(copy, preset, &position), 0) << withTimeline;
        // The loader must stop exactly at the end of the record, or whatever follows it in a
        // larger stream would be misread.
        EXPECT_EQ(position, static_cast<int>(preset.size()));
        EXPECT_EQ(PresetBytes(copy), preset) << withTimeline;
        EXPECT_EQ(copy.partials.GetPartialCount(), source.partials.GetPartialCount());
        EXPECT_EQ(copy.fixed_fundamental, 1234.5f);

        PBuffer sound;
        source.Flatten(sound);
        // Writing left the position at the end of the data, so it is rewound before reading.
        sound.SetPosition(0);
        NoisePartials fromSound;
        ASSERT_EQ(fromSound.Unflatten(sound), 0);
        PBuffer again;
        fromSound.Flatten(again);
        // By now the position of sound is where the reader stopped. The comparison therefore also
        // checks that as many bytes were read as are written again.
        ASSERT_EQ(again.Position(), sound.Position());
        EXPECT_EQ(std::memcmp(again.Data(), sound.Data(), static_cast<size_t>(sound.Position())),
                  0);
    }
}

TEST(NoiseEditorRecord, LoadingATimelineTwiceLeavesOneTimelineAndOneParameter)
{
    NoisePartials source;
    BuildRichNoisePartials(source);
    BuildTimeline(source);
    const std::vector<std::uint8_t> preset = PresetBytes(source);
    EditorSound s;
    ASSERT_EQ(LoadPreset(*s.module, preset), 0);
    // The second load meets a module that already has a timeline, and must replace it without
    // adding a second parameter or further keyframes.
    ASSERT_EQ(LoadPreset(*s.module, preset), 0);
    EXPECT_EQ(CountNamed(*s.module, "Noise Timeline"), 1);
    ASSERT_NE(s.module->timeline, nullptr);
    EXPECT_EQ(s.module->timeline->breakpoints.CountItems(), 2);
    // The own set must still be the first keyframe after loading; a separate copy would cut
    // m.partials off from what is played.
    EXPECT_EQ(s.module->timeline->breakpoints.FirstItem(), &s.module->partials);
    EXPECT_EQ(PresetBytes(*s.module), preset);
}

// The fuzz corpus's Noise Editor queues, written by a script from the
// published layouts (fuzz/engine/graph/corpus/make_noise_seeds.py): read as
// written, and written back byte for byte.
TEST(NoiseEditorRecord, TheFuzzSeedsReadAsTheirLayoutSaysAndWriteTheSameBytes)
{
    // The number is the count of keyframes expected, with 0 standing for a queue whose module has
    // no timeline.
    for (auto [file, keyframes] : {std::pair<char const*, int>{"noise_editor.queu", 0},
                                   {"noise_editor_timeline.queu", 2}}) {
        std::vector<std::uint8_t> bytes = QueueSeed(file);
        ASSERT_FALSE(bytes.empty()) << file;
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        ProcessorQueue queue;
        ASSERT_EQ(queue.Unflatten(buffer), 0) << file;
        ASSERT_EQ(queue.CountProcessors(), 1);
        // The cast gives null if the queue built a different kind of module, and the next line
        // stops the test before it is used.
        auto* module = dynamic_cast<NoisePartials*>(queue.processors.ItemAt(0));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->timeline ? module->timeline->breakpoints.CountItems() : 0, keyframes);
        EXPECT_GT(module->partials.GetPartialCount(), 0) << file;
        PBuffer again;
        queue.Flatten(again);
        EXPECT_EQ(std::vector<std::uint8_t>(again.Data(), again.Data() + again.Position()), bytes)
            << file;
    }
}

struct NoisePartialsHostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(NoisePartialsHostileCase const& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the record by value, so each case damages its own copy and the intact bytes serve the next
// one. The offset plus four must lie within the record; nothing here checks it.
std::vector<std::uint8_t> NoisePartialsPatched(std::vector<std::uint8_t> bytes, size_t offset,
                                               std::uint32_t value)
{
    // memcpy because the offset need not be aligned for a 32-bit word, as with 30 and 34 below.
    // The word is written in the machine's own byte order.
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
    return bytes;
}

// Offsets in an 'NseP' record: tag, version, bend, fixed, fundamental,
// two reserved bytes, reserved 32-bit, reserved float, timeline flag, then
// the own set or the active keyframe and the timeline.
constexpr size_t kNoisePartialsVersionAt = 4;
// Four 32-bit fields come before it: tag, version, bend and fixed.
constexpr size_t kFundamentalAt = 16;
// 16 + 4 for the fundamental, + 2 reserved bytes, + 4 + 4 for the two reserved words = 30.
constexpr size_t kTimelineFlagAt = 30;
// The flag takes four bytes. Without a timeline the own set starts here; with one, the active
// keyframe does, and the timeline follows at 38.
constexpr size_t kNestedAt = 34;

// The damage is applied to records the module has just written itself, so each case differs from a
// valid record in a single word. The modules are needed only until their bytes are copied out.
std::vector<NoisePartialsHostileCase> NoisePartialsHostileRecords()
{
    NoisePartials plain;
    BuildRichNoisePartials(plain);
    const std::vector<std::uint8_t> flat = PresetBytes(plain);
    NoisePartials timed;
    BuildRichNoisePartials(timed);
    BuildTimeline(timed);
    const std::vector<std::uint8_t> withTimeline = PresetBytes(timed);
    float nan = std::nanf("");
    std::uint32_t nanBits = 0;
    // Copies the bit pattern of the NaN, since a numeric conversion to an integer would not keep
    // it.
    std::memcpy(&nanBits, &nan, sizeof(nanBits));
    // Each case aims at another stage of reading, from the tag to the last word of the record, so
    // that some fail only after much has been read. 0xBF800000 is the float -1.0.
    return {
        {"AnotherModulesTag", NoisePartialsPatched(flat, 0, 0x57617665)},
        {"VersionZero", NoisePartialsPatched(flat, kNoisePartialsVersionAt, 0)},
        {"VersionTwo", NoisePartialsPatched(flat, kNoisePartialsVersionAt, 2)},
        {"FundamentalNotANumber", NoisePartialsPatched(flat, kFundamentalAt, nanBits)},
        {"NegativeFundamental", NoisePartialsPatched(flat, kFundamentalAt, 0xBF800000)},
        {"DamagedOwnSet", NoisePartialsPatched(flat, kNestedAt, 0)},
        {"TimelineFlagWithoutTimeline", NoisePartialsPatched(flat, kTimelineFlagAt, 1)},
        {"DamagedTimeline", NoisePartialsPatched(withTimeline, kNestedAt + 4, 0)},
        {"DamagedParameter",
         NoisePartialsPatched(withTimeline, withTimeline.size() - 4, 0x7FFFFFFF)},
    };
}

class NoiseEditorRefuses : public testing::TestWithParam<NoisePartialsHostileCase>
{
};

TEST_P(NoiseEditorRefuses, AHostileRecordAndLeavesTheModuleAsItWas)
{
    // Each record is tried on a module without and with a timeline, because a refused load must
    // not drop an existing timeline or leave a new one behind.
    for (bool withTimeline : {false, true}) {
        NoisePartials module;
        BuildRichNoisePartials(module);
        if (withTimeline)
            BuildTimeline(module);
        test_support::ExpectRefusedAndUnchanged(module, GetParam().bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, NoiseEditorRefuses,
                         testing::ValuesIn(NoisePartialsHostileRecords()),
                         CaseName<NoisePartialsHostileCase>);

TEST(NoiseEditorRecord, EveryTruncationIsRefusedAndChangesNothing)
{
    NoisePartials timed;
    BuildRichNoisePartials(timed);
    BuildTimeline(timed);
    const std::vector<std::uint8_t> whole = PresetBytes(timed);
    NoisePartials module;
    BuildRichNoisePartials(module);
    // The target differs from the source of the cuts: it has no timeline. Anything taken over from
    // a refused record would therefore show in its bytes.
    const std::vector<std::uint8_t> before = PresetBytes(module);
    // A 'Part' record that ends early reads as its older forms do (its own
    // reader's rule), so the cuts stop at the first nested record.
    for (size_t length = 0; length < kNestedAt + 8; length++) {
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<long>(length));
        // Starts at -1, so that the 0 expected below must have been written by the loader.
        int position = -1;
        ASSERT_EQ(LoadPreset(module, cut, &position), -1) << length;
        ASSERT_EQ(position, 0) << length;
    }
    // Every seventh length is enough here and keeps the test short. As 7 and 4 share no factor,
    // the cuts still fall on every byte position within a 32-bit word.
    for (size_t length = kNestedAt + 8; length < whole.size(); length += 7) {
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<long>(length));
        ASSERT_EQ(LoadPreset(module, cut), -1) << length;
    }
    // One module has gone through all the cuts, so a trace left by any of them would show here.
    EXPECT_EQ(PresetBytes(module), before);
}

// --- Reset, generation and mutation -------------------------------------------------------

TEST(NoiseEditorContent, ResetEmptiesTheBandsAndKeepsThePitchSettings)
{
    NoisePartials module;
    BuildRichNoisePartials(module);
    BuildTimeline(module);
    module.Reset();
    EXPECT_EQ(module.timeline, nullptr);
    EXPECT_EQ(module.partials.noise_segments.CountItems(), 0);
    EXPECT_EQ(module.partials.GetPartialCount(), 0);
    EXPECT_EQ(module.pitch_bend_enabled, 1);
    EXPECT_EQ(module.fixed_fundamental, 1234.5f);
    // Taken after the reset, so it shows that Generate, which returns false, also leaves the
    // emptied module alone.
    const std::vector<std::uint8_t> before = PresetBytes(module);
    EXPECT_FALSE(module.Generate());
    EXPECT_EQ(PresetBytes(module), before);
}

TEST(NoiseEditorRandom, MutationKeepsBandsWideAndLoudEnoughAndIsReproducible)
{
    for (std::uint64_t seed = 0; seed < 32; seed++) {
        // Each seed is run twice from scratch, and the two records are compared byte for byte at
        // the end.
        std::vector<std::uint8_t> results[2];
        for (auto& result : results) {
            // Seeded before the module is built, so both passes draw the same random numbers even
            // if building the bands uses some.
            SeededGenerator g(seed);
            NoisePartials module;
            // Narrow, quiet bands, where the limits matter.
            AddBand(module.partials, 0.02f, 0.12f, 5, 0.011f);
            // Only 0.15 harmonics wide, just above the minimum of 0.1. The band before it is
            // exactly 0.1 wide, and its level of 0.011 lies just above the floor of 0.01.
            AddBand(module.partials, 5.0f, 5.15f, 5, 0.02f);
            module.PartialsChanged(true);
            TList<ProcessorParameterMutateOption*> options;
            module.GetMutateOptions(options);
            ASSERT_EQ(options.CountItems(), 2);
            // The full amount is used, so that changes are large enough to run into the limits.
            module.Mutate(options, 1.0f);
            for (int n = 0; n < module.partials.noise_segments.CountItems(); n++) {
                // The small allowances here and below cover float rounding, as a band clamped to
                // exactly 0.1 may come out slightly narrower when its edges are subtracted.
                EXPECT_GE(module.partials.GetNoiseSegmentMaxFrequency(n) -
                              module.partials.GetNoiseSegmentMinFrequency(n),
                          0.1f - 1e-5f);
                EXPECT_GE(module.partials.GetNoiseSegmentMinFrequency(n), 0.01f - 1e-6f);
                EXPECT_GE(module.partials.GetNoiseSegmentMaxAmplitude(n), 0.01f - 1e-6f);
            }
            EXPECT_GT(module.partials.GetPartialCount(), 0); // rebuilt
            result = PresetBytes(module);
            // The list holds plain pointers and does not delete what they point to, so the options
            // are freed here, once Mutate no longer needs them.
            for (int i = 0; i < options.CountItems(); i++)
                delete options.ItemAt(i);
        }
        EXPECT_EQ(results[0], results[1]) << seed;
    }
}

TEST(NoiseEditorRandom, ADisabledOptionIsSkipped)
{
    NoisePartials module;
    BuildRichNoisePartials(module);
    const std::vector<std::uint8_t> before = PresetBytes(module);
    TList<ProcessorParameterMutateOption*> options;
    module.GetMutateOptions(options);
    for (int i = 0; i < options.CountItems(); i++)
        if (ProcessorParameterMutateOption* option = options.ItemAt(i))
            option->enabled = 0;
    // With every option off, even the full amount must leave the record byte for byte as it was.
    module.Mutate(options, 1.0f);
    EXPECT_EQ(PresetBytes(module), before);
    for (int i = 0; i < options.CountItems(); i++)
        delete options.ItemAt(i);
}

// --- Rendering without allocation ---------------------------------------------------------------

TEST(NoiseEditorRendering, AllocatesNothingAfterWarmUp)
{
    for (bool withTimeline : {false, true}) {
        EditorSound s;
        AddBand(s.module->partials, 2.0f, 12.0f, 1000);
        s.module->pitch_bend_enabled = 1;
        if (withTimeline)
            BuildTimeline(*s.module);
        // Needed on both passes: without a timeline nothing else announces the band and the switch
        // set above.
        s.module->PartialsChanged(true);
        // The warm-up plays one note through its start and its release, so that memory obtained on
        // first use is in place before counting starts.
        s.NoteOn(40);
        s.Render(1024);
        s.NoteOff(40);
        s.Render(1024);

        test_support::AllocationScope scope;
        // Each round starts eight notes together, one semitone higher than the round before: 40 to
        // 47, then 41 to 48, then 42 to 49.
        for (int round = 0; round < 3; round++) {
            for (int note = 40; note < 48; note++)
                s.NoteOn(note + round);
            s.Render(1024);
            // Moves the timeline to 30, 60 and 90 while the notes sound, so the morph between the
            // keyframes is recomputed inside the counted span.
            if (withTimeline)
                s.module->timeline_parameter->SetValue(30.0f * static_cast<float>(round + 1));
            // Above the wheel's centre of 8192, so with pitch bend enabled the sounding voices
            // have to change their pitch as well.
            s.Bend(12000);
            s.Render(1024);
            for (int note = 40; note < 48; note++)
                s.NoteOff(note + round);
            s.Render(512);
        }
        EXPECT_EQ(scope.Count(), 0u) << withTimeline;
        // Voices without partials would allocate nothing either, so this makes sure there was work
        // to do.
        EXPECT_GT(s.module->CountAllPartials(), 0);
    }
}

} // namespace
