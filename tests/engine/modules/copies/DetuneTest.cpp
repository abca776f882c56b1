// The Detune module, played by a sound manager behind a Waveforms sine:
// n copies sound as n peaks beside the input at the frequencies the factors
// give (FFT of the rendered output), the levels keep the total as it was,
// the phase modes start the copies as they say, the record reads back byte
// for byte, older versions load, damage (nine oscillators among it) is
// refused without changing anything, generation and mutation follow a seed,
// and rendering allocates nothing, not even on a voice's first note.
//
// The factors in the tables are the module's documented defaults, written
// out here rather than read from the module.

#include "engine/modules/copies/Detune.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/engine/modules/JoinedSinesSound.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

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

constexpr int kDetuneRate = 48000;
constexpr double kA4 = 440.0;
const std::vector<double> kFactors = {1.0199122, 0.98047644, 1.0621654, 0.93711561,
                                      1.1074524, 0.88997686, 1.16,      0.83};

// A sine on the Waveforms source with the module behind it.
struct Played {
    explicit Played(bool withDetune = true) : s(kDetuneRate)
    {
        s.PlayHarmonics(1, true);
        if (withDetune)
            module = s.Add(new Detune());
    }

    // The voice that plays `note`: -1 when none.
    int VoiceOf(int note) const
    {
        for (int v = 0; v < s.sound->MaximumPolyphony(); v++) {
            if (s.waveforms->InstanceAt(v)->note == note &&
                s.waveforms->SimpleWaveformsInstanceAt(v)->last_note == note)
                return v;
        }
        return -1;
    }

    ManagedSound s;
    Detune* module = nullptr; // owned by the sound
};

// --- Peaks in the rendered spectrum ------------------------------------------------------

struct PeakCase {
    std::string name;
    int oscillators;
    float detunePercent;
    std::vector<double> factors; // applied, one per copy
    double firstFactor = 0.0;    // replaces the first table factor when above 0
};

class DetunePeaks : public testing::TestWithParam<PeakCase>
{
};

// The local maxima of the spectrum between `low` and `high` Hz above
// `floor`, from the level at every bin.
std::vector<double> Peaks(test_support::Spectrum const& spectrum, double low, double high,
                          double floor)
{
    std::vector<double> peaks;
    const double bin = spectrum.BinHz();
    for (double hz = low; hz <= high; hz += bin) {
        const double level = spectrum.Level(hz);
        if (level > floor && level > spectrum.Level(hz - bin) && level >= spectrum.Level(hz + bin))
            peaks.push_back(hz);
    }
    return peaks;
}

TEST_P(DetunePeaks, EachCopySoundsAtItsFactorBesideTheInput)
{
    PeakCase const& c = GetParam();
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->oscillator_count = c.oscillators;
    p.module->detune.SetValue(c.detunePercent);
    if (c.firstFactor > 0.0)
        p.module->factors[0] = static_cast<float>(c.firstFactor);
    p.s.NoteOn(69);
    p.s.Render(50);
    const std::size_t start = p.s.out.size();
    constexpr int kMeasured = 65536; // 0.73 Hz bins: copies 8.8 Hz apart stand apart
    p.s.Render(kMeasured / ManagedSound::kBlock + 1);
    const test_support::Spectrum spectrum(p.s.out.data() + start, kMeasured, 1, kDetuneRate);
    ASSERT_TRUE(spectrum.Valid());

    const double input = spectrum.Level(kA4);
    ASSERT_GT(input, 0.0);
    const std::vector<double> peaks = Peaks(spectrum, 300.0, 600.0, 0.3 * input);
    EXPECT_EQ(peaks.size(), c.factors.size() + 1) << "the input and one peak per copy";
    for (double factor : c.factors) {
        const double hz = kA4 * factor;
        EXPECT_NEAR(spectrum.Frequency(hz), hz, 0.3) << "factor " << factor;
        EXPECT_NEAR(spectrum.Level(hz) / input, 1.0, 0.05) << "copies sound as loud as the input";
    }
}

const PeakCase kPeakCases[] = {
    {"OneCopy", 1, 100.0f, {kFactors[0]}},
    {"SixCopiesByDefault", 6, 100.0f, {kFactors.begin(), kFactors.begin() + 6}},
    {"EightCopies", 8, 100.0f, kFactors},
    // d^2 = 0.25 of the factor's deviation: 1.16 becomes 1.04.
    {"HalfDetuneQuartersTheDeviation", 1, 50.0f, {1.04}, 1.16},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetunePeaks, testing::ValuesIn(kPeakCases), CaseName<PeakCase>);

// --- Levels ------------------------------------------------------------------------------

struct LevelCase {
    std::string name;
    int oscillators;
    float mixPercent;
    float level; // of every oscillator
    int sets;    // in the list after the module
};

class DetuneLevels : public testing::TestWithParam<LevelCase>
{
};

// Copies in phase at the input's pitch ("Same", Detune 0): whatever the
// count, mix and levels, the scaling keeps the sound as it was without the
// module.
TEST_P(DetuneLevels, KeepTheTotalLevel)
{
    LevelCase const& c = GetParam();
    Played p;
    Played plain(false);
    ASSERT_NE(p.module, nullptr);
    p.module->oscillator_count = c.oscillators;
    p.module->mix.SetValue(c.mixPercent);
    p.module->detune.SetValue(0.0f);
    p.module->phase_mode = Detune::kPhaseSame;
    for (float& level : p.module->levels)
        level = c.level;
    for (Played* played : {&p, &plain}) {
        played->s.NoteOn(69);
        played->s.Render(40);
    }
    ASSERT_NE(p.s.sound->render_result, nullptr);
    EXPECT_EQ(p.s.sound->render_result->CountItems(), c.sets);
    EXPECT_EQ(p.module->CountCopies(p.VoiceOf(69)), c.sets - 1);
    // The first slice ramps from the input's start to the scaled levels.
    double peak = 0.0;
    double difference = 0.0;
    for (std::size_t n = 4 * ManagedSound::kBlock; n < p.s.out.size(); n++) {
        peak = std::max(peak, std::fabs(double(plain.s.out[n])));
        difference = std::max(difference, std::fabs(double(p.s.out[n]) - plain.s.out[n]));
    }
    ASSERT_GT(peak, 0.1);
    EXPECT_LT(difference, 1e-4 * peak);
}

const LevelCase kLevelCases[] = {
    // The input and each copy at 1/7.
    {"SixCopiesAtFullMixAndLevel", 6, 100.0f, 1.0f, 7},
    {"EightCopiesAtHalfMixAndLevel", 8, 50.0f, 0.5f, 9},
    {"MixZeroPassesTheSoundAndMakesNoCopies", 6, 0.0f, 1.0f, 1},
    {"NoOscillatorsPassesTheSound", 0, 100.0f, 1.0f, 1},
    {"SilentOscillatorsStillCopy", 3, 100.0f, 0.0f, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneLevels, testing::ValuesIn(kLevelCases), CaseName<LevelCase>);

// Several sets: sine sources an octave apart (220, 440 and 880 Hz) joined by
// adders, the module at its reset settings behind them (six copies, levels
// 1, Mix 100 %: the input and each copy at 1/7). Measured over a window in
// which the copies stand apart, every source with its copies comes out
// 10 log10(1/7) dB below itself with the module muted, and as loud as
// that source alone through the module; the sources together sound as each
// alone, added.
struct SetsCase {
    std::string name;
    int sets;
    test_support::SinesJoin join;
};

class DetuneSets : public testing::TestWithParam<SetsCase>
{
};

Detune* ResetDetune(bool muted = false)
{
    auto* module = new Detune();
    module->Reset();
    module->muted = muted ? 1 : 0;
    return module;
}

TEST_P(DetuneSets, EverySetFollowsTheRuleOfASetAlone)
{
    using test_support::JoinedSines;
    using test_support::SourceLevelsDb;
    SetsCase const& c = GetParam();
    JoinedSines joined(c.sets, c.join, ResetDetune());
    JoinedSines plain(c.sets, c.join, ResetDetune(true));
    ASSERT_TRUE(joined.built);
    ASSERT_TRUE(plain.built);
    const std::vector<double> levels = SourceLevelsDb(joined.Steady(), c.sets);
    const std::vector<double> plainLevels = SourceLevelsDb(plain.Steady(), c.sets);
    const double rule = 10.0 * std::log10(1.0 / 7.0);
    for (int k = 0; k < c.sets; k++) {
        JoinedSines alone(1, test_support::SinesJoin::kAlone, ResetDetune());
        ASSERT_TRUE(alone.built);
        alone.s.waveforms->octave_adjustment.SetInt32(k);
        const double single = SourceLevelsDb(alone.Steady(), k + 1)[size_t(k)];
        const double level = levels[size_t(k)];
        EXPECT_NEAR(level, single, 0.5) << "set " << k << " at " << JoinedSines::SourceHz(k) << " Hz";
        EXPECT_NEAR(level - plainLevels[size_t(k)], rule, 0.5)
            << "set " << k << " at " << JoinedSines::SourceHz(k) << " Hz";
    }
}

const SetsCase kSetsCases[] = {
    {"OneSet", 1, test_support::SinesJoin::kAlone},
    {"OneSetThroughAnAdder", 1, test_support::SinesJoin::kOneAdder},
    {"TwoSets", 2, test_support::SinesJoin::kOneAdder},
    {"ThreeSets", 3, test_support::SinesJoin::kOneAdder},
    {"ThreeSetsThroughTwoAdders", 3, test_support::SinesJoin::kTwoAdders},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneSets, testing::ValuesIn(kSetsCases), CaseName<SetsCase>);

TEST(DetuneSetsTogether, SoundAsEachSourceAloneAdded)
{
    EXPECT_TRUE(test_support::SoundsAsEachSourceAloneAdded([] { return ResetDetune(); }));
}

// Inserted into a sound, the module makes room for the largest set that can
// reach it (here 1,000 harmonics, beyond the room a lone module prepares),
// so the set is detuned rather than passed unchanged; a set grown behind
// the sound's back still passes undetuned (counted) rather than make the
// audio thread allocate.
TEST(DetuneRoom, TheSoundSizesTheCopiesForItsLargestSet)
{
    ManagedSound s(kDetuneRate);
    ManagedSound plain(kDetuneRate);
    s.PlayHarmonics(1000, false);
    plain.PlayHarmonics(1000, false);
    Detune* module = s.Add(new Detune());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->PreparedPartials(), 1000);
    EXPECT_EQ(module->PreparedSets(), 1);
    // A0 at 48 kHz: 872 harmonics below the Nyquist frequency.
    s.NoteOn(21);
    plain.NoteOn(21);
    s.Render(20);
    plain.Render(20);
    EXPECT_EQ(module->SkippedSets(), 0u);
    EXPECT_NE(s.out, plain.out);
    ASSERT_NE(s.sound->render_result, nullptr);
    EXPECT_EQ(s.sound->render_result->CountItems(), 7) << "the input and six copies";

    module->PrepareCopies(1, 320);
    s.NoteOff(21);
    s.NoteOn(24);
    s.Render(5);
    EXPECT_GT(module->SkippedSets(), 0u);
}

// --- Phase modes ---------------------------------------------------------------------------

struct PhaseCase {
    std::string name;
    std::int32_t mode;
    bool pressesAgree;
    bool fixedOffsets; // the documented offsets; else none (when agreeing)
};

class DetunePhases : public testing::TestWithParam<PhaseCase>
{
};

// Each copy's phase against the input's, for a key press (Detune 0, so both
// advance alike).
std::vector<double> PhaseDifferences(Played& p, int note)
{
    p.s.NoteOn(note);
    p.s.Render(2);
    std::vector<double> differences;
    const int voice = p.VoiceOf(note);
    if (voice < 0)
        return differences;
    Partials const& input = *p.s.waveforms->SimpleWaveformsInstanceAt(voice)->partials;
    Detune::DetuneInstance const& instance = *p.module->DetuneInstanceAt(voice);
    for (int j = 0; j < Detune::kTableSize; j++) {
        Partials const* copy = instance.copies[j].At(0);
        if (copy == nullptr)
            return {};
        const double d = copy->GetPhaseInternal(0) - input.GetPhaseInternal(0);
        differences.push_back(std::fmod(d + 2.0 * Partials::kTableLength, Partials::kTableLength));
    }
    return differences;
}

double PhaseDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, Partials::kTableLength - d);
}

TEST_P(DetunePhases, StartTheCopiesAsTheModeSays)
{
    PhaseCase const& c = GetParam();
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->oscillator_count = Detune::kTableSize;
    p.module->detune.SetValue(0.0f);
    p.module->phase_mode = c.mode;
    rnd_context seed{0x51, 0x52};
    rnd_setseed_global(&seed);
    const std::vector<double> first = PhaseDifferences(p, 69);
    const std::vector<double> second = PhaseDifferences(p, 76);
    ASSERT_EQ(first.size(), std::size_t(Detune::kTableSize));
    ASSERT_EQ(second.size(), std::size_t(Detune::kTableSize));
    const double cycles[] = {0.8, 0.2, 0.5, 0.1, 0.7, 0.3, 0.9, 0.4};
    int agreeing = 0;
    for (int j = 0; j < Detune::kTableSize; j++) {
        agreeing += PhaseDistance(first[size_t(j)], second[size_t(j)]) < 1.0 ? 1 : 0;
        if (!c.pressesAgree)
            continue;
        const double expected = c.fixedOffsets ? cycles[j] * Partials::kTableLength : 0.0;
        EXPECT_LT(PhaseDistance(first[size_t(j)], expected), 1.0) << "copy " << j;
    }
    if (c.pressesAgree)
        EXPECT_EQ(agreeing, Detune::kTableSize);
    else
        EXPECT_LT(agreeing, 2);
}

const PhaseCase kPhaseCases[] = {
    {"SameStartsInPhaseWithTheInput", Detune::kPhaseSame, true, false},
    {"OffsetStartsEveryKeyPressAlike", Detune::kPhaseOffset, true, true},
    {"RandomDiffersPerKeyPress", Detune::kPhaseRandom, false, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, DetunePhases, testing::ValuesIn(kPhaseCases), CaseName<PhaseCase>);

// --- Record ------------------------------------------------------------------------------

void MakeDistinct(Detune& module)
{
    module.oscillator_count = 5;
    module.phase_mode = Detune::kPhaseRandom;
    for (int j = 0; j < Detune::kTableSize; j++) {
        module.factors[j] = 0.9f + 0.03f * static_cast<float>(j);
        module.levels[j] = 1.0f - 0.1f * static_cast<float>(j);
    }
    module.detune.SetValue(71.5f);
    module.mix.SetValue(42.0f);
    ASSERT_NE(module.mix.AddMIDIController(74, -1), 0u);
}

using test_support::PutFloat;
using test_support::PutWord;

// Offsets in a record of five oscillators.
constexpr std::size_t kCountAt = 8;
constexpr std::size_t kModeAt = 12;
constexpr std::size_t kFactorsAt = 16;
constexpr std::size_t kLevelsAt = kFactorsAt + 5 * 4;
constexpr std::size_t kParametersAt = kLevelsAt + 5 * 4;

TEST(DetuneRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    Detune source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    Detune copy;
    ASSERT_EQ(test_support::ReadPresetBytes(copy, record), 0);
    EXPECT_EQ(test_support::PresetBytes(copy), record);
    EXPECT_EQ(copy.levels[4], source.levels[4]);

    ManagedSound first(kDetuneRate);
    Detune* inSound = first.Add(new Detune());
    ASSERT_NE(inSound, nullptr);
    MakeDistinct(*inSound);
    const Bytes sound = first.Record();
    ASSERT_FALSE(sound.empty());
    ManagedSound second(kDetuneRate);
    PBuffer buffer(const_cast<std::uint8_t*>(sound.data()), static_cast<int>(sound.size()));
    ASSERT_EQ(second.manager.Unflatten(buffer), 0);
    EXPECT_EQ(second.Record(), sound);
}

struct OlderCase {
    std::string name;
    std::uint32_t version;
};

class DetuneOlderRecord : public testing::TestWithParam<OlderCase>
{
};

// Versions 1 and 2 carry no levels: the stored oscillators get level 1, the
// others keep theirs. Version 1 ends with a position, read and dropped.
TEST_P(DetuneOlderRecord, LoadsWithLevelsOne)
{
    Detune source;
    MakeDistinct(source);
    const Bytes v3 = test_support::PresetBytes(source);
    Bytes older(v3.begin(), v3.begin() + long(kLevelsAt));
    older.insert(older.end(), v3.begin() + long(kParametersAt), v3.end());
    PutWord(older, 4, GetParam().version);
    if (GetParam().version == 1) {
        MIDIParameter position{"Position", "%.Af", "%",  0.0f,    100.0f,
                               0.1f,       1.0f,   0.0f, nullptr, "Position"};
        position.SetValue(25.0f);
        PBuffer buffer;
        ASSERT_EQ(position.Flatten(buffer), 0);
        older.insert(older.end(), buffer.Data(), buffer.Data() + buffer.Position());
    }

    Detune target;
    target.levels[6] = 0.25f;
    ASSERT_EQ(test_support::ReadPresetBytes(target, older), 0);
    EXPECT_EQ(target.oscillator_count, 5);
    for (int j = 0; j < 5; j++) {
        EXPECT_EQ(target.levels[j], 1.0f);
        EXPECT_EQ(target.factors[j], source.factors[j]);
    }
    EXPECT_EQ(target.levels[6], 0.25f);
    EXPECT_EQ(target.detune.Value(), 71.5f);
    EXPECT_EQ(target.mix.Value(), 42.0f);
    EXPECT_EQ(target.parameters.CountItems(), 2) << "the position joins no list";
}

INSTANTIATE_TEST_SUITE_P(Versions, DetuneOlderRecord,
                         testing::Values(OlderCase{"Version2", 2}, OlderCase{"Version1", 1}),
                         CaseName<OlderCase>);

struct DamageCase {
    std::string name;
    std::function<void(Bytes&)> damage;
};

class DetuneHostileRecord : public testing::TestWithParam<DamageCase>
{
};

TEST_P(DetuneHostileRecord, IsRefusedWithTheModuleUnchanged)
{
    Detune source;
    MakeDistinct(source);
    Bytes record = test_support::PresetBytes(source);
    GetParam().damage(record);
    Detune target;
    EXPECT_TRUE(test_support::RefusedUnchanged(target, record, test_support::PresetBytes(target)));
}

const DamageCase kDamage[] = {
    {"OtherTag", [](Bytes& b) { PutWord(b, 0, 0x57617665); }},
    {"LaterVersion", [](Bytes& b) { PutWord(b, 4, 4); }},
    {"VersionZero", [](Bytes& b) { PutWord(b, 4, 0); }},
    // Nine factors and nine levels follow, so only the count is wrong.
    {"NineOscillators",
     [](Bytes& b) {
         PutWord(b, kCountAt, 9);
         const float one = 1.0f;
         std::uint8_t bytes[4];
         std::memcpy(bytes, &one, 4);
         for (int extra = 0; extra < 4; extra++)
             b.insert(b.begin() + long(kLevelsAt), bytes, bytes + 4);
         for (int extra = 0; extra < 4; extra++)
             b.insert(b.begin() + long(kParametersAt + 16), bytes, bytes + 4);
     }},
    {"CountBeyondTheBytes", [](Bytes& b) { PutWord(b, kCountAt, 0xFFFFFFFFu); }},
    {"UnknownPhaseMode", [](Bytes& b) { PutWord(b, kModeAt, 3); }},
    {"FactorNotANumber",
     [](Bytes& b) { PutFloat(b, kFactorsAt + 8, std::numeric_limits<float>::quiet_NaN()); }},
    {"NegativeFactor", [](Bytes& b) { PutFloat(b, kFactorsAt, -1.0f); }},
    {"LevelAboveOne", [](Bytes& b) { PutFloat(b, kLevelsAt + 4, 1.5f); }},
    {"MixRecordOfAnotherTag",
     [](Bytes& b) {
         for (std::size_t at = kParametersAt + 4; at + 4 <= b.size(); at++) {
             if (std::memcmp(b.data() + at, "Mix", 4) == 0) {
                 PutWord(b, at - 8, 0x4D506173);
                 return;
             }
         }
         ADD_FAILURE() << "no Mix record";
     }},
};

INSTANTIATE_TEST_SUITE_P(Damage, DetuneHostileRecord, testing::ValuesIn(kDamage),
                         CaseName<DamageCase>);

TEST(DetuneRecord, EveryCutIsRefusedWithTheModuleUnchanged)
{
    Detune source;
    MakeDistinct(source);
    Detune target;
    test_support::ExpectEveryCutRefused(target, test_support::PresetBytes(source));
}

// --- Settings ------------------------------------------------------------------------------

TEST(DetuneSettings, GenerateAndMutateAreReproducibleAndStayInRange)
{
    Detune module;
    OptionList options;
    module.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), 3);
    const char* names[] = {"Detune", "Mix", "Oscillators"};
    for (int i = 0; i < 3; i++) {
        const ProcessorParameterMutateOption* option = options.list.ItemAt(i);
        ASSERT_NE(option, nullptr);
        EXPECT_STREQ(option->name.String(), names[i]);
        EXPECT_EQ(option->number, i + 1);
        EXPECT_EQ(option->enabled, 1);
    }

    auto run = [&](std::uint64_t word) {
        rnd_context seed{word, word ^ 0x9E3779B97F4A7C15ull};
        rnd_setseed_global(&seed);
        std::vector<float> values;
        for (int i = 0; i < 100; i++) {
            EXPECT_TRUE(module.Generate());
            const int count = module.oscillator_count;
            EXPECT_TRUE(count >= 1 && count <= Detune::kTableSize) << count;
            EXPECT_EQ(module.phase_mode, Detune::kPhaseOffset);
            for (int j = 0; j < count; j++) {
                EXPECT_TRUE(module.factors[j] >= 0.85f && module.factors[j] <= 1.15f);
                EXPECT_TRUE(module.levels[j] >= 0.5f && module.levels[j] <= 1.0f);
                values.insert(values.end(), {module.factors[j], module.levels[j]});
            }
            values.insert(values.end(), {module.detune.Value(), module.mix.Value()});
            module.Mutate(options.list, 0.3f);
            EXPECT_EQ(module.oscillator_count, count) << "amount 0.3 keeps the count";
            module.Mutate(options.list, 1.0f);
            EXPECT_TRUE(module.oscillator_count >= 1 && module.oscillator_count <= 8);
            for (MIDIParameter* parameter : {&module.detune, &module.mix})
                EXPECT_TRUE(parameter->Value() >= 0.0f && parameter->Value() <= 100.0f);
            values.insert(values.end(), {module.detune.Value(), module.mix.Value(),
                                         float(module.oscillator_count)});
        }
        return values;
    };
    const std::vector<float> first = run(19);
    EXPECT_EQ(run(19), first);
    EXPECT_NE(run(20), first);

    module.Reset();
    EXPECT_EQ(module.oscillator_count, 6);
    EXPECT_EQ(module.phase_mode, Detune::kPhaseOffset);
    EXPECT_EQ(module.detune.Value(), 32.0f);
    EXPECT_EQ(module.mix.Value(), 100.0f);
    for (int j = 0; j < Detune::kTableSize; j++) {
        EXPECT_FLOAT_EQ(module.factors[j], float(kFactors[size_t(j)]));
        EXPECT_EQ(module.levels[j], 1.0f);
    }
}

// --- The audio thread ----------------------------------------------------------------------

// The copies exist from the moment the polyphony is set: not even a voice's
// first note allocates.
TEST(DetuneRendering, AllocatesNothingAfterWarmUp)
{
    Played p;
    ASSERT_NE(p.module, nullptr);
    p.module->oscillator_count = Detune::kTableSize;
    p.module->phase_mode = Detune::kPhaseRandom;
    p.s.NoteOn(57);
    p.s.Render(20);
    p.s.out.reserve(p.s.out.size() + 300 * ManagedSound::kBlock);

    test_support::AllocationScope scope;
    for (int note : {60, 64, 67}) { // voices that have never played
        p.s.NoteOn(note);
        p.s.Render(5);
    }
    p.module->oscillator_count = 3;
    p.s.NoteOff(57);
    p.s.NoteOn(57); // the same note again
    p.s.Render(200);
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
