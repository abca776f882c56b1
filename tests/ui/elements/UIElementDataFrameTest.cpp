#include "framework/KernelKit/PTime.h"
#include "tests/support/NonFinite.h"
#include "tests/support/NullElementWindow.h"
#include "tests/support/ParamCaseName.h"
#include "ui/elements/UIElement.h"
#include "ui/lists/UIScrollbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::kNaN;

using test_support::CaseName;

// A window that only records what is redrawn.
class RedrawLog : public test_support::NullElementWindow
{
public:
    std::vector<PRect> redrawn;

    bool Redrew(const PRect& area) const
    {
        return std::find(redrawn.begin(), redrawn.end(), area) != redrawn.end();
    }

    void Invalidate(PRect area, int, UIElement*) override { redrawn.push_back(area); }
};

class CountingScrollbar : public UIScrollbar
{
public:
    explicit CountingScrollbar(PRect frame)
        : UIScrollbar(frame, "bar", UI_FLAGS_NONE, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    void Trackpad(PPoint, float, float dy, int) override
    {
        gestures++;
        lastDy = dy;
    }
    int gestures = 0;
    float lastDy = 0;
};

class WheelCounter : public UIElement
{
public:
    WheelCounter()
        : UIElement(PRect(0, 0, 10, 10), "wheel", UI_FLAGS_NONE, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    void MouseWheel(PPoint, float, int) override { wheels++; }
    int wheels = 0;
};

std::unique_ptr<UIElement> Element(float width, float height)
{
    return std::make_unique<UIElement>(PRect(0, 0, width, height), "view", UI_FLAGS_NONE, 0.0f,
                                       UIElement::kNoLimit, 0.0f, UIElement::kNoLimit, 0.0f, 0.0f);
}

// --- normal rules ---------------------------------------------------------------

struct ClampCase {
    const char* name;
    PRect data;
    float scale;
    PRect margins;
    PPoint position;
    PPoint expectedPosition;
    PRect expectedVisible;
};

// Frame 200 x 100. The visible extent is (frame - margins) / scale; the
// position is pulled back so that it ends at the data's right and bottom,
// then up to the data's left and top, which win when the data is smaller.
const ClampCase kClampCases[] = {
    {"PulledBackFromTheRight", PRect(0, 0, 1000, 500), 1, PRect(0, 0, 0, 0), PPoint(950, 20),
     PPoint(800, 20), PRect(800, 20, 1000, 120)},
    {"DataSmallerThanView", PRect(0, 0, 100, 50), 1, PRect(0, 0, 0, 0), PPoint(950, 20),
     PPoint(0, 0), PRect(0, 0, 100, 50)},
    {"ScaleTwoHalvesTheExtent", PRect(0, 0, 1000, 500), 2, PRect(0, 0, 0, 0), PPoint(0, 0),
     PPoint(0, 0), PRect(0, 0, 100, 50)},
    // 180 x 90 visible: the far corner (990, 495) comes back to (820, 410).
    {"MarginsShrinkTheExtent", PRect(0, 0, 1000, 500), 1, PRect(10, 5, 10, 5), PPoint(990, 495),
     PPoint(820, 410), PRect(820, 410, 1000, 500)},
    // Brought up to the data's left-top, the view still spans 200 x 100.
    {"BelowTheDataStartsAtItsCorner", PRect(100, 50, 400, 250), 1, PRect(0, 0, 0, 0),
     PPoint(-30, 0), PPoint(100, 50), PRect(100, 50, 300, 150)},
    // Without valid data nothing is clamped and the data itself is shown.
    {"NoDataLeavesThePosition", PRect(), 1, PRect(0, 0, 0, 0), PPoint(950, 20), PPoint(950, 20),
     PRect()},
    // Margins wider than the frame leave nothing visible, and the position
    // still stops at the data's right.
    {"FrameNarrowerThanMargins", PRect(0, 0, 1000, 500), 1, PRect(150, 0, 150, 0), PPoint(1050, 20),
     PPoint(1000, 20), PRect(1000, 20, 1000, 120)},
    // A scale of 0 would divide by zero; it reads as 1.
    {"ZeroScaleReadsAsOne", PRect(0, 0, 1000, 500), 0, PRect(0, 0, 0, 0), PPoint(950, 20),
     PPoint(800, 20), PRect(800, 20, 1000, 120)},
};

class DataFrameClampTest : public testing::TestWithParam<ClampCase>
{
};

TEST_P(DataFrameClampTest, KeepsThePositionInsideTheData)
{
    const ClampCase& c = GetParam();
    auto view = Element(200, 100);
    view->SetDataFrameMargins(c.margins);
    view->SetDataRectangle(c.data, c.scale, c.scale, false);
    view->SetDataPosition(c.position, true);
    EXPECT_EQ(view->DataPosition(), c.expectedPosition);
    EXPECT_EQ(view->VisibleDataRectangle(), c.expectedVisible);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFrameClampTest, testing::ValuesIn(kClampCases),
                         CaseName<ClampCase>);

TEST(UIElementDataFrameTest, PositionIsRoundedAndKeepsItsRemainder)
{
    auto view = Element(200, 100);
    view->SetDataPosition(PPoint(10.6f, 3.2f), false);
    EXPECT_EQ(view->DataPosition(), PPoint(11, 3));
    EXPECT_NEAR(view->DataPositionExact().x, 10.6f, 1e-5f);
    EXPECT_NEAR(view->DataPositionExact().y, 3.2f, 1e-5f);

    // A coordinate that is not a number leaves that coordinate alone.
    view->SetDataPosition(PPoint(kNaN, 7), false);
    EXPECT_EQ(view->DataPosition(), PPoint(11, 7));
}

TEST(UIElementDataFrameTest, WithoutRecordEverythingReadsAsNoData)
{
    auto view = Element(200, 100);
    float scale = -5;
    EXPECT_FALSE(view->DataRectangle(&scale, nullptr).IsValid());
    EXPECT_EQ(scale, -5);
    EXPECT_FALSE(view->VisibleDataRectangle().IsValid());
    EXPECT_EQ(view->DataPosition(), PPoint(0, 0));
    EXPECT_EQ(view->GetDataFrame(), PRect(0, 0, 200, 100));
    EXPECT_EQ(view->Scrollbar(0), nullptr);
}

TEST(UIElementDataFrameTest, DataFrameIsTheFrameInsetByTheMargins)
{
    auto area =
        std::make_unique<UIElement>(PRect(10, 20, 210, 120), "area", UI_FLAGS_NONE, 0.0f,
                                    UIElement::kNoLimit, 0.0f, UIElement::kNoLimit, 0.0f, 0.0f);
    area->SetDataFrameMargins(PRect(1, 2, 3, 4));
    EXPECT_EQ(area->GetDataFrame(), PRect(11, 22, 207, 116));

    // Content that shares its parent's record insets its own frame by the
    // parent's margins.
    auto* content = new UIElement(PRect(10, 20, 110, 70), "content", UI_USE_PARENTS_DATAPOSITION, 0,
                                  UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    area->AddElement(content);
    EXPECT_EQ(content->GetDataFrame(), PRect(11, 22, 107, 66));
}

TEST(UIElementDataFrameTest, InternalRectangleIsStoredWithoutClamping)
{
    auto view = Element(200, 100);
    view->SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
    view->SetDataPosition(PPoint(800, 0), true);
    view->SetDataRectangleInternal(PRect(0, 0, 500, 500));
    EXPECT_EQ(view->DataPosition(), PPoint(800, 0));
    // The next clamp brings it back: 500 - 200.
    EXPECT_EQ(view->VisibleDataRectangle(), PRect(300, 0, 500, 100));
    EXPECT_EQ(view->DataPosition(), PPoint(300, 0));
}

TEST(UIElementDataFrameTest, ContentSharesItsParentsRecordButNotItsScrollbars)
{
    auto area = Element(200, 100);
    auto* content = new UIElement(PRect(0, 0, 200, 100), "content", UI_USE_PARENTS_DATAPOSITION, 0,
                                  UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    area->AddElement(content);
    CountingScrollbar bar(PRect(0, 100, 200, 110));
    area->SetScrollbars(&bar, nullptr);
    area->SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);

    content->SetDataPosition(PPoint(50, 60), true);
    EXPECT_EQ(area->DataPosition(), PPoint(50, 60));
    EXPECT_EQ(content->DataPosition(), PPoint(50, 60));
    EXPECT_EQ(content->DataRectangle(), PRect(0, 0, 1000, 500));
    EXPECT_EQ(area->Scrollbar(0), &bar);
    EXPECT_EQ(content->Scrollbar(0), nullptr);
}

TEST(UIElementDataFrameTest, ResizeKeepsThePositionInsideTheData)
{
    // 200 wide at 800 shows the last 200 of 1000; at 400 wide the position
    // must come back to 600.
    auto view = Element(200, 100);
    view->SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
    view->SetDataPosition(PPoint(800, 0), true);
    view->ResizeTo(400, 100, false);
    EXPECT_EQ(view->DataPosition(), PPoint(600, 0));
}

// --- reverse rules ------------------------------------------------------------------

struct ReverseCase {
    const char* name;
    PRect data;
    PPoint position;
    PPoint expected;
};

// Frame 200 x 100: the data lies inside the frame, no further right than
// frame - data, and at 0 when it is larger than the frame.
const ReverseCase kReverseCases[] = {
    {"PulledBackInside", PRect(0, 0, 50, 50), PPoint(180, 10), PPoint(150, 10)},
    {"NegativeStays", PRect(0, 0, 50, 50), PPoint(-5, 10), PPoint(-5, 10)},
    {"PulledUpInside", PRect(0, 0, 50, 50), PPoint(10, 80), PPoint(10, 50)},
    {"LargerThanFrameAtZero", PRect(0, 0, 300, 150), PPoint(20, 30), PPoint(0, 0)},
};

class DataFrameReverseTest : public testing::TestWithParam<ReverseCase>
{
};

TEST_P(DataFrameReverseTest, KeepsTheDataInsideTheFrame)
{
    const ReverseCase& c = GetParam();
    auto view = Element(200, 100);
    view->SetDataRectangleReverse(c.data, 1, 1);
    view->SetDataPositionReverse(c.position, true);
    EXPECT_EQ(view->DataPosition(), c.expected);
    EXPECT_EQ(view->VisibleDataRectangleReverse(),
              PRect(c.expected.x, c.expected.y, c.expected.x + c.data.Width(),
                    c.expected.y + c.data.Height()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFrameReverseTest, testing::ValuesIn(kReverseCases),
                         CaseName<ReverseCase>);

TEST(UIElementDataFrameTest, ResizeKeepsReverseDataInsideTheFrame)
{
    // 50 x 50 at (150, 50) fits 200 x 100; at 120 x 80 it must lie no
    // further than (70, 30).
    auto view = Element(200, 100);
    view->SetFlags(UI_REVERSE_DATAPOSITION);
    view->SetDataRectangleReverse(PRect(0, 0, 50, 50), 1, 1);
    view->SetDataPositionReverse(PPoint(150, 50), true);
    view->ResizeTo(120, 80, false);
    EXPECT_EQ(view->DataPosition(), PPoint(70, 30));
}

// --- scroll bars ------------------------------------------------------------------------

class DataFrameScrollbarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        view = Element(200, 100);
        horizontal.SetWindow(&log);
        vertical.SetWindow(&log);
        view->SetWindow(&log);
        view->SetScrollbars(&horizontal, &vertical);
        view->SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
        log.redrawn.clear();
    }

    RedrawLog log;
    CountingScrollbar horizontal{PRect(0, 100, 200, 110)};
    CountingScrollbar vertical{PRect(200, 0, 210, 100)};
    std::unique_ptr<UIElement> view;
};

TEST_F(DataFrameScrollbarTest, PositionChangeRedrawsBothBars)
{
    view->SetDataPosition(PPoint(10, 0), true);
    EXPECT_TRUE(log.Redrew(horizontal.Frame()));
    EXPECT_TRUE(log.Redrew(vertical.Frame()));
    EXPECT_FALSE(log.Redrew(view->Frame())); // the caller redraws the element

    // A position the clamp brings back to where it was redraws nothing.
    view->SetDataPosition(PPoint(800, 0), true);
    log.redrawn.clear();
    view->SetDataPosition(PPoint(5000, 0), true);
    EXPECT_TRUE(log.redrawn.empty());
}

TEST_F(DataFrameScrollbarTest, ExtentChangeRedrawsTheBarOfThatAxis)
{
    view->SetDataRectangle(PRect(0, 0, 2000, 500), 1, 1, true);
    EXPECT_TRUE(log.Redrew(horizontal.Frame()));
    EXPECT_FALSE(log.Redrew(vertical.Frame()));
    EXPECT_TRUE(log.Redrew(view->Frame()));

    log.redrawn.clear();
    view->SetDataRectangle(PRect(0, 0, 2000, 900), 1, 1, false);
    EXPECT_FALSE(log.Redrew(horizontal.Frame()));
    EXPECT_TRUE(log.Redrew(vertical.Frame()));
    EXPECT_FALSE(log.Redrew(view->Frame()));

    // The same rectangle again redraws nothing, even when asked to.
    log.redrawn.clear();
    view->SetDataRectangle(PRect(0, 0, 2000, 900), 1, 1, true);
    EXPECT_TRUE(log.redrawn.empty());
}

TEST_F(DataFrameScrollbarTest, ReverseRectangleAlwaysRedrawsTheElement)
{
    view->SetDataRectangleReverse(PRect(0, 0, 50, 50), 1, 1);
    EXPECT_TRUE(log.Redrew(view->Frame()));
    EXPECT_TRUE(log.Redrew(horizontal.Frame()));
    EXPECT_TRUE(log.Redrew(vertical.Frame()));

    // Unchanged: the element still, the bars not.
    log.redrawn.clear();
    view->SetDataRectangleReverse(PRect(0, 0, 50, 50), 1, 1);
    EXPECT_TRUE(log.Redrew(view->Frame()));
    EXPECT_FALSE(log.Redrew(horizontal.Frame()));
    EXPECT_FALSE(log.Redrew(vertical.Frame()));
}

TEST_F(DataFrameScrollbarTest, TrackpadGoesToTheNearestBarsWithinFiveAncestors)
{
    view->Trackpad(PPoint(1, 1), 0, 3, 0);
    EXPECT_EQ(horizontal.gestures, 1);
    EXPECT_EQ(vertical.gestures, 1);
    EXPECT_EQ(vertical.lastDy, 3);

    // Five levels below the bars' owner still reach them; six do not.
    UIElement* parent = view.get();
    for (int depth = 1; depth <= 6; depth++) {
        auto* child = new WheelCounter();
        parent->AddElement(child);
        parent = child;
        child->Trackpad(PPoint(1, 1), 0, 1, 0);
        EXPECT_EQ(vertical.gestures, depth <= 5 ? 1 + depth : 6) << "depth " << depth;
    }
}

TEST(UIElementDataFrameTest, TrackpadWithoutBarsTurnsTheWheelAtMostEvery30Ms)
{
    // The interval is process-wide: wait out any earlier conversion.
    p_snooze(35000);
    WheelCounter view;
    view.Trackpad(PPoint(1, 1), 0, 1, 0);
    view.Trackpad(PPoint(1, 1), 0, 1, 0);
    EXPECT_EQ(view.wheels, 1);
    p_snooze(35000);
    view.Trackpad(PPoint(1, 1), 0, 1, 0);
    EXPECT_EQ(view.wheels, 2);
}

} // namespace
