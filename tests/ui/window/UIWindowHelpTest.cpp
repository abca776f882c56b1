// Pop-up help of a window without a display: the show-help request finds the
// element under the pointer and shows its text in a bubble, a status line
// or nowhere; moves, presses, wheel turns and the switches hide it again.

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIHelpWindow.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{

using test_support::EventLog;
using test_support::PointerElement;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitForInputIdle;

constexpr float kWidth = 300;
constexpr float kHeight = 200;

using EditingWindow = TestWindow;

// A shown 300 x 200 window in bubble mode whose root holds "a" (10, 10,
// 110, 60) and "b" (150, 10, 250, 60), both with help texts, and "quiet"
// (10, 100, 110, 150) without.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new EditingWindow(kWidth, kHeight);
        holder = std::make_unique<TestWindowHolder>(window);
        root = new UIElement(PRect(0, 0, kWidth, kHeight), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        a = Add(new PointerElement(PRect(10, 10, 110, 60), "a", &log));
        a->SetHelpText("Help A");
        b = Add(new PointerElement(PRect(150, 10, 250, 60), "b", &log));
        b->SetHelpText("Help B");
        quiet = Add(new PointerElement(PRect(10, 100, 110, 150), "quiet", &log));
        window->SetHelpMode(2, 0, nullptr);
    }

    template <typename T> T* Add(T* element)
    {
        UIViewLock lock(window);
        root->AddElement(element);
        return element;
    }

    // The pointer moves to the point and rests there until the help task's
    // request reaches the main thread.
    void RestAt(PPoint point)
    {
        window->Move(point).ReplayScript();
        window->HandleShowHelpRequest();
    }
    void PressAt(PPoint point)
    {
        window->Press(point).ReleaseButtons(point).ReplayScript();
        WaitForInputIdle(window);
    }

    // The open bubble's tree, frame and text (empty when it shows none).
    struct Bubble {
        layer_id layer = 0;
        PRect frame;
        std::string text;
        UIElement* firstChild = nullptr;
        std::uint32_t flags = 0;
    };
    Bubble OpenBubble()
    {
        Bubble bubble;
        EXPECT_TRUE(window->LockViewHierarchy());
        bubble.layer = window->HelpLayer();
        if (UIElement* tree = window->LayerInfo(bubble.layer, nullptr, nullptr, nullptr, nullptr)) {
            bubble.frame = tree->Frame();
            bubble.flags = window->LayerFlags(bubble.layer);
            bubble.firstChild = tree->ChildAt(0);
            if (auto* label = dynamic_cast<UIString*>(bubble.firstChild))
                bubble.text = label->Text() != nullptr ? label->Text() : "";
        }
        window->UnlockViewHierarchy();
        return bubble;
    }

    test_support::DefaultFontEngine fonts;
    EventLog log;
    EditingWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* root = nullptr;
    PointerElement* a = nullptr;
    PointerElement* b = nullptr;
    PointerElement* quiet = nullptr;
};

TEST_F(HelpTest, ARestingPointerOpensOneBubbleBesideItWithTheText)
{
    RestAt(PPoint(30, 30));
    ASSERT_TRUE(window->IsHelpTextActive());
    const Bubble bubble = OpenBubble();
    ASSERT_NE(bubble.layer, 0);
    EXPECT_EQ(bubble.text, "Help A");
    EXPECT_EQ(bubble.frame.LeftTop(), PPoint(46, 46)); // 16 right of and below the pointer
    EXPECT_EQ(bubble.flags, 0x418u);                   // ignores the pointer, above normal layers
    EXPECT_EQ(window->LastHelpElement(), a);

    // Resting on, the task runs again: the bubble is not replaced.
    window->HandleShowHelpRequest();
    EXPECT_EQ(OpenBubble().layer, bubble.layer);
    EXPECT_EQ(window->CountLayers(), 1);

    RestAt(PPoint(30, 120)); // an element without help text
    EXPECT_FALSE(window->IsHelpTextActive());
    EXPECT_EQ(window->HelpLayer(), 0);
}

TEST_F(HelpTest, OtherModesMarkHelpShownWithoutABubble)
{
    // Mode 0 draws nothing, yet counts as shown until the next press.
    window->SetHelpMode(0, 77, nullptr);
    EXPECT_EQ(window->HelpTime(), 77);
    RestAt(PPoint(30, 30));
    EXPECT_TRUE(window->IsHelpTextActive());
    EXPECT_EQ(window->CountLayers(), 0);
    PressAt(PPoint(30, 30));
    EXPECT_FALSE(window->IsHelpTextActive());

    // Mode 1 writes into the status line, which keeps the text.
    auto* status = Add(new UIString("", nullptr, 0xFF000000, true));
    status->SetFrame(PRect(150, 100, 290, 130));
    window->SetHelpMode(1, 0, status);
    RestAt(PPoint(160, 20));
    EXPECT_TRUE(window->IsHelpTextActive());
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_STREQ(status->Text(), "Help B");
    window->HideHelpText(false);
    EXPECT_FALSE(window->IsHelpTextActive());
    EXPECT_STREQ(status->Text(), "Help B");
}

TEST_F(HelpTest, ALongHelpTextShowsItsBeginningAndDots)
{
    auto* status = Add(new UIString("", nullptr, 0xFF000000, true));
    status->SetFrame(PRect(150, 100, 290, 130));
    window->SetHelpMode(1, 0, status);
    const std::string text(200000, 'h');
    window->ShowHelpText(text.c_str(), PPoint(30, 30), nullptr);
    EXPECT_EQ(std::string(status->Text()),
              std::string(UIWindowBase::kMostHelpTextBytes, 'h') + "...");
    window->HideHelpText(false);

    const std::string fits(UIWindowBase::kMostHelpTextBytes, 'f');
    window->ShowHelpText(fits.c_str(), PPoint(30, 30), nullptr);
    EXPECT_EQ(std::string(status->Text()), fits);
    window->HideHelpText(false);
}

TEST_F(HelpTest, TheHookRunsBeforeShowingAndMaySupplyTheTextOrAnElement)
{
    auto* hooked = Add(new PointerElement(PRect(150, 100, 250, 150), "hooked", &log));
    int calls = 0;
    std::string supply;
    bool supplyElement = false;
    hooked->OnHelpWillShow([&](UIElement* element, PPoint) {
        calls++;
        if (!supply.empty())
            element->SetHelpText(supply.c_str());
        if (supplyElement)
            element->SetHelpElement(
                new UIElement(PRect(0, 0, 40, 20), "content", 0, 40, 40, 20, 20, 0, 0));
    });

    // Help flag, no text, no element: the hook ran, nothing shows.
    RestAt(PPoint(160, 110));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(window->IsHelpTextActive());

    supply = "Late text";
    window->HandleShowHelpRequest();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(OpenBubble().text, "Late text");
    window->HideHelpText(true);

    // An element in place of a text: the bubble takes it, the element
    // forgets it (a new one comes with every showing).
    hooked->SetHelpText("");
    supply.clear();
    supplyElement = true;
    window->HandleShowHelpRequest();
    const Bubble bubble = OpenBubble();
    ASSERT_NE(bubble.firstChild, nullptr);
    EXPECT_STREQ(bubble.firstChild->Name(), "content");
    EXPECT_EQ(hooked->HelpElement(), nullptr);
    // Resting on: the open bubble keeps its element; the new one is freed
    // (the leak checker of the sanitizer builds sees it otherwise).
    window->HandleShowHelpRequest();
    EXPECT_EQ(OpenBubble().firstChild, bubble.firstChild);
}

TEST_F(HelpTest, MovingMoreThan32PixelsInsideDismissesUntilAnotherElementShowedHelp)
{
    RestAt(PPoint(30, 30));
    window->Move(PPoint(62, 30)).ReplayScript(); // 32 pixels: stays
    EXPECT_TRUE(window->IsHelpTextActive());
    window->Move(PPoint(40, 40)).ReplayScript(); // back near the anchor
    EXPECT_TRUE(window->IsHelpTextActive());
    window->Move(PPoint(63, 30)).ReplayScript(); // 33 pixels: goes
    EXPECT_FALSE(window->IsHelpTextActive());
    EXPECT_EQ(window->DismissedHelpElement(), a);

    RestAt(PPoint(64, 31));
    EXPECT_FALSE(window->IsHelpTextActive()) << "dismissed help came back";

    RestAt(PPoint(160, 20));
    EXPECT_EQ(OpenBubble().text, "Help B");
    EXPECT_EQ(window->DismissedHelpElement(), nullptr);
    RestAt(PPoint(30, 30));                 // moving onto "a" hides "b"'s help...
    EXPECT_EQ(OpenBubble().text, "Help A"); // ...and "a" shows its own again
}

TEST_F(HelpTest, PressesWheelTurnsAndMovesOffHideTheHelp)
{
    const struct {
        const char* name;
        std::function<void()> hide;
    } cases[] = {
        {"press", [this] { PressAt(PPoint(30, 30)); }},
        {"wheel", [this] { window->Wheel(PPoint(30, 30), 1).ReplayScript(); }},
        {"onto another element with help",
         [this] { window->Move(PPoint(160, 20)).ReplayScript(); }},
        {"onto no element", [this] { window->Move(PPoint(130, 80)).ReplayScript(); }},
        {"help disabled", [this] { window->EnableHelp(false); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RestAt(PPoint(30, 30));
        ASSERT_TRUE(window->IsHelpTextActive());
        const layer_id layer = window->HelpLayer();
        testCase.hide();
        EXPECT_FALSE(window->IsHelpTextActive());
        EXPECT_EQ(window->HelpLayer(), 0);
        // The bubble fades out (or is gone already).
        ASSERT_TRUE(window->LockViewHierarchy());
        EXPECT_TRUE(window->LayerByID(layer) == nullptr || window->IsLayerClosing(layer));
        window->UnlockViewHierarchy();
        while (window->HelpEnableCount() < 0)
            window->EnableHelp(true);
    }
}

TEST_F(HelpTest, HelpStaysAwayWhileDisabledSuppressedInactiveOrEditing)
{
    const struct {
        const char* name;
        std::function<void(bool)> set;
    } cases[] = {
        {"disabled", [this](bool on) { window->EnableHelp(!on); }},
        {"suppressed", [this](bool on) { window->DisableHelpUntilNextClick(on); }},
        {"inactive", [this](bool on) { window->SetActive(!on); }},
        {"editing",
         [this](bool on) {
             if (on)
                 window->StartEditing(PRect(150, 100, 250, 120), "text", nullptr, nullptr, false,
                                      nullptr, false, 0);
             else
                 window->EndEditing(false);
             // Starting an edit also suppresses help until the next press:
             // only the edit itself is left to keep it away.
             window->DisableHelpUntilNextClick(false);
         }},
    };
    window->Move(PPoint(30, 30)).ReplayScript();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.set(true);
        // The timer's task, then the main thread's tick that handles what it
        // posted.
        EXPECT_TRUE(window->RunHelpTask());
        window->RunMainThreadPass();
        EXPECT_FALSE(window->IsHelpTextActive());
        testCase.set(false);
        EXPECT_TRUE(window->RunHelpTask());
        window->RunMainThreadPass();
        EXPECT_TRUE(window->IsHelpTextActive());
        window->HideHelpText(true);
    }

    // A press ends the suppression.
    window->DisableHelpUntilNextClick();
    PressAt(PPoint(30, 30));
    EXPECT_FALSE(window->IsHelpSuppressed());
}

TEST_F(HelpTest, TheBubbleStaysInsideTheWindow)
{
    // Near the right and bottom edges it is pushed back inside.
    auto* corner = Add(new PointerElement(PRect(200, 150, 300, 200), "corner", &log));
    corner->SetHelpText("Corner help");
    RestAt(PPoint(295, 195));
    const Bubble bubble = OpenBubble();
    ASSERT_NE(bubble.layer, 0);
    EXPECT_FLOAT_EQ(bubble.frame.right, kWidth);
    EXPECT_FLOAT_EQ(bubble.frame.bottom, kHeight);

    // A place left of or above the window becomes 0.
    ASSERT_TRUE(window->LockViewHierarchy());
    UIHelpWindow direct(window, PPoint(-20, -5), "x", nullptr);
    EXPECT_EQ(direct.Position(), PPoint(0, 0));
    direct.Quit(true);
    window->UnlockViewHierarchy();
}

// A window made smaller under an open bubble: the bubble moves back inside
// when it still fits, and closes when the window is now smaller than it.
TEST_F(HelpTest, AResizeKeepsTheBubbleInsideTheWindow)
{
    RestAt(PPoint(30, 30));
    const Bubble opened = OpenBubble();
    ASSERT_NE(opened.layer, 0);
    const float width = opened.frame.Width();
    const float height = opened.frame.Height();
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 10);

    // Cut 20 pixels off the bubble's right and 10 off its bottom.
    const float smallerWidth = opened.frame.right - 20;
    const float smallerHeight = opened.frame.bottom - 10;
    window->ResizeTo(smallerWidth, smallerHeight, false);
    window->RunMainThreadPass();
    ASSERT_EQ(window->Bounds(), PRect(0, 0, smallerWidth, smallerHeight));
    const Bubble moved = OpenBubble();
    EXPECT_EQ(moved.layer, opened.layer);
    EXPECT_EQ(moved.text, "Help A");
    EXPECT_FLOAT_EQ(moved.frame.right, smallerWidth);
    EXPECT_FLOAT_EQ(moved.frame.bottom, smallerHeight);
    EXPECT_FLOAT_EQ(moved.frame.Width(), width);
    EXPECT_FLOAT_EQ(moved.frame.Height(), height);

    // Narrower than the bubble: no place inside is left, so it closes.
    window->ResizeTo(width - 1, smallerHeight, false);
    window->RunMainThreadPass();
    EXPECT_FALSE(window->IsHelpTextActive());
    EXPECT_EQ(window->HelpLayer(), 0);
    EXPECT_EQ(window->CountLayers(), 0);

    // Help opens again at the new size, inside it.
    window->ResizeTo(kWidth, kHeight, false);
    window->RunMainThreadPass();
    RestAt(PPoint(40, 30));
    EXPECT_NE(OpenBubble().layer, 0);
}

TEST_F(HelpTest, AModalLayerHidesTheHelpOfEverythingBelow)
{
    auto* panel = new UIElement(PRect(0, 0, 100, 40), "panel", 0, 0, UIElement::kNoLimit, 0,
                                UIElement::kNoLimit, 0, 0);
    auto* inner = new PointerElement(PRect(0, 0, 50, 40), "inner", &log);
    inner->SetHelpText("Inner");
    panel->AddElement(inner);
    const layer_id layer = window->AddLayer(panel, PPoint(150, 100), 1, 0, 0, false, 0, 0);
    ASSERT_NE(layer, 0);

    // A plain layer shows its own elements' help and lets the rest through.
    RestAt(PPoint(160, 110));
    EXPECT_EQ(OpenBubble().text, "Inner");
    window->HideHelpText(true);
    RestAt(PPoint(30, 30));
    EXPECT_EQ(OpenBubble().text, "Help A");
    window->HideHelpText(true);

    // Modal, without closing everything on an outside press: nothing below
    // it shows help, not even the root tree far outside it.
    window->SetLayerFlags(layer, UIWindowBase::LAYER_MODAL);
    RestAt(PPoint(31, 30));
    EXPECT_FALSE(window->IsHelpTextActive());
    RestAt(PPoint(160, 110)); // its own elements still do
    EXPECT_EQ(OpenBubble().text, "Inner");
}

TEST(HelpDelayTest, OnlyTheThreeIndicesChangeTheDelay)
{
    // Nothing else in this program sets the process-wide delay.
    EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), 2048);
    UIWindowBase::SetHelpWindowDelay(3);
    UIWindowBase::SetHelpWindowDelay(-1);
    EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), 2048);
    const std::int64_t expected[] = {128, 512, 1024};
    for (int index = 0; index < 3; index++) {
        UIWindowBase::SetHelpWindowDelay(index);
        EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), expected[index]);
        UIWindowBase::SetHelpWindowDelay(index + 3);
        UIWindowBase::SetHelpWindowDelay(~index);
        EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), expected[index]);
    }
}

} // namespace
