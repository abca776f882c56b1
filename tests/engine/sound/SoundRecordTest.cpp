// The sound's 'Pres' record: layout, round trips, every stored version,
// connection resolution, damaged records, module presets and the sample
// writer.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/Checked.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace
{

using ByteVector = std::vector<uint8_t>;

// Little-endian record bytes written field by field.
struct SoundBytes {
    // Holds the record as built so far. Each writer appends at the end, so the order of the
    // chained calls is the byte order of the record.
    ByteVector data;
    SoundBytes& U32(uint32_t v)
    {
        // The lowest byte goes first: the tag 0x50726573 is stored as 73 65 72 50, which reads
        // "serP" in the bytes.
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
    // The conversion to unsigned keeps the bit pattern, so -1 is written as four 0xFF bytes.
    SoundBytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // Copies the bits of the float instead of converting its value: 1.0f is 0x3F800000 and is
    // stored as 00 00 80 3F.
    SoundBytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    SoundBytes& Add(ByteVector const& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// The hexadecimal digits spell the tag from left to right. Because U32 writes the low byte first,
// the letters appear reversed in the record.
constexpr uint32_t kPres = 0x50726573;
constexpr uint32_t kQueu = 0x51756575;
constexpr uint32_t kTrns = 0x54726E73;

// A router's 'Trns' record (routers carry no module data); kind and class
// may differ to make a record for another module.
ByteVector Trns(int32_t cls, std::initializer_list<int32_t> sources = {},
                std::initializer_list<int32_t> targets = {}, int32_t kind = -1)
{
    SoundBytes b;
    // A negative kind means "same as the class". Trns(-1) therefore writes -1 in both places,
    // while Trns(kClassAdder, {}, {}, 3) writes kind 3 beside another class.
    b.U32(kTrns).U32(1).I32(kind < 0 ? cls : kind).I32(cls).I32(0);
    b.F32(0.0f).F32(0.0f).F32(-1.0f).F32(-1.0f);
    // The fields before this make 36 bytes, five integers and four floats, so the source count
    // sits at offset 36 with its ids right behind it.
    b.U32(static_cast<uint32_t>(sources.size()));
    for (int32_t id : sources)
        b.I32(id);
    // The target count has no fixed offset because it follows the source ids: with two sources it
    // is at 36 + 4 + 8 = 48.
    b.U32(static_cast<uint32_t>(targets.size()));
    for (int32_t id : targets)
        b.I32(id);
    return b.data;
}

// One entry of a queue record. The class is written once in front of the record and once more
// inside it, and keeping cls separate lets a test make the two disagree.
struct ModuleBytes {
    int32_t cls;
    ByteVector record;
};

ByteVector Queue(int32_t id, std::initializer_list<ModuleBytes> modules)
{
    SoundBytes b;
    // The header is 16 bytes long with the module count at offset 12. HostileCases() patches that
    // offset, so a field added here must be matched there.
    b.U32(kQueu).U32(1).I32(id).U32(static_cast<uint32_t>(modules.size()));
    for (ModuleBytes const& module : modules)
        b.I32(module.cls).Add(module.record);
    return b.data;
}

// A version 6 record of a free sound.
ByteVector Pres(std::initializer_list<ByteVector> queues, int32_t nextID = 1, int32_t polyphony = 8)
{
    SoundBytes b;
    // Together with the next line this writes 14 values of four bytes, which puts the queue count
    // at offset 56. HostileCases() overwrites bytes 56 and 59 and relies on that offset.
    b.U32(kPres).U32(6).I32(nextID).I32(polyphony);
    // In order: pitch-bend range, voices mode, portamento time and shape, volume, cents per
    // octave, shape factor, portamento enabled and two reserved zeros.
    b.I32(2).I32(0).I32(100).I32(0).F32(1.0f).F32(1200.0f).F32(50.0f).I32(0).I32(0).I32(0);
    b.U32(static_cast<uint32_t>(queues.size()));
    for (ByteVector const& queue : queues)
        b.Add(queue);
    return b.data;
}

ModuleBytes SplitterBytes(std::initializer_list<int32_t> sources = {},
                          std::initializer_list<int32_t> targets = {})
{
    return {kClassSplitter, Trns(kClassSplitter, sources, targets)};
}

ModuleBytes AdderBytes(std::initializer_list<int32_t> sources = {},
                       std::initializer_list<int32_t> targets = {})
{
    return {kClassAdder, Trns(kClassAdder, sources, targets)};
}

ByteVector SoundFixture(std::string const& name)
{
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/sound/" + name;
    std::ifstream in(path, std::ios::binary);
    // A function that returns a value cannot use ASSERT_TRUE, so a fixture that cannot be opened
    // is reported here and an empty vector is returned.
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ByteVector Flat(Sound& sound)
{
    PBuffer buffer;
    sound.Flatten(buffer);
    // After writing, the position is the number of bytes in the record. They are copied out
    // because the buffer ends with this function.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Reads `bytes` into the sound; the buffer's position afterwards is stored
// in `position` when asked.
int Read(Sound& sound, ByteVector bytes, int* position = nullptr)
{
    // The vector is a by-value parameter, so its storage lasts until the reader has finished, and
    // the caller's bytes stay as they were for comparing or reading again.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = sound.Unflatten(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

// A sound on a channel of its own sound manager. Members are destroyed in
// reverse: the sound first, while its channel and manager still exist.
struct AttachedSound {
    SoundManager manager;
    SoundChannel channel;
    Sound sound;
    AttachedSound()
    {
        // The sound and its channel point at each other, and the channel leads to the manager.
        // With these links the record gets a roster part, and the volume it stores is the
        // manager's master volume.
        channel.sound = &sound;
        channel.sound_manager = &manager;
        sound.channel = &channel;
        sound.volume_ref = &manager.master_volume;
    }
    VirtualControllerRoster& Roster() { return *manager.GetVirtualControllerRoster(); }
};

using test_support::Checked;

// The index is the place in sound.queues and not the queue's id: in the fixture graph the queue
// with id 1 is at index 0. Incoming connections are kept on the first processor of a queue.
PartialProcessor& FirstOf(Sound const& sound, int queueIndex)
{
    return Checked(Checked(sound.queues.ItemAt(queueIndex)).FirstProcessor());
}

// Outgoing connections are kept on the last processor of a queue, so this is the one to ask for
// targets.
PartialProcessor& LastOf(Sound const& sound, int queueIndex)
{
    return Checked(Checked(sound.queues.ItemAt(queueIndex)).LastProcessor());
}

std::string IDText(Sound const& sound, ProcessorQueue const* queue)
{
    if (queue == nullptr)
        return "null";
    // Compares addresses and reads the id of a queue found in the sound. A pointer left over from
    // a removed queue gives "stray" without being followed.
    for (ProcessorQueue const* q : sound.queues) {
        if (q == queue)
            return std::to_string(q->id);
    }
    return "stray";
}

std::string ListText(Sound const& sound, TList<ProcessorQueue*> const& list)
{
    // Joins the ids in list order, so the text also checks the order of connections: targets 2 and
    // 3 give "2,3", an empty list gives nothing.
    std::string text;
    for (int i = 0; i < list.CountItems(); i++)
        text += (i > 0 ? "," : "") + IDText(sound, list.ItemAt(i));
    return text;
}

// "id:[class<sources>(targets) ...]" per queue; "m" marks a muted module.
std::string Describe(Sound const& sound)
{
    std::string text;
    for (ProcessorQueue const* queue : sound.queues) {
        if (queue == nullptr)
            continue;
        // The separator depends on the text so far and not on an index, so a skipped null entry
        // leaves no extra space.
        text += (text.empty() ? "" : " ") + std::to_string(queue->id) + ":[";
        for (int i = 0; i < queue->processors.CountItems(); i++) {
            PartialProcessor const* p = queue->processors.ItemAt(i);
            // For example, a muted module of class 5 without connections becomes "5m<>()", and a
            // class 3 module feeding queues 11 and 12 becomes "3<>(11,12)".
            text += (i > 0 ? " " : "") + std::to_string(p->processor_class) +
                    (p->muted != 0 ? "m" : "") + "<" + ListText(sound, p->sources) + ">(" +
                    ListText(sound, p->targets) + ")";
        }
        text += "]";
    }
    return text;
}

// The graph is empty and the sound renders (silence).
void ExpectEmptyAndUsable(Sound& sound)
{
    EXPECT_EQ(sound.queues.CountItems(), 0);
    // The buffer starts at zero, so a sample that differs afterwards was put there by the render
    // call.
    float out[64] = {};
    sound.RenderFloatAdd(0, 64, out);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
}

// A snapshot of the sound's ten header settings. The defaulted comparison covers all of them, so
// one EXPECT_EQ shows whether a failed read changed anything.
struct Settings {
    int32_t next_queue_id, polyphony, pitch_bend_range, voices_mode, portamento_time,
        portamento_shape, portamento_enabled;
    float preset_volume, cents_per_octave, portamento_shape_factor;
    bool operator==(Settings const&) const = default;
};

Settings SettingsOf(Sound const& s)
{
    // Aggregate initialisation goes by position, so this order must match the declaration. Two
    // integer fields swapped here would still compile.
    return {s.next_queue_id,      s.polyphony,
            s.pitch_bend_range,   s.voices_mode,
            s.portamento_time,    s.portamento_shape,
            s.portamento_enabled, s.preset_volume,
            s.cents_per_octave,   s.portamento_shape_factor};
}

// Settings no record in these tests carries, so that a reader that keeps or
// restores them is seen doing so.
void GiveUnusualSettings(Sound& sound)
{
    // Polyphony and next_queue_id are not touched here. Tests that need them unchanged compare
    // with a snapshot taken through SettingsOf().
    sound.pitch_bend_range = 5;
    sound.voices_mode = 2;
    sound.portamento_time = 40;
    // Shape 0 gives the linear portamento table, which the version test looks for after reading
    // records that leave the shape alone.
    sound.portamento_shape = 0;
    sound.portamento_enabled = 0;
    sound.preset_volume = 0.75f;
    sound.cents_per_octave = 1100.0f;
    sound.portamento_shape_factor = 60.0f;
}

// Builds a graph by hand: queues with the given ids and modules, joined by
// connections set directly on the queue ends.
struct GraphBuilder {
    Sound& sound;
    ProcessorQueue* AddQueue(int32_t id, std::initializer_list<ProcessorClass> classes)
    {
        auto* queue = new ProcessorQueue();
        // The id is set before the queue is handed over, because AddProcessorQueue() numbers a
        // queue that was given no id from next_queue_id.
        queue->id = id;
        for (ProcessorClass cls : classes) {
            PartialProcessor* processor = CreateProcessorForClass(cls);
            EXPECT_NE(processor, nullptr) << cls;
            // Modules are added in the order given, so the first class becomes the end that takes
            // sources and the last one the end that takes targets.
            queue->AddProcessor(processor, nullptr);
        }
        // From here on the queue belongs to the sound's graph. The returned pointer is for
        // connecting and adjusting, and the tests do not delete it.
        sound.AddProcessorQueue(queue);
        return queue;
    }
    static void Connect(ProcessorQueue* from, ProcessorQueue* to)
    {
        // A connection is stored twice, as a target on the sending end and as a source on the
        // receiving end. Both entries are needed, since each module's record writes its own lists.
        from->LastProcessor()->targets.AddItem(to);
        to->FirstProcessor()->sources.AddItem(from);
    }
};

// Filter (muted, with a window) and a splitter feed a tremolo and a gain
// branch, which an adder joins before a vibrato.
void BuildRichGraph(Sound& sound)
{
    GraphBuilder graph{sound};
    ProcessorQueue* head = graph.AddQueue(10, {kClassFilter, kClassSplitter});
    ProcessorQueue* left = graph.AddQueue(11, {kClassTremolo});
    ProcessorQueue* right = graph.AddQueue(12, {kClassVolume});
    ProcessorQueue* tail = graph.AddQueue(13, {kClassAdder, kClassVibrato});
    // The order of these calls fixes the order in the lists: the left branch comes first, giving
    // targets (11,12) on the head and sources <11,12> on the tail.
    GraphBuilder::Connect(head, left);
    GraphBuilder::Connect(head, right);
    GraphBuilder::Connect(left, tail);
    GraphBuilder::Connect(right, tail);
    Checked(head->FirstProcessor()).muted = 1;
    Checked(head->FirstProcessor()).window_frame = PRect(12.0f, 34.0f, 456.0f, 378.0f);
    Checked(right->FirstProcessor()).window_frame = PRect(-5.0f, 0.5f, 100.0f, 200.0f);
    Checked(tail->LastProcessor()).muted = 1;
    // One above the highest id used, 13. The reader raises a counter that lags behind the ids, so
    // a lower value would come back as 14 and the rewritten record would differ.
    sound.next_queue_id = 14;
    // The round trip looks for this number in three places after reading: the polyphony, the
    // number of voices and the instance count of each module.
    sound.SetMaximumPolyphony(12);
    sound.pitch_bend_range = 12;
    sound.voices_mode = 1;
    sound.portamento_time = 321;
    sound.portamento_shape = 1;
    sound.portamento_shape_factor = 70.0f;
    sound.cents_per_octave = 1190.0f;
    sound.portamento_enabled = 1;
}

// Connections appear at the queue ends. The filter (5) and the vibrato (7) have empty lists
// because their link to the neighbour in the same queue is given by their order alone.
constexpr char kRichGraph[] =
    "10:[5m<>() 3<>(11,12)] 11:[6<10>(13)] 12:[20<10>(13)] 13:[2<11,12>() 7m<>()]";

// --- Layout --------------------------------------------------------------------

TEST(SoundRecordTest, FreeSoundWithoutQueuesWritesSixtyBytes)
{
    Sound sound;
    sound.next_queue_id = 3;
    sound.polyphony = 8;
    sound.pitch_bend_range = 12;
    sound.voices_mode = 1;
    sound.portamento_time = 250;
    sound.portamento_shape = 3;
    sound.preset_volume = 0.25f; // a free sound writes 1.0 instead
    sound.cents_per_octave = 1150.0f;
    sound.portamento_shape_factor = 30.0f;
    sound.portamento_enabled = 1;
    // Fifteen values of four bytes make the 60 bytes. The floats can be checked by hand: 1150.0 is
    // 0x448FC000 and 30.0 is 0x41F00000, each with its low byte first.
    const ByteVector expected = {
        's', 'e', 'r',  'P',  6, 0,    0,    0,    // tag, version
        3,   0,   0,    0,    8, 0,    0,    0,    // next queue id, polyphony
        12,  0,   0,    0,    1, 0,    0,    0,    // pitch-bend range, voices mode
        250, 0,   0,    0,    3, 0,    0,    0,    // portamento time and shape
        0,   0,   0x80, 0x3F, 0, 0xC0, 0x8F, 0x44, // volume 1.0, cents 1150.0
        0,   0,   0xF0, 0x41, 1, 0,    0,    0,    // shape factor 30.0, enabled
        0,   0,   0,    0,    0, 0,    0,    0,    // reserved
        0,   0,   0,    0,                         // queue count
    };
    EXPECT_EQ(Flat(sound), expected);
}

TEST(SoundRecordTest, AttachedSoundWritesMasterVolumeAndRosterBeforeQueues)
{
    AttachedSound attached;
    attached.manager.master_volume = 0.5f;
    const ByteVector bytes = Flat(attached.sound);
    // This has to be a fatal check, because the ranges below would lie outside the vector if the
    // record were too short.
    ASSERT_GT(bytes.size(), 72u);
    // Eight four-byte values come before the volume, hence offset 32. The master volume 0.5 is
    // 0x3F000000, stored as 00 00 00 3F.
    EXPECT_EQ(ByteVector(bytes.begin() + 32, bytes.begin() + 36), (ByteVector{0, 0, 0, 0x3F}));
    // Offset 56 is where a free sound has its queue count. An attached sound puts the roster
    // record there, starting with its tag in reversed byte order.
    EXPECT_EQ(ByteVector(bytes.begin() + 56, bytes.begin() + 60), (ByteVector{'!', 'C', 'C', 'V'}));
    // The queue count of zero is now the last value, which shows that the roster comes before the
    // queues.
    EXPECT_EQ(ByteVector(bytes.end() - 4, bytes.end()), (ByteVector{0, 0, 0, 0}));
}

// --- Round trips -----------------------------------------------------------------

class SoundRecordRoundTripTest : public testing::TestWithParam<bool>
{
};

TEST_P(SoundRecordRoundTripTest, GraphAndSettingsReadBackByteIdentical)
{
    const bool attached = GetParam();
    AttachedSound writerHome;
    AttachedSound readerHome;
    Sound freeWriter;
    Sound freeReader;
    Sound& writer = attached ? writerHome.sound : freeWriter;
    Sound& reader = attached ? readerHome.sound : freeReader;
    if (attached) {
        VirtualControllerInstance* lfo = nullptr;
        ASSERT_GT(writerHome.Roster().CreateVirtualController(kVirtualControllerLFO, &lfo), 0);
        // Whatever the reader's roster held before is replaced.
        ASSERT_GT(
            readerHome.Roster().CreateVirtualController(kVirtualControllerPassingTime, nullptr), 0);
    }
    BuildRichGraph(writer);
    // Checks the graph built by hand first, so that a mistake in building it is not taken for a
    // fault of the record.
    ASSERT_EQ(Describe(writer), kRichGraph);
    const ByteVector written = Flat(writer);

    int position = -1;
    ASSERT_EQ(Read(reader, written, &position), 0);
    EXPECT_EQ(position, static_cast<int>(written.size()));
    EXPECT_EQ(Describe(reader), kRichGraph);
    // Writing the record again also compares what Describe() does not print, such as the window
    // frames and, for the attached sound, the roster contents.
    EXPECT_EQ(Flat(reader), written);
    EXPECT_EQ(reader.polyphony, 12);
    EXPECT_EQ(reader.voices.CountItems(), 12);
    EXPECT_EQ(reader.next_queue_id, 14);
    EXPECT_EQ(FirstOf(reader, 0).window_frame.right, 456.0f);
    // Pointers back to the owner are not visible in the bytes, so they are checked here: each
    // queue must name the reading sound and each module its own queue.
    for (ProcessorQueue const* queue : reader.queues) {
        EXPECT_EQ(Checked(queue).sound, &reader);
        for (PartialProcessor const* p : queue->processors) {
            EXPECT_EQ(Checked(p).queue, queue);
            EXPECT_EQ(p->instance_count, 12);
        }
    }
    if (attached) {
        // Both rosters had one instance created in them. The counts agree after reading if the LFO
        // took the place of the passing-time instance instead of joining it.
        EXPECT_EQ(readerHome.Roster().CountInstances(), writerHome.Roster().CountInstances());
    }
}

INSTANTIATE_TEST_SUITE_P(FreeAndAttached, SoundRecordRoundTripTest, testing::Values(false, true),
                         [](auto const& test) { return test.param ? "Attached" : "Free"; });

// --- Stored versions ---------------------------------------------------------------

// The graph every fixture holds (see make_sound_records.py).
constexpr char kFixtureGraph[] = "1:[3m<>(2,3)] 2:[3<1>(4)] 3:[3<1>(4)] 4:[2<2,3>() 3<>()]";

// The version is kept beside the file name because the expected settings differ by version.
struct VersionCase {
    const char* file;
    int version;
};

void PrintTo(VersionCase const& c, std::ostream* out)
{
    *out << c.file;
}

class SoundRecordVersionTest : public testing::TestWithParam<VersionCase>
{
};

TEST_P(SoundRecordVersionTest, ReadsHeaderGraphAndRosterInTheirPlaces)
{
    const VersionCase c = GetParam();
    AttachedSound attached;
    Sound& sound = attached.sound;
    // These values must be in place before reading. They show which settings an old record leaves
    // alone and which ones the reader sets.
    GiveUnusualSettings(sound);
    ASSERT_GT(attached.Roster().CreateVirtualController(kVirtualControllerPassingTime, nullptr), 0);
    // Counted with the passing-time instance included. One instance goes and one comes in, so the
    // same number is expected after reading.
    const int before = attached.Roster().CountInstances();
    const ByteVector bytes = SoundFixture(c.file);

    int position = -1;
    ASSERT_EQ(Read(sound, bytes, &position), 0);
    // The roster record was found where the version puts it, so nothing is
    // left over.
    EXPECT_EQ(position, static_cast<int>(bytes.size()));
    EXPECT_EQ(Describe(sound), kFixtureGraph);
    PartialProcessor const& first = FirstOf(sound, 0);
    EXPECT_EQ(first.window_frame.left, 10.0f);
    EXPECT_EQ(first.window_frame.bottom, 400.0f);

    // The passing-time instance is gone, the fixture's LFO came in.
    EXPECT_EQ(attached.Roster().CountInstances(), before);
    // Looks the fixture's LFO up by its id, 7. The lookup hands out a reference, which is released
    // below once the name has been checked.
    VirtualControllerInstance* lfo = attached.Roster().FindController(7);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->name, "Fixture LFO");
    lfo->ReleaseReference();

    // The highest queue id in the fixture graph is 4, so the next free one is 5.
    EXPECT_EQ(sound.next_queue_id, 5);
    EXPECT_EQ(sound.polyphony, 16);
    EXPECT_EQ(sound.voices.CountItems(), 16);
    EXPECT_EQ(first.instance_count, 16);
    // Up to version 3 the reader sets the voices mode to 0 and the pitch-bend range to 2. Cents
    // per octave, portamento time and volume keep the values from GiveUnusualSettings().
    if (c.version <= 3) {
        EXPECT_EQ(sound.voices_mode, 0);
        EXPECT_EQ(sound.pitch_bend_range, 2);
        EXPECT_EQ(sound.cents_per_octave, 1100.0f);
        EXPECT_EQ(sound.portamento_time, 40);
        EXPECT_EQ(sound.preset_volume, 0.75f);
        // Shape 0 kept: the linear table of 4096 steps.
        EXPECT_TRUE(sound.portamento_table.linear);
        EXPECT_EQ(sound.portamento_table.size, 4096);
    } else {
        // From version 4 on these values come from the record, and each differs from what
        // GiveUnusualSettings() had put there.
        EXPECT_EQ(sound.pitch_bend_range, 7);
        EXPECT_EQ(sound.voices_mode, 1);
        EXPECT_EQ(sound.portamento_time, 250);
        EXPECT_EQ(sound.portamento_shape, 3);
        EXPECT_EQ(sound.preset_volume, 0.5f);
        // Shape 3: the connected exponential table.
        EXPECT_FALSE(sound.portamento_table.linear);
        EXPECT_EQ(sound.portamento_table.size, 4096);
        // One value more than there are steps, because 4096 steps have 4097 end points.
        EXPECT_EQ(sound.portamento_table.values.CountItems(), 4097);
    }
    // Versions 4 and 5 set cents per octave to 1200, replacing the 1100 from before, but leave the
    // shape factor at 60 and portamento switched off.
    if (c.version == 4 || c.version == 5) {
        EXPECT_EQ(sound.cents_per_octave, 1200.0f);
        EXPECT_EQ(sound.portamento_shape_factor, 60.0f);
        EXPECT_EQ(sound.portamento_enabled, 0);
    }
    // In version 6 the last three settings come from the record as well, so nothing from
    // GiveUnusualSettings() is left among the checked values.
    if (c.version == 6) {
        EXPECT_EQ(sound.cents_per_octave, 1150.0f);
        EXPECT_EQ(sound.portamento_shape_factor, 30.0f);
        EXPECT_EQ(sound.portamento_enabled, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SoundRecordVersionTest,
    testing::Values(VersionCase{"sound_v1.bin", 1}, VersionCase{"sound_v2.bin", 2},
                    VersionCase{"sound_v3.bin", 3}, VersionCase{"sound_v4.bin", 4},
                    VersionCase{"sound_v5.bin", 5}, VersionCase{"sound_v6.bin", 6}),
    [](auto const& test) { return "Version" + std::to_string(test.param.version); });

TEST(SoundRecordTest, FreeSoundReadsRecordsWithoutRoster)
{
    for (const char* file : {"free_v3.bin", "free_v6.bin"}) {
        Sound sound;
        const ByteVector bytes = SoundFixture(file);
        int position = -1;
        ASSERT_EQ(Read(sound, bytes, &position), 0) << file;
        EXPECT_EQ(position, static_cast<int>(bytes.size())) << file;
        EXPECT_EQ(Describe(sound), kFixtureGraph) << file;
    }
}

TEST(SoundRecordTest, VersionSevenIsRefusedAfterTheGraphWasCleared)
{
    Sound sound;
    // A good record is read first, so that the empty graph at the end is the work of the refused
    // read and not the starting state.
    ASSERT_EQ(Read(sound, SoundFixture("free_v6.bin")), 0);
    ASSERT_EQ(sound.queues.CountItems(), 4);
    const Settings before = SettingsOf(sound);
    ByteVector bytes = SoundFixture("free_v6.bin");
    // Byte 4 is the low byte of the version, right after the four tag bytes, so this turns 6 into
    // 7 and leaves the rest valid.
    bytes[4] = 7;
    int position = -1;
    EXPECT_EQ(Read(sound, bytes, &position), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(SettingsOf(sound), before);
    ExpectEmptyAndUsable(sound);
}

// --- Connections and ids ---------------------------------------------------------------

TEST(SoundRecordTest, UnknownSourceIDDropsOnlyThatConnection)
{
    Sound sound;
    ASSERT_EQ(
        Read(sound, Pres({Queue(1, {SplitterBytes({}, {3})}), Queue(2, {SplitterBytes({}, {3})}),
                          Queue(3, {AdderBytes({1, 99, 2})})})),
        0);
    // Source 99 has no queue and disappears, while 1 and 2 keep their order around the gap.
    EXPECT_EQ(Describe(sound), "1:[3<>(3)] 2:[3<>(3)] 3:[2<1,2>()]");
}

TEST(SoundRecordTest, TwoQueuesWithOneIDResolveToTheFirst)
{
    Sound sound;
    ASSERT_EQ(Read(sound, Pres({Queue(1, {SplitterBytes({}, {5, 5})}), Queue(5, {AdderBytes({1})}),
                                Queue(5, {AdderBytes({1})})})),
              0);
    ASSERT_EQ(sound.queues.CountItems(), 3);
    // Describe() would print "5" for either queue, so the pointers themselves are compared to see
    // which of the two was chosen.
    TList<ProcessorQueue*> const& targets = LastOf(sound, 0).targets;
    ASSERT_EQ(targets.CountItems(), 2);
    EXPECT_EQ(targets.ItemAt(0), sound.queues.ItemAt(1));
    EXPECT_EQ(targets.ItemAt(1), sound.queues.ItemAt(1));
    // The second queue with id 5 is still read, and its own source resolves to queue 1 although no
    // target entry leads to it.
    EXPECT_EQ(FirstOf(sound, 2).sources.ItemAt(0), sound.queues.ItemAt(0));
}

TEST(SoundRecordTest, NewQueueIDsAfterReadingNeverCollide)
{
    struct Case {
        int32_t storedNext;
        int32_t expectedNext;
    };
    // The stored counter lags behind the ids read, or is ahead of them.
    for (Case c : {Case{2, 8}, Case{0, 8}, Case{-4, 8}, Case{20, 20}}) {
        // The ids read are 1 and 7, so the counter must be at least 8. Stored values of 2, 0 and
        // -4 are raised to that, while 20 is already higher and stays.
        Sound sound;
        ASSERT_EQ(Read(sound, Pres({Queue(1, {SplitterBytes()}), Queue(7, {SplitterBytes()})},
                                   c.storedNext)),
                  0);
        EXPECT_EQ(sound.next_queue_id, c.expectedNext);
        // No id is set here, so the sound has to number the queue itself, which shows that the
        // corrected counter is the one in use.
        auto* added = new ProcessorQueue();
        sound.AddProcessorQueue(added);
        EXPECT_EQ(added->id, c.expectedNext);
    }
}

TEST(SoundRecordTest, PolyphonyIsHeldToTheVoiceRange)
{
    struct Case {
        int32_t stored;
        int expected;
    };
    // The range is 1 to 128. Zero and negative values become 1 and 1000 becomes 128, with the
    // voices and the module instances following the corrected number.
    for (Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{128, 128}, Case{1000, 128},
                   Case{INT32_MIN, 1}}) {
        Sound sound;
        ASSERT_EQ(Read(sound, Pres({Queue(1, {SplitterBytes()})}, 2, c.stored)), 0) << c.stored;
        EXPECT_EQ(sound.polyphony, c.expected) << c.stored;
        EXPECT_EQ(sound.voices.CountItems(), c.expected) << c.stored;
        EXPECT_EQ(FirstOf(sound, 0).instance_count, c.expected);
        // The output is not compared. The call is there to run the renderer with the corrected
        // number of voices.
        float out[32] = {};
        sound.RenderFloatAdd(0, 32, out);
    }
}

// --- Damaged records ---------------------------------------------------------------------

struct HostileCase {
    // Also used as the test's name, so it must be unique and made of letters and digits.
    const char* name;
    ByteVector bytes;
};

std::vector<HostileCase> HostileCases()
{
    ByteVector hugeQueueCount = Pres({});
    // Bytes 56 and 59 are the lowest and highest byte of the queue count, which becomes
    // 0x7F0000FF: over two thousand million, yet still positive as a signed number.
    hugeQueueCount[56] = 0xFF;
    hugeQueueCount[59] = 0x7F;
    SoundBytes v1WithoutNul;
    // The tag, version 1 and four letters "A". The record ends before a zero byte closes the text.
    v1WithoutNul.U32(kPres).U32(1).U32(0x41414141);
    SoundBytes hugeSources;
    // A count of 0x40000000 ids of four bytes is exactly 2^32 bytes. A 32-bit product would wrap
    // to 0, so a length check has to avoid multiplying that way.
    hugeSources.U32(kTrns).U32(1).I32(3).I32(3).I32(0).F32(0).F32(0).F32(0).F32(0).U32(0x40000000);
    SoundBytes hugeTargets;
    // The source count of zero is valid, so the reader gets as far as the target count. 0xFFFFFFFF
    // is also -1 when taken as signed.
    hugeTargets.U32(kTrns).U32(1).I32(3).I32(3).I32(0).F32(0).F32(0).F32(0).F32(0).U32(0).U32(
        0xFFFFFFFF);
    ByteVector hugeModules = Queue(1, {});
    // Offset 12 in a queue record is the module count, which becomes 0x3F0000FF while no module
    // follows.
    hugeModules[12] = 0xFF;
    hugeModules[15] = 0x3F;
    // Each record has one thing wrong with it: an unaccepted class, disagreeing class fields, an
    // impossible count, a loop in the graph or a bad header. In CycleThroughSecondInput queue 1
    // feeds queue 2 properly, and the loop runs through the adder's other source, queue 3.
    return {
        {"Class34", Pres({Queue(1, {{34, Trns(34)}})})},
        {"Class0", Pres({Queue(1, {{0, Trns(0)}})})},
        {"Class37", Pres({Queue(1, {{37, Trns(37)}})})},
        {"ClassNegative", Pres({Queue(1, {{-1, Trns(-1)}})})},
        {"TrnsClassDiffers", Pres({Queue(1, {{kClassSplitter, Trns(kClassAdder, {}, {}, 3)}})})},
        {"TrnsKindDiffers", Pres({Queue(1, {{kClassSplitter, Trns(kClassSplitter, {}, {}, 2)}})})},
        {"SecondQueueDamaged", Pres({Queue(1, {SplitterBytes()}), Queue(2, {{34, Trns(34)}})})},
        {"QueueCountPastEnd", hugeQueueCount},
        {"ModuleCountPastEnd", Pres({hugeModules})},
        {"SourceCountPastEnd", Pres({Queue(1, {{kClassSplitter, hugeSources.data}})})},
        {"TargetCountPastEnd", Pres({Queue(1, {{kClassSplitter, hugeTargets.data}})})},
        {"Cycle", Pres({Queue(1, {AdderBytes({2}, {2})}), Queue(2, {AdderBytes({1}, {1})})})},
        {"CycleThroughSecondInput",
         Pres({Queue(1, {SplitterBytes({}, {2})}), Queue(2, {AdderBytes({1, 3}, {3})}),
               Queue(3, {SplitterBytes({2}, {2})})})},
        {"SelfLoop", Pres({Queue(1, {AdderBytes({1}, {1})})})},
        {"VersionOneTextWithoutEnd", v1WithoutNul.data},
        {"WrongTag", Queue(1, {})},
        {"VersionZero",
         [] {
             // Offset 4 is the low byte of the version, so the 6 becomes 0 in an otherwise valid
             // record.
             ByteVector b = Pres({});
             b[4] = 0;
             return b;
         }()},
    };
}

void PrintTo(HostileCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SoundRecordHostileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(SoundRecordHostileTest, FailsAndLeavesAnEmptyUsableSound)
{
    Sound sound;
    ASSERT_EQ(Read(sound, SoundFixture("free_v6.bin")), 0);
    // Comes after the good read, which would overwrite these values with those of the version 6
    // fixture.
    GiveUnusualSettings(sound);
    const Settings before = SettingsOf(sound);
    int position = -1;
    EXPECT_EQ(Read(sound, GetParam().bytes, &position), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(SettingsOf(sound), before);
    // The voices must still match the polyphony from before, so a failed read may not leave them
    // resized.
    EXPECT_EQ(sound.voices.CountItems(), before.polyphony);
    ExpectEmptyAndUsable(sound);
}

INSTANTIATE_TEST_SUITE_P(Records, SoundRecordHostileTest, testing::ValuesIn(HostileCases()),
                         [](auto const& test) { return std::string(test.param.name); });

TEST(SoundRecordTest, AttachedSoundRefusesDamagedOrMissingRoster)
{
    ByteVector damaged = SoundFixture("sound_v6.bin");
    damaged[56 + 8] = 0xFF; // instance count far past the end
    ByteVector cut = SoundFixture("sound_v3.bin");
    cut.erase(cut.end() - 3, cut.end());
    // The last record is valid for a free sound. At offset 56 it holds a queue count where an
    // attached sound expects its roster, so it is refused here.
    for (ByteVector const& bytes : {damaged, cut, SoundFixture("free_v6.bin")}) {
        AttachedSound attached;
        GiveUnusualSettings(attached.sound);
        const Settings before = SettingsOf(attached.sound);
        EXPECT_EQ(Read(attached.sound, bytes), -1);
        EXPECT_EQ(SettingsOf(attached.sound), before);
        // Only the macros stay.
        EXPECT_EQ(attached.Roster().CountInstances(), VirtualControllerRoster::kMacroCount);
        ExpectEmptyAndUsable(attached.sound);
    }
}

// Every prefix of a valid record fails and leaves an empty, usable sound
// with its settings as they were.
TEST(SoundRecordTest, TruncationAtEveryOffsetFails)
{
    for (bool attached : {false, true}) {
        for (const char* file : {"free_v6.bin", "sound_v6.bin", "sound_v3.bin", "sound_v1.bin"}) {
            // Pairs sounds with suitable records: the free sound reads the "free" file and the
            // attached one reads the "sound" files. The two mixed combinations are skipped.
            if (attached == (std::string(file).rfind("free", 0) == 0))
                continue;
            const ByteVector bytes = SoundFixture(file);
            AttachedSound home;
            Sound freeSound;
            Sound& sound = attached ? home.sound : freeSound;
            GiveUnusualSettings(sound);
            const Settings before = SettingsOf(sound);
            // Runs from the empty buffer up to one byte short of the full record. The same sound
            // is used for each length, so a failed read must also leave it fit for the next one.
            for (size_t n = 0; n < bytes.size(); n++) {
                ByteVector cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
                ASSERT_EQ(Read(sound, cut), -1) << file << " cut at " << n;
                ASSERT_EQ(SettingsOf(sound), before) << file << " cut at " << n;
                ASSERT_EQ(sound.queues.CountItems(), 0) << file << " cut at " << n;
            }
            ExpectEmptyAndUsable(sound);
            // The complete record must still be accepted after all the failures, which shows that
            // they left nothing behind that blocks a later read.
            EXPECT_EQ(Read(sound, bytes), 0) << file;
        }
    }
}

// A changed byte either fails (empty graph, settings kept) or gives a sound
// that renders and writes its record again.
TEST(SoundRecordTest, ByteFlipsFailOrGiveUsableSound)
{
    const ByteVector bytes = SoundFixture("free_v6.bin");
    Sound sound;
    GiveUnusualSettings(sound);
    // The masks invert the whole byte, its lowest bit and its highest bit, giving large changes as
    // well as changes by one.
    for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0x80}}) {
        for (size_t i = 0; i < bytes.size(); i++) {
            ByteVector flipped = bytes;
            flipped[i] ^= mask;
            // Taken anew for each byte, because a changed record that was accepted has replaced
            // the settings by then.
            const Settings before = SettingsOf(sound);
            const int status = Read(sound, flipped);
            if (status != 0) {
                ASSERT_EQ(status, -1);
                ASSERT_EQ(SettingsOf(sound), before) << "byte " << i;
                ExpectEmptyAndUsable(sound);
                continue;
            }
            float out[32] = {};
            sound.RenderFloatAdd(0, 32, out);
            // Compared with a second round trip and not with the changed bytes, since the reader
            // corrects some values: a stored polyphony of 144, for example, is written back as
            // 128.
            const ByteVector again = Flat(sound);
            Sound copy;
            ASSERT_EQ(Read(copy, again), 0) << "byte " << i;
            ASSERT_EQ(Flat(copy), again) << "byte " << i;
        }
    }
}

// --- Module presets -------------------------------------------------------------------------

TEST(SoundRecordTest, ModulePresetReadsFromTheBufferStartWithOrWithoutRoster)
{
    for (bool attached : {false, true}) {
        AttachedSound home;
        Sound freeSound;
        Sound& sound = attached ? home.sound : freeSound;
        BuildRichGraph(sound);
        PartialProcessor* filter = &FirstOf(sound, 0);
        PBuffer preset;
        sound.FlattenProcessorPreset(filter, preset);
        ASSERT_GT(preset.Position(), 0);
        // The cursor is still at the end of what was written.
        EXPECT_EQ(sound.UnflattenProcessorPreset(filter, preset), 0);
        if (attached) {
            // The roster is marked as loading only while a preset is being read. The mark must be
            // gone after this success and also after the two refusals below.
            EXPECT_FALSE(home.Roster().IsLoadingModulePreset());
        }
        // Another module's preset is refused by the module.
        PartialProcessor* tremolo = &FirstOf(sound, 1);
        EXPECT_EQ(sound.UnflattenProcessorPreset(tremolo, preset), -1);
        EXPECT_EQ(sound.UnflattenProcessorPreset(nullptr, preset), -1);
        if (attached) {
            EXPECT_FALSE(home.Roster().IsLoadingModulePreset());
        }
    }
}

// --- Sample writer -----------------------------------------------------------------------------

// A fresh folder under the temporary folder, removed with its files.
struct TemporaryFolder {
    std::string path;
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset TMPDIR and an empty one both lead to /tmp; an empty value would otherwise place
        // the folder at the root.
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vaxo-sound-XXXXXX";
        // mkdtemp() replaces the six X characters in place. It needs writable characters, and the
        // pattern holds the real folder name afterwards.
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path = pattern;
    }
    ~TemporaryFolder()
    {
        // rmdir() removes empty folders only, so the files go first. This covers plain files, and
        // a test that makes a subfolder would have to remove it itself.
        for (std::string const& name : Names())
            std::remove((path + "/" + name).c_str());
        rmdir(path.c_str());
    }
    // The names come in the order readdir() gives, which is not sorted. A test expecting several
    // files would have to sort them first. A folder that cannot be opened gives an empty list.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
};

// Returns what the command prints to its standard output. The exit status is dropped, so a tool
// that is not installed shows up as empty text that fails the comparison.
std::string RunCommand(std::string const& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        // fgets() takes at most 255 characters at a time. Longer lines arrive in pieces and are
        // joined again in the output.
        while (fgets(chunk, sizeof chunk, pipe) != nullptr)
            output += chunk;
        pclose(pipe);
    }
    return output;
}

struct SampleFileCase {
    int32_t samplingRate;
    int count;
    // Text and not a number, as it is compared with what sox prints. It differs from samplingRate
    // where the sound has no rate: 0 is written as 44100.
    const char* expectedRate;
};

void PrintTo(SampleFileCase const& c, std::ostream* out)
{
    *out << c.count << " samples at " << c.samplingRate;
}

class SoundSaveSamplesTest : public testing::TestWithParam<SampleFileCase>
{
};

TEST_P(SoundSaveSamplesTest, WritesSixteenBitMonoFramesOfSilence)
{
    const SampleFileCase c = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.path + "/out.wav";
    {
        // The inner block closes the stream, so the old contents are on disk before the new file
        // replaces them.
        std::ofstream old(path);
        old << "an older file";
    }
    Sound sound;
    sound.sampling_rate = c.samplingRate;
    // The sound has no queues and so renders silence, which is why all the frames are expected to
    // be zero below.
    ASSERT_EQ(sound.SaveSamples(c.count, path.c_str()), 0);
    // The temporary file was renamed over the old one.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.wav"});

    // This test needs sox and python3 on the machine. Each query prints one value and a line
    // break, and the quotes around the path keep the shell from splitting it.
    EXPECT_EQ(RunCommand("sox --i -c '" + path + "'"), "1\n");
    EXPECT_EQ(RunCommand("sox --i -r '" + path + "'"), std::string(c.expectedRate) + "\n");
    EXPECT_EQ(RunCommand("sox --i -b '" + path + "'"), "16\n");
    EXPECT_EQ(RunCommand("sox --i -s '" + path + "'"), std::to_string(c.count) + "\n");
    // Python's wave module reads the frames: all zero.
    const std::string check = "python3 -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                              "d = w.readframes(w.getnframes()); "
                              "print(w.getnframes(), w.getsampwidth(), any(d))\" '" +
                              path + "'";
    // For 450 samples the line is "450 2 False": the frame count, two bytes per sample, and no
    // byte other than zero.
    EXPECT_EQ(RunCommand(check), std::to_string(c.count) + " 2 False\n");
}

INSTANTIATE_TEST_SUITE_P(Counts, SoundSaveSamplesTest,
                         testing::Values(SampleFileCase{48000, 450, "48000"},
                                         SampleFileCase{0, 1, "44100"}),
                         [](auto const& test) {
                             return "Rate" + std::to_string(test.param.samplingRate) + "Count" +
                                    std::to_string(test.param.count);
                         });

TEST(SoundRecordTest, SaveSamplesIntoAMissingFolderFailsAndLeavesNothing)
{
    TemporaryFolder folder;
    Sound sound;
    sound.sampling_rate = 44100;
    // The folder "missing" is never created, so the output file cannot be made. The next two calls
    // try a null path and a negative count.
    EXPECT_LT(sound.SaveSamples(450, (folder.path + "/missing/out.wav").c_str()), 0);
    EXPECT_LT(sound.SaveSamples(450, nullptr), 0);
    EXPECT_LT(sound.SaveSamples(-1, (folder.path + "/out.wav").c_str()), 0);
    // Checked after all three calls, so neither an output file nor a temporary one may remain from
    // any of them.
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
