// The copies of Detune, Duplicate Partials and Ring Modulator heard at their
// frequency ratios behind a sawtooth of 1, 40 and 100 harmonics, low,
// middle and high on the keyboard: where the source leaves out the
// harmonics above half the sampling rate, its set keeps fewer live partials
// than records, and the copies must still run on from block to block
// rather than start again from the input's phases. Measured in the spectrum
// of the rendered output against the same sound with the module muted.

#include "engine/modules/copies/Detune.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/copies/DuplicateRingCopies.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/engine/modules/SourcePartialsSound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace copy_ratios_test
{

using test_support::CaseName;
using test_support::ManagedSound;
using test_support::NoteHz;
using test_support::Spectrum;

constexpr int kRate = 48000;
// 0.18 Hz bins: Detune's nearest copies, 1.6 Hz from the input at E2, stand
// apart.
constexpr int kMeasured = 1 << 18;

enum class Module { kDetune, kDuplicate, kRing };

// A line of the output: the fundamental moved by `ratio`, at `level` times
// the dry fundamental.
struct Line {
    double ratio;
    double level;
};

struct RatioCase {
    std::string name;
    Module module;
    int harmonics;
    int note;
};

// Detune at 100 % with its six default oscillators at full level: the input
// and each copy keep 1/7 of the level. Duplicate at a fifth with Mix 100 %:
// half each. Ring Modulator a quarter harmonic: both sidebands at the
// carrier's level.
std::vector<Line> LinesOf(Module module)
{
    switch (module) {
    case Module::kDetune: {
        std::vector<Line> lines = {{1.0, 1.0 / 7.0}};
        for (int j = 0; j < Detune::kDefaultOscillatorCount; j++)
            lines.push_back({Detune::kDefaultFactors[j], 1.0 / 7.0});
        return lines;
    }
    case Module::kDuplicate:
        return {{1.0, 0.5}, {1.5, 0.5}};
    case Module::kRing:
        return {{0.75, 1.0}, {1.25, 1.0}};
    }
    return {};
}

PartialProcessor* Insert(ManagedSound& s, Module module)
{
    switch (module) {
    case Module::kDetune: {
        Detune* detune = s.Add(new Detune());
        if (detune != nullptr)
            detune->detune.SetValue(100.0f);
        return detune;
    }
    case Module::kDuplicate: {
        DuplicatePartials* duplicate = s.Add(new DuplicatePartials());
        if (duplicate != nullptr) {
            duplicate->multiplier.SetFloat(1.5f);
            duplicate->mix.SetValue(100.0f);
            duplicate->detune.SetValue(0.0f);
        }
        return duplicate;
    }
    case Module::kRing: {
        RingModulator* ring = s.Add(new RingModulator());
        if (ring != nullptr) {
            ring->freq_mapping = RingModulator::kMappingHarmonics;
            ring->UpdateMIDIParameterRangesForFreqMapping();
            ring->modulator.SetValue(0.25f);
        }
        return ring;
    }
    }
    return nullptr;
}

// kMeasured samples of the held note after a second of warm-up.
std::vector<float> Played(RatioCase const& c, bool muted)
{
    ManagedSound s(kRate);
    s.PlayHarmonics(c.harmonics, false);
    PartialProcessor* module = Insert(s, c.module);
    EXPECT_NE(module, nullptr);
    if (module != nullptr)
        module->muted = muted ? 1 : 0;
    s.NoteOn(c.note);
    s.Render(kRate / ManagedSound::kBlock);
    const std::size_t start = s.out.size();
    s.Render(kMeasured / ManagedSound::kBlock + 1);
    return {s.out.begin() + static_cast<long>(start),
            s.out.begin() + static_cast<long>(start) + kMeasured};
}

class CopyRatios : public testing::TestWithParam<RatioCase>
{
};

TEST_P(CopyRatios, EveryCopySoundsAtItsRatioAndLevel)
{
    RatioCase const& c = GetParam();
    const std::vector<float> dry = Played(c, true);
    const std::vector<float> wet = Played(c, false);
    const Spectrum drySpectrum(dry.data(), kMeasured, 1, kRate);
    const Spectrum wetSpectrum(wet.data(), kMeasured, 1, kRate);
    ASSERT_TRUE(drySpectrum.Valid() && wetSpectrum.Valid());
    const double fundamental = NoteHz(c.note);
    const double reference = drySpectrum.Level(fundamental);
    ASSERT_GT(reference, 0.0);
    for (Line const& line : LinesOf(c.module)) {
        const double hz = fundamental * line.ratio;
        EXPECT_NEAR(wetSpectrum.Frequency(hz), hz, 0.1) << "ratio " << line.ratio;
        EXPECT_NEAR(wetSpectrum.Level(hz) / reference, line.level, 0.05 * line.level)
            << "ratio " << line.ratio;
    }
}

std::vector<RatioCase> AllCases()
{
    std::vector<RatioCase> cases;
    const std::pair<Module, const char*> modules[] = {
        {Module::kDetune, "Detune"}, {Module::kDuplicate, "Duplicate"}, {Module::kRing, "Ring"}};
    for (auto const& [module, name] : modules)
        for (int harmonics : {1, 40, 100})
            for (int note : {40, 60, 84})
                cases.push_back({std::string(name) + "Harmonics" + std::to_string(harmonics) +
                                     "Note" + std::to_string(note),
                                 module, harmonics, note});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyRatios, testing::ValuesIn(AllCases()), CaseName<RatioCase>);

// A set holding records past its count, as a source leaves the partials it
// drops above half the sampling rate: its copy is made once and then runs
// on, its phases its own, and takes the set's next state for the live
// partials only.
TEST(CopyRefresh, ASetWithRecordsPastItsCountKeepsItsCopyRunning)
{
    p_build_lookup_tables();
    Partials set;
    set.Reset();
    for (int k = 1; k <= 100; k++)
        set.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
    set.RecalculateAmplitudes();
    set.ConvertPhasesFromEditing();
    set.SetBaseFrequency(261.6f, static_cast<float>(kRate), true);
    set.SetPartialCount(91);
    for (int i = 0; i < set.GetPartialCount(); i++) {
        set.SetNextFrequency(i, set.GetFrequency(i));
        set.SetNextAmplitude(i, set.GetAmplitude(i));
    }
    ASSERT_EQ(set.partial_records.CountItems(), 100);

    DuplicateRingCopies copies;
    copies.Prepare(1, 128);
    bool filled = false;
    Partials* copy = copies.Refresh(0, set, &filled);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(filled);
    EXPECT_EQ(copy->GetPartialCount(), 91);

    copy->SetPhaseInternal(5, 1234.0f);
    set.SetNextAmplitude(5, 0.25f);
    EXPECT_EQ(copies.Refresh(0, set, &filled), copy);
    EXPECT_FALSE(filled) << "the copy is not made again";
    EXPECT_EQ(copy->GetPhaseInternal(5), 1234.0f);
    EXPECT_EQ(copy->GetNextAmplitude(5), 0.25f);
    EXPECT_EQ(copies.Skipped(), 0u);

    // A changed count makes the copy again.
    set.SetPartialCount(90);
    EXPECT_EQ(copies.Refresh(0, set, &filled), copy);
    EXPECT_TRUE(filled);
    EXPECT_EQ(copy->GetPartialCount(), 90);
    for (int row = 0; row < Partials::kRows; row++)
        EXPECT_EQ(copy->simd.Data()[11 * Partials::kBlockFloats + row * Partials::kLanes + 2], 0.0f)
            << "lane 90 is cleared in row " << row;
}

} // namespace copy_ratios_test
