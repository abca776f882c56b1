/*
 * Runs a benchmark on its own thread and turns the time it took into a count of partials. Start
 * creates the thread, Run silences the live manager, measures, then reports, and Cancel raises a
 * flag the benchmark is given and joins the threads. A failed run allows another Start, so thread
 * identifiers can pile up in fEnded until Cancel collects them. The flag is never lowered again,
 * which makes Cancel final for the object.
 */
#include "editor/settings/PerformanceMeasure.h"

#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"

#include <climits>
#include <memory>
#include <vector>

PerformanceMeasure::PerformanceMeasure(SoundManager* live, Report report)
    : fLive(live), fReport(std::move(report))
{
}

PerformanceMeasure::~PerformanceMeasure()
{
    // The thread works on this object's members, so it has to be joined before they are destroyed.
    Cancel();
}

int PerformanceMeasure::Start()
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (fMeasured || fRunning.load(std::memory_order_acquire) ||
        fCancel.load(std::memory_order_acquire))
        return -1;
    // The failed run before this one may still be reporting, perhaps
    // waiting for a lock the caller holds: its thread is joined later.
    if (fThread != 0) {
        fEnded.push_back(fThread);
        fThread = 0;
    }
    PlatformThreadStart start;
    start.entry = ThreadEntry;
    start.argument = this;
    start.name = "cpumeasure";
    // The framework's top real-time class; a refusal leaves the thread at
    // the default policy, which only makes the figure a little lower.
    start.schedule =
        PThread::ScheduleFor(kRealTimeTopThreadPriority, PlatformThread::RoundRobinMaxPriority());
    // Set before the thread exists: a very short run could otherwise clear the flag first, and
    // setting it afterwards would leave the object running for good.
    fRunning.store(true, std::memory_order_release);
    if (PlatformThread::Create(start, &fThread) != 0 || fThread == 0) {
        fRunning.store(false, std::memory_order_release);
        fThread = 0;
        return -1;
    }
    fStarted = true;
    return 0;
}

void PerformanceMeasure::Cancel()
{
    // Raised before the lock is taken. A Start that gets the mutex later sees the flag and
    // refuses; one that got it earlier has left its thread in fThread for the join below.
    fCancel.store(true, std::memory_order_release);
    std::vector<PlatformThreadId> threads;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        threads.swap(fEnded);
        if (fThread != 0)
            threads.push_back(fThread);
        fThread = 0;
    }
    // Joined without the mutex, because Run locks it to record a figure and would otherwise never
    // finish. The identifiers were moved out under the lock, so a second Cancel does not join them
    // again.
    for (PlatformThreadId thread : threads)
        (void)PlatformThread::Join(thread);
}

bool PerformanceMeasure::HasStarted() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fStarted;
}

double PerformanceMeasure::PartialsForDuration(std::int64_t microseconds)
{
    if (microseconds <= 0)
        return -1.0;
    // The run renders 10,000,000 microseconds of sound, so one that takes 2,000,000 gives 1000 x
    // 10,000,000 / 2,000,000 = 5000 partials.
    return kPartials * kSoundMicroseconds / static_cast<double>(microseconds);
}

PString PerformanceMeasure::ResultText(std::int64_t microseconds)
{
    const double partials = PartialsForDuration(microseconds);
    if (partials < 0)
        return PString("The measurement failed.");
    // A run of a microsecond or so would overflow the int of the text.
    const int count =
        partials >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(partials);
    return PStringF("Approx. %d partials can be rendered simultaneously on a single processor core",
                    count);
}

void PerformanceMeasure::ThreadEntry(void* argument)
{
    static_cast<PerformanceMeasure*>(argument)->Run();
}

void PerformanceMeasure::Run()
{
    // Turns the live manager's rendering on again however the run ends.
    struct Silence {
        SoundManager* manager;
        explicit Silence(SoundManager* live) : manager(live)
        {
            if (manager != nullptr)
                manager->rendering_enabled.store(false, std::memory_order_release);
        }
        ~Silence()
        {
            if (manager != nullptr)
                manager->rendering_enabled.store(true, std::memory_order_release);
        }
        Silence(Silence const&) = delete;
        Silence& operator=(Silence const&) = delete;
    };

    std::int64_t microseconds = -1;
    {
        // The inner scope ends before the report, so the live manager renders again by the time
        // the report function runs.
        Silence silence(fLive);
        if (fBenchmark) {
            microseconds = fBenchmark(fCancel);
        } else {
            auto manager = std::make_unique<SoundManager>();
            microseconds = manager->RunBenchmarkSilent(kPartials, kRate, kBlock, kBlocks, &fCancel);
        }
    }
    const bool measured = PartialsForDuration(microseconds) >= 0;
    if (measured) {
        std::lock_guard<std::mutex> lock(fMutex);
        // Recorded before fRunning is cleared: in the other order a Start in between would find
        // neither set and begin a second run after a good one.
        fMeasured = true;
    }
    fRunning.store(false, std::memory_order_release);
    if (fCancel.load(std::memory_order_acquire) || !fReport)
        return;
    fReport(ResultText(microseconds), measured);
}
