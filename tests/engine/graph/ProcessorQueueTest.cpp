// Processor queues: insertion and removal of modules, the references the
// queue holds, and the 'Queu' record with real module classes.

#include "engine/graph/ProcessorQueue.h"
#include "engine/graph/Adder.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;

// Records what the queue does to a module: how often it was told it had been added, and, through a
// counter owned by the test, that it was destroyed. The counter lives outside because the object
// can no longer be asked once it is gone.
class CountingModule : public PartialProcessor
{
public:
    explicit CountingModule(int* destroyed = nullptr) : fDestroyed(destroyed) {}
    ~CountingModule() override
    {
        if (fDestroyed != nullptr)
            ++*fDestroyed;
    }
    void AddedToQueue() override { added++; }

    int added = 0;

private:
    int* fDestroyed;
};

// The bytes the queue writes, copied out so that they outlive the local buffer. Position() after
// writing marks the end of the record.
ByteVector Flat(ProcessorQueue const& queue)
{
    PBuffer buffer;
    queue.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Returns Unflatten's status, which the tests expect to be 0 for a good record and -1 for a
// refused one. The cast only satisfies the buffer's constructor, which takes a mutable pointer.
int Read(ProcessorQueue& queue, ByteVector const& bytes)
{
    PBuffer buffer(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    return queue.Unflatten(buffer);
}

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. A null
// module can therefore reach the caller, which has to check before using it.
PartialProcessor* Make(ProcessorClass id)
{
    PartialProcessor* module = CreateProcessorForClass(id);
    EXPECT_NE(module, nullptr) << id;
    return module;
}

// Little-endian words, as the record stores them.
void Put(ByteVector& bytes, std::uint32_t word)
{
    // Lowest byte first: 0x54726E73 goes out as 73 6E 72 54, so tags read backwards in the bytes.
    for (int k = 0; k < 4; k++)
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
}

// A processor record without connections or module data.
void PutBareModule(ByteVector& bytes, std::uint32_t kind, std::uint32_t number)
{
    // The class stands here for the queue, which creates the module from it, and again inside the
    // module's own record below. With this word a bare module takes 12 words, 48 bytes.
    Put(bytes, number);
    Put(bytes, 0x54726E73); // 'Trns'
    Put(bytes, 1);
    Put(bytes, kind);
    Put(bytes, number);
    Put(bytes, 0);          // muted
    Put(bytes, 0);          // left 0.0f
    Put(bytes, 0);          // top 0.0f
    Put(bytes, 0xBF800000); // right -1.0f: no window yet
    Put(bytes, 0xBF800000); // bottom -1.0f
    Put(bytes, 0);          // sources
    Put(bytes, 0);          // targets
}

// The 16 bytes ahead of the modules: tag, version 1, id and module count. The count is whatever
// the caller claims, so a test can make it disagree with the modules that follow.
ByteVector QueueHeader(std::int32_t id, std::uint32_t count)
{
    ByteVector bytes = {'u', 'e', 'u', 'Q', 0x01, 0x00, 0x00, 0x00};
    Put(bytes, static_cast<std::uint32_t>(id));
    Put(bytes, count);
    return bytes;
}

// --- Modules in the queue --------------------------------------------------------

TEST(ProcessorQueueTest, AddProcessorInsertsBehindAKnownModuleElseAppends)
{
    ProcessorQueue queue;
    auto* a = new CountingModule;
    auto* b = new CountingModule;
    auto* c = new CountingModule;
    auto* d = new CountingModule;
    // Never added, so the queue takes no reference to it and it can live on the stack, unlike the
    // modules made with new.
    CountingModule stranger;
    queue.AddProcessor(a, nullptr);
    queue.AddProcessor(b, &stranger); // not in the queue: appended
    queue.AddProcessor(c, a);         // right behind a
    // The order grows as a, then a b, then a c b, and finally d a c b.
    queue.AddProcessorAsFirst(d);

    ASSERT_EQ(queue.CountProcessors(), 4);
    EXPECT_EQ(queue.processors.ItemAt(0), d);
    EXPECT_EQ(queue.processors.ItemAt(1), a);
    EXPECT_EQ(queue.processors.ItemAt(2), c);
    EXPECT_EQ(queue.processors.ItemAt(3), b);
    for (CountingModule* module : {a, b, c, d})
        EXPECT_EQ(module->queue, &queue);
    EXPECT_EQ(a->added + b->added + c->added, 3);
    EXPECT_EQ(d->added, 0); // placed first without the notice
}

TEST(ProcessorQueueTest, RemoveProcessorKeepsTheReferenceWithTheCaller)
{
    // Declared before the queue and so destroyed after it: the module still queued at the end of
    // the test adds to this counter when the queue lets it go.
    int destroyed = 0;
    ProcessorQueue queue;
    auto* kept = new CountingModule(&destroyed);
    auto* other = new CountingModule(&destroyed);
    queue.AddProcessor(kept, nullptr);
    queue.AddProcessor(other, nullptr);

    queue.RemoveProcessor(kept);
    EXPECT_EQ(kept->queue, nullptr);
    EXPECT_EQ(queue.CountProcessors(), 1);
    EXPECT_EQ(destroyed, 0);
    queue.RemoveProcessor(kept); // no longer there: nothing
    EXPECT_EQ(queue.CountProcessors(), 1);
    // Removal cleared the module's queue pointer but dropped no reference, so this release is the
    // last one and destroys it.
    kept->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ProcessorQueueTest, DestroyedQueueReleasesItsModules)
{
    int destroyed = 0;
    auto* shared = new CountingModule(&destroyed);
    {
        ProcessorQueue queue;
        queue.AddProcessor(new CountingModule(&destroyed), nullptr);
        queue.AddProcessor(shared, nullptr);
        // Two references now, the queue's and this one. The queue's destructor gives up its own,
        // which leaves the count of 1 checked below.
        shared->Acquire(); // someone else still holds it
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(shared->queue, nullptr);
    EXPECT_EQ(shared->reference_count.load(), 1);
    shared->Release();
    EXPECT_EQ(destroyed, 2);
}

// --- The 'Queu' record -----------------------------------------------------------

TEST(ProcessorQueueRecordTest, EmptyRecordLayoutAndReading)
{
    ProcessorQueue queue;
    queue.id = 9;
    const ByteVector expected = {'u',  'e',  'u',  'Q',  0x01, 0x00, 0x00, 0x00,
                                 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Flat(queue), expected);

    ProcessorQueue read;
    ASSERT_EQ(Read(read, expected), 0);
    EXPECT_EQ(read.id, 9);
    EXPECT_EQ(read.CountProcessors(), 0);
}

TEST(ProcessorQueueRecordTest, RoutersAreWrittenAsClassThenProcessorRecord)
{
    ProcessorQueue queue;
    queue.id = 4;
    queue.AddProcessor(Make(kClassAdder), nullptr);
    queue.AddProcessor(Make(kClassSplitter), nullptr);
    ByteVector expected = QueueHeader(4, 2);
    PutBareModule(expected, 2, 2);
    PutBareModule(expected, 3, 3);
    EXPECT_EQ(Flat(queue), expected);
}

// Queues of real modules, joined as a sound joins them; the copy's ids are
// resolved as the sound does before it is written again.
TEST(ProcessorQueueRecordTest, RoundTripIsByteIdentical)
{
    // These three queues only lend their ids to the connections. They are declared before the
    // queue whose modules point at them, so they outlive it.
    ProcessorQueue source;
    source.id = 1;
    ProcessorQueue branchA;
    branchA.id = 5;
    ProcessorQueue branchB;
    branchB.id = 6;

    ProcessorQueue queue;
    queue.id = 2;
    PartialProcessor* adder = Make(kClassAdder);
    PartialProcessor* filter = Make(kClassFilter);
    PartialProcessor* gain = Make(kClassVolume);
    PartialProcessor* splitter = Make(kClassSplitter);
    ASSERT_TRUE(adder && filter && gain && splitter);
    queue.AddProcessor(adder, nullptr);
    queue.AddProcessor(filter, adder);
    queue.AddProcessor(gain, filter);
    queue.AddProcessor(splitter, gain);
    adder->sources.AddItem(&source);
    // An empty connection must survive too: what is read back for it matches no id in the map
    // below and becomes null again.
    adder->sources.AddItem(nullptr);
    splitter->targets.AddItem(&branchA);
    splitter->targets.AddItem(&branchB);
    // Muting and a real window frame put values other than a bare module's into the record, so
    // losing either would show in the byte comparison.
    splitter->muted = 1;
    gain->window_frame = PRect(10.0f, 20.0f, 310.0f, 220.0f);

    ProcessorQueue waveforms;
    waveforms.id = 1;
    PartialProcessor* wave = Make(kClassSimpleWaveforms);
    ASSERT_NE(wave, nullptr);
    waveforms.AddProcessor(wave, nullptr);

    for (ProcessorQueue* original : {&queue, &waveforms}) {
        SCOPED_TRACE(original->id);
        const ByteVector first = Flat(*original);
        ProcessorQueue copy;
        ASSERT_EQ(Read(copy, first), 0);
        ASSERT_EQ(copy.CountProcessors(), original->CountProcessors());
        EXPECT_EQ(copy.id, original->id);
        // After reading, the connection lists hold queue ids stored in the pointers, not
        // addresses, so the map is keyed by integer.
        const std::map<std::intptr_t, ProcessorQueue*> byID = {
            {1, &source}, {5, &branchA}, {6, &branchB}};
        for (int i = 0; i < copy.CountProcessors(); i++) {
            PartialProcessor* module = copy.processors.ItemAt(i);
            EXPECT_EQ(module->queue, &copy);
            EXPECT_EQ(module->processor_class, original->processors.ItemAt(i)->processor_class);
            // Must happen before the copy is written: until replaced, an entry such as 5 is no
            // valid pointer, and writing needs the queue behind it to get its id.
            for (TList<ProcessorQueue*>* list : {&module->sources, &module->targets}) {
                for (int k = 0; k < list->CountItems(); k++) {
                    auto found = byID.find(reinterpret_cast<std::intptr_t>(list->ItemAt(k)));
                    (void)list->ReplaceItem(k, found != byID.end() ? found->second : nullptr);
                }
            }
        }
        EXPECT_EQ(Flat(copy), first);
    }
    EXPECT_NE(dynamic_cast<Adder*>(adder), nullptr);
    EXPECT_NE(dynamic_cast<Splitter*>(splitter), nullptr);
}

// One damaged record and the state the queue is left in. A failed read is not rolled back: modules
// read before the failure stay.
struct BadQueueCase {
    const char* name;
    ByteVector bytes;
    int modulesKept; // read before the failure
    std::int32_t id; // the queue's id afterwards (it starts at 77)
};

class ProcessorQueueBadRecordTest : public testing::TestWithParam<BadQueueCase>
{
};

TEST_P(ProcessorQueueBadRecordTest, IsRefused)
{
    ProcessorQueue queue;
    // An id that occurs in none of the records. If it is still 77 afterwards, the header was
    // refused; if it is 3, the header was accepted and a module failed.
    queue.id = 77;
    EXPECT_EQ(Read(queue, GetParam().bytes), -1);
    EXPECT_EQ(queue.CountProcessors(), GetParam().modulesKept);
    EXPECT_EQ(queue.id, GetParam().id);
    // Modules kept from a failed read must still belong to the queue.
    for (int i = 0; i < queue.CountProcessors(); i++)
        EXPECT_EQ(queue.processors.ItemAt(i)->queue, &queue);
}

// The count is passed apart from the modules so that it can claim more than there are. Kind equals
// the class for the routers 2 and 3 and is 0 for other numbers.
ByteVector WithModules(std::uint32_t count, std::vector<std::uint32_t> const& numbers)
{
    ByteVector bytes = QueueHeader(3, count);
    for (std::uint32_t number : numbers)
        PutBareModule(bytes, number == 2 || number == 3 ? number : 0, number);
    return bytes;
}

ByteVector ModuleOfAnotherClass()
{
    ByteVector bytes = QueueHeader(3, 2);
    PutBareModule(bytes, 2, 2);
    PutBareModule(bytes, 3, 3);
    // Skips the 16-byte header, the 48-byte adder and the splitter's leading class word, then 12
    // bytes of tag, version and kind. Byte 80 is the low byte of the inner class; the leading word
    // still says 3.
    bytes[16 + 48 + 4 + 12] = 2; // the splitter's record claims class 2
    return bytes;
}

ByteVector WrongVersion()
{
    ByteVector bytes = QueueHeader(3, 0);
    bytes[4] = 2;
    return bytes;
}

// A false count is refused before the id is taken or a module is made: three modules claimed with
// bytes for two leaves 0 modules and id 77. A bad class is noticed only when its turn comes, so
// {2, 34} keeps the adder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorQueueBadRecordTest,
    testing::Values(BadQueueCase{"WrongVersion", WrongVersion(), 0, 77},
                    BadQueueCase{"Class34", WithModules(2, {2, 34}), 1, 3},
                    BadQueueCase{"Class34First", WithModules(1, {34}), 0, 3},
                    BadQueueCase{"Class0", WithModules(1, {0}), 0, 3},
                    BadQueueCase{"Class37", WithModules(1, {37}), 0, 3},
                    BadQueueCase{"ClassHuge", WithModules(1, {0xFFFFFFFF}), 0, 3},
                    BadQueueCase{"CountPastTheBytes", WithModules(3, {2, 3}), 0, 77},
                    BadQueueCase{"CountHuge", WithModules(0xFFFFFFFF, {2}), 0, 77},
                    BadQueueCase{"ModuleOfAnotherClass", ModuleOfAnotherClass(), 1, 3}),
    [](testing::TestParamInfo<BadQueueCase> const& caseInfo) {
        // gtest builds the test name from this, so the names must be unique and purely
        // alphanumeric.
        return std::string(caseInfo.param.name);
    });

// The whole record is 16 + 3 x 48 = 160 bytes. It is read uncut first, so that the refusals of
// lengths 0 to 159 can only come from the cut. Each length gets a fresh queue, since a refused
// read can leave modules behind.
TEST(ProcessorQueueRecordTest, TruncatedRecordIsRefused)
{
    ByteVector whole = QueueHeader(3, 3);
    PutBareModule(whole, 2, 2);
    PutBareModule(whole, 3, 3);
    PutBareModule(whole, 3, 3);
    {
        ProcessorQueue queue;
        ASSERT_EQ(Read(queue, whole), 0);
        ASSERT_EQ(queue.CountProcessors(), 3);
    }
    for (std::size_t length = 0; length < whole.size(); length++) {
        SCOPED_TRACE(length);
        ProcessorQueue queue;
        EXPECT_EQ(Read(queue, ByteVector(whole.begin(), whole.begin() + long(length))), -1);
    }
}

} // namespace
