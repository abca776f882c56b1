// The canvas's layout containers are freed and built anew by every rebuild
// and walked by the zoom and centring animation under the view lock: a
// rebuild on one thread (an edit from a menu) while another walks the
// layout (the animation's step) must never free what the walk reads.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "engine/modules/sources/SimpleWaveforms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::WorkspaceInWindow;

TEST(UIWorkspaceConcurrencyTest, RebuildsNeverFreeTheLayoutTheAnimationWalks)
{
    WorkspaceInWindow w;
    // Three sources side by side: a layout tree of several containers.
    auto* queue = new ProcessorQueue();
    for (int i = 0; i < 3; i++)
        queue->AddProcessor(new SimpleWaveforms(), nullptr);
    auto* sound = new Sound();
    sound->SetMaximumPolyphony(4);
    sound->AddProcessorQueue(queue);
    w.manager.AddChannel(new SoundChannel(0, sound));
    w.Show(sound);

    std::atomic<bool> stop{false};
    // What the animation's step does: lay the existing layout out again
    // (under the view lock, which the call takes).
    std::thread animation([&] {
        while (!stop.load())
            w.workspace->LayoutExistingProcessors();
    });
    for (int i = 0; i < 300; i++)
        w.workspace->RegenerateUI();
    stop.store(true);
    animation.join();
    w.Pass();
    EXPECT_EQ(w.workspace->Panels().CountItems(), 3);
}

} // namespace
