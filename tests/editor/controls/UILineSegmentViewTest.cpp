#include "editor/controls/UILineSegmentView.h"

#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace line_segment_view_test
{

using test_support::GuardedCanvas;

// The canvas outside the view, and what the view's four tokens stand for
// here: opaque colours picked for the test.
constexpr std::uint32_t kCanvas = 0xFF777777;
constexpr std::uint32_t kBackground = 0xFF101010;
constexpr std::uint32_t kLine = 0xFF00FF00;
constexpr std::uint32_t kBar = 0xFFFF0000;
constexpr std::uint32_t kNegativeBar = 0xFF0000FF;

std::uint32_t LineViewTestColours(std::uint32_t token)
{
    switch (token) {
    case 0x260000:
        return kBackground;
    case 0x2D0000:
        return kLine;
    case 0x2E0000:
        return kBar;
    case 0x2F0000:
        return kNegativeBar;
    default:
        return token;
    }
}

// A view of `insetWidth` x `insetHeight` drawing pixels inside a one-pixel
// edge, at (10, 10) of a guarded canvas with room around it.
class UILineSegmentViewDrawing : public ::testing::Test
{
protected:
    void Make(int insetWidth, int insetHeight)
    {
        width = insetWidth + 40;
        height = insetHeight + 40;
        canvas = std::make_unique<GuardedCanvas>(width, height, kCanvas);
        view = std::make_unique<UILineSegmentView>();
        view->SetFrame(PRect(10, 10, 12 + float(insetWidth), 12 + float(insetHeight)));
        L = 11;
        B = 11 + float(insetHeight);
    }
    void TearDown() override { p_set_color_resolver(saved); }
    void Draw()
    {
        PBufferWindow buffer = canvas->View();
        view->Render(&buffer);
        EXPECT_TRUE(canvas->GuardsIntact());
        EXPECT_EQ(buffer.clip, PRect(0, 0, float(width), float(height)));
    }
    std::uint32_t At(float x, float y) { return canvas->At(int(x), int(y)); }
    // Whether any pixel within `radius` rows of (x, y) shows the line.
    bool LineNear(float x, float y, int radius = 1)
    {
        for (int dy = -radius; dy <= radius; dy++) {
            const std::uint32_t p = At(x, std::floor(y) + float(dy));
            if (p != kBackground && p != kCanvas)
                return true;
        }
        return false;
    }
    // Pixels outside the view's frame that changed.
    int ChangedOutsideFrame()
    {
        const PRect frame = view->Frame();
        int changed = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (!frame.Contains(PPoint(float(x), float(y))))
                    changed += canvas->At(x, y) != kCanvas ? 1 : 0;
        return changed;
    }

    PColorResolverFunction saved = p_set_color_resolver(LineViewTestColours);
    std::unique_ptr<GuardedCanvas> canvas;
    std::unique_ptr<UILineSegmentView> view;
    int width = 0;
    int height = 0;
    float L = 0; // left edge of the inset drawing rectangle
    float B = 0; // its bottom edge
};

TArray<float> Values(int count, float (*value)(int))
{
    TArray<float> values;
    for (int i = 0; i < count; i++)
        values.AddItem(value(i));
    return values;
}

// 1,024 values over 300 columns: column c shows value (int)(1024 c / 300).
// Every value the columns take is 0.8 and every other -0.8, so a line
// anywhere near -0.8 means a column took a value it should not.
TEST_F(UILineSegmentViewDrawing, ColumnModeTakesOneValuePerColumn)
{
    Make(300, 100);
    TArray<float> values;
    for (int i = 0; i < 1024; i++)
        values.AddItem(-0.8f);
    values[0] = 0.8f;
    for (int c = 1; c < 300; c++)
        values[1024 * c / 300] = 0.8f;
    view->SetYArray(values, 0, 1024, -1, 1, false);
    Draw();
    const float high = B - 90; // 100 x (0.8 + 1) / 2 above the bottom
    const float low = B - 10;
    for (int c = 1; c < 300; c++) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(LineNear(L + float(c) - 0.5f, high));
        EXPECT_FALSE(LineNear(L + float(c) - 0.5f, low, 5));
    }
    EXPECT_EQ(At(10, 10), kBackground);
    EXPECT_EQ(ChangedOutsideFrame(), 0);
}

// The same values over 2,000 columns connect every point: a zigzag
// reaches both of its levels at each value's place.
TEST_F(UILineSegmentViewDrawing, PointModeConnectsEveryValue)
{
    Make(2000, 100);
    view->SetYArray(Values(1024, [](int i) { return i % 2 == 0 ? -0.5f : 0.5f; }), 0, 1024, -1, 1,
                    false);
    Draw();
    for (int i = 0; i < 1024; i++) {
        SCOPED_TRACE(i);
        const float x = L + 2000.0f * float(i) / 1024.0f;
        const float y = i % 2 == 0 ? B - 25 : B - 75;
        EXPECT_TRUE(LineNear(std::min(x, L + 1999), y, 2));
    }
    EXPECT_EQ(ChangedOutsideFrame(), 0);
}

// Raw values are pixels: index i at column i, value v pixels above the
// bottom, whatever the ranges say.
TEST_F(UILineSegmentViewDrawing, RawValuesArePixels)
{
    Make(300, 100);
    view->SetYArray(Values(50, [](int) { return 20.0f; }), 0, 50, 0, 1, true);
    Draw();
    EXPECT_TRUE(LineNear(L + 10.5f, B - 20));
    EXPECT_TRUE(LineNear(L + 48.5f, B - 20));
    EXPECT_FALSE(LineNear(L + 60.5f, B - 20));
    EXPECT_FALSE(LineNear(L + 10.5f, B - 60, 30));
}

// Bars: x = left + floor(f (W - 1) / max f), one pixel wide, up from the
// bottom by floor(a (H - 1) / max a); a partial whose stored phase is
// exactly half a cycle stands upward in the second colour. The fixed
// maximum replaces the largest amplitude.
TEST_F(UILineSegmentViewDrawing, BarsStandAtTheirFrequencyWithTheirAmplitude)
{
    struct Case {
        const char* name;
        bool phasesInCycles;
        float halfCycle;
        float fixedMaximum;
        float scale; // max a the heights are scaled to
    };
    const Case cases[] = {
        {"phases in cycles, largest bar", true, 0.5f, 0, 1.0f},
        {"phases in table units, largest bar", false, 8192.0f, 0, 1.0f},
        {"fixed maximum above the largest", true, 0.5f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(300, 100);
        const float top = 10; // frame top; frame height 102, so H - 1 = 101
        Partials partials(Partials::NoPartials{});
        partials.AddPartial(1.0f, 1.0f, 0.0f);
        partials.AddPartial(2.0f, 0.5f, 0.0f);
        partials.AddPartial(4.0f, 0.25f, 0.0f);
        partials.SetPhaseInternal(1, c.halfCycle);
        // Just off half a cycle: positive.
        partials.SetPhaseInternal(2, std::nextafter(c.halfCycle, 0.0f));
        view->SetPartialDisplay(partials, c.phasesInCycles, c.fixedMaximum);
        ASSERT_EQ(view->CountBars(), 3);
        EXPECT_EQ(view->BarAt(1).amplitude, -0.5f);
        EXPECT_EQ(view->BarAt(2).amplitude, 0.25f);
        EXPECT_EQ(view->MaximumAmplitude(), c.scale);
        EXPECT_EQ(view->MaximumFrequency(), 4.0f);
        Draw();
        const float bottom = top + 102;
        const float sx = 301.0f / 4.0f;
        const float sy = 101.0f / c.scale;
        struct Expect {
            float frequency;
            float height;
            std::uint32_t colour;
        };
        const Expect bars[] = {
            {1.0f, std::floor(1.0f * sy), kBar},
            {2.0f, -std::floor(-0.5f * sy), kNegativeBar},
            {4.0f, std::floor(0.25f * sy), kBar},
        };
        for (const Expect& e : bars) {
            SCOPED_TRACE(e.frequency);
            const float x = 10 + std::floor(e.frequency * sx);
            EXPECT_EQ(At(x, bottom - 1), e.colour);
            EXPECT_EQ(At(x, bottom - e.height), e.colour);
            EXPECT_NE(At(x, bottom - e.height - 1), e.colour);
            EXPECT_NE(At(x + 1, bottom - 1), e.colour);
        }
        if (c.fixedMaximum == 0) {
            EXPECT_EQ(At(10 + sx, top + 1), kBar); // one pixel below the top
        }
    }
}

// A fixed maximum of 1 brings an amplitude of 1 to one pixel below the top
// however small the others are; with every partial at 0 Hz the bars stand
// at the left edge.
TEST_F(UILineSegmentViewDrawing, FixedMaximumAndPartialsAtZeroHertz)
{
    Make(300, 100);
    Partials partials(Partials::NoPartials{});
    partials.AddPartial(3.0f, 1.0f, 0.0f);
    partials.AddPartial(6.0f, 0.1f, 0.0f);
    view->SetPartialDisplay(partials, true, 1.0f);
    Draw();
    EXPECT_EQ(At(10 + std::floor(3.0f * 301 / 6), 11), kBar);
    EXPECT_EQ(At(10 + std::floor(3.0f * 301 / 6), 10), kBackground);

    Partials silent(Partials::NoPartials{});
    silent.AddPartial(0.0f, 0.5f, 0.0f);
    silent.AddPartial(0.0f, 1.0f, 0.0f);
    view->SetPartialDisplay(silent, true, 0);
    Draw();
    EXPECT_EQ(At(10, 11), kBar);
    EXPECT_EQ(At(11, 111), kBackground);
    EXPECT_EQ(ChangedOutsideFrame(), 0);
}

// Broken data (values and ranges that are not numbers, infinite or empty
// ranges, reversed ranges, more values than any range) draws what it can
// inside the frame and nothing outside it.
TEST_F(UILineSegmentViewDrawing, BrokenDataStaysInsideTheFrame)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        int count;
        float xFrom, xTo, yFrom, yTo;
        bool raw;
    };
    const Case cases[] = {
        {"NaN values", nan, 100, 0, 100, -1, 1, false},
        {"infinite values", inf, 2000, 0, 2000, -1, 1, false},
        {"values far out", 1e30f, 2000, 0, 10, -1, 1, false},
        {"an empty vertical range", 0.5f, 100, 0, 100, 1, 1, false},
        {"a NaN horizontal range", 0.5f, 100, nan, 100, -1, 1, false},
        {"an infinite horizontal range", 0.5f, 100, 0, inf, -1, 1, false},
        {"a reversed horizontal range", 0.5f, 100, 100, 0, -1, 1, false},
        {"start past the values", 0.5f, 100, 1e9f, 2e9f, -1, 1, false},
        {"raw and far out", -1e9f, 5000, 0, 5000, 0, 1, true},
        {"one value", 0.5f, 1, 0, 100, -1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(300, 100);
        TArray<float> values;
        for (int i = 0; i < c.count; i++)
            values.AddItem(i % 3 == 0 ? c.value : 0.25f);
        view->SetYArray(values, c.xFrom, c.xTo, c.yFrom, c.yTo, c.raw);
        Partials partials(Partials::NoPartials{});
        partials.AddPartial(-5.0f, nan, 0.0f);
        partials.AddPartial(inf, -inf, 0.5f);
        partials.AddPartial(2.0f, 1e30f, 0.0f);
        view->SetPartialDisplay(partials, true, 0);
        Draw();
        EXPECT_EQ(ChangedOutsideFrame(), 0);
    }
}

// An empty array clears the line; the view keeps no values of its own.
TEST_F(UILineSegmentViewDrawing, EmptyArrayClearsTheLine)
{
    Make(300, 100);
    view->SetYArray(Values(300, [](int) { return 0.0f; }), 0, 300, -1, 1, false);
    EXPECT_EQ(view->CountValues(), 300);
    view->SetYArray(TArray<float>(), 0, 300, -1, 1, false);
    EXPECT_EQ(view->CountValues(), 0);
    Draw();
    EXPECT_EQ(canvas->CountChanged(kBackground), width * height - 302 * 102);
}

// The view is passive: new data shows at the next redraw the owner asks
// for, never by itself.
TEST(UILineSegmentViewWindow, NewDataWaitsForTheOwnersInvalidate)
{
    auto* window = new test_support::TestWindow(200, 80);
    ASSERT_NE(window->Run(), 0);
    auto* view = new UILineSegmentView();
    window->SetRootElement(view, false, true, false);
    window->OpenWindow();
    window->RunMainThreadPass();
    const int renders = window->RenderCount();
    view->SetYArray(Values(10, [](int i) { return float(i) / 10; }), 0, 10, -1, 1, false);
    Partials partials;
    view->SetPartialDisplay(partials, true, 0);
    window->RunMainThreadPass();
    EXPECT_EQ(window->RenderCount(), renders);
    view->Invalidate(false);
    window->RunMainThreadPass();
    EXPECT_GT(window->RenderCount(), renders);
    window->Quit();
}

} // namespace line_segment_view_test
