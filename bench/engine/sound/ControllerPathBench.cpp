// A control change dispatched on the audio thread through the sound
// manager's MIDI path (SoundManager::HandleExternalMIDIEvent: the input
// callbacks, the controller state, every sound, the parameter roster's
// report) to a module parameter assigned to it with a four-point transfer
// function, and the value read back as a module reads it (GetValue). The
// baseline is the least a control change must do to reach that value: the
// message written straight into a controller state and the same assignment
// read back through a parameter of no sound. Both run in alternating
// batches of about 2 ms (bench/support/PairedRatio.h); "x_baseline" is the
// median over those pairs of the subject's time per message as a multiple
// of the baseline's, "ns_per_message" the subject's own time. Thread CPU
// time. Every message also wakes the parameter roster's worker (its report
// of the controller change): the subject's figure depends on where that
// thread runs and whether it sleeps (on this machine about 200 ns beside it
// on one core, 550 ns with it on another, 1.1 us when each message wakes it
// from sleep), the baseline's does not (about 50 ns).

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace controller_path_bench
{

using bench_support::PairedRatio;

constexpr std::uint8_t kController = 91;

void ShapeAssignment(MIDIControllerInfo& info, MIDIParameter const& parameter)
{
    info.mode = MIDIControllerInfo::kModeReplace;
    info.minimum = parameter.Minimum();
    info.maximum = parameter.Maximum();
    info.transfer_function.ResetTo(0.0f, 0.0f, 1.0f, CurveExponential);
    info.transfer_function.AddPoint(0.25f, 1.0f, 2.0f, CurveExponential, false);
    info.transfer_function.AddPoint(0.75f, 0.2f, 0.5f, CurveExponential, false);
    info.transfer_function.AddPoint(1.0f, 0.6f, 1.0f, CurveExponential, false);
}

unsigned ControlChange(std::uint32_t count)
{
    return 0xB0u | unsigned(kController) << 8 | (count % 128) << 16;
}

// The parameter of no sound reads its controllers here.
class BareContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return nullptr; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Bench"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    MIDIControllerHandler handler;
};

void BM_ControllerThroughSoundManager(benchmark::State& state)
{
    SoundManager manager;
    manager.SetSamplingRate(48000);
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
    PartialProcessor* source = queue != nullptr ? queue->FirstProcessor() : nullptr;
    MIDIParameter* parameter = source != nullptr ? source->parameters.ItemAt(0) : nullptr;
    if (parameter == nullptr || parameter->Context() == nullptr) {
        state.SkipWithError("the default sound has no module parameter in a sound");
        return;
    }
    parameter->AddMIDIController(kController, -1, [parameter](MIDIControllerInfo& info) {
        ShapeAssignment(info, *parameter);
    });

    BareContext bare;
    MIDIParameter lone(parameter->Name(), parameter->DisplayFormat(), parameter->Unit(),
                       parameter->Minimum(), parameter->Maximum(), parameter->FineStep(),
                       parameter->CoarseStep(), parameter->Value(), nullptr, "");
    lone.SetContext(&bare);
    lone.AddMIDIController(kController, -1, [&lone](MIDIControllerInfo& info) {
        ShapeAssignment(info, lone);
    });

    std::uint32_t baselineCount = 0;
    std::uint32_t subjectCount = 0;
    PairedRatio paired(state);
    paired.AddReference([&] {
        unsigned char controller = 0;
        signed char channel = 0;
        bare.handler.ProcessMessage(ControlChange(baselineCount++), controller, channel);
        benchmark::DoNotOptimize(lone.GetValue(60));
    });
    paired.Run([&] {
        manager.HandleExternalMIDIEvent(ControlChange(subjectCount++));
        benchmark::DoNotOptimize(parameter->GetValue(60));
    });
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_message"] = paired.SubjectSecondsPerCall() * 1e9;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_baseline"] = *ratio;
    lone.SetContext(nullptr);
}

BENCHMARK(BM_ControllerThroughSoundManager);

} // namespace controller_path_bench
