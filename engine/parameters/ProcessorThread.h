#pragma once

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// ProcessorThread<T>: a worker thread that takes values of type T from a
// queue, one at a time, and hands each to a processing function. Producers
// only append and signal; the worker does the slow work.
//
// Threads:
// - Process may be called from any number of threads at once, the audio
//   thread included: it takes no lock, never allocates and never waits. The
//   queue has a fixed capacity chosen at construction; when it is full the
//   value is dropped, counted (DroppedCount) and Process answers
//   kStatusError. It never grows.
// - The owner (one thread, never the audio thread) constructs the object,
//   sets it up, calls StartProcessing once and destroys it. Nothing starts a
//   thread behind the owner's back: values queued before the start wait for
//   it.
// - The processing function, the selector and the choosers run on the
//   worker's thread only, one value at a time.
//
// Stopping: the destructor asks the worker to stop, lets the current value
// finish and waits until the thread has ended and has destroyed the
// processing function (and so everything it captured). Values still queued
// are dropped. A processing function that is still busy after the stop grace
// time is counted (GraceTimeOverrunCount) and waited for all the same: the
// function may use its owner, which must therefore not go away first. The
// owner must not hold anything the function waits for while destroying the
// worker. Destroying the worker from inside its own processing function does
// not wait; the thread then ends after that call and frees what it holds.
//
// The owner and the thread share a reference-counted token; whichever lets
// go last frees it.
template <typename T> class ProcessorThread
{
    static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>,
                  "queued values live in preallocated slots");

public:
    // Answers true to go on, false to end the thread (values queued
    // afterwards stay unprocessed).
    using ProcessingFunction = std::function<bool(const T& value)>;
    using Chooser = std::function<bool(const T& value)>;
    // Picks the index of the next value among the waiting ones; an index
    // outside the list takes the first.
    using Selector = int (*)(const TArray<T>& waiting);

    static constexpr int kDefaultCapacity = 256;
    static constexpr int kMaxCapacity = 1 << 20;
    static constexpr std::int64_t kDefaultStopGraceTime = 2000000; // microseconds
    static constexpr const char* kDefaultName = "processorthread";

    // capacity: values that may wait between producers and the worker,
    // rounded up to a power of two within 2 and kMaxCapacity. An empty name
    // gives kDefaultName. The thread runs at priority 7 when lowPriority is
    // set, otherwise at 10.
    ProcessorThread(const PString& name, ProcessingFunction function,
                    std::int64_t stopGraceTime = kDefaultStopGraceTime, bool lowPriority = false,
                    int capacity = kDefaultCapacity)
        : fToken(new ProcessorThreadToken(capacity)), fStopGraceTime(stopGraceTime),
          fLowPriority(lowPriority)
    {
        fToken->fName = name;
        fToken->fFunction = std::move(function);
    }

    ~ProcessorThread() { Stop(); }

    ProcessorThread(const ProcessorThread&) = delete;
    ProcessorThread& operator=(const ProcessorThread&) = delete;

    // Setup before StartProcessing; kStatusNotAllowed afterwards. Without a
    // selector and choosers the queue is first in, first out. Otherwise the
    // next value is the selector's pick; else the first value the first
    // chooser accepts; else the first value the second chooser accepts;
    // else the first value.
    [[nodiscard]] int SetSelector(Selector selector)
    {
        if (fStarted)
            return kStatusNotAllowed;
        fToken->fSelector = selector;
        return kStatusOk;
    }
    [[nodiscard]] int SetChoosers(Chooser first, Chooser second)
    {
        if (fStarted)
            return kStatusNotAllowed;
        fToken->fFirstChooser = std::move(first);
        fToken->fSecondChooser = std::move(second);
        return kStatusOk;
    }

    // Starts the thread; call it on the owner's thread. kStatusNotAllowed
    // when called a second time, kStatusError when the system refuses the
    // thread (values then stay queued until the worker is destroyed).
    [[nodiscard]] int StartProcessing()
    {
        if (fStarted)
            return kStatusNotAllowed;
        fStarted = true;
        ProcessorThreadToken* token = fToken;
        const char* name = token->fName.IsEmpty() ? kDefaultName : token->fName.String();
        // The thread's reference is taken before it can run, so the token
        // outlives an owner that stops at once.
        token->fReferences.fetch_add(1, std::memory_order_relaxed);
        token->fRunning.store(true, std::memory_order_relaxed);
        auto thread = std::make_unique<PThread>(
            name, &ProcessorThread::processor_thread_processor_thread,
            fLowPriority ? kLowThreadPriority : kDefaultThreadPriority, token);
        if (thread->Resume() != kStatusOk) {
            token->fRunning.store(false, std::memory_order_relaxed);
            token->Release();
            return kStatusError;
        }
        fThread = std::move(thread);
        return kStatusOk;
    }

    // Queues a copy of the value and wakes the worker. Any thread; no lock,
    // no allocation unless T's copy assignment allocates. kStatusError when
    // the queue is full (the value is dropped and counted).
    [[nodiscard]] int Process(const T& value)
    {
        ProcessorThreadToken* token = fToken;
        if (!token->fQueue.TryPush(value)) {
            token->fDropped.fetch_add(1, std::memory_order_relaxed);
            return kStatusError;
        }
        token->fWake.fetch_add(1, std::memory_order_release);
        token->fWake.notify_one();
        return kStatusOk;
    }

    // Values dropped because the queue was full. Any thread.
    std::int64_t DroppedCount() const { return fToken->fDropped.load(std::memory_order_relaxed); }
    int Capacity() const { return fToken->fQueue.Capacity(); }
    // True from a successful start until the thread leaves its loop (its
    // function answered false, or it was stopped). A snapshot.
    bool IsRunning() const { return fToken->fRunning.load(std::memory_order_acquire); }
    const PString& Name() const { return fToken->fName; }
    std::int64_t StopGraceTime() const { return fStopGraceTime; }

    // Stops that found the processing function still busy after the grace
    // time, for every worker of this value type. Any thread.
    static std::int64_t GraceTimeOverrunCount()
    {
        return sGraceTimeOverruns.load(std::memory_order_relaxed);
    }

private:
    // A fixed-capacity queue for many producers and one consumer (a bounded
    // queue with a sequence number per slot, after D. Vyukov). A producer
    // claims a slot by advancing the tail, fills it and publishes it by
    // storing the slot's sequence; the consumer takes slots in claim order.
    // A producer that has claimed but not yet published a slot holds up the
    // consumer at that slot, never the other producers.
    class Queue
    {
    public:
        explicit Queue(int capacity)
        {
            int size = 2;
            while (size < capacity && size < kMaxCapacity)
                size *= 2;
            fMask = static_cast<std::size_t>(size) - 1;
            fSlots = std::make_unique<Slot[]>(static_cast<std::size_t>(size));
            for (std::size_t i = 0; i < static_cast<std::size_t>(size); i++)
                fSlots[i].sequence.store(i, std::memory_order_relaxed);
        }

        bool TryPush(const T& value)
        {
            std::size_t position = fTail.load(std::memory_order_relaxed);
            for (;;) {
                Slot& slot = fSlots[position & fMask];
                const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
                const auto difference =
                    static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
                if (difference == 0) {
                    if (fTail.compare_exchange_weak(position, position + 1,
                                                    std::memory_order_relaxed))
                        break;
                } else if (difference < 0) {
                    return false; // the consumer has not freed this slot yet: full
                } else {
                    position = fTail.load(std::memory_order_relaxed);
                }
            }
            Slot& slot = fSlots[position & fMask];
            slot.value = value;
            slot.sequence.store(position + 1, std::memory_order_release);
            return true;
        }

        // Consumer only.
        bool TryPop(T& value)
        {
            Slot& slot = fSlots[fHead & fMask];
            if (slot.sequence.load(std::memory_order_acquire) != fHead + 1)
                return false; // empty, or the producer of this slot is not done
            value = std::move(slot.value);
            slot.sequence.store(fHead + fMask + 1, std::memory_order_release);
            fHead++;
            return true;
        }

        int Capacity() const { return static_cast<int>(fMask + 1); }

    private:
        struct Slot {
            std::atomic<std::size_t> sequence{0};
            T value{};
        };

        std::unique_ptr<Slot[]> fSlots;
        std::size_t fMask = 0;
        alignas(64) std::atomic<std::size_t> fTail{0};
        alignas(64) std::size_t fHead = 0; // the consumer's
    };

    // Shared by the owner and the thread.
    //
    // fFunction, the selector, the choosers and fName are set by the owner
    // before the thread starts and used only by the thread afterwards (the
    // thread destroys the function objects before it reports its end).
    // fWaiting belongs to the thread. fDoneMutex guards fDone.
    struct ProcessorThreadToken {
        explicit ProcessorThreadToken(int capacity)
            : fQueue(capacity), fWaiting(fQueue.Capacity(), TArray<T>::kDefaultGrowthStep)
        {
        }

        void Release()
        {
            if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete this;
        }

        // Set by the owner to stop the thread.
        std::atomic<bool> fStopRequested{false};
        std::atomic<bool> fRunning{false};
        std::atomic<bool> fBusy{false};
        // Bumped after every queued value and at stop; the thread sleeps on
        // it when there is nothing to do (a futex, no lock on the producer's
        // side).
        std::atomic<std::uint32_t> fWake{0};
        std::atomic<thread_id> fThreadID{0};
        std::atomic<std::int64_t> fDropped{0};
        std::atomic<std::int32_t> fReferences{1}; // the owner's

        std::mutex fDoneMutex;
        std::condition_variable fDoneCondition;
        bool fDone = false;

        PString fName;
        Selector fSelector = nullptr;
        ProcessingFunction fFunction;
        Chooser fFirstChooser;
        Chooser fSecondChooser;

        Queue fQueue;
        // Taken out of fQueue, not yet processed; at most the queue's
        // capacity, so the thread never grows it.
        TArray<T> fWaiting;
    };

    // Moves queued values to the waiting list while it has room.
    static void TakeQueued(ProcessorThreadToken* token)
    {
        T value{};
        while (token->fWaiting.CountItems() < token->fQueue.Capacity() &&
               token->fQueue.TryPop(value))
            token->fWaiting.AddItem(std::move(value));
    }

    static int ChooseNext(ProcessorThreadToken* token)
    {
        const TArray<T>& waiting = token->fWaiting;
        const int count = waiting.CountItems();
        if (token->fSelector != nullptr) {
            const int index = token->fSelector(waiting);
            return index >= 0 && index < count ? index : 0;
        }
        for (const Chooser* chooser : {&token->fFirstChooser, &token->fSecondChooser}) {
            if (!*chooser)
                continue;
            for (int i = 0; i < count; i++) {
                if ((*chooser)(waiting[i]))
                    return i;
            }
        }
        return 0;
    }

    static int processor_thread_processor_thread(void* argument)
    {
        auto* token = static_cast<ProcessorThreadToken*>(argument);
        token->fThreadID.store(PThread::FindCurrent(), std::memory_order_release);

        while (!token->fStopRequested.load(std::memory_order_acquire)) {
            // Read before looking at the queue: a value queued after this
            // read changes fWake, so the wait below cannot miss it.
            const std::uint32_t wake = token->fWake.load(std::memory_order_acquire);
            TakeQueued(token);
            if (token->fWaiting.IsEmpty()) {
                token->fWake.wait(wake, std::memory_order_acquire);
                continue;
            }
            int index = 0;
            try {
                index = ChooseNext(token);
            } catch (...) {
                index = 0; // a throwing chooser leaves the queue's order
            }
            T value = std::move(token->fWaiting[index]);
            token->fWaiting.RemoveItem(index);

            token->fBusy.store(true, std::memory_order_release);
            bool goOn = false;
            try {
                goOn = token->fFunction && token->fFunction(value);
            } catch (...) {
                goOn = false; // nothing leaves the thread; a throwing function ends it
            }
            token->fBusy.store(false, std::memory_order_release);
            if (!goOn)
                break;
        }

        // Whatever the functions captured goes before the owner can learn
        // that the thread has ended.
        token->fFunction = nullptr;
        token->fFirstChooser = nullptr;
        token->fSecondChooser = nullptr;
        token->fRunning.store(false, std::memory_order_release);
        {
            std::lock_guard<std::mutex> guard(token->fDoneMutex);
            token->fDone = true;
            // Under the mutex: the owner cannot see fDone and free the token
            // while this call still touches the condition.
            token->fDoneCondition.notify_all();
        }
        token->Release();
        return 0;
    }

    void Stop()
    {
        ProcessorThreadToken* token = fToken;
        if (!fThread) {
            // Never started (or the system refused the thread): the
            // functions die here, with the token.
            token->Release();
            return;
        }
        token->fStopRequested.store(true, std::memory_order_release);
        token->fWake.fetch_add(1, std::memory_order_release);
        token->fWake.notify_all();

        if (token->fThreadID.load(std::memory_order_acquire) == PThread::FindCurrent()) {
            // Called from the processing function: the thread ends after
            // this call and frees the token itself. PThread detaches.
            fThread.reset();
            token->Release();
            return;
        }

        {
            std::unique_lock<std::mutex> lock(token->fDoneMutex);
            const auto graceEnd =
                std::chrono::steady_clock::now() +
                std::chrono::microseconds(std::max<std::int64_t>(fStopGraceTime, 0));
            if (!token->fDoneCondition.wait_until(lock, graceEnd,
                                                  [token] { return token->fDone; })) {
                if (token->fBusy.load(std::memory_order_acquire))
                    sGraceTimeOverruns.fetch_add(1, std::memory_order_relaxed);
                token->fDoneCondition.wait(lock, [token] { return token->fDone; });
            }
        }
        (void)fThread->WaitFor();
        fThread.reset();
        token->Release();
    }

    ProcessorThreadToken* fToken;
    std::unique_ptr<PThread> fThread; // set once the thread runs
    std::int64_t fStopGraceTime;
    bool fLowPriority;
    bool fStarted = false;

    static inline std::atomic<std::int64_t> sGraceTimeOverruns{0};
};
