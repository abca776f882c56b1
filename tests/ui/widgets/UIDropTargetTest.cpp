/*
 * Exercises a drop target by calling its mouse, drop and render entry points directly and then
 * reading the result from callbacks or from pixels. The drawing tests place a target at one fixed
 * frame, render it into a canvas filled with a marker colour, count hatch and border pixels, and
 * check that nothing outside the frame changed. The remaining tests need no canvas: they cover the
 * slots for accepted kinds, the arrow state with its open and close calls, and the preferred size.
 * Callbacks write into locals of the test, so those locals have to outlive the target.
 */
#include "ui/widgets/UIDropTarget.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr std::uint32_t kDropTestKind = 0x54455354u;  // 'TEST'
constexpr std::uint32_t kDropOtherKind = 0x4F544852u; // 'OTHR'
// The drawing colours lie further apart than the tolerance in DropNear. The closest pair, outside
// and background, still differs by 16 in red and in blue, so one can't be counted as the other.
constexpr std::uint32_t kDropOutside = 0xFF102030u;
constexpr std::uint32_t kDropBackground = 0xFF202020u;
constexpr std::uint32_t kDropBorder = 0xFF0000FFu;
constexpr std::uint32_t kDropText = 0xFFFFFFFFu;
// 60 wide and 32 high. OutsideUntouched and the wide label test repeat these numbers as literals,
// so a change here has to be made there too.
const PRect kDropFrame(10, 10, 70, 42);

// Hatching is blended, so a stripe pixel may differ from its colour by a
// rounding step.
bool DropNear(std::uint32_t a, std::uint32_t b)
{
    // Stops before bit 24, so the alpha byte is not compared.
    for (int shift = 0; shift < 24; shift += 8) {
        // Both channels become int before the subtraction; unsigned arithmetic would wrap for a <
        // b and the test against -2 would not work.
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -2 || d > 2)
            return false;
    }
    return true;
}

// A 80 x 52 canvas around kDropFrame, filled with kDropOutside.
struct DropCanvas {
    DropCanvas()
    {
        // EXPECT is used because an ASSERT macro returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(buffer.SetTo(PRect(0, 0, 80, 52), 4), 0);
        for (int y = 0; y < 52; y++)
            for (int x = 0; x < 80; x++)
                buffer.SetPixel(x, y, kDropOutside);
    }
    // The right and bottom edges are excluded, so PRect(10, 10, 70, 11) is one row of 60 pixels.
    int Count(std::uint32_t colour, PRect area) const
    {
        int n = 0;
        for (int y = int(area.top); y < int(area.bottom); y++)
            for (int x = int(area.left); x < int(area.right); x++)
                n += DropNear(buffer.GetPixel(x, y), colour) ? 1 : 0;
        return n;
    }
    bool OutsideUntouched() const
    {
        for (int y = 0; y < 52; y++)
            for (int x = 0; x < 80; x++) {
                const bool inside = x >= 10 && x < 70 && y >= 10 && y < 42;
                // Compared exactly, without the tolerance: a pixel outside the frame must not have
                // been blended even slightly.
                if (!inside && buffer.GetPixel(x, y) != kDropOutside)
                    return false;
            }
        return true;
    }
    PBufferWindow buffer;
};

class UIDropTargetTest : public ::testing::Test
{
protected:
    test_support::DefaultFontEngine fEngine;
};

// Hands back the pointer it was given, so a target can be created and placed in one expression.
// The caller still has to delete it.
UIDropTarget* PlacedTarget(UIDropTarget* target)
{
    target->SetFrame(kDropFrame);
    target->SetColors(kDropBackground, kDropBorder, kDropText);
    return target;
}

TEST_F(UIDropTargetTest, AcceptedKindsFillTheFirstFreeSlotsAndHelpIsSet)
{
    // The zeros among the four kinds are skipped rather than stored: 0, TEST, 0, OTHR ends up as
    // TEST in slot 0 and OTHR in slot 1, and the free slots read as 0.
    UIDropTarget target("x", 0, kDropTestKind, 0, kDropOtherKind);
    EXPECT_EQ(target.AcceptedDropKind(0), kDropTestKind);
    EXPECT_EQ(target.AcceptedDropKind(1), kDropOtherKind);
    EXPECT_EQ(target.AcceptedDropKind(2), 0u);
    EXPECT_EQ(target.AcceptedDropKind(3), 0u);
    ASSERT_NE(target.HelpText(), nullptr);
    EXPECT_STREQ(target.HelpText(), "Drop Target");
}

// The hovering drag's kind picks the hatching; leaving or dropping returns
// it to grey. Only the hatch colour of the state shows inside the border.
TEST_F(UIDropTargetTest, HatchingFollowsTheHoveringDragsKind)
{
    struct Step {
        const char* name;
        UITransitMode mode;
        std::uint32_t kind; // 0: no drag message
        bool drop;
        std::uint32_t expected;
    };
    // The rows run in order on one target, so each expectation builds on the state left by the row
    // before. Only entering looks at the kind: the third row moves inside with a refused kind and
    // stays accepted. A row without a message keeps the refused state even though its mode is an
    // exit.
    const Step steps[] = {
        {"idle", UI_TRANSIT_INSIDE, 0, false, UIDropTarget::kHatchNeutral},
        {"accepted enters", UI_TRANSIT_ENTERED, kDropTestKind, false, UIDropTarget::kHatchAccepted},
        {"moving inside keeps it", UI_TRANSIT_INSIDE, kDropOtherKind, false,
         UIDropTarget::kHatchAccepted},
        {"leaves", UI_TRANSIT_EXITED, kDropTestKind, false, UIDropTarget::kHatchNeutral},
        {"refused enters", UI_TRANSIT_ENTERED, kDropOtherKind, false, UIDropTarget::kHatchRefused},
        {"no message changes nothing", UI_TRANSIT_EXITED, 0, false, UIDropTarget::kHatchRefused},
        {"accepted enters again", UI_TRANSIT_ENTERED, kDropTestKind, false,
         UIDropTarget::kHatchAccepted},
        {"dropped", UI_TRANSIT_INSIDE, kDropTestKind, true, UIDropTarget::kHatchNeutral},
    };
    UIDropTarget* target = PlacedTarget(new UIDropTarget("", kDropTestKind));
    std::vector<std::uint32_t> dropped;
    target->OnDrop([&](UIElement*, PMessage* message) { dropped.push_back(message->what); });
    const std::uint32_t hatches[] = {UIDropTarget::kHatchNeutral, UIDropTarget::kHatchAccepted,
                                     UIDropTarget::kHatchRefused};
    PRect inner = kDropFrame;
    // Takes off the one-pixel border, leaving columns 11 to 68 and rows 11 to 40 for the hatch
    // counts.
    inner.InsetBy(1, 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        PMessage message(step.kind);
        if (step.drop)
            target->MessageDropped(PPoint(20, 20), &message);
        else
            target->MouseMoved(PPoint(20, 20), step.mode, step.kind != 0 ? &message : nullptr);
        // A fresh canvas for each step, so hatching drawn in an earlier state can't be counted
        // again.
        DropCanvas canvas;
        target->Render(&canvas.buffer);
        // Checks all three colours, so the expected one has to be present and the other two
        // absent.
        for (std::uint32_t hatch : hatches)
            EXPECT_EQ(canvas.Count(hatch, inner) > 0, hatch == step.expected) << std::hex << hatch;
        EXPECT_EQ(canvas.Count(kDropBorder, PRect(10, 10, 70, 11)), 60);
        EXPECT_TRUE(canvas.OutsideUntouched());
    }
    // Fatal on failure because the next line reads element 0. The single entry also shows that
    // hovering never ran the drop function.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], kDropTestKind);
    delete target;
}

// A label wider than the frame starts at its left edge: its background band
// covers the frame's whole width and nothing is drawn beyond the frame.
TEST_F(UIDropTargetTest, WideLabelStartsAtTheLeftEdgeAndIsCutAtTheFrame)
{
    const char* text = "A label far wider than sixty pixels";
    UIDropTarget* target = PlacedTarget(new UIDropTarget(text, kDropTestKind));
    DropCanvas canvas;
    target->Render(&canvas.buffer);
    EXPECT_TRUE(canvas.OutsideUntouched());
    PText2 probe(text, nullptr, 0xFF000000u);
    // The test only means something if the text really is wider than the 60-pixel frame.
    ASSERT_GT(probe.Width(), 60);
    const int height = probe.Height();
    ASSERT_GT(height, 0);
    // Centres the label in the 32-pixel height but lets it start at most 2 pixels above the frame.
    // A height of 14 gives dy 9 and a band over rows 19 to 32; a height of 40 gives -4, raised to
    // -2, and the band is then limited to rows 11 to 40 inside the border.
    const int dy = std::max((32 - height) / 2, -2);
    const int bandTop = std::max(10 + dy, 11);
    // Column 1 of the frame lies inside the label band only when the band
    // starts at the left edge: there it shows no hatching.
    PRect column(11, float(bandTop), 12, float(std::min(10 + dy + height, 41)));
    EXPECT_EQ(canvas.Count(UIDropTarget::kHatchNeutral, column), 0);
    // Hatching must still show elsewhere inside the border, otherwise the zero count above would
    // also pass for a target that draws none.
    EXPECT_GT(canvas.Count(UIDropTarget::kHatchNeutral, PRect(11, 11, 69, 41)), 0);
    delete target;
}

TEST_F(UIDropTargetTest, ArrowClicksCallOpenThenCloseAndDestructionCloses)
{
    // Declared before the target because deleting an open target calls the close function, which
    // writes here.
    std::vector<std::string> calls;
    auto* target = new UIDropTarget(kDropTestKind);
    target->SetOpenFunction([&](UIDropTarget*) { calls.push_back("open"); });
    target->SetCloseFunction(
        [&](UIDropTarget*, int why) { calls.push_back("close " + std::to_string(why)); });
    EXPECT_TRUE(target->IsArrowMode());
    // Two presses at the same point: the first opens and logs "open", the second closes and logs
    // "close 1".
    target->MouseDown(PPoint(5, 5), 1, 0, 1);
    EXPECT_EQ(target->ArrowState(), 1);
    target->MouseDown(PPoint(5, 5), 1, 0, 1);
    EXPECT_EQ(target->ArrowState(), 0);
    target->SetArrowState(0); // the current state: nothing
    // Opens from code and calls the open function just as a click does; repeating the same state
    // on the next line adds no call.
    target->SetArrowState(1);
    target->SetArrowState(1);
    delete target; // open: closes with 0
    const std::vector<std::string> expected = {"open", "close 1", "open", "close 0"};
    EXPECT_EQ(calls, expected);

    calls.clear();
    auto* closed = new UIDropTarget(kDropTestKind);
    closed->SetCloseFunction([&](UIDropTarget*, int) { calls.push_back("close"); });
    delete closed; // closed: nothing
    EXPECT_TRUE(calls.empty());
}

TEST_F(UIDropTargetTest, PreferredSizeFollowsTheLabelOrTheButtonHeight)
{
    UIDropTarget arrow(kDropTestKind);
    // The size is calculated first, since the getters below are expected to return its result.
    arrow.CalculatePreferredSize();
    float w = 0, h = 0;
    arrow.GetPreferredSize(&w, &h);
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    arrow.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_GT(w, 0);
    // An arrow target is square, and its equal minimum and maximum width keep it from stretching
    // sideways.
    EXPECT_EQ(w, h);
    EXPECT_EQ(minW, w);
    EXPECT_EQ(maxW, w);
    EXPECT_EQ(maxH, h);

    UIDropTarget labelled("Some label", kDropTestKind);
    labelled.CalculatePreferredSize();
    float lw = 0, lh = 0;
    labelled.GetPreferredSize(&lw, &lh);
    PText2 probe("Some label", nullptr, 0xFF000000u);
    EXPECT_EQ(lh, h); // the standard button height either way
    // The label's own width plus 2.5 units of room. With a unit of 8 and a text 70 wide that would
    // be 20 + 70 = 90.
    EXPECT_EQ(lw, 2.5f * UIElement::Unit(1) + float(probe.Width()));
}

} // namespace
