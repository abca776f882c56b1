// The window's listing on the main thread reads the workspace's targets
// (its junctions, its connections, the panels' titles) under the view lock
// while another thread replaces the sound the workspace shows, as a preset
// loaded on the window's looper does: the layout it reads changes only
// under that lock.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "ui/window/UIWindowInspection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{

using test_support::WorkspaceInWindow;

// Waveforms into a filter, or a filter alone: free junctions either way.
struct TwoSounds {
    Sound chain;
    Sound lone;
    TwoSounds()
    {
        PartialProcessor* source = CreateProcessorForClass(kClassSimpleWaveforms);
        EXPECT_TRUE(chain.InsertProcessorAfter(source, nullptr, nullptr));
        EXPECT_TRUE(
            chain.InsertProcessorAfter(CreateProcessorForClass(kClassFilter), source, nullptr));
        EXPECT_TRUE(
            lone.InsertProcessorAfter(CreateProcessorForClass(kClassFilter), nullptr, nullptr));
    }
};

TEST(WorkspaceListingConcurrency, ListingWhileAnotherThreadReplacesTheSound)
{
    TwoSounds sounds;
    WorkspaceInWindow w;
    w.Show(&sounds.chain);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 40; i++)
            w.workspace->SetSound(i % 2 == 0 ? &sounds.lone : &sounds.chain);
        done = true;
    });
    int listings = 0;
    while (!done.load() || listings == 0) {
        std::string text;
        if (ui_list_window_elements(w.window, text, 5000, nullptr) >= 0)
            listings++;
    }
    loader.join();
    EXPECT_GT(listings, 0);
    std::string text;
    ASSERT_GE(ui_list_window_elements(w.window, text, 5000, nullptr), 0);
    EXPECT_NE(text.find("target 0 1 junction "), std::string::npos) << text;
}

} // namespace
