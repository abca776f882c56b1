/*
 * Checks how an editor keeps one set of mutation options per module of the playing sound, and how
 * a mutation uses those sets to change the modules. The fixture builds a real editor over its own
 * sound manager and a preset database in a temporary folder. A test first plays a queue of chosen
 * module classes, then refreshes the editor's sets, adjusts their switches, mutates, and compares
 * parameter values from before and after. The refresh has to follow the change of sound, because
 * the sets are looked up by index and describe the modules seen at the last refresh.
 */
#include "editor/shell/QorinEditor.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "presets/ProcessorPresetDB.h"
#include "tests/support/Checked.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace preset_mutation_test
{

using test_support::Checked;
using test_support::TempFolder;

// Overwrites the random state shared by the whole process, and nothing here puts the old state
// back, so a later test in the same process must not count on a particular starting state.
void Seed(std::uint64_t s0, std::uint64_t s1)
{
    rnd_context context{s0, s1};
    rnd_setseed_global(&context);
}

// Takes a snapshot in the order of the module's parameter list, so entry i belongs to the
// parameter at index i. The values are copies and stay as they were when the module is mutated
// later.
std::vector<float> Values(PartialProcessor* module)
{
    std::vector<float> values;
    for (MIDIParameter* parameter : Checked(module).parameters)
        values.push_back(Checked(parameter).Value());
    return values;
}

class PresetMutationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fSettings = std::make_unique<PMessage>();
        fRoot = std::make_unique<Context>(fSettings.get(), "TestUnit");
        fManager.SetSamplingRate(8000);
        fModulePresets = std::make_unique<ProcessorPresetDB>(PString(fFolder.At("Mod").c_str()));
        // The editor receives plain pointers to the context, manager and preset database, which
        // stay owned by the fixture and so have to outlive it.
        fEditor = new QorinEditor(fRoot.get(), &fManager, nullptr, nullptr, fModulePresets.get(),
                                  nullptr);
    }
    // The editor goes first because it was built on the objects reset after it. The context is
    // likewise reset before the settings message it was given.
    void TearDown() override
    {
        (void)fEditor->Release();
        fModulePresets.reset();
        fRoot.reset();
        fSettings.reset();
    }
    // One queue of these classes as the manager's only sound.
    Sound* Play(std::initializer_list<int> classes)
    {
        // Clearing the manager first is what makes the new sound the only one. The order of the
        // class list becomes the module index used by Module(), and the refreshed sets come out in
        // that same order.
        fManager.Reset();
        auto* queue = new ProcessorQueue();
        for (int id : classes)
            queue->AddProcessor(CreateProcessorForClass(static_cast<ProcessorClass>(id)), nullptr);
        auto* sound = new Sound();
        sound->AddProcessorQueue(queue);
        fManager.AddChannel(new SoundChannel(0, sound));
        return sound;
    }
    // Looks only in the first queue, which is enough because Play() builds a single one. The
    // caller gets a borrowed pointer, with no reference added.
    PartialProcessor* Module(Sound* sound, int index)
    {
        return &Checked(Checked(Checked(sound).queues.ItemAt(0)).processors.ItemAt(index));
    }
    ProcessorMutateOption& Set(int index) { return Checked(fEditor->fMutateOptions.ItemAt(index)); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < fEditor->fMutateOptions.CountItems(); i++)
            names.emplace_back(Set(i).name.String());
        return names;
    }

    // Members are destroyed in reverse order, so being declared first keeps the folder in place
    // until the others are gone.
    TempFolder fFolder{"vaxo-mutation"};
    SoundManager fManager;
    std::unique_ptr<ProcessorPresetDB> fModulePresets;
    std::unique_ptr<PMessage> fSettings;
    std::unique_ptr<Context> fRoot;
    QorinEditor* fEditor = nullptr;
};

TEST_F(PresetMutationTest, EveryModuleGetsASetAndTwoFiltersAreNumbered)
{
    // The class that occurs twice gets numbers in queue order, while the names that occur once
    // stay plain.
    Play({kClassSimpleWaveforms, kClassFilter, kClassDetune, kClassFilter});
    fEditor->UpdateMutationOptions();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Waveforms", "Filter #1", "Detune", "Filter #2"}));
    for (int i = 0; i < fEditor->fMutateOptions.CountItems(); i++) {
        ProcessorMutateOption* set = &Set(i);
        EXPECT_TRUE(set->enabled);
        EXPECT_TRUE(set->allow_parameter_changes);
        EXPECT_FALSE(set->allow_preset_selection);
    }
}

TEST_F(PresetMutationTest, SetsFollowTheirModulesNotTheirPlaces)
{
    Sound* sound = Play({kClassSimpleWaveforms, kClassFilter, kClassDetune});
    fEditor->UpdateMutationOptions();
    ProcessorMutateOption* filterSet = &Set(1);
    filterSet->allow_preset_selection = true;
    PartialProcessor* filter = Module(sound, 1);
    // The set keeps its module: no other module can be made at its address
    // while the set lives.
    EXPECT_GE(filter->reference_count.load(), 2);

    // Kept across refreshes.
    fEditor->UpdateMutationOptions();
    // Comparing addresses shows that the refresh kept the very same set, not a new one with copied
    // switches.
    EXPECT_EQ(fEditor->fMutateOptions.ItemAt(1), filterSet);
    EXPECT_TRUE(filterSet->allow_preset_selection);

    // The filter leaves: its set goes; a module of another class put in its
    // place gets fresh defaults.
    sound->RemoveProcessor(filter);
    // After this the set still holds its own reference, until the next refresh drops the set.
    // Neither filter nor filterSet may be used after that refresh.
    filter->Release();
    PartialProcessor* gain = CreateProcessorForClass(kClassVolume);
    ASSERT_TRUE(sound->InsertProcessorAfter(gain, Module(sound, 0), nullptr));
    fEditor->UpdateMutationOptions();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Waveforms", "Gain", "Detune"}));
    ProcessorMutateOption* gainSet = &Set(1);
    EXPECT_EQ(gainSet->processor, gain);
    EXPECT_FALSE(gainSet->allow_preset_selection);
    // The module fills this list with newly made options that belong to the caller, hence the
    // deletes below. Only their number is compared with the set's.
    TList<ProcessorParameterMutateOption*> own;
    gain->GetMutateOptions(own);
    EXPECT_EQ(gainSet->parameter_options.CountItems(), own.CountItems());
    for (int i = 0; i < own.CountItems(); i++)
        delete own.ItemAt(i);
}

// Sets that outlive their sound (a new sound replaced it) let go of their
// modules safely at the next refresh.
TEST_F(PresetMutationTest, SetsOutlivingTheirSoundAreDroppedSafely)
{
    Play({kClassSimpleWaveforms, kClassFilterCC, kClassDetune});
    fEditor->UpdateMutationOptions();
    Play({kClassSimpleWaveforms});
    // Mutates before any refresh, while the sets still describe the three modules of the replaced
    // sound.
    fEditor->MutateCurrentPreset(1.0f);
    fEditor->UpdateMutationOptions();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Waveforms"}));
}

TEST_F(PresetMutationTest, ParametersMoveByTheAmount)
{
    struct Case {
        float amount;
        // Starts at zero for both cases, since their initialisers give only the amount. The loop
        // takes each case by reference so that the sum is still there for the checks after it.
        float moved = 0; // the sum of the moves, each in parts of its range
    };
    Case cases[] = {{0.01f}, {1.0f}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.amount);
        Sound* sound = Play({kClassSimpleWaveforms, kClassFilterCC, kClassIrregulator});
        fEditor->UpdateMutationOptions();
        // The source tidies its levels after a shift; the modifiers keep
        // theirs exactly where the shift puts them.
        Set(0).enabled = false;
        Seed(11, 12);
        for (int m : {1, 2}) {
            PartialProcessor* module = Module(sound, m);
            // Taken anew before each mutation, because both modules are enabled and the second has
            // already moved once by its turn. The limit below holds for a single step.
            const std::vector<float> before = Values(module);
            fEditor->MutateCurrentPreset(c.amount);
            const std::vector<float> after = Values(module);
            for (size_t i = 0; i < before.size(); i++) {
                MIDIParameter& parameter = Checked(module->parameters.ItemAt(static_cast<int>(i)));
                const float span = parameter.Maximum() - parameter.Minimum();
                const float move = std::fabs(after[i] - before[i]);
                // A step may reach half the amount times the range, either way: with a range of 2,
                // an amount of 0.01 allows 0.01 and an amount of 1 allows 1. The small extra terms
                // absorb float rounding.
                EXPECT_LE(move, 0.5f * c.amount * span * 1.0001f + 1e-6f)
                    << parameter.Name().String();
                // A parameter whose range is zero would cause a division by zero here.
                if (span > 0)
                    c.moved += move / span;
            }
        }
    }
    EXPECT_GT(cases[0].moved, 0.0f) << "1 % still moves";
    // The step limits differ by a factor of 100, so asking for 10 leaves room for uneven random
    // draws.
    EXPECT_GT(cases[1].moved, 10 * cases[0].moved) << "100 % moves much more";
}

// The first mutation of a session moves the sound its own way: every
// process starts the process-wide sequence alike, and a session is begun
// again by putting that sequence back where it was.
TEST_F(PresetMutationTest, TheFirstMutationOfEverySessionIsNew)
{
    rnd_context start{0, 0};
    rnd_getseed_global(&start);
    std::vector<float> firsts[2];
    for (std::vector<float>& first : firsts) {
        Sound* sound = Play({kClassSimpleWaveforms, kClassFilterCC});
        fEditor->UpdateMutationOptions();
        // Restored after the sound and sets are built, so both rounds enter the mutation with the
        // same shared state. A mutation drawing on that state alone would give equal results
        // twice.
        rnd_setseed_global(&start);
        fEditor->MutateCurrentPreset(0.5f);
        first = Values(Module(sound, 1));
    }
    EXPECT_NE(firsts[0], firsts[1]);
}

TEST_F(PresetMutationTest, UntickedModulesAndMissingPresetsLeaveModulesAlone)
{
    Sound* sound = Play({kClassSimpleWaveforms, kClassFilterCC, kClassIrregulator});
    fEditor->UpdateMutationOptions();
    Set(0).enabled = false;
    // Unticked.
    Set(1).enabled = false;
    // Only presets allowed, and none stored.
    Set(2).allow_parameter_changes = false;
    Set(2).allow_preset_selection = true;
    const std::vector<float> filter = Values(Module(sound, 1));
    const std::vector<float> irregulator = Values(Module(sound, 2));
    Seed(1, 2);
    fEditor->MutateCurrentPreset(1.0f);
    EXPECT_EQ(Values(Module(sound, 1)), filter);
    EXPECT_EQ(Values(Module(sound, 2)), irregulator);

    // With parameter changes back, the module moves.
    Set(2).allow_parameter_changes = true;
    Set(2).allow_preset_selection = false;
    fEditor->MutateCurrentPreset(1.0f);
    // One differing value is enough for the vectors to be unequal. With preset selection off, the
    // change has to come from the parameters.
    EXPECT_NE(Values(Module(sound, 2)), irregulator);
}

TEST_F(PresetMutationTest, PresetSelectionLoadsAStoredPreset)
{
    PartialProcessor* model = CreateProcessorForClass(kClassFilterCC);
    MIDIParameter& first = Checked(Checked(model).parameters.ItemAt(0));
    // Three quarters of the way up the range: limits of -1 and 1 would give 0.5.
    const float stored = first.Minimum() + 0.75f * (first.Maximum() - first.Minimum());
    first.SetValue(stored);
    PBuffer data;
    model->FlattenPreset(data);
    model->Release();
    // The preset is filed under the name looked up from the class ID, and a result other than 0
    // ends the test here, as the rest depends on the stored preset.
    ASSERT_EQ(fModulePresets->AddProcessorPreset(ProcessorNameByID(kClassFilterCC), "Stored",
                                                 "tester", data),
              0);

    Sound* sound = Play({kClassSimpleWaveforms, kClassFilterCC});
    fEditor->UpdateMutationOptions();
    Set(0).enabled = false;
    Set(1).allow_parameter_changes = false;
    Set(1).allow_preset_selection = true;
    fEditor->MutateCurrentPreset(0.5f);
    // The amount of 0.5 does not blend old and stored values: the parameter must land on the
    // stored one, within float rounding.
    EXPECT_FLOAT_EQ(Checked(Module(sound, 1)->parameters.ItemAt(0)).Value(), stored);
}

} // namespace preset_mutation_test
