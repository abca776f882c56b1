#include "ui/widgets/UIPopUp.h"

#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIMenuPresenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

using test_support::TestWindow;

namespace
{

using test_support::PresenterScope;

// Picks the second entry once `rebuilds` rebuilds happened while it is
// shown (or at once when 0).
class RebuildWaitingPresenter : public UIMenuPresenter
{
public:
    RebuildWaitingPresenter(std::atomic<int>* rebuilds, int wanted)
        : fRebuilds(rebuilds), fWanted(wanted)
    {
    }
    std::vector<int> Present(UIWindowBase*, PPoint, const std::vector<UIMenuEntry>&) override
    {
        const int start = fRebuilds->load();
        (void)test_support::WaitUntil([&] { return fRebuilds->load() >= start + fWanted; });
        return {1};
    }

private:
    std::atomic<int>* fRebuilds;
    int fWanted;
};

void Rebuild(UIPopUp& menu, int round)
{
    menu.RemoveAllItems();
    menu.AddItems(
        ("first " + std::to_string(round) + "|second " + std::to_string(round) + "|third").c_str());
    menu.SetMarked("third");
    (void)menu.FindMarked();
}

// A data item's notification rebuilds the menu on another thread while Go2
// shows it: the item the user picked was removed meanwhile, yet Go2 hands
// back a live item (parked, not freed) that reads as what was shown.
TEST(PopUpConcurrency, RebuildFromAnotherThreadWhileGo2IsOpen)
{
    auto* window = new TestWindow(200, 150);
    test_support::TestWindowHolder holder(window);
    std::unique_ptr<UIElement> element(test_support::PlainElement(PRect(0, 0, 10, 10)));
    UIPopUp menu;
    Rebuild(menu, 0);

    std::atomic<int> rebuilds{0};
    PresenterScope scope(std::make_shared<RebuildWaitingPresenter>(&rebuilds, 20));
    std::atomic<bool> stop{false};
    std::thread rebuilder([&] {
        for (int round = 1; !stop.load(); round++) {
            Rebuild(menu, round);
            rebuilds.fetch_add(1);
        }
    });

    // Several showings, each with rebuilds inside it; any item answered
    // must still be readable.
    std::thread caller([&] {
        for (int i = 0; i < 20; i++) {
            UIMenuItem* picked = menu.Go2(PPoint(), window, element.get());
            if (picked == nullptr)
                continue; // shown while empty: nothing at index 1
            const std::string label = picked->Label().String();
            EXPECT_EQ(label.rfind("second ", 0), 0u) << label;
            EXPECT_TRUE(picked->IsEnabled());
        }
    });
    caller.join();
    stop.store(true);
    rebuilder.join();
}

// The drawn menu works from its copy: keys on the main thread pick while
// another thread keeps rebuilding the live menu.
TEST(PopUpConcurrency, DrawnMenuPicksWhileTheMenuIsRebuilt)
{
    auto* window = new TestWindow(300, 200);
    test_support::TestWindowHolder holder(window);
    std::unique_ptr<UIElement> element(test_support::PlainElement(PRect(0, 0, 10, 10)));
    UIPopUp menu;
    Rebuild(menu, 0);
    PresenterScope scope(std::make_shared<UIMenuLayerPresenter>());

    UIMenuItem* picked = nullptr;
    std::thread caller([&] { picked = menu.Go2(PPoint(10, 10), window, element.get()); });
    ASSERT_TRUE(test_support::WaitUntil([&] { return window->HasInputGrab(); }));
    // Shown: from here on every item shown is removed again and again.
    std::atomic<bool> stop{false};
    std::thread rebuilder([&] {
        for (int round = 1; !stop.load(); round++)
            Rebuild(menu, round);
    });
    auto key = [&](int code) {
        window->OfferToInputGrabs([&](UIInputGrab& grab) { return grab.GrabKey(code, 0, 0); });
        (void)window->RunMainThreadPass();
    };
    key(UI_KEY_DOWN);
    key(UI_KEY_DOWN);
    key(13);
    caller.join();
    stop.store(true);
    rebuilder.join();
    ASSERT_NE(picked, nullptr);
    EXPECT_STREQ(picked->Label().String(), "second 0"); // removed, parked, valid
}

// The window quits while its input thread waits in Go2 for the drawn menu:
// the wait ends, Quit returns and the window goes without a hang or a stale
// access.
TEST(PopUpConcurrency, QuitWhileTheMenuIsOpenEndsTheWait)
{
    test_support::EventLog log;
    test_support::InputWindow input(&log);
    TestWindow* window = input.window;
    test_support::PointerElement* opener = input.a;
    UIPopUp menu;
    menu.AddItems("One|Two");
    auto* sub = new UIPopUp();
    sub->AddItems("Deep");
    menu.AddSubMenu("More", sub);
    PresenterScope scope(std::make_shared<UIMenuLayerPresenter>());

    std::atomic<bool> returned{false};
    std::atomic<UIMenuItem*> picked{nullptr};
    opener->onDown = [&](PPoint point) {
        picked.store(menu.Go2(point, window, opener));
        returned.store(true);
    };
    window->HandleMouseDown(20, 20, 0, 1, 1);
    ASSERT_TRUE(test_support::WaitUntil([&] { return window->HasInputGrab(); }));
    // A submenu open too: two layers go with the window.
    window->OfferToInputGrabs([](UIInputGrab& grab) { return grab.GrabKey(UI_KEY_UP, 0, 0); });
    window->OfferToInputGrabs([](UIInputGrab& grab) { return grab.GrabKey(UI_KEY_RIGHT, 0, 0); });
    (void)window->RunMainThreadPass();

    std::atomic<bool> quit{false};
    std::thread quitter([&] {
        window->Quit();
        quit.store(true);
    });
    const bool ended = test_support::WaitUntil([&] { return quit.load(); });
    EXPECT_TRUE(ended);
    if (!ended) {
        quitter.detach(); // a hang: fail rather than block the suite
        return;
    }
    quitter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(picked.load(), nullptr);
}

} // namespace
