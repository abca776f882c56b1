#include "ui/widgets/UIString.h"

#include "framework/RenderingKit/PFont.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/NullElementWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{

using test_support::DefaultFontEngine;
using test_support::NullElementWindow;

// Counts redraws and layout requests; can refuse its lock.
class CountingWindow : public NullElementWindow
{
public:
    bool LockViewHierarchy() override { return !refuseLock; }
    void Invalidate(PRect, int, UIElement*) override { redraws++; }
    void InvalidateLayoutInLayer(layer_id, UIElement*, bool) override { layouts++; }

    bool refuseLock = false;
    int redraws = 0;
    int layouts = 0;
};

constexpr const char* kWords = "wave wave wave wave";

class UIStringTest : public ::testing::Test
{
protected:
    void SetUp() override { fFont = fEngine->GetSystemFont(); }
    void TearDown() override { fFont->Release(); }

    float Measure(const char* text) const
    {
        return float(fEngine.Measure(text, int(std::strlen(text)), fFont));
    }

    // The measured size of the words with the given wrap width, the element
    // being `frameWidth` wide.
    static PPoint Measured(std::int32_t wrapWidth, float frameWidth)
    {
        UIString label(kWords, nullptr, 0xFF000000, true);
        label.ResizeTo(frameWidth, 20, false);
        label.fWrapWidth = wrapWidth;
        label.CalculatePreferredSize();
        float width = 0, height = 0;
        label.GetPreferredSize(&width, &height);
        return PPoint(width, height);
    }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

// Room for two of the four words a line: the text wraps into two lines at a
// wrap width in pixels, or at the element's own width for a wrap width of 1.
TEST_F(UIStringTest, WrapWidthBreaksTheTextIntoLines)
{
    const float oneLine = Measured(0, 10).x;
    const float oneLineHeight = Measured(0, 10).y;
    ASSERT_EQ(oneLine, Measure(kWords));
    const float twoWords = Measure("wave wave");
    const int room = int(twoWords) + 2;
    ASSERT_LT(room, Measure("wave wave wave"));

    struct Case {
        const char* what;
        std::int32_t wrapWidth;
        float frameWidth;
        bool wraps;
    };
    const Case cases[] = {
        {"pixels", room, 10, true},
        {"own width", 1, float(room), true},
        {"no wrapping", 0, float(room), false},
        {"negative", -5, float(room), false},
        {"beyond 16 bits", std::numeric_limits<std::int32_t>::max(), 10, false},
        {"own width, huge frame", 1, 1e30f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PPoint size = Measured(c.wrapWidth, c.frameWidth);
        if (c.wraps) {
            EXPECT_GE(size.x, twoWords);
            EXPECT_LT(size.x, Measure("wave wave wave"));
            EXPECT_GE(size.y, 2 * oneLineHeight - 1);
        } else {
            EXPECT_GE(size.x, oneLine);
            EXPECT_EQ(size.y, oneLineHeight);
        }
    }

    // A corrupt frame still wraps, one word a line.
    const PPoint tight = Measured(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_LT(tight.x, twoWords);
    EXPECT_GE(tight.y, 4 * oneLineHeight - 3);
}

TEST_F(UIStringTest, SetTextRedrawsNewTextAndAsksForLayoutWhenItsSizeChanges)
{
    CountingWindow window;
    UIString label("wave", nullptr, 0xFF000000, true);
    UIElement::SetWindowAndCallAttachedToWindowRecursive(&label, &window);
    ASSERT_EQ(Measure("evaw"), Measure("wave"));
    struct Step {
        const char* text;
        bool resize;
        bool refuseLock;
        const char* shown;
        int redraws;
        int layouts;
    };
    const Step steps[] = {
        {"wave", true, false, "wave", 0, 0},            // the same text
        {"wave wave", false, false, "wave wave", 1, 0}, // no resizing asked
        {"wave", true, false, "wave", 2, 1},            // narrower
        {"evaw", true, false, "evaw", 3, 1},            // the same size
        {"wave wave", true, true, "evaw", 3, 1},        // lock refused
        {nullptr, true, false, "", 4, 2},               // empty
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text != nullptr ? step.text : "null");
        window.refuseLock = step.refuseLock;
        label.SetText(step.text, step.resize);
        EXPECT_STREQ(label.Text(), step.shown);
        EXPECT_EQ(window.redraws, step.redraws);
        EXPECT_EQ(window.layouts, step.layouts);
    }
    UIElement::ResetWindowAndCallDetachedFromWindowRecursive(&label);
}

} // namespace
