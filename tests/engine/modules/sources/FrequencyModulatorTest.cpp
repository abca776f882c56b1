// The FM source: its spectrum (sidebands at 1 +- k / ratio with
// amplitudes |J_k(index)|, folded below 0, never at 0 Hz), the rendered
// sound of a voice played by a sound manager (a pure sine at index 0, the
// sideband levels measured by FFT, nothing copied past half the sampling
// rate, silence when muted), the partial count, the record (byte-identical
// round trips, refused damage), generation and mutation from a seed, and
// rendering without allocation.
//
// Expected amplitudes come from std::cyl_bessel_j, not from the engine's
// own Bessel function.

#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/engine/modules/FrequencyModulatorSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::FrequencyModulatorSound;
using test_support::OptionList;
using Bytes = std::vector<std::uint8_t>;

double J(int k, double x)
{
    return std::cyl_bessel_j(static_cast<double>(k), x);
}

// --- The spectrum ---------------------------------------------------------------------

struct SpectrumCase {
    std::string name;
    float ratio;
    float index;
    // (harmonic number, amplitude) expected in the set, in order; the set
    // holds nothing else.
    std::vector<std::pair<double, double>> partials;
};

class FrequencyModulatorSpectrum : public testing::TestWithParam<SpectrumCase>
{
};

TEST_P(FrequencyModulatorSpectrum, HoldsTheSidebandsInOrderWithoutZeroHertz)
{
    SpectrumCase const& c = GetParam();
    Partials set;
    FrequencyModulator::BuildSpectrum(set, c.ratio, c.index);
    ASSERT_EQ(set.GetPartialCount(), static_cast<int>(c.partials.size()));
    for (int i = 0; i < set.GetPartialCount(); i++) {
        EXPECT_NEAR(set.GetFrequency(i), c.partials[size_t(i)].first, 1e-5) << "partial " << i;
        EXPECT_NEAR(set.GetAmplitude(i), c.partials[size_t(i)].second, 2e-5) << "partial " << i;
    }
    EXPECT_EQ(set.one_per_sum_of_amplitudes, 1.0f);
}

const SpectrumCase kSpectrumCases[] = {
    {"IndexZeroIsTheCarrierAlone", 4.0f, 0.0f, {{1.0, 1.0}}},
    // J_3(0.1) is about 0.00002: the series ends after order 2. Order 1's
    // lower sideband lands on 0 Hz and is left out; order 2's folds onto
    // the carrier.
    {"RatioOneIndexTenthEndsAfterOrderTwo",
     1.0f,
     0.1f,
     {{1.0, J(0, 0.1) + J(2, 0.1)}, {2.0, J(1, 0.1)}, {3.0, J(2, 0.1)}}},
    // Order 4 lands on 0 Hz (left out), orders 5 to 7 fold onto orders 3 to
    // 1; J_8(2) is below 0.0001.
    {"DefaultRatioFoldsAndLeavesOutZero",
     4.0f,
     2.0f,
     {{0.25, J(3, 2) + J(5, 2)},
      {0.5, J(2, 2) + J(6, 2)},
      {0.75, J(1, 2) + J(7, 2)},
      {1.0, J(0, 2)},
      {1.25, J(1, 2)},
      {1.5, J(2, 2)},
      {1.75, J(3, 2)},
      {2.0, J(4, 2)},
      {2.25, J(5, 2)},
      {2.5, J(6, 2)},
      {2.75, J(7, 2)}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyModulatorSpectrum, testing::ValuesIn(kSpectrumCases),
                         CaseName<SpectrumCase>);

// A negative J_k is stored as its magnitude half a cycle on.
TEST(FrequencyModulatorSpectrumSigns, NegativeBesselValuesTurnThePhase)
{
    Partials set;
    FrequencyModulator::BuildSpectrum(set, 1000.0f, 5.0f); // J_0(5) < 0
    const int carrier = set.FindPartialIndex(1.0f);
    ASSERT_GE(carrier, 0);
    EXPECT_NEAR(set.GetAmplitude(carrier), -J(0, 5.0), 1e-5);
    EXPECT_EQ(set.GetPhaseInternal(carrier), 0.5f);
}

// Far past the parameter's range the series still stops after order 149.
TEST(FrequencyModulatorSpectrumSigns, StopsAfterOrder149)
{
    Partials set;
    FrequencyModulator::BuildSpectrum(set, 1000.0f, 200.0f);
    ASSERT_EQ(set.GetPartialCount(), FrequencyModulator::kMaxSpectrumPartials);
    EXPECT_NEAR(set.GetFrequency(0), 1.0 - 0.149, 1e-5);
    EXPECT_NEAR(set.GetFrequency(set.GetPartialCount() - 1), 1.0 + 0.149, 1e-5);
}

// --- Rendered through a sound manager --------------------------------------------------

TEST(FrequencyModulatorRendering, IndexZeroPlaysAPureSine)
{
    FrequencyModulatorSound s;
    s.AllowIndexZero();
    s.source->index.SetValue(0.0f);
    s.NoteOn(69);
    const test_support::Spectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());
    const double carrier = spectrum.Level(440.0);
    ASSERT_GT(carrier, 0.0);
    EXPECT_NEAR(spectrum.Frequency(440.0), 440.0, 0.5);
    // Where the default ratio would put sidebands, and the harmonics.
    for (double hz : {110.0, 220.0, 330.0, 550.0, 660.0, 880.0, 1320.0})
        EXPECT_LT(spectrum.Level(hz), 1e-4 * carrier) << hz << " Hz";
}

struct LevelCase {
    std::string name;
    float ratio;
    float index;
    double sidebandHarmonic; // measured against the carrier
    double expectedRatio;    // |sideband| / |carrier|
};

class FrequencyModulatorLevels : public testing::TestWithParam<LevelCase>
{
};

TEST_P(FrequencyModulatorLevels, SidebandsSoundAtTheirBesselLevels)
{
    LevelCase const& c = GetParam();
    FrequencyModulatorSound s;
    s.source->ratio.SetValue(c.ratio);
    s.source->index.SetValue(c.index);
    s.NoteOn(57); // 220 Hz
    const test_support::Spectrum spectrum = s.Measure();
    ASSERT_TRUE(spectrum.Valid());
    const double ratio = spectrum.Level(220.0 * c.sidebandHarmonic) / spectrum.Level(220.0);
    EXPECT_NEAR(ratio, c.expectedRatio, 0.01 * c.expectedRatio);
}

const LevelCase kLevelCases[] = {
    {"FirstUpperSidebandAtTheDefaults", 4.0f, 2.0f, 1.25, J(1, 2) / J(0, 2)},
    // Order 4 below folds onto the carrier.
    {"ThirdUpperSidebandAtIndexOne", 2.0f, 1.0f, 2.5, J(3, 1) / (J(0, 1) + J(4, 1))},
    // Ratio 0.5: the modulator at twice the carrier; each lower sideband
    // folds onto the upper one an order below.
    {"FoldedOntoTheCarrier", 0.5f, 1.5f, 3.0, (J(1, 1.5) + J(2, 1.5)) / (J(0, 1.5) + J(1, 1.5))},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyModulatorLevels, testing::ValuesIn(kLevelCases),
                         CaseName<LevelCase>);

struct VoiceCase {
    std::string name;
    int note;
    float ratio;
    float index;
    bool muted;
};

class FrequencyModulatorVoice : public testing::TestWithParam<VoiceCase>
{
};

// What reaches the oscillators: nothing at or above half the sampling
// rate, nothing at 0 Hz, and a muted module's partials all silent.
TEST_P(FrequencyModulatorVoice, HandsOnOnlyPlayablePartials)
{
    VoiceCase const& c = GetParam();
    FrequencyModulatorSound s;
    s.source->ratio.SetValue(c.ratio);
    s.source->index.SetValue(c.index);
    s.source->muted = c.muted ? 1 : 0;
    s.NoteOn(c.note);
    std::vector<float> const& out = s.Render(2048);
    const double hz = test_support::NoteHz(c.note);

    Partials const* set = nullptr;
    for (int v = 0; v < FrequencyModulatorSound::kVoices && set == nullptr; v++) {
        FrequencyModulator::FrequencyModulatorInstance const* record =
            s.source->FrequencyModulatorInstanceAt(v);
        if (record->last_note == c.note)
            set = record->partials.get();
    }
    ASSERT_NE(set, nullptr);
    ASSERT_GT(set->GetPartialCount(), 0);
    Partials full;
    FrequencyModulator::BuildSpectrum(full, c.ratio, c.index);
    int below = 0;
    for (int i = 0; i < full.GetPartialCount(); i++)
        below += full.GetFrequency(i) * hz < FrequencyModulatorSound::kRate / 2 ? 1 : 0;
    EXPECT_EQ(set->GetPartialCount(), below);
    // The first slice ramps from the note's start to the muted level.
    double peak = 0.0;
    for (std::size_t n = 1024; n < out.size(); n++)
        peak = std::max(peak, std::fabs(double(out[n])));
    for (int i = 0; i < set->GetPartialCount(); i++) {
        EXPECT_GT(set->GetFrequency(i), 0.0f);
        if (c.muted) {
            EXPECT_EQ(set->GetNextAmplitude(i), 0.0f);
        }
    }
    if (c.muted) {
        EXPECT_EQ(peak, 0.0);
    } else {
        EXPECT_GT(peak, 0.01);
    }
}

const VoiceCase kVoiceCases[] = {
    {"LowNoteKeepsTheWholeSpectrum", 45, 4.0f, 2.0f, false},
    {"HighNoteLeavesOutWhatPassesHalfTheRate", 115, 1.0f, 10.0f, false},
    {"HighIndexAtATopNote", 127, 0.1f, 50.0f, false},
    {"MutedStillHandsOnSilentPartials", 60, 4.0f, 2.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyModulatorVoice, testing::ValuesIn(kVoiceCases),
                         CaseName<VoiceCase>);

TEST(FrequencyModulatorRendering, CountsTheBudgetForEverySoundingVoice)
{
    FrequencyModulatorSound s;
    EXPECT_EQ(s.source->CountAllPartials(), 0u);
    s.NoteOn(60);
    s.NoteOn(64);
    s.Render(1024);
    EXPECT_EQ(s.source->partial_budget, FrequencyModulator::kDefaultBudget);
    EXPECT_EQ(s.source->CountAllPartials(), 400u);
}

// Two voices whose index differs: each keeps the spectrum of its
// own index, however the working set was rebuilt in between.
TEST(FrequencyModulatorRendering, VoicesOfDifferentIndexKeepTheirOwnSpectrum)
{
    FrequencyModulatorSound s;
    // Key tracking: the index follows the note number.
    ASSERT_NE(s.source->index.AddMIDIController(kControllerNoteNumber, -1), 0u);
    s.NoteOn(60);
    s.Render(1024);
    s.NoteOn(72); // starts after the first voice's key was stored
    s.Render(4096);
    for (int v = 0; v < FrequencyModulatorSound::kVoices; v++) {
        FrequencyModulator::FrequencyModulatorInstance const* record =
            s.source->FrequencyModulatorInstanceAt(v);
        if (record->last_note < 0)
            continue;
        Partials expected;
        FrequencyModulator::BuildSpectrum(
            expected, s.source->ratio.GetValue(std::uint8_t(record->last_note)),
            s.source->index.GetValue(std::uint8_t(record->last_note)));
        Partials const& set = *record->partials;
        ASSERT_EQ(set.GetPartialCount(), expected.GetPartialCount())
            << "note " << int(record->last_note);
        for (int i = 0; i < set.GetPartialCount(); i++)
            EXPECT_NEAR(set.GetNextAmplitude(i), expected.GetAmplitude(i), 1e-6)
                << "note " << int(record->last_note) << ", partial " << i;
    }
}

// --- Record --------------------------------------------------------------------------

void MakeDistinct(FrequencyModulator& module)
{
    module.partial_budget = 321;
    module.ratio.SetValue(2.7182f);
    module.index.SetValue(13.5f);
    ASSERT_NE(module.index.AddMIDIController(1, -1), 0u);
}

TEST(FrequencyModulatorRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    FrequencyModulator source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    FrequencyModulator copy;
    ASSERT_EQ(test_support::ReadPresetBytes(copy, record), 0);
    EXPECT_EQ(test_support::PresetBytes(copy), record);
    EXPECT_EQ(copy.partial_budget, 321);

    FrequencyModulatorSound first;
    MakeDistinct(*first.source);
    PBuffer written;
    ASSERT_EQ(first.manager.Flatten(written), 0);
    const Bytes sound(written.Data(), written.Data() + written.Position());
    FrequencyModulatorSound second;
    PBuffer read(const_cast<std::uint8_t*>(sound.data()), static_cast<int>(sound.size()));
    ASSERT_EQ(second.manager.Unflatten(read), 0);
    PBuffer again;
    ASSERT_EQ(second.manager.Flatten(again), 0);
    EXPECT_EQ(Bytes(again.Data(), again.Data() + again.Position()), sound);
}

using test_support::PutWord;

struct DamageCase {
    std::string name;
    std::function<void(Bytes&)> damage;
};

class FrequencyModulatorHostileRecord : public testing::TestWithParam<DamageCase>
{
};

TEST_P(FrequencyModulatorHostileRecord, IsRefusedWithTheModuleUnchanged)
{
    FrequencyModulator source;
    MakeDistinct(source);
    Bytes record = test_support::PresetBytes(source);
    GetParam().damage(record);
    FrequencyModulator target;
    EXPECT_TRUE(test_support::RefusedUnchanged(target, record, test_support::PresetBytes(target)));
}

const DamageCase kDamage[] = {
    {"OtherTag", [](Bytes& b) { PutWord(b, 0, 0x53757072); }},
    {"LaterVersion", [](Bytes& b) { PutWord(b, 4, 2); }},
    {"RatioRecordOfAnotherTag", [](Bytes& b) { PutWord(b, 16, 0x4D506173); }},
    // The index record's assignment count, far beyond the bytes: the
    // ratio read before it must not change either.
    {"IndexAssignmentCountBeyondTheBytes",
     [](Bytes& b) {
         for (std::size_t at = 20; at + 4 <= b.size(); at++) {
             if (std::memcmp(b.data() + at, "Index", 6) == 0) {
                 PutWord(b, at + 6 + 4, 0x00FFFFFF);
                 return;
             }
         }
         ADD_FAILURE() << "no index record";
     }},
};

INSTANTIATE_TEST_SUITE_P(Damage, FrequencyModulatorHostileRecord, testing::ValuesIn(kDamage),
                         CaseName<DamageCase>);

TEST(FrequencyModulatorRecord, EveryCutIsRefusedWithTheModuleUnchanged)
{
    FrequencyModulator source;
    MakeDistinct(source);
    FrequencyModulator target;
    test_support::ExpectEveryCutRefused(target, test_support::PresetBytes(source));
}

// The two records share their tag; the Waveforms fields before its
// parameters do not parse as an FM record's.
TEST(FrequencyModulatorRecord, AWaveformsRecordIsRefused)
{
    SimpleWaveforms waveforms;
    FrequencyModulator target;
    EXPECT_TRUE(test_support::RefusedUnchanged(target, test_support::PresetBytes(waveforms),
                                               test_support::PresetBytes(target)));
}

// --- Settings -------------------------------------------------------------------------

TEST(FrequencyModulatorSettings, GenerateAndMutateAreReproducibleAndStayInRange)
{
    FrequencyModulator module;
    OptionList options;
    module.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), 2);
    const ProcessorParameterMutateOption* ratioOption = options.list.ItemAt(0);
    const ProcessorParameterMutateOption* indexOption = options.list.ItemAt(1);
    ASSERT_TRUE(ratioOption != nullptr && indexOption != nullptr);
    EXPECT_STREQ(ratioOption->name.String(), "Ratio (Fc/Fm)");
    EXPECT_STREQ(indexOption->name.String(), "Index");
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(options.list.ItemAt(i)->number, i + 1);
        EXPECT_EQ(options.list.ItemAt(i)->enabled, 1);
    }

    auto run = [&](std::uint64_t word) {
        rnd_context seed{word, word ^ 0x9E3779B97F4A7C15ull};
        rnd_setseed_global(&seed);
        std::vector<float> values;
        for (int i = 0; i < 100; i++) {
            EXPECT_TRUE(module.Generate());
            const float ratio = module.ratio.Value();
            const float index = module.index.Value();
            EXPECT_TRUE(ratio >= 0.1f && ratio <= 20.0f) << ratio;
            EXPECT_TRUE(index >= 0.1f && index <= 50.0f) << index;
            module.Mutate(options.list, 0.2f);
            EXPECT_LE(std::fabs(module.ratio.Value() - ratio), 0.1f * 19.9f + 1e-4f);
            EXPECT_LE(std::fabs(module.index.Value() - index), 0.1f * 49.9f + 1e-4f);
            EXPECT_TRUE(module.index.Value() >= 0.1f && module.index.Value() <= 50.0f);
            values.insert(values.end(), {ratio, index, module.ratio.Value(), module.index.Value()});
        }
        return values;
    };
    const std::vector<float> first = run(36);
    EXPECT_EQ(run(36), first);
    EXPECT_NE(run(37), first);

    module.partial_budget = 5;
    module.Reset();
    EXPECT_EQ(module.partial_budget, 200);
    EXPECT_EQ(module.ratio.Value(), 4.0f);
    EXPECT_EQ(module.index.Value(), 2.0f);
}

// --- The audio thread --------------------------------------------------------------

TEST(FrequencyModulatorRendering, AllocatesNothingAfterWarmUp)
{
    FrequencyModulatorSound s;
    s.NoteOn(48);
    s.Render(4096);

    test_support::AllocationScope scope;
    for (int note : {52, 55, 60, 127}) { // voices that have never played
        s.NoteOn(note);
        s.Render(1024);
    }
    // Rebuilds on continuing notes, up to the largest spectrum in range.
    for (float index : {0.1f, 25.0f, 50.0f}) {
        s.source->index.SetValue(index);
        s.source->ratio.SetValue(0.1f);
        s.Render(1024);
    }
    s.NoteOff(48);
    s.NoteOn(48);
    s.Render(4096);
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
