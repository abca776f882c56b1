/*
 * Checks how a window drag prepares its image, follows the pointer and ends. The image tests
 * compare every pixel of the prepared copy with values worked out independently here. The window
 * tests hold a simulated button, start a drag, move and release, then look at the window's layers,
 * its mouse capture and the recorded drops. A drag requested away from the main thread takes
 * effect when the test calls Pass, so tests that call Drag directly run Pass before checking.
 * Recorded drops read "x,y x,y name".
 */
#include "ui/sdl/UIWindowSDLDrag.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/DragFixtures.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using test_support::kDragKind;
using test_support::WaitUntil;
using test_support::WindowDragTest;

namespace
{

// --- the drag image ------------------------------------------------------------------

std::uint32_t ThreeQuarters(std::uint32_t p)
{
    // Half plus a quarter is taken on the whole pixel, so carries from the colour bits reach the
    // alpha: 0xFF3366CC gives 0x7F99B366 + 0x3FCCD9B3 = 0xBF668D19, alpha 0xBF, where the alpha
    // byte alone would give 0x7F + 0x3F = 0xBE. The sum stays below 2^32.
    return (p & 0x00FFFFFFu) | ((((p >> 1) + (p >> 2)) >> 24) << 24);
}

// How much of a pixel of a corner's 3 x 3 square the disc of radius 3
// centred 3 pixels in from both edges covers: all of it when the pixel's
// centre lies within 2.5 of the centre, none beyond 3.5, partly in
// between. Pixels outside the squares are not touched.
enum Cover { kOutside, kNone, kPart, kFull };
// Distances run from pixel centres, hence the 0.5. In the top left corner (0, 0) is 3.54 away and
// uncovered, (1, 0) is 2.92 and (2, 0) 2.55 away, both partly covered, and (1, 1) is 2.12 away and
// fully covered.
Cover CornerCover(int x, int y, int w, int h)
{
    // Picks the disc of the nearer edge. With a width of 12 the right one is centred at 9, so
    // column 11 is 2.5 away, just like column 0 on the left.
    const float cx = x < 3 ? 3.0f : float(w) - 3;
    const float cy = y < 3 ? 3.0f : float(h) - 3;
    const bool inCorner = (x < 3 || x >= w - 3) && (y < 3 || y >= h - 3);
    if (!inCorner)
        return kOutside;
    const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
    return d <= 2.5f ? kFull : (d >= 3.5f ? kNone : kPart);
}

TEST(DragImage, IsAPrivateCopyWithRoundedCornersAndThreeQuartersOfTheAlpha)
{
    const int w = 12, h = 9;
    PBufferWindow image;
    // The frame starts at (5, 7) rather than at zero, so that a copy which loses the origin is
    // noticed.
    ASSERT_EQ(image.SetTo(PRect(5, 7, 5 + float(w), 7 + float(h)), 4), 0);
    // Red follows the column and green the row, so a misplaced pixel shows in its colour. The
    // alpha peaks at 192 + 44 + 8 = 244 and cannot overflow its byte.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image.SetPixel(x, y,
                           (std::uint32_t(0xC0 + x * 4 + y) << 24) | std::uint32_t(x * 20) << 16 |
                               std::uint32_t(y * 25) << 8 | 0x5A);
    PBufferWindow copy;
    ASSERT_EQ(ui_prepare_drag_image(&image, &copy), 0);
    ASSERT_NE(copy.pixels, image.pixels);
    EXPECT_EQ(copy.width, w);
    EXPECT_EQ(copy.height, h);
    EXPECT_EQ(copy.origin.x, 5);
    EXPECT_EQ(copy.origin.y, 7);

    int partial = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::uint32_t source = image.GetPixel(x, y);
            const std::uint32_t got = copy.GetPixel(x, y);
            // The colour must survive even where the corner makes the pixel fully transparent:
            // just the alpha is scaled.
            EXPECT_EQ(got & 0xFFFFFFu, source & 0xFFFFFFu);
            const std::uint32_t full = ThreeQuarters(source) >> 24;
            switch (CornerCover(x, y, w, h)) {
            case kOutside:
                EXPECT_EQ(got >> 24, full);
                break;
            case kFull: {
                // The disc scales the alpha by its coverage, 255 inside:
                // floor(alpha x 255 / 256), before the three quarters.
                const std::uint32_t scaled = (source >> 24) * 255 / 256;
                // For pixel (1, 1) the alpha is 197: 197 x 255 / 256 gives 196, and three quarters
                // of that is 147.
                EXPECT_EQ(got >> 24, ThreeQuarters((scaled << 24) | (source & 0xFFFFFFu)) >> 24);
                break;
            }
            case kNone:
                EXPECT_EQ(got >> 24, 0u);
                break;
            case kPart:
                partial++;
                EXPECT_LT(got >> 24, full);
                EXPECT_GT(got >> 24, 0u);
                break;
            }
        }
    }
    EXPECT_EQ(partial, 4 * 4); // (1, 0), (2, 0), (0, 1) and (0, 2) of each corner
    // The caller may free its image at once.
    image.SetPixel(6, 4, 0);
    EXPECT_NE(copy.GetPixel(6, 4), 0u);
}

TEST(DragImage, RefusesImagesItCannotRead)
{
    // One destination serves all three refusals, a null image, one never given a size and one with
    // another pixel layout, and must still be without pixels at the end.
    PBufferWindow copy;
    PBufferWindow empty;
    PBufferWindow coverage;
    ASSERT_EQ(coverage.SetTo(PRect(0, 0, 8, 8), 1), 0);
    EXPECT_EQ(ui_prepare_drag_image(nullptr, &copy), kStatusBadValue);
    EXPECT_EQ(ui_prepare_drag_image(&empty, &copy), kStatusBadValue);
    EXPECT_EQ(ui_prepare_drag_image(&coverage, &copy), kStatusBadValue);
    EXPECT_EQ(copy.pixels, nullptr);
}

// --- dragging in a window --------------------------------------------------------------

TEST_F(WindowDragTest, TheImageFollowsThePointerAndHoveringGivesFeedback)
{
    // Read before the drag starts, because the blend expected below needs the pixel as it was
    // without the image.
    const std::uint32_t under = window->BufferWindow()->GetPixel(PPoint(30, 30));
    StartDrag(30, 30);
    ASSERT_TRUE(ui_drag_in_progress());
    ASSERT_TRUE(window->IsCaptureActive());
    ASSERT_EQ(window->CountLayers(), 1);
    // The grab offset stays under the pointer.
    EXPECT_EQ(DragLayerFrame().LeftTop(), PPoint(25, 26));
    // Drawn once over the window at three quarters of its alpha (0xFF
    // becomes 0xBF): d + floor((c - d) x 0xBF / 256) per channel.
    const std::uint32_t shown = window->BufferWindow()->GetPixel(PPoint(30, 30));
    // Checks the three colour channels. The floor matters when the window is brighter than the
    // image: c = 51 over d = 255 gives -152.2, floored to -153, so 102, where integer division
    // would give 103. The tolerance of 1 allows for rounding.
    for (int shift : {0, 8, 16}) {
        const int c = int((0xFF3366CCu >> shift) & 0xFF);
        const int d = int((under >> shift) & 0xFF);
        const int expected = d + int(std::floor(float((c - d) * 0xBF) / 256));
        EXPECT_NEAR(int((shown >> shift) & 0xFF), expected, 1) << shift;
    }
    MoveTo(240, 150);
    // The grab offset is (5, 4), so the layer's corner lies at 240 - 5 and 150 - 4.
    EXPECT_EQ(DragLayerFrame().LeftTop(), PPoint(235, 146));
    {
        // The target's mutex guards what it recorded, and the inner block releases it before the
        // drag goes on.
        std::lock_guard<std::mutex> guard(target->mutex);
        EXPECT_EQ(target->hoveredWith, kDragKind);
    }
    ReleaseAt(240, 150);
    EXPECT_FALSE(ui_drag_in_progress());
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_FALSE(window->IsCaptureActive());
}

TEST_F(WindowDragTest, TheReleaseDropsOnTheTargetPostsToTheWindowOrDropsNothing)
{
    // The three outcomes of a release: the target under the pointer takes the drop, the bare root
    // leads to a posted message, and a point outside the window leads to neither.
    struct Case {
        const char* where;
        int x, y;
        bool onTarget;
        int posted;
    } cases[] = {
        {"on the target", 250, 120, true, 0},
        {"on the root", 100, 150, false, 1},
        {"outside the window", 400, 120, false, 0},
    };
    int postedSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        StartDrag(30, 30);
        MoveTo(c.x, c.y);
        ReleaseAt(c.x, c.y);
        const std::vector<std::string> drops = Drops();
        if (c.onTarget) {
            ASSERT_EQ(drops.size(), 1u);
            EXPECT_EQ(drops[0], "250,120 250,120 one");
        }
        postedSoFar += c.posted;
        // Waiting for "at least" cannot notice a surplus message, and returns at once for cases
        // that expect none. The exact count is therefore checked after the loop.
        EXPECT_TRUE(WaitUntil([&]() { return test_support::sPosted.load() >= postedSoFar; }));
    }
    Pass();
    EXPECT_EQ(Drops().size(), 1u);
    EXPECT_EQ(test_support::sPosted.load(), 1);
}

TEST_F(WindowDragTest, APointOverALayerWithoutATargetDropsNothing)
{
    // The panel spans 200 by 200 from the window's corner and so covers the release point (100,
    // 150), where the bare root would have had the message posted. The layer on top decides, and
    // nothing falls through to the root.
    auto* panel = new UIElement(PRect(0, 0, 200, 200), "panel", 0, 0, UIElement::kNoLimit, 0,
                                UIElement::kNoLimit, 0, 0);
    ASSERT_NE(window->AddLayer(panel, PPoint(0, 0), 1, 0, 0, false, 0, 0), 0);
    StartDrag(30, 30);
    ReleaseAt(100, 150);
    Pass();
    EXPECT_TRUE(Drops().empty());
    EXPECT_EQ(test_support::sPosted.load(), 0);
}

TEST_F(WindowDragTest, ASecondDragReplacesTheFirst)
{
    StartDrag(30, 30, "first");
    // No release comes between the two starts. A single layer and a single drop named "second"
    // show that the first drag was discarded, not stacked or dropped.
    StartDrag(40, 40, "second");
    EXPECT_EQ(window->CountLayers(), 1);
    MoveTo(250, 150);
    ReleaseAt(250, 150);
    EXPECT_EQ(Drops(), std::vector<std::string>{"250,150 250,150 second"});
    EXPECT_EQ(window->CountLayers(), 0);
}

// The drag takes the release; the element whose press started it is owed
// none, and must not stay the pressed element.
TEST_F(WindowDragTest, ADragStartedByAPressHandlerLeavesNoPressedElementBehind)
{
    // The message is local to the handler and gone when it returns, yet its name turns up in the
    // drop later, so the drag cannot depend on the caller's object.
    source->onDown = [this](PPoint) {
        PMessage message(kDragKind);
        message.AddString("name", "pressed");
        window->Drag(&message, &image, PPoint(0, 0), nullptr, nullptr);
    };
    // The button must read as held before the press is handled, since a drag that starts with it
    // up drops at once.
    PointerAt(20, 20, SDL_BUTTON_LMASK);
    window->HandleMouseDown(20, 20, 0, 1, 1);
    ASSERT_TRUE(WaitUntil([&]() {
        Pass();
        return window->IsCaptureActive();
    }));
    MoveTo(260, 160);
    ReleaseAt(260, 160);
    EXPECT_EQ(Drops(), std::vector<std::string>{"260,160 260,160 pressed"});
    // Input still waiting could deliver a release to the source later, so the queue must be empty
    // before its absence means anything.
    ASSERT_TRUE(WaitUntil([&]() { return window->PendingInputRecords() == 0; }));
    // The pressed element is read under the hierarchy lock, which must be released again on this
    // thread.
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_EQ(window->PressedElement(), nullptr);
    window->UnlockViewHierarchy();
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("source up"), std::string::npos) << line;
}

TEST_F(WindowDragTest, AButtonReleasedBeforeTheDragStartsDropsAtOnce)
{
    // A button mask of 0 means nothing is held. No release will follow, so the drag has to end by
    // itself at the pointer's position, without leaving a capture or a layer behind.
    PointerAt(260, 150, 0);
    PMessage message(kDragKind);
    message.AddString("name", "quick");
    std::thread([&]() { window->Drag(&message, &image, PPoint(0, 0), nullptr, nullptr); }).join();
    Pass();
    EXPECT_EQ(Drops(), std::vector<std::string>{"260,150 260,150 quick"});
    EXPECT_FALSE(window->IsCaptureActive());
    EXPECT_EQ(window->CountLayers(), 0);
}

TEST_F(WindowDragTest, NothingHappensWithoutAMessageOrAnImage)
{
    // Each call lacks one thing while the rest is valid: no image, an image without pixels, then
    // no message. None may leave a capture or a layer once the main thread has run.
    PMessage message(kDragKind);
    PBufferWindow empty;
    window->Drag(&message, nullptr, PPoint(), nullptr, nullptr);
    window->Drag(&message, &empty, PPoint(), nullptr, nullptr);
    window->Drag(nullptr, &image, PPoint(), nullptr, nullptr);
    Pass();
    EXPECT_FALSE(window->IsCaptureActive());
    EXPECT_EQ(window->CountLayers(), 0);
}

} // namespace
