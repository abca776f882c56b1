// Sound channels: the 'SChn' record (round trip, the Python-made fixture,
// damaged records), replacing a channel's sound and what attaching does to
// the manager's master volume.

#include "engine/sound/SoundChannel.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/sound/ForkedSound.h"
#include "tests/support/Checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;

using test_support::Checked;

// The path is joined at compile time, so VAXO_SOURCE_DIR must be a string literal. A file that
// can't be opened records a failure and yields an empty vector.
ByteVector ManagerFixture(std::string const& name)
{
    std::string path = VAXO_SOURCE_DIR "/tests/fixtures/manager/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A module that tells when it is destroyed, i.e. when its sound is.
class Witness : public PartialProcessor
{
public:
    // The module presents itself as a volume module. The flag is borrowed and must outlive the
    // module, because the destructor writes to it.
    explicit Witness(bool* destroyed) : fDestroyed(destroyed) { processor_class = kClassVolume; }
    ~Witness() override { *fDestroyed = true; }

private:
    bool* fDestroyed;
};

// Deleting the sound deletes its queue and with it the witness, which sets the flag. The caller
// hands the sound on to a channel, which then owns it.
Sound* WitnessedSound(bool* destroyed, float presetVolume)
{
    auto* queue = new ProcessorQueue();
    queue->AddProcessor(new Witness(destroyed), nullptr);
    auto* sound = new Sound();
    sound->AddProcessorQueue(queue);
    sound->preset_volume = presetVolume;
    return sound;
}

using test_support::ForkedSound;

class SoundChannelTest : public testing::Test
{
protected:
    void SetUp() override { manager.SetSamplingRate(44100); }

    // A channel of the manager holding `sound`.
    SoundChannel& Add(std::uint8_t byte, Sound* sound)
    {
        // The channel is passed to the manager and not deleted by the tests. Adding it also
        // attaches its sound, so the sound's preset volume can change the master volume right
        // here.
        auto* channel = new SoundChannel(byte, sound);
        manager.AddChannel(channel);
        return *channel;
    }

    static ByteVector Flat(SoundChannel const& channel)
    {
        PBuffer buffer;
        EXPECT_EQ(channel.Flatten(buffer), 0);
        return {buffer.Data(), buffer.Data() + buffer.Position()};
    }

    // Reads under the manager's mutex, as the manager's reader does.
    int Read(SoundChannel& channel, ByteVector bytes, int* position = nullptr)
    {
        // The lock is held only for the read, and std::mutex is not recursive, so a caller must
        // not hold the manager's mutex already. The position is reported for failed reads too.
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        std::lock_guard<std::mutex> lock(manager.mutex);
        const int status = channel.Unflatten(buffer);
        if (position != nullptr)
            *position = buffer.Position();
        return status;
    }

    // Before the manager: sounds it still holds at the end report here.
    bool gone[3] = {};
    // Members are destroyed in reverse order, so the manager goes first and the witnesses in its
    // sounds still find their flags alive.
    SoundManager manager;
};

TEST_F(SoundChannelTest, RecordRoundTripIsByteIdentical)
{
    SoundChannel& source = Add(11, ForkedSound());
    const ByteVector bytes = Flat(source);
    // Guards the nine-byte slice below against running past the end.
    ASSERT_GT(bytes.size(), 9u);
    // The signature 'SChn' is stored low byte first, hence n, h, C, S. Then come version 1 as four
    // bytes and the channel byte, 11.
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 9),
              (ByteVector{0x6E, 0x68, 0x43, 0x53, 1, 0, 0, 0, 11}));

    // Starts with byte 0 and no sound, so the byte 11 and the four queues checked below can only
    // come from the record.
    SoundChannel& target = Add(0, nullptr);
    int position = -1;
    ASSERT_EQ(Read(target, bytes, &position), 0);
    // The reader stops exactly at the end of the record.
    EXPECT_EQ(position, static_cast<int>(bytes.size()));
    EXPECT_EQ(target.midi_channel, 11);
    Sound& sound = Checked(target.sound);
    EXPECT_EQ(sound.queues.CountItems(), 4);
    EXPECT_EQ(sound.channel, &target);
    EXPECT_EQ(sound.tuning, &manager.tuning);
    EXPECT_EQ(sound.sampling_rate, 44100);
    EXPECT_EQ(Flat(target), bytes);
}

TEST_F(SoundChannelTest, FixtureRecordReadsItsByteAndSound)
{
    SoundChannel& channel = Add(0, nullptr);
    const ByteVector bytes = ManagerFixture("channel_v1.bin");
    int position = -1;
    ASSERT_EQ(Read(channel, bytes, &position), 0);
    EXPECT_EQ(position, static_cast<int>(bytes.size()));
    EXPECT_EQ(channel.midi_channel, 5);
    Sound& sound = Checked(channel.sound);
    EXPECT_EQ(sound.queues.CountItems(), 4);
    EXPECT_EQ(sound.polyphony, 16);
    EXPECT_EQ(sound.volume_ref, &manager.master_volume);
    EXPECT_EQ(manager.master_volume, 0.5f); // the record's preset volume
}

TEST_F(SoundChannelTest, VersionTwoIsRefusedAndLeavesTheChannelAlone)
{
    // The flag lives in the fixture rather than in the test body, as the manager deletes this
    // sound only after the body has returned.
    bool& destroyed = gone[0];
    SoundChannel& channel = Add(3, WitnessedSound(&destroyed, 1.0f));
    Sound* before = channel.sound;
    int position = -1;
    EXPECT_EQ(Read(channel, ManagerFixture("channel_v2.bin"), &position), -1);
    // The header is checked before anything changes, and the position goes back to the start of
    // the record.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(channel.sound, before);
    EXPECT_EQ(channel.midi_channel, 3);
    EXPECT_FALSE(destroyed);
}

// Every cut and every flipped byte: a failure leaves either the channel as
// it was (header) or a fresh, empty, attached sound that renders.
TEST_F(SoundChannelTest, DamagedRecordsFailCleanly)
{
    const ByteVector bytes = Flat(Add(2, ForkedSound()));
    SoundChannel& target = Add(0, ForkedSound());
    // An ASSERT inside this lambda leaves only the lambda, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. After a failed read, four queues mean the old sound was kept and
    // none mean it was emptied.
    auto expectWhole = [&](int status, size_t at) {
        Sound& sound = Checked(target.sound);
        ASSERT_EQ(sound.channel, &target) << at;
        if (status != 0) {
            ASSERT_TRUE(sound.queues.CountItems() == 0 || sound.queues.CountItems() == 4) << at;
        }
        // The samples are not examined; it is enough that each voice renders into the buffer of 64
        // floats.
        float out[64] = {};
        std::lock_guard<std::mutex> lock(sound.mutex);
        for (int voice = 0; voice < sound.voices.CountItems(); voice++)
            sound.RenderFloatAdd(voice, 0, 64, out);
    };
    // Every proper prefix, the empty one included, must fail. The same target is used throughout,
    // so each read starts from what the previous one left.
    for (size_t size = 0; size < bytes.size(); size++) {
        const int status =
            Read(target, ByteVector(bytes.begin(), bytes.begin() + static_cast<long>(size)));
        ASSERT_EQ(status, -1) << size;
        ASSERT_NO_FATAL_FAILURE(expectWhole(status, size));
    }
    for (size_t at = 0; at < bytes.size(); at++) {
        ByteVector damaged = bytes;
        // Inverting all eight bits always changes the byte; the channel byte 11 (0x0B), for
        // example, becomes 0xF4.
        damaged[at] ^= 0xFF;
        const int status = Read(target, damaged);
        ASSERT_TRUE(status == 0 || status == -1) << at;
        // Damage to the signature or the version, bytes 0 to 7, must be refused. From byte 8 on, a
        // changed value may still read as a valid record.
        if (at < 8) {
            ASSERT_EQ(status, -1) << at;
        }
        ASSERT_NO_FATAL_FAILURE(expectWhole(status, at));
    }
}

TEST_F(SoundChannelTest, FlattenWithoutSoundFails)
{
    SoundChannel channel(0, nullptr);
    PBuffer buffer;
    EXPECT_EQ(channel.Flatten(buffer), -1);
    // The sound is checked for before the header is written, so nothing is left in the buffer.
    EXPECT_EQ(buffer.Position(), 0);
}

TEST_F(SoundChannelTest, SetSoundDeletesTheOldSoundAndAttachesTheNewOne)
{
    bool& firstGone = gone[0];
    bool& secondGone = gone[1];
    SoundChannel& channel = Add(0, WitnessedSound(&firstGone, 0.3f));
    EXPECT_EQ(manager.master_volume, 0.3f);

    Sound* second = WitnessedSound(&secondGone, 0.7f);
    channel.SetSound(second);
    // The old sound is already destroyed when SetSound returns, so pointers to it are invalid from
    // then on.
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(channel.sound, second);
    EXPECT_EQ(second->channel, &channel);
    EXPECT_EQ(second->tuning, &manager.tuning);
    EXPECT_EQ(second->sampling_rate, 44100);
    EXPECT_EQ(manager.master_volume, 0.7f);

    // Deleting the old sound here would destroy the very one being set.
    channel.SetSound(second); // the same object: kept
    EXPECT_FALSE(secondGone);

    // A preset volume of 0 leaves the master volume alone.
    bool& thirdGone = gone[2];
    // The manager's own call replaces the sound in the same way: the second one is destroyed, and
    // the master volume stays at 0.7.
    manager.SetChannelSound(&channel, WitnessedSound(&thirdGone, 0.0f));
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(manager.master_volume, 0.7f);
    EXPECT_FALSE(thirdGone);
}

TEST_F(SoundChannelTest, AttachingRegistersTheModulesParameters)
{
    SoundChannel& channel = Add(0, ForkedSound());
    MIDIParameterRoster& roster = *manager.GetMIDIParameterRoster();
    const int registered = roster.CountParameters();
    EXPECT_GT(registered, 0);
    channel.SetupSoundAfterUnflatten(); // again: nothing registered twice
    EXPECT_EQ(roster.CountParameters(), registered);
    // A null sound is accepted and leaves the channel empty. The old sound's parameters leave the
    // roster with it, and as no other channel has a sound, the count drops to 0.
    channel.SetSound(nullptr);
    EXPECT_EQ(roster.CountParameters(), 0);
}

TEST_F(SoundChannelTest, UnflattenSoundReplacesTheGraphAndAttachesAgain)
{
    SoundChannel& source = Add(1, ForkedSound());
    PBuffer record;
    // This is the bare sound record, without the channel's signature, version and byte, which is
    // the form UnflattenSound reads.
    Checked(source.sound).Flatten(record);
    ByteVector bytes(record.Data(), record.Data() + record.Position());

    SoundChannel& target = Add(0, new Sound());
    Sound* sound = target.sound;
    PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(target.UnflattenSound(in), 0);
    // The sound object stays the same and only its contents are replaced, so pointers to it remain
    // valid.
    EXPECT_EQ(target.sound, sound);
    EXPECT_EQ(sound->queues.CountItems(), 4);
    EXPECT_EQ(sound->volume_ref, &manager.master_volume);

    bytes[0] ^= 0xFF;
    PBuffer damaged(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(target.UnflattenSound(damaged), -1);
    SoundChannel empty(0, nullptr);
    EXPECT_EQ(empty.UnflattenSound(damaged), -1);
}

TEST_F(SoundChannelTest, CountsVoicesOfItsSound)
{
    SoundChannel& channel = Add(0, ForkedSound());
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.KeyPress(0, 0, 64, 1.0f);
    manager.KeyRelease(0, 0, 60, 0.0f);
    // The released key 60 still counts as a sounding voice, since nothing has been rendered that
    // could end it, but only key 64 is held.
    EXPECT_EQ(channel.CountActiveSounds(), 2);
    EXPECT_EQ(channel.CountActiveNotesHeld(), 1);
    SoundChannel empty(0, nullptr);
    EXPECT_EQ(empty.CountActiveSounds(), 0);
}

} // namespace
