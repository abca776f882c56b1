// Editing a sound's graph: every case of insertion and of the repair after a
// removal, connections and the loop test, splitting queues, the lookups the
// editor uses, and the registration of module parameters.
//
// Graphs are written and compared in a small notation, one entry per queue
// in the sound's order: "1:[W>2] 2:[S<1>3,4] 3:[F<2]" is queue 1 holding a
// Waveforms module that feeds queue 2, whose splitter is fed by queue 1 and
// feeds queues 3 and 4. A label's first letter names the class (W Waveforms,
// F Filter, G Gain, A Adder, S Splitter, P bare base module; M is the module
// a test inserts); "<" lists the sources and ">" the targets of a module by
// queue id. An entry that is no queue of the sound prints as "?", so the
// notation checks connections by queue identity, not by id alone.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Only the first character decides, so W1 and W2 are both Waveforms and G2 is a Gain. A letter
// without a case, such as P, falls through to kClassNone, which MakeModule turns into a bare base
// module. An empty label makes at(0) throw.
ProcessorClass ClassOfLabel(std::string const& label)
{
    switch (label.at(0)) {
    case 'W':
        return kClassSimpleWaveforms;
    case 'F':
        return kClassFilter;
    case 'G':
        return kClassVolume;
    case 'A':
        return kClassAdder;
    case 'S':
        return kClassSplitter;
    default:
        return kClassNone;
    }
}

// The new module carries one reference, which belongs to the caller until a queue takes the module
// over. A class that yields no module is reported with EXPECT, because ASSERT cannot be used in a
// function that returns a value; the null pointer is then handed on.
PartialProcessor* MakeModule(ProcessorClass id)
{
    if (id == kClassNone)
        return new PartialProcessor();
    PartialProcessor* module = CreateProcessorForClass(id);
    EXPECT_NE(module, nullptr) << id;
    return module;
}

// Reads a comma-separated list of ids and moves the caller's position past it. For "<1,2>4]" the
// caller passes the position of the 1; the result is {1, 2} and the position then stands on ">",
// where Build looks for the targets. Without a digit at the position the list is empty and nothing
// moves.
std::vector<int> ParseIDs(std::string const& text, std::size_t& at)
{
    std::vector<int> ids;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        std::size_t used = 0;
        ids.push_back(std::stoi(text.substr(at), &used));
        at += used;
        if (at < text.size() && text[at] == ',')
            at++;
    }
    return ids;
}

// A sound with a graph written in the notation above, and the labels of its
// modules.
class GraphFixture
{
public:
    GraphFixture() = default;
    virtual ~GraphFixture() = default;

    // Builds the graph through AddProcessorQueue, queue by queue in the
    // written order; the written ids must be the ones the sound gives.
    void Build(std::string const& text)
    {
        // Keeps the written ids of one module until the whole text has been read. In "1:[W>2]
        // 2:[F<1]" queue 2 does not exist yet when W is parsed, so ids can be turned into queue
        // pointers only afterwards.
        struct Token {
            PartialProcessor* module;
            std::vector<int> sources;
            std::vector<int> targets;
        };
        std::vector<Token> tokens;
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == ' ') {
                at++;
                continue;
            }
            std::size_t used = 0;
            const int id = std::stoi(text.substr(at), &used);
            at += used;
            ASSERT_EQ(text.substr(at, 2), ":[") << text;
            at += 2;
            auto* queue = new ProcessorQueue();
            // The checked at() makes a text without its closing bracket throw instead of reading
            // past the end; the plain index below relies on this check having passed for the same
            // position.
            while (text.at(at) != ']') {
                if (text[at] == ' ') {
                    at++;
                    continue;
                }
                std::string label;
                while (std::isalnum(static_cast<unsigned char>(text.at(at))))
                    label += text[at++];
                Token token{Add(label), {}, {}};
                if (text.at(at) == '<')
                    token.sources = ParseIDs(text, ++at);
                if (text.at(at) == '>')
                    token.targets = ParseIDs(text, ++at);
                // The queue takes over the reference the module was created with, so Build
                // releases nothing. Modules are appended, which keeps the written order.
                queue->AddProcessor(token.module, nullptr);
                tokens.push_back(token);
            }
            at++;
            // A queue without an id receives the sound's next one here. The written ids must
            // therefore count up from next_queue_id, which means from 1 in a new sound; a graph
            // text cannot leave a gap.
            sound.AddProcessorQueue(queue);
            ASSERT_EQ(queue->id, id) << text;
        }
        // Sources and targets are entered exactly as written and not completed from the other
        // side. This lets a test set up one-sided links, such as "1:[W F>2 G] 2:[G2>1]", where
        // neither queue lists a source. The lists are filled directly, so ConnectProcessors and
        // its loop test are bypassed and graphs with loops can be built as well.
        for (Token const& token : tokens) {
            for (int id : token.sources)
                token.module->sources.AddItem(sound.FindQueueByID(id));
            for (int id : token.targets)
                token.module->targets.AddItem(sound.FindQueueByID(id));
        }
    }

    // A new module with a label; owned by the caller until inserted.
    PartialProcessor* Add(std::string const& label, ProcessorClass id)
    {
        // Both maps hold plain pointers and own nothing. Using a label again redirects it to the
        // newer module, which the tests that build several graphs in one sound depend on. Entries
        // of removed modules stay, so a looked-up pointer may name a module that has left the
        // graph.
        PartialProcessor* module = MakeModule(id);
        fLabels[module] = label;
        fModules[label] = module;
        return module;
    }
    PartialProcessor* Add(std::string const& label) { return Add(label, ClassOfLabel(label)); }

    // An unknown label gives a null pointer. The case tables use this: they write "" for a missing
    // neighbour or for a lookup that should find nothing.
    PartialProcessor* operator[](std::string const& label) const
    {
        auto it = fModules.find(label);
        return it != fModules.end() ? it->second : nullptr;
    }

    // Queues appear in the order of the sound's list, not sorted by id, and an empty graph gives
    // an empty string. A module that was not created through Add prints as "#", so an unexpected
    // module in a queue shows up in the comparison.
    std::string Dump() const
    {
        std::string text;
        for (ProcessorQueue* queue : sound.queues) {
            if (!text.empty())
                text += ' ';
            text += std::to_string(queue->id) + ":[";
            bool firstModule = true;
            for (PartialProcessor* module : queue->processors) {
                if (!firstModule)
                    text += ' ';
                firstModule = false;
                auto it = fLabels.find(module);
                text += it != fLabels.end() ? it->second : std::string("#");
                if (module->queue != queue)
                    text += "!"; // the module does not point at its queue
                AppendList(text, '<', module->sources);
                AppendList(text, '>', module->targets);
            }
            text += ']';
        }
        return text;
    }

    // Declared before the sound, so the modules leave the roster while the
    // manager still exists.
    std::unique_ptr<SoundManager> manager;
    // The sound points at this channel once attached. Members are destroyed in reverse order, so
    // the sound goes first and its channel and manager are still there while it is torn down.
    SoundChannel channel;
    Sound sound;

private:
    void AppendList(std::string& text, char mark, TList<ProcessorQueue*> const& list) const
    {
        if (list.IsEmpty())
            return;
        text += mark;
        for (int i = 0; i < list.CountItems(); i++) {
            if (i > 0)
                text += ',';
            ProcessorQueue* queue = list.ItemAt(i);
            // Membership is tested by pointer before the id is read, so an entry left over from a
            // deleted queue, or a null entry, prints as "?" without being dereferenced.
            text += sound.queues.HasItem(queue) ? std::to_string(queue->id) : std::string("?");
        }
    }

    std::map<PartialProcessor*, std::string> fLabels;
    std::map<std::string, PartialProcessor*> fModules;
};

// GraphFixture does not derive from testing::Test itself, so that it can be combined with Test
// here and with TestWithParam in the table tests; TestWithParam already contains a Test base.
class SoundEditing : public ::testing::Test, public GraphFixture
{
protected:
    // Links the sound to a channel and the channel to a manager, which is how the sound reaches
    // the parameter roster. Call it before Build if the built modules are to be registered;
    // without it the sound stays detached and registers nothing.
    void Attach()
    {
        manager = std::make_unique<SoundManager>();
        channel.sound_manager = manager.get();
        channel.sound = &sound;
        sound.channel = &channel;
    }
};

// --- Insertion ---------------------------------------------------------------

struct InsertCase {
    char const* name;
    char const* start;
    char const* after;    // label, or "" for none
    char const* inserted; // a module of the graph, or "+" and a class letter for a new "M"
    char const* before;   // label, or "" for none
    bool done;
    char const* expected; // the graph afterwards; unchanged when not done
    // Tells whether the insertion used up a queue id. A start graph of two queues leaves the
    // counter at 3; it becomes 4 when the module gets a new queue and stays 3 when the module
    // joins an existing one or is refused.
    int nextID;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages; otherwise it would print the bytes of the struct.
void PrintTo(InsertCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SoundEditingInsert : public ::testing::TestWithParam<InsertCase>, public GraphFixture
{
};

TEST_P(SoundEditingInsert, FollowsTheInsertionTable)
{
    InsertCase const& c = GetParam();
    Build(c.start);
    const bool fresh = c.inserted[0] == '+';
    // For "+S" the pointer is moved past the plus sign, so ClassOfLabel sees "S", while the module
    // itself is labelled M. Without a plus sign the text is the label of a module already built
    // into the graph.
    PartialProcessor* module = fresh ? Add("M", ClassOfLabel(c.inserted + 1)) : (*this)[c.inserted];
    ASSERT_NE(module, nullptr);

    const bool done = sound.InsertProcessorAfter(module, (*this)[c.after], (*this)[c.before]);

    EXPECT_EQ(done, c.done);
    // A refused insertion must leave the graph as it was, so the start text serves as the
    // expectation and the row's expected field is not consulted.
    EXPECT_EQ(Dump(), c.done ? c.expected : c.start);
    EXPECT_EQ(sound.next_queue_id, c.nextID);
    if (done) {
        ASSERT_NE(module->queue, nullptr);
        EXPECT_TRUE(module->queue->processors.HasItem(module));
        // Insertion must also prepare the module for the sound's voices: its instance count has to
        // equal the maximum polyphony, whether it got a new queue or joined one.
        EXPECT_EQ(module->instance_count, sound.MaximumPolyphony());
        EXPECT_FALSE(sound.HasCycleInternal());
    } else if (fresh) {
        // The caller keeps its reference.
        EXPECT_EQ(module->queue, nullptr);
        // A refused new module still has just its creation reference, so the test releases it. A
        // refused module from the graph is left alone, because its queue still holds it.
        EXPECT_EQ(module->reference_count.load(), 1);
        module->Release();
    }
}

// The first names read as after, inserted, before, where a router is an adder or splitter. A
// router gets a queue of its own. In RouterRouterOther, S in queue 2 feeds F in queue 3; the new
// adder takes queue 4, S's target changes from 3 to 4, F's source from 2 to 4, and M is wired from
// 2 to 3. A plain module behind a plain one simply joins its queue, and at the end of the queue it
// takes over the targets: "W F>2" becomes "W F M>2".
const InsertCase kInsertCases[] = {
    // after: router
    {"RouterRouterNothing", "1:[W>2] 2:[S<1]", "S", "+A", "", true, "1:[W>2] 2:[S<1>3] 3:[M<2]", 4},
    {"RouterRouterRouter", "1:[W1>3] 2:[W2>3] 3:[A<1,2>4] 4:[S<3]", "A", "+S", "S", true,
     "1:[W1>3] 2:[W2>3] 3:[A<1,2>5] 4:[S<5] 5:[M<3>4]", 6},
    {"RouterRouterOther", "1:[W>2] 2:[S<1>3] 3:[F<2]", "S", "+A", "F", true,
     "1:[W>2] 2:[S<1>4] 3:[F<4] 4:[M<2>3]", 5},
    {"RouterOtherNothing", "1:[W>2] 2:[S<1]", "S", "+G", "", true, "1:[W>2] 2:[S<1>3] 3:[M<2]", 4},
    {"RouterOtherRouter", "1:[W1>3] 2:[W2>3] 3:[A<1,2>4] 4:[S<3]", "A", "+G", "S", true,
     "1:[W1>3] 2:[W2>3] 3:[A<1,2>5] 4:[S<5] 5:[M<3>4]", 6},
    {"RouterOtherOther", "1:[W>2] 2:[S<1>3] 3:[F<2]", "S", "+G", "F", true,
     "1:[W>2] 2:[S<1>3] 3:[M<2 F]", 4},
    // after: other
    {"OtherRouterNothing", "1:[W]", "W", "+S", "", true, "1:[W>2] 2:[M<1]", 3},
    {"OtherRouterRouter", "1:[W>2] 2:[S<1]", "W", "+A", "S", true, "1:[W>3] 2:[S<3] 3:[M<1>2]", 4},
    {"OtherRouterOtherSameQueueSplitsIt", "1:[W F G>2] 2:[A<1]", "F", "+S", "G", true,
     "1:[W F>4] 2:[A<3] 3:[G<4>2] 4:[M<1>3]", 5},
    {"OtherRouterOtherAnotherQueue", "1:[W>2] 2:[F<1]", "W", "+S", "F", true,
     "1:[W>3] 2:[F<3] 3:[M<1>2]", 4},
    {"OtherOtherTakesOverTheEnd", "1:[W F>2] 2:[G<1]", "F", "+G", "G", true, "1:[W F M>2] 2:[G<1]",
     3},
    {"OtherOtherIgnoresBefore", "1:[W F>2] 2:[G<1]", "W", "+G", "G", true, "1:[W M F>2] 2:[G<1]",
     3},
    // no after
    {"NothingAnyFirstAdder", "1:[W>2] 2:[A<1]", "", "+W", "A", true, "1:[W>2] 2:[A<1,3] 3:[M>2]",
     4},
    {"NothingAnyFirstNotAdder", "1:[F]", "", "+W", "F", true, "1:[M F]", 2},
    {"NothingAnyNotFirstInsertsNothing", "1:[W F]", "", "+G", "F", false, "", 2},
    {"NothingAnyNothing", "", "", "+W", "", true, "1:[M]", 2},
    // Neighbours in one queue: a new queue wired to it on both sides would
    // be connected to itself, so the queue is split or the module joins it.
    {"RouterRouterRouterSameQueueSplitsIt", "1:[W>2] 2:[A<1 S]", "A", "+S", "S", true,
     "1:[W>2] 2:[A<1>4] 3:[S<4] 4:[M<2>3]", 5},
    {"OtherRouterRouterSameQueueSplitsIt", "1:[W>2] 2:[F<1 S]", "F", "+A", "S", true,
     "1:[W>2] 2:[F<1>4] 3:[S<4] 4:[M<2>3]", 5},
    {"RouterOtherOtherSameQueueJoinsIt", "1:[W>2] 2:[A<1 F]", "A", "+G", "F", true,
     "1:[W>2] 2:[A<1 M F]", 3},
    {"SplitterInsideAQueueKeepsItsBranches", "1:[W S>2 G] 2:[F<1]", "S", "+A", "G", true,
     "1:[W S>4,2] 2:[F<1] 3:[G<4] 4:[M<1>3]", 5},
    {"BeforeInFrontOfAfterIsRefused", "1:[W F]", "F", "+S", "W", false, "", 2},
    {"AfterEqualToBeforeIsRefused", "1:[W F]", "F", "+S", "F", false, "", 2},
    // Modules already in a queue.
    {"PlainModuleInAQueueIsRefused", "1:[W] 2:[G]", "W", "G", "", false, "", 3},
    {"RouterKeepsItsQueue", "1:[W] 2:[S]", "W", "S", "", true, "1:[W>2] 2:[S<1]", 3},
    {"RouterKeepingItsQueueMustNotCloseALoop", "1:[S>2] 2:[F<1]", "F", "S", "", false, "", 3},
};

// The row name becomes the suffix of the test name. GoogleTest demands that it be unique within
// the suite and made of letters, digits and underscores, which is why the names in the tables
// contain no spaces.
INSTANTIATE_TEST_SUITE_P(Table, SoundEditingInsert, ::testing::ValuesIn(kInsertCases),
                         [](::testing::TestParamInfo<InsertCase> const& row) {
                             return std::string(row.param.name);
                         });

// Covers a stray module as the neighbour behind, a stray one as the neighbour in front, and a null
// module to insert. No refused call takes ownership, so both loose modules are released at the
// end.
TEST_F(SoundEditing, InsertRefusesNeighboursOutsideTheGraph)
{
    Build("1:[W]");
    PartialProcessor* stray = Add("F");
    PartialProcessor* module = Add("G");
    EXPECT_FALSE(sound.InsertProcessorAfter(module, stray, nullptr));
    EXPECT_FALSE(sound.InsertProcessorAfter(module, (*this)["W"], stray));
    EXPECT_FALSE(sound.InsertProcessorAfter(nullptr, (*this)["W"], nullptr));
    EXPECT_EQ(Dump(), "1:[W]");
    stray->Release();
    module->Release();
}

// A menu built before a module left the graph (and was freed) still names
// it: every edit naming it is refused without reading it.
TEST_F(SoundEditing, EditsNamingAModuleThatLeftTheGraphAreRefused)
{
    Build("1:[W>2] 2:[F<1>3] 3:[G<2]");
    PartialProcessor* gone = (*this)["F"];
    sound.RemoveProcessor(gone);
    gone->Release();
    // Taken after the removal, because the removal itself changes the graph to "1:[W] 3:[G]". The
    // refused edits are compared with this state, not with the one built above.
    const std::string left = Dump();
    PartialProcessor* waveforms = (*this)["W"];
    PartialProcessor* module = Add("S");
    EXPECT_FALSE(sound.InsertProcessorAfter(module, gone, nullptr));
    EXPECT_FALSE(sound.InsertProcessorAfter(module, waveforms, gone));
    EXPECT_FALSE(sound.ConnectProcessors(gone, waveforms));
    EXPECT_FALSE(sound.ConnectProcessors(waveforms, gone));
    EXPECT_FALSE(sound.DisconnectProcessors(waveforms, gone));
    EXPECT_FALSE(sound.DisconnectProcessors(gone, waveforms));
    EXPECT_EQ(Dump(), left);
    module->Release();
}

// --- Removal -----------------------------------------------------------------

struct RemoveCase {
    char const* name;
    char const* start;
    char const* removed;
    char const* expected;
};

void PrintTo(RemoveCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SoundEditingRemove : public ::testing::TestWithParam<RemoveCase>, public GraphFixture
{
};

TEST_P(SoundEditingRemove, RepairsTheConnections)
{
    RemoveCase const& c = GetParam();
    Build(c.start);
    // Removal may delete a queue that has become empty, but it neither creates one nor gives an id
    // back, so the counter must come out unchanged.
    const int nextID = sound.next_queue_id;
    PartialProcessor* module = (*this)[c.removed];
    ASSERT_NE(module, nullptr);

    sound.RemoveProcessor(module);

    EXPECT_EQ(Dump(), c.expected);
    EXPECT_EQ(sound.next_queue_id, nextID);
    // Out of the graph, not released, and pointing at no queue.
    EXPECT_EQ(module->queue, nullptr);
    EXPECT_TRUE(module->sources.IsEmpty());
    EXPECT_TRUE(module->targets.IsEmpty());
    EXPECT_EQ(module->reference_count.load(), 1);
    module->Release();
}

// A removed router is bridged along its first branch only. In
// AdderWithThreeSourcesKeepsTheFirstBranch queues 1, 2 and 3 feed the adder in queue 4, which
// feeds 5: afterwards 1 feeds 5 directly, 2 and 3 have no target, and queue 4 is gone. A plain
// module alone in its queue is not bridged, so its neighbours end up unconnected. If other modules
// share the queue, the queue stays, and the new first or last module inherits the sources or
// targets.
const RemoveCase kRemoveCases[] = {
    {"AdderWithoutSources", "1:[A>2] 2:[F<1]", "A", "2:[F]"},
    {"AdderWithOneSourceIsBridged", "1:[W>2] 2:[A<1>3] 3:[F<2]", "A", "1:[W>3] 3:[F<1]"},
    {"AdderWithThreeSourcesKeepsTheFirstBranch",
     "1:[W1>4] 2:[W2>4] 3:[W3>4] 4:[A<1,2,3>5] 5:[G<4>6] 6:[F<5]", "A",
     "1:[W1>5] 2:[W2] 3:[W3] 5:[G<1>6] 6:[F<5]"},
    {"AdderBranchEndingInASplitterKeepsItsOtherTarget",
     "1:[W1>3] 2:[W2 S>3,4] 3:[A<1,2>5] 4:[F<2] 5:[G<3]", "A",
     "1:[W1>5] 2:[W2 S>4] 4:[F<2] 5:[G<1]"},
    {"SplitterWithoutTargets", "1:[W>2] 2:[S<1]", "S", "1:[W]"},
    {"SplitterWithOneTargetIsBridged", "1:[W>2] 2:[S<1>3] 3:[F<2]", "S", "1:[W>3] 3:[F<1]"},
    {"SplitterWithTwoTargetsKeepsTheFirstBranch", "1:[W>2] 2:[S<1>3,4] 3:[F<2] 4:[G<2]", "S",
     "1:[W>3] 3:[F<1] 4:[G]"},
    {"SplitterBranchIntoAnAdderKeepsTheAddersOtherInput",
     "1:[W1>2] 2:[S<1>3,4] 3:[F<2] 4:[A<2,5] 5:[W2>4]", "S", "1:[W1>3] 3:[F<1] 4:[A<5] 5:[W2>4]"},
    {"FirstOfASharedQueueHandsOverItsSources", "1:[W>2] 2:[F<1 G>3] 3:[A<2]", "F",
     "1:[W>2] 2:[G<1>3] 3:[A<2]"},
    {"LastOfASharedQueueHandsOverItsTargets", "1:[W F>2] 2:[G<1]", "F", "1:[W>2] 2:[G<1]"},
    {"MiddleOfASharedQueueKeepsTheQueue", "1:[W F G>2] 2:[A<1]", "F", "1:[W G>2] 2:[A<1]"},
    {"OnlyModuleBetweenTwoQueuesLeavesThemUnconnected", "1:[W>2] 2:[F<1>3] 3:[G<2]", "F",
     "1:[W] 3:[G]"},
    {"AdderHeadingASharedQueueKeepsTheFirstBranch", "1:[W1>3] 2:[W2>3] 3:[A<1,2 G]", "A",
     "1:[W1>3] 2:[W2] 3:[G<1]"},
    {"SplitterEndingASharedQueueKeepsTheFirstBranch", "1:[W S>2,3] 2:[F<1] 3:[G<1]", "S",
     "1:[W>2] 2:[F<1] 3:[G]"},
    {"QueueFedByASplitterInsideAQueueLeavesNoStaleEntry", "1:[W S>2 G] 2:[F<1]", "F", "1:[W S G]"},
};

INSTANTIATE_TEST_SUITE_P(Table, SoundEditingRemove, ::testing::ValuesIn(kRemoveCases),
                         [](::testing::TestParamInfo<RemoveCase> const& row) {
                             return std::string(row.param.name);
                         });

// Removing a module that is in no queue, or a null pointer, must be a no-op. The stray module
// keeps its reference and is still the test's to release.
TEST_F(SoundEditing, RemoveIgnoresModulesOutsideTheGraph)
{
    Build("1:[W>2] 2:[F<1]");
    PartialProcessor* stray = Add("G");
    sound.RemoveProcessor(stray);
    sound.RemoveProcessor(nullptr);
    EXPECT_EQ(Dump(), "1:[W>2] 2:[F<1]");
    stray->Release();
}

TEST_F(SoundEditing, QueueIDsAreNeverReused)
{
    Build("1:[W>2] 2:[F<1>3] 3:[G<2]");
    EXPECT_EQ(sound.next_queue_id, 4);
    PartialProcessor* filter = (*this)["F"];
    sound.RemoveProcessor(filter);
    filter->Release();
    // F was alone in queue 2, so the queue disappeared with it. The counter stays at 4, and the
    // splitter inserted next gets queue 4 although id 2 is free.
    EXPECT_EQ(sound.FindQueueByID(2), nullptr);
    EXPECT_EQ(sound.next_queue_id, 4);

    PartialProcessor* splitter = Add("S");
    ASSERT_TRUE(sound.InsertProcessorAfter(splitter, (*this)["G"], nullptr));
    EXPECT_EQ(splitter->queue->id, 4);

    // A queue that brings its own id moves the counter past it.
    auto* own = new ProcessorQueue();
    own->id = 10;
    // The queue already has id 10, which the sound keeps instead of assigning 4. The counter jumps
    // to 11, so the next queue without an id cannot collide with it.
    sound.AddProcessorQueue(own);
    EXPECT_EQ(sound.next_queue_id, 11);
    auto* next = new ProcessorQueue();
    sound.AddProcessorQueue(next);
    EXPECT_EQ(next->id, 11);
    EXPECT_EQ(sound.FindQueueByID(10), own);
    EXPECT_EQ(sound.next_queue_id, 12);
}

// --- Connections and loops ---------------------------------------------------

TEST_F(SoundEditing, ConnectJoinsTwoQueues)
{
    Build("1:[W] 2:[F]");
    // The receiving module comes first and the feeding one second, the reverse of
    // DisconnectProcessors. Both sides are updated: W's targets gain queue 2 and F's sources gain
    // queue 1.
    EXPECT_TRUE(sound.ConnectProcessors((*this)["F"], (*this)["W"]));
    EXPECT_EQ(Dump(), "1:[W>2] 2:[F<1]");
}

TEST_F(SoundEditing, ConnectRefusesWhatItCannotJoin)
{
    Build("1:[W F>2] 2:[A<1]");
    PartialProcessor* stray = Add("G");
    // Same queue, null modules, a module in no queue, an existing connection.
    EXPECT_FALSE(sound.ConnectProcessors((*this)["F"], (*this)["W"]));
    EXPECT_FALSE(sound.ConnectProcessors(nullptr, (*this)["W"]));
    EXPECT_FALSE(sound.ConnectProcessors((*this)["A"], nullptr));
    EXPECT_FALSE(sound.ConnectProcessors(stray, (*this)["F"]));
    // Queue 1 already feeds A through F, its last module. A second identical connection is
    // refused, so the lists gain no duplicate entry.
    EXPECT_FALSE(sound.ConnectProcessors((*this)["A"], (*this)["F"]));
    EXPECT_EQ(Dump(), "1:[W F>2] 2:[A<1]");
    stray->Release();
}

TEST_F(SoundEditing, ConnectRefusesLoops)
{
    // W2's branch reaches the adder through its second input; closing the
    // loop back into that branch must be found as well as one through the
    // first input.
    Build("1:[W1>3] 2:[W2 F>3] 3:[A<1,2>4] 4:[G<3]");
    const std::string before = Dump();
    // Each of these would make G feed something that already leads to G. With W2 as receiver the
    // loop would run 4, 2, 3, 4; with W1 it would run 4, 1, 3, 4; with the adder it would be 3, 4,
    // 3.
    EXPECT_FALSE(sound.ConnectProcessors((*this)["W2"], (*this)["G"]));
    EXPECT_FALSE(sound.ConnectProcessors((*this)["W1"], (*this)["G"]));
    EXPECT_FALSE(sound.ConnectProcessors((*this)["A"], (*this)["G"]));
    EXPECT_EQ(Dump(), before);

    // A connection that closes no loop is still made.
    PartialProcessor* splitter = Add("S");
    ASSERT_TRUE(sound.InsertProcessorAfter(splitter, (*this)["G"], nullptr));
    EXPECT_EQ(Dump(), "1:[W1>3] 2:[W2 F>3] 3:[A<1,2>4] 4:[G<3>5] 5:[S<4]");
    PartialProcessor* gain = Add("G2");
    // With neither neighbour given, the module gets a queue of its own, here number 6. Connecting
    // it behind the splitter then only extends the chain, so the loop test must let it pass.
    ASSERT_TRUE(sound.InsertProcessorAfter(gain, nullptr, nullptr));
    EXPECT_TRUE(sound.ConnectProcessors(gain, splitter));
    EXPECT_EQ(Dump(), "1:[W1>3] 2:[W2 F>3] 3:[A<1,2>4] 4:[G<3>5] 5:[S<4>6] 6:[G2<5]");
    EXPECT_FALSE(sound.HasCycleInternal());
}

TEST_F(SoundEditing, ConnectRefusesLoopsThroughAnyBranchOfASplitter)
{
    Build("1:[W>2] 2:[A<1 S>3,4] 3:[F<2] 4:[G<2]");
    // G is in queue 4, the splitter's second target, so feeding A from it would close 2, 4, 2. A
    // test that followed just the first target would see queue 3, which leads nowhere, and allow
    // the connection.
    EXPECT_FALSE(sound.ConnectProcessors((*this)["A"], (*this)["G"]));
    EXPECT_TRUE(sound.ConnectionExistsBetween((*this)["G"], (*this)["W"]));
    EXPECT_EQ(Dump(), "1:[W>2] 2:[A<1 S>3,4] 3:[F<2] 4:[G<2]");
}

TEST_F(SoundEditing, ConnectionExistsFollowsEveryInput)
{
    Build("1:[W1>3] 2:[W2 F>3] 3:[A<1,2>4] 4:[G<3]");
    struct {
        // The downstream end: the question is whether the signal of "to" reaches "from". G and W2
        // are therefore connected, but W2 and F are not, because F lies behind W2 in queue 2. A
        // module counts as connected with itself.
        char const* from;
        char const* to;
        bool exists;
    } const cases[] = {
        {"G", "W2", true}, // through the adder's second input
        {"G", "F", true},    {"G", "W1", true},  {"G", "A", true},   {"A", "F", true},
        {"F", "W2", true},   {"W2", "F", false}, {"W1", "G", false}, {"F", "W1", false},
        {"W1", "W2", false}, {"G", "G", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(sound.ConnectionExistsBetween((*this)[c.from], (*this)[c.to]), c.exists)
            << c.from << " -> " << c.to;
    EXPECT_FALSE(sound.ConnectionExistsBetween(nullptr, (*this)["G"]));
    EXPECT_FALSE(sound.ConnectionExistsBetween((*this)["G"], nullptr));
}

struct CycleCase {
    char const* name;
    char const* graph;
    bool cycle;
};

void PrintTo(CycleCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SoundEditingCycle : public ::testing::TestWithParam<CycleCase>, public GraphFixture
{
};

TEST_P(SoundEditingCycle, FindsLoopsTheWalkWouldFollow)
{
    Build(GetParam().graph);
    // Called without taking sound.mutex, since no other thread uses this sound. Where an audio
    // thread may be involved, as in the concurrency test, the caller locks the mutex first.
    EXPECT_EQ(sound.HasCycleInternal(), GetParam().cycle);
}

// Diamond reaches queue 5 by two ways without a loop, so meeting a queue twice must not count as
// one. In LoopBehindAnAcyclicHead the loop 2, 3, 4, 2 does not include queue 1, so returning to
// the start is not a sufficient criterion either. Other rows place the loop behind a later input
// or target, or start it from a splitter in the middle of a queue, whose targets are followed
// although it is not the last module.
const CycleCase kCycleCases[] = {
    {"EmptyGraph", "", false},
    {"Diamond", "1:[W>2] 2:[S<1>3,4] 3:[F<2>5] 4:[G<2>5] 5:[A<3,4>6] 6:[G2<5]", false},
    {"QueueFeedingItself", "1:[F<1>1]", true},
    {"TwoQueueLoop", "1:[W>2] 2:[F<1,3>3] 3:[G<2>2]", true},
    {"LoopThroughTheSecondInputOfAnAdder", "1:[W1>3] 2:[W2 F<4>3] 3:[A<1,2>4] 4:[G<3>2]", true},
    {"LoopBehindAnAcyclicHead", "1:[W>2] 2:[A<1,4>3] 3:[F<2>4] 4:[G<3>2]", true},
    {"SplitterInsideAQueueFeedingItsQueue", "1:[W>2] 2:[F<1 S>2 G]", true},
    {"LoopThroughTheSecondBranchOfASplitter", "1:[W>2] 2:[A<1,4 S>3,4] 3:[F<2] 4:[G<2>2]", true},
    // Targets of a plain module inside a queue are not followed by the walk.
    {"StaleTargetInsideAQueueIsNoLoop", "1:[W F>2 G] 2:[G2>1]", false},
};

INSTANTIATE_TEST_SUITE_P(Table, SoundEditingCycle, ::testing::ValuesIn(kCycleCases),
                         [](::testing::TestParamInfo<CycleCase> const& row) {
                             return std::string(row.param.name);
                         });

TEST_F(SoundEditing, CycleTestHandlesLongChainsAndForeignEntries)
{
    // A chain far deeper than any recursion could follow.
    constexpr int kQueues = 5000;
    std::vector<ProcessorQueue*> chain;
    for (int i = 0; i < kQueues; i++) {
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(new PartialProcessor(), nullptr);
        sound.AddProcessorQueue(queue);
        chain.push_back(queue);
    }
    // A local queue that is not added to the sound. It is destroyed at the end of the test body,
    // before the sound, which belongs to the fixture.
    ProcessorQueue foreign;
    // Only targets are filled in; the modules list no sources. The later ConnectionExistsBetween
    // must therefore find its way from the last queue back to the first, 4999 links, from the
    // targets alone.
    for (int i = 0; i + 1 < kQueues; i++)
        chain[static_cast<std::size_t>(i)]->LastProcessor()->targets.AddItem(
            chain[static_cast<std::size_t>(i) + 1]);
    // Entries that are no queue of the graph are not followed.
    chain.back()->LastProcessor()->targets.AddItem(&foreign);
    chain.back()->LastProcessor()->targets.AddItem(nullptr);
    EXPECT_FALSE(sound.HasCycleInternal());
    EXPECT_TRUE(sound.ConnectionExistsBetween(chain.back()->LastProcessor(),
                                              chain.front()->FirstProcessor()));

    // The closing entry comes third, behind the foreign queue and the null pointer, so the walk
    // must skip those two and go on instead of stopping at them.
    chain.back()->LastProcessor()->targets.AddItem(chain.front());
    EXPECT_TRUE(sound.HasCycleInternal());
    // Drops the pointer to the foreign queue before that queue is destroyed, so the sound is not
    // torn down with a dangling entry in its last module.
    chain.back()->LastProcessor()->targets.MakeEmpty();
}

// A connection drawn between two modules is broken: neighbours in one queue
// by cutting the queue between them, two queues by dropping each from the
// other's list. Whatever is not such a connection is refused unchanged.
TEST_F(SoundEditing, DisconnectBreaksExactlyTheConnectionAsked)
{
    // In the first row the cut falls between F and G. G moves to the new queue 3 and takes its
    // target 2 along, so A's source changes from 1 to 3, while F is left without a target. For
    // refused rows the last text repeats the graph, which lets one comparison serve both outcomes.
    struct {
        char const* name;
        char const* graph;
        char const* source;
        char const* target;
        bool done;
        char const* after;
    } const cases[] = {
        {"neighbours in one queue", "1:[W F G>2] 2:[A<1]", "F", "G", true,
         "1:[W F] 2:[A<3] 3:[G>2]"},
        {"two queues", "1:[W>2] 2:[F<1]", "W", "F", true, "1:[W] 2:[F]"},
        {"one input of an adder", "1:[W1>3] 2:[W2>3] 3:[A<1,2]", "W2", "A", true,
         "1:[W1>3] 2:[W2] 3:[A<1]"},
        {"one branch of a splitter", "1:[W S>2,3] 2:[F<1] 3:[G<1]", "S", "G", true,
         "1:[W S>2] 2:[F<1] 3:[G]"},
        {"no connection between them", "1:[W>2] 2:[F<1] 3:[G]", "W", "G", false,
         "1:[W>2] 2:[F<1] 3:[G]"},
        {"not neighbours in their queue", "1:[W F G]", "W", "G", false, "1:[W F G]"},
        {"the wrong way round", "1:[W F G]", "G", "F", false, "1:[W F G]"},
        {"the wrong way between queues", "1:[W>2] 2:[F<1]", "F", "W", false, "1:[W>2] 2:[F<1]"},
        {"a module with itself", "1:[W F]", "F", "F", false, "1:[W F]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sound.Reset();
        // Reset empties the graph but keeps the id counter. Build insists that the written ids are
        // the ones assigned, so the counter has to go back to 1 before the next graph.
        sound.next_queue_id = 1;
        Build(c.graph);
        EXPECT_EQ(sound.DisconnectProcessors((*this)[c.source], (*this)[c.target]), c.done);
        EXPECT_EQ(Dump(), c.after);
        EXPECT_FALSE(sound.HasCycleInternal());
    }
    sound.Reset();
    sound.next_queue_id = 1;
    Build("1:[W>2] 2:[F<1]");
    PartialProcessor* stray = Add("G");
    EXPECT_FALSE(sound.DisconnectProcessors(nullptr, (*this)["F"]));
    EXPECT_FALSE(sound.DisconnectProcessors((*this)["W"], nullptr));
    EXPECT_FALSE(sound.DisconnectProcessors(stray, (*this)["F"]));
    EXPECT_FALSE(sound.DisconnectProcessors((*this)["W"], stray));
    EXPECT_EQ(Dump(), "1:[W>2] 2:[F<1]");
    stray->Release();
}

// --- Splitting queues --------------------------------------------------------

TEST_F(SoundEditing, BreakQueueBehindTheLastModuleChangesNothing)
{
    Build("1:[W F>2] 2:[A<1]");
    ProcessorQueue* queue = sound.FindQueueByID(1);
    PartialProcessor* stray = Add("G");
    // When nothing can be cut off, BreakQueue returns the queue it was given. That holds for the
    // last module, for a module of another queue and for one in no queue, and no id is used up in
    // any of these cases.
    EXPECT_EQ(sound.BreakQueue(queue, (*this)["F"]), queue);
    EXPECT_EQ(sound.BreakQueue(queue, (*this)["A"]), queue);
    EXPECT_EQ(sound.BreakQueue(queue, stray), queue);
    EXPECT_EQ(Dump(), "1:[W F>2] 2:[A<1]");
    EXPECT_EQ(sound.next_queue_id, 3);
    stray->Release();
}

TEST_F(SoundEditing, BreakQueueMovesTheTailAndWhatItFeeds)
{
    Build("1:[W F G>2] 2:[A<1]");
    // The named module stays and what follows it moves. F and G go to the new queue 3, G keeps its
    // target 2, and A's source entry is rewritten from 1 to 3 to match.
    ProcessorQueue* tail = sound.BreakQueue(sound.FindQueueByID(1), (*this)["W"]);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->id, 3);
    // The two parts are not connected to each other.
    EXPECT_EQ(Dump(), "1:[W] 2:[A<3] 3:[F G>2]");
}

TEST_F(SoundEditing, BreakQueueLeavesBranchesOfASplitterInFront)
{
    Build("1:[W S>2 G>3] 2:[F<1] 3:[A<1]");
    // Only the targets of moved modules follow the cut. The splitter stays in queue 1, so F still
    // lists source 1, whereas G moves to queue 4 and A's source changes from 1 to 4.
    ProcessorQueue* tail = sound.BreakQueue(sound.FindQueueByID(1), (*this)["S"]);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(Dump(), "1:[W S>2] 2:[F<1] 3:[A<4] 4:[G>3]");
}

// --- Lookups -----------------------------------------------------------------

TEST_F(SoundEditing, FindsInputsAndOutputs)
{
    Build("1:[W>2] 2:[S<1>3,4] 3:[F G] 4:[G2<2]");
    // F lists no source, so the first queue that targets its queue counts.
    struct {
        char const* module;
        char const* input;
        char const* output;
    } const cases[] = {
        {"W", "", "S"}, {"S", "W", "G2"}, {"F", "S", "G"}, {"G", "F", ""}, {"G2", "S", ""},
    };
    // S targets queues 3 and 4, but only G2 in queue 4 lists queue 2 as a source, so G2 and not F
    // is expected as its output. Inside queue 3 the neighbours F and G find each other without any
    // connection entry.
    for (auto const& c : cases) {
        EXPECT_EQ(sound.FindInputOf((*this)[c.module]), (*this)[c.input]) << c.module;
        EXPECT_EQ(sound.FindOutputOf((*this)[c.module]), (*this)[c.output]) << c.module;
    }
    PartialProcessor* stray = Add("P");
    EXPECT_EQ(sound.FindInputOf(stray), nullptr);
    EXPECT_EQ(sound.FindOutputOf(stray), nullptr);
    EXPECT_EQ(sound.FindInputOf(nullptr), nullptr);
    stray->Release();
}

TEST_F(SoundEditing, NamesCarryTheIndexAmongModulesOfTheirClass)
{
    Build("1:[W F1>2] 2:[G<1 F2]");
    // The count runs across queues in graph order, so the filter in queue 2 is number 2. The
    // number is added only if the class occurs more than once; after F1 is removed below, F2 is
    // plain "Filter".
    EXPECT_STREQ(sound.GetProcessorNameAndIndex((*this)["F1"]).String(), "Filter #1");
    EXPECT_STREQ(sound.GetProcessorNameAndIndex((*this)["F2"]).String(), "Filter #2");
    EXPECT_STREQ(sound.GetProcessorNameAndIndex((*this)["G"]).String(), "Gain");
    EXPECT_STREQ(sound.GetProcessorNameAndIndex((*this)["W"]).String(), "Waveforms");
    EXPECT_STREQ(sound.GetProcessorNameAndIndex(nullptr).String(), "Error");

    bool only = true;
    // The flag starts as true so that the result false proves it was written. The next call must
    // set it back to true for the only Gain, and passing a null pointer instead of a flag is
    // allowed.
    EXPECT_EQ(sound.GetProcessorIndex((*this)["F2"], &only), 2);
    EXPECT_FALSE(only);
    EXPECT_EQ(sound.GetProcessorIndex((*this)["G"], &only), 1);
    EXPECT_TRUE(only);
    EXPECT_EQ(sound.GetProcessorIndex((*this)["G"], nullptr), 1);

    PartialProcessor* removed = (*this)["F1"];
    sound.RemoveProcessor(removed);
    removed->Release();
    EXPECT_STREQ(sound.GetProcessorNameAndIndex((*this)["F2"]).String(), "Filter");
}

TEST_F(SoundEditing, ForEachProcessorVisitsTheGraphInOrder)
{
    Build("1:[W F>2] 2:[S<1] 3:[G]");
    std::vector<PartialProcessor*> seen;
    sound.ForEachProcessor([&](PartialProcessor* module) { seen.push_back(module); });
    EXPECT_EQ(seen, (std::vector<PartialProcessor*>{(*this)["W"], (*this)["F"], (*this)["S"],
                                                    (*this)["G"]}));
}

// --- Parameters and reset ----------------------------------------------------

bool Registered(MIDIParameterRoster const& roster, PartialProcessor const* module,
                MIDIParameterContext const* context)
{
    // A module without parameters counts as not registered; otherwise the loop would have nothing
    // to check and the test would pass without proving anything.
    if (module->parameters.IsEmpty())
        return false;
    for (MIDIParameter* parameter : module->parameters) {
        if (!roster.HasParameter(parameter) || parameter->Context() != context)
            return false;
    }
    return true;
}

bool Unregistered(MIDIParameterRoster const& roster, PartialProcessor const* module)
{
    // Stricter than the negation of Registered: no parameter may remain in the roster and none may
    // keep a context. One parameter left behind makes the result false.
    for (MIDIParameter* parameter : module->parameters) {
        if (roster.HasParameter(parameter) || parameter->Context() != nullptr)
            return false;
    }
    return true;
}

TEST_F(SoundEditing, ParametersFollowTheModuleInAndOutOfAnAttachedSound)
{
    Attach();
    MIDIParameterRoster& roster = *manager->GetMIDIParameterRoster();
    Build("1:[W>2] 2:[S<1]");
    EXPECT_TRUE(Registered(roster, (*this)["W"], &sound));

    PartialProcessor* gain = Add("G");
    ASSERT_TRUE(sound.InsertProcessorAfter(gain, (*this)["S"], nullptr));
    EXPECT_TRUE(Registered(roster, gain, &sound));

    sound.RemoveProcessor(gain);
    EXPECT_TRUE(Unregistered(roster, gain));

    // The public forms do the same for a module the caller holds.
    sound.RegisterMIDIParameters(gain);
    EXPECT_TRUE(Registered(roster, gain, &sound));
    sound.UnregisterMIDIParameters(gain);
    EXPECT_TRUE(Unregistered(roster, gain));
    gain->Release();

    // Splitting a queue registers the moved modules once more, harmlessly.
    const int count = roster.CountParameters();
    PartialProcessor* second = Add("G2");
    ASSERT_TRUE(sound.InsertProcessorAfter(second, (*this)["W"], nullptr));
    ASSERT_NE(sound.BreakQueue(sound.FindQueueByID(1), (*this)["W"]), nullptr);
    // The count was taken before G2 came in, so only its own parameters may be added. G2 is
    // registered on insertion and again when the split moves it to a new queue; the roster must
    // still hold each parameter once.
    EXPECT_EQ(roster.CountParameters(), count + second->parameters.CountItems());
    EXPECT_TRUE(Registered(roster, second, &sound));
}

TEST_F(SoundEditing, DetachedSoundRegistersNothing)
{
    manager = std::make_unique<SoundManager>(); // exists, but the sound is on no channel
    Build("1:[W]");
    PartialProcessor* gain = Add("G");
    ASSERT_TRUE(sound.InsertProcessorAfter(gain, (*this)["W"], nullptr));
    sound.RegisterMIDIParameters(gain);
    EXPECT_EQ(manager->GetMIDIParameterRoster()->CountParameters(), 0);
    EXPECT_TRUE(Unregistered(*manager->GetMIDIParameterRoster(), gain));
    EXPECT_TRUE(Unregistered(*manager->GetMIDIParameterRoster(), (*this)["W"]));
}

TEST_F(SoundEditing, ResetEmptiesTheGraph)
{
    Attach();
    MIDIParameterRoster& roster = *manager->GetMIDIParameterRoster();
    Build("1:[W>2] 2:[G<1]");
    PartialProcessor* gain = (*this)["G"];
    gain->Acquire(); // someone else still holds it
    // The error fields and the held notes are filled by hand so that Reset has something to clear;
    // in a new sound the checks below would prove little.
    sound.error = PString("Wrong connections");
    sound.error_processor = gain;
    sound.note_stack.AddItem(60);
    sound.note_stack.AddItem(64);

    sound.Reset();

    EXPECT_TRUE(sound.queues.IsEmpty());
    EXPECT_TRUE(sound.error.IsEmpty());
    EXPECT_EQ(sound.error_processor, nullptr);
    EXPECT_EQ(sound.render_result, nullptr);
    EXPECT_EQ(sound.note_stack.CountItems(), 0);
    // The roster must be empty even though the gain module is still alive. Registration therefore
    // ends when a module leaves the sound, not when it is destroyed.
    EXPECT_EQ(roster.CountParameters(), 0);
    // The queue gave up its reference; the module left the roster although
    // it lives on.
    EXPECT_EQ(gain->reference_count.load(), 1);
    EXPECT_EQ(gain->queue, nullptr);
    EXPECT_TRUE(Unregistered(roster, gain));
    gain->Release();
    // Ids keep growing after a reset.
    EXPECT_EQ(sound.next_queue_id, 3);
}

} // namespace
