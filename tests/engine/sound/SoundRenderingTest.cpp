// The graph walk of a sound, its per-voice rendering, and the voice pieces
// the walk relies on. Graphs are built by hand from probe modules that log
// every call, so the order of the walk can be read off directly.

#include "engine/graph/Adder.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One RenderPartials call as a probe saw it. The list pointers are kept for identity checks; they
// are not snapshots, so reading through them after a walk shows what the lists hold by then,
// including anything an adder appended later.
struct Call {
    std::string name;
    std::uint64_t time;
    std::uint64_t length;
    PartialList* in;
    PartialList* out;
};
using Log = std::vector<Call>;

using test_support::CaseName;

// What every probe shares: its name, the shared log (null: no logging, for
// the allocation test), and counters.
struct ProbeState {
    std::string name;
    Log* log = nullptr;
    // One counter for the whole module, not one per voice: rendering a second voice would also
    // move it closer to `finishAfter`.
    int renderCalls = 0;
    int soundEndedCalls = 0;
    int finishAfter = 0; // sets `finished` on this render call (0: never)

    // Probes call this last in their RenderPartials, once `*out` is set, because the output
    // pointer is logged by value.
    void Record(PartialProcessor* self, int voice, std::uint64_t time, std::uint64_t length,
                PartialList* in, PartialList* out)
    {
        // Counted before the log is looked at, so a probe with logging switched off still counts
        // its calls and can still finish.
        renderCalls++;
        if (log != nullptr)
            log->push_back({name, time, length, in, out});
        // Equality makes the flag go up on exactly one call. With `finishAfter` 3, calls 1 and 2
        // leave it alone, call 3 sets it on the instance of the voice being rendered, and call 4
        // does not touch it again.
        if (finishAfter > 0 && renderCalls == finishAfter)
            self->InstanceAt(voice)->finished = true;
    }
};

// A source that owns one set and one list per voice; its set holds one
// partial at 0 Hz with phase a quarter cycle, so it renders as a constant
// equal to its amplitude, and its next amplitude is `level` on every call.
class SourceProbe : public PartialProcessor
{
public:
    SourceProbe(std::string name, Log* log, float level, int partials = 1)
        : fLevel(level), fPartials(partials)
    {
        // The walk must take this module for the start of a chain, so the kind is set here.
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
        state.name = std::move(name);
        state.log = log;
    }

    void SetMaximumInstanceCount(int count) override
    {
        // The base class sizes the instances first; the probe's own voices then only grow.
        // Lowering the count keeps the extra voices, so set pointers already handed out stay
        // valid.
        PartialProcessor::SetMaximumInstanceCount(count);
        // At least one voice exists even for a count of 0 or less, which gives RenderPartials a
        // valid index to clamp to.
        while (static_cast<int>(fVoices.size()) < std::max(count, 1)) {
            auto voice = std::make_unique<Voice>();
            voice->set.Reset();
            // Partial i sits at i Hz. With the default of one partial that is 0 Hz, the constant
            // signal the ramp checks depend on; further partials would oscillate.
            for (int i = 0; i < fPartials; i++)
                voice->set.AddPartial(static_cast<float>(i), fLevel, 0.25f);
            voice->set.ConvertPhasesFromEditing();
            voice->set.SetOnePerSumOfAmplitudes(1.0f);
            fVoices.push_back(std::move(voice));
        }
    }

    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override
    {
        // SetMaximumInstanceCount must have run before the first render: without voices `last`
        // would be -1, and std::clamp needs an upper bound that is not below the lower one.
        // Queue() takes care of that.
        const int last = static_cast<int>(fVoices.size()) - 1;
        Voice& v = *fVoices[static_cast<size_t>(std::clamp(voice, 0, last))];
        for (int i = 0; i < fPartials; i++) {
            // Both next values are set again on each call, so the level stays the same from slice
            // to slice and the output holds steady after the first ramp.
            v.set.SetNextAmplitude(i, fLevel);
            v.set.SetNextFrequency(i, static_cast<float>(i));
        }
        // Rebuilt on every call: an adder downstream appends to it.
        v.list.MakeEmpty();
        // The list gets a pointer to the set that the voice owns. The same set object is thus
        // delivered on each call for a voice, and tests can compare it by address.
        v.list.AddItem(&v.set);
        *out = &v.list;
        state.Record(this, voice, time, length, in, *out);
    }

    void SoundEnded(int) override { state.soundEndedCalls++; }
    int CountVoicePartials(int) const override { return fPartials; }
    // States what RenderPartials delivers: one set with `fPartials` partials. The incoming
    // capacity is ignored because a source does not pass its input on. UpdateCapacities weighs the
    // graph with such figures.
    GraphCapacity OutputCapacity(GraphCapacity) const override { return {fPartials, 1}; }

    Partials& SetOf(int voice) { return fVoices[static_cast<size_t>(voice)]->set; }

    ProbeState state;

private:
    struct Voice {
        Partials set;
        PartialList list;
    };
    // Held through pointers so that growing the vector does not move a Voice: `*out` and the list
    // items point straight into it.
    std::vector<std::unique_ptr<Voice>> fVoices;
    float fLevel;
    int fPartials;
};

// A modifier that passes its list on unchanged.
class ModifierProbe : public PartialProcessor
{
public:
    // The kind can be chosen so that the error cases can build a module that claims to be an adder
    // or a splitter without being of that class.
    ModifierProbe(std::string name, Log* log, int kindValue = kKindModifier)
    {
        kind = kindValue;
        processor_class = kClassVolume;
        state.name = std::move(name);
        state.log = log;
    }

    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override
    {
        *out = in;
        state.Record(this, voice, time, length, in, *out);
    }
    void SoundEnded(int) override { state.soundEndedCalls++; }

    ProbeState state;
};

// Runs the real adder and logs the call afterwards, so the waiting for inputs and the joining
// under test are the engine's own.
class AdderProbe : public Adder
{
public:
    AdderProbe(std::string name, Log* log)
    {
        state.name = std::move(name);
        state.log = log;
    }
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override
    {
        // Must come before Record, since it is the base class that sets `*out`.
        Adder::RenderPartials(voice, time, length, in, out);
        state.Record(this, voice, time, length, in, *out);
    }
    void SoundEnded(int) override { state.soundEndedCalls++; }

    ProbeState state;
};

// Takes the place of the built-in envelope. It passes its list through instead of shaping it, so
// levels stay readable, and it can report itself finished after a chosen number of calls.
class EnvelopeProbe : public ADSREnvelopeProcessor
{
public:
    EnvelopeProbe(Log* log, int finishAfter)
    {
        state.name = "envelope";
        state.log = log;
        state.finishAfter = finishAfter;
    }
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override
    {
        *out = in;
        state.Record(this, voice, time, length, in, *out);
    }

    ProbeState state;
};

// The fixture's helpers are public so that the case tables can build
// graphs with them.
class SoundGraph : public testing::Test
{
public:
    // Runs once for each suite, including the parameterized ones derived from this fixture, so the
    // tables are there before the suite's first sound is rendered.
    static void SetUpTestSuite() { p_build_lookup_tables(); }

    // The new module belongs to nobody until Queue() hands it to the sound; a module that is
    // created but not queued would leak. The same goes for the other creating helpers.
    SourceProbe* Source(char const* name, float level = 0.5f)
    {
        return new SourceProbe(name, &log, level);
    }
    ModifierProbe* Modifier(char const* name, int kindValue = PartialProcessor::kKindModifier)
    {
        return new ModifierProbe(name, &log, kindValue);
    }
    AdderProbe* AdderNamed(char const* name) { return new AdderProbe(name, &log); }
    // Real splitters are used, not probes, so they leave no entry in the log and do not show up in
    // the expected orders.
    Splitter* NewSplitter()
    {
        return static_cast<Splitter*>(CreateProcessorForClass(kClassSplitter));
    }

    // A queue of the sound holding the modules, sized to the polyphony; the
    // sound takes the modules' references.
    ProcessorQueue* Queue(std::initializer_list<PartialProcessor*> modules)
    {
        auto* queue = new ProcessorQueue();
        // Takes the next free id from the sound, which starts at 1, so queues built here are
        // numbered in the order of their creation.
        queue->id = sound.next_queue_id++;
        queue->sound = &sound;
        for (PartialProcessor* module : modules) {
            queue->AddProcessor(module, nullptr);
            // Sized by hand because the queue is built without the sound's own edit calls. A
            // source probe needs this before it can render.
            module->SetMaximumInstanceCount(sound.MaximumPolyphony());
        }
        // From here on the queue belongs to the sound: emptying `sound.queues` also destroys the
        // modules. The order of these calls is the order in which the head queues are walked.
        sound.queues.AddItem(queue);
        return queue;
    }

    // A connection is stored at both ends: as a target on the last module of the upstream queue
    // and as a source on the first module of the downstream one. Both queues need at least one
    // module. The cycle test deliberately fills in one side by hand instead.
    static void Connect(ProcessorQueue* from, ProcessorQueue* to)
    {
        from->LastProcessor()->targets.AddItem(to);
        to->FirstProcessor()->sources.AddItem(from);
    }

    EnvelopeProbe* InstallEnvelope(int finishAfter = 0)
    {
        auto* probe = new EnvelopeProbe(&log, finishAfter);
        // The built-in envelope keeps an empty parameter list, as the construction test checks, so
        // the replacement must have one as well.
        probe->parameters.MakeEmpty();
        probe->queue = &sound.builtin_queue;
        probe->SetMaximumInstanceCount(sound.MaximumPolyphony());
        // The sound's reference to the old envelope is given up before the pointer is overwritten;
        // the new probe's first reference passes to the sound in its place.
        sound.builtin_envelope->Release();
        sound.builtin_envelope = probe;
        // A new sound has the built-in envelope switched off, so installing the probe alone would
        // not get it called.
        sound.use_builtin_envelope = true;
        return probe;
    }

    void Attach()
    {
        manager = std::make_unique<SoundManager>();
        // Channel and sound point at each other: the sound finds the manager, the MIDI channel and
        // the controllers by way of its channel.
        channel.sound = &sound;
        channel.sound_manager = manager.get();
        sound.channel = &channel;
    }

    // Voice 0 starts as a note-on would start it.
    // The graph built behind the sound's back is weighed as an edit through
    // its calls would have it (a splitter's copies are made there).
    void StartVoice(std::uint64_t noteOnTime)
    {
        EXPECT_EQ(sound.UpdateCapacities(), 0);
        Sound::SoundInstance& voice = sound.VoiceAt(0);
        voice.active = true;
        voice.start_pending = true;
        voice.ended = false;
        voice.note = 60;
        voice.note_on_time = noteOnTime;
        // Read from the finished graph, so stopper flags, mutes and the envelope must be in place
        // before StartVoice is called. A test that wants another number overwrites it afterwards.
        voice.stoppers_left = sound.CountSoundStoppersInTheGraph();
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (Call const& call : log)
            names.push_back(call.name);
        return names;
    }

    // The amplitudes of the sets in the result: which sources reached it.
    std::vector<float> ResultLevels() const
    {
        std::vector<float> levels;
        // A null result and an empty list both give an empty vector; a case that cares about the
        // difference checks `render_result` itself.
        if (sound.render_result != nullptr) {
            for (Partials* set : *sound.render_result)
                levels.push_back(set != nullptr ? set->GetNextAmplitude(0) : -1.0f);
        }
        return levels;
    }

    // Returns the first match of the current log. The pointer is good until the log is cleared or
    // grows, so a test looks calls up again after another walk.
    Call const* Find(std::string const& name) const
    {
        for (Call const& call : log)
            if (call.name == name)
                return &call;
        return nullptr;
    }

    // Declared before the sound so that they outlive it.
    std::unique_ptr<SoundManager> manager;
    SoundChannel channel;
    Log log;
    Sound sound;
};

// --- Walk order -------------------------------------------------------------------

struct OrderCase {
    char const* name;
    std::function<void(SoundGraph&)> build;
    // Names of logged calls only: splitters are not probes, and muted modules are not called.
    std::vector<std::string> order;
    // Level of partial 0 for each set in the final list, in list order. Giving sources different
    // levels shows which one arrived and in which position.
    std::vector<float> resultLevels;
    std::function<void(SoundGraph&)> check; // optional
};

class SoundWalkOrder : public SoundGraph, public testing::WithParamInterface<OrderCase>
{
};

TEST_P(SoundWalkOrder, VisitsModulesInOrderAndKeepsTheLastResult)
{
    GetParam().build(*this);
    EXPECT_EQ(sound.UpdateCapacities(), 0); // as edits through the sound's calls do
    // The second walk must repeat the first: no state of the first (adder
    // inputs, splitter copies, grown lists) may leak into it.
    for (int walk = 0; walk < 2; walk++) {
        log.clear();
        // The times are 128 and 256, each marking the end of a slice of 128 samples.
        sound.RenderPartials(0, 128u * (walk + 1), 128);
        EXPECT_EQ(Names(), GetParam().order) << "walk " << walk;
        EXPECT_EQ(ResultLevels(), GetParam().resultLevels) << "walk " << walk;
        EXPECT_TRUE(sound.GetError().IsEmpty());
        EXPECT_EQ(sound.stalled_walks, 0u);
        if (GetParam().check)
            GetParam().check(*this);
    }
}

const OrderCase kOrderCases[] = {
    {"SplitterAndAdderJoinBranches",
     [](SoundGraph& g) {
         // A diamond: one source, a splitter, two branches and an adder that joins them. The adder
         // must wait until both branches have delivered, and the result holds two sets of level
         // 0.5: the source's own and the splitter's copy.
         ProcessorQueue* q1 = g.Queue({g.Source("source")});
         ProcessorQueue* q2 = g.Queue({g.NewSplitter()});
         ProcessorQueue* q3 = g.Queue({g.Modifier("filter")});
         ProcessorQueue* q4 = g.Queue({g.Modifier("tremolo")});
         ProcessorQueue* q5 = g.Queue({g.AdderNamed("adder"), g.Modifier("gain")});
         g.Connect(q1, q2);
         g.Connect(q2, q3);
         g.Connect(q2, q4);
         g.Connect(q3, q5);
         g.Connect(q4, q5);
         g.InstallEnvelope();
     },
     {"source", "filter", "tremolo", "adder", "gain", "envelope"},
     {0.5f, 0.5f},
     [](SoundGraph& g) {
         Call const* source = g.Find("source");
         Call const* filter = g.Find("filter");
         Call const* tremolo = g.Find("tremolo");
         ASSERT_TRUE(source && filter && tremolo);
         // Branch 1 gets the incoming list itself, branch 2 a copy of its
         // sets: other objects, the same content.
         EXPECT_EQ(filter->in, source->out);
         // Must hold before the count and the first item are read through the pointer.
         ASSERT_NE(tremolo->in, nullptr);
         EXPECT_NE(tremolo->in, source->out);
         ASSERT_EQ(tremolo->in->CountItems(), 1);
         Partials* original = source->out->FirstItem();
         Partials* copy = tremolo->in->FirstItem();
         EXPECT_NE(copy, original);
         EXPECT_EQ(copy->GetPartialCount(), original->GetPartialCount());
         EXPECT_EQ(copy->GetFrequency(0), original->GetFrequency(0));
         EXPECT_EQ(copy->GetNextAmplitude(0), original->GetNextAmplitude(0));
         // The adder appends the copy's set to the first list.
         EXPECT_EQ(g.sound.render_result, source->out);
         // Gain and envelope pass the list through, so the adder's appended set is still visible
         // in the final result at index 1.
         EXPECT_EQ(g.sound.render_result->ItemAt(1), copy);
     }},
    {"AdderWaitsForAnInputOfALaterPass",
     [](SoundGraph& g) {
         // The adder's first input comes straight from `a`, while the second has to get past two
         // splitters, each with a single target. Since `a` is done long before `m`, an adder that
         // ran on its first input would be logged before `m` and the result would lack the 0.25.
         ProcessorQueue* a = g.Queue({g.Source("a", 0.5f)});
         ProcessorQueue* b = g.Queue({g.Source("b", 0.25f), g.NewSplitter()});
         ProcessorQueue* s2 = g.Queue({g.NewSplitter()});
         ProcessorQueue* m = g.Queue({g.Modifier("m")});
         ProcessorQueue* add = g.Queue({g.AdderNamed("adder"), g.Modifier("gain")});
         g.Connect(a, add);
         g.Connect(b, s2);
         g.Connect(s2, m);
         g.Connect(m, add);
     },
     {"a", "b", "m", "adder", "gain"},
     {0.5f, 0.25f},
     nullptr},
    {"AdderAtQueueEndGivesEveryTargetTheSameList",
     [](SoundGraph& g) {
         // Two targets without a splitter are allowed here because the queue ends in an adder.
         // Unlike a splitter, it makes no copies: both targets see the very same list.
         ProcessorQueue* a = g.Queue({g.Source("a")});
         ProcessorQueue* add = g.Queue({g.AdderNamed("adder")});
         ProcessorQueue* m1 = g.Queue({g.Modifier("m1")});
         ProcessorQueue* m2 = g.Queue({g.Modifier("m2")});
         g.Connect(a, add);
         g.Connect(add, m1);
         g.Connect(add, m2);
     },
     {"a", "adder", "m1", "m2"},
     {0.5f},
     [](SoundGraph& g) {
         ASSERT_TRUE(g.Find("m1") && g.Find("m2") && g.Find("adder"));
         EXPECT_EQ(g.Find("m1")->in, g.Find("adder")->out);
         EXPECT_EQ(g.Find("m2")->in, g.Find("adder")->out);
     }},
    {"UnjoinedChainsLeaveOnlyTheLastOne",
     [](SoundGraph& g) {
         // Nothing joins these two chains. Each leaves its own result, the second replaces the
         // first, and so just the level 0.25 remains.
         g.Queue({g.Source("a", 0.5f), g.Modifier("m1")});
         g.Queue({g.Source("b", 0.25f), g.Modifier("m2")});
     },
     {"a", "m1", "b", "m2"},
     {0.25f},
     nullptr},
    {"BuiltinEnvelopeRunsLast",
     [](SoundGraph& g) {
         g.Queue({g.Source("a"), g.Modifier("gain")});
         g.InstallEnvelope();
     },
     {"a", "gain", "envelope"},
     {0.5f},
     nullptr},
    {"MutedModuleIsSkippedAndStaysUnmarked",
     [](SoundGraph& g) {
         ModifierProbe* muted = g.Modifier("muted");
         // Set before the walk; the module keeps its place in the queue, and the list from `a`
         // goes directly to `gain`.
         muted->muted = 1;
         g.Queue({g.Source("a"), muted, g.Modifier("gain")});
     },
     {"a", "gain"},
     {0.5f},
     [](SoundGraph& g) {
         ProcessorQueue* queue = g.sound.queues.ItemAt(0);
         ASSERT_NE(queue, nullptr);
         PartialProcessor* muted = queue->processors.ItemAt(1);
         ASSERT_NE(muted, nullptr);
         // A skipped module must not look as if it had been rendered for this voice, even though
         // its neighbours were.
         EXPECT_FALSE(muted->InstanceAt(0)->rendered);
     }},
    {"NoSourceRendersNothingNotEvenTheEnvelope",
     [](SoundGraph& g) { g.InstallEnvelope(); },
     {},
     {},
     [](SoundGraph& g) { EXPECT_EQ(g.sound.render_result, nullptr); }},
};

INSTANTIATE_TEST_SUITE_P(Graphs, SoundWalkOrder, testing::ValuesIn(kOrderCases),
                         CaseName<OrderCase>);

// --- Errors -------------------------------------------------------------------------

struct ErrorCase {
    char const* name;
    // Builds the broken part and returns the module the error must name.
    std::function<PartialProcessor*(SoundGraph&)> build;
    char const* error;
    // In the table below the two connection errors reach the manager and end the walk, while the
    // two fatal errors stay in the sound and let the walk go on to the next head queue.
    bool reachesManager;
    bool walkGoesOn; // a later head queue still renders
};

class SoundWalkErrors : public SoundGraph, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(SoundWalkErrors, ReportsTheBrokenModule)
{
    // Without a manager behind the channel there would be no `last_error` to compare.
    Attach();
    PartialProcessor* culprit = GetParam().build(*this);
    // Added after the broken part so that it comes later in the walk. Whether `later` shows up in
    // the log tells if the walk went on.
    Queue({Source("b"), Modifier("later")});
    sound.RenderPartials(0, 128, 128);

    EXPECT_STREQ(sound.GetError().String(), GetParam().error);
    EXPECT_EQ(sound.error_processor, culprit);
    EXPECT_STREQ(manager->last_error.String(), GetParam().reachesManager ? GetParam().error : "");
    EXPECT_EQ(Find("later") != nullptr, GetParam().walkGoesOn);
    // Every walk starts with an empty error: the text is not repeated.
    sound.RenderPartials(0, 256, 128);
    EXPECT_STREQ(sound.GetError().String(), GetParam().error);
}

const ErrorCase kErrorCases[] = {
    {"HeadQueueWithoutSource",
     [](SoundGraph& g) {
         PartialProcessor* filter = CreateProcessorForClass(kClassFilter);
         g.Queue({filter});
         return filter;
     },
     "Wrong connections, source not found for 'Filter'", true, false},
    {"SecondFilterCarriesItsIndex",
     [](SoundGraph& g) {
         // A sound head queue with the first filter. It is there so that the broken module is the
         // second of its class and its name in the message carries the index.
         g.Queue({g.Source("a"), CreateProcessorForClass(kClassFilter)});
         PartialProcessor* second = CreateProcessorForClass(kClassFilter);
         g.Queue({second});
         return second;
     },
     "Wrong connections, source not found for 'Filter #2'", true, false},
    {"AdderKindThatIsNoAdder",
     [](SoundGraph& g) {
         // Claims the adder kind while being a plain modifier, so the walk cannot treat it as the
         // class its kind promises.
         PartialProcessor* fake = g.Modifier("fake", PartialProcessor::kKindAdder);
         g.Queue({g.Source("a"), fake});
         return fake;
     },
     "Fatal error #1", false, true},
    {"SplitterKindThatIsNoSplitter",
     [](SoundGraph& g) {
         PartialProcessor* fake = g.Modifier("fake", PartialProcessor::kKindSplitter);
         g.Queue({g.Source("a"), fake});
         return fake;
     },
     "Fatal error #2", false, true},
};

INSTANTIATE_TEST_SUITE_P(Graphs, SoundWalkErrors, testing::ValuesIn(kErrorCases),
                         CaseName<ErrorCase>);

TEST_F(SoundGraph, BrokenGraphSilencesTheVoiceUntilItsStoppersRunOut)
{
    // A filter with no source in front of it makes each walk fail, so no module ever reports that
    // it has finished.
    Queue({CreateProcessorForClass(kClassFilter)});
    StartVoice(0);
    // Overwrites the number StartVoice found in the graph. Each failed slice uses up one stopper:
    // 2 becomes 1 after the first slice and the voice is still active; the second slice ends it.
    sound.VoiceAt(0).stoppers_left = 2;
    std::vector<float> out(64, 0.0f);

    sound.RenderFloatAdd(0, 64, out.data());
    EXPECT_TRUE(sound.VoiceAt(0).active);
    EXPECT_EQ(sound.VoiceAt(0).stoppers_left, 1);
    sound.RenderFloatAdd(64, 64, out.data());
    EXPECT_FALSE(sound.VoiceAt(0).active);
    EXPECT_TRUE(sound.VoiceAt(0).ended);
    // RenderFloatAdd adds to the buffer, so zeros left in place mean that the failed walks
    // contributed nothing.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

// --- Per-voice rendering ----------------------------------------------------------

struct NoteOnCase {
    char const* name;
    int noteOnOffset;                                                 // from the slice start
    // The time given to a module is the end of the stretch it renders, not its start. A length of
    // 0 is the silent start, which sets the state that the first ramp begins from.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sourceCalls; // time, length
    int rampSamples; // samples that fade in from silence
};

class SoundNoteOn : public SoundGraph, public testing::WithParamInterface<NoteOnCase>
{
};

TEST_P(SoundNoteOn, SplitsTheSliceAtANoteOnInsideIt)
{
    constexpr std::uint64_t kStart = 1000;
    constexpr int kCount = 100;
    constexpr float kLevel = 0.5f;
    Queue({Source("a", kLevel)});
    StartVoice(kStart + static_cast<std::uint64_t>(GetParam().noteOnOffset));
    // A leftover count on a voice that is not playing. If it were included, the sum below would be
    // 8 instead of 1.
    sound.VoiceAt(1).rendered_partial_count = 7; // inactive: not counted

    std::vector<float> out(kCount, 0.0f);
    sound.RenderFloatAdd(kStart, kCount, out.data());

    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    for (Call const& call : log)
        calls.emplace_back(call.time, call.length);
    EXPECT_EQ(calls, GetParam().sourceCalls);
    EXPECT_FALSE(sound.VoiceAt(0).start_pending);
    EXPECT_EQ(sound.CountActiveRenderedPartials(), 1);

    // The first part ramps linearly from silence to the level, the rest
    // holds it.
    const int ramp = GetParam().rampSamples;
    for (int i = 0; i < kCount; i++) {
        if (i < ramp) {
            // The band is one ramp step wide, so it does not matter whether the ramp takes its
            // step before or after writing a sample. For a ramp of 30, sample 15 must lie between
            // 0.25 and about 0.267.
            EXPECT_GE(out[i], kLevel * i / ramp - 1e-4f) << i;
            EXPECT_LE(out[i], kLevel * (i + 1) / ramp + 1e-4f) << i;
        } else {
            EXPECT_NEAR(out[i], kLevel, 1e-4f) << i;
        }
    }
}

// An offset of 30 cuts the slice into 30 and 70 samples, and the fade takes up the first part.
// Offsets 0 and 100 leave nothing to cut off, since 1100 is already past the last sample, so both
// render the full 100 samples in one piece after the silent start.
const NoteOnCase kNoteOnCases[] = {
    {"InsideTheSlice", 30, {{1000, 0}, {1030, 30}, {1100, 70}}, 30},
    {"AtTheSliceStart", 0, {{1000, 0}, {1100, 100}}, 100},
    {"AtTheSliceEnd", 100, {{1000, 0}, {1100, 100}}, 100},
};

INSTANTIATE_TEST_SUITE_P(Slices, SoundNoteOn, testing::ValuesIn(kNoteOnCases),
                         CaseName<NoteOnCase>);

struct StopperCase {
    char const* name;
    bool secondMuted;
    int envelopeFinishAfter; // 0: no built-in envelope
    int endingSlice;         // 1-based slice after which the voice has ended
};

class SoundStoppers : public SoundGraph, public testing::WithParamInterface<StopperCase>
{
};

TEST_P(SoundStoppers, VoiceEndsWhenEveryStopperHasFinished)
{
    SourceProbe* source = Source("a");
    // Every probe of the graph is collected here, stoppers or not, because all of them must be
    // told of the end.
    std::vector<ProbeState*> states{&source->state};
    if (GetParam().envelopeFinishAfter > 0) {
        ModifierProbe* gain = Modifier("gain");
        states.push_back(&gain->state);
        Queue({source, gain});
        // Here the envelope is what ends the voice; source and gain carry no stopper flag of their
        // own from this test.
        InstallEnvelope(GetParam().envelopeFinishAfter);
    } else {
        ModifierProbe* first = Modifier("first", PartialProcessor::kKindModifier);
        ModifierProbe* second = Modifier("second", PartialProcessor::kKindModifier);
        for (ModifierProbe* stopper : {first, second})
            stopper->flags |= PartialProcessor::kFlagSoundStopper;
        // Call 1 is the silent start of slice 1, so call n + 1 ends slice n.
        first->state.finishAfter = 3;
        second->state.finishAfter = 4;
        // Must be set before StartVoice counts the stoppers: with the second one muted, the first
        // alone decides.
        second->muted = GetParam().secondMuted ? 1 : 0;
        states.push_back(&first->state);
        states.push_back(&second->state);
        Queue({source, first, second});
    }
    StartVoice(0);

    std::vector<float> out(32, 0.0f);
    for (int slice = 1; slice <= 4; slice++) {
        // The buffer is not cleared between slices and adds up; this test looks at the voice's
        // state, not at the samples. The slices start at 32, after the note-on at 0.
        sound.RenderFloatAdd(32u * slice, 32, out.data());
        const bool ended = slice >= GetParam().endingSlice;
        EXPECT_EQ(sound.VoiceAt(0).ended, ended) << "slice " << slice;
        EXPECT_EQ(sound.VoiceAt(0).active, !ended) << "slice " << slice;
    }
    // Every module hears of the end once; rendering stops with it.
    for (ProbeState* state : states)
        EXPECT_EQ(state->soundEndedCalls, 1) << state->name;
    // The loop always runs four slices, so this also shows that an ended voice is no longer
    // rendered: ending after slice 2 gives 3 calls, not 5.
    EXPECT_EQ(source->state.renderCalls, GetParam().endingSlice + 1); // + the silent start
}

// Two stoppers finish on calls 3 and 4, that is in slices 2 and 3, and the later one counts. With
// the second muted, slice 2 is the end. The envelope finishes on its call 2, which is slice 1.
const StopperCase kStopperCases[] = {
    {"LastOfTwoStoppersEndsTheVoice", false, 0, 3},
    {"MutedStopperDoesNotCount", true, 0, 2},
    {"BuiltinEnvelopeEndsTheVoice", false, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Voices, SoundStoppers, testing::ValuesIn(kStopperCases),
                         CaseName<StopperCase>);

// --- Damaged graphs terminate ---------------------------------------------------------

TEST_F(SoundGraph, SingleTargetCycleTerminates)
{
    // Targets only, as a damaged record could leave them: the source's
    // queue and the gain's queue feed each other.
    ModifierProbe* gain = Modifier("gain");
    ProcessorQueue* q1 = Queue({Source("a")});
    ProcessorQueue* q2 = Queue({gain});
    // Closes the loop. The source lists stay empty, so the walk cannot learn of the cycle from
    // them and has to limit itself.
    q1->LastProcessor()->targets.AddItem(q2);
    q2->LastProcessor()->targets.AddItem(q1);

    sound.RenderPartials(0, 128, 128);
    EXPECT_GE(gain->state.renderCalls, 1);
    // The limit is the number of queues, here 2: one walk may go round the loop, but not more
    // often than that.
    EXPECT_LE(gain->state.renderCalls, sound.queues.CountItems());
}

TEST_F(SoundGraph, StalledAdderEndsTheWalkAndIsCounted)
{
    // The second input of the adder sits behind a module with two targets
    // that is no splitter: the queue walk stops there and never delivers.
    AdderProbe* adder = AdderNamed("adder");
    ProcessorQueue* a = Queue({Source("a")});
    // `fork` has two targets but is neither splitter nor adder, so the list from `b` is handed to
    // neither of them.
    ProcessorQueue* b = Queue({Source("b"), Modifier("fork")});
    ProcessorQueue* side = Queue({Modifier("side")});
    ProcessorQueue* add = Queue({adder});
    Connect(a, add);
    Connect(b, side);
    Connect(b, add);

    sound.RenderPartials(0, 128, 128);
    sound.RenderPartials(0, 256, 128);
    // Counted once per walk that ends with a waiting adder, hence 2 after two walks. The count
    // builds up and is not reset by the next walk.
    EXPECT_EQ(sound.stalled_walks, 2u);
    EXPECT_EQ(adder->state.renderCalls, 0);
}

// --- Steady state -------------------------------------------------------------------------

TEST_F(SoundGraph, SteadyStateAllocatesNothing)
{
    // The joined example graph with a splitter and an adder, probes silent.
    auto quiet = [](auto* probe) {
        // Logging would grow the vector of calls and so allocate by itself, which would hide what
        // the engine does.
        probe->state.log = nullptr;
        return probe;
    };
    ProcessorQueue* q1 = Queue({quiet(Source("a"))});
    ProcessorQueue* q2 = Queue({NewSplitter()});
    ProcessorQueue* q3 = Queue({quiet(Modifier("filter"))});
    ProcessorQueue* q4 = Queue({quiet(Modifier("tremolo"))});
    ProcessorQueue* q5 = Queue({quiet(AdderNamed("adder")), quiet(Modifier("gain"))});
    Connect(q1, q2);
    Connect(q2, q3);
    Connect(q2, q4);
    Connect(q3, q5);
    Connect(q4, q5);
    StartVoice(0);

    std::vector<float> out(128, 0.0f);
    std::uint64_t start = 0;
    // Warm-up: the silent start and the first growth of lists happen in these 512 samples, before
    // the counting begins.
    for (int i = 0; i < 4; i++, start += 128)
        sound.RenderFloatAdd(start, 128, out.data());
    // Counts from its construction on, so it must come after the warm-up and after `out` has been
    // allocated.
    test_support::AllocationScope scope;
    for (int i = 0; i < 200; i++, start += 128)
        sound.RenderFloatAdd(start, 128, out.data());
    EXPECT_EQ(scope.Count(), 0u);
    // No probe here sets `finished`, so the voice must last through all slices. If it had ended
    // early, the zero allocations would prove little.
    EXPECT_TRUE(sound.VoiceAt(0).active);
    // One partial from the source and one from the splitter's copy.
    EXPECT_EQ(sound.VoiceAt(0).rendered_partial_count, 2);
}

// --- Voices and the sound's own state --------------------------------------------------------

TEST_F(SoundGraph, ConstructionSizesVoicesAndSetsUpTheBuiltinEnvelope)
{
    EXPECT_EQ(sound.voices.CountItems(), Sound::kDefaultPolyphony);
    EXPECT_EQ(sound.voice_count, Sound::kDefaultPolyphony);
    ADSREnvelopeProcessor* envelope = sound.builtin_envelope;
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->queue, &sound.builtin_queue);
    EXPECT_EQ(sound.builtin_queue.sound, &sound);
    // The envelope knows its queue, but the queue does not list it. The pointer leads from the
    // envelope to the sound and puts no module into the walk.
    EXPECT_EQ(sound.builtin_queue.CountProcessors(), 0);
    // The parameters exist as members and have the defaults checked below, yet none of them is in
    // the list.
    EXPECT_EQ(envelope->parameters.CountItems(), 0);
    EXPECT_EQ(envelope->instances.CountItems(), Sound::kDefaultPolyphony);
    EXPECT_EQ(envelope->always_start_attack_from_zero.Value(), 0);
    const std::pair<MIDIParameter const*, float> defaults[] = {
        {&envelope->attack_time, 10.0f},  {&envelope->attack_level, 1.0f},
        {&envelope->attack_shape, 25.0f}, {&envelope->decay_time, 0.0f},
        {&envelope->decay_shape, 80.0f},  {&envelope->sustain_level, 1.0f},
        {&envelope->release_time, 10.0f}, {&envelope->release_shape, 80.0f},
    };
    for (auto const& [parameter, value] : defaults)
        EXPECT_EQ(parameter->Value(), value) << parameter->Name().String();
    EXPECT_FALSE(sound.use_builtin_envelope);
    EXPECT_EQ(sound.render_result, nullptr);
    EXPECT_EQ(sound.next_queue_id, 1);
}

TEST_F(SoundGraph, EndSoundCountsDownUnlessForced)
{
    SourceProbe* source = Source("a");
    Queue({source});
    struct {
        int stoppers;
        bool force;
        bool ends;
        // An ordinary end takes one off first and then ends the voice at 0 or below: 2 becomes 1
        // and plays on, 1 becomes 0 and ends, 0 becomes -1 and ends. A forced end leaves the count
        // at 5.
        int left;
    } const cases[] = {
        {2, false, false, 1}, {1, false, true, 0}, {0, false, true, -1}, {5, true, true, 5}};
    for (auto const& c : cases) {
        // Brings the voice back to life for each case, since the one before may have ended it.
        StartVoice(0);
        sound.VoiceAt(0).stoppers_left = c.stoppers;
        EXPECT_EQ(sound.EndSound(0, c.force, nullptr), c.ends) << c.stoppers << c.force;
        EXPECT_EQ(sound.VoiceAt(0).ended, c.ends);
        EXPECT_EQ(sound.VoiceAt(0).active, !c.ends);
        EXPECT_EQ(sound.VoiceAt(0).stoppers_left, c.left);
    }
    // Indices are clamped: beyond the end is the last voice.
    sound.VoiceAt(Sound::kDefaultPolyphony - 1).active = true;
    EXPECT_TRUE(sound.EndSound(1000, true, nullptr));
    EXPECT_FALSE(sound.VoiceAt(Sound::kDefaultPolyphony - 1).active);
    // Three of the four cases end the voice, and the clamped call on the last voice makes four.
    // The case that only counts down must not notify the modules.
    EXPECT_EQ(source->state.soundEndedCalls, 4);
}

TEST_F(SoundGraph, SetMaximumPolyphonyResizesVoicesModulesAndEnvelope)
{
    SourceProbe* source = Source("a");
    Queue({source});
    // Pairs of asked and held. Values below 1 become 1 and values above the maximum become the
    // maximum. The cases run on the same sound, so it both shrinks and grows.
    const std::pair<int, int> cases[] = {{8, 8}, {0, 1}, {-3, 1}, {500, Sound::kMaxPolyphony}};
    for (auto const& [asked, held] : cases) {
        sound.SetMaximumPolyphony(asked);
        EXPECT_EQ(sound.MaximumPolyphony(), held) << asked;
        EXPECT_EQ(sound.voices.CountItems(), held) << asked;
        EXPECT_EQ(sound.voice_count, held) << asked;
        EXPECT_EQ(source->instance_count, held) << asked;
        EXPECT_EQ(sound.builtin_envelope->instance_count, held) << asked;
    }
}

TEST_F(SoundGraph, CountActiveOriginalPartialsSumsSourcesOverVoicesWithNotes)
{
    auto* three = new SourceProbe("three", &log, 0.5f, 3);
    auto* notASource = Modifier("filter");
    Queue({three, notASource});
    // Voices 0 and 2 have notes and the others do not, so the source counts twice: 2 times 3
    // partials is 6. The filter also has a note in voice 0 but must add nothing, not being a
    // source.
    three->instances[0].note = 60;
    three->instances[2].note = 64;
    notASource->instances[0].note = 60;
    EXPECT_EQ(sound.CountActiveOriginalPartials(), 6);
}

TEST_F(SoundGraph, GeneratePortamentoTableFollowsTheShape)
{
    struct {
        int shape;
        bool linear;
        int size;
    } const cases[] = {{0, true, 0}, {1, false, 4096}, {3, false, 4096}, {7, true, 0}};
    // Shape 7 is not one of the known shapes and must fall back to the straight line.
    for (auto const& c : cases) {
        // A fresh table for each case, so that the outcome comes from this call and not from the
        // case before.
        sound.portamento_table = FunctionTable();
        sound.portamento_shape = c.shape;
        sound.GeneratePortamentoTable();
        EXPECT_EQ(sound.portamento_table.linear, c.linear) << c.shape;
        if (!c.linear) {
            // Checked for curves alone; for a linear table the size in the case is a filler and
            // says nothing.
            EXPECT_EQ(sound.portamento_table.size, c.size) << c.shape;
        }
    }
    // Shape 2 leaves whatever table there is.
    sound.portamento_shape = 1;
    // Puts a curve in place first, so that the checks after shape 2 can tell an untouched table
    // from a new linear one.
    sound.GeneratePortamentoTable();
    sound.portamento_shape = 2;
    sound.GeneratePortamentoTable();
    EXPECT_FALSE(sound.portamento_table.linear);
    EXPECT_EQ(sound.portamento_table.size, 4096);
    // The curvature comes from the shape factor: 50 % is a straight line.
    sound.portamento_shape = 1;
    sound.portamento_shape_factor = 50.0f;
    sound.GeneratePortamentoTable();
    EXPECT_NEAR(sound.portamento_table.GetValue(0.25f), 0.25f, 1e-3f);
}

TEST_F(SoundGraph, ParameterContextReachesTheManagerThroughTheChannel)
{
    // Before Attach() the sound has no channel, and these calls must answer with null and 0
    // instead of following the missing pointer.
    EXPECT_EQ(sound.ControllerHandler(), nullptr);
    EXPECT_EQ(sound.MIDIChannel(), 0);
    Attach();
    channel.midi_channel = 5;
    EXPECT_EQ(sound.GetSoundManager(), manager.get());
    EXPECT_EQ(sound.ControllerHandler(), manager->GetMIDIControllerHandler());
    EXPECT_EQ(sound.VirtualControllers(), manager->GetVirtualControllerRoster());
    EXPECT_EQ(sound.MIDIChannel(), 5);

    PartialProcessor* gain = CreateProcessorForClass(kClassVolume);
    Queue({gain});
    // Guards the use of the first parameter below.
    ASSERT_GT(gain->parameters.CountItems(), 0);
    MIDIParameter* parameter = gain->parameters.FirstItem();
    EXPECT_STREQ(sound.Location(*parameter).String(), "Gain");

    // A parameter destroyed with its module leaves the roster.
    MIDIParameterRoster* roster = manager->GetMIDIParameterRoster();
    for (MIDIParameter* p : gain->parameters) {
        // The context has to be set before the parameter is added: it is the way from the
        // parameter to the sound, and from there to the manager that holds the roster.
        p->SetContext(&sound);
        roster->AddParameter(p);
    }
    EXPECT_TRUE(roster->HasParameter(parameter));
    // Destroys the queue and with it the module, so `gain` and `parameter` must not be used after
    // this line. The manager and its roster live on, and must be left without entries for the
    // parameters that are gone.
    sound.queues.MakeEmpty();
    EXPECT_EQ(roster->CountParameters(), 0);
}

} // namespace
