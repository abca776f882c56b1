/*
 * Drives the instrument plug-in in process the way a VST3 host would, and checks both what the
 * host gets back and what arrives in the engine behind it. Most of the fixture's tests build an
 * Instance, activate it, hand events and parameter changes to a process call, and then look at the
 * output or at the SoundManager reached through the plug-in's unit. The factory tests use the
 * module's own entry functions instead. The module's entry count belongs to the whole process, so
 * the test that raises it also brings it back to zero.
 */
#include "plugin/Plugin/QorinPlugin.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "plugin/Plugin/VaxoFactory.h"
#include "tests/plugin/Plugin/PluginTestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using plugin_test::Instance;
using plugin_test::Narrow;
using plugin_test::RootMeanSquare;
using test_host::EventList;
using test_host::ParameterChanges;
using test_host::StereoOutput;

// The application scope is a member, so it is built before a test's body and destroyed after it:
// an Instance local to the body is gone before the application is.
class QorinPluginTest : public ::testing::Test
{
protected:
    plugin_test::ApplicationScope fApplication;
};

// Renders `blocks` blocks of `frames`, the events going into the first one;
// returns the left channel of all of them.
std::vector<float> Render(Instance& instance, int blocks, int frames, EventList* firstEvents,
                          ParameterChanges* firstChanges = nullptr,
                          std::vector<float>* right = nullptr)
{
    // Holds blocks * frames samples at the end. The right channel is appended to the caller's
    // vector, which is not cleared first.
    std::vector<float> left;
    for (int b = 0; b < blocks; b++) {
        StereoOutput output(frames);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns a vector. Event offsets count from the start of the first block,
        // the only one that gets them.
        EXPECT_EQ(instance.Process(output, frames, b == 0 ? firstEvents : nullptr,
                                   b == 0 ? firstChanges : nullptr),
                  vst3::kResultOk);
        left.insert(left.end(), output.fLeft.begin(), output.fLeft.end());
        if (right != nullptr)
            right->insert(right->end(), output.fRight.begin(), output.fRight.end());
    }
    return left;
}

// --- The factory ---------------------------------------------------------------------

TEST(VaxoFactory, DescribesTheInstrumentClass)
{
    vst3::IPluginFactory* factory = p_vaxo_get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    vst3::IPluginFactory* again = p_vaxo_get_plugin_factory();
    EXPECT_EQ(again, factory); // one factory while the module lives
    // Each call hands out a reference of its own, so this release answers the second call. The two
    // at the end answer the query for IPluginFactory2 and the first call.
    again->release();

    vst3::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Kestrune");
    EXPECT_EQ(info.flags, 0x10);
    ASSERT_EQ(factory->countClasses(), 1);

    auto* factory2 = plugin_test::Query<vst3::IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    vst3::PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), vst3::kResultOk);
    // Hosts find a class again by its identifier when they load a saved project, so these bytes
    // must not change. They are compared as 16 raw bytes, since the identifier has no terminator.
    unsigned char const expectedCID[16] = {0x51, 0x58, 0xC0, 0xE1, 0x3A, 0x7D, 0x4B, 0x92,
                                           'K',  'e',  's',  't',  'V',  'a',  'x',  'o'};
    EXPECT_EQ(std::memcmp(classInfo.cid, expectedCID, 16), 0);
    EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Vaxo");
    EXPECT_EQ(classInfo.classFlags, 2u);
    EXPECT_STREQ(classInfo.subCategories, "Instrument|Synth");
    EXPECT_STREQ(classInfo.vendor, "");
    EXPECT_STREQ(classInfo.version, "1.5.4");
    EXPECT_STREQ(classInfo.sdkVersion, "VST 3.7.8");
    factory2->release();
    factory->release();
}

// Walks the entry count through 0, 1, 2, 1, 0. An exit at zero returns false and must not take the
// count below it, or the entries that follow would not balance. The test needs the count at zero
// when it starts.
TEST(VaxoFactory, ModuleEntryAndExitAreCounted)
{
    EXPECT_FALSE(p_vaxo_module_exit()); // no entry yet
    EXPECT_TRUE(p_vaxo_module_entry(nullptr));
    EXPECT_TRUE(p_vaxo_module_entry(nullptr));
    vst3::IPluginFactory* factory = p_vaxo_get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    factory->release(); // the module still holds its own reference
    EXPECT_TRUE(p_vaxo_module_exit());
    // One of the two entries is still open here, so the module has to hand out the factory it made
    // before, not a new one.
    vst3::IPluginFactory* same = p_vaxo_get_plugin_factory();
    EXPECT_EQ(same, factory);
    same->release();
    EXPECT_TRUE(p_vaxo_module_exit());
    EXPECT_FALSE(p_vaxo_module_exit());
}

// --- Construction ----------------------------------------------------------------------

TEST_F(QorinPluginTest, EditorSizeIsResetWhilePositionIsKept)
{
    {
        // A settings file from an earlier session with another window.
        std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser> unit(new QorinPluginUnit());
        // The unit is released at the end of this block, before the Instance below makes its own,
        // so the two never exist together.
        unit->SetLastWindowSize(640.0f, 480.0f);
        unit->SetLastWindowPosition(33.0f, 44.0f);
    }
    // With the settings in memory emptied, the position expected below can only come from what the
    // first unit left in storage. The size it left there, 640 by 480, must give way to 1200 by
    // 800.
    p_app->Settings()->MakeEmpty();
    Instance instance;
    QorinPluginUnit* unit = instance.Plugin()->GetUnit();
    EXPECT_EQ(unit->LastWindowWidth(), 1200.0f);
    EXPECT_EQ(unit->LastWindowHeight(), 800.0f);
    EXPECT_EQ(unit->LastWindowX(), 33.0f);
    EXPECT_EQ(unit->LastWindowY(), 44.0f);
}

// --- Parameters, units and the MIDI mapping --------------------------------------------

TEST_F(QorinPluginTest, HostSeesGainMacrosAndControllerParameters)
{
    Instance instance;
    vst3::IEditController* controller = instance.fController;
    // Gain at index 0, ten macros at 1 to 10, then 64 controller parameters for each of 16
    // channels: 11 + 1024 = 1035.
    ASSERT_EQ(controller->getParameterCount(), 11 + 16 * 64);

    struct Expected {
        int index;
        vst3::ParamID id;
        char const* title;
        double defaultNormalized;
        vst3::UnitID unit;
    };
    // With a channel counted from zero, a controller's index is 11 + 64 * channel + offset and its
    // ID is 65538 + 64 * channel + offset. Offset 62 is the aftertouch and 63 the pitch bend. The
    // last entry is channel 15, offset 63: index 1034, ID 65538 + 1023 = 66561. Pitch bend alone
    // among these controllers rests at 0.5, its centre. Hosts keep the IDs in their automation, so
    // they have to stay as they are.
    Expected const table[] = {
        {0, 0, "Gain", 0.25, 0},
        {1, 1, "Macro 1", 0.0, 0},
        {10, 10, "Macro 10", 0.0, 0},
        {11, 65538, "Ch 1 CC 1: Modulation", 0.0, 1},
        {11 + 62, 65538 + 62, "Ch 1 Channel Aftertouch", 0.0, 1},
        {11 + 64 + 40, 65538 + 64 + 40, "Ch 2 CC 74: MPE Dimensions 5", 0.0, 2},
        {11 + 16 * 64 - 1, 66561, "Ch 16 Pitch Bend", 0.5, 16},
    };
    for (Expected const& e : table) {
        SCOPED_TRACE(e.title);
        vst3::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(e.index, info), vst3::kResultOk);
        EXPECT_EQ(info.id, e.id);
        EXPECT_EQ(Narrow(info.title, 128), e.title);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, e.defaultNormalized);
        EXPECT_EQ(info.unitId, e.unit);
    }
    vst3::ParameterInfo gain{};
    ASSERT_EQ(controller->getParameterInfo(0, gain), vst3::kResultOk);
    EXPECT_EQ(Narrow(gain.units, 128), "%");

    // The root unit 0 and one unit per MIDI channel. Unit IDs therefore equal the channel number
    // as shown to the user, counted from 1.
    ASSERT_EQ(instance.fUnits->getUnitCount(), 17);
    vst3::UnitInfo unit{};
    ASSERT_EQ(instance.fUnits->getUnitInfo(0, unit), vst3::kResultOk);
    EXPECT_EQ(Narrow(unit.name, 128), "Root");
    ASSERT_EQ(instance.fUnits->getUnitInfo(16, unit), vst3::kResultOk);
    EXPECT_EQ(unit.id, 16);
    EXPECT_EQ(Narrow(unit.name, 128), "Ch 16 MIDI CC's");
}

TEST_F(QorinPluginTest, MidiMappingGivesControllerParameters)
{
    Instance instance;
    struct Case {
        int bus;
        int channel;
        int controller;
        vst3::tresult result;
        vst3::ParamID id;
    };
    // Channels count from zero here. Channel 1 with CC 74 gives 65538 + 64 + 40 = 65642, the ID
    // listed under "Ch 2". CC 7 sits at offset 5 and not 6, because controller 6 has no parameter.
    // VST3 numbers pitch bend as controller 129, so channel 15 gives the last ID, 66561.
    // Controllers 0, 6 and 130 and any bus but the first in this table are refused.
    Case const cases[] = {
        {0, 1, 74, vst3::kResultOk, 65642}, {0, 0, 7, vst3::kResultOk, 65543},
        {0, 0, 6, vst3::kResultFalse, 0},   {0, 0, 0, vst3::kResultFalse, 0},
        {1, 0, 7, vst3::kResultFalse, 0},   {0, 15, 129, vst3::kResultOk, 66561},
        {0, 0, 130, vst3::kResultFalse, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bus << "/" << c.channel << "/" << c.controller);
        vst3::ParamID id = 0;
        EXPECT_EQ(instance.fMapping->getMidiControllerAssignment(
                      c.bus, static_cast<vst3::int16>(c.channel),
                      static_cast<vst3::CtrlNumber>(c.controller), id),
                  c.result);
        // On a refusal only the result counts; the zero in the table is not compared with what the
        // call left in the ID.
        if (c.result == vst3::kResultOk) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(QorinPluginTest, ControllerParameterReachesEngineAsController)
{
    Instance instance;
    instance.Activate();
    ParameterChanges changes;
    // The ID alone tells the channel and the controller: 64 * 1 + 40 is the second channel's CC
    // 74, 64 * 3 + 63 the fourth channel's pitch bend.
    changes.Add(65538 + 64 + 40, 0, 0.5);     // channel 2, CC 74
    changes.Add(65538 + 64 * 3 + 63, 0, 1.0); // channel 4, pitch bend
    StereoOutput output(64);
    ASSERT_EQ(instance.Process(output, 64, nullptr, &changes), vst3::kResultOk);

    MIDIControllerHandler* handler =
        instance.Plugin()->GetUnit()->GetSoundManager()->GetMIDIControllerHandler();
    // The engine counts channels from zero. 0.5 of the 7-bit range is 63.5 and arrives as 63, so
    // the fraction is dropped, not rounded up. Pitch bend has 14 bits, and 1.0 gives its top
    // value, 16383.
    EXPECT_EQ(handler->ControllerValue(1, 74), 63);
    EXPECT_EQ(handler->PitchBend(3), 16383);
}

// --- MIDI ----------------------------------------------------------------------------

TEST(QorinPluginMidi, VelocityZeroNoteOnIsNoteOff)
{
    struct Case {
        char const* name;
        iplug::IMidiMsg message;
        unsigned int engine;
        unsigned int asCame;
    };
    // Packed messages hold the status in the lowest byte, then the first and the second data byte:
    // 0x90, 60, 100 becomes 0x643C90. For the engine, a note-on with velocity 0 turns into a
    // note-off on the same channel with release velocity 64: 0x94, 60, 0 becomes 0x403C84. A real
    // note-off and a controller at zero stay as they came, since zero is an ordinary value there.
    Case const cases[] = {
        {"NoteOnZero", iplug::IMidiMsg(0, 0x94, 60, 0), 0x403C84u, 0x003C94u},
        {"NoteOn", iplug::IMidiMsg(0, 0x90, 60, 100), 0x643C90u, 0x643C90u},
        {"NoteOff", iplug::IMidiMsg(0, 0x8F, 1, 0), 0x00018Fu, 0x00018Fu},
        {"ControllerZero", iplug::IMidiMsg(0, 0xB0, 7, 0), 0x0007B0u, 0x0007B0u},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QorinPlugin::PackForEngine(c.message), c.engine);
        EXPECT_EQ(QorinPlugin::Pack(c.message), c.asCame);
    }
}

TEST_F(QorinPluginTest, VelocityZeroNoteOnReleasesHeldNote)
{
    Instance instance;
    instance.Activate();
    SoundManager* manager = instance.Plugin()->GetUnit()->GetSoundManager();

    EventList on;
    on.NoteOn(0, 60, 0.8f, 4);
    Render(instance, 1, 256, &on);
    EXPECT_EQ(manager->CountActiveNotesHeld(), 1);

    EventList zero;
    // The same key on the same channel as the note held, in a later block and at frame 10 of it.
    // Hosts may send a key's release in this form, and a note not released by it would hang.
    zero.NoteOn(10, 60, 0.0f, 4);
    Render(instance, 1, 256, &zero);
    EXPECT_EQ(manager->CountActiveNotesHeld(), 0);
}

// --- Rendering ----------------------------------------------------------------------------

TEST_F(QorinPluginTest, NoteRendersEqualChannelsWithoutDisplay)
{
    // The instance must not need a display: no video system starts with it.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Instance instance;
    instance.Activate(44100.0);
    EventList events;
    events.NoteOn(0, 60, 0.8f);
    std::vector<float> right;
    std::vector<float> const left = Render(instance, 20, 512, &events, nullptr, &right);
    // Two silent channels would also be equal, so the level is checked first to give the
    // comparison below a meaning.
    EXPECT_GT(RootMeanSquare(left), 0.01);
    EXPECT_EQ(left, right);
    // Counted in frames, not in samples of both channels: 20 blocks of 512 make 10240.
    EXPECT_EQ(instance.Plugin()->SamplePosition(), 20u * 512u);
}

TEST_F(QorinPluginTest, GainOf400PercentGivesFourTimesTheLevel)
{
    // Each call renders the same note in an Instance of its own, so the two runs differ only in
    // the gain and no voice or setting carries over from one to the other.
    auto level = [](double normalizedGain) {
        Instance instance;
        instance.Activate();
        SoundManager* manager = instance.Plugin()->GetUnit()->GetSoundManager();
        {
            // Quiet enough that four times the level still stays below
            // full scale, where the output would be clamped.
            std::lock_guard<std::mutex> lock(manager->mutex);
            // Engine state is changed under the manager's mutex. The inner block releases it
            // before rendering begins.
            manager->master_volume = 0.05f;
        }
        EventList events;
        events.NoteOn(0, 69, 0.8f);
        ParameterChanges changes;
        changes.Add(0, 0, normalizedGain);
        std::vector<float> const left = Render(instance, 24, 512, &events, &changes);
        float peak = 0.0f;
        for (float x : left)
            peak = std::max(peak, std::abs(x));
        EXPECT_LT(peak, 1.0f); // nothing clipped, or the ratio would lie
        return RootMeanSquare(left);
    };
    // The normalized gain is linear over 0 to 400 percent, so 0.25 is unity and 1.0 is four times
    // that. RMS scales with the same factor as the samples, which lets the ratio of the two levels
    // be compared with 4.
    const double full = level(0.25); // 100 %
    const double four = level(1.0);  // 400 %
    // Stops the test on a silent run, where the division below would have no meaning.
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(four / full, 4.0, 1e-3);
}

TEST_F(QorinPluginTest, MacroReachesAssignedParameter)
{
    Instance instance;
    instance.Activate();
    SoundManager* manager = instance.Plugin()->GetUnit()->GetSoundManager();
    SoundChannel* channel =
        manager->channels.CountItems() > 0 ? manager->channels.ItemAt(0) : nullptr;
    ASSERT_NE(channel, nullptr);
    Sound* sound = channel->sound;
    ASSERT_NE(sound, nullptr);
    MIDIParameter* parameter = nullptr;
    // The visit goes on through all processors; the null check keeps the first parameter found.
    sound->ForEachProcessor([&](PartialProcessor* module) {
        if (parameter == nullptr && module->parameters.CountItems() > 0)
            parameter = module->parameters.ItemAt(0);
    });
    ASSERT_NE(parameter, nullptr);
    // The first assignment spans the whole range: macro 0 gives the
    // minimum, 1 the maximum. Macro 1 is automation 10000.
    parameter->AddMIDIController(254, VirtualControllerRoster::kFirstMacroID);

    ParameterChanges up;
    // Macro parameters have IDs from 1, while the roster counts macros from 0: ID 1 is read back
    // as macro 0, and ID 3 further down as macro 2.
    up.Add(1, 0, 1.0); // "Macro 1" at 100 %
    Render(instance, 1, 64, nullptr, &up);
    EXPECT_FLOAT_EQ(manager->GetVirtualControllerRoster()->MacroParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(parameter->GetValue(60), parameter->Maximum());

    // Both changes travel in one block. The assigned parameter must fall to its minimum with the
    // first macro, although the third stands at half: a macro without an assignment shows only in
    // the roster.
    ParameterChanges down;
    down.Add(1, 0, 0.0);
    down.Add(3, 0, 0.5); // "Macro 3" at 50 %
    Render(instance, 1, 64, nullptr, &down);
    EXPECT_FLOAT_EQ(parameter->GetValue(60), parameter->Minimum());
    EXPECT_FLOAT_EQ(manager->GetVirtualControllerRoster()->MacroParameter(2), 0.5f);
}

TEST_F(QorinPluginTest, SamplePositionCountsRenderedFrames)
{
    Instance instance;
    instance.Activate();
    StereoOutput output(512);
    // VST3 hosts may process zero frames just to pass on parameter changes. Such a call has to
    // succeed and leave the position where it is.
    ASSERT_EQ(instance.Process(output, 0), vst3::kResultOk);
    EXPECT_EQ(instance.Plugin()->SamplePosition(), 0u);
    ASSERT_EQ(instance.Process(output, 512), vst3::kResultOk);
    ASSERT_EQ(instance.Process(output, 512), vst3::kResultOk);
    EXPECT_EQ(instance.Plugin()->SamplePosition(), 1024u);
}

// Outputs come out zeroed whenever nothing is rendered, never as found.
TEST_F(QorinPluginTest, OutputsAreZeroWithoutSound)
{
    {
        Instance instance;
        instance.Activate();
        instance.Plugin()->GetUnit()->GetSoundManager()->Reset(); // no channel, no sound
        EventList events;
        events.NoteOn(0, 60, 1.0f);
        // Filled with 7 beforehand, so zeros afterwards prove that the plug-in wrote the buffer.
        // The note-on makes sure that the silence does not come from a lack of notes.
        StereoOutput output(256, 7.0f);
        ASSERT_EQ(instance.Process(output, 256, &events), vst3::kResultOk);
        EXPECT_EQ(output.fLeft, std::vector<float>(256, 0.0f));
        EXPECT_EQ(output.fRight, std::vector<float>(256, 0.0f));
    }
    {
        SetCPUFeatureMaskForTesting(~CPUFeatureBit(CPUFeature::kSSE3));
        Instance instance; // a processor the instrument refuses: no sound manager
        // The feature check happens while the Instance is built, so the mask is needed only that
        // long. Left in place, it would make the instances of later tests refuse the processor
        // too.
        ResetCPUFeatureMaskForTesting();
        ASSERT_EQ(instance.Plugin()->GetUnit()->GetSoundManager(), nullptr);
        instance.Activate();
        EventList events;
        events.NoteOn(0, 60, 1.0f);
        StereoOutput output(256, 7.0f);
        ASSERT_EQ(instance.Process(output, 256, &events), vst3::kResultOk);
        EXPECT_EQ(output.fLeft, std::vector<float>(256, 0.0f));
        EXPECT_EQ(output.fRight, std::vector<float>(256, 0.0f));
        // The position moves on by the block's 256 frames even with no sound manager to render
        // them.
        EXPECT_EQ(instance.Plugin()->SamplePosition(), 256u);
    }
}

TEST_F(QorinPluginTest, ToleratesMissingOutputs)
{
    Instance instance;
    instance.Activate();
    EventList events;
    events.NoteOn(0, 60, 1.0f);
    // First a block with no output bus at all, yet with a note to play; then, below, a bus whose
    // right channel pointer is null. Both count towards the position: 256 + 256 = 512.
    vst3::ProcessData data = test_host::MakeProcessData(256, nullptr, 0);
    data.inputEvents = &events;
    EXPECT_EQ(instance.fProcessor->process(data), vst3::kResultOk);

    StereoOutput output(256);
    output.fChannels[1] = nullptr;
    EXPECT_EQ(instance.Process(output, 256), vst3::kResultOk);
    EXPECT_EQ(instance.Plugin()->SamplePosition(), 512u);
}

// Every block size from 1 to 4096 frames at every common rate, with notes,
// controllers and parameter changes, allocates nothing once the instance is
// set up: and the first block already, so nothing is made on first use on
// the audio thread.
TEST_F(QorinPluginTest, ProcessAllocatesNothingAtAnyBlockSizeAndRate)
{
    Instance instance;
    int const sizes[] = {1,   2,   3,   31,  64,   100,  127,  128,
                         255, 256, 257, 500, 1000, 1024, 2048, 4096};
    double const rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    // Buffers and context are made once, before counting starts, at the largest block size. The
    // same 4096 is announced on activation, so no block in the list exceeds what the instance was
    // set up for.
    StereoOutput output(4096);
    vst3::ProcessContext context{};
    context.state = vst3::kTempoValid;
    context.tempo = 133.0;

    for (double rate : rates) {
        SCOPED_TRACE(rate);
        instance.Activate(rate, 4096);
        // Opened after the activation, which may allocate. The event and change lists below are
        // built inside the scope, so they too must do without the heap for the count to stay at
        // zero.
        test_support::AllocationScope scope;
        int note = 40;
        for (int size : sizes) {
            // All offsets stay within 0 to size - 1. A block of one frame puts every event at
            // frame 0; one of 4096 puts them at 0, 2048, 4095 and 1365.
            EventList events;
            events.NoteOn(0, note, 0.7f);
            events.NoteOn(size / 2, note + 7, 0.5f);
            events.NoteOff(size - 1, note - 1, 0.5f);
            events.NoteOn(size / 3, note - 1, 0.0f);
            ParameterChanges changes;
            changes.Add(0, 0, 0.3);
            changes.Add(2, 0, 0.4);
            changes.Add(65538, size / 2, 0.6);
            changes.Add(65538 + 63, 0, 0.25);
            ASSERT_EQ(instance.Process(output, size, &events, &changes, &context), vst3::kResultOk);
            // Steps the note by three and wraps it within 40 to 79: 40, 43, 46, up to 79, then 42.
            // The neighbouring keys used above thus lie between 39 and 86.
            note = 40 + (note + 3) % 40;
        }
        // Read before deactivating, so that only the process calls and the lists made for them are
        // counted.
        EXPECT_EQ(scope.Count(), 0u);
        instance.Deactivate();
    }
}

TEST_F(QorinPluginTest, ProcessRunsOnAnotherThreadAcrossActivations)
{
    Instance instance;
    StereoOutput output(512);
    // Even rounds run at 48 kHz and odd ones at 96 kHz, so every activation after the first
    // changes the rate of an instance that has already played.
    for (int round = 0; round < 4; round++) {
        instance.Activate(round % 2 == 0 ? 48000.0 : 96000.0);
        double energy = 0.0;
        // Starts at 1, so the check fails unless the audio thread really stores its count.
        std::size_t allocations = 1;
        EventList events;
        events.NoteOn(0, 57 + round, 0.8f);
        std::thread audio([&] {
            // Made on the audio thread itself, around the rendering alone; starting the thread is
            // not part of the count.
            test_support::AllocationScope scope;
            for (int b = 0; b < 8; b++) {
                (void)instance.Process(output, 512, b == 0 ? &events : nullptr);
                for (float x : output.fLeft)
                    energy += static_cast<double>(x) * x;
            }
            allocations = scope.Count();
        });
        // Energy and allocations are plain variables written by the audio thread. Only after the
        // join may they be read here, and only then is the instance deactivated, so processing
        // never overlaps with a change of activation.
        audio.join();
        EXPECT_GT(energy, 0.0) << "round " << round;
        EXPECT_EQ(allocations, 0u) << "round " << round;
        instance.Deactivate();
    }
}

// --- State ------------------------------------------------------------------------------

TEST_F(QorinPluginTest, StateSaveLoadSaveGivesIdenticalBytes)
{
    std::vector<unsigned char> saved;
    {
        Instance source;
        source.Activate();
        source.Plugin()->GetUnit()->GetSoundManager()->CreatePresetWithPartialSourceFilterADS();
        // Differs from the default of 0.25, so finding 0.5 at the end shows that the gain travels
        // with the state.
        ASSERT_EQ(source.fController->setParamNormalized(0, 0.5), vst3::kResultOk);
        saved = source.GetState();
    }
    Instance fresh;
    // If a fresh instance already had the saved state, a load that does nothing would pass the
    // test.
    ASSERT_NE(fresh.GetState(), saved);
    ASSERT_EQ(fresh.SetState(saved), vst3::kResultOk);
    EXPECT_EQ(fresh.GetState(), saved);
    EXPECT_DOUBLE_EQ(fresh.fController->getParamNormalized(0), 0.5);
}

TEST_F(QorinPluginTest, DamagedStateFailsAndKeepsCurrentSound)
{
    Instance instance;
    instance.Plugin()->GetUnit()->GetSoundManager()->CreatePresetWithPartialSourceFilterADS();
    std::vector<unsigned char> const before = instance.GetState();
    std::vector<unsigned char> other;
    {
        Instance source;
        other = source.GetState();
    }
    // The two states have to differ, or a truncated state that was partly taken over could go
    // unnoticed.
    ASSERT_NE(other, before);
    // Every cut of the other instance's state: refused, nothing changed.
    for (std::size_t cut = 0; cut < other.size();
         cut += std::max<std::size_t>(1, other.size() / 257)) {
        // Begins with an empty state and stays below the full length, which would be valid. The
        // step limits the number of cuts: 10000 bytes give a step of 38 and 264 cuts, while a
        // state shorter than 514 bytes is cut at every byte.
        std::vector<unsigned char> const truncated(other.begin(),
                                                   other.begin() + static_cast<long>(cut));
        ASSERT_NE(instance.SetState(truncated), vst3::kResultOk) << "cut at " << cut;
        // Compared after each cut on the same instance, so a refused state that left something
        // behind is reported at the cut that caused it.
        ASSERT_EQ(instance.GetState(), before) << "cut at " << cut;
    }
}

} // namespace
