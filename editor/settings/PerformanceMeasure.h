#pragma once

#include "framework/UtilityKit/PString.h"
#include "platform/PlatformThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class SoundManager;

// PerformanceMeasure: the About page's processor measurement. A second
// sound manager renders 1000 partials for 10 seconds of sound on a thread of
// its own (real-time round-robin when the system grants it, the default
// policy silently when not) while the live manager's rendering switch is
// off; the result is the number of partials one core renders in real time.
//
// Owned by the editor, not by the page: the thread uses the live manager,
// so it must never outlive the editor. Cancel (and the destructor) stop the
// run within one block of the benchmark and join the thread; the switch is
// turned on again however the run ends. A cancelled run reports nothing,
// and a cancelled object starts no more runs. A run that failed (no figure)
// may be followed by another.
//
// Threads: Start on any thread (the button's press arrives on the window's
// input thread); Cancel and the destructor on any thread that holds none
// of the locks the report function takes (it runs on the measuring thread,
// which Cancel waits for). fMutex guards the thread identifier and the
// started flag; it is never held while the report function runs.
class PerformanceMeasure
{
public:
    // The run: 1000 partials at 48 kHz in 1000 blocks of 480 frames.
    static constexpr int kPartials = 1000;
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 480;
    static constexpr int kBlocks = 1000;
    // Microseconds of sound the run renders.
    static constexpr double kSoundMicroseconds = 1e6 * kBlock * kBlocks / kRate;

    // Receives the result text on the measuring thread; `measured` is false
    // when the run gave no figure (the text then says it failed).
    using Report = std::function<void(PString const& text, bool measured)>;
    // Renders the run: microseconds taken, negative on failure or once
    // `cancel` is set. The default runs SoundManager::RunBenchmarkSilent on
    // a manager of its own.
    using Benchmark = std::function<std::int64_t(std::atomic<bool> const& cancel)>;

    // The live manager may be null (nothing to silence).
    PerformanceMeasure(SoundManager* live, Report report);
    ~PerformanceMeasure();
    PerformanceMeasure(PerformanceMeasure const&) = delete;
    PerformanceMeasure& operator=(PerformanceMeasure const&) = delete;

    // Starts a run: 0, or -1 when one is under way, a run has measured
    // already (one figure per object), the object was cancelled or no thread
    // could be made. Never waits: the thread of a failed run before it (which
    // may still be reporting) is joined by Cancel.
    [[nodiscard]] int Start();
    // Stops a run at its next block and waits for its thread; nothing once
    // the run has ended.
    void Cancel();
    bool HasStarted() const;
    // Whether a run is under way (started, not yet ended).
    bool IsRunning() const { return fRunning.load(std::memory_order_acquire); }

    // For tests: what the run renders in place of the real benchmark.
    void SetBenchmark(Benchmark benchmark) { fBenchmark = std::move(benchmark); }

    // Partials rendered in real time for a run of `microseconds`: kPartials x
    // kSoundMicroseconds / microseconds; negative when the run took no time
    // or failed (no figure can be given then).
    static double PartialsForDuration(std::int64_t microseconds);
    // "Approx. <n> partials can be rendered simultaneously on a single
    // processor core", or "The measurement failed." for a duration that
    // gives no figure.
    static PString ResultText(std::int64_t microseconds);

private:
    static void ThreadEntry(void* argument);
    void Run();

    SoundManager* fLive;
    Report fReport;
    Benchmark fBenchmark;
    std::atomic<bool> fCancel{false};
    std::atomic<bool> fRunning{false};
    mutable std::mutex fMutex; // guards fThread, fEnded, fStarted and fMeasured
    PlatformThreadId fThread = 0;
    std::vector<PlatformThreadId> fEnded; // of failed runs, to be joined
    bool fStarted = false;
    bool fMeasured = false; // a run gave its figure
};
