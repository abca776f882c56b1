#include "editor/controls/UILineSegmentView.h"

#include "engine/partials/Partials.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace line_segment_view_concurrency_test
{

// A panel's worker sets new lines and bars of changing sizes (a wavetable
// import, a waveform recomputed) while the window draws the view: every
// drawing sees one whole set of data and stays in its buffer.
TEST(UILineSegmentViewConcurrency, WorkerSetsDataWhileTheWindowDraws)
{
    constexpr int kRounds = 400;
    UILineSegmentView view;
    view.SetFrame(PRect(4, 4, 204, 84));
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        Partials partials(Partials::NoPartials{});
        for (int round = 0; !stop.load() && round < 100000; round++) {
            const int count = 1 + (round * 37) % 1500;
            TArray<float> values;
            for (int i = 0; i < count; i++)
                values.AddItem(float((i + round) % 17) / 8.0f - 1.0f);
            view.SetYArray(values, 0, float(count), -1, 1, round % 5 == 0);
            partials.SetPartialCount(0);
            for (int k = 1; k <= count % 700; k++)
                partials.AddPartial(float(k), 1.0f / float(k), k % 2 == 0 ? 0.5f : 0.0f);
            view.SetPartialDisplay(partials, true, round % 3 == 0 ? 1.0f : 0.0f);
        }
    });
    test_support::GuardedCanvas canvas(208, 88, 0xFF000000);
    for (int round = 0; round < kRounds; round++) {
        PBufferWindow buffer = canvas.View();
        view.Render(&buffer);
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(canvas.GuardsIntact());
}

} // namespace line_segment_view_concurrency_test
