#include "ui/widgets/UIRasterGraphics.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

constexpr int kCanvasWidth = 48;
constexpr int kCanvasHeight = 40;
// Where the elements stand on the canvas.
constexpr PRect kFrame(4, 3, 36, 33);

// An opaque pixel that names its place in the image.
constexpr std::uint32_t PatternPixel(int x, int y)
{
    return 0xFF000000u | std::uint32_t(x + 1) << 16 | std::uint32_t(y + 1) << 8 | 0x40u;
}

// A w x h image of the pattern that owns its pixels (allocated to the exact
// size, so that reading past them is a heap overflow under ASan).
PBufferWindow* MakeImage(int w, int h)
{
    auto* image = new PBufferWindow(PRect(0, 0, float(w), float(h)), 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image->pixels[y * w + x] = PatternPixel(x, y);
    return image;
}

std::vector<std::uint32_t> PatternPixels(int w, int h)
{
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[std::size_t(y * w + x)] = PatternPixel(x, y);
    return pixels;
}

// The element drawn on a canvas of `fill`.
std::unique_ptr<GuardedCanvas> Drawn(UIRasterGraphics& element, std::uint32_t fill)
{
    auto canvas = std::make_unique<GuardedCanvas>(kCanvasWidth, kCanvasHeight, fill);
    PBufferWindow view = canvas->View();
    element.Render(&view);
    EXPECT_TRUE(canvas->GuardsIntact());
    return canvas;
}

// The pixels of the canvas that differ from `fill`, as a rectangle of whole
// pixels (right and bottom exclusive); invalid when none.
PRect ChangedArea(GuardedCanvas& canvas, std::uint32_t fill)
{
    PRect area;
    bool any = false;
    for (int y = 0; y < kCanvasHeight; y++) {
        for (int x = 0; x < kCanvasWidth; x++) {
            if (canvas.At(x, y) == fill)
                continue;
            const PRect pixel(float(x), float(y), float(x + 1), float(y + 1));
            area = any ? (area | pixel) : pixel;
            any = true;
        }
    }
    return area;
}

// Whether the canvas shows the w x h pattern at `at` and the fill elsewhere.
bool ShowsPattern(GuardedCanvas& canvas, PPoint at, int left, int top, int w, int h,
                  std::uint32_t fill)
{
    for (int y = 0; y < kCanvasHeight; y++) {
        for (int x = 0; x < kCanvasWidth; x++) {
            const int ix = x - int(at.x);
            const int iy = y - int(at.y);
            const bool inside = ix >= 0 && iy >= 0 && ix < w && iy < h;
            const std::uint32_t wanted = inside ? PatternPixel(left + ix, top + iy) : fill;
            if (canvas.At(x, y) != wanted) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return false;
            }
        }
    }
    return true;
}

// A source the caller keeps and shows whole is copied, so it may be freed
// at once; an owned source and a part of one are viewed in place. Sizes past
// the source are cut to it, and a narrower view is copied, as a view has no
// row stride of its own.
TEST(UIRasterGraphicsTest, CopiesOrViewsTheSourceByOwnershipAndSize)
{
    constexpr int kWidth = 12, kHeight = 10;
    struct Case {
        const char* what;
        bool owns;
        int width, height;
        bool privateCopy;
        int shownWidth, shownHeight;
    };
    const Case cases[] = {
        {"kept, whole", false, -1, -1, true, kWidth, kHeight},
        {"kept, whole by size", false, kWidth, 0, true, kWidth, kHeight},
        {"owned", true, -1, -1, false, kWidth, kHeight},
        {"kept, upper rows", false, -1, 4, false, kWidth, 4},
        {"kept, too large", false, 40, 30, false, kWidth, kHeight},
        {"owned, too large", true, 40, 30, false, kWidth, kHeight},
        {"kept, narrower", false, 5, -1, true, 5, kHeight},
        {"owned, narrower", true, 5, 3, true, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PBufferWindow* source = MakeImage(kWidth, kHeight);
        UIRasterGraphics element(kFrame, nullptr, false);
        ASSERT_EQ(element.View(), nullptr);
        ASSERT_EQ(element.SetTo(source, c.owns, PPoint(), PRect(), c.width, c.height), kStatusOk);
        ASSERT_NE(element.View(), nullptr);
        EXPECT_EQ(element.IsPrivateCopy(), c.privateCopy);
        EXPECT_EQ(element.View()->BufferWidth(), c.shownWidth);
        EXPECT_EQ(element.View()->BufferHeight(), c.shownHeight);
        EXPECT_EQ(element.View()->pixels == source->pixels, !c.privateCopy);
        std::unique_ptr<PBufferWindow> kept(c.owns ? nullptr : source);
        if (c.privateCopy && !c.owns) {
            // Wiped and freed: a view on it would draw zeros (or trip ASan).
            std::fill(source->pixels, source->pixels + kWidth * kHeight, 0u);
            kept.reset();
        }
        auto canvas = Drawn(element, 0xFF000000);
        EXPECT_TRUE(
            ShowsPattern(*canvas, kFrame.LeftTop(), 0, 0, c.shownWidth, c.shownHeight, 0xFF000000));
    }

    // Handing the element the source it already owns keeps it alive.
    PBufferWindow* source = MakeImage(kWidth, kHeight);
    UIRasterGraphics element(kFrame, source, true);
    ASSERT_EQ(element.SetTo(source, true, PPoint(), PRect(), -1, -1), kStatusOk);
    EXPECT_TRUE(ShowsPattern(*Drawn(element, 0xFF000000), kFrame.LeftTop(), 0, 0, kWidth, kHeight,
                             0xFF000000));
    // And a new one lets the old go (LeakSanitizer would report it).
    ASSERT_EQ(element.SetTo(MakeImage(3, 3), true, PPoint(), PRect(), -1, -1), kStatusOk);
    EXPECT_EQ(element.View()->BufferWidth(), 3);
}

// A source that does not own its pixels (an embedded image) is deleted
// without freeing them.
TEST(UIRasterGraphicsTest, OwnedViewSourceLeavesItsPixelsAlone)
{
    std::vector<std::uint32_t> pixels = PatternPixels(6, 4);
    {
        auto* view = new PBufferWindow(PRect(0, 0, 6, 4), 4, pixels.data());
        UIRasterGraphics element(view, true);
        float width = 0, height = 0;
        element.CalculatePreferredSize();
        element.GetPreferredSize(&width, &height);
        EXPECT_EQ(PPoint(width, height), PPoint(6, 4));
        EXPECT_EQ(element.Frame(), PRect(0, 0, 16, 16));
        EXPECT_EQ(element.Flags(), 0x3C0040u);
    }
    EXPECT_EQ(pixels, PatternPixels(6, 4));
}

// Copying puts the image's own pixels down, transparent ones included;
// blending lets the canvas show through them. Either way every pixel of the
// image's rectangle ends up opaque and nothing outside it changes.
TEST(UIRasterGraphicsTest, OpaqueCopyReplacesBlendMixesAndTheAreaEndsOpaque)
{
    constexpr std::uint32_t kCanvas = 0x0000FF00; // green, transparent
    constexpr std::uint32_t kClear = 0x00FF0000;  // red, transparent
    constexpr std::uint32_t kSolid = 0xFF0000FF;  // blue, opaque
    struct Case {
        const char* what;
        bool opaqueCopy;
        std::uint32_t atClear;
    };
    const Case cases[] = {
        {"copy", true, 0xFFFF0000},
        {"blend", false, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* image = new PBufferWindow(PRect(0, 0, 4, 3), 4);
        std::fill(image->pixels, image->pixels + 12, kSolid);
        image->pixels[5] = kClear; // (1, 1)
        std::unique_ptr<UIRasterGraphics> element(
            c.opaqueCopy
                ? new UIRasterGraphics(kFrame, image, true)
                : new UIRasterGraphics(kFrame, nullptr, image, true, PPoint(), PRect(), -1, -1));
        EXPECT_EQ(element->IsOpaqueCopy(), c.opaqueCopy);
        auto canvas = Drawn(*element, kCanvas);
        const PRect imageArea(kFrame.left, kFrame.top, kFrame.left + 4, kFrame.top + 3);
        EXPECT_EQ(ChangedArea(*canvas, kCanvas), imageArea);
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 4; x++) {
                const std::uint32_t p = canvas->At(int(kFrame.left) + x, int(kFrame.top) + y);
                EXPECT_EQ(p >> 24, 0xFFu) << x << "," << y;
                if (x == 1 && y == 1) {
                    EXPECT_EQ(p, c.atClear);
                }
            }
        }
    }
}

// The image follows the element's content scroll offset, rounded down
// after adding 0.499 (the stored offset is itself rounded to nearest).
TEST(UIRasterGraphicsTest, DrawsAtFramePlusOffsetMinusTheScrollOffset)
{
    struct Case {
        PPoint scroll;
        PPoint at;
    };
    const Case cases[] = {
        {PPoint(0, 0), PPoint(kFrame.left + 2, kFrame.top + 1)},
        {PPoint(2.6f, 1.4f), PPoint(kFrame.left + 2 - 3, kFrame.top + 1 - 1)},
        {PPoint(-1.5f, 0.5f), PPoint(kFrame.left + 2 + 1, kFrame.top + 1 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll.x);
        UIRasterGraphics element(kFrame, nullptr, nullptr, false, PPoint(), PRect(), -1, -1);
        std::unique_ptr<PBufferWindow> image(MakeImage(5, 4));
        ASSERT_EQ(element.SetTo(image.get(), false, PPoint(2, 1), PRect(), -1, -1), kStatusOk);
        element.CalculatePreferredSize();
        element.SetDataPosition(c.scroll, false);
        auto canvas = Drawn(element, 0xFF000000);
        EXPECT_EQ(ChangedArea(*canvas, 0xFF000000), PRect(c.at.x, c.at.y, c.at.x + 5, c.at.y + 4));
    }
}

// Requests beyond the pixels are cut to what they hold: the view never
// reaches past them (ASan would report the read) and draws no further.
TEST(UIRasterGraphicsTest, OversizeRequestsAreCutToThePixels)
{
    constexpr int kWidth = 8, kHeight = 6;
    struct Case {
        const char* what;
        PRect sourceRect;
        int width, height;
        bool inPlace;
        int status;
        int left, top, shownWidth, shownHeight;
        bool privateCopy;
    };
    const Case cases[] = {
        {"whole", PRect(), -1, -1, false, kStatusOk, 0, 0, kWidth, kHeight, true},
        {"whole, in place", PRect(), -1, -1, true, kStatusOk, 0, 0, kWidth, kHeight, false},
        {"rectangle inside", PRect(2, 1, 5, 4), -1, -1, true, kStatusOk, 2, 1, 3, 3, true},
        {"rectangle past the corner", PRect(4, 2, 20, 20), -1, -1, false, kStatusOk, 4, 2, 4, 4,
         true},
        {"rectangle before the corner", PRect(-3, -3, 2, 2), -1, -1, false, kStatusOk, 0, 0, 2, 2,
         true},
        {"rectangle, larger size", PRect(4, 2, 6, 4), 30, 30, false, kStatusOk, 4, 2, 4, 4, true},
        {"larger size", PRect(), 30, 20, true, kStatusOk, 0, 0, kWidth, kHeight, false},
        {"narrower", PRect(), 5, -1, true, kStatusOk, 0, 0, 5, kHeight, true},
        {"rectangle outside", PRect(20, 20, 30, 30), -1, -1, false, kStatusBadValue, 0, 0, 0, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> pixels = PatternPixels(kWidth, kHeight);
        UIRasterGraphics element(kFrame, nullptr, false);
        EXPECT_EQ(element.SetTo(pixels.data(), kWidth, kHeight, c.inPlace, PPoint(), c.sourceRect,
                                c.width, c.height, false, 0),
                  c.status);
        if (c.status != kStatusOk) {
            EXPECT_EQ(element.View(), nullptr);
            EXPECT_FALSE(ChangedArea(*Drawn(element, 0xFF000000), 0xFF000000).IsValid());
            continue;
        }
        ASSERT_NE(element.View(), nullptr);
        EXPECT_EQ(element.IsPrivateCopy(), c.privateCopy);
        EXPECT_TRUE(ShowsPattern(*Drawn(element, 0xFF000000), kFrame.LeftTop(), c.left, c.top,
                                 c.shownWidth, c.shownHeight, 0xFF000000));
    }

    // The same for an image: cut to its size, whatever is asked.
    std::unique_ptr<PBufferWindow> image(MakeImage(kWidth, kHeight));
    UIRasterGraphics element(kFrame, nullptr, false);
    ASSERT_EQ(element.SetTo(image.get(), false, PPoint(), PRect(0, 0, 100, 100), 1000, 1000),
              kStatusOk);
    EXPECT_TRUE(ShowsPattern(*Drawn(element, 0xFF000000), kFrame.LeftTop(), 0, 0, kWidth, kHeight,
                             0xFF000000));

    // Nothing to show: no pixels, no size, an image without 32-bit pixels.
    PBufferWindow coverage(PRect(0, 0, 4, 4), 1);
    EXPECT_EQ(element.SetTo(nullptr, 4, 4, false, PPoint(), PRect(), -1, -1, false, 0),
              kStatusBadValue);
    EXPECT_EQ(element.SetTo(image->pixels, 0, 4, false, PPoint(), PRect(), -1, -1, false, 0),
              kStatusBadValue);
    EXPECT_EQ(element.SetTo(&coverage, false, PPoint(), PRect(), -1, -1), kStatusBadValue);
    EXPECT_EQ(element.SetTo(nullptr, true, PPoint(), PRect(), -1, -1), kStatusBadValue);
    EXPECT_EQ(element.View(), nullptr);
}

// The key colour and SetAlpha write the alpha byte, the top one of
// 0xAARRGGBB, and leave the colour channels alone.
TEST(UIRasterGraphicsTest, KeyColourBecomesTransparent)
{
    constexpr std::uint32_t kKey = 0xFFFF00FF;
    std::vector<std::uint32_t> pixels = {kKey, 0xFF123456, kKey, 0x80FF00FF, 0xFF0000FF, kKey};
    UIRasterGraphics element(kFrame, nullptr, pixels.data(), 3, 2, false, PPoint(), PRect(), -1, -1,
                             true, kKey);
    const std::vector<std::uint32_t> keyed = {0x00FF00FF, 0xFF123456, 0x00FF00FF,
                                              0x80FF00FF, 0xFF0000FF, 0x00FF00FF};
    EXPECT_EQ(pixels, keyed);
    // Blended, the keyed pixels let the canvas show.
    auto canvas = Drawn(element, 0xFF00FF00);
    EXPECT_EQ(canvas->At(int(kFrame.left), int(kFrame.top)), 0xFF00FF00u);
    EXPECT_NE(canvas->At(int(kFrame.left) + 1, int(kFrame.top)), 0xFF00FF00u);

    // Only pixels of exactly the colour change, and only the first `count`.
    struct Case {
        const char* what;
        int count;
        std::vector<std::uint32_t> after;
    };
    const Case cases[] = {
        {"all", 6, {0x40FF00FF, 0xFF123456, 0x40FF00FF, 0x80FF00FF, 0xFF0000FF, 0x40FF00FF}},
        {"first two", 2, {0x40FF00FF, 0xFF123456, 0x00FF00FF, 0x80FF00FF, 0xFF0000FF, 0x00FF00FF}},
        {"none", 0, keyed},
        {"negative", -4, keyed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> target = keyed;
        UIRasterGraphics::SetAlpha(0x00FF00FF, 0x40, target.data(), c.count);
        EXPECT_EQ(target, c.after);
    }
    UIRasterGraphics::SetAlpha(0x00FF00FF, 0x40, nullptr, 6);
}

// A change while the window's lock is reserved for another thread is
// refused: the old image stays and the new source is still the caller's.
TEST(UIRasterGraphicsTest, SetToIsRefusedWhileTheLockIsReservedForAnotherThread)
{
    auto* window = new test_support::TestWindow(100, 80);
    test_support::TestWindowHolder holder(window);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 100, 80), "root");
    window->SetRootElement(root, false, true, false);
    auto* element = new UIRasterGraphics(kFrame, MakeImage(4, 4), true);
    root->AddElement(element);
    window->RunMainThreadPass();
    const std::uint32_t* shown = element->View()->pixels;

    PThread other([] {});
    ASSERT_EQ(other.WaitFor(), 0);
    std::unique_ptr<PBufferWindow> replacement(MakeImage(6, 6));
    window->AllowLockingForOneThread(other.ID());
    EXPECT_EQ(element->SetTo(replacement.get(), true, PPoint(), PRect(), -1, -1),
              kStatusNotAllowed);
    EXPECT_EQ(element->View()->pixels, shown);
    window->AllowLockingForOneThread(0);

    EXPECT_EQ(element->SetTo(replacement.release(), true, PPoint(), PRect(), -1, -1), kStatusOk);
    EXPECT_EQ(element->View()->BufferWidth(), 6);
    EXPECT_TRUE(window->DirtyRect().IsValid());
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(int(kFrame.left), int(kFrame.top)), PatternPixel(0, 0));
}

} // namespace
