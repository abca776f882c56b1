// The About page's measurement against the live engine and the editor's
// end: silence while it runs and sound after it, a cancel that returns
// within a block, and an editor (or instance) destroyed mid-run. Under
// ThreadSanitizer any unordered use of the manager or the page shows.

#include "editor/settings/PerformanceMeasure.h"
#include "engine/sound/SoundManager.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;

// The loudest sample of a few blocks of the manager's host output.
float RenderPeak(SoundManager& manager, unsigned long long& time)
{
    std::vector<float> left(256);
    std::vector<float> right(256);
    float peak = 0;
    for (int block = 0; block < 8; block++, time += 256) {
        manager.RenderFloatStereo(time, 256, left.data(), right.data());
        for (float sample : left)
            peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

// A live manager sounding one note.
class SoundingManager
{
public:
    SoundingManager()
    {
        manager.SetSamplingRate(48000);
        (void)manager.CreatePresetWithAPartialSource();
        manager.KeyPress(0, 0, 69, 1.0f);
    }
    SoundManager manager;
    unsigned long long time = 0;
};

TEST(PerformanceMeasure, LiveEngineIsSilentWhileMeasuringAndSoundsAfter)
{
    SoundingManager live;
    ASSERT_GT(RenderPeak(live.manager, live.time), 0.01f);

    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> reports{0};
    std::string report;
    PerformanceMeasure measure(&live.manager, [&](PString const& text, bool measured) {
        report = text.String();
        EXPECT_TRUE(measured);
        reports.fetch_add(1);
    });
    measure.SetBenchmark([&](std::atomic<bool> const& cancel) -> std::int64_t {
        inside.store(true);
        while (!release.load() && !cancel.load())
            p_snooze(1000);
        return 2'000'000;
    });
    ASSERT_EQ(measure.Start(), 0);
    EXPECT_EQ(measure.Start(), -1) << "one run per object";
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    EXPECT_EQ(RenderPeak(live.manager, live.time), 0.0f);

    release.store(true);
    ASSERT_TRUE(WaitUntil([&] { return reports.load() == 1; }));
    EXPECT_EQ(measure.Start(), -1) << "one figure per object";
    measure.Cancel(); // joins; the run is over
    EXPECT_EQ(report,
              "Approx. 5000 partials can be rendered simultaneously on a single processor core");
    EXPECT_GT(RenderPeak(live.manager, live.time), 0.01f);
}

// A run that gives no figure says so, and the next one may be tried.
TEST(PerformanceMeasure, FailedRunReportsFailureAndMayBeTriedAgain)
{
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> reports;
    PerformanceMeasure measure(nullptr, [&](PString const& text, bool measured) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back(text.String(), measured);
    });
    std::atomic<int> runs{0};
    measure.SetBenchmark([&](std::atomic<bool> const&) -> std::int64_t {
        return runs.fetch_add(1) == 0 ? -1 : 10'000'000;
    });
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return reports.size();
    };
    ASSERT_EQ(measure.Start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return count() == 1; }));
    ASSERT_EQ(measure.Start(), 0) << "a failed run may be tried again";
    ASSERT_TRUE(WaitUntil([&] { return count() == 2; }));
    EXPECT_EQ(measure.Start(), -1);
    measure.Cancel();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reports[0], std::make_pair(std::string("The measurement failed."), false));
    EXPECT_EQ(reports[1],
              std::make_pair(std::string("Approx. 1000 partials can be rendered simultaneously "
                                         "on a single processor core"),
                             true));
}

TEST(PerformanceMeasure, CancelStopsARealRunWithoutAReportAndTurnsSoundOn)
{
    SoundingManager live;
    std::atomic<int> reports{0};
    std::atomic<bool> started{false};
    {
        PerformanceMeasure measure(&live.manager,
                                   [&](PString const&, bool) { reports.fetch_add(1); });
        // The real benchmark, long enough (minutes) to be under way however
        // late this thread gets to run again: the measuring thread may be
        // real-time and have this core.
        measure.SetBenchmark([&](std::atomic<bool> const& cancel) {
            started.store(true);
            SoundManager own;
            return own.RunBenchmarkSilent(PerformanceMeasure::kPartials, PerformanceMeasure::kRate,
                                          PerformanceMeasure::kBlock, 1000000, &cancel);
        });
        ASSERT_EQ(measure.Start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        EXPECT_FALSE(live.manager.rendering_enabled.load());
        // The destructor cancels and joins: the run stops at its next block.
    }
    EXPECT_EQ(reports.load(), 0);
    EXPECT_TRUE(live.manager.rendering_enabled.load());
    EXPECT_GT(RenderPeak(live.manager, live.time), 0.01f);
}

TEST(PerformanceMeasure, BenchmarkStopsAtOnceWhenCancelledAndRejectsBadArguments)
{
    SoundManager manager;
    std::atomic<bool> cancel{true};
    EXPECT_EQ(manager.RunBenchmarkSilent(1000, 48000, 480, 1000, &cancel), -1);
    EXPECT_EQ(manager.RunBenchmarkSilent(1000, 0, 480, 10), -1);
    cancel.store(false);
    EXPECT_GE(manager.RunBenchmarkSilent(10, 48000, 64, 4, &cancel), 0);
}

class PerformanceMeasureEditorTest : public EditorWindowFixture
{
};

TEST_F(PerformanceMeasureEditorTest, ButtonIsDisabledAndEditorMayGoWhileItRuns)
{
    QorinEditor* editor = OpenEditor();
    editor->AboutMeasureButtonPressed();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_FALSE(editor->fAboutMeasureButton->IsEnabled());
    EXPECT_STREQ(editor->fAboutMeasureResult->Text(), "Please wait. It takes a few seconds...");
    Window()->UnlockViewHierarchy();
    // A second press starts nothing more.
    editor->AboutMeasureButtonPressed();

    // The instance goes, mid-run as a rule (the run takes a few hundred
    // milliseconds at least): the run is cancelled and joined before the
    // page and the editor go.
    CloseEditor();
    EXPECT_TRUE(fSoundManager.rendering_enabled.load());
}

// A run that fails says so and gives the button back; the next run's
// figure is the page's one, and the button stays off after it.
TEST_F(PerformanceMeasureEditorTest, FailedRunGivesTheButtonBackForAnotherTry)
{
    QorinEditor* editor = OpenEditor();
    std::atomic<int> runs{0};
    editor->fMeasureBenchmark = [&](std::atomic<bool> const&) -> std::int64_t {
        return runs.fetch_add(1) == 0 ? -1 : 5'000'000;
    };
    auto state = [&](const char* prefix, bool enabled) {
        if (!Window()->LockViewHierarchy())
            return false;
        const bool reached =
            std::string(editor->fAboutMeasureResult->Text()).rfind(prefix, 0) == 0 &&
            editor->fAboutMeasureButton->IsEnabled() == enabled;
        Window()->UnlockViewHierarchy();
        return reached;
    };
    editor->AboutMeasureButtonPressed();
    ASSERT_TRUE(WaitUntil([&] { return state("The measurement failed.", true); }));
    editor->AboutMeasureButtonPressed();
    ASSERT_TRUE(WaitUntil([&] { return state("Approx. 2000 partials", false); }));
    editor->AboutMeasureButtonPressed();
    EXPECT_EQ(runs.load(), 2);
}

// The button reports its release under the view lock. With the window link
// held by a thread that waits for that lock (as the status updater may),
// the press must not wait for the link; this thread plays the input thread.
TEST_F(PerformanceMeasureEditorTest, PressUnderTheViewLockDoesNotWaitForTheLink)
{
    QorinEditor* editor = OpenEditor();
    editor->fMeasureBenchmark = [](std::atomic<bool> const&) -> std::int64_t { return -1; };
    std::atomic<bool> linkHeld{false};
    std::atomic<bool> pressed{false};
    std::atomic<bool> sawPress{false};
    ASSERT_TRUE(Window()->LockViewHierarchy());
    std::thread holder([&] {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        linkHeld.store(true);
        // Bounded: a press that waits for the link gets it when this gives
        // up, and the test fails instead of hanging.
        sawPress.store(WaitUntil([&] { return pressed.load(); }));
        if (sawPress.load() && Window()->LockViewHierarchy())
            Window()->UnlockViewHierarchy();
    });
    EXPECT_TRUE(WaitUntil([&] { return linkHeld.load(); }));
    editor->AboutMeasureButtonPressed();
    pressed.store(true);
    EXPECT_FALSE(editor->fAboutMeasureButton->IsEnabled());
    EXPECT_STREQ(editor->fAboutMeasureResult->Text(), "Please wait. It takes a few seconds...");
    Window()->UnlockViewHierarchy();
    holder.join();
    EXPECT_TRUE(sawPress.load()) << "the press waited for the link";
}

// The unit's moves of the tree: out of a closing window (to = null: the
// view stays closed) and into a new one, under the link, then each window's
// lock.
void MoveTree(QorinEditor* editor, UIElement*& kept, TestWindow* from, TestWindow* to)
{
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    if (from != nullptr) {
        ASSERT_TRUE(from->LockViewHierarchy());
        kept = from->RootElement();
        from->SetRootElement(new UIString("Closing...", false), false, false, false);
        from->UnlockViewHierarchy();
        editor->SetWindow(nullptr);
    }
    if (to == nullptr)
        return;
    ASSERT_TRUE(to->LockViewHierarchy());
    to->SetRootElement(kept, false, true, false);
    to->UnlockViewHierarchy();
    kept = nullptr;
    editor->SetWindow(to);
}

TEST_F(PerformanceMeasureEditorTest, ResultReachesThePageWhereverItIsWhenTheRunEnds)
{
    QorinEditor* editor = OpenEditor();
    auto* second = new TestWindow(kWidth, kHeight);
    TestWindowHolder secondHolder(second);
    UIElement* kept = nullptr;

    editor->AboutMeasureButtonPressed();
    // The view closes while the run goes on: the result goes into the kept
    // tree under the link alone.
    MoveTree(editor, kept, Window(), nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        return std::string(editor->fAboutMeasureResult->Text()).rfind("Approx. ", 0) == 0;
    }));
    EXPECT_TRUE(fSoundManager.rendering_enabled.load());

    // Reopened in another window, the page is that window's.
    MoveTree(editor, kept, nullptr, second);
    ASSERT_TRUE(second->LockViewHierarchy());
    EXPECT_EQ(editor->fAboutMeasureResult->Window(), second);
    EXPECT_FALSE(editor->fAboutMeasureButton->IsEnabled());
    second->UnlockViewHierarchy();

    // Back to the fixture's window for the editor's end.
    MoveTree(editor, kept, second, Window());
}

} // namespace
