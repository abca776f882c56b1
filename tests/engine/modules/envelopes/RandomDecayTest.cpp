// The Random Decay module, played by a sound manager behind a Waveforms
// source: the rates it draws at a note's start lie within average +-
// difference (held to 0..1) and fill that span, the slowest of them decides
// when the voice ends (measured on the rendered output), a seed reproduces
// draws, generation and mutation, and the record reads back byte for byte
// and refuses damage without changing anything.
//
// A rate v loses 0.0008 v of the level per sample at 48 kHz; the rates are
// read back from the factors the module leaves in the voice's partial set.

#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::ManagedSound;
using test_support::OptionList;
using Bytes = std::vector<std::uint8_t>;

void Seed(std::uint64_t word)
{
    rnd_context seed{word, word ^ 0x9E3779B97F4A7C15ull};
    rnd_setseed_global(&seed);
}

// A saw of 100 harmonics on a low note, with the module behind it.
struct RandomDecayPlayed {
    explicit RandomDecayPlayed(int rate = 48000) : s(rate)
    {
        s.PlayHarmonics(100, false);
        module = s.Add(new RandomDecay());
    }

    // The rates of the voice's partials, from the factors in the set the
    // walk of the last block left.
    std::vector<double> Rates()
    {
        std::vector<double> rates;
        PartialList* list = s.sound->render_result;
        if (list == nullptr || list->CountItems() != 1 || list->ItemAt(0) == nullptr)
            return rates;
        Partials& set = *list->ItemAt(0);
        const int slot = set.AcquireExtraDataIndex(module, Decay::kFactorKey);
        if (slot < 0)
            return rates;
        const double exponent = s.sound->sampling_rate / 48000.0;
        for (int i = 0; i < set.GetPartialCount(); i++) {
            const double perSample48k = std::pow(set.partial_records[i].extra_data[slot], exponent);
            rates.push_back((1.0 - perSample48k) / 0.0008);
        }
        return rates;
    }

    ManagedSound s;
    RandomDecay* module = nullptr; // owned by the sound
};

// --- Drawn rates ------------------------------------------------------------------

struct SpreadCase {
    std::string name;
    float average;
    float difference;
    double lowest; // of the span the rates must fill
    double highest;
    int heldAtOne; // at least this many rates held to 1 (a span past it)
};

class RandomDecaySpread : public testing::TestWithParam<SpreadCase>
{
};

TEST_P(RandomDecaySpread, RatesFillTheSpanAroundTheAverageWithinZeroToOne)
{
    SpreadCase const& c = GetParam();
    RandomDecayPlayed p;
    ASSERT_NE(p.module, nullptr);
    p.module->average_decay_rate.SetValue(c.average);
    p.module->max_difference.SetValue(c.difference);
    Seed(7);
    p.s.NoteOn(30);
    p.s.Render(1);
    const std::vector<double> rates = p.Rates();
    ASSERT_EQ(rates.size(), 100u);
    const double span = c.highest - c.lowest;
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    EXPECT_GE(*low, c.lowest - 1e-3);
    EXPECT_LE(*high, c.highest + 1e-3);
    EXPECT_LE(*low, c.lowest + 0.1 * span + 1e-3) << "the draws reach down the span";
    EXPECT_GE(*high, c.highest - 0.1 * span - 1e-3) << "and up it";
    const auto atOne =
        std::count_if(rates.begin(), rates.end(), [](double r) { return r > 1.0 - 1e-4; });
    EXPECT_GE(atOne, c.heldAtOne);
}

const SpreadCase kSpreads[] = {
    {"HalfAroundHalfCoversEverything", 0.5f, 0.5f, 0.0, 1.0, 0},
    {"PastOneIsHeldToOne", 0.9f, 0.5f, 0.4, 1.0, 20},
    {"BelowZeroIsHeldToZero", 0.05f, 0.3f, 0.0, 0.35, 0},
    {"NoDifferenceIsOneRate", 0.2f, 0.0f, 0.2, 0.2, 0},
};

INSTANTIATE_TEST_SUITE_P(Spreads, RandomDecaySpread, testing::ValuesIn(kSpreads),
                         CaseName<SpreadCase>);

// The voice ends when its slowest partial has fallen below 1e-5, whatever
// the sampling rate.
TEST(RandomDecayVoiceEnd, TheSlowestPartialDecidesWhenTheVoiceEnds)
{
    for (int rate : {44100, 96000}) {
        RandomDecayPlayed p(rate);
        ASSERT_NE(p.module, nullptr);
        p.module->average_decay_rate.SetValue(0.6f);
        p.module->max_difference.SetValue(0.3f);
        Seed(11);
        p.s.NoteOn(30);
        p.s.Render(1);
        const std::vector<double> rates = p.Rates();
        ASSERT_FALSE(rates.empty());
        const double slowest = *std::min_element(rates.begin(), rates.end());
        const double seconds = std::log(1e-5) / (48000.0 * std::log(1.0 - 0.0008 * slowest));
        const std::uint64_t end = p.s.RenderUntilSilent(3 * rate / ManagedSound::kBlock);
        ASSERT_NE(end, 0u) << rate;
        EXPECT_NEAR(static_cast<double>(end) / rate, seconds, 2.0 * ManagedSound::kBlock / rate)
            << rate;
    }
}

TEST(RandomDecayVoiceEnd, TheSameSeedDrawsTheSameRatesAndANewNoteNewOnes)
{
    auto draw = [](std::uint64_t seed) {
        RandomDecayPlayed p;
        Seed(seed);
        p.s.NoteOn(30);
        p.s.Render(1);
        std::vector<double> rates = p.Rates();
        // The same voice struck again draws anew.
        p.s.NoteOff(30);
        p.s.Render(1);
        p.s.NoteOn(30);
        p.s.Render(1);
        const std::vector<double> again = p.Rates();
        EXPECT_NE(again, rates);
        return rates;
    };
    const std::vector<double> first = draw(3);
    EXPECT_EQ(draw(3), first);
    EXPECT_NE(draw(4), first);
}

// --- Records ------------------------------------------------------------------------

void MakeDistinct(RandomDecay& module)
{
    module.average_decay_rate.SetValue(0.625f);
    module.max_difference.SetValue(0.125f);
    (void)module.max_difference.AddMIDIController(74, -1);
}

TEST(RandomDecayRecord, RoundTripsByteForByteAloneAndInTheSound)
{
    RandomDecay source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    ASSERT_GE(record.size(), 12u);
    std::uint32_t count = 0;
    std::memcpy(&count, record.data() + 8, 4);
    EXPECT_EQ(count, 2u);
    RandomDecay copy;
    EXPECT_EQ(test_support::ReadPresetBytes(copy, record), 0);
    EXPECT_EQ(test_support::PresetBytes(copy), record);

    RandomDecayPlayed first;
    ASSERT_NE(first.module, nullptr);
    MakeDistinct(*first.module);
    Bytes sound = first.s.Record();
    ASSERT_FALSE(sound.empty());
    ManagedSound second(48000);
    PBuffer buffer(sound.data(), static_cast<int>(sound.size()));
    ASSERT_EQ(second.manager.Unflatten(buffer), 0);
    EXPECT_EQ(second.Record(), sound);
}

TEST(RandomDecayRecord, DamageAnywhereIsRefusedWithTheModuleUnchanged)
{
    RandomDecay source;
    MakeDistinct(source);
    const Bytes record = test_support::PresetBytes(source);
    RandomDecay target;
    const Bytes before = test_support::PresetBytes(target);
    auto refused = [&](Bytes const& bytes, std::string const& what) {
        EXPECT_TRUE(test_support::RefusedUnchanged(target, bytes, before)) << what;
    };
    test_support::ExpectEveryCutRefused(target, record);

    // The second parameter's tag: the first one, read whole, must not
    // have changed either.
    Bytes second = record;
    const std::uint8_t mpar[4] = {'r', 'a', 'P', 'M'};
    const auto firstAt = std::search(second.begin(), second.end(), mpar, mpar + 4);
    const auto secondAt = std::search(firstAt + 4, second.end(), mpar, mpar + 4);
    ASSERT_NE(secondAt, second.end());
    *secondAt = 's';
    refused(second, "second parameter damaged");

    for (std::uint32_t word : {0x52446564u, 0u}) { // another tag; version 0
        Bytes other = record;
        std::memcpy(other.data() + (word == 0 ? 4 : 0), &word, 4);
        refused(other, "frame " + std::to_string(word));
    }
}

// --- Settings -------------------------------------------------------------------------

TEST(RandomDecaySettings, GenerateAndMutateAreReproducibleAndStayInRange)
{
    RandomDecay module;
    OptionList options;
    module.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), 2);
    ProcessorParameterMutateOption const* average = options.list.ItemAt(0);
    ProcessorParameterMutateOption const* difference = options.list.ItemAt(1);
    ASSERT_NE(average, nullptr);
    ASSERT_NE(difference, nullptr);
    EXPECT_STREQ(average->name.String(), "Average Decay Rate");
    EXPECT_STREQ(difference->name.String(), "Max. Difference From Average");
    EXPECT_EQ(average->number, 1);
    EXPECT_EQ(difference->number, 2);
    EXPECT_EQ(average->enabled + difference->enabled, 2);

    auto run = [&](std::uint64_t seed) {
        Seed(seed);
        std::vector<float> values;
        for (int i = 0; i < 200; i++) {
            EXPECT_TRUE(module.Generate());
            const float a = module.average_decay_rate.Value();
            const float d = module.max_difference.Value();
            EXPECT_TRUE(a >= 0.0f && a <= 1.0f) << a;
            EXPECT_TRUE(d >= 0.0f && d <= 0.5f) << d;
            module.Mutate(options.list, 1.0f);
            const float ma = module.average_decay_rate.Value();
            const float md = module.max_difference.Value();
            EXPECT_TRUE(ma >= 0.0f && ma <= 1.0f) << ma;
            EXPECT_TRUE(md >= 0.0f && md <= 1.0f) << md;
            EXPECT_LE(std::fabs(ma - a), 0.5f + 1e-6f) << "half the span at amount 1";
            values.insert(values.end(), {a, d, ma, md});
        }
        return values;
    };
    const std::vector<float> first = run(21);
    EXPECT_EQ(run(21), first);
    EXPECT_NE(run(22), first);

    module.Reset();
    EXPECT_EQ(module.average_decay_rate.Value(), 0.2f);
    EXPECT_EQ(module.max_difference.Value(), 0.1f);
}

// --- The audio thread -----------------------------------------------------------------

TEST(RandomDecayRendering, AllocatesNothingAfterWarmUp)
{
    RandomDecayPlayed p;
    ASSERT_NE(p.module, nullptr);
    p.s.NoteOn(30);
    p.s.Render(20);
    p.s.out.reserve(p.s.out.size() + 300 * ManagedSound::kBlock);

    test_support::AllocationScope scope;
    for (int note : {40, 45, 52}) { // voices that have never played
        p.s.NoteOn(note);
        p.s.Render(5);
    }
    p.s.NoteOff(30);
    p.s.NoteOn(30);
    p.s.Render(200);
    EXPECT_EQ(scope.Count(), 0u);
}

} // namespace
