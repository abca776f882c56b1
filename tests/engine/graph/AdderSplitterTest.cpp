// The routers of the graph: the adder's merge of the lists that reach it,
// and the splitter's per-voice copies for its branches.

#include "engine/graph/Adder.h"
#include "engine/graph/PartialList.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/graph/Splitter.h"
#include "engine/partials/Partials.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Partial sets and the lists that name them, kept for one test.
class Sets
{
public:
    // A set of `count` partials: frequency 100 x (k + 1) + base, amplitude
    // 1 / (k + 1), phase k / 10, next rows twice the current ones.
    Partials* Make(int count, float base = 0.0f)
    {
        // Each set sits behind its own unique_ptr, so the raw pointers handed out stay valid while
        // the vector grows. The sets live until this object goes, so tests never free them.
        auto& set = fSets.emplace_back(std::make_unique<Partials>());
        set->Reset(); // a new set holds a default series
        for (int k = 0; k < count; k++)
            set->AddPartial(100.0f * float(k + 1) + base, 1.0f / float(k + 1), float(k) / 10.0f);
        // The next rows differ from the current ones so that a test can tell which of the two was
        // copied. Make(5, 7.0f) gives partial 4 the frequency 100 x 5 + 7 = 507 and the next
        // frequency 1014.
        for (int k = 0; k < count; k++) {
            set->SetNextFrequency(k, 2.0f * set->GetFrequency(k));
            set->SetNextAmplitude(k, 2.0f * set->GetAmplitude(k));
        }
        return set.get();
    }
    // The list names the given sets themselves, so several lists can share a set. An empty vector
    // gives a list without sets, which the tests keep apart from a null list.
    PartialList* List(std::vector<Partials*> const& sets)
    {
        auto& list = fLists.emplace_back(std::make_unique<PartialList>());
        for (Partials* set : sets)
            list->AddItem(set);
        return list.get();
    }

private:
    std::vector<std::unique_ptr<Partials>> fSets;
    // Declared after the sets, so destroyed before them: no list outlives the sets it names.
    std::vector<std::unique_ptr<PartialList>> fLists;
};

// A null list reads as no sets, just like an empty one, so a test that must tell them apart checks
// the pointer itself. Null entries inside a list are kept, which leaves positions comparable.
std::vector<Partials*> Items(PartialList const* list)
{
    std::vector<Partials*> items;
    for (int i = 0; list != nullptr && i < list->CountItems(); i++)
        items.push_back(list->ItemAt(i));
    return items;
}

// --- Adder -----------------------------------------------------------------------

TEST(AdderTest, RenderMergesUpToTheFirstNullInput)
{
    Sets sets;
    Partials* a1 = sets.Make(1);
    Partials* a2 = sets.Make(2);
    Partials* b1 = sets.Make(3);
    Partials* c1 = sets.Make(4);

    struct Case {
        const char* name;
        std::vector<int> inputs;       // list index, -1 for null
        int result;                    // list index, -1 for null
        std::vector<Partials*> merged; // the result's sets afterwards
    };
    // The first list is the result and takes the sets of the lists after it, in order, until a
    // null input ends the merge. In StopsAtNull list 1 comes after the null, so b1 stays out. In
    // EmptyFirst list 3 has no sets but is not null, so it is still the result and gains b1.
    const std::vector<Case> cases = {
        {"NoInputs", {}, -1, {}},
        {"OneInput", {0}, 0, {a1, a2}},
        {"ThreeInputs", {0, 1, 2}, 0, {a1, a2, b1, c1}},
        {"StopsAtNull", {0, -1, 1}, 0, {a1, a2}},
        {"NullFirst", {-1, 0, 1}, -1, {}},
        {"EmptyFirst", {3, 1}, 3, {b1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The merge appends to the first input list, so each case needs new lists; shared ones
        // would carry the sets merged in one case into the next.
        std::vector<PartialList*> lists = {sets.List({a1, a2}), sets.List({b1}), sets.List({c1}),
                                           sets.List({})};
        Adder adder;
        adder.SetMaximumInstanceCount(2);
        for (int index : c.inputs)
            adder.AddInput(1, index >= 0 ? lists[std::size_t(index)] : nullptr);
        // A null input is counted like any other: StopsAtNull must give 3. Voice 0 shows that
        // inputs stay with the voice they were added for.
        EXPECT_EQ(adder.CountInputs(1), int(c.inputs.size()));
        EXPECT_EQ(adder.CountInputs(0), 0);

        PartialList* out = lists[1]; // must be overwritten, also with null
        adder.RenderPartials(1, 512, 512, nullptr, &out);
        // Compares addresses: the result must be the first input list itself, not a new list with
        // the same sets.
        EXPECT_EQ(out, c.result >= 0 ? lists[std::size_t(c.result)] : nullptr);
        if (out != nullptr) {
            EXPECT_EQ(Items(out), c.merged);
        }
    }
}

TEST(AdderTest, KindClassAndVoiceRecords)
{
    Adder adder;
    EXPECT_EQ(adder.kind, PartialProcessor::kKindAdder);
    EXPECT_EQ(adder.processor_class, kClassAdder);
    EXPECT_EQ(adder.AdderInstanceAt(0), nullptr);
    adder.AddInput(0, nullptr); // no records yet: nothing
    PartialList* out = nullptr;
    adder.RenderPartials(0, 0, 0, nullptr, &out);
    EXPECT_EQ(out, nullptr);

    adder.SetMaximumInstanceCount(3);
    // The adder's own records, the base records and the stored count must change together, as each
    // voice index is used for both kinds of record.
    EXPECT_EQ(adder.adder_instances.CountItems(), 3);
    EXPECT_EQ(adder.instances.CountItems(), 3);
    EXPECT_EQ(adder.adder_instance_count, 3);

    // Voice indices beyond the records reach the last one.
    Sets sets;
    PartialList* list = sets.List({sets.Make(1)});
    // With three records, voice 9 lands on record 2. The reset for voice 40 below must reach the
    // same record, so it clears both the input and the rendered flag set by hand.
    adder.AddInput(9, list);
    EXPECT_EQ(adder.CountInputs(2), 1);
    adder.instances[2].rendered = true;
    adder.ResetBeforeRendering(40);
    EXPECT_EQ(adder.CountInputs(2), 0);
    EXPECT_FALSE(adder.instances[2].rendered);

    adder.AddInput(-3, list);
    // Set by hand so that the return to -1 is visible.
    adder.instances[0].note = 60;
    adder.InitializeInstance(0);
    EXPECT_EQ(adder.CountInputs(0), 0);
    EXPECT_EQ(adder.instances[0].note, -1);
}

TEST(AdderTest, EightInputsArriveWithoutAllocating)
{
    Sets sets;
    PartialList* list = sets.List({sets.Make(1)});
    Adder adder;
    adder.SetMaximumInstanceCount(4);
    // Counting starts only after the setup, which may allocate. It covers the reset as well as the
    // eight inputs, one of them null.
    test_support::AllocationScope scope;
    for (int i = 0; i < 8; i++)
        adder.AddInput(2, i == 3 ? nullptr : list);
    adder.ResetBeforeRendering(2);
    EXPECT_EQ(scope.Count(), 0u);
}

// --- Splitter --------------------------------------------------------------------

// A splitter in a queue, with `branches` target queues.
class SplitterTest : public testing::Test
{
protected:
    // With endsQueue the splitter is the last processor and one branch can use the arriving list
    // itself, so n branches need n - 1 copies. Otherwise a plain processor follows it and every
    // branch needs a copy. At most four branches, the size of targetQueues.
    void Build(int branches, bool endsQueue)
    {
        splitter = new Splitter();
        queue.AddProcessor(splitter, nullptr);
        if (!endsQueue)
            queue.AddProcessor(new PartialProcessor(), splitter);
        for (int i = 0; i < branches; i++)
            splitter->targets.AddItem(&targetQueues[i]);
        // Voices 0 to 3 get records. Prepare comes last because the room it makes depends on the
        // records and the branches being there already.
        splitter->SetMaximumInstanceCount(4);
        Prepare();
    }

    // The room a sound's capacity pass would give: up to four sets of up to
    // 64 partials.
    void Prepare() { splitter->PrepareForInput(GraphCapacity{64, 4}); }

    // Every copy and output list of the voice names nothing.
    void ExpectNoCopiesIn(int voice)
    {
        Splitter::SplitterInstance* record = splitter->SplitterInstanceAt(voice);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(record, nullptr);
        for (int k = 0; k < record->copies.CountItems(); k++) {
            EXPECT_TRUE(Items(record->copies.ItemAt(k)).empty()) << k;
            EXPECT_TRUE(Items(record->outputs.ItemAt(k)).empty()) << k;
        }
    }

    // Every copy names its own sets, each a deep copy of the list's set at
    // the same position; output k names exactly copy k's sets.
    void ExpectCopiesOf(PartialList const* list, int voice)
    {
        Splitter::SplitterInstance* record = splitter->SplitterInstanceAt(voice);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->outputs.CountItems(), record->copies.CountItems());
        for (int k = 0; k < record->copies.CountItems(); k++) {
            SCOPED_TRACE(k);
            PartialList const* copy = record->copies.ItemAt(k);
            ASSERT_NE(copy, nullptr);
            ASSERT_EQ(copy->CountItems(), list->CountItems());
            // Compares pointers, so the output must name the copy's own set objects, not equal
            // ones.
            EXPECT_EQ(Items(record->outputs.ItemAt(k)), Items(copy));
            for (int i = 0; i < list->CountItems(); i++) {
                Partials const* original = list->ItemAt(i);
                Partials const* twin = copy->ItemAt(i);
                ASSERT_NE(twin, nullptr);
                ASSERT_NE(original, nullptr);
                EXPECT_NE(twin, original);
                ASSERT_EQ(twin->GetPartialCount(), original->GetPartialCount());
                for (int p = 0; p < original->GetPartialCount(); p++) {
                    // Only the next rows are compared, since a refresh leaves the current rows of
                    // an existing copy alone and they may rightly differ from the original's.
                    EXPECT_EQ(twin->GetNextFrequency(p), original->GetNextFrequency(p));
                    EXPECT_EQ(twin->GetNextAmplitude(p), original->GetNextAmplitude(p));
                }
            }
        }
    }

    // Set i of copy k of the voice; a stand-in (and a failure) when absent.
    Partials* CopySet(int voice, int k, int i)
    {
        Splitter::SplitterInstance* record = splitter->SplitterInstanceAt(voice);
        PartialList* copy = record != nullptr ? record->copies.ItemAt(k) : nullptr;
        Partials* set = copy != nullptr ? copy->ItemAt(i) : nullptr;
        // ASSERT macros work only in functions returning void, so this records a failure and
        // returns a set the caller can still dereference.
        if (set == nullptr) {
            ADD_FAILURE() << "no set " << i << " in copy " << k << " of voice " << voice;
            return &fMissing;
        }
        return set;
    }
    Splitter::SplitterInstance& Record(int voice)
    {
        Splitter::SplitterInstance* record = splitter->SplitterInstanceAt(voice);
        if (record == nullptr) {
            ADD_FAILURE() << "no record for voice " << voice;
            return fMissingRecord;
        }
        return *record;
    }

    ProcessorQueue queue;
    ProcessorQueue targetQueues[4];
    Splitter* splitter = nullptr; // the queue's reference
    Sets sets;

private:
    // Fallbacks for CopySet and Record. GoogleTest builds a new fixture for each test, so writes
    // to them do not reach another test.
    Partials fMissing;
    Splitter::SplitterInstance fMissingRecord;
};

TEST_F(SplitterTest, AtTheQueueEndThreeBranchesKeepTwoCopies)
{
    Build(3, true);
    PartialList* list = sets.List({sets.Make(3), sets.Make(5, 7.0f)});
    splitter->FanOut(1, list);

    Splitter::SplitterInstance& record = Record(1);
    // The third branch is served by the arriving list, which the record remembers; the other two
    // have the copies.
    EXPECT_EQ(record.input, list);
    EXPECT_EQ(record.copies.CountItems(), 2);
    EXPECT_EQ(record.outputs.CountItems(), 2);
    ExpectCopiesOf(list, 1);
    // The copies start from the list's current state too.
    Partials const* twin = CopySet(1, 1, 1);
    // Set 1 was made with base 7, so its partial 4 has frequency 100 x 5 + 7 = 507 and amplitude 1
    // / 5.
    EXPECT_EQ(twin->GetFrequency(4), 507.0f);
    EXPECT_EQ(twin->GetAmplitude(4), 0.2f);
    // Branches must not share a set with each other either, not just with the original.
    EXPECT_NE(CopySet(1, 0, 0), CopySet(1, 1, 0));
    ExpectNoCopiesIn(0);
}

TEST_F(SplitterTest, InsideAQueueEveryBranchGetsACopy)
{
    Build(2, false);
    PartialList* list = sets.List({sets.Make(2)});
    splitter->FanOut(0, list);
    Splitter::SplitterInstance& record = Record(0);
    // No branch uses the arriving list here, so none is remembered and two branches mean two
    // copies.
    EXPECT_EQ(record.input, nullptr);
    EXPECT_EQ(record.copies.CountItems(), 2);
    ExpectCopiesOf(list, 0);
}

TEST_F(SplitterTest, RefreshKeepsEachCopysRunningStateAndFollowsTheTargets)
{
    Build(2, true);
    Partials* set = sets.Make(4);
    PartialList* list = sets.List({set});
    splitter->FanOut(2, list);
    Partials* twin = CopySet(2, 0, 0);
    twin->SetPhaseInternal(1, 0.75f); // the copy's oscillator has moved on
    twin->SetAmplitude(1, 0.125f);

    // The new next values must reach the copy, while the phase written to the original must not
    // replace the copy's 0.75.
    set->SetNextFrequency(1, 999.0f);
    set->SetNextAmplitude(1, 0.5f);
    set->SetPhaseInternal(1, 0.0f);
    splitter->FanOut(2, list);
    // The same object is refreshed in place; a new copy would lose the running phase and
    // amplitude.
    EXPECT_EQ(CopySet(2, 0, 0), twin);
    EXPECT_EQ(twin->GetNextFrequency(1), 999.0f);
    EXPECT_EQ(twin->GetNextAmplitude(1), 0.5f);
    EXPECT_EQ(twin->GetPhaseInternal(1), 0.75f);
    EXPECT_EQ(twin->GetAmplitude(1), 0.125f);
}

TEST_F(SplitterTest, CopiesFollowTheNumberOfSets)
{
    Build(3, true);
    Partials* a = sets.Make(2);
    Partials* b = sets.Make(3, 1.0f);
    Partials* c = sets.Make(6, 2.0f);
    // The number of sets goes from two to three to one to none. In the third step position 0
    // changes from a set of 2 partials to one of 6, so the partial count must follow too.
    splitter->FanOut(0, sets.List({a, b}));
    PartialList* longer = sets.List({a, b, c});
    splitter->FanOut(0, longer);
    ExpectCopiesOf(longer, 0);
    PartialList* shorter = sets.List({c});
    splitter->FanOut(0, shorter);
    ExpectCopiesOf(shorter, 0);
    splitter->FanOut(0, nullptr); // nothing arrives: the branches get empty lists
    Splitter::SplitterInstance& record = Record(0);
    // The copies themselves remain, each with an empty list.
    ASSERT_EQ(record.copies.CountItems(), 2);
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(Items(record.copies.ItemAt(k)).empty());
        EXPECT_TRUE(Items(record.outputs.ItemAt(k)).empty());
    }
}

TEST_F(SplitterTest, SurplusCopyStaysRefreshedAfterABranchIsRemoved)
{
    Build(3, true);
    Partials* set = sets.Make(3);
    PartialList* list = sets.List({set});
    splitter->FanOut(0, list);
    // Two branches at the queue's end need one copy, but the second stays in the record and must
    // still follow the input.
    splitter->targets.RemoveItem(2);
    set->SetNextFrequency(2, 1234.0f);
    splitter->FanOut(0, list);

    Splitter::SplitterInstance& record = Record(0);
    ASSERT_EQ(record.copies.CountItems(), 2);
    ExpectCopiesOf(list, 0);
    EXPECT_EQ(CopySet(0, 1, 0)->GetNextFrequency(2), 1234.0f);
}

TEST_F(SplitterTest, CopiesMadeWhenABranchIsAddedDoNotLeaveOthersStale)
{
    Build(2, true);
    Partials* set = sets.Make(3);
    PartialList* list = sets.List({set});
    splitter->FanOut(0, list);
    splitter->targets.AddItem(&targetQueues[2]);
    // The third branch needs a second copy for which no room was prepared. FanOut does not make it
    // but counts one skip, and the existing copy stays.
    splitter->FanOut(0, list); // before the sound weighs the graph again
    EXPECT_EQ(Record(0).copies.CountItems(), 1);
    EXPECT_EQ(splitter->Skipped(), 1u) << "the new branch, counted";
    Prepare(); // as a connection made in a sound does
    // Changed after the first copy was made, so the check fails if only the new copy gets the
    // current values.
    set->SetNextAmplitude(0, 0.0625f);
    splitter->FanOut(0, list);
    ASSERT_EQ(Record(0).copies.CountItems(), 2);
    ExpectCopiesOf(list, 0);
}

TEST_F(SplitterTest, FanOutAllocatesNothingOncePrepared)
{
    Build(4, true);
    PartialList* list = sets.List({sets.Make(12), sets.Make(40, 3.0f), sets.Make(1)});
    // The first slice makes each voice's copies and the later ones refresh them; both must stay
    // within the prepared room. Three sets of at most 40 partials fit the limits of 4 and 64.
    for (int slice = 0; slice < 3; slice++) {
        for (int voice = 0; voice < 2; voice++) {
            test_support::AllocationScope scope;
            splitter->FanOut(voice, list);
            EXPECT_EQ(scope.Count(), 0u) << "voice " << voice << " slice " << slice;
        }
    }
    ExpectCopiesOf(list, 1);
}

TEST_F(SplitterTest, InitializeInstanceForgetsTheVoicesCopiesWithoutFreeing)
{
    Build(3, true);
    Partials* set = sets.Make(3);
    PartialList* list = sets.List({set});
    splitter->FanOut(1, list);
    splitter->FanOut(2, list);
    Partials* twin = CopySet(1, 0, 0);
    twin->SetPhaseInternal(1, 0.75f); // the copy's oscillator has moved on
    splitter->instances[1].note = 60;
    {
        test_support::AllocationScope scope;
        splitter->InitializeInstance(1); // a note-on, on the audio thread
        EXPECT_EQ(scope.Count(), 0u);
    }
    Splitter::SplitterInstance& record = Record(1);
    EXPECT_EQ(record.input, nullptr);
    ExpectNoCopiesIn(1);
    EXPECT_EQ(splitter->instances[1].note, -1);
    // Another voice's copies survive the note-on.
    EXPECT_EQ(Items(Record(2).copies.ItemAt(1)).size(), 1u);

    // The next note starts from full copies, in the same room.
    splitter->FanOut(1, list);
    ExpectCopiesOf(list, 1);
    // The same address shows the room was reused, and the phase is the original's again instead of
    // the 0.75 left by the previous note.
    EXPECT_EQ(CopySet(1, 0, 0), twin);
    EXPECT_EQ(twin->GetPhaseInternal(1), set->GetPhaseInternal(1));
}

TEST_F(SplitterTest, ASetLargerThanTheRoomGetsNoCopyAndIsCounted)
{
    Build(2, true);
    // 65 partials is one more than the room of 64.
    PartialList* list = sets.List({sets.Make(3), sets.Make(65), sets.Make(2)});
    test_support::AllocationScope scope;
    splitter->FanOut(0, list);
    EXPECT_EQ(scope.Count(), 0u);
    // The skipped set leaves a null entry, so the sets after it keep their positions.
    std::vector<Partials*> const copy = Items(Record(0).copies.ItemAt(0));
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_NE(copy[0], nullptr);
    EXPECT_EQ(copy[1], nullptr) << "no room for 65 partials";
    EXPECT_NE(copy[2], nullptr);
    EXPECT_EQ(splitter->Skipped(), 1u);
}

TEST_F(SplitterTest, ResizingKeepsOrReplacesTheRecordsLikeTheBase)
{
    Build(2, true);
    EXPECT_EQ(splitter->kind, PartialProcessor::kKindSplitter);
    EXPECT_EQ(splitter->processor_class, kClassSplitter);
    PartialList* list = sets.List({sets.Make(3)});
    // Uses the last record, which the shrink to 2 hides and the growth to 4 brings back with its
    // copy intact.
    splitter->FanOut(3, list);
    splitter->SetMaximumInstanceCount(2); // storage kept
    EXPECT_EQ(splitter->splitter_instances.CountItems(), 2);
    EXPECT_EQ(splitter->instances.CountItems(), 2);
    EXPECT_EQ(splitter->splitter_instance_count, 2);
    splitter->SetMaximumInstanceCount(4);
    EXPECT_EQ(Items(Record(3).copies.ItemAt(0)).size(), 1u);
    // The records are replaced here, so voice 3 has its one copy list again but no sets in it.
    splitter->SetMaximumInstanceCount(200); // new storage: fresh records
    EXPECT_EQ(splitter->splitter_instances.CountItems(), 200);
    EXPECT_EQ(Record(3).copies.CountItems(), 1) << "the room made again";
    ExpectNoCopiesIn(3);
    // Without records the lookup gives null, and both calls below must return without touching
    // one.
    splitter->SetMaximumInstanceCount(0);
    EXPECT_EQ(splitter->SplitterInstanceAt(0), nullptr);
    splitter->FanOut(0, list); // no records: nothing
    splitter->InitializeInstance(0);
}

} // namespace
