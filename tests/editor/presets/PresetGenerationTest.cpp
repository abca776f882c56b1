/*
 * Follows a generation from the stored options list to the published preset: the list is read and
 * completed, a plan drawn from it and a configuration mask, a sound built from the plan, and its
 * level measured. The earlier tests call these stages one by one; the later ones run the whole
 * path through an editor without a window and read the result as soon as the call returns. A list
 * entry is a 32-bit word with the class in its low 16 bits and flags in bits 28 to 31. Most tests
 * set the process-wide random state first, or narrow the list until a draw has one possible
 * outcome.
 */
#include "editor/presets/PresetGeneration.h"

#include "editor/shell/QorinEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "presets/PresetDB.h"
#include "presets/ProcessorPresetDB.h"
#include "tests/support/Checked.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace preset_generation_test
{

namespace pg = preset_generation;
// No stored module presets.
pg::ModulePresets const* const kNoPresets = nullptr;
using test_support::Checked;
using test_support::TempFolder;

// Sets both words of the process-wide random state. The draws that follow repeat from run to run,
// as long as nothing else draws from that state in between.
void Seed(std::uint64_t s0, std::uint64_t s1)
{
    rnd_context context{s0, s1};
    rnd_setseed_global(&context);
}

// A complete list in which only the given classes are usable.
TArray<std::uint32_t> ListWithOnly(std::initializer_list<int> usable)
{
    TArray<std::uint32_t> list;
    // Completing an empty list yields every built-in entry, so the classes that were not asked for
    // are present too, just unticked.
    pg::CompleteGenerationList(list);
    for (int i = 0; i < list.CountItems(); i++) {
        bool keep = false;
        for (int id : usable)
            keep = keep || pg::EntryClass(list[i]) == id;
        // Changes the usable bit alone. Hear and dice keep their built-in values, and a class that
        // is unticked by default, such as 20, becomes usable when named.
        list[i] = keep ? (list[i] | pg::kUsable) : (list[i] & ~pg::kUsable);
    }
    return list;
}

// The queues as letters: S source, A envelope, P modifier, + adder; the
// classes given name which letter a class is.
std::vector<std::string> QueueLetters(Sound* sound, int sourceClass, int modifierClass)
{
    // A queue of source, envelope and two modifiers reads "SAPP". One string per queue, in the
    // sound's order, lets a whole graph be compared at once.
    std::vector<std::string> queues;
    for (ProcessorQueue* queue : sound->queues) {
        std::string text;
        for (PartialProcessor* module : Checked(queue).processors) {
            const int id = Checked(module).processor_class;
            // A class outside the four known ones becomes '?', so a wrong module shows up in the
            // failed comparison instead of being dropped.
            char const letter = id == sourceClass          ? 'S'
                                : id == kClassADSREnvelope ? 'A'
                                : id == modifierClass      ? 'P'
                                : id == kClassAdder        ? '+'
                                                           : '?';
            text += letter;
        }
        queues.push_back(text);
    }
    return queues;
}

// The sound's modules with their parameters' values, as text.
std::string Describe(Sound* sound)
{
    // One line per module: its class, a colon, then its values. The values are written with six
    // decimals, so smaller differences do not show.
    std::string text;
    Checked(sound).ForEachProcessor([&](PartialProcessor* module) {
        text += std::to_string(Checked(module).processor_class) + ":";
        for (MIDIParameter* parameter : module->parameters)
            text += " " + std::to_string(Checked(parameter).Value());
        text += "\n";
    });
    return text;
}

// --- The list and its stored form ----------------------------------------------------

TEST(PresetGenerationList, FreshListIsTheBuiltInTableInOrder)
{
    // The table, written out independently: class, usable, preset, random,
    // can randomise.
    struct Row {
        int id;
        int u, p, r, c;
    };
    // The order counts as well as the content, since row i is compared with entry i.
    const Row rows[] = {
        {21, 1, 1, 1, 1}, {35, 1, 1, 1, 1}, {23, 0, 1, 0, 1}, {1, 0, 1, 0, 0},  {32, 0, 1, 0, 0},
        {36, 1, 1, 1, 1}, {4, 1, 1, 1, 1},  {5, 1, 1, 0, 0},  {6, 1, 1, 0, 0},  {7, 1, 1, 0, 0},
        {9, 1, 1, 1, 1},  {10, 1, 1, 1, 1}, {11, 1, 1, 0, 0}, {12, 1, 1, 1, 1}, {13, 1, 1, 1, 1},
        {14, 1, 1, 1, 1}, {15, 1, 1, 1, 1}, {16, 1, 1, 1, 0}, {17, 1, 1, 1, 1}, {18, 1, 1, 1, 1},
        {19, 1, 1, 1, 1}, {20, 0, 1, 1, 1}, {22, 1, 1, 1, 1}, {24, 0, 1, 0, 1}, {25, 1, 1, 0, 0},
        {26, 1, 1, 1, 1}, {27, 0, 1, 0, 0}, {28, 1, 1, 1, 1}, {29, 1, 1, 1, 1}, {30, 1, 1, 1, 1},
        {31, 1, 1, 1, 1}, {33, 0, 1, 1, 1},
    };
    TArray<std::uint32_t> list;
    pg::CompleteGenerationList(list);
    ASSERT_EQ(list.CountItems(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < list.CountItems(); i++) {
        Row const& row = rows[i];
        // Row 16, Detune, has all four flags: 19 is 0x13, so the word is 0xF0000013. Row 2, class
        // 23, has bits 30 and 28 and gives 0x50000017.
        const std::uint32_t expected = static_cast<std::uint32_t>(row.id) | (row.u ? 1u << 31 : 0) |
                                       (row.p ? 1u << 30 : 0) | (row.r ? 1u << 29 : 0) |
                                       (row.c ? 1u << 28 : 0);
        EXPECT_EQ(list[i], expected) << "row " << i;
    }
}

TEST(PresetGenerationList, SavedListKeepsItsChoicesAndGetsMissingEntriesAppended)
{
    // Detune saved unusable with bit 28 cleared; Pitch Bend CC, which
    // cannot randomise, saved claiming bit 28.
    const std::uint32_t detune = 19u | 1u << 30;
    // Bits 30 and 29 are left out of this entry on purpose: completing the list must not bring the
    // user's choices back.
    const std::uint32_t pitchBend = 16u | 1u << 31 | 1u << 28;
    TArray<std::uint32_t> list;
    list.AddItem(detune);
    list.AddItem(pitchBend);
    pg::CompleteGenerationList(list);

    ASSERT_EQ(list.CountItems(), 32);
    // Whether a class can randomise is taken from the built-in table, not from the saved word; the
    // other flags are the user's and stay.
    EXPECT_EQ(list[0], detune | 1u << 28) << "bit 28 restored, the rest kept";
    EXPECT_EQ(list[1], 16u | 1u << 31) << "bit 28 taken away";
    // The other thirty in table order behind them.
    EXPECT_EQ(list[2], pg::BuiltinEntryAt(0));
    // Rows 0 and 31 are neither of the two saved classes, so they open and close the appended
    // part: 2 saved + 30 appended = 32.
    EXPECT_EQ(list[31], pg::BuiltinEntryAt(31));
    // The saved classes must not turn up a second time among the appended entries.
    for (int i = 2; i < 32; i++) {
        EXPECT_NE(pg::EntryClass(list[i]), 19);
        EXPECT_NE(pg::EntryClass(list[i]), 16);
    }
}

TEST(PresetGenerationList, StoredItemsReadSafely)
{
    // Lays the words out as raw bytes in the machine's own order, four for each entry.
    auto bytes = [](std::initializer_list<std::uint32_t> entries) {
        std::string out;
        for (std::uint32_t entry : entries)
            out.append(reinterpret_cast<char const*>(&entry), 4);
        return out;
    };
    const std::uint32_t detune = 19u | 1u << 31;
    struct Case {
        char const* name;
        std::string data;
        int status;
        std::vector<std::uint32_t> expected;
    };
    // One entry above the limit. The length is still a multiple of 4, so the -1 comes from the
    // size alone.
    std::string oversized(4 * (pg::kMaxStoredEntries + 1), '\0');
    // Two whole entries and two loose bytes, 10 in all: the status is -1, yet both entries are
    // read.
    std::string cut = bytes({detune, 5u}) + std::string("\x01\x02", 2);
    // Dropped classes, repeats and cleared bits are not errors and leave the status at 0. The
    // cases with -1 are those whose length is wrong or too large.
    const Case cases[] = {
        {"empty", "", 0, {}},
        {"clean", bytes({detune, 5u | 1u << 30}), 0, {detune, 5u | 1u << 30}},
        {"length not a multiple of 4 keeps the whole entries", cut, -1, {detune, 5u}},
        {"unknown and router classes are dropped",
         bytes({34u, 2u, 999u | 1u << 31, detune}),
         0,
         {detune}},
        {"a repeated class keeps its first entry", bytes({detune, 19u}), 0, {detune}},
        {"bits 16-27 are cleared", bytes({detune | 0x0FFF0000u}), 0, {detune}},
        {"absurd size reads as empty", oversized, -1, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<std::uint32_t> list;
        list.AddItem(123u); // emptied first
        EXPECT_EQ(pg::ReadGenerationList(c.data.data(), c.data.size(), list), c.status);
        ASSERT_EQ(list.CountItems(), static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(list[int(i)], c.expected[i]);
    }
    TArray<std::uint32_t> list;
    // A null pointer is refused even though a size of 8 is claimed, and the list comes back empty.
    EXPECT_EQ(pg::ReadGenerationList(nullptr, 8, list), -1);
    EXPECT_EQ(list.CountItems(), 0);
}

// The editor reads "GenID" when it is made and writes it back as it goes.
TEST(PresetGenerationList, EditorKeepsTheListInItsSettings)
{
    PMessage settings;
    Context root(&settings, "TestUnit");
    SoundManager manager;
    PMessage stored;
    const std::uint32_t saved[] = {19u | 1u << 30, 21u | 1u << 31 | 1u << 29};
    stored.AddData("GenID", kTypeBuffer, saved, sizeof saved);
    // The list has to be in the settings before the editor is made, because it is read at that
    // moment.
    settings.AddMessage("Editor", &stored);

    auto* editor = new QorinEditor(&root, &manager, nullptr, nullptr, nullptr, nullptr);
    // Two entries, as saved: making the editor reads the list but does not complete it yet.
    ASSERT_EQ(editor->fGenerationIDs.CountItems(), 2);
    EXPECT_EQ(editor->fGenerationIDs[0], saved[0]);
    // This completes the list. Both saved entries gain bit 28 here, as the checks at the end
    // expect.
    editor->UpdateGenerationOptions();
    editor->fGenerationIDs[1] &= ~(1u << 31);
    // Taken before the release, since the editor may not be touched after it.
    const int count = editor->fGenerationIDs.CountItems();
    (void)editor->Release();

    PMessage written;
    ASSERT_EQ(settings.FindMessage("Editor", &written), 0);
    void const* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(written.FindData("GenID", kTypeBuffer, &data, &size, 0), 0);
    ASSERT_EQ(size, static_cast<std::uint32_t>(4 * count));
    std::uint32_t entries[2];
    // Copied out, because the pointer into the message need not be aligned for a 32-bit read.
    std::memcpy(entries, data, sizeof entries);
    EXPECT_EQ(entries[0], saved[0] | 1u << 28);
    // Bit 28 came from completing the list, and bit 31 went when the entry was unticked; both
    // changes must reach the settings.
    EXPECT_EQ(entries[1], (saved[1] | 1u << 28) & ~(1u << 31));
}

// --- Rules ------------------------------------------------------------------------------

TEST(PresetGenerationRules, IndexByPercentConfigurationAndGain)
{
    struct IndexCase {
        float fraction;
        int count;
        float index;
    };
    // The product is cut down to a whole index: 0.39 * 5 = 1.95 gives 1. A fraction of 1.0 would
    // give 5, one past the end, and is held at 4; a negative one is held at 0.
    for (IndexCase const& c : {IndexCase{-0.5f, 5, 0}, IndexCase{0, 5, 0}, IndexCase{0.39f, 5, 1},
                               IndexCase{0.999f, 5, 4}, IndexCase{0.9995f, 5, 4},
                               IndexCase{1.0f, 5, 4}, IndexCase{0.5f, 1, 0}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(pg::IndexByPercent(c.fraction, c.count), c.index);
    }

    struct ConfigurationCase {
        int mask;
        float draw;
        int configuration;
    };
    // The draw counts through the set bits, not the bit numbers. Mask 14 holds configurations 1, 2
    // and 3, so 1.5 is cut to 1 and picks the second, configuration 2; 3.0 is held at the last.
    // Bit 20 lies beyond the configurations and counts as unset.
    for (ConfigurationCase const& c :
         {ConfigurationCase{0, 0, -1}, ConfigurationCase{14, 0, 1}, ConfigurationCase{14, 1.5f, 2},
          ConfigurationCase{14, 2.99f, 3}, ConfigurationCase{14, 3.0f, 3},
          ConfigurationCase{14, -1.0f, 1}, ConfigurationCase{1 << 16, 0.5f, 16},
          ConfigurationCase{1 << 20, 0, -1}, ConfigurationCase{(1 << 20) | 1 << 5, 0.3f, 5}}) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(pg::ChooseConfiguration(c.mask, c.draw), c.configuration);
    }

    struct GainCase {
        char const* name;
        float peak;
        float gain;
    };
    // +12 dB as a factor, about 3.98.
    const float top = std::pow(10.0f, 12.0f / 20.0f);
    // The gain brings the peak to 0.85: 0.85 / 1.7 = 0.5. A peak of 0.001 would ask for 850 and is
    // held at 3.98; a peak of 1000 would ask for 0.00085 and is held at 0.01.
    for (GainCase const& c :
         {GainCase{"silence gets +12 dB", 0.0f, top}, GainCase{"0.85 stays", 0.85f, 1.0f},
          GainCase{"quiet is raised at most +12 dB", 1e-3f, top},
          GainCase{"loud is lowered at most -40 dB", 1e3f, 0.01f},
          GainCase{"in between", 1.7f, 0.5f}, GainCase{"NaN counts as silence", NAN, top}}) {
        SCOPED_TRACE(c.name);
        // The tolerance is a share of the expected gain, so 0.01 is checked as strictly as 3.98.
        EXPECT_NEAR(pg::GainForPeak(c.peak), c.gain, c.gain * 1e-4f);
    }
}

TEST(PresetGenerationRules, RefusalsDrawNothing)
{
    struct Case {
        char const* name;
        int mask;
        TArray<std::uint32_t> list;
        int status;
    };
    TArray<std::uint32_t> sourcesWithoutWays = ListWithOnly({21, 19});
    // The source stays usable but loses both ways of getting its values, so it must not count as a
    // source to draw.
    for (int i = 0; i < sourcesWithoutWays.CountItems(); i++)
        if (pg::EntryClass(sourcesWithoutWays[i]) == 21)
            sourcesWithoutWays[i] &= ~(pg::kAllowPreset | pg::kAllowRandom);
    // Bit 17 is the first beyond configurations 0 to 16. The last case ticks class 4, the
    // envelope, which has its fixed place in the graph and cannot fill a modifier slot.
    Case cases[] = {
        {"empty mask", 0, ListWithOnly({21, 19}), pg::kNoConfigurations},
        {"mask beyond the configurations", 1 << 17, ListWithOnly({21, 19}), pg::kNoConfigurations},
        {"empty list", 14, TArray<std::uint32_t>(), pg::kNoSources},
        {"no source ticked", 14, ListWithOnly({19}), pg::kNoSources},
        {"source without hear or dice", 14, sourcesWithoutWays, pg::kNoSources},
        {"no modifier ticked", 14, ListWithOnly({21}), pg::kNoModules},
        {"the envelope is no modifier", 14, ListWithOnly({21, 4}), pg::kNoModules},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single draw would move this state, so finding 1 and 2 again proves that the refusal
        // came before any draw.
        Seed(1, 2);
        pg::Plan plan;
        EXPECT_EQ(pg::DrawPlan(c.mask, c.list, plan), c.status);
        rnd_context after{};
        rnd_getseed_global(&after);
        EXPECT_EQ(after.s0, 1u);
        EXPECT_EQ(after.s1, 2u);
    }
    EXPECT_STREQ(pg::PlanFailureMessage(pg::kNoConfigurations), "No valid configurations?");
    EXPECT_STREQ(pg::PlanFailureMessage(pg::kNoSources), "No sources to choose from?");
    EXPECT_STREQ(pg::PlanFailureMessage(pg::kNoModules), "No modules to choose from?");
}

TEST(PresetGenerationRules, EachEnabledConfigurationIsEquallyLikely)
{
    Seed(0x1234, 0x5678);
    const TArray<std::uint32_t> list = ListWithOnly({21, 19});
    // Bits that are neither neighbours nor at the ends, so a draw over bit numbers instead of set
    // bits would show.
    const int mask = 1 << 2 | 1 << 7 | 1 << 12;
    int counts[pg::kConfigurationCount] = {};
    constexpr int kDraws = 3000;
    for (int i = 0; i < kDraws; i++) {
        pg::Plan plan;
        ASSERT_EQ(pg::DrawPlan(mask, list, plan), pg::kPlanReady);
        counts[plan.configuration]++;
    }
    // The three counts add up to all the draws, so no other configuration was chosen.
    EXPECT_EQ(counts[2] + counts[7] + counts[12], kDraws);
    for (int k : {2, 7, 12})
        EXPECT_NEAR(counts[k], kDraws / 3, 150) << "configuration " << k;
}

// --- The sound ----------------------------------------------------------------------------

// With one usable source (Waveforms) and one usable modifier (Filter CC)
// the draws cannot change the graph: each configuration is its table row,
// every modifier slot filled with the one class.
TEST(PresetGenerationSound, EveryConfigurationBuildsItsGraph)
{
    struct Case {
        int configuration;
        std::vector<std::string> queues;
    };
    // A single string is a plain chain. With three, the first two are the source queues and the
    // third begins with the adder that joins them; configuration 16 has nothing behind the adder.
    const Case cases[] = {
        {0, {"SAP"}},
        {1, {"SAPP"}},
        {2, {"SAPPP"}},
        {3, {"SAPPPP"}},
        {4, {"SP", "SP", "+AP"}},
        {5, {"SP", "SP", "+APP"}},
        {6, {"SP", "SP", "+APPP"}},
        {7, {"SPP", "SPP", "+A"}},
        {8, {"SPP", "SPP", "+AP"}},
        {9, {"SA", "SA", "+P"}},
        {10, {"SA", "SA", "+PP"}},
        {11, {"SA", "SA", "+PPP"}},
        {12, {"SA", "SA", "+PPPP"}},
        {13, {"SAP", "SAP", "+P"}},
        {14, {"SAP", "SAP", "+PP"}},
        {15, {"SAP", "SAP", "+PPP"}},
        {16, {"SAPP", "SAPP", "+"}},
    };
    const TArray<std::uint32_t> list = ListWithOnly({kClassSimpleWaveforms, kClassFilterCC});
    // Tuning and tempo are handed over by address, so they are declared outside the loop and
    // outlive each sound built with them.
    Tuning tuning;
    float tempo = 120.0f;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.configuration);
        Seed(7, static_cast<std::uint64_t>(c.configuration) + 11);
        pg::Plan plan;
        // One bit in the mask leaves one configuration to draw.
        ASSERT_EQ(pg::DrawPlan(1 << c.configuration, list, plan), pg::kPlanReady);
        EXPECT_EQ(plan.configuration, c.configuration);
        // The caller owns the sound that BuildSound returns, as long as no channel has taken it.
        std::unique_ptr<Sound> sound(pg::BuildSound(plan, kNoPresets, 2000, &tuning, &tempo));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(QueueLetters(sound.get(), kClassSimpleWaveforms, kClassFilterCC), c.queues);
        EXPECT_EQ(sound->MaximumPolyphony(), 32);
        if (c.queues.size() == 3) {
            // Q1 and Q2 feed the Adder that starts Q3.
            PartialProcessor& adder = Checked(Checked(sound->queues.ItemAt(2)).FirstProcessor());
            // The link is checked from both ends: the adder lists the two queues as its sources,
            // in order, and the last module of each of those queues has the third queue as its one
            // target.
            ASSERT_EQ(adder.sources.CountItems(), 2);
            EXPECT_EQ(adder.sources.ItemAt(0), sound->queues.ItemAt(0));
            EXPECT_EQ(adder.sources.ItemAt(1), sound->queues.ItemAt(1));
            for (int q = 0; q < 2; q++) {
                PartialProcessor& last = Checked(Checked(sound->queues.ItemAt(q)).LastProcessor());
                ASSERT_EQ(last.targets.CountItems(), 1);
                EXPECT_EQ(last.targets.ItemAt(0), sound->queues.ItemAt(2));
            }
        }
    }
}

TEST(PresetGenerationSound, DefaultMaskBuildsOneQueueOfTwoToFourModifiers)
{
    TArray<std::uint32_t> list;
    pg::CompleteGenerationList(list);
    Tuning tuning;
    float tempo = 120.0f;
    // Twelve seeds, since one draw would show just one of the three configurations and a few of
    // the classes.
    for (std::uint64_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        Seed(seed * 7919, seed);
        pg::Plan plan;
        ASSERT_EQ(pg::DrawPlan(14, list, plan), pg::kPlanReady);
        std::unique_ptr<Sound> sound(pg::BuildSound(plan, kNoPresets, 2000, &tuning, &tempo));
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->queues.CountItems(), 1);
        ProcessorQueue* queue = &Checked(sound->queues.ItemAt(0));
        const int count = queue->CountProcessors();
        // Mask 14 allows configurations 1 to 3, with two to four modifiers; source and envelope
        // make that 4 to 6 modules.
        EXPECT_GE(count, 4);
        EXPECT_LE(count, 6);
        EXPECT_TRUE(pg::IsSourceClass(Checked(queue->processors.ItemAt(0)).processor_class));
        EXPECT_EQ(Checked(queue->processors.ItemAt(1)).processor_class, kClassADSREnvelope);
        for (int i = 2; i < count; i++) {
            const int id = Checked(queue->processors.ItemAt(i)).processor_class;
            EXPECT_FALSE(pg::IsSourceClass(id));
            EXPECT_NE(id, kClassADSREnvelope);
            // Only modules ticked usable by default are drawn.
            EXPECT_NE(pg::BuiltinEntryFor(id) & pg::kUsable, 0u) << id;
        }
    }
}

TEST(PresetGenerationSound, RandomPresetIsTakenWhenOnlyHearIsTicked)
{
    TempFolder folder("vaxo-generation");
    ProcessorPresetDB presets(PString(folder.At("Modules").c_str()));
    // A stored Detune preset made from a module set apart from its defaults.
    PartialProcessor* model = CreateProcessorForClass(kClassDetune);
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(model->parameters.IsEmpty());
    MIDIParameter& first = Checked(model->parameters.ItemAt(0));
    // A quarter of the way up the range: from 0 to 100 it would be 25.
    const float stored = first.Minimum() + 0.25f * (first.Maximum() - first.Minimum());
    first.SetValue(stored);
    PBuffer data;
    model->FlattenPreset(data);
    // The flattened data is all that is needed from here on, so the model can go before the preset
    // is stored.
    model->Release();
    ASSERT_EQ(
        presets.AddProcessorPreset(ProcessorNameByID(kClassDetune), "Quarter", "tester", data), 0);

    TArray<std::uint32_t> list = ListWithOnly({kClassSimpleWaveforms, kClassDetune});
    // With the dice bit cleared, a stored preset is the one way left for Detune to get its values.
    for (int i = 0; i < list.CountItems(); i++)
        if (pg::EntryClass(list[i]) == kClassDetune)
            list[i] &= ~pg::kAllowRandom;
    Seed(3, 4);
    pg::Plan plan;
    // Configuration 0 is source, envelope and one modifier, so the queue's last module must be the
    // Detune.
    ASSERT_EQ(pg::DrawPlan(1 << 0, list, plan), pg::kPlanReady);
    Tuning tuning;
    float tempo = 120.0f;
    std::unique_ptr<Sound> sound(pg::BuildSound(plan, &presets, 2000, &tuning, &tempo));
    ASSERT_NE(sound, nullptr);
    PartialProcessor& detune = Checked(Checked(sound->queues.ItemAt(0)).LastProcessor());
    ASSERT_EQ(detune.processor_class, kClassDetune);
    // One Detune preset was stored, so whichever is drawn, the first parameter must hold the value
    // saved with it.
    EXPECT_FLOAT_EQ(Checked(detune.parameters.ItemAt(0)).Value(), stored);
}

TEST(PresetGenerationSound, SamplingRateZeroRendersNothingAndGivesTwelveDecibels)
{
    const TArray<std::uint32_t> list = ListWithOnly({kClassSimpleWaveforms, kClassDetune});
    Seed(5, 6);
    pg::Plan plan;
    ASSERT_EQ(pg::DrawPlan(1, list, plan), pg::kPlanReady);
    Tuning tuning;
    float tempo = 120.0f;
    std::unique_ptr<Sound> sound(pg::BuildSound(plan, kNoPresets, 0, &tuning, &tempo));
    ASSERT_NE(sound, nullptr);
    // Starts at a value no peak can have, so the 0 below shows that the call wrote it.
    float peak = -1;
    // 10 to the power 0.6 is about 3.98, or +12 dB, the gain that silence gets.
    EXPECT_NEAR(pg::MeasurePresetGain(sound.get(), nullptr, &peak), std::pow(10.0f, 0.6f), 1e-4f);
    EXPECT_EQ(peak, 0.0f);
    // The measurement may leave no instance playing, even when it rendered nothing.
    EXPECT_EQ(sound->CountActiveInstances(), 0);
}

// A generated sound played as the host plays it: attached to a manager at
// the preset volume its measurement gave, notes sent as MIDI and the mix
// through the host's path (which holds it to full scale): a chord, then
// single notes at several velocities, one after another, so that later
// notes take voices that played before (the measurement's included). Each
// seed draws the whole sound from a context of its own. The measurement
// used to miss what was played in two ways: a new note on a voice whose
// sound had ended started its envelope from the level the voice was left
// at (a slow attack measured quiet, got +12 dB, and every later note hit
// full scale at once), and a sound measured outside a manager read its
// parameters' set values where the played one follows their controllers
// and the velocity (measured loud, played 13 dB quieter, or the reverse).
TEST(PresetGenerationLevel, AGeneratedPresetPlaysBelowFullScale)
{
    constexpr int kRate = 8000;
    constexpr int kBlock = 256;
    struct Phrase {
        std::vector<std::uint32_t> notes;
        int velocity;
    };
    const Phrase phrases[] = {{{60, 64, 67}, 127}, {{60}, 127},         {{60}, 100},
                              {{60}, 64},          {{60, 64, 67}, 100}, {{67}, 30}};
    TArray<std::uint32_t> list;
    pg::CompleteGenerationList(list);
    Tuning tuning;
    float tempo = 120.0f;
    for (std::uint64_t seed = 1; seed <= 24; seed++) {
        SCOPED_TRACE(seed);
        // Each seed has a context of its own, so a failing one can be run alone and draws the same
        // sound.
        rnd_context random{seed * 0x9E3779B97F4A7C15ull, seed};
        ScopedRandomContext scope(&random);
        pg::Plan plan;
        ASSERT_EQ(pg::DrawPlan(pg::kAllConfigurations, list, plan), pg::kPlanReady);
        Sound* sound = pg::BuildSound(plan, kNoPresets, kRate, &tuning, &tempo);
        ASSERT_NE(sound, nullptr);
        // Measured before the sound belongs to a manager, as the check below confirms, and set
        // before the first note is played.
        sound->preset_volume = pg::MeasurePresetGain(sound);
        ASSERT_EQ(sound->GetSoundManager(), nullptr) << "the measurement gives the sound back";
        SoundManager manager;
        manager.SetSamplingRate(kRate);
        // From here the sound belongs to the channel, so the test does not delete it.
        manager.AddChannel(new SoundChannel(0, sound));

        std::vector<float> left(kBlock), right(kBlock);
        // Runs on through all the phrases, so that each starts where the one before ended, on
        // voices already used.
        std::uint64_t time = 0;
        float peak = 0;
        int loudest = -1;
        for (int p = 0; p < static_cast<int>(std::size(phrases)); p++) {
            // Packs a message as status, note and velocity from the lowest byte up: note 60 on at
            // velocity 127 is 0x7F3C90.
            auto send = [&](std::uint32_t status, int velocity) {
                // The manager's clock is put at the start of the block rendered next, so the notes
                // belong to that block.
                manager.current_time.store(time);
                for (std::uint32_t note : phrases[p].notes)
                    manager.HandleExternalMIDIEvent(status | note << 8 |
                                                    std::uint32_t(velocity) << 16);
            };
            // Held five seconds, then one to let go.
            send(0x90, phrases[p].velocity);
            // In whole blocks, 6 * 8000 / 256 is 187 and the notes are let go at block 156, which
            // leaves 31 blocks, just under a second, for the release.
            for (int block = 0; block < 6 * kRate / kBlock; block++, time += kBlock) {
                if (block == 5 * kRate / kBlock)
                    send(0x80, 64);
                manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
                for (float sample : left) {
                    ASSERT_TRUE(std::isfinite(sample));
                    // One peak for all the phrases; the phrase that set it is kept for the failure
                    // message.
                    if (std::fabs(sample) > peak) {
                        peak = std::fabs(sample);
                        loudest = p;
                    }
                }
            }
        }
        // Strictly below: the host's path holds the mix to full scale, so a sound that is too loud
        // reads as 1.0 and not as more.
        EXPECT_LT(peak, 1.0f) << "phrase " << loudest << ", preset volume "
                              << sound->preset_volume;
    }
}

// --- Through the editor ----------------------------------------------------------------

class PresetGenerationEditorTest : public testing::Test
{
protected:
    static constexpr int kRate = 2000;

    // The editor is made last, because it takes pointers to the context, the manager and the
    // presets, and finds a sound already playing.
    void SetUp() override
    {
        fSettings = std::make_unique<PMessage>();
        fRoot = std::make_unique<Context>(fSettings.get(), "TestUnit");
        fManager.SetSamplingRate(kRate);
        fManager.CreatePresetWithPartialSourceFilterADS();
        fPresets = std::make_unique<PresetDB>(PString(fFolder.At("Presets").c_str()));
        fEditor =
            new QorinEditor(fRoot.get(), &fManager, nullptr, fPresets.get(), nullptr, nullptr);
    }
    // The reverse order: the editor goes first, as it still writes to its settings when released,
    // and the context goes before the settings it points to.
    void TearDown() override
    {
        if (fEditor != nullptr)
            (void)fEditor->Release();
        fPresets.reset();
        fRoot.reset();
        fSettings.reset();
    }
    // A generation replaces the sound, so the tests ask again after each one instead of keeping
    // the pointer.
    Sound* Current() { return fEditor->CurrentSound(); }

    // Declared first and so destroyed last, after the objects that use files in it.
    TempFolder fFolder{"vaxo-generation"};
    SoundManager fManager;
    std::unique_ptr<PresetDB> fPresets;
    std::unique_ptr<PMessage> fSettings;
    std::unique_ptr<Context> fRoot;
    QorinEditor* fEditor = nullptr;
};

TEST_F(PresetGenerationEditorTest, RefusedGenerationLeavesTheSoundAndPresetAlone)
{
    struct Case {
        char const* name;
        int mask;
        std::initializer_list<int> usable;
    };
    for (Case const& c : {Case{"no configuration", 0, {21, 19}}, Case{"no source", 14, {19}},
                          Case{"no modifier", 14, {21}}}) {
        SCOPED_TRACE(c.name);
        fEditor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Mine"; });
        fEditor->generation_layout = c.mask;
        TArray<std::uint32_t> list = ListWithOnly(c.usable);
        fEditor->fGenerationIDs = list;
        // The address alone would not show a sound changed in place, so the number of queues is
        // compared too.
        Sound* before = Current();
        const int queues = before->queues.CountItems();
        fEditor->GenerateNewPreset();
        EXPECT_EQ(Current(), before);
        EXPECT_EQ(before->queues.CountItems(), queues);
        EXPECT_EQ(std::string(fEditor->CurrentPresetCopy().name.String()), "Mine");
    }
}

TEST_F(PresetGenerationEditorTest, GeneratedPresetIsNewAndUnsavedKeepingAuthorAndTags)
{
    // Gives each field a value that must either survive, like the author and tags 0x24, or be
    // replaced, like the id 77 and the file name.
    fEditor->ChangeCurrentPreset([](SynthPreset& preset) {
        preset.name = "Loaded";
        preset.author = "Someone";
        preset.tags = 0x24;
        preset.id = 77;
        preset.file_name = "Loaded.vaxo";
    });
    fEditor->generation_layout = 14;
    Seed(9, 10);
    fEditor->GenerateNewPreset();
    SynthPreset const preset = fEditor->CurrentPresetCopy();

    EXPECT_EQ(std::string(preset.name.String()), "Generated");
    EXPECT_EQ(std::string(preset.author.String()), "Someone");
    EXPECT_EQ(preset.tags, 0x24u);
    EXPECT_NE(preset.id, 77u);
    EXPECT_NE(preset.id, 0u);
    EXPECT_TRUE(preset.file_name.IsEmpty());
    EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
    // Equal to the one flag, not just containing it: no other flag may be carried over from the
    // loaded preset.
    EXPECT_EQ(preset.flags, SynthPreset::kFlagUser);

    // One channel, the new sound on it, its parameters registered and
    // nothing of the old sound left in the roster.
    std::lock_guard<std::mutex> lock(fManager.mutex);
    ASSERT_EQ(fManager.channels.CountItems(), 1);
    Sound* sound = Checked(fManager.channels.ItemAt(0)).sound;
    // Counts the new sound's parameters while checking that each is registered. If the roster's
    // total equals this count, there is no room in it for one of the old sound.
    int parameters = 0;
    Checked(sound).ForEachProcessor([&](PartialProcessor* module) {
        for (MIDIParameter* parameter : Checked(module).parameters) {
            parameters++;
            EXPECT_TRUE(fManager.GetMIDIParameterRoster()->HasParameter(parameter));
        }
    });
    EXPECT_EQ(fManager.GetMIDIParameterRoster()->CountParameters(), parameters);
}

// The first generation of a session is a sound of its own: every process
// starts the process-wide sequence alike, and a generation used to draw its
// whole sound from it. A session is begun again by putting that sequence
// back where it was.
TEST_F(PresetGenerationEditorTest, TheFirstGenerationOfEverySessionIsNew)
{
    fEditor->generation_layout = 14;
    rnd_context start{0, 0};
    rnd_getseed_global(&start);
    std::vector<std::string> firsts;
    for (int session = 0; session < 2; session++) {
        // Both rounds begin from the same process-wide state. A generation that drew its sound
        // from that state would give the same text twice.
        rnd_setseed_global(&start);
        fEditor->GenerateNewPreset();
        // Kept as text, because the next generation replaces the sound.
        firsts.push_back(Describe(Current()));
    }
    EXPECT_NE(firsts[0], firsts[1]);
}

// Under AddressSanitizer this proves that a thousand generations in a row
// leave nothing behind: old modules, parameters and automations go.
TEST_F(PresetGenerationEditorTest, ThousandGenerationsInARow)
{
    // A low rate keeps each level measurement short.
    fManager.SetSamplingRate(500);
    // All configurations, so that graphs of one queue and of three follow one another and each has
    // to be taken down fully.
    fEditor->generation_layout = pg::kAllConfigurations;
    Seed(42, 4242);
    for (int i = 0; i < 1000; i++) {
        fEditor->GenerateNewPreset();
        ASSERT_NE(Current(), nullptr);
    }
    std::lock_guard<std::mutex> lock(fManager.mutex);
    // A generation replaces the channel's sound and adds no channel, even after a thousand rounds.
    EXPECT_EQ(fManager.channels.CountItems(), 1);
}

} // namespace preset_generation_test

