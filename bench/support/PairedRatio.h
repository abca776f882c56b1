#pragma once

// Side-by-side timing of a benchmark's subject against references, for ratio
// counters that hold from run to run. A reference rate measured once, apart
// from the subject, carries whatever the machine did at that moment (clock
// boost, a build next door, the cache) into every ratio computed from it.
// Here the subject and each reference run in alternating batches inside the
// one benchmark, so slow drift touches both sides of a pair alike, and the
// counter takes the median of the pairs' ratios, which discards the pairs a
// burst of load hit.
//
// Run() owns the Google Benchmark loop. Each iteration is one call of the
// subject, timed by the library as usual. After every batch of subject calls
// the library's timing pauses while a batch of each reference runs; the
// subject's batch goes first in even pairs and last in odd ones (S R R S S R
// ...), so neither side always runs on the other's leftovers. Every batch is
// sized before the loop to about kBatchSeconds of work, long enough for the
// clock and for the caches to settle. Pairs compare time per call, so the two
// sides may run different numbers of calls, but one call of the subject and
// one of a reference must do the same work (a slice, a block, a transform).
// A subject whose single call outlasts a batch gets its missing pairs, up to
// kLeastPairs, after the loop, outside the library's timing.
//
// Work is a callable without arguments. One returning void is timed whole by
// the chosen clock. One returning double times its own measured part with
// Now() and returns the seconds, for work with untimed preparation; for the
// subject that time also becomes the library's manual iteration time, so its
// benchmark is registered with UseManualTime().
//
// The subject must not call SkipWithError inside Run(); it can record the
// failure and the benchmark skip after Run() returns.
//
// One object per benchmark run, used on the benchmark's thread only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench_support
{

class PairedRatio
{
public:
    enum class Clock {
        ThreadCPU, // CPU time of the calling thread: blind to other processes
        Steady,    // wall time, for work that waits on files
    };

    static constexpr double kBatchSeconds = 2e-3;
    static constexpr int kLeastPairs = 9;

    explicit PairedRatio(benchmark::State& state, Clock clock = Clock::ThreadCPU)
        : fState(state), fClock(clock)
    {
    }

    PairedRatio(PairedRatio const&) = delete;
    PairedRatio& operator=(PairedRatio const&) = delete;

    double Now() const
    {
        if (fClock == Clock::Steady)
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }

    // References are numbered in the order they are added, from 0.
    template <class Work> void AddReference(Work work)
    {
        fReferences.push_back(Reference{Batcher(std::move(work)), 1});
    }

    template <class Work> void Run(Work subject)
    {
        constexpr bool kTimesItself = std::is_same_v<std::invoke_result_t<Work&>, double>;
        if (fReferences.empty()) {
            RunAlone(subject);
            return;
        }
        const Batch subjectBatch = Batcher([&subject] { return subject(); });
        const std::int64_t batch = Calibrate(subjectBatch);
        for (Reference& reference : fReferences)
            reference.calls = Calibrate(reference.batch);
        fPending.assign(fReferences.size(), 0.0);
        fRatios.assign(fReferences.size(), {});
        fSubjectFirst = true;
        fPairs = 0;

        std::int64_t left = batch;
        double seconds = 0.0;
        double start = Now();
        for (auto _ : fState) {
            if constexpr (kTimesItself) {
                const double measured = subject();
                fState.SetIterationTime(measured);
                seconds += measured;
            } else {
                subject();
            }
            if (--left > 0)
                continue;
            if constexpr (!kTimesItself)
                seconds = Now() - start;
            fState.PauseTiming();
            fSubjectSeconds += seconds;
            fSubjectCalls += batch;
            ClosePair(seconds / static_cast<double>(batch));
            fState.ResumeTiming();
            left = batch;
            seconds = 0.0;
            start = Now();
        }
        if constexpr (!kTimesItself)
            seconds = Now() - start;
        fSubjectSeconds += seconds;
        fSubjectCalls += batch - left;

        // A subject slower than a batch leaves the loop only a few pairs;
        // the pairs missing for a sound median run after it, outside the
        // library's timing.
        if (batch == 1) {
            while (fPairs < kLeastPairs)
                ClosePair(subjectBatch(1));
        }
    }

    // Median over the pairs of the reference's time per call divided by the
    // subject's: the subject's speed as a multiple of the reference's. None
    // when no pair completed (the library's short trial runs).
    std::optional<double> Speedup(std::size_t reference) const
    {
        if (reference >= fRatios.size())
            return std::nullopt;
        std::vector<double> inverted;
        for (double ratio : fRatios[reference])
            inverted.push_back(1.0 / ratio);
        return Median(std::move(inverted));
    }

    // Median over the pairs of the subject's time per call divided by the
    // reference's.
    std::optional<double> TimeRatio(std::size_t reference) const
    {
        if (reference >= fRatios.size())
            return std::nullopt;
        return Median(fRatios[reference]);
    }

    // The subject's own time per call over the whole loop, by the chosen
    // clock; the references' batches are not in it.
    double SubjectSecondsPerCall() const
    {
        return fSubjectCalls > 0 ? fSubjectSeconds / static_cast<double>(fSubjectCalls) : 0.0;
    }

private:
    using Batch = std::function<double(std::int64_t)>;

    struct Reference {
        Batch batch;
        std::int64_t calls;
    };

    // Runs the work a given number of times and returns the seconds spent.
    template <class Work> Batch Batcher(Work work)
    {
        return [this, work = std::move(work)](std::int64_t calls) mutable {
            if constexpr (std::is_same_v<std::invoke_result_t<Work&>, double>) {
                double seconds = 0.0;
                for (std::int64_t i = 0; i < calls; i++)
                    seconds += work();
                return seconds;
            } else {
                const double start = Now();
                for (std::int64_t i = 0; i < calls; i++)
                    work();
                return Now() - start;
            }
        };
    }

    // Calls per batch of about kBatchSeconds, from doubling trial batches
    // until one takes a quarter of that.
    std::int64_t Calibrate(Batch const& batch) const
    {
        constexpr std::int64_t kMostCalls = std::int64_t{1} << 40;
        for (std::int64_t calls = 1;; calls *= 2) {
            const double seconds = batch(calls);
            if (seconds >= kBatchSeconds / 4.0 || calls >= kMostCalls) {
                const double perCall = std::max(seconds, 1e-9) / static_cast<double>(calls);
                return std::clamp(static_cast<std::int64_t>(kBatchSeconds / perCall + 0.5),
                                  std::int64_t{1}, kMostCalls);
            }
        }
    }

    void RunReferences(bool forward)
    {
        const std::size_t count = fReferences.size();
        for (std::size_t k = 0; k < count; k++) {
            const std::size_t r = forward ? k : count - 1 - k;
            Reference& reference = fReferences[r];
            fPending[r] = reference.batch(reference.calls) / static_cast<double>(reference.calls);
        }
    }

    // Completes the open pair with the subject's batch just timed, then opens
    // the next one, running its references at once when they go first.
    void ClosePair(double subjectPerCall)
    {
        if (fSubjectFirst)
            RunReferences(true);
        for (std::size_t r = 0; r < fReferences.size(); r++) {
            if (subjectPerCall > 0.0 && fPending[r] > 0.0)
                fRatios[r].push_back(subjectPerCall / fPending[r]);
        }
        fPairs++;
        fSubjectFirst = !fSubjectFirst;
        if (!fSubjectFirst)
            RunReferences(false);
    }

    template <class Work> void RunAlone(Work& subject)
    {
        const double start = Now();
        std::int64_t calls = 0;
        double seconds = 0.0;
        for (auto _ : fState) {
            if constexpr (std::is_same_v<std::invoke_result_t<Work&>, double>) {
                const double measured = subject();
                fState.SetIterationTime(measured);
                seconds += measured;
            } else {
                subject();
            }
            calls++;
        }
        if constexpr (!std::is_same_v<std::invoke_result_t<Work&>, double>)
            seconds = Now() - start;
        fSubjectSeconds = seconds;
        fSubjectCalls = calls;
    }

    static std::optional<double> Median(std::vector<double> values)
    {
        if (values.empty())
            return std::nullopt;
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        if (values.size() % 2 != 0)
            return *middle;
        return 0.5 * (*middle + *std::max_element(values.begin(), middle));
    }

    benchmark::State& fState;
    const Clock fClock;
    std::vector<Reference> fReferences;
    std::vector<double> fPending;             // reference seconds per call in the open pair
    std::vector<std::vector<double>> fRatios; // subject over reference, per pair
    bool fSubjectFirst = true;
    int fPairs = 0;
    double fSubjectSeconds = 0.0;
    std::int64_t fSubjectCalls = 0;
};

} // namespace bench_support
