// The processor base: its 'Trns' record, the per-voice records and note
// bookkeeping, reference counting, and what a module reaches through its
// queue, sound, channel and sound manager.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;

// A module with a record of its own (one int32 after 'Trns') that counts
// what reaches it.
class ProbeModule : public PartialProcessor
{
public:
    // The counter is optional and belongs to the test. It has to outlive the module, because the
    // destructor writes through the pointer.
    explicit ProbeModule(int* destroyed = nullptr) : fDestroyed(destroyed)
    {
        // These two values match the kind word 1 and class word 21 in kTwoSourcesRecord. A record
        // naming another kind or class is refused before the module data is read.
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
    }
    // The count is kept outside the object so that a test can still read it once the module has
    // been deleted.
    ~ProbeModule() override
    {
        if (fDestroyed != nullptr)
            ++*fDestroyed;
    }

    // Flatten puts these four bytes after the base fields, so they sit at offset 52 when there are
    // two sources and no targets.
    void FlattenPreset(PBuffer& buffer) const override { buffer += setting; }
    int UnflattenPreset(PBuffer& buffer) override
    {
        // Counted before anything is read, so a failed read still counts. Zero therefore means the
        // base refused the record, and one means the module's own reader was reached.
        presetReads++;
        PCheckedReader in(buffer);
        std::int32_t value = 0;
        // A short buffer and a negative value fail alike. The setting is assigned only after both
        // checks, so a refused read keeps the old one.
        if (!in.Get(value) || value < 0)
            return -1;
        setting = value;
        return 0;
    }

    std::int32_t setting = 0;
    int presetReads = 0;

private:
    int* fDestroyed;
};

// Serialises the whole module, base fields and module data, into bytes that can be compared with a
// literal record.
ByteVector Flat(PartialProcessor const& module)
{
    PBuffer buffer;
    module.Flatten(buffer);
    // The position after writing is the end of the record, so only the written bytes are returned.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

int Read(PartialProcessor& module, ByteVector const& bytes, int* position = nullptr)
{
    // The buffer takes a non-const pointer, hence the cast; Unflatten only reads from it here.
    PBuffer buffer(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    const int result = module.Unflatten(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return result;
}

// After Unflatten the list entries are not addresses: each holds a queue id from the record in the
// pointer's own bits. They may be compared through this helper but not dereferenced until Resolve
// has replaced them.
std::intptr_t StoredID(TList<ProcessorQueue*> const& list, int index)
{
    return reinterpret_cast<std::intptr_t>(list.ItemAt(index));
}

// What Sound::Unflatten does with the ids a record leaves in the lists.
void Resolve(TList<ProcessorQueue*>& list, std::map<std::intptr_t, ProcessorQueue*> const& queues)
{
    for (int i = 0; i < list.CountItems(); i++) {
        // An id without a queue becomes null. With only queue 7 in the map, the entries (7, 0)
        // become (&seven, null), which is how the empty entry gets its null back.
        auto found = queues.find(StoredID(list, i));
        (void)list.ReplaceItem(i, found != queues.end() ? found->second : nullptr);
    }
}

// Two sources (queue 7 and an empty entry), no targets, muted, frame
// (1, 2, 3, 4), module data 0x11223344; bytes written out by hand.
const ByteVector kTwoSourcesRecord = {
    's',  'n',  'r',  'T',  // tag 'Trns'
    0x01, 0x00, 0x00, 0x00, // version 1
    0x01, 0x00, 0x00, 0x00, // kind 1 (source)
    0x15, 0x00, 0x00, 0x00, // class 21
    0x01, 0x00, 0x00, 0x00, // muted
    0x00, 0x00, 0x80, 0x3F, // left 1.0f
    0x00, 0x00, 0x00, 0x40, // top 2.0f
    0x00, 0x00, 0x40, 0x40, // right 3.0f
    0x00, 0x00, 0x80, 0x40, // bottom 4.0f
    0x02, 0x00, 0x00, 0x00, // two sources
    0x07, 0x00, 0x00, 0x00, // queue 7
    0x00, 0x00, 0x00, 0x00, // empty entry
    0x00, 0x00, 0x00, 0x00, // no targets
    0x44, 0x33, 0x22, 0x11, // module data
};
// Thirteen words of four bytes: tag, version, kind, class, muted, four frame edges, source count,
// two source ids and target count. The module data starts at this offset.
constexpr int kTwoSourcesTrnsBytes = 52;

TEST(PartialProcessorRecordTest, FlattenWritesTwoSourcesAndNoTargetsInFiftyTwoBytes)
{
    ProcessorQueue seven;
    // The record stores this id in place of the pointer, and a null entry is written as id 0.
    seven.id = 7;
    ProbeModule module;
    module.muted = 1;
    module.window_frame = PRect(1.0f, 2.0f, 3.0f, 4.0f);
    module.sources.AddItem(&seven);
    module.sources.AddItem(nullptr);
    module.setting = 0x11223344;

    const ByteVector bytes = Flat(module);
    ASSERT_EQ(bytes.size(), kTwoSourcesRecord.size());
    EXPECT_EQ(bytes, kTwoSourcesRecord);
    // Ties the constant to the literal: 56 bytes less the probe's one int32 leave 52.
    EXPECT_EQ(kTwoSourcesRecord.size() - 4, std::size_t(kTwoSourcesTrnsBytes));
}

TEST(PartialProcessorRecordTest, UnflattenStoresIdsAndRoundTripsByteForByte)
{
    ProbeModule module;
    int position = 0;
    ASSERT_EQ(Read(module, kTwoSourcesRecord, &position), 0);
    // The reader has to stop exactly at the end of the module data, since a following record would
    // begin there.
    EXPECT_EQ(position, int(kTwoSourcesRecord.size()));
    EXPECT_EQ(module.muted, 1);
    EXPECT_EQ(module.window_frame.left, 1.0f);
    EXPECT_EQ(module.window_frame.bottom, 4.0f);
    EXPECT_EQ(module.setting, 0x11223344);
    ASSERT_EQ(module.sources.CountItems(), 2);
    EXPECT_EQ(StoredID(module.sources, 0), 7);
    EXPECT_EQ(StoredID(module.sources, 1), 0);
    EXPECT_EQ(module.targets.CountItems(), 0);

    ProcessorQueue seven;
    seven.id = 7;
    // Flatten takes the id from the queue behind each pointer, so the raw ids have to become
    // queues before the module can be written again.
    Resolve(module.sources, {{7, &seven}});
    EXPECT_EQ(Flat(module), kTwoSourcesRecord);
}

// Queue a is listed twice to show that repeated targets and their order survive the record.
TEST(PartialProcessorRecordTest, TargetsRoundTripAfterResolving)
{
    ProcessorQueue a;
    a.id = 3;
    ProcessorQueue b;
    b.id = -2; // ids are signed in the record
    ProbeModule module;
    module.targets.AddItem(&a);
    module.targets.AddItem(&b);
    module.targets.AddItem(&a);
    const ByteVector first = Flat(module);

    ProbeModule copy;
    ASSERT_EQ(Read(copy, first), 0);
    ASSERT_EQ(copy.targets.CountItems(), 3);
    // The stored 32-bit id is sign-extended into the pointer-sized entry. Read as unsigned it
    // would come back as 4294967294 on a 64-bit platform and match no queue.
    EXPECT_EQ(StoredID(copy.targets, 1), -2);
    Resolve(copy.targets, {{3, &a}, {-2, &b}});
    EXPECT_EQ(Flat(copy), first);
}

// The module as it was before a refused record.
void ExpectUntouched(ProbeModule const& module)
{
    EXPECT_EQ(module.muted, 0);
    // A fresh module has its right edge at -1, while the record carries 3, so a frame that was
    // taken over would show here.
    EXPECT_EQ(module.window_frame.right, -1.0f);
    EXPECT_EQ(module.sources.CountItems(), 0);
    EXPECT_EQ(module.targets.CountItems(), 0);
    EXPECT_EQ(module.kind, PartialProcessor::kKindSource);
    EXPECT_EQ(module.processor_class, kClassSimpleWaveforms);
    // The module's own reader must not run when the base fields are refused.
    EXPECT_EQ(module.presetReads, 0);
}

struct HostileCase {
    const char* name;
    int offset; // byte to overwrite
    // Written from the offset onwards. One byte changes only the low byte of a little-endian word:
    // 0x05 at offset 36 turns the source count 2 into 5.
    std::vector<std::uint8_t> bytes;
};

class PartialProcessorHostileRecordTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(PartialProcessorHostileRecordTest, IsRefusedAndLeavesTheModuleUnchanged)
{
    ByteVector record = kTwoSourcesRecord;
    for (std::size_t i = 0; i < GetParam().bytes.size(); i++)
        record[std::size_t(GetParam().offset) + i] = GetParam().bytes[i];
    ProbeModule module;
    // Starts at a value the buffer does not report here, so the 0 below shows that a refused read
    // puts the position back to the start of the record.
    int position = -1;
    EXPECT_EQ(Read(module, record, &position), -1);
    EXPECT_EQ(position, 0);
    ExpectUntouched(module);
}

// The offsets select the tag (0), version (4), kind (8), class (12), source count (36) and target
// count (48). Five sources need 20 bytes where 16 are left, and two targets need 8 where 4 are
// left. The huge and negative counts check that the size test neither overflows nor accepts a
// negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialProcessorHostileRecordTest,
    testing::Values(HostileCase{"WrongTag", 0, {'T'}}, HostileCase{"VersionTwo", 4, {0x02}},
                    HostileCase{"VersionZero", 4, {0x00}}, HostileCase{"OtherKind", 8, {0x00}},
                    HostileCase{"OtherClass", 12, {0x05}},
                    HostileCase{"SourcesPastTheEnd", 36, {0x05}},
                    HostileCase{"SourcesHuge", 36, {0xFF, 0xFF, 0xFF, 0xFF}},
                    HostileCase{"SourcesNegative", 36, {0x00, 0x00, 0x00, 0x80}},
                    HostileCase{"TargetsPastTheEnd", 48, {0x02}},
                    HostileCase{"TargetsHuge", 48, {0xFF, 0xFF, 0xFF, 0x7F}}),
    [](testing::TestParamInfo<HostileCase> const& caseInfo) {
        // The test framework makes this part of the test's name, so the names have to be unique
        // and hold only letters, digits and underscores.
        return std::string(caseInfo.param.name);
    });

TEST(PartialProcessorRecordTest, TruncatedRecordIsRefused)
{
    // Lengths 0 to 51 end inside the base fields. Lengths 52 to 55 leave the probe with 0 to 3 of
    // the four bytes it needs.
    for (std::size_t length = 0; length < kTwoSourcesRecord.size(); length++) {
        SCOPED_TRACE(length);
        const ByteVector cut(kTwoSourcesRecord.begin(), kTwoSourcesRecord.begin() + long(length));
        ProbeModule module;
        EXPECT_EQ(Read(module, cut), -1);
        // Cut inside the processor fields: nothing is taken. Cut inside the
        // module data: the module's own reader reports it.
        if (length < std::size_t(kTwoSourcesTrnsBytes))
            ExpectUntouched(module);
        else
            EXPECT_EQ(module.presetReads, 1);
    }
}

TEST(PartialProcessorRecordTest, ModuleDataFailureIsTheResult)
{
    ByteVector record = kTwoSourcesRecord;
    // Byte 55 is the high byte of the little-endian setting, so 0x11223344 becomes 0x80223344,
    // which is negative as an int32.
    record[kTwoSourcesTrnsBytes + 3] = 0x80; // the probe refuses a negative setting
    ProbeModule module;
    EXPECT_EQ(Read(module, record), -1);
    // One read shows that the -1 came from the module's reader and was passed on by Unflatten.
    EXPECT_EQ(module.presetReads, 1);
}

// --- Per-voice records ---------------------------------------------------------

TEST(PartialProcessorVoiceTest, VoiceIndicesAreClampedIntoTheRecords)
{
    PartialProcessor module;
    module.SetMaximumInstanceCount(4);
    ASSERT_EQ(module.instances.CountItems(), 4);
    EXPECT_EQ(module.instance_count, 4);

    struct Case {
        // The index handed to the module, which may lie outside the array.
        int voice;
        // The record that index is expected to reach.
        int record;
    };
    // With four records, -5 goes to record 0, and 4 and 99 go to record 3; indices 0 to 3 stay as
    // they are.
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{99, 3}}) {
        SCOPED_TRACE(c.voice);
        // All flags are raised first, so the one that ResetBeforeRendering clears also reveals a
        // reset of the wrong record.
        for (auto& record : module.instances)
            record.rendered = true;
        module.ResetBeforeRendering(c.voice);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(module.instances[i].rendered, i != c.record) << i;

        // The note-on and note-off times differ, so neither is shifted, and the two notes differ,
        // so a mix-up of the fields would show.
        module.NoteOn(c.voice, 1000, 60, 0.5f, true);
        EXPECT_EQ(module.instances[c.record].note, 60);
        EXPECT_TRUE(module.instances[c.record].legato);
        module.NoteOff(c.voice, 2000, 61, 0.25f);
        EXPECT_EQ(module.instances[c.record].note_off_note, 61);
        // Clears what this case wrote. Voices 3, 4 and 99 share record 3, and without the reset a
        // later case could pass on an earlier case's values.
        module.InitializeInstance(c.voice);
        EXPECT_EQ(module.instances[c.record].note, -1);
        EXPECT_EQ(module.instances[c.record].note_off_note, -1);
        EXPECT_EQ(module.instances[c.record].note_on_time, 0u);
        EXPECT_FALSE(module.instances[c.record].legato);
    }
}

TEST(PartialProcessorVoiceTest, EmptyRecordArrayIgnoresVoiceCalls)
{
    PartialProcessor module;
    // With no records there is no index to clamp to, so the lookup answers null and the voice
    // calls below have to return without writing.
    EXPECT_EQ(module.InstanceAt(0), nullptr);
    module.ResetBeforeRendering(0);
    module.InitializeInstance(3);
    module.NoteOn(-1, 10, 60, 1.0f, false);
    module.NoteOff(7, 10, 60, 1.0f);
    module.SetMaximumInstanceCount(2);
    // An array sized and then taken back to zero has to behave like one that was never sized.
    module.SetMaximumInstanceCount(0);
    EXPECT_EQ(module.InstanceAt(1), nullptr);
    module.NoteOn(1, 10, 60, 1.0f, false);
}

TEST(PartialProcessorVoiceTest, NoteOnAndNoteOffNeverShareASample)
{
    struct Case {
        const char* name;
        // Which of the two events reaches the voice first; the second one is the event whose time
        // may be moved.
        bool offFirst;
        std::uint64_t firstTime;
        std::uint64_t secondTime;
        std::uint64_t expectedSecond;
    };
    // Only an equal time moves the second event, by one sample: 500 after 500 becomes 501. The
    // later 600 stays, and so does the earlier 499, so this is not a general ordering of the
    // events.
    const Case cases[] = {
        {"NoteOnAtTheNoteOffSample", true, 500, 500, 501},
        {"NoteOnAfterTheNoteOff", true, 500, 600, 600},
        {"NoteOffAtTheNoteOnSample", false, 500, 500, 501},
        {"NoteOffAtAnotherSample", false, 500, 499, 499},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module for each case keeps one case's times out of the next comparison.
        PartialProcessor module;
        module.SetMaximumInstanceCount(2);
        module.InitializeInstance(1);
        // The reference stays valid because the array is not resized after this point.
        auto const& record = module.instances[1];
        if (c.offFirst) {
            module.NoteOff(1, c.firstTime, 64, 0.5f);
            module.NoteOn(1, c.secondTime, 65, 0.75f, false);
            EXPECT_EQ(record.note_on_time, c.expectedSecond);
            // The first event keeps its time; only the second one gives way.
            EXPECT_EQ(record.note_off_time, c.firstTime);
        } else {
            module.NoteOn(1, c.firstTime, 65, 0.75f, false);
            module.NoteOff(1, c.secondTime, 64, 0.5f);
            EXPECT_EQ(record.note_off_time, c.expectedSecond);
            EXPECT_EQ(record.note_on_time, c.firstTime);
        }
    }

    // A fresh record holds neither note, so time 0 stays 0.
    PartialProcessor module;
    module.SetMaximumInstanceCount(1);
    module.NoteOn(0, 0, 60, 1.0f, false);
    EXPECT_EQ(module.instances[0].note_on_time, 0u);
}

// --- Lifetime and graph links ----------------------------------------------------

TEST(PartialProcessorLifetimeTest, ReleaseDeletesOnlyWithTheLastReference)
{
    int destroyed = 0;
    // A new module starts with one reference, held by whoever created it, so the Acquire below
    // makes two.
    auto* module = new ProbeModule(&destroyed);
    module->Acquire();
    EXPECT_EQ(module->reference_count.load(), 2);
    module->Release();
    EXPECT_EQ(destroyed, 0);
    // This drops the last reference and deletes the module, so the pointer must not be used
    // afterwards.
    module->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(PartialProcessorLifetimeTest, ParametersBuiltWithTheModuleListThemselves)
{
    PartialProcessor module;
    // Held by pointer so that the test can destroy the parameters one at a time while the module
    // is still alive.
    auto first = std::make_unique<MIDIParameter>("Gain", "%.2f", "dB", 0.0f, 1.0f, 0.01f, 0.1f,
                                                 0.5f, &module, "");
    auto second = std::make_unique<MIDIParameter>("Pan", "%.2f", "", -1.0f, 1.0f, 0.01f, 0.1f, 0.0f,
                                                  &module, "");
    // Without an owner the parameter joins no list, so the count below stays at two.
    MIDIParameter alone("Alone", "%.2f", "", 0.0f, 1.0f, 0.01f, 0.1f, 0.0f, nullptr, "");
    ASSERT_EQ(module.parameters.CountItems(), 2);
    EXPECT_EQ(module.parameters.ItemAt(0), first.get());
    // The destructor takes the parameter out of its owner's list, and the second one moves up to
    // index 0.
    first.reset();
    ASSERT_EQ(module.parameters.CountItems(), 1);
    EXPECT_EQ(module.parameters.ItemAt(0), second.get());
    second.reset();
    EXPECT_TRUE(module.parameters.IsEmpty());
}

// A module inside a sound of a sound manager, with one parameter the module
// lists but does not own.
class PartialProcessorInSoundTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The module reaches its manager step by step: queue, sound, channel, manager. The tests
        // cut single links of this chain to see where a lookup stops.
        channel.sound = &sound;
        channel.sound_manager = &manager;
        sound.channel = &channel;
        queue.sound = &sound;
        module = new PartialProcessor();
        queue.AddProcessor(module, nullptr);
        // The parameter was built without an owner, so it did not list itself; list, roster and
        // context are linked by hand here.
        module->parameters.AddItem(&parameter);
        manager.GetMIDIParameterRoster()->AddParameter(&parameter);
        parameter.SetContext(&sound);
    }
    // Tests that release the module first take it out of the queue, which leaves the pointer
    // dangling. The queue's count therefore decides whether the module may still be touched.
    void TearDown() override
    {
        // The parameter goes before the module and the roster; neither may
        // keep it.
        if (queue.CountProcessors() > 0)
            module->parameters.MakeEmpty();
        manager.GetMIDIParameterRoster()->RemoveParameter(&parameter);
        parameter.SetContext(nullptr);
        // The channel is declared after the sound and so is destroyed before it; the sound must
        // not keep a pointer to it.
        sound.channel = nullptr;
    }

    SoundManager manager;
    Sound sound;
    SoundChannel channel;
    ProcessorQueue queue;
    PartialProcessor* module = nullptr; // the queue's reference
    MIDIParameter parameter{"Level", "%.2f", "", 0.0f, 1.0f, 0.01f, 0.1f, 0.0f, nullptr, ""};
};

TEST_F(PartialProcessorInSoundTest, DestroyedModuleUnregistersItsParameters)
{
    MIDIParameterRoster* roster = manager.GetMIDIParameterRoster();
    // Removal does not drop the reference, which passes to the test, so the Release below is the
    // last one.
    queue.RemoveProcessor(module);
    // The destructor finds the roster through this link; without it the module could not reach the
    // manager.
    module->queue = &queue; // as it is while the sound still holds it
    module->Release();
    EXPECT_FALSE(roster->HasParameter(&parameter));
    EXPECT_EQ(parameter.Context(), nullptr);
}

TEST_F(PartialProcessorInSoundTest, ModuleOfASoundWithoutManagerRemovesNothing)
{
    MIDIParameterRoster* roster = manager.GetMIDIParameterRoster();
    // Cuts the last link before the roster, so the destructor has nowhere to unregister the
    // parameter.
    channel.sound_manager = nullptr;
    queue.RemoveProcessor(module);
    module->queue = &queue;
    module->Release();
    EXPECT_TRUE(roster->HasParameter(&parameter));
    EXPECT_EQ(parameter.Context(), &sound);
}

TEST_F(PartialProcessorInSoundTest, GraphLinksEndAtTheFirstMissingOne)
{
    EXPECT_EQ(module->GetSound(), &sound);
    EXPECT_EQ(module->GetVirtualControllerRoster(), manager.GetVirtualControllerRoster());
    // The links are cut from the far end towards the module, and after each cut the roster lookup
    // has to answer null instead of following a missing pointer.
    channel.sound_manager = nullptr;
    EXPECT_EQ(module->GetVirtualControllerRoster(), nullptr);
    sound.channel = nullptr;
    EXPECT_EQ(module->GetVirtualControllerRoster(), nullptr);
    queue.sound = nullptr;
    EXPECT_EQ(module->GetSound(), nullptr);
    EXPECT_EQ(module->GetVirtualControllerRoster(), nullptr);
    PartialProcessor loose;
    EXPECT_EQ(loose.GetSound(), nullptr);
    EXPECT_EQ(loose.GetVirtualControllerRoster(), nullptr);
}

TEST(PartialProcessorGraphTest, ReplaceConnectionChangesTheFirstMatchOnly)
{
    ProcessorQueue a, b, c;
    PartialProcessor module;
    module.sources.AddItem(&a);
    module.sources.AddItem(&b);
    module.sources.AddItem(&a);
    // The new queue comes first and the one to replace second: (a, b, a) becomes (c, b, a).
    module.ReplaceSourceConnection(&c, &a);
    EXPECT_EQ(module.sources.ItemAt(0), &c);
    EXPECT_EQ(module.sources.ItemAt(2), &a);
    // The list goes from (c, b, a) to (c, a, a). The call after it finds no null entry and changes
    // nothing.
    module.ReplaceSourceConnection(&a, &b);
    module.ReplaceSourceConnection(&b, nullptr); // absent: nothing
    EXPECT_EQ(module.sources.ItemAt(1), &a);
    EXPECT_EQ(module.sources.CountItems(), 3);

    // A null entry can itself be the one replaced, which is how an empty connection gets filled.
    module.targets.AddItem(nullptr);
    module.ReplaceTargetConnection(&b, nullptr);
    module.ReplaceTargetConnection(&c, &a); // absent: nothing
    ASSERT_EQ(module.targets.CountItems(), 1);
    EXPECT_EQ(module.targets.ItemAt(0), &b);
}

} // namespace
