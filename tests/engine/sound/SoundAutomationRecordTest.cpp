// A sound whose module parameters follow automations (a host macro, an LFO)
// read back through a sound channel and through the manager's record: the
// assignments and their automations come back, the sound plays as before,
// and a damaged automation record is refused cleanly.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/Checked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sound_automation_record_test
{

using ByteVector = std::vector<std::uint8_t>;
using test_support::Checked;

// With kControllerAutomation as the controller, the channel argument of an assignment carries a
// virtual controller's id, so this constant stands where a MIDI channel otherwise would.
constexpr std::int32_t kMacro1 = VirtualControllerRoster::kFirstMacroID;

Sound& FirstSound(SoundManager& manager)
{
    return Checked(Checked(manager.channels.ItemAt(0)).sound);
}

// Searches the first channel's sound queue by queue and returns the first parameter with this name
// in an ADSR envelope. The caller gets a reference even when there is no match, so a failed lookup
// is reported by ADD_FAILURE and the test runs on.
MIDIParameter& EnvelopeParameter(SoundManager& manager, char const* name)
{
    Sound& sound = FirstSound(manager);
    for (ProcessorQueue* queue : sound.queues) {
        for (PartialProcessor* processor : Checked(queue).processors) {
            if (Checked(processor).processor_class != kClassADSREnvelope)
                continue;
            for (MIDIParameter* parameter : processor->parameters) {
                if (Checked(parameter).Name() == name)
                    return *parameter;
            }
        }
    }
    ADD_FAILURE() << "no envelope parameter " << name;
    // Static, because the returned reference must outlive the call.
    static MIDIParameter none("", "", "", 0.0f, 1.0f, 0.1f, 0.1f, 0.0f, nullptr, "");
    return none;
}

// The last automation assignment of the parameter; null when it has none.
MIDIControllerInfo const* LastAutomation(MIDIParameter& parameter)
{
    // The loop keeps going after a match, so a later automation assignment replaces an earlier
    // one.
    MIDIControllerInfo const* found = nullptr;
    for (int i = 0; i < parameter.CountMIDIControllers(); i++) {
        if (parameter.MIDIControllerAt(i)->controller == kControllerAutomation)
            found = parameter.MIDIControllerAt(i);
    }
    return found;
}

// A note played for a few blocks: the host's output.
std::vector<float> Play(SoundManager& manager)
{
    // 96 blocks of 256 frames are 24576 frames, about half a second at the 48000 Hz set in SetUp.
    constexpr int kBlock = 256;
    std::vector<float> recorded, left(kBlock), right(kBlock);
    // The message is packed from the low byte up: status 0x90 (note on, first channel), key 60,
    // velocity 100, giving 0x643C90. No note off follows, so the key stays held after the call.
    manager.HandleExternalMIDIEvent(0x90u | 60u << 8 | 100u << 16);
    for (std::uint64_t time = 0; time < 96 * kBlock; time += kBlock) {
        manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
        // Only the left channel is kept; the right one is rendered because the call needs a buffer
        // for it.
        recorded.insert(recorded.end(), left.begin(), left.end());
    }
    return recorded;
}

// The source manager writes records and the copy reads them. Tests compare the two, so both must
// start with equal settings and be played equally often.
class SoundAutomationRecordTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Rate, master volume and macro value are the same in both managers, so a difference in
        // the output can come only from what was read back.
        for (SoundManager* manager : {&source, &copy}) {
            manager->SetSamplingRate(48000);
            manager->master_volume = 1.0f;
            Checked(manager->GetVirtualControllerRoster()).SetMacroParameter(0, 0.7f);
        }
        ASSERT_NE(source.CreatePresetWithPartialSourceFilterADS(), nullptr);
        // The preset has to exist before this point, as the assignments below look up its
        // envelope. The LFO must also be created first, since its id goes into the Sustain Level
        // assignment.
        VirtualControllerRoster& roster = Checked(source.GetVirtualControllerRoster());
        VirtualControllerInstance* lfo = nullptr;
        lfoID = roster.CreateVirtualController(kVirtualControllerLFO, &lfo);
        ASSERT_GT(lfoID, 0);
        Checked(lfo).SetSetting(0, 11.0f);
        EnvelopeParameter(source, "Attack Level").AddMIDIController(kControllerAutomation, kMacro1);
        EnvelopeParameter(source, "Sustain Level").AddMIDIController(kControllerAutomation, lfoID);
        // The copy starts with another preset, which gives it the channel 0 and the sound that
        // ReadSound and FirstSound rely on.
        ASSERT_NE(copy.CreatePresetWithAPartialSource(), nullptr);
    }

    ByteVector SoundBytes()
    {
        PBuffer buffer;
        FirstSound(source).Flatten(buffer);
        // The position after writing marks the end of the record, so only the bytes written are
        // copied.
        return {buffer.Data(), buffer.Data() + buffer.Position()};
    }

    ByteVector ManagerBytes()
    {
        PBuffer buffer;
        EXPECT_EQ(source.Flatten(buffer), 0);
        return {buffer.Data(), buffer.Data() + buffer.Position()};
    }

    // Taken by value, so the buffer gets a writable copy that lives until the read is over.
    int ReadSound(ByteVector bytes)
    {
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        return Checked(copy.channels.ItemAt(0)).UnflattenSound(input);
    }

    int ReadManager(ByteVector bytes)
    {
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        return copy.Unflatten(input);
    }

    void ExpectAssignmentsBack()
    {
        // The macro is compared by its fixed id. The LFO's id is instead looked up in the copy's
        // own roster, and the instance found there is recognised by its kind and its setting of
        // 11.
        MIDIControllerInfo const* macro = LastAutomation(EnvelopeParameter(copy, "Attack Level"));
        ASSERT_NE(macro, nullptr);
        EXPECT_EQ(macro->channel, kMacro1);
        MIDIControllerInfo const* lfo = LastAutomation(EnvelopeParameter(copy, "Sustain Level"));
        ASSERT_NE(lfo, nullptr);
        VirtualControllerReference instance(
            Checked(copy.GetVirtualControllerRoster()).FindController(lfo->channel));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->Kind(), kVirtualControllerLFO);
        EXPECT_EQ(instance->Setting(0), 11.0f);
        // An LFO left over from an earlier read, or created twice, would make the counts differ.
        EXPECT_EQ(Checked(copy.GetVirtualControllerRoster()).CountInstances(),
                  Checked(source.GetVirtualControllerRoster()).CountInstances());
    }

    SoundManager source;
    SoundManager copy;
    std::int32_t lfoID = 0;
};

TEST_F(SoundAutomationRecordTest, ThroughAChannelTheAssignmentsComeBackAndPlayAlike)
{
    const ByteVector bytes = SoundBytes();
    ASSERT_EQ(ReadSound(bytes), 0);
    ExpectAssignmentsBack();
    // Written again, the sound is the same record.
    PBuffer again;
    FirstSound(copy).Flatten(again);
    EXPECT_EQ(ByteVector(again.Data(), again.Data() + again.Position()), bytes);

    const std::vector<float> played = Play(copy);
    // The samples are compared exactly. Each manager has played just this one note, from time 0,
    // so their states match.
    EXPECT_EQ(played, Play(source));
    float peak = 0.0f;
    for (float x : played)
        peak = std::max(peak, std::fabs(x));
    // Two silent recordings would be equal as well, so the comparison means something only if the
    // note is heard.
    EXPECT_GT(peak, 0.01f);
}

TEST_F(SoundAutomationRecordTest, ThroughTheManagersRecordTheAssignmentsComeBackAndPlayAlike)
{
    const ByteVector bytes = ManagerBytes();
    ASSERT_EQ(ReadManager(bytes), 0);
    ExpectAssignmentsBack();
    PBuffer again;
    ASSERT_EQ(copy.Flatten(again), 0);
    EXPECT_EQ(ByteVector(again.Data(), again.Data() + again.Position()), bytes);
    EXPECT_EQ(Play(copy), Play(source));
}

TEST_F(SoundAutomationRecordTest, ADamagedAutomationRecordIsRefusedCleanly)
{
    // The LFO's instance record inside the Sustain Level record is the last
    // place its name appears (the automations record comes first).
    const ByteVector bytes = SoundBytes();
    static constexpr char kName[] = "LFO #1";
    auto last = std::find_end(bytes.begin(), bytes.end(), kName, kName + sizeof kName - 1);
    ASSERT_NE(last, bytes.end());
    // The cuts below count from the first letter of the name: name + 3 keeps "LFO" and drops "
    // #1", while name + 12 lies six bytes past the end of the six-letter name.
    const size_t name = static_cast<size_t>(last - bytes.begin());
    // Cut inside the kind, the trigger, the id, the name and the settings.
    for (size_t cut : {name - 11, name - 6, name - 2, name + 3, name + 12}) {
        const ByteVector cutBytes(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_NE(ReadSound(cutBytes), 0) << cut;
        // A refused read leaves the sound object in its channel but without queues, neither the
        // old graph nor half of the new one.
        EXPECT_EQ(FirstSound(copy).queues.CountItems(), 0) << cut;
        // Only the macros remain, so no LFO outlives the sound that used it. Play then shows that
        // the emptied sound can still be rendered.
        EXPECT_EQ(Checked(copy.GetVirtualControllerRoster()).CountInstances(),
                  VirtualControllerRoster::kMacroCount)
            << cut;
        (void)Play(copy);
    }
    // Whole again, the same channel reads it.
    ASSERT_EQ(ReadSound(bytes), 0);
    ExpectAssignmentsBack();

    // The manager's record cut inside the same instance record: refused,
    // and the default sound plays.
    const ByteVector managerBytes = ManagerBytes();
    auto inManager =
        std::find_end(managerBytes.begin(), managerBytes.end(), kName, kName + sizeof kName - 1);
    ASSERT_NE(inManager, managerBytes.end());
    const ByteVector cutManager(managerBytes.begin(), inManager + 3);
    EXPECT_EQ(ReadManager(cutManager), -1);
    ASSERT_EQ(copy.channels.CountItems(), 1);
    // Unlike the channel's reader, which leaves an empty sound, the manager falls back to one
    // channel whose sound has a single queue.
    EXPECT_EQ(FirstSound(copy).queues.CountItems(), 1);
}

} // namespace sound_automation_record_test
