#include "editor/meters/UIAudioLevelDisplay.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::TestWindow;
using test_support::WaitUntil;

// An audio thread raising the levels as the sound manager does, until told
// to stop.
class FakeAudio
{
public:
    FakeAudio()
        : fThread([this] {
              while (!fStop.load()) {
                  if (fActive.load()) {
                      left.store(0.5f);
                      right.store(0.25f);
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
        root->AddElement(meter);
        return meter;
    }

    FakeAudio audio;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// The first render starts the worker; while levels come in it invalidates
// the meter by itself, and it ends when the meter leaves the window, while
// the main thread keeps drawing and the audio thread keeps writing.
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

    ASSERT_EQ(root->RemoveElementButDontDelete(meter, false), 0);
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

} // namespace
