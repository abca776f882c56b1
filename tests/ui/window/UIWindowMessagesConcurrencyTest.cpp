// Messages, feedback bubbles and feedback entries posted from two threads
// while the main thread renders and then closes the window: the fades still
// running, the bubbles still open and the entries left must all go cleanly.

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using test_support::TestWindow;
using test_support::TickThread;
using test_support::WaitUntil;

namespace
{

using W = UIWindowBase;

// One poster: every kind of notice, and the entry list worked as a stack.
void Post(TestWindow* window, int seed, std::atomic<int>& rounds)
{
    for (int i = 0; i < 400 && !window->IsQuitting(); i++) {
        const float x = float((seed * 37 + i * 11) % 300);
        switch (i % 5) {
        case 0:
            W::AddAnimatedErrorMessageV2(window, "The sample could not be read");
            break;
        case 1: {
            const layer_id id = W::AddAnimatedInfoMessageV2(window, "Rendering", "partials", false);
            window->SetInfoMessageLine2(id, "done");
            window->RemoveMessage(id);
            break;
        }
        case 2: {
            const layer_id id = window->OpenStandardFeedbackLayer(
                PPoint(x, 50), UI_SIDE_TOP, PString("Saved"), i % 4, true, 20000);
            window->SetFeedbackLayerText(id, "Saved again");
            break;
        }
        case 3:
            window->HighlightArea(PRect(x, 20, x + 40, 60), 0);
            break;
        default: {
            W::FeedbackEntry* first = window->AddFeedbackEntry("Loading", true, false, true);
            window->UpdateFeedbackEntry(first, nullptr, 0.5f);
            W::FeedbackEntry* second = window->AddFeedbackEntry("Scanning", false, false, true);
            window->UpdateFeedbackEntry(second, "Scanned", -1);
            // The other thread's stack may have taken these away already.
            if (i % 10 == 4)
                window->RemoveFeedbackEntry(second);
            break;
        }
        }
        rounds++;
    }
}

TEST(MessagesConcurrency, ClosingWhileNoticesArePostedFromTwoThreadsIsClean)
{
    test_support::DefaultFontEngine engine;
    TestWindow* window = test_support::NewRootedWindow(400, 200);
    window->OpenWindow();
    // The handler builds the status element, as an editor's would.
    window->SetFeedbackHandler(
        [](UIWindowBase* w) { std::unique_ptr<UIBubbleLayer> bubble(w->BuildFeedbackBubble()); });

    std::atomic<int> rounds{0};
    std::vector<std::thread> posters;
    for (int seed = 0; seed < 2; seed++) {
        // Each poster holds a reference: the last to let go frees the
        // window, with the entries still in its list.
        window->Acquire();
        posters.emplace_back([window, seed, &rounds] {
            Post(window, seed, rounds);
            window->Release();
        });
    }
    {
        TickThread ticks(window, true);
        EXPECT_TRUE(WaitUntil([&] { return rounds.load() >= 60; }));
        ticks.Stop();
    }
    window->Quit();
    for (std::thread& poster : posters)
        poster.join();
}

} // namespace
