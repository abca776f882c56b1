// The Noise source: where its band lies for each mapping (measured in the
// rendered audio), the spectral slope of its colours, pitch bend, muting,
// the room its sets hold for any band, its 'Nois' record (round trip and
// hostile records), generation and mutation, and rendering without
// allocation.

#include "engine/modules/sources/Noise.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/NoiseSound.h"
#include "tests/engine/modules/SourceSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::ExpectBand;
using test_support::LoadPreset;
using test_support::QueueSeed;
using test_support::SeededGenerator;
using test_support::PowerSpectrum;
using test_support::PresetBytes;
using NoiseSound = test_support::SourceSound<Noise>;

using test_support::CaseName;

void ConfigureNoise(Noise& module, std::int32_t mapping, int type, int count, float centre,
                    float width)
{
    module.frequency_mapping = mapping;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.noise_type.SetInt32(type);
    module.SetPartialCount(count);
    module.center_frequency.SetValue(centre);
    module.bandwidth.SetValue(width);
}

// --- Where the band lies -----------------------------------------------------------------

using BandCase = test_support::BandCase<Noise>;

class NoiseBand : public testing::TestWithParam<BandCase>
{
};

TEST_P(NoiseBand, HoldsThePowerOfTheRenderedNote)
{
    BandCase const& c = GetParam();
    NoiseSound s;
    c.setup(*s.module);
    s.NoteOn(c.note);
    ExpectBand(s.Measure(), c.low, c.high, c.silent);
}

const BandCase kBands[] = {
    // A new module: harmonics 3 to 9 of the note.
    {"NewModuleSpansHarmonics3To9", [](Noise&) {}, 69, 3 * 440.0, 9 * 440.0, false},
    {"HarmonicBandFollowsTheKey", [](Noise&) {}, 57, 3 * 220.0, 9 * 220.0, false},
    {"HertzBandStaysPutLowNote",
     [](Noise& m) {
         ConfigureNoise(m, Noise::kMappingHertz, Noise::kWhite, 500, 2000.0f, 1000.0f);
     },
     40, 1500.0, 2500.0, false},
    {"HertzBandStaysPutHighNote",
     [](Noise& m) {
         ConfigureNoise(m, Noise::kMappingHertz, Noise::kWhite, 500, 2000.0f, 1000.0f);
     },
     90, 1500.0, 2500.0, false},
    // Centre 6 and bandwidth 6 are now Hz: 3 to 9 Hz lies below the 20 Hz
    // floor.
    {"HertzMappingOfTheDefaultsIsSilent",
     [](Noise& m) {
         m.frequency_mapping = Noise::kMappingHertz;
         m.UpdateMIDIParameterRangesForFreqMapping();
     },
     69, 0.0, 0.0, true},
    {"SincBandAroundItsCentre",
     [](Noise& m) { ConfigureNoise(m, Noise::kMappingHarmonics, Noise::kSinc, 300, 10.0f, 8.0f); },
     57, 6 * 220.0, 14 * 220.0, false},
    {"ZeroAmplitudeIsSilent", [](Noise& m) { m.amplitude.SetValue(0.0f); }, 69, 0.0, 0.0, true},
    {"MutedIsSilent", [](Noise& m) { m.muted = 1; }, 69, 0.0, 0.0, true},
};

INSTANTIATE_TEST_SUITE_P(Settings, NoiseBand, testing::ValuesIn(kBands), CaseName<BandCase>);

TEST(NoiseVoices, AMutedModuleStillRendersItsPartials)
{
    NoiseSound s;
    s.module->muted = 1;
    s.NoteOn(69);
    s.Render(1024);
    EXPECT_GT(s.module->CountAllPartials(), 0);
    EXPECT_GT(s.module->CountVoicePartials(0) + s.module->CountVoicePartials(1), 0);
}

// --- Colours ------------------------------------------------------------------------------

struct ColourCase {
    std::string name;
    int type;
};

void PrintTo(ColourCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseColour : public testing::TestWithParam<ColourCase>
{
};

// The band's partials as the noise builder defines them, in Hz, without the
// random offsets: white every width / count from the low edge, sinc the same
// shaped by the sinc over the band's half width; pink and
// brown as many in every octave (per octave, from the low edge on the
// ratio 2^(1 / per)), brown's bases 3 dB down across the first octave and
// every partial half the amplitude of the one an octave below.
std::vector<test_support::Line> ExpectedLines(int type, double lo, double hi, int count,
                                              double amplitude)
{
    std::vector<test_support::Line> lines;
    if (type == Noise::kWhite || type == Noise::kSinc) {
        const double step = (hi - lo) / count;
        const double centre = (lo + hi) / 2.0;
        for (int k = 0; lo + k * step <= hi; k++) {
            const double f = lo + k * step;
            const double shape =
                type == Noise::kSinc ? Sinc(static_cast<float>((f - centre) / ((hi - lo) / 2.0)))
                                     : 1.0;
            lines.push_back({f, amplitude * shape});
        }
        return lines;
    }
    const int per = std::max(1, static_cast<int>(count / std::log2(hi / lo)));
    const double ratio = std::exp2(1.0 / per);
    for (int j = 0; j < per; j++) {
        const double mult = std::pow(ratio, j);
        double a = amplitude;
        if (type == Noise::kBrown)
            a = amplitude * std::pow(10.0, -3.0 * std::log2(mult) / 20.0);
        for (double d = lo * mult; d <= hi; d *= 2.0) {
            lines.push_back({d, a});
            if (type == Noise::kBrown)
                a *= 0.5;
        }
    }
    return lines;
}

// A band from 500 Hz to 11.5 kHz of 2000 partials, measured as the power
// of the rendered octave bands from 1 to 8 kHz: white rises 3 dB per octave
// band, pink stays level and brown falls 6 dB (its partials halve with every
// octave on the pink spacing). The module seeds its offsets and phases from
// its own address, so the measured slope varies from run to run (within
// about 0.35 dB seen); a brown falling 3 dB per octave band is 3 dB off.
TEST_P(NoiseColour, HasTheSlopePerOctaveOfItsDefinition)
{
    ColourCase const& c = GetParam();
    constexpr double kLow = 500.0;
    constexpr double kHigh = 11500.0;
    constexpr int kCount = 2000;
    constexpr double kAmplitude = 0.01;
    NoiseSound s;
    ConfigureNoise(*s.module, Noise::kMappingHertz, c.type, kCount, (kLow + kHigh) / 2.0f,
                   kHigh - kLow);
    s.module->amplitude.SetValue(static_cast<float>(kAmplitude));
    s.NoteOn(60);
    const PowerSpectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());
    const double expected = test_support::BandSlopeOfLines(
        ExpectedLines(c.type, kLow, kHigh, kCount, kAmplitude), 1000.0, 3);
    EXPECT_NEAR(spectrum.BandSlopeDbPerOctave(1000.0, 3), expected, 1.0);
}

const ColourCase kColours[] = {
    {"White", Noise::kWhite},
    {"Pink", Noise::kPink},
    {"Brown", Noise::kBrown},
};

INSTANTIATE_TEST_SUITE_P(Types, NoiseColour, testing::ValuesIn(kColours), CaseName<ColourCase>);

// --- Level ---------------------------------------------------------------------------------

// Every partial of the band plays at its type's amplitude with an output
// factor of 1, so the band's RMS is that of its lines, sqrt(sum a^2 / 2): it
// grows with the partial count. Stored sounds were made at this level.
struct BandLevelCase {
    char const* name;
    int type;
    int count;
};

class NoiseLevel : public testing::TestWithParam<BandLevelCase>
{
};

TEST_P(NoiseLevel, EveryPartialPlaysAtItsTypesAmplitude)
{
    BandLevelCase const& c = GetParam();
    constexpr float kAmplitude = 0.03f;
    constexpr double kLow = 1000.0;
    constexpr double kHigh = 5000.0;
    NoiseSound s;
    ConfigureNoise(*s.module, Noise::kMappingHertz, c.type, c.count,
                   static_cast<float>((kLow + kHigh) / 2.0), static_cast<float>(kHigh - kLow));
    s.module->amplitude.SetValue(kAmplitude);
    s.NoteOn(60);
    s.Render(2048);
    const std::vector<float> samples = s.Render(NoiseSound::kMeasured);
    double power = 0.0;
    for (float v : samples)
        power += double(v) * v;
    const double rms = std::sqrt(power / double(samples.size()));
    double lines = 0.0;
    for (test_support::Line const& line : ExpectedLines(c.type, kLow, kHigh, c.count, kAmplitude))
        lines += line.amplitude * line.amplitude / 2.0;
    EXPECT_NEAR(rms / std::sqrt(lines), 1.0, 0.1) << "rms " << rms;
}

const BandLevelCase kBandLevels[] = {
    {"White60", Noise::kWhite, 60},   {"White600", Noise::kWhite, 600},
    {"Pink100", Noise::kPink, 100},   {"Pink600", Noise::kPink, 600},
    {"Brown100", Noise::kBrown, 100}, {"Brown600", Noise::kBrown, 600},
    {"Sinc60", Noise::kSinc, 60},     {"Sinc600", Noise::kSinc, 600},
};

INSTANTIATE_TEST_SUITE_P(Bands, NoiseLevel, testing::ValuesIn(kBandLevels), CaseName<BandLevelCase>);

// --- Pitch bend ---------------------------------------------------------------------------

struct NoiseBendCase {
    std::string name;
    std::int32_t mapping;
    int disabled;
    double ratio; // of the voice's base frequency after a full bend up
};

void PrintTo(NoiseBendCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseBend : public testing::TestWithParam<NoiseBendCase>
{
};

TEST_P(NoiseBend, MovesTheVoiceUnlessDisabled)
{
    NoiseBendCase const& c = GetParam();
    NoiseSound s;
    ConfigureNoise(*s.module, c.mapping, Noise::kWhite, 200,
                   c.mapping == Noise::kMappingHertz ? 2000.0f : 6.0f,
                   c.mapping == Noise::kMappingHertz ? 1000.0f : 6.0f);
    s.module->pitch_bend_disabled.SetInt32(c.disabled);
    s.NoteOn(60);
    s.Render(1024);
    Partials const& set = *s.module->NoiseInstanceAt(0)->partials;
    const float before = set.base_frequency;
    s.Bend(16383);
    s.Render(1024);
    EXPECT_NEAR(set.base_frequency / before, c.ratio, 1e-3);
}

const double kWholeTone = std::exp2(2.0 / 12.0);
const NoiseBendCase kNoiseBends[] = {
    {"HarmonicsBend", Noise::kMappingHarmonics, 0, kWholeTone},
    {"HarmonicsDisabled", Noise::kMappingHarmonics, 1, 1.0},
    // The Hz partials move by the bend's interval, not to the note's Hz.
    {"HertzBendsByTheInterval", Noise::kMappingHertz, 0, kWholeTone},
    {"HertzDisabled", Noise::kMappingHertz, 1, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Mappings, NoiseBend, testing::ValuesIn(kNoiseBends),
                         CaseName<NoiseBendCase>);

// --- Room for any band ---------------------------------------------------------------------

struct RoomCase {
    std::string name;
    std::int32_t mapping;
    int count;
    float centre;
    float width;
};

// Every type fits its sets' room, from a single partial spread over
// the widest band to 2000 partials in the narrowest.
TEST(NoiseRoom, EveryBandFitsTheRoomOfItsCount)
{
    const RoomCase cases[] = {
        {"OneOverEveryOctaveHarmonics", Noise::kMappingHarmonics, 1, 12000.0f, 24000.0f},
        {"OneOverEveryOctaveHertz", Noise::kMappingHertz, 1, 12000.0f, 24000.0f},
        {"MostOverOneOctave", Noise::kMappingHertz, 2000, 1500.0f, 1000.0f},
        {"MostJustOverAnOctave", Noise::kMappingHertz, 2000, 1510.0f, 1020.0f},
        {"MostInTheNarrowest", Noise::kMappingHertz, 2000, 24000.0f, 1.0f},
        {"MostOverEveryOctave", Noise::kMappingHarmonics, 2000, 100.0f, 200.0f},
    };
    for (RoomCase const& c : cases) {
        for (int type = Noise::kWhite; type <= Noise::kSinc; type++) {
            Noise module;
            ConfigureNoise(module, c.mapping, type, c.count, c.centre, c.width);
            module.frequency_mapping = c.mapping; // ranges left wide open
            module.center_frequency.SetRangeAndFormat(0.0f, 24000.0f, 0.1f, 1.0f, "%.1f", "");
            module.bandwidth.SetRangeAndFormat(1.0f, 24000.0f, 0.1f, 1.0f, "%.1f", "");
            module.RenderCurrentNoisePartialsIfChanged(&module.noise_partials, 60, true);
            EXPECT_LE(module.noise_partials.GetPartialCount(), Noise::RoomForCount(c.count))
                << c.name << " type " << type;
            EXPECT_GT(module.noise_partials.GetPartialCount(), 0) << c.name << " type " << type;
        }
    }
}

// --- Record ---------------------------------------------------------------------------------

using test_support::kMPar;

// A 'Nois' record built from its layout: 36 bytes of settings, then three
// 'MPar' records.
struct NoisRecord {
    std::uint32_t tag = Noise::kPresetTag;
    std::uint32_t version = 1;
    std::int32_t mapping = Noise::kMappingHertz;
    std::int32_t type = Noise::kBrown;
    std::int32_t count = 321;
    std::int8_t bendDisabled = 1;
    std::int8_t randomize = 0;
    std::uint32_t parameterCount = 3;

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out;
        auto add = [&out](auto value) {
            const auto* p = reinterpret_cast<std::uint8_t const*>(&value);
            out.insert(out.end(), p, p + sizeof(value));
        };
        add(tag);
        add(version);
        add(mapping);
        add(type);
        add(count);
        add(bendDisabled);
        add(randomize);
        add(std::uint8_t{0});
        add(std::uint8_t{0});
        add(0.0f);
        add(parameterCount);
        for (auto [name, value] : {std::pair<char const*, float>{"Center Frequency", 1234.5f},
                                   {"Bandwidth", 321.0f},
                                   {"Amplitude", 0.25f}}) {
            add(kMPar);
            add(std::uint32_t{3});
            out.insert(out.end(), name, name + std::strlen(name) + 1);
            add(value);
            add(std::uint32_t{0}); // no assignments
        }
        return out;
    }
};

// Every setting away from its default.
void BuildRichNoise(Noise& module)
{
    ConfigureNoise(module, Noise::kMappingHarmonics, Noise::kPink, 777, 12.5f, 3.25f);
    module.amplitude.SetValue(0.125f);
    module.pitch_bend_disabled.SetInt32(1);
    module.randomize.SetInt32(0);
    module.bandwidth.AddMIDIController(1, 0);
}

TEST(NoiseRecord, ARecordBuiltByHandIsReadAndWrittenBackByteForByte)
{
    Noise module;
    BuildRichNoise(module);
    const std::vector<std::uint8_t> record = NoisRecord().Bytes();
    int position = 0;
    ASSERT_EQ(LoadPreset(module, record, &position), 0);
    EXPECT_EQ(position, static_cast<int>(record.size()));
    EXPECT_EQ(PresetBytes(module), record);
    EXPECT_EQ(module.frequency_mapping, Noise::kMappingHertz);
    EXPECT_EQ(module.noise_type.Value(), Noise::kBrown);
    EXPECT_EQ(module.partial_count.Value(), 321);
    EXPECT_EQ(module.pitch_bend_disabled.Value(), 1);
    EXPECT_EQ(module.randomize.Value(), 0);
    EXPECT_EQ(module.center_frequency.Value(), 1234.5f);
    EXPECT_EQ(module.center_frequency.Maximum(), 24000.0f); // re-ranged for Hz
    EXPECT_GE(module.PreparedPartials(), 321);
}

TEST(NoiseRecord, ModulePresetAndSoundRecordRoundTripByteForByte)
{
    Noise source;
    BuildRichNoise(source);
    const std::vector<std::uint8_t> preset = PresetBytes(source);
    Noise copy;
    ASSERT_EQ(LoadPreset(copy, preset), 0);
    EXPECT_EQ(PresetBytes(copy), preset);

    PBuffer sound;
    source.Flatten(sound);
    sound.SetPosition(0);
    Noise fromSound;
    ASSERT_EQ(fromSound.Unflatten(sound), 0);
    PBuffer again;
    fromSound.Flatten(again);
    ASSERT_EQ(again.Position(), sound.Position());
    EXPECT_EQ(std::memcmp(again.Data(), sound.Data(), static_cast<size_t>(sound.Position())), 0);
}

// The fuzz corpus's queue of two Noise modules, written by a script from the
// published layout (fuzz/engine/graph/corpus/make_noise_seeds.py): read as
// written, and written back byte for byte.
TEST(NoiseRecord, TheFuzzSeedReadsAsItsLayoutSaysAndWritesTheSameBytes)
{
    std::vector<std::uint8_t> bytes = QueueSeed("noise.queu");
    ASSERT_FALSE(bytes.empty());
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    ProcessorQueue queue;
    ASSERT_EQ(queue.Unflatten(buffer), 0);
    ASSERT_EQ(queue.CountProcessors(), 2);
    auto const* harmonic = dynamic_cast<Noise const*>(queue.processors.ItemAt(0));
    auto const* hertz = dynamic_cast<Noise const*>(queue.processors.ItemAt(1));
    ASSERT_NE(harmonic, nullptr);
    ASSERT_NE(hertz, nullptr);
    EXPECT_EQ(harmonic->noise_type.Value(), Noise::kPink);
    EXPECT_EQ(harmonic->partial_count.Value(), 300);
    EXPECT_EQ(harmonic->center_frequency.Value(), 12.0f);
    EXPECT_EQ(hertz->frequency_mapping, Noise::kMappingHertz);
    EXPECT_EQ(hertz->partial_count.Value(), 2000);
    EXPECT_EQ(hertz->pitch_bend_disabled.Value(), 1);
    PBuffer again;
    queue.Flatten(again);
    EXPECT_EQ(std::vector<std::uint8_t>(again.Data(), again.Data() + again.Position()), bytes);
}

struct NoiseHostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(NoiseHostileCase const& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<NoiseHostileCase> NoiseHostileRecords()
{
    auto with = [](auto change) {
        NoisRecord record;
        change(record);
        return record.Bytes();
    };
    std::vector<std::uint8_t> damagedParameter = NoisRecord().Bytes();
    damagedParameter[36] = 0; // the first 'MPar' record's tag
    return {
        {"AnotherModulesTag", with([](NoisRecord& r) { r.tag = 0x57617665; })},
        {"VersionZero", with([](NoisRecord& r) { r.version = 0; })},
        {"VersionTwo", with([](NoisRecord& r) { r.version = 2; })},
        {"MappingOne", with([](NoisRecord& r) { r.mapping = 1; })},
        {"NegativeType", with([](NoisRecord& r) { r.type = -1; })},
        {"TypeFour", with([](NoisRecord& r) { r.type = 4; })},
        {"NoPartials", with([](NoisRecord& r) { r.count = 0; })},
        {"PartialsBeyondTheRange", with([](NoisRecord& r) { r.count = 2001; })},
        {"HugePartialCount", with([](NoisRecord& r) { r.count = 0x7FFFFFF8; })},
        {"NegativePartialCount", with([](NoisRecord& r) { r.count = -8; })},
        {"TwoParameters", with([](NoisRecord& r) { r.parameterCount = 2; })},
        {"ParametersBeyondTheBytes", with([](NoisRecord& r) { r.parameterCount = 0xFFFFFFFF; })},
        {"DamagedParameter", damagedParameter},
    };
}

class NoiseRefuses : public testing::TestWithParam<NoiseHostileCase>
{
};

TEST_P(NoiseRefuses, AHostileRecordAndLeavesTheModuleAsItWas)
{
    Noise module;
    BuildRichNoise(module);
    test_support::ExpectRefusedAndUnchanged(module, GetParam().bytes);
    EXPECT_EQ(module.bandwidth.CountMIDIControllers(), 1);
}

INSTANTIATE_TEST_SUITE_P(Records, NoiseRefuses, testing::ValuesIn(NoiseHostileRecords()),
                         CaseName<NoiseHostileCase>);

TEST(NoiseRecord, EveryTruncationIsRefusedAndChangesNothing)
{
    const std::vector<std::uint8_t> whole = NoisRecord().Bytes();
    Noise module;
    BuildRichNoise(module);
    const std::vector<std::uint8_t> before = PresetBytes(module);
    for (size_t length = 0; length < whole.size(); length++) {
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<long>(length));
        int position = -1;
        ASSERT_EQ(LoadPreset(module, cut, &position), -1) << length;
        ASSERT_EQ(position, 0) << length;
    }
    EXPECT_EQ(PresetBytes(module), before);
}

TEST(NoiseRecord, ResetRestoresTheConstructedModule)
{
    Noise fresh;
    Noise module;
    BuildRichNoise(module);
    module.frequency_mapping = Noise::kMappingHertz;
    module.Reset();
    module.bandwidth.ResetMIDIControllers();
    EXPECT_EQ(PresetBytes(module), PresetBytes(fresh));
    EXPECT_EQ(module.center_frequency.Maximum(), 200.0f);
}

// --- Generation and mutation -------------------------------------------------------------

TEST(NoiseRandom, GenerateIsReproducibleAndStaysInItsRanges)
{
    bool hertzCentreAbove200 = false;
    for (std::uint64_t seed = 0; seed < 64; seed++) {
        Noise first;
        Noise second;
        {
            SeededGenerator g(seed);
            ASSERT_TRUE(first.Generate());
        }
        {
            SeededGenerator g(seed);
            ASSERT_TRUE(second.Generate());
        }
        ASSERT_EQ(PresetBytes(first), PresetBytes(second)) << seed;
        EXPECT_GE(first.noise_type.Value(), Noise::kWhite);
        EXPECT_LE(first.noise_type.Value(), Noise::kSinc);
        EXPECT_GE(first.partial_count.Value(), 100);
        EXPECT_LE(first.partial_count.Value(), 400);
        const bool harmonic = first.frequency_mapping == Noise::kMappingHarmonics;
        ASSERT_TRUE(harmonic || first.frequency_mapping == Noise::kMappingHertz);
        const float centre = first.center_frequency.Value();
        const float width = first.bandwidth.Value();
        EXPECT_GE(centre, harmonic ? 2.0f : 20.0f);
        EXPECT_LE(centre, harmonic ? 30.0f : 10000.0f);
        EXPECT_GE(width, harmonic ? 2.0f : 20.0f);
        EXPECT_LE(width, harmonic ? 20.0f : 2000.0f);
        EXPECT_GE(first.amplitude.Value(), 0.2f);
        EXPECT_LE(first.amplitude.Value(), 0.6f);
        hertzCentreAbove200 = hertzCentreAbove200 || (!harmonic && centre > 200.0f);
    }
    // The ranges are set for the mapping before the draws.
    EXPECT_TRUE(hertzCentreAbove200);
}

struct NoiseMutateCase {
    std::string name;
    float amount;
    bool discreteMayChange;
};

void PrintTo(NoiseMutateCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseMutates : public testing::TestWithParam<NoiseMutateCase>
{
};

TEST_P(NoiseMutates, ParametersWithinTheAmountAndDiscreteOnlyFromHalf)
{
    NoiseMutateCase const& c = GetParam();
    bool discreteChanged = false;
    for (std::uint64_t seed = 0; seed < 32; seed++) {
        SeededGenerator g(seed);
        Noise module;
        TList<ProcessorParameterMutateOption*> options;
        module.GetMutateOptions(options);
        ASSERT_EQ(options.CountItems(), 5);
        EXPECT_EQ(options.ItemAt(3)->enabled, 0); // "Shape"
        EXPECT_EQ(options.ItemAt(4)->enabled, 0); // "Density"
        for (int i = 0; i < options.CountItems(); i++)
            if (ProcessorParameterMutateOption* option = options.ItemAt(i))
                option->enabled = 1;
        module.center_frequency.SetValue(100.0f);
        module.amplitude.SetValue(0.5f);
        module.Mutate(options, c.amount);
        // Harmonic ranges: 0..200 and 0..1.
        EXPECT_LE(std::fabs(module.center_frequency.Value() - 100.0f), 100.0f * c.amount + 1e-3f);
        EXPECT_LE(std::fabs(module.amplitude.Value() - 0.5f), 0.5f * c.amount + 1e-6f);
        discreteChanged = discreteChanged || module.noise_type.Value() != Noise::kWhite ||
                          module.partial_count.Value() != Noise::kDefaultPartialCount;
        if (module.partial_count.Value() != Noise::kDefaultPartialCount) {
            EXPECT_GE(module.partial_count.Value(), 100);
            EXPECT_LT(module.partial_count.Value(), 800);
            EXPECT_GE(module.PreparedPartials(), module.partial_count.Value());
        }
        for (int i = 0; i < options.CountItems(); i++)
            delete options.ItemAt(i);
    }
    EXPECT_EQ(discreteChanged, c.discreteMayChange);
}

const NoiseMutateCase kNoiseMutations[] = {
    {"BelowHalf", 0.4f, false},
    {"Whole", 1.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Amounts, NoiseMutates, testing::ValuesIn(kNoiseMutations),
                         CaseName<NoiseMutateCase>);

// --- Rendering without allocation --------------------------------------------------------

struct AllocationCase {
    std::string name;
    int type;
    bool changeWhilePlaying; // the band moves, so the shared set is rebuilt
};

void PrintTo(AllocationCase const& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseRendering : public testing::TestWithParam<AllocationCase>
{
};

// Note starts of eight voices, the band moving while they play, a bend and
// releases: nothing on the render path allocates once the sound holds the
// module.
TEST_P(NoiseRendering, AllocatesNothingAfterWarmUp)
{
    AllocationCase const& c = GetParam();
    NoiseSound s;
    ConfigureNoise(*s.module, Noise::kMappingHarmonics, c.type, 2000, 20.0f, 30.0f);
    s.NoteOn(40);
    s.Render(1024);
    s.NoteOff(40);
    s.Render(1024);

    test_support::AllocationScope scope;
    for (int round = 0; round < 3; round++) {
        for (int note = 40; note < 48; note++)
            s.NoteOn(note + round);
        s.Render(1024);
        if (c.changeWhilePlaying) {
            s.module->center_frequency.SetValue(20.0f + static_cast<float>(round));
            s.module->bandwidth.SetValue(30.0f - static_cast<float>(round));
        }
        s.Bend(12000);
        s.Render(1024);
        for (int note = 40; note < 48; note++)
            s.NoteOff(note + round);
        s.Render(512);
    }
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_GT(s.module->CountAllPartials(), 0);
}

const AllocationCase kAllocations[] = {
    {"WhileTheWhiteBandMoves", Noise::kWhite, true},
    {"WhileTheSincBandMoves", Noise::kSinc, true},
    {"PinkNotes", Noise::kPink, false},
    {"BrownNotes", Noise::kBrown, false},
};

INSTANTIATE_TEST_SUITE_P(Types, NoiseRendering, testing::ValuesIn(kAllocations),
                         CaseName<AllocationCase>);

// A held note while the colour and the count change: the audio thread
// rebuilds and sorts the shared set of up to 2000 octave-spaced partials in
// the room made for it beforehand.
TEST(NoiseRendering, RebuildsDuringAHeldNoteWithoutAllocating)
{
    NoiseSound s;
    ConfigureNoise(*s.module, Noise::kMappingHarmonics, Noise::kWhite, 2000, 20.0f, 30.0f);
    s.NoteOn(48);
    s.Render(1024);

    struct Change {
        int type;
        int count;
    };
    const Change changes[] = {{Noise::kPink, 2000}, {Noise::kBrown, 2000}, {Noise::kPink, 1200},
                              {Noise::kWhite, 2000}, {Noise::kBrown, 700}, {Noise::kBrown, 2000}};
    Partials const& shared = s.module->noise_partials;
    test_support::AllocationScope scope;
    for (Change const& change : changes) {
        s.module->noise_type.SetInt32(change.type);
        s.module->partial_count.SetInt32(change.count);
        std::vector<float> const& out = s.Render(1024);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
        // Rebuilt for the change (about `count` partials), and sorted.
        EXPECT_GT(shared.GetPartialCount(), change.count * 9 / 10) << change.type;
        EXPECT_LE(shared.GetPartialCount(), Noise::RoomForCount(change.count)) << change.type;
        for (int i = 1; i < shared.GetPartialCount(); i++)
            ASSERT_LE(shared.GetFrequency(i - 1), shared.GetFrequency(i)) << change.type;
    }
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
