#include "engine/parameters/MIDIParameterRoster.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRow.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PSemaphore.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using test_support::AcquireWithin;
using test_support::WaitUntil;

std::unique_ptr<MIDIParameter> MakeParameter(const char* name)
{
    return std::make_unique<MIDIParameter>(name, "%.1f", "", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f,
                                           nullptr, "");
}

// A deadlock leaves threads that can never be joined: end the run loudly.
void JoinOrAbort(std::thread& thread, std::atomic<bool>& done, const char* what)
{
    if (!WaitUntil([&done] { return done.load(); })) {
        ADD_FAILURE() << what << " never finished: deadlock";
        std::abort();
    }
    thread.join();
}

// A row of the editor as the roster sees it.
class FakeRow : public MIDIParameterRow
{
public:
    FakeRow(MIDIParameter* parameter, shared_mutex* viewLock, bool visible)
        : fParameter(parameter), fViewLock(viewLock), fVisible(visible)
    {
    }
    MIDIParameter* RowParameter() const override { return fParameter; }
    shared_mutex* RowViewLock() const override { return fViewLock; }
    bool IsRowVisible() const override { return fVisible; }
    void MakeSliderDirty() override
    {
        if (fViewLock == nullptr || !fViewLock->IsLockedByCurrentThread())
            fUnlocked.fetch_add(1);
        fDirty.fetch_add(1);
    }

    std::atomic<int> fDirty{0};
    std::atomic<int> fUnlocked{0};

private:
    MIDIParameter* fParameter;
    shared_mutex* fViewLock;
    bool fVisible;
};

// Controller changes queued on an audio thread reach the subscribed rows on
// the worker, once per following parameter; queuing allocates nothing.
TEST(MIDIParameterRosterConcurrencyTest, QueuedChangesReachSubscribersOnTheWorker)
{
    auto a = MakeParameter("A");
    auto b = MakeParameter("B");
    a->AddMIDIController(1, -1);
    b->AddMIDIController(1, -1);
    b->AddMIDIController(7, -1);

    std::atomic<int> ones{0};
    std::atomic<int> sevens{0};
    std::atomic<int> onAudioThread{0};
    std::atomic<std::thread::id> audioThread{};
    MIDIParameterRoster roster(nullptr);
    roster.AddParameter(a.get());
    roster.AddParameter(b.get());
    int subscriber = 0;
    roster.Subscribe(&subscriber, 0xFFFFFFFFu, [&](Publisher*, std::uint32_t, void*, int value) {
        if (std::this_thread::get_id() == audioThread.load())
            onAudioThread.fetch_add(1);
        (value == 1 ? ones : sevens).fetch_add(1);
    });

    std::atomic<std::size_t> allocations{1};
    std::thread audio([&] {
        audioThread.store(std::this_thread::get_id());
        test_support::AllocationScope scope;
        roster.ControllerChangedAsync(1, 0, 0);
        roster.ControllerChangedAsync(7, 4, 0);
        roster.ControllerChangedAsync(kControllerNoteOnVelocity, 0, 64);
        roster.ControllerChangedAsync(1, 0, 0);
        allocations.store(scope.Count());
    });
    audio.join();
    EXPECT_EQ(allocations.load(), 0u);

    EXPECT_TRUE(WaitUntil([&] { return roster.LastNoteOnNote() == 64; }));
    EXPECT_TRUE(WaitUntil([&] { return ones.load() == 4 && sevens.load() == 1; }));
    EXPECT_EQ(onAudioThread.load(), 0);
    EXPECT_EQ(roster.DroppedControllerChanges(), 0);
    roster.Unsubscribe(&subscriber);
}

// A row's handler waits for its window's view lock, while the thread that
// holds that lock registers parameters and rows: neither waits for the
// other.
TEST(MIDIParameterRosterConcurrencyTest, RegistersUnderTheViewLockWhileAHandlerWaitsForIt)
{
    auto followed = MakeParameter("Followed");
    auto added = MakeParameter("Added");
    followed->AddMIDIController(1, -1);
    added->AddMIDIController(1, -1);
    shared_mutex viewLock;
    PSemaphore entered;
    std::atomic<int> handled{0};

    MIDIParameterRoster roster(nullptr);
    roster.AddParameter(followed.get());
    int subscriber = 0;
    roster.Subscribe(&subscriber, 0xFFFFFFFFu, [&](Publisher*, std::uint32_t, void*, int) {
        entered.Release();
        AutoLock lock(&viewLock);
        handled.fetch_add(1);
    });

    std::atomic<bool> done{false};
    std::thread ui([&] {
        viewLock.lock();
        roster.ControllerChangedAsync(1, 0, 0);
        if (!AcquireWithin(entered))
            ADD_FAILURE() << "the handler never ran";
        // The handler now waits for viewLock.
        roster.AddParameter(added.get());
        roster.RemoveParameter(added.get());
        FakeRow row(followed.get(), &viewLock, true);
        roster.UIMIDIParameterCreated(&row);
        roster.UIMIDIParameterDeleted(&row);
        viewLock.unlock();
        done.store(true);
    });
    JoinOrAbort(ui, done, "registration under the view lock");
    EXPECT_TRUE(WaitUntil([&] { return handled.load() == 1; }));
    roster.Unsubscribe(&subscriber);
}

// The animation repaints the sliders of visible rows whose parameter
// follows an automation, always under the row's view lock. A window whose
// lock is busy is passed over, and its rows can still leave meanwhile.
TEST(MIDIParameterRosterConcurrencyTest, AnimatesVisibleAutomatedRowsAndPassesOverBusyWindows)
{
    auto automated = MakeParameter("Automated");
    auto plain = MakeParameter("Plain");
    automated->AddMIDIController(kControllerAutomation, 3);
    plain->AddMIDIController(1, -1);
    shared_mutex window;
    shared_mutex busyWindow;

    FakeRow hidden(automated.get(), &window, false);
    FakeRow notAutomated(plain.get(), &window, true);
    FakeRow inBusyWindow(automated.get(), &busyWindow, true);
    FakeRow inNoWindow(automated.get(), nullptr, true);
    FakeRow shown(automated.get(), &window, true); // listed last
    FakeRow* rows[] = {&hidden, &notAutomated, &inBusyWindow, &inNoWindow, &shown};

    busyWindow.lock();
    {
        MIDIParameterRoster roster(nullptr);
        for (FakeRow* row : rows)
            roster.UIMIDIParameterCreated(row);
        // Rows are visited in order: once the last has been repainted twice,
        // every row has been looked at in a full pass.
        ASSERT_TRUE(WaitUntil([&] { return shown.fDirty.load() >= 2; }));
        EXPECT_EQ(hidden.fDirty.load(), 0);
        EXPECT_EQ(notAutomated.fDirty.load(), 0);
        EXPECT_EQ(inBusyWindow.fDirty.load(), 0);
        EXPECT_EQ(inNoWindow.fDirty.load(), 0);
        EXPECT_EQ(shown.fUnlocked.load(), 0);

        // Leaving while holding the busy window's lock does not wait for the
        // animation.
        roster.UIMIDIParameterDeleted(&inBusyWindow);
        busyWindow.unlock();

        roster.StopAnimations();
        roster.StopAnimations(); // the second does nothing
    }
}

// Everything at once under ThreadSanitizer: changes from an audio thread,
// registration and rows from user-interface threads, the screens' lists
// and replacements, and the animation.
TEST(MIDIParameterRosterConcurrencyTest, ToleratesEveryOperationAtOnce)
{
    std::vector<std::unique_ptr<MIDIParameter>> parameters;
    for (int i = 0; i < 6; i++) {
        parameters.push_back(MakeParameter("P"));
        parameters.back()->AddMIDIController(std::uint8_t(i % 3), -1);
        if (i % 2 == 0)
            parameters.back()->AddMIDIController(kControllerAutomation, i);
    }
    shared_mutex window;
    std::atomic<int> events{0};
    int subscriber = 0;
    {
        MIDIParameterRoster roster(nullptr);
        roster.Subscribe(&subscriber, 0xFFFFFFFFu,
                         [&](Publisher*, std::uint32_t, void*, int) { events.fetch_add(1); });
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++)
                roster.ControllerChangedAsync(std::uint8_t(i % 4), 0, std::uint8_t(i % 128));
        });
        threads.emplace_back([&] {
            for (int round = 0; round < 200; round++) {
                for (auto& parameter : parameters) {
                    AutoLock lock(&window);
                    roster.AddParameter(parameter.get());
                }
                for (std::size_t i = 0; i < parameters.size(); i += 2)
                    roster.RemoveParameter(parameters[i].get());
            }
        });
        threads.emplace_back([&] {
            std::vector<std::unique_ptr<FakeRow>> rows;
            for (auto& parameter : parameters)
                rows.push_back(std::make_unique<FakeRow>(parameter.get(), &window, true));
            while (!stop.load()) {
                AutoLock lock(&window);
                for (auto& row : rows)
                    roster.UIMIDIParameterCreated(row.get());
                for (auto& row : rows)
                    roster.UIMIDIParameterDeleted(row.get());
                (void)roster.UIIsListEmpty();
            }
        });
        threads.emplace_back([&] {
            while (!stop.load()) {
                TObjectList<MIDICCAndParameter*> byController;
                roster.GetParametersSortedByController(byController);
                TList<MIDIParameter*> byProcessor;
                roster.GetParametersSortedByProcessor(byProcessor);
                roster.ReplaceCCInAllParameters(1, 2);
                roster.ReplaceCCInAllParameters(2, 1);
                roster.CheckVirtualControllerInstancesAndRemoveUnused();
            }
        });
        threads[0].join();
        threads[1].join();
        // Parameter 3 follows controller 0 and stays registered; the
        // replacements only swap controllers 1 and 2.
        roster.ControllerChangedAsync(0, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return events.load() > 0; }));
        stop.store(true);
        threads[2].join();
        threads[3].join();
    } // destroyed with changes possibly still queued
    SUCCEED();
}

} // namespace
