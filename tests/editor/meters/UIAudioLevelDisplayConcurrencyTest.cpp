#include "editor/meters/UIAudioLevelDisplay.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitUntil;

// An audio thread raising the levels as the sound manager does, until told
// to stop: a sound that swells and fades every few tenths of a second, so
// that the bars the meter shows keep changing.
class FakeAudio
{
public:
    FakeAudio()
        : fThread([this] {
              const auto start = std::chrono::steady_clock::now();
              while (!fStop.load()) {
                  if (fActive.load()) {
                      const auto elapsed = std::chrono::steady_clock::now() - start;
                      const bool loud = (elapsed / std::chrono::milliseconds(120)) % 2 == 0;
                      left.store(loud ? 0.5f : 0.01f);
                      right.store(loud ? 0.25f : 0.005f);
                  }
                  std::this_thread::yield();
              }
          })
    {
    }
    ~FakeAudio()
    {
        fStop = true;
        fThread.join();
    }
    void SetActive(bool active) { fActive = active; }

    std::atomic<float> left{0}, right{0};

private:
    std::atomic<bool> fStop{false};
    std::atomic<bool> fActive{true};
    std::thread fThread;
};

const PRect kFrame(10, 10, 154, 30);

bool Covers(const std::vector<PRect>& invalidations, PRect frame)
{
    for (const PRect& r : invalidations)
        if (r.left <= frame.left && r.top <= frame.top && r.right >= frame.right &&
            r.bottom >= frame.bottom)
            return true;
    return false;
}

class MeterWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(200, 40);
        ASSERT_NE(window->Run(), 0);
        root = test_support::PlainElement(PRect(0, 0, 200, 40), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
    }
    UIAudioLevelDisplay* AddMeter()
    {
        auto* meter = new UIAudioLevelDisplay(-60, 12);
        meter->fLeftLevel = &audio.left;
        meter->fRightLevel = &audio.right;
        meter->SetFrame(kFrame);
        UnderViewLock(window, [&] { root->AddElement(meter); });
        return meter;
    }

    FakeAudio audio;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// The first render starts the worker; while the levels it shows change it
// invalidates the meter by itself, and it ends when the meter leaves the
// window, while the main thread keeps drawing and the audio thread keeps
// writing.
TEST_F(MeterWorker, RepaintsWhileLevelsComeAndStopsWhenTheMeterLeaves)
{
    UIAudioLevelDisplay* meter = AddMeter();
    EXPECT_FALSE(meter->HasWorker());
    window->RunMainThreadPass();
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_TRUE(meter->HasWorker());
    window->UnlockViewHierarchy();

    // The test's thread is the main thread: it draws whenever the worker
    // asked for it, so the worker must ask again and again.
    for (int round = 0; round < 3; round++) {
        window->ClearRecords();
        ASSERT_TRUE(WaitUntil([&] { return Covers(window->PlatformInvalidations(), kFrame); }));
        window->RunMainThreadPass();
    }

    // Silence: once the levels have decayed to 0 and a render saw it, the
    // meter idles; a level that comes back is shown without outside help.
    audio.SetActive(false);
    ASSERT_TRUE(WaitUntil([&] {
        {
            // Renders sooner than the worker asks for them, to get there.
            UIViewLock lock(window);
            meter->Invalidate(false);
        }
        window->RunMainThreadPass();
        return meter->fIdle.load();
    }));
    audio.SetActive(true);
    window->ClearRecords();
    ASSERT_TRUE(WaitUntil([&] { return Covers(window->PlatformInvalidations(), kFrame); }));

    ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElementButDontDelete(meter, false); }),
              0);
    EXPECT_FALSE(meter->HasWorker());
    delete meter;
    window->RunMainThreadPass();
}

// Windows closed and meters deleted at every point of the worker's cycle,
// with the view lock held or not: the worker never touches either after
// they have gone (ThreadSanitizer and the allocator's checks watch).
TEST_F(MeterWorker, MetersAndWindowsGoWhileTheWorkerRuns)
{
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        UIAudioLevelDisplay* meter = AddMeter();
        window->RunMainThreadPass();
        window->ClearRecords();
        ASSERT_TRUE(WaitUntil([&] { return Covers(window->PlatformInvalidations(), kFrame); }));
        switch (round % 3) {
        case 0: // removed and deleted under the view lock
            ASSERT_TRUE(window->LockViewHierarchy());
            root->RemoveElement(meter, false);
            window->UnlockViewHierarchy();
            break;
        case 1: // deleted with the window's tree
            window->Quit();
            window = new TestWindow(200, 40);
            ASSERT_NE(window->Run(), 0);
            root = test_support::PlainElement(PRect(0, 0, 200, 40), "root");
            window->SetRootElement(root, false, true, false);
            window->OpenWindow();
            break;
        default: // the tree is replaced, the meter with it
            root = test_support::PlainElement(PRect(0, 0, 200, 40), "root");
            window->SetRootElement(root, false, true, false);
            break;
        }
        window->RunMainThreadPass();
    }
}

// The worker's clock, driven by the test: its sleep waits until the test
// moves time past the end of the sleep. Shared with the worker's thread,
// which may outlive the test's objects by one step.
class VirtualClock
{
public:
    // The worker's sleep.
    void Sleep(std::int64_t microseconds)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        fWakeAt = fNow + microseconds;
        fChanged.notify_all();
        fChanged.wait(lock, [&] { return fReleased || fNow >= fWakeAt; });
        fWakeAt = -1;
    }
    // Waits (bounded) until the worker sleeps; false when it never does.
    bool WaitAsleep()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        return fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fWakeAt >= 0; });
    }
    // Moves time to the worker's wake-up and waits until its next step
    // ends in the next sleep. False when the worker does not come back.
    bool Step()
    {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            if (fWakeAt < 0)
                return false;
            fNow = fWakeAt;
            fChanged.notify_all();
        }
        std::unique_lock<std::mutex> lock(fMutex);
        return fChanged.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return fWakeAt >= 0 && fWakeAt > fNow; });
    }
    std::int64_t Now()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fNow;
    }
    // Lets the worker run freely from now on, to end.
    void Release()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fReleased = true;
        fChanged.notify_all();
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::int64_t fNow = 0;
    std::int64_t fWakeAt = -1;
    bool fReleased = false;
};

int CountCovering(const std::vector<PRect>& invalidations, PRect frame)
{
    int count = 0;
    for (const PRect& r : invalidations)
        if (r.left <= frame.left && r.top <= frame.top && r.right >= frame.right &&
            r.bottom >= frame.bottom)
            count++;
    return count;
}

// The meter on a virtual clock, with levels the test writes before each
// step of the worker and a render after each step, as the main thread's
// pass follows invalidations.
class MeterOnVirtualClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(200, 40);
        ASSERT_NE(window->Run(), 0);
        root = test_support::PlainElement(PRect(0, 0, 200, 40), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        meter = new UIAudioLevelDisplay(-60, 12);
        meter->fLeftLevel = &left;
        meter->fRightLevel = &right;
        meter->fClip = &clip;
        meter->SetFrame(kFrame);
        auto shared = clock;
        meter->SetWorkerSleep([shared](std::int64_t pause) { shared->Sleep(pause); });
        UnderViewLock(window, [&] { root->AddElement(meter); });
        window->RunMainThreadPass();
        ASSERT_TRUE(clock->WaitAsleep());
    }
    void TearDown() override
    {
        clock->Release();
        if (window != nullptr)
            window->Quit();
    }
    // The meter's invalidations over `seconds` of virtual time. `sound`
    // (step number) raises the levels as an audio block does, before each
    // step and again before the render that follows it (blocks come far
    // more often than the worker's steps).
    template <typename Sound> int RedrawsOver(double seconds, Sound sound)
    {
        window->RunMainThreadPass();
        window->ClearRecords();
        const std::int64_t end = clock->Now() + std::int64_t(seconds * 1e6);
        int step = 0;
        while (clock->Now() < end) {
            sound(step);
            EXPECT_TRUE(clock->Step());
            sound(step++);
            window->RunMainThreadPass();
        }
        return CountCovering(window->PlatformInvalidations(), kFrame);
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::atomic<float> left{0}, right{0};
    std::atomic<bool> clip{false};
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    UIAudioLevelDisplay* meter = nullptr;
};

// While sound plays the meter redraws at most 30 times a second, however
// much the levels change; a steady level redraws once, silence never.
TEST_F(MeterOnVirtualClock, RedrawsAtMost30TimesASecondAndNotAtAllInSilence)
{
    const int playing = RedrawsOver(1.0, [&](int step) {
        left = step % 2 == 0 ? 0.9f : 0.05f;
        right = step % 3 == 0 ? 0.5f : 0.01f;
    });
    EXPECT_GT(playing, 10);
    EXPECT_LE(playing, 30);

    const int steady = RedrawsOver(1.0, [&](int) {
        left = 0.3f;
        right = 0.3f;
    });
    EXPECT_LE(steady, 1);

    // The sound stops: the bars fall (a redraw per step while they move),
    // then nothing for as long as the silence lasts.
    const int falling = RedrawsOver(3.0, [](int) {});
    EXPECT_GT(falling, 0);
    EXPECT_EQ(left.load(), 0.0f);
    EXPECT_EQ(RedrawsOver(2.0, [](int) {}), 0);

    // The clip bar coming and going is drawn once each.
    EXPECT_EQ(RedrawsOver(1.0, [&](int step) { clip = step < 5; }), 2);
}

} // namespace
