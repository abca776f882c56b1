// The Partial Editor source: the partials it holds, played at the note's
// pitch (measured in the rendered audio), the morph along its timeline,
// muting, reset, its 'SrcP' record (checked against records built here byte
// by byte), mutation, the editing helpers, and rendering without
// allocation.

#include "engine/modules/sources/SourcePartials.h"
#include "engine/parameters/MIDIControllers.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/engine/modules/SourceSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::Fill;
using test_support::NoteHz;
using test_support::PartialEditorSound;
using test_support::Spectrum;
using PartialValues = std::vector<std::pair<float, float>>;

using test_support::CaseName;

// The part of the second frequency in the level of both. Being a ratio, it does not depend on the
// overall gain: levels of 0.75 and 0.25 give 0.25 at whatever volume they were measured.
double Share(Spectrum const& spectrum, double first, double second)
{
    const double a = spectrum.Level(first);
    const double b = spectrum.Level(second);
    return b / (a + b);
}

// --- Playing ---------------------------------------------------------------------------

struct SourcePartialsPlayCase {
    std::string name;
    PartialValues partials; // the own set: harmonic number, amplitude
    PartialValues preview;  // played instead when not empty
    int note;
    int octave;
    int bendWord; // -1: no bend
    // Where harmonic 1 must sound once note, octave setting and bend are applied; the other
    // expected frequencies are multiples of it.
    double baseHz;
    std::vector<double> absent; // harmonics that must not sound
};

// Failures name the case instead of dumping its bytes.
void PrintTo(SourcePartialsPlayCase const& c, std::ostream* os)
{
    *os << c.name;
}

class PartialEditorPlays : public testing::TestWithParam<SourcePartialsPlayCase>
{
};

// Fills the own set, starts the note, and measures where the partials sound and how strong they
// are against the first one. When the case has a preview set, that set supplies the expected
// values instead.
TEST_P(PartialEditorPlays, ThePartialsItHoldsAtTheNotesPitch)
{
    SourcePartialsPlayCase const& c = GetParam();
    PartialEditorSound s;
    Fill(s.module->partials, c.partials);
    s.module->octave_adjustment.SetInt32(c.octave);
    // Edits made directly on the set have to be announced to the module before the note plays
    // them.
    s.module->PartialsChanged(true);
    // Declared outside the condition, so the set handed over by pointer lives until the
    // measurement below is done.
    Partials preview;
    if (!c.preview.empty()) {
        Fill(preview, c.preview);
        s.module->SetPreviewPartials(&preview);
    }
    s.NoteOn(c.note);
    if (c.bendWord >= 0) {
        // One block is rendered first, so the wheel moves while the note is already sounding.
        s.Render(PartialEditorSound::kBlock);
        s.Bend(c.bendWord);
    }
    const Spectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());

    PartialValues const& played = c.preview.empty() ? c.partials : c.preview;
    // Levels are compared with that of the first played partial, which cancels the gain of the
    // whole chain. It must be above 0, as everything below divides by it.
    const double reference = spectrum.Level(played.front().first * c.baseHz);
    ASSERT_GT(reference, 0.0);
    for (auto const& [harmonic, amplitude] : played) {
        const double hz = harmonic * c.baseHz;
        EXPECT_NEAR(spectrum.Frequency(hz), hz, spectrum.BinHz() / 4) << "harmonic " << harmonic;
        EXPECT_NEAR(spectrum.Level(hz) / reference, amplitude / played.front().second, 0.02)
            << "harmonic " << harmonic;
    }
    // Absent harmonics must lie at least 60 dB below the first partial, the ratio 1e-3.
    for (double harmonic : c.absent)
        EXPECT_LT(spectrum.Level(harmonic * c.baseHz) / reference, 1e-3) << "harmonic " << harmonic;
}

// Harmonic 4 is left out on purpose, so that the cases can check a gap between sounding partials.
const PartialValues kFour = {{1.0f, 1.0f}, {2.0f, 0.5f}, {3.0f, 0.25f}, {5.0f, 0.125f}};

// Note 57 is 220 Hz, so one octave up puts harmonic 1 at 440 Hz, and note 69 four octaves down
// lands at 440 / 16 = 27.5 Hz. A wheel word of 16383 is the top of the 14-bit range and moves note
// 60 to the pitch of 62. The preview case lists harmonics 1 and 5 as absent because the timeline
// holds them and the preview does not.
const SourcePartialsPlayCase kSourcePartialsPlays[] = {
    {"HarmonicsOfTheNote", kFour, {}, 57, 0, -1, 220.0, {4.0, 6.0}},
    {"OneOctaveUp", kFour, {}, 57, 1, -1, 440.0, {4.0}},
    {"TwoOctavesUpOnA4", {{1.0f, 1.0f}, {2.0f, 0.5f}}, {}, 69, 2, -1, 1760.0, {3.0}},
    {"FourOctavesDownOnA4", kFour, {}, 69, -4, -1, 27.5, {4.0}},
    {"InharmonicPartials",
     {{1.0f, 1.0f}, {2.5f, 0.6f}, {4.25f, 0.3f}},
     {},
     60,
     0,
     -1,
     NoteHz(60),
     {2.0, 3.0}},
    {"WheelFullUpBendsTwoSemitones", kFour, {}, 60, 0, 16383, NoteHz(62), {4.0}},
    {"PreviewSetInsteadOfTheTimeline",
     kFour,
     {{2.0f, 1.0f}, {3.0f, 0.5f}},
     57,
     0,
     -1,
     220.0,
     {1.0, 5.0}},
};

INSTANTIATE_TEST_SUITE_P(Partials, PartialEditorPlays, testing::ValuesIn(kSourcePartialsPlays),
                         CaseName<SourcePartialsPlayCase>);

// A new module must give exact zeros, not just a low level. The second half dirties the module,
// resets it and plays again; a leftover octave of 2 would put the note at 880 Hz instead of 220.
TEST(PartialEditorContent, ANewModuleIsSilentAndResetPlaysOneSine)
{
    PartialEditorSound s;
    s.NoteOn(69);
    const std::vector<float> silent = s.Render(4096);
    for (float sample : silent)
        ASSERT_EQ(sample, 0.0f);

    // Whatever it held before: a keyframe, an octave, partials in Hz.
    s.module->timeline.AddNewPartials(1.0f, true);
    s.module->octave_adjustment.SetInt32(2);
    s.module->partials.harmonic_mode = 0;
    s.module->timeline_parameter.SetValue(40.0f);
    s.module->Reset();
    EXPECT_EQ(s.module->timeline.breakpoints.CountItems(), 1);
    // Keyframe 0 of the timeline is the module's own embedded set, not a copy. Reset has to bring
    // the list back to this one entry.
    EXPECT_EQ(s.module->timeline.breakpoints.FirstItem(), &s.module->partials);
    EXPECT_EQ(s.module->timeline_parameter.Value(), 40.0f) << "the parameter keeps its value";

    s.NoteOn(57);
    const Spectrum spectrum = s.Measure();
    EXPECT_NEAR(spectrum.Frequency(220.0), 220.0, spectrum.BinHz() / 4);
    EXPECT_LT(spectrum.Level(440.0) / spectrum.Level(220.0), 1e-3);
}

TEST(PartialEditorContent, AMutedModuleRendersItsPartialsSilent)
{
    PartialEditorSound s;
    Fill(s.module->partials, kFour);
    s.module->PartialsChanged(true);
    s.module->muted = 1;
    s.NoteOn(60);
    for (float sample : s.Render(4096))
        ASSERT_EQ(sample, 0.0f);

    // Muting shows in the voice's set as next amplitudes of 0, while the partials and their
    // frequencies remain. The count therefore stays at 4 although nothing is heard.
    Partials const& voice = *s.module->SourcePartialInstanceAt(0)->partials;
    ASSERT_EQ(voice.GetPartialCount(), 4);
    EXPECT_EQ(s.module->CountAllPartials(), 4);
    for (int i = 0; i < voice.GetPartialCount(); i++) {
        EXPECT_EQ(voice.GetNextAmplitude(i), 0.0f) << i;
        EXPECT_EQ(voice.GetNextFrequency(i), kFour[static_cast<size_t>(i)].first) << i;
    }
}

// --- The timeline --------------------------------------------------------------------------

// Keyframe 0 plays harmonic 1, keyframe 1 (at the end) harmonic 2: at
// position p the voice plays them at 1 - p and p.
void BuildTwoKeyframes(SourcePartials& module)
{
    // Both keyframes list harmonics 1 and 2, one of them at amplitude 0, so every partial has a
    // partner at the same frequency and the morph changes amplitudes alone.
    Fill(module.partials, {{1.0f, 1.0f}, {2.0f, 0.0f}});
    Partials* last = module.timeline.AddNewPartials(1.0f, true);
    Fill(*last, {{1.0f, 0.0f}, {2.0f, 1.0f}});
    module.PartialsChanged(true);
}

class PartialEditorMorph : public testing::TestWithParam<float>
{
};

// At position p the levels are 1 - p and p, which add up to 1, so the share of harmonic 2 is p
// itself. At 25 the voice plays 0.75 and 0.25, a share of 0.25.
TEST_P(PartialEditorMorph, EveryVoicePlaysTheMorphAtThePosition)
{
    PartialEditorSound s;
    BuildTwoKeyframes(*s.module);
    s.module->timeline_parameter.SetValue(GetParam());
    s.NoteOn(57);
    const Spectrum spectrum = s.Measure();
    EXPECT_NEAR(Share(spectrum, 220.0, 440.0), GetParam() / 100.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Positions, PartialEditorMorph,
                         testing::Values(0.0f, 25.0f, 50.0f, 100.0f));

// The expected positions are asked of the parameter itself, once per note. The test therefore does
// not fix the mapping from note to position; it shows that two voices sounding together take
// different positions from the same parameter.
TEST(PartialEditorTimeline, EachVoiceFollowsItsOwnNotesControllerValue)
{
    PartialEditorSound s;
    BuildTwoKeyframes(*s.module);
    s.module->timeline_parameter.AddMIDIController(kControllerNoteNumber, 0);
    s.NoteOn(48);
    s.NoteOn(96);
    const double low = s.module->timeline_parameter.GetValue(48) / 100.0;
    const double high = s.module->timeline_parameter.GetValue(96) / 100.0;
    // If the two positions were close, a module that used one of them for both voices could pass
    // within the tolerance of 0.01.
    ASSERT_GT(high - low, 0.2) << "the notes must sit far apart on the timeline";

    const Spectrum spectrum = s.Measure();
    // Harmonics 1 and 2 of the two notes lie near 131, 262, 2093 and 4186 Hz, far enough apart to
    // be measured in one spectrum.
    EXPECT_NEAR(Share(spectrum, NoteHz(48), 2.0 * NoteHz(48)), low, 0.01);
    EXPECT_NEAR(Share(spectrum, NoteHz(96), 2.0 * NoteHz(96)), high, 0.01);
}

// --- The 'SrcP' record -----------------------------------------------------------------------

// Little-endian fields appended one by one: records built here from their
// layouts, not by the code under test.
class SrcPRecord
{
public:
    // The argument's type sets the width of the field, so literals need an explicit type:
    // std::int8_t{0} adds one byte, a plain 0 four. The bytes are copied in host order, which is
    // little-endian on a little-endian machine.
    template <typename T> SrcPRecord& Add(T value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        fData.insert(fData.end(), raw, raw + sizeof(T));
        return *this;
    }
    // Appends the bytes of another record. As a non-template it is preferred over the template
    // above, which would otherwise copy the raw vector object inside the record instead of its
    // contents.
    SrcPRecord& Add(SrcPRecord const& other)
    {
        fData.insert(fData.end(), other.fData.begin(), other.fData.end());
        return *this;
    }
    SrcPRecord& Text(char const* text)
    {
        // The terminating zero is part of the field, hence the + 1.
        fData.insert(fData.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
    std::vector<std::uint8_t> const& Data() const { return fData; }

private:
    std::vector<std::uint8_t> fData;
};

// The tags hold their first character in the highest byte, so in a little-endian record the four
// characters stand in reverse order.
constexpr std::uint32_t kSrcP = 0x53726350;
constexpr std::uint32_t kPart = 0x50617274;
constexpr std::uint32_t kPBrk = 0x5042726B;
using test_support::kMPar;

// A 'Part' record (version 2) of a harmonic set listing its partials.
SrcPRecord PartRecord(float position, PartialValues const& partials, float phase)
{
    // The fixed part takes 80 bytes, the two counts at its end included, and each partial adds 12
    // for frequency, amplitude and phase. A set of two partials is 104 bytes long.
    SrcPRecord b;
    b.Add(kPart).Add(std::int32_t{2}).Add(std::int32_t{0}).Add(1.0f);
    b.Add(std::uint64_t{0x0123456789ABCDEFull}).Add(std::uint64_t{0x0FEDCBA987654321ull});
    b.Add(std::int32_t{1}).Add(100.0f).Add(position).Add(std::int32_t{1}).Add(std::int32_t{0});
    b.Add(std::int32_t{0}).Add(std::int32_t{0}).Add(0.0f).Add(0.0f).Add(0.0f);
    // With no noise segments the partial count follows directly; any other number here would need
    // segment data in between.
    b.Add(std::int32_t{0}); // noise segments
    b.Add(static_cast<std::int32_t>(partials.size()));
    for (auto const& [frequency, amplitude] : partials)
        b.Add(frequency).Add(amplitude).Add(phase);
    return b;
}

SrcPRecord TimelineParameterRecord(float value)
{
    SrcPRecord b;
    // The name is stored with its terminating zero, followed by the value. The closing 0 is the
    // controller count, so no controller entries follow and the record ends there.
    b.Add(kMPar).Add(std::uint32_t{3}).Text("Source Partials Timeline").Add(value);
    return b.Add(std::uint32_t{0});
}

// Version 2: harmonics 1 and 3 at keyframe 0, harmonic 2 at the end; the
// parameter at 25 %.
struct Version2Layout {
    // These offsets follow the fields of Version2Record below and have to change along with them.
    // The header is 4 bytes of tag, 4 of version, three single bytes (the octave is the middle
    // one, at 9), then two 32-bit fields at 11 and 15, which puts the timeline at 19. Its keyframe
    // count comes after five 4-byte fields, at 39, and the first keyframe at 43.
    static constexpr int kVersion = 4;
    static constexpr int kOctave = 9;
    static constexpr int kActive = 15;
    static constexpr int kTimeline = 19;
    static constexpr int kKeyframeCount = kTimeline + 20;
    static constexpr int kFirstKeyframe = kTimeline + 24;
};

SrcPRecord Version2Record(std::int8_t octave, std::int32_t active, std::int32_t keyframes = 2)
{
    SrcPRecord b;
    b.Add(kSrcP).Add(std::uint32_t{2}).Add(std::int8_t{0}).Add(octave).Add(std::uint8_t{0});
    b.Add(std::uint32_t{1}).Add(active);
    b.Add(kPBrk).Add(std::int32_t{1}).Add(std::int32_t{1}).Add(0.05f).Add(std::int32_t{0});
    // The count is written as given, but at most two keyframes are appended. With 0 the record is
    // complete in form and merely holds an empty timeline.
    b.Add(keyframes);
    if (keyframes >= 1)
        b.Add(PartRecord(0.0f, {{1.0f, 1.0f}, {3.0f, 0.5f}}, 0.25f));
    if (keyframes >= 2)
        b.Add(PartRecord(1.0f, {{2.0f, 0.8f}}, 0.0f));
    return b.Add(TimelineParameterRecord(25.0f));
}

// Takes the bytes up to the write position, so unused room in the buffer does not enter the
// comparisons.
std::vector<std::uint8_t> PresetOf(SourcePartials const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// The bytes come by value because the buffer wants a pointer to data it may write to; the copy
// lives as long as the buffer does. The position, when asked for, shows how far the module read,
// and is reported after a refusal too.
int Load(SourcePartials& module, std::vector<std::uint8_t> bytes, int* position = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = module.UnflattenPreset(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

// A module with content in every field of the record and a controller on
// the timeline parameter.
void BuildRichSourcePartials(SourcePartials& module)
{
    Fill(module.partials, kFour);
    Partials* middle = module.timeline.AddNewPartials(0.5f, true);
    Fill(*middle, {{1.0f, 0.2f}, {4.0f, 0.8f}});
    middle->SetPhaseInternal(1, 0.5f);
    module.timeline.interpolation_type = 0;
    module.timeline.max_partial_distance = 0.1f;
    module.PartialsChanged(true);
    module.octave_adjustment.SetInt32(-3);
    module.editing_unit = SourcePartials::kEditInHz;
    // Keyframe 1 exists because of the set added above. Together with the other settings it
    // differs from what Version2Record(2, 1) and the defaults hold, the active index of that
    // record aside.
    module.active_keyframe = 1;
    module.timeline_parameter.SetValue(37.5f);
    module.timeline_parameter.AddMIDIController(1, 0);
}

// Loads a record laid out by hand over a module full of other content and expects the same bytes
// back. Reader and writer are thus checked against the layout and not merely against each other.
TEST(PartialEditorRecord, ARecordBuiltByHandIsWrittenBackByteForByte)
{
    SourcePartials module;
    BuildRichSourcePartials(module); // replaced whole by the record
    const std::vector<std::uint8_t> record = Version2Record(2, 1).Data();
    ASSERT_EQ(Load(module, record), 0);
    EXPECT_EQ(PresetOf(module), record);
    EXPECT_EQ(module.timeline.breakpoints.CountItems(), 2);
    // Loading must refill the embedded set instead of putting a new object in its place, or edits
    // to module.partials would no longer reach the timeline.
    EXPECT_EQ(module.timeline.breakpoints.FirstItem(), &module.partials);
    EXPECT_EQ(module.octave_adjustment.Value(), 2);
    EXPECT_EQ(module.timeline_parameter.Value(), 25.0f);
    // The module had a controller on this parameter and the record lists none, so the old
    // assignment has to go.
    EXPECT_EQ(module.timeline_parameter.CountMIDIControllers(), 0);
}

// Takes the same content through two forms, the preset and the full module record. In both,
// reading and writing again must give identical bytes, and the preset reader must stop exactly at
// the end.
TEST(PartialEditorRecord, ModulePresetAndSoundRecordRoundTripByteForByte)
{
    SourcePartials source;
    BuildRichSourcePartials(source);
    const std::vector<std::uint8_t> preset = PresetOf(source);
    SourcePartials copy;
    int position = 0;
    ASSERT_EQ(Load(copy, preset, &position), 0);
    EXPECT_EQ(position, static_cast<int>(preset.size()));
    EXPECT_EQ(PresetOf(copy), preset);

    PBuffer sound;
    source.Flatten(sound);
    // Flatten leaves the position behind the last byte written, so the buffer is rewound before
    // reading.
    sound.SetPosition(0);
    SourcePartials fromSound;
    ASSERT_EQ(fromSound.Unflatten(sound), 0);
    PBuffer again;
    fromSound.Flatten(again);
    // After Unflatten the position of the first buffer is the number of bytes read. Equality with
    // the second buffer's position shows that the reader consumed as much as the writer produces.
    ASSERT_EQ(again.Position(), sound.Position());
    EXPECT_EQ(std::memcmp(again.Data(), sound.Data(), static_cast<size_t>(sound.Position())), 0);
}

TEST(PartialEditorRecord, AVersion1RecordLoadsTheOwnSetAndPlaysItsOctave)
{
    PartialEditorSound s;
    BuildRichSourcePartials(*s.module);
    SrcPRecord record;
    // Version 1 has an 11-byte header and one set: no active index, no keyframe list and no
    // parameter. What the module held in those places must fall back, so the two keyframes shrink
    // to one and the active index returns to 0.
    record.Add(kSrcP).Add(std::uint32_t{1}).Add(std::int8_t{1}).Add(std::int8_t{3});
    record.Add(std::uint8_t{0}).Add(PartRecord(0.0f, {{1.0f, 1.0f}, {3.0f, 0.5f}}, 0.0f));
    ASSERT_EQ(Load(*s.module, record.Data()), 0);
    EXPECT_EQ(s.module->timeline.breakpoints.CountItems(), 1);
    EXPECT_EQ(s.module->active_keyframe, 0);

    // Three octaves are a factor of 8, so 110 Hz becomes 880. Harmonic 3 is then 2640 Hz at half
    // the level, and harmonic 2, which the record lacks, would be at 1760.
    s.NoteOn(45); // 110 Hz, three octaves up
    const Spectrum spectrum = s.Measure();
    EXPECT_NEAR(spectrum.Frequency(880.0), 880.0, spectrum.BinHz() / 4);
    EXPECT_NEAR(spectrum.Level(2640.0) / spectrum.Level(880.0), 0.5, 0.02);
    EXPECT_LT(spectrum.Level(1760.0) / spectrum.Level(880.0), 1e-3);
}

TEST(PartialEditorRecord, SettingsOutsideTheirRangesReadAsDefaults)
{
    SourcePartials module;
    // Octave 9 and active keyframe 7, with two keyframes in the record. Such values do not make
    // the load fail; the fields concerned take their defaults and the rest is read normally.
    std::vector<std::uint8_t> record = Version2Record(9, 7).Data();
    record[Version2Layout::kOctave - 1] = 5; // an editing unit that is neither
    ASSERT_EQ(Load(module, record), 0);
    EXPECT_EQ(module.octave_adjustment.Value(), 0);
    EXPECT_EQ(module.active_keyframe, 0);
    EXPECT_EQ(module.editing_unit, SourcePartials::kEditInHarmonics);
    // The active index must point at an existing keyframe after any successful load, otherwise the
    // editing helpers would have nothing to work on.
    EXPECT_NE(module.GetActivePartials(), nullptr);
}

struct SourcePartialsHostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(SourcePartialsHostileCase const& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::uint8_t> SourcePartialsPatched(std::vector<std::uint8_t> bytes, int offset,
                                                std::uint32_t value)
{
    // Four bytes are overwritten, so the offset may be at most the size less 4. memcpy is used
    // because the fields are not aligned: the keyframe count sits at 39. The caller's vector stays
    // as it was, since the argument is a copy.
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
    return bytes;
}

std::vector<SourcePartialsHostileCase> SourcePartialsHostileRecords()
{
    const std::vector<std::uint8_t> valid = Version2Record(1, 1).Data();
    // The parameter record comes last, so its start is found from the end, by taking off the
    // length of an identical one.
    const int parameterAt =
        static_cast<int>(valid.size() - TimelineParameterRecord(25.0f).Data().size());
    SrcPRecord noKeyframes;
    noKeyframes.Add(Version2Record(1, 0, 0));
    // Each entry but NoKeyframes is the same valid record with one 32-bit field replaced, so a
    // refusal can be traced to that field. 0xFFFFFFFF reads as -1 in the signed keyframe count,
    // and the last four bytes of the record are the parameter's controller count.
    return {
        {"AnotherModulesTag", SourcePartialsPatched(valid, 0, 0x57617665)},
        {"VersionZero", SourcePartialsPatched(valid, Version2Layout::kVersion, 0)},
        {"VersionThree", SourcePartialsPatched(valid, Version2Layout::kVersion, 3)},
        {"KeyframeCountBeyondTheBytes",
         SourcePartialsPatched(valid, Version2Layout::kKeyframeCount, 0x7FFFFFFF)},
        {"NegativeKeyframeCount",
         SourcePartialsPatched(valid, Version2Layout::kKeyframeCount, 0xFFFFFFFF)},
        {"NoKeyframes", noKeyframes.Data()},
        {"DamagedKeyframe", SourcePartialsPatched(valid, Version2Layout::kFirstKeyframe, 0)},
        {"DamagedParameter", SourcePartialsPatched(valid, parameterAt, kPart)},
        {"ParameterCountBeyondTheBytes",
         SourcePartialsPatched(valid, static_cast<int>(valid.size()) - 4, 0x10000000)},
    };
}

class PartialEditorRefuses : public testing::TestWithParam<SourcePartialsHostileCase>
{
};

// A refused record changes nothing: not the content, not the parameter,
// not the buffer position (the record sits behind four other bytes).
TEST_P(PartialEditorRefuses, AHostileRecordAndLeavesTheModuleAsItWas)
{
    SourcePartials module;
    BuildRichSourcePartials(module);
    test_support::ExpectRefusedAndUnchanged(module, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Records, PartialEditorRefuses,
                         testing::ValuesIn(SourcePartialsHostileRecords()),
                         CaseName<SourcePartialsHostileCase>);

TEST(PartialEditorRecord, EveryTruncationIsRefusedAndChangesNothing)
{
    SrcPRecord version1;
    version1.Add(kSrcP).Add(std::uint32_t{1}).Add(std::int8_t{1}).Add(std::int8_t{0});
    version1.Add(std::uint8_t{0}).Add(PartRecord(0.0f, {{1.0f, 1.0f}}, 0.0f));
    // A 'Part' record that ends early reads as its older forms do (its own
    // reader's rule), so a version 1 record, which ends with one, is cut only
    // up to the end of that record's tag and version.
    const std::pair<std::vector<std::uint8_t>, size_t> records[] = {
        {Version2Record(1, 1).Data(), Version2Record(1, 1).Data().size()},
        {version1.Data(), 11 + 7}};
    for (auto const& [whole, cuts] : records) {
        SourcePartials module;
        BuildRichSourcePartials(module);
        const std::vector<std::uint8_t> before = PresetOf(module);
        for (size_t length = 0; length < cuts; length++) {
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
            // Starts at -1, so a 0 afterwards was really reported by Load and is not a leftover.
            int position = -1;
            ASSERT_EQ(Load(module, cut, &position), -1) << length << " of " << whole.size();
            ASSERT_EQ(position, 0) << length;
        }
        // One comparison after all the cuts is enough, because a change made by any of them would
        // still be there.
        EXPECT_EQ(PresetOf(module), before);
    }
}

// --- Generation and mutation -------------------------------------------------------------------

TEST(PartialEditorRandom, GenerateDrawsNothing)
{
    // Generate must report false and leave the preset bytes alone; the rich content makes a change
    // to any stored field visible.
    SourcePartials module;
    BuildRichSourcePartials(module);
    const std::vector<std::uint8_t> before = PresetOf(module);
    EXPECT_FALSE(module.Generate());
    EXPECT_EQ(PresetOf(module), before);
}

// Twelve partials on each of two keyframes, so that the spread narrows
// beyond the ninth.
void BuildForMutation(SourcePartials& module)
{
    PartialValues many;
    for (int k = 1; k <= 12; k++)
        many.push_back({static_cast<float>(k), 1.0f / static_cast<float>(k)});
    Fill(module.partials, many);
    // The second keyframe gets the same amplitudes as the first, so one formula gives the expected
    // range for both.
    Fill(*module.timeline.AddNewPartials(1.0f, true), many);
    module.PartialsChanged(true);
}

void MutateSeeded(SourcePartials& module, TList<ProcessorParameterMutateOption*>& options,
                  float amount)
{
    // Mutate draws from the global generator. Setting its state right before the call makes the
    // draw repeatable, whatever tests ran before.
    rnd_context seed{0x1234567887654321ull, 0x0F1E2D3C4B5A6978ull};
    rnd_setseed_global(&seed);
    module.Mutate(options, amount);
}

// Name, number and enabled replace the fields of the option the module offers. The last field says
// whether the module may differ afterwards.
struct SourcePartialsMutateCase {
    std::string name;
    char const* optionName;
    std::int32_t number;
    std::int32_t enabled;
    float amount;
    bool changes;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(SourcePartialsMutateCase const& c, std::ostream* os)
{
    *os << c.name;
}

class PartialEditorMutates : public testing::TestWithParam<SourcePartialsMutateCase>
{
};

// Takes the single option the module offers, alters it as the case says and mutates with a fixed
// seed. Either the preset stays identical, or the amplitudes move within the allowed spread.
TEST_P(PartialEditorMutates, TheAmplitudesOfEveryKeyframeWithinTheAmount)
{
    SourcePartialsMutateCase const& c = GetParam();
    SourcePartials module;
    BuildForMutation(module);
    TObjectList<ProcessorParameterMutateOption*> options;
    module.GetMutateOptions(options);
    ASSERT_EQ(options.CountItems(), 1);
    ProcessorParameterMutateOption* option = options.ItemAt(0);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->name, PString("Partial Amplitudes"));
    option->name = c.optionName;
    option->number = c.number;
    option->enabled = c.enabled;

    const std::vector<std::uint8_t> before = PresetOf(module);
    MutateSeeded(module, options, c.amount);
    if (!c.changes) {
        EXPECT_EQ(PresetOf(module), before);
        return;
    }
    // Amounts above 1 count as 1, so 7.0 allows no more than the full spread. Negative and NaN
    // amounts belong to cases without changes, which have returned by now.
    const float amount = std::min(c.amount, 1.0f);
    bool moved = false;
    for (Partials* keyframe : module.timeline.breakpoints) {
        ASSERT_NE(keyframe, nullptr);
        for (int i = 0; i < keyframe->GetPartialCount(); i++) {
            const double a = 1.0 / (i + 1);
            // An amplitude may move by half of itself times the amount, and from index 9 on by
            // less. At index 11 with amount 0.6 that is 0.5 * (1 / 12) * 0.6 * (8 / 11), about
            // 0.018. At index 0 the floating-point division gives infinity, which min brings down
            // to 1.
            const double spread = 0.5 * a * amount * std::min(1.0, 8.0 / i);
            EXPECT_NEAR(keyframe->GetAmplitude(i), a, spread * 1.0001 + 1e-7) << i;
            // The largest step takes away half the amplitude, so no partial crosses zero. A
            // negative amplitude would show here as a phase of half a cycle.
            EXPECT_EQ(keyframe->GetPhaseInternal(i), 0.0f) << "no amplitude turns negative";
            // One moved partial on either keyframe is enough, since a single draw may happen to
            // land close to no change.
            moved |= std::fabs(keyframe->GetAmplitude(i) - a) > 1e-6;
        }
    }
    EXPECT_TRUE(moved);

    // The same seed gives the same result.
    SourcePartials twin;
    // A second module with the same content, options and seed must end up with the same bytes, so
    // the result depends on nothing else.
    BuildForMutation(twin);
    MutateSeeded(twin, options, c.amount);
    EXPECT_EQ(PresetOf(twin), PresetOf(module));
}

// A bar at the end of the name makes an option count even when it is not enabled; without the bar
// a disabled one is skipped. The small amount of 0.01 still allows 0.005 on the first partial,
// well above the 1e-6 that counts as moved.
const SourcePartialsMutateCase kSourcePartialsMutations[] = {
    {"Enabled", "Partial Amplitudes", 1, 1, 0.6f, true},
    {"SmallAmount", "Partial Amplitudes", 1, 1, 0.01f, true},
    {"DisabledIsSkipped", "Partial Amplitudes", 1, 0, 1.0f, false},
    {"DisabledWithABarTakesEffect", "Partial Amplitudes|", 1, 0, 1.0f, true},
    {"UnknownNumberIsSkipped", "Partial Amplitudes", 2, 1, 1.0f, false},
    {"AmountAboveOneIsHeldToOne", "Partial Amplitudes", 1, 1, 7.0f, true},
    {"NegativeAmountChangesNothing", "Partial Amplitudes", 1, 1, -0.5f, false},
    {"NaNAmountChangesNothing", "Partial Amplitudes", 1, 1, std::numeric_limits<float>::quiet_NaN(),
     false},
};

INSTANTIATE_TEST_SUITE_P(Options, PartialEditorMutates, testing::ValuesIn(kSourcePartialsMutations),
                         CaseName<SourcePartialsMutateCase>);

TEST(PartialEditorRandom, AMutationIsHeardAtOnce)
{
    PartialEditorSound s;
    Fill(s.module->partials, {{1.0f, 1.0f}, {2.0f, 1.0f}});
    s.module->PartialsChanged(true);
    TObjectList<ProcessorParameterMutateOption*> options;
    s.module->GetMutateOptions(options);
    // No PartialsChanged follows: Mutate itself has to bring the new amplitudes to the voices.
    MutateSeeded(*s.module, options, 1.0f);
    const double expected =
        s.module->partials.GetAmplitude(1) /
        (s.module->partials.GetAmplitude(0) + s.module->partials.GetAmplitude(1));
    // Before the mutation both partials are equal and the share is 0.5. If the draw left it there,
    // the check below would pass even with the old amplitudes playing.
    ASSERT_GT(std::fabs(expected - 0.5), 0.01) << "the draw must move the balance";

    s.NoteOn(57);
    EXPECT_NEAR(Share(s.Measure(), 220.0, 440.0), expected, 0.005);
}

// --- Editing helpers ---------------------------------------------------------------------------

struct EditCase {
    std::string name;
    std::vector<float> frequencies; // the active set, all at amplitude 1
    bool add;                       // AddZeroHarmonicsUntil, else RemovePartialsAbove
    float highest;
    std::vector<float> expected;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(EditCase const& c, std::ostream* os)
{
    *os << c.name;
}

class PartialEditorEdits : public testing::TestWithParam<EditCase>
{
};

// Edits the second keyframe and checks it against the expected list, then makes sure that keyframe
// 0 is still empty. This shows that the helpers follow the active index and not the module's own
// set.
TEST_P(PartialEditorEdits, TheActiveSet)
{
    EditCase const& c = GetParam();
    SourcePartials module;
    Partials* active = module.timeline.AddNewPartials(1.0f, true);
    module.active_keyframe = 1;
    active->Reset();
    for (float f : c.frequencies)
        active->AddPartial(f, 1.0f, 0.0f);
    if (c.add)
        module.AddZeroHarmonicsUntil(c.highest);
    else
        module.RemovePartialsAbove(c.highest);

    ASSERT_EQ(active->GetPartialCount(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < active->GetPartialCount(); i++) {
        EXPECT_EQ(active->GetFrequency(i), c.expected[static_cast<size_t>(i)]) << i;
        // Added partials come after the original ones, at amplitude 0, so they cannot be heard
        // until someone raises them. Originals keep their amplitude of 1.
        const bool added = i >= static_cast<int>(c.frequencies.size());
        EXPECT_EQ(active->GetAmplitude(i), added ? 0.0f : 1.0f) << i;
    }
    EXPECT_EQ(module.partials.GetPartialCount(), 0) << "only the active set changes";
}

// Both ends are included, and a range whose end lies below its start gives an empty list.
std::vector<float> Harmonics(int from, int to)
{
    std::vector<float> out;
    for (int k = from; k <= to; k++)
        out.push_back(static_cast<float>(k));
    return out;
}

std::vector<float> Joined(std::vector<float> a, std::vector<float> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adding continues at the next whole number above the last partial, so 12.5 is followed by 13, and
// a limit of 12.9 adds nothing after 12. NaN leaves the set alone in both directions, and an
// infinite limit ends at kMaxEditedPartials instead of running on. Removal works from the end and
// stops at the first partial that is not above the limit: with 9, 2, 3, 4, 5 and limit 3, the 5
// and 4 go and the 9 at the front stays.
const EditCase kEdits[] = {
    {"AddUpToFifteen", Harmonics(1, 12), true, 15.0f, Harmonics(1, 15)},
    {"AddAfterAHalfHarmonic", {1.0f, 12.5f}, true, 15.0f, {1.0f, 12.5f, 13.0f, 14.0f, 15.0f}},
    {"AddBelowTheNextWholeNumber", Harmonics(1, 12), true, 12.9f, Harmonics(1, 12)},
    {"AddToAnEmptySet", {}, true, 3.0f, Harmonics(1, 3)},
    {"AddUpToNaN", Harmonics(1, 2), true, std::numeric_limits<float>::quiet_NaN(), Harmonics(1, 2)},
    {"AddUpToInfinityStopsAtTheLimit",
     {},
     true,
     std::numeric_limits<float>::infinity(),
     Harmonics(1, SourcePartials::kMaxEditedPartials)},
    {"RemoveAboveFour", Harmonics(1, 10), false, 4.0f, Harmonics(1, 4)},
    {"RemoveFromAnEmptySet", {}, false, 4.0f, {}},
    {"RemoveAboveEverything", Harmonics(1, 3), false, 100.0f, Harmonics(1, 3)},
    {"RemoveAboveNaN", Harmonics(1, 3), false, std::numeric_limits<float>::quiet_NaN(),
     Harmonics(1, 3)},
    {"RemoveStopsAtTheFirstBelow",
     Joined({9.0f}, Harmonics(2, 5)),
     false,
     3.0f,
     {9.0f, 2.0f, 3.0f}},
};

INSTANTIATE_TEST_SUITE_P(Helpers, PartialEditorEdits, testing::ValuesIn(kEdits),
                         CaseName<EditCase>);

TEST(PartialEditorEdits, AnIndexOutsideTheTimelineEditsNothing)
{
    SourcePartials module;
    Fill(module.partials, kFour);
    // The timeline has one keyframe, so index 3 points past it. The limits are chosen so that
    // either helper would change the four partials if it fell back to the own set: 20 lies above
    // the highest and 0 below them all.
    module.active_keyframe = 3;
    EXPECT_EQ(module.GetActivePartials(), nullptr);
    module.AddZeroHarmonicsUntil(20.0f);
    module.RemovePartialsAbove(0.0f);
    EXPECT_EQ(module.partials.GetPartialCount(), 4);
}

// --- Rendering without allocation ---------------------------------------------------------------

// From the first note on, through note starts, the morph moving, a bend,
// the preview set and releases, nothing on the render path allocates: every
// voice was sized when the sound took the module.
TEST(PartialEditorRendering, AllocatesNothingAfterTheVoicesAreSized)
{
    PartialEditorSound s;
    PartialValues first;
    PartialValues last;
    for (int k = 1; k <= 300; k++) {
        first.push_back({static_cast<float>(k), 1.0f / static_cast<float>(k)});
        last.push_back({static_cast<float>(k) * 1.01f, 0.5f / static_cast<float>(k)});
    }
    Fill(s.module->partials, first);
    Fill(*s.module->timeline.AddNewPartials(1.0f, true), last);
    s.module->PartialsChanged(true);
    Partials preview;
    Fill(preview, first);
    // Choosing the preview once, outside the measured part, lets the voices be sized for it; it is
    // taken off again so that the first round plays the timeline.
    s.module->SetPreviewPartials(&preview);
    s.module->SetPreviewPartials(nullptr);
    EXPECT_GE(s.module->PreparedVoicePartials(), 300);

    // The preview set was sized for above: choosing it again only finds
    // the room there.
    test_support::AllocationScope scope;
    // Eight notes start and end per round, one key higher each time (40 to 47, then 41 to 48, then
    // 42 to 49), while the timeline moves to 30, 60 and 90. The preview comes in during the second
    // round, just before its notes are released.
    for (int round = 0; round < 3; round++) {
        for (int note = 40; note < 48; note++)
            s.NoteOn(note + round);
        s.Render(2048);
        s.module->timeline_parameter.SetValue(30.0f * static_cast<float>(round + 1));
        s.Bend(12000);
        s.Render(2048);
        if (round == 1)
            s.module->SetPreviewPartials(&preview);
        for (int note = 40; note < 48; note++)
            s.manager.HandleExternalMIDIEvent(0x80u | static_cast<unsigned>(note + round) << 8);
        s.Render(1024);
        if (round == 1)
            s.module->preview_partials = nullptr;
    }
    EXPECT_EQ(scope.Count(), 0u);
    // Guards against an empty success: a voice without partials would not allocate either.
    EXPECT_GT(s.module->CountAllPartials(), 0);
}

} // namespace
