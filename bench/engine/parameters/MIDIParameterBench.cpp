// MIDIParameter::GetValue, the call every modulated parameter of every voice
// makes in every render slice, for a note with 0, 1 and 4 controller
// assignments. The 4 are the usual mix: a control change, pitch bend, the
// note's velocity and an LFO automation. The case without assignments (the
// set value clamped into the range) is the baseline. It runs as a benchmark
// of its own, and beside each of the others in alternating batches of about
// 2 ms (bench/support/PairedRatio.h); their counter "x_baseline" is the
// median over those pairs of their time per call as a multiple of the
// baseline's. "ns_per_call" is the subject's own time per call. All times
// are the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace
{

using bench_support::PairedRatio;

class BenchClock : public EngineClock
{
public:
    std::int64_t GetCurrentTimeInMicrosecs() const override { return now; }
    std::int64_t now = 0;
};

class BenchContext : public MIDIParameterContext
{
public:
    BenchContext()
    {
        Send(0x93, 60, 100); // note 60 on channel 4
        Send(0xB3, 7, 90);
        Send(0xB3, 39, 12);
        Send(0xE3, 0x10, 0x50);
        clock.now = 1000000;
        roster.KeyPressed(60);
        clock.now = 1234567;
    }
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return &roster; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Bench"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        unsigned char controller = 0;
        signed char channel = 0;
        handler.ProcessMessage(status | data1 << 8 | data2 << 16, controller, channel);
    }

    BenchClock clock;
    MIDIControllerHandler handler;
    mutable VirtualControllerRoster roster{&clock};
};

// A cutoff parameter with its own context and a number of assignments.
struct Parameter {
    explicit Parameter(int assignments)
        : cutoff("Cutoff", "%.0f", "Hz", 20.0f, 20000.0f, 1.0f, 100.0f, 1000.0f, nullptr, "")
    {
        cutoff.SetContext(&context);
        const std::uint8_t sources[] = {7, 128, 129};
        for (int i = 0; i < assignments && i < 3; i++)
            cutoff.AddMIDIController(sources[i], -1);
        if (assignments >= 4) {
            // Ten macros and a few other automations in front of it in the list.
            for (int i = 0; i < 3; i++)
                context.roster.CreateVirtualController(kVirtualControllerPassingTime, nullptr);
            cutoff.AddMIDIController(
                254, context.roster.CreateVirtualController(kVirtualControllerLFO, nullptr));
        }
    }
    ~Parameter() { cutoff.SetContext(nullptr); }
    Parameter(Parameter const&) = delete;
    Parameter& operator=(Parameter const&) = delete;

    BenchContext context;
    MIDIParameter cutoff;
};

void BM_GetValue(benchmark::State& state)
{
    const int assignments = static_cast<int>(state.range(0));
    Parameter subject(assignments);
    std::optional<Parameter> baseline;
    PairedRatio paired(state);
    if (assignments > 0) {
        baseline.emplace(0);
        paired.AddReference([&] { benchmark::DoNotOptimize(baseline->cutoff.GetValue(60)); });
    }
    paired.Run([&] { benchmark::DoNotOptimize(subject.cutoff.GetValue(60)); });
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_call"] = paired.SubjectSecondsPerCall() * 1e9;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_baseline"] = *ratio;
}

BENCHMARK(BM_GetValue)->Arg(0)->Arg(1)->Arg(4);

} // namespace
