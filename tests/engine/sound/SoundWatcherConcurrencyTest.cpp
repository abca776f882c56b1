// Changes of the sound from several threads come one after the other: the
// watcher never hears of a second change before the first has ended, and
// taking the watcher away waits for a change in progress.

#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Counts the changes under way; a second one inside the first is a fault.
struct OverlapWatcher final : SoundWatcher {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> changes{0};
    std::atomic<int> started{0};
    std::atomic<bool> slow{false};
    void SoundWillChange(SoundManager&, SoundChannel*) override
    {
        started.fetch_add(1);
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        if (slow.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void SoundChanged(SoundManager&) override
    {
        changes.fetch_add(1);
        inside.fetch_sub(1);
    }
};

TEST(SoundWatcherConcurrencyTest, ChangesOfTwoThreadsComeOneAfterTheOther)
{
    SoundManager manager;
    (void)manager.CreatePresetWithAPartialSource();
    OverlapWatcher watcher;
    manager.SetSoundWatcher(&watcher);
    constexpr int kRounds = 200;
    std::thread host([&] {
        for (int i = 0; i < kRounds; i++)
            (void)manager.CreatePresetWithAPartialSource();
    });
    std::thread editor([&] {
        for (int i = 0; i < kRounds; i++) {
            SoundManager::ChangeScope change(&manager, nullptr);
            manager.Reset();
            manager.AddChannel(new SoundChannel(0, new Sound()));
        }
    });
    host.join();
    editor.join();
    manager.SetSoundWatcher(nullptr);
    EXPECT_EQ(watcher.overlaps.load(), 0);
    EXPECT_EQ(watcher.changes.load(), 2 * kRounds);
}

TEST(SoundWatcherConcurrencyTest, TakingTheWatcherAwayWaitsForAChangeUnderWay)
{
    SoundManager manager;
    (void)manager.CreatePresetWithAPartialSource();
    OverlapWatcher watcher;
    watcher.slow.store(true);
    manager.SetSoundWatcher(&watcher);
    std::thread changer([&] { manager.Reset(); });
    while (watcher.started.load() == 0)
        std::this_thread::yield();
    manager.SetSoundWatcher(nullptr);
    // The change that was under way has ended, told whole.
    EXPECT_EQ(watcher.inside.load(), 0);
    EXPECT_EQ(watcher.changes.load(), 1);
    changer.join();
}

} // namespace
