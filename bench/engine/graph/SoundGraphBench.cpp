// The graph walk of one voice, in slices of 128 samples per second, for a
// forked and joined graph (source -> splitter -> two modifiers -> adder ->
// modifier) against a single queue [source, modifier]. "Render" is the whole
// per-voice rendering, oscillator bank included; "Walk" is the graph walk
// alone (Sound::RenderPartials). Items are slices. The single queue runs as a
// benchmark of its own, and beside the forked graph in alternating batches of
// about 2 ms (bench/support/PairedRatio.h); the forked graph's counter
// "x_baseline" is the median over those pairs of its time per slice as a
// multiple of the single queue's, by the thread's CPU time.
//
// The source is a probe producing 64 harmonic partials, and the modifiers
// scale the next amplitudes, as a gain would.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kGraphSlice = 128;
constexpr int kGraphPartials = 64;
constexpr float kGraphRate = 44100.0f;

class SourceProbe : public PartialProcessor
{
public:
    SourceProbe()
    {
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
    }

    void SetMaximumInstanceCount(int count) override
    {
        PartialProcessor::SetMaximumInstanceCount(count);
        while (static_cast<int>(fVoices.size()) < count) {
            auto voice = std::make_unique<Voice>();
            Partials& set = voice->set;
            set.Reset();
            for (int k = 1; k <= kGraphPartials; k++)
                set.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
            set.RecalculateAmplitudes();
            set.ConvertPhasesFromEditing();
            set.SetBaseFrequency(220.0f, kGraphRate, true);
            fVoices.push_back(std::move(voice));
        }
    }

    void RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList*,
                        PartialList** out) override
    {
        Voice& v = *fVoices[static_cast<size_t>(voice)];
        for (int i = 0; i < kGraphPartials; i++) {
            v.set.SetNextAmplitude(i, 1.0f / static_cast<float>(i + 1));
            v.set.SetNextFrequency(i, static_cast<float>(i + 1));
        }
        v.list.MakeEmpty();
        v.list.AddItem(&v.set);
        *out = &v.list;
    }

private:
    struct Voice {
        Partials set;
        PartialList list;
    };
    std::vector<std::unique_ptr<Voice>> fVoices;
};

class GainProbe : public PartialProcessor
{
public:
    GainProbe() { processor_class = kClassVolume; }

    void RenderPartials(int, std::uint64_t, std::uint64_t, PartialList* in,
                        PartialList** out) override
    {
        if (in != nullptr) {
            for (Partials* set : *in)
                set->MultiplyWithValue(0.9f);
        }
        *out = in;
    }
};

ProcessorQueue* AddQueue(Sound& sound, std::initializer_list<PartialProcessor*> modules)
{
    auto* queue = new ProcessorQueue();
    queue->id = sound.next_queue_id++;
    queue->sound = &sound;
    for (PartialProcessor* module : modules) {
        queue->AddProcessor(module, nullptr);
        module->SetMaximumInstanceCount(sound.MaximumPolyphony());
    }
    sound.queues.AddItem(queue);
    return queue;
}

void Connect(ProcessorQueue* from, ProcessorQueue* to)
{
    from->LastProcessor()->targets.AddItem(to);
    to->FirstProcessor()->sources.AddItem(from);
}

void BuildSingle(Sound& sound)
{
    AddQueue(sound, {new SourceProbe(), new GainProbe()});
}

void BuildForked(Sound& sound)
{
    ProcessorQueue* source = AddQueue(sound, {new SourceProbe()});
    ProcessorQueue* split = AddQueue(sound, {CreateProcessorForClass(kClassSplitter)});
    ProcessorQueue* left = AddQueue(sound, {new GainProbe()});
    ProcessorQueue* right = AddQueue(sound, {new GainProbe()});
    ProcessorQueue* join = AddQueue(sound, {CreateProcessorForClass(kClassAdder), new GainProbe()});
    Connect(source, split);
    Connect(split, left);
    Connect(split, right);
    Connect(left, join);
    Connect(right, join);
}

// A sound with voice 0 playing, warmed up past its first slices so that the
// splitter's copies exist.
struct GraphFixture {
    explicit GraphFixture(void (*build)(Sound&))
    {
        p_build_lookup_tables();
        build(sound);
        Sound::SoundInstance& voice = sound.VoiceAt(0);
        voice.active = true;
        voice.start_pending = true;
        voice.note = 60;
        for (int i = 0; i < 4; i++)
            Slice();
    }

    void Slice()
    {
        sound.RenderFloatAdd(0, start, kGraphSlice, out.data());
        start += kGraphSlice;
    }
    void Walk()
    {
        start += kGraphSlice;
        sound.RenderPartials(0, start, kGraphSlice);
    }

    Sound sound;
    std::vector<float> out = std::vector<float>(kGraphSlice, 0.0f);
    std::uint64_t start = 0;
};

enum class Part { Render, Walk };

void RunGraphPart(GraphFixture& f, Part part)
{
    if (part == Part::Render)
        f.Slice();
    else
        f.Walk();
    benchmark::DoNotOptimize(f.sound.render_result);
    benchmark::ClobberMemory();
}

void BM_Graph(benchmark::State& state, void (*build)(Sound&), Part part)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    GraphFixture f(build);
    // The sound manager holds the mutex around a channel's voices.
    std::lock_guard<std::mutex> lock(f.sound.mutex);
    std::optional<GraphFixture> baseline;
    std::unique_lock<std::mutex> baselineLock;
    PairedRatio paired(state);
    if (build != BuildSingle) {
        baseline.emplace(BuildSingle);
        baselineLock = std::unique_lock<std::mutex>(baseline->sound.mutex);
        paired.AddReference([&] { RunGraphPart(*baseline, part); });
    }
    paired.Run([&] { RunGraphPart(f, part); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_baseline"] = *ratio;
}

int RegisterSoundGraph()
{
    const std::pair<char const*, Part> parts[] = {{"Render", Part::Render}, {"Walk", Part::Walk}};
    for (auto const& [name, part] : parts) {
        benchmark::RegisterBenchmark((std::string("SoundGraph/") + name + "/single_queue").c_str(),
                                     BM_Graph, BuildSingle, part);
        benchmark::RegisterBenchmark((std::string("SoundGraph/") + name + "/split_join").c_str(),
                                     BM_Graph, BuildForked, part);
    }
    return 0;
}

const int sSoundGraphRegistered = RegisterSoundGraph();

} // namespace
